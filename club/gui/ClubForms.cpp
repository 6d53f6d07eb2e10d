#include "club/gui/ClubForms.h"

void RegisterClubForms()
{
}
