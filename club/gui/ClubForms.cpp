#include "club/gui/ClubForms.h"

#include "club/gui/ClubRefForms.h"
#include "club/gui/ContactsForm.h"
#include "club/gui/ContractEditForms.h"
#include "club/gui/ContractGoodsForm.h"
#include "club/gui/ContractServicesLinesForm.h"
#include "club/gui/ContractTypeForms.h"
#include "club/gui/ContractsOutForm.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PaymentEditForms.h"
#include "club/gui/ServiceJobsForms.h"

#include <QApplication>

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
    // The contacts journal and its two rights.
    RegisterContactsForms();
    // The journal's "Оплата": a new incoming payment for the contract (join kind 2).
    SetContractsOutPayEditor([](int64_t Client, int64_t Contract, Currency Sum) {
        EditInPay(QApplication::activeWindow(), Client, 0, 2, Contract, Sum);
    });
}
