#include "club/gui/ClubForms.h"

#include "club/gui/ClubRefForms.h"
#include "club/gui/ContractEditForms.h"
#include "club/gui/ContractGoodsForm.h"
#include "club/gui/ContractSpecSJForm.h"
#include "club/gui/ContractTypeForms.h"
#include "club/gui/ServiceJobsForms.h"

void RegisterClubForms()
{
    RegisterClubRefForms();
    RegisterServiceJobsForms();
    RegisterContractGoodsForms();
    RegisterContractSpecSJForms();
    RegisterContractTypeForms();
    RegisterContractEditForms();
}
