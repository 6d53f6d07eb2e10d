#pragma once
// The check of payment joins without widgets: the list of payments whose
// joins do not add up to their amount or point at another counterparty's
// documents, its totals, and the repairs of one payment or of the whole
// list. Every repair statement and every SummaryJoin commits on its own, so
// a run stopped half way leaves each payment it finished consistent.
#include "core/Currency.h"

#include <QString>
#include <cstdint>
#include <functional>

class TDataSet;
class TStatements;

// The directions the list shows ("PO").
constexpr int cpAllPayments = 0;
constexpr int cpOutgoing = 1;
constexpr int cpIncoming = 2;

// The right that registers with the window.
extern const char* const kRightCheckPaySummaries;  // "MONEYS:CHECKPAYSUMMARIES"
void RegisterCheckPayRights();

// The list's statement: both directions (PO 0) joined by "union all", or one;
// ByOrg adds the parameter ID_ORGS (the payments' counterparty), ByOrg1 the
// parameter ID_ORGS1 (only wrong joins to that counterparty's documents
// count). A join counts as its summary, or for a row join of the till as
// price*quantity/denominator.
QString CheckPayStatement(int PO, bool ByOrg, bool ByOrg1);

// One row of the list as the repairs need it.
struct TCheckPayRow {
    int64_t Id = 0;
    bool In = false;  // type_pay 0
    int64_t IdOrgs = 0;
    bool WithoutJoins = false;
    Currency Summary, SummaryJoin, SummaryJoin1;
    QString NameOrg;
};
TCheckPayRow CheckPayRowOf(const TDataSet& List);

// The totals under the list.
struct TCheckPayTotals {
    Currency Summary, Join, Join1;
    Currency Bad() const { return Summary - Join; }
};
TCheckPayTotals CheckPayTotals(TDataSet& List);

// Deletes the payment's joins to another counterparty's contracts and
// invoice rows (incoming: also to another's service participants or those
// covered by a contract), committed on its own. Runs only when the payment
// has joins at all; returns whether it ran.
bool RemoveWrongPaymentJoins(TStatements& S, const TCheckPayRow& Row);
// Deletes every join of the payment, committed on its own.
void DeleteAllPaymentJoins(TStatements& S, bool In, int64_t IdPayment);
// "Привязать": the wrong joins removed, then all joins of a payment meant to
// stay without joins deleted, else the joins made to add up (SummaryJoin).
void RepairPayment(TStatements& S, const TCheckPayRow& Row);

// "Привяз.все": three passes over the list, each from its first row.
//  1: payments meant to stay without joins lose their joins, and wrong joins
//     are removed from every payment that has them;
//  2: excess joins are taken back (summary < joined);
//  3: missing joins are added (summary > joined).
// Payments meant to stay without joins are left alone in passes 2 and 3.
QString CheckPayPassText(int Pass);  // Pass 1..3
// Whether the row is touched in the pass; Repair does the touching.
bool CheckPayPassTouches(int Pass, const TCheckPayRow& Row);
void CheckPayPassRepair(TStatements& S, int Pass, const TCheckPayRow& Row);

struct TCheckPayAllHooks {
    // Before passes 2 and 3 when the previous one changed something:
    // reload the list; false when it is not open afterwards (the run ends).
    std::function<bool()> Reload;
    // A pass begins (its text).
    std::function<void(int Pass, const QString& Text)> PassStarted;
    // A row is about to be touched (its counterparty's name).
    std::function<void(const QString& NameOrg)> Touching;
    // After each row: false stops the whole run at once.
    std::function<bool()> RowDone;
};
// Returns false when stopped (or the list could not be reloaded).
bool JoinAllPayments(TStatements& S, TDataSet& List, const TCheckPayAllHooks& Hooks);
