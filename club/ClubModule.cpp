#include "club/ClubModule.h"

void RegisterClubModule()
{
}
