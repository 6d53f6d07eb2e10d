#include "club/ClubModule.h"

#include "club/ClubRefElements.h"
#include "club/ClubScripts.h"
#include "club/ClubServiceElements.h"

void RegisterClubModule()
{
    RegisterClubRefRights();
    RegisterServiceJobsRights();
    RegisterClubScripts();
}
