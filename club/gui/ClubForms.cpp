#include "club/gui/ClubForms.h"

#include "club/gui/ClubRefForms.h"
#include "club/gui/ContractEditForms.h"
#include "club/gui/ContractGoodsForm.h"
#include "club/gui/ContractServicesLinesForm.h"
#include "club/gui/ContractTypeForms.h"
#include "club/gui/ContractsOutForm.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/ServiceJobsForms.h"

void RegisterClubForms()
{
    RegisterClubRefForms();
    RegisterServiceJobsForms();
    RegisterContractGoodsForms();
    RegisterContractServicesLinesForms();
    RegisterContractTypeForms();
    RegisterContractEditForms();
    // The money card of a counterparty and its rights.
    RegisterMoneyCardForms();
    RegisterContractsOutForms();
}
