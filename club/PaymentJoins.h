#pragma once
// Joins of payments to the documents they settle: contracts, service-event
// participants (incoming only) and invoice rows. The sum of a payment's joins
// is what it has settled; a join's amount is its SUMMARY, or for a row join
// written with quantity and price only, price*quantity/denominator.
#include "core/Currency.h"

#include <QString>
#include <cstdint>

class TStatements;
class TFbTransaction;

// Join kinds, as the TypeDoc argument.
constexpr int pjInvoiceRow = 1;
constexpr int pjContract = 2;
constexpr int pjService = 3;

// The SQL amount of one join of table alias A (no alias when empty).
QString PaymentJoinAmountSQL(const QString& A = QString());

// Rounds to two decimals in integer arithmetic by the mode that Mode
// (rpDefault: the program's default) resolves to.
Currency RoundMoney2(Currency Value, int Mode);

// Makes the total joined between the payment and document IdDoc of kind
// TypeDoc equal to Summary (rounded to two decimals): adds one join for a
// shortfall, takes back an excess from the newest joins first. Without a
// transaction it runs in one of its own, committed at the end.
void SummaryJoinDoc(TStatements& S, bool IsPayIn, int64_t IdPayment, int TypeDoc, int64_t IdDoc, Currency Summary,
                    TFbTransaction* Tr);

// Makes the payment's joins add up to its amount: spreads what is unjoined
// over the counterparty's open contracts (and, incoming, unpaid service
// participants) oldest first, or takes back an excess newest first. Without
// a transaction it runs in one of its own, committed at the end.
void SummaryJoin(TStatements& S, bool IsPayIn, int64_t IdPayment, TFbTransaction* Tr);
