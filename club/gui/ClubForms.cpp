#include "club/gui/ClubForms.h"

#include "club/gui/CheckPayTovarForm.h"
#include "club/gui/ClubRefForms.h"
#include "club/gui/ContactsForm.h"
#include "club/gui/ContractEditForms.h"
#include "club/gui/ContractGoodsForm.h"
#include "club/gui/ContractServicesLinesForm.h"
#include "club/gui/ContractTypeForms.h"
#include "club/gui/ContractsOutForm.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PaySummForm.h"
#include "club/gui/PaymentEditForms.h"
#include "club/gui/ServiceJobJournalForm.h"
#include "club/gui/ServiceJobAutoCreateForm.h"
#include "club/gui/ServiceJobsForms.h"
#include "club/gui/VisitJournalForm.h"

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
    // The check of payment joins ("Сверка" of the card) and its right.
    RegisterCheckPayTovarForms();
    // The journal of payments by day, and the till's "Выплаты" that opens it.
    RegisterPaySummForms();
    RegisterContractsOutForms();
    // The service events with their participants, and the chooser of a contract's services line.
    RegisterServiceJobJournalForms();
    // The period dialog of the generation from the weekly templates, and the
    // visits with the events of their days.
    RegisterServiceJobAutoCreateForms();
    RegisterVisitJournalForms();
    // The contacts journal and its two rights.
    RegisterContactsForms();
    // The journal's "Оплата": a new incoming payment for the contract (join kind 2).
    SetContractsOutPayEditor([](int64_t Client, int64_t Contract, Currency Sum) {
        EditInPay(QApplication::activeWindow(), Client, 0, 2, Contract, Sum);
    });
}
