#pragma once
// The journal of incoming or outgoing payments by day ("Выплаты") without
// widgets: the filter and the statement built from it line by line, the
// payment type names, the weekday names, the by-day table built from the
// payments, and the background thread that fetches the payments and builds
// that table before it ends.
#include "core/Currency.h"
#include "core/Variant.h"
#include "db/DBThread.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TClientDataSet;
class TStatements;

extern const char* const kRightPaySumm;  // "MONEYS:PAYSUMM"
void RegisterPaySummRights();

struct TPaySummFilter {
    QDate MinDate, MaxDate;  // invalid: no bound on that side
    int TypeIndex = 0;       // 0: any type; k > 0: type k - 1
    int PO = 0;              // 0 incoming ("IN_payments"), 1 outgoing ("OUT_payments")
    int64_t IdStorage = 0;   // own enterprise chosen, else its typed text
    QString NameStorage;
    int64_t IdOrg = 0;  // counterparty chosen, else its typed text, else the tree
    QString NameOrg;
    QString OrgsCondition;                           // on "a.id_orgs", some but not all checked
    QString OrgGroupsCondition, OrgGroups1Condition;  // on "id_orgs_groups" / "id_orgs_groups1"
    QMap<QString, QList<qint64>> IDArr;              // long ID lists of the conditions
};

struct TPaySummQuery {
    QString Text;
    std::vector<std::pair<QString, Variant>> Params;
};
TPaySummQuery BuildPaySummSQL(const TPaySummFilter& F);

// The payment type names: get_payment_type_doc_name(0), (1) ... until the
// trimmed answer is empty (at most 1000).
QStringList PaySummPaymentTypes(TStatements& S);

// The weekday's long name from the program's Russian format settings.
QString PaySummDayName(const QDate& Day);
// The payments filter of one day: "DATE_DOC = '" + the day as the program
// writes dates ("dd.mm.yyyy") + "'".
QString PaySummDayFilter(const QDate& Day);

// Indexes Detail by "DATE_DOC;ID" and makes Days anew (DATE_DOC, DATE_DAY_NAME,
// CNT, SUMMARY; no change log; indexed by DATE_DOC): one row per day of the
// payments with their count and total. Returns the total of all amounts.
// Stop (when given) is asked between rows; true ends the walk.
Currency BuildPaySummDays(TClientDataSet& Detail, TClientDataSet& Days, const std::function<bool()>& Stop = {});

// The journal's thread: the payments into CDSDetail, then (unless stopped or
// failed) the by-day table CDS and the running total in ReturnDblValue. The
// window takes both tables over in its end handler.
class TPaySummThread : public TDBThread {
public:
    TPaySummThread();
    std::unique_ptr<TClientDataSet> CDS, CDSDetail;
    Currency Total;

protected:
    void Execute() override;
};
