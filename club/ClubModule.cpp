/*
 * Registers the club's access rights and then its script modules through one call,
 * RegisterClubModule.
 */
#include "club/ClubModule.h"

#include "club/ClubRefElements.h"
#include "club/ClubScripts.h"
#include "club/ClubServiceElements.h"
#include "club/ContractTypeElements.h"

void RegisterClubModule()
{
    RegisterClubRefRights();
    RegisterServiceJobsRights();
    RegisterContractTypeRights();
    RegisterClubScripts();
}
