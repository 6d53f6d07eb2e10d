#pragma once
// The money card of a counterparty ("Карточка контрагента") without widgets:
// the statement that the database computes in one block (the opening row,
// every payment, contract, invoice, return and unpaid service of the period
// with the running balance split into debit and credit, what each document
// still owes and what of it is overdue, the closing row), the summary of the
// rows, the colour rules of a row, which commands a row allows, the rights of
// the card and the delete of a payment from it.
#include "core/Currency.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>

class TDataSet;
class TClientDataSet;
class TStatements;

// Row kinds (TYPE_DOC).
constexpr int mcOpening = 0;
constexpr int mcClosing = 1;
constexpr int mcOutPayment = 100;  // + the payment's type
constexpr int mcInPayment = 200;   // + the payment's type
constexpr int mcContractOut = 300;
constexpr int mcContractIn = 400;
constexpr int mcOutInvoice = 500;
constexpr int mcOutReturn = 550;
constexpr int mcInInvoice = 600;
constexpr int mcInReturn = 650;
constexpr int mcService = 700;

inline bool IsMoneyCardPayment(int Kind) { return Kind >= 100 && Kind <= 299; }
inline bool IsMoneyCardOutPayment(int Kind) { return Kind >= 100 && Kind <= 199; }
inline bool IsMoneyCardInvoice(int Kind)
{
    return Kind == mcOutInvoice || Kind == mcOutReturn || Kind == mcInInvoice || Kind == mcInReturn;
}

// The card's rights.
extern const char* const kRightMoneyCard;      // "MONEYS:CARD"
extern const char* const kRightMoneyPay;       // "MONEYS:PAY"
extern const char* const kRightMoneyCheckPay;  // "MONEYS:CHECKPAY"
void RegisterMoneyCardRights();

// The card's statement: an execute block with the parameter ID_ORG and, only
// when given, MIN_DATE and MAX_DATE.
QString MoneyCardStatement(bool HasMinDate, bool HasMaxDate);

// The same nine sources of the period as a plain ordered union: no joined
// amounts, balances or remainders (the reference the card is measured by).
QString MoneyCardPlainUnion(bool HasMinDate, bool HasMaxDate);

// Reads the card of the organisation into Dest on the caller's connection
// (an invalid date: not limited on that side).
void LoadMoneyCard(TStatements& S, TClientDataSet* Dest, int64_t IdOrg, const QDate& MinDate, const QDate& MaxDate);

// The summary panel's figures.
struct TMoneyCardSummary {
    Currency OpenDebet, OpenKredit;
    Currency TurnDebet, TurnKredit;
    Currency CloseDebet, CloseKredit;
    Currency InvoicesDebet, InvoicesKredit;
    Currency PaymentsDebet, PaymentsKredit;
    Currency ContractsDebet, ContractsKredit;
    Currency ServicesDebet;
    Currency DeviationDebet, DeviationKredit;
    Currency OverdueDebet, OverdueKredit;
};
// Walks the rows on a cursor of their own (the caller's row stays).
TMoneyCardSummary MoneyCardSummary(TClientDataSet& Rows);

// The colour rules of the current row, in the order they are applied:
// "PAY_DEADLINE", "WITHOUT_TOVAR", "DOC_BALANCE", "DOC_NOT_SHIPPED",
// "PAY_SUMMARY_JOIN_BAD", then "ITOG" for the opening and closing rows.
QStringList MoneyCardRowRules(TDataSet& Row, const QDate& Today);
// The columns each rule colours.
QStringList MoneyCardRuleColumns(const QString& Rule);

// Which commands the current row allows: the data rule and the right together.
struct TMoneyCardCommands {
    bool Delete = false, PayOur = false, PayUs = false, Document = false, Print = false;
    bool JoinDocs = false;  // "Привяз.док."
    bool ListDocs = false;  // "Спис.док."
    bool PayDoc = false;    // "Опл.док."
    bool ListPays = false;  // "Спис.опл."
};
struct TMoneyCardRights {
    bool Pay = false, CheckPay = false;
};
TMoneyCardRights MoneyCardRightsOfUser();
// HasData: the card shows rows; Kind: the current row's kind (-1 none).
TMoneyCardCommands MoneyCardCommands(bool HasData, int Kind, const TMoneyCardRights& Rights);

// The document sums the two companion lists take from a row: the payment's
// amount for the list of paid documents, the document's for the list of
// payments of a document.
Currency MoneyCardPaymentSum(int Kind, Currency Debet, Currency Kredit);
Currency MoneyCardDocumentSum(int Kind, Currency Debet, Currency Kredit);

// What the printed card of a counterparty is called, after the counterparty's
// kind: "Карточка поставщика" for a supplier only, "Карточка покупателя" for a
// buyer only, "Карточка контрагента" otherwise.
QString MoneyCardPrintCaption(TStatements& S, int64_t IdOrg);

// Deletes the payment of a card row (kinds 100-299) with its joins, after the
// right "MONEYS:PAY" and the edit-date limit on the payment's date. Returns
// the text of the refusal, empty when deleted.
QString DeleteMoneyCardPayment(TStatements& S, int Kind, int64_t Id);
