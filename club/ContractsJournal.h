#pragma once
// The journal of client contracts without widgets: the list statement built
// from the filters (a template with the single-row marker), the four totals
// of a load, the active/finished rule, the freeze limits with their checks
// and the freeze saved under a lock on its contract, the statements of the
// lower panels (freezes, services lines, goods lines) and the messages a
// refused delete maps to.
#include "core/Currency.h"
#include "core/Variant.h"
#include "db/znFib.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>

class TMyDBIniFile;
class TStatements;

// The journal's filters as its page "Настройки" holds them. A reference is
// the picked element's ID, else (ID 0) the typed part of its name.
struct TContractsOutFilter {
    int IsCommon = 0;  // 0 all, 1 common types, 2 all but common
    int64_t IDOrg = 0, IDStorage = 0, IDManager = 0, IDContractType = 0, IDContractTypeGroup = 0;
    QString OrgText, StorageText, ManagerText, ContractTypeText, ContractTypeGroupText;
    // The checked types' condition on the column (empty: none or all checked).
    QString ContractTypesCondition;
    QDate MinDate, MaxDate, MinDateStart, MaxDateStart, MinDateEnd, MaxDateEnd;
    int Status = 0;              // 0 all, 1 active, 2 finished
    int StatusContractType = 0;  // 0 all, 1 active types, 2 disabled types
    int Order = 0;               // 0 date-number, 1 descending
};

// The statement with the marker "@P_ID@" (see goods/ListRowRefresh.h) and the
// parameters of the lines added, in the order they were added.
struct TContractsOutSQL {
    QString Text;
    QStringList Names;
    TVariantDynArray Values;
};
TContractsOutSQL BuildContractsOutSQL(const TContractsOutFilter& F);
// The two MDLP text columns of a contract "a" (each line opening with a comma),
// shared by every list of client contracts.
QString ContractsOutMdlpTextColumns();

// A contract is active while its computed last day is unknown or not before Today.
bool ContractOutIsActive(const Variant& LastDt, const QDate& Today);

// The totals of a load in units of 1/10000. Overdue: an unpaid balance
// whose payment deadline is set and passed.
struct TContractsOutTotals {
    Currency Summary, SummaryPay, SummaryBalance, SummaryExpired;
    void Add(const Variant& Sum, const Variant& Pay, const Variant& Balance, const Variant& PayDeadline, const QDate& Today);
};

// ---- freezes

// The general limits of the shared section "out_orgs_contracts".
struct TFreezeLimits {
    int MaxCount = -1;     // most freezes per contract, -1: none
    int MaxDays = -1;      // most days per contract when the type sets none, -1: none
    int MinDays = 0;       // fewest days of one freeze when the type sets none, 0: none
    int DefaultDays = -1;  // proposed for a new freeze, -1: none
};
TFreezeLimits ReadFreezeLimits(TMyDBIniFile& Ini);

// The warning that refuses one more freeze when Count are there ("" when allowed).
QString CheckFreezeCount(const TFreezeLimits& L, int Count);
// The warning that refuses a freeze of Days from Date, Used days counted
// already, the type's limits TypeMin (null: none) and TypeMax (null: none).
QString CheckFreeze(const TFreezeLimits& L, int Used, const Variant& TypeMin, const Variant& TypeMax, const QDate& Date, int Days);

// Writes a new freeze of the contract in one transaction: the contract's row
// and its freezes are read with a lock first and every check made again on
// them, so that two workstations cannot overrun the limits together. A
// refusal raises with the check's message and writes nothing. The new
// freeze's ID.
int64_t SaveContractFreeze(TStatements& St, const TFreezeLimits& L, int64_t ContractID, const QDate& Date, int Days);

// The statements of the lower panels; the contract is the parameter ID.
QString ContractFreezesSQL();
QString ContractGoodsLinesSQL(int Order, bool Pow10AsDecimal);
QString ContractServicesLinesSQL(int Order);

// The message a refused delete of a contract shows ("" for any other error:
// then the error's own text).
QString ContractOutDeleteMessage(const QString& DatabaseError);
// The same for a services line booked in the service journal.
QString ServicesLineDeleteMessage(const QString& DatabaseError);
