#pragma once
// Client and supplier contracts without widgets: the values an editor
// shows and saves, the checks before a save, and the save itself, each in
// one write transaction of its own. A client contract made from a contract
// type gets the type's typical services lines in the same transaction.
#include "core/Currency.h"
#include "db/znFib.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <functional>

class TStatements;

// Runs Work in a write transaction of its own on St's connection: committed
// at the end, rolled back when anything fails.
void InWriteTransaction(TStatements& St, const std::function<void(TFbTransaction*)>& Work);

// The MDLP contract types 1–8 and sources of finance 1–5 (a list's position
// is the stored value; position 0 is the empty line, stored as Null).
const QStringList& MdlpContractTypeNames();
const QStringList& MdlpSourceTypeNames();

// One contract as its editor holds it; 0, empty texts and null dates mean
// "none". The client-only values (hours, type, manager, visits) are left
// out of a supplier contract, the bonus out of a client contract.
struct TContractValues {
    int64_t ID = 0;  // 0: a new contract
    int64_t Stamp = 0;  // the stored row's change stamp as read (datamodule/DocStamp.h); 0: none
    int64_t IdOrgs = 0, IdOrgsAccounts = 0, IdOrgsAccountsStorage = 0, IdStorage = 0;
    QDate DateDoc, DateStart, DateEnd, PayDeadline;
    QString NumberDoc, Comments, IdPublic, IdPublic1;
    int DaysEnd = 0;
    Currency Summary;
    QString Discount;  // as typed; empty: none
    int MdlpContractType = 0, MdlpSourceType = 0;
    // a client contract's
    bool HasTimeStart = false, HasTimeEnd = false;
    QTime TimeStart = QTime(0, 0), TimeEnd = QTime(0, 0);
    int64_t IdContractType = 0, IdManager = 0;
    int VisitorsCount = 0;
    // a supplier contract's
    double BonusPercent = 0;
};

// The warning that keeps a contract from being saved ("" when none).
QString CheckContractOut(const TContractValues& V);
QString CheckContractIn(const TContractValues& V);

// The values of the save statements in their parameter order (23 for a
// client contract, 19 for a supplier contract) by the rules of each.
TVariantDynArray ContractOutParams(const TContractValues& V);
TVariantDynArray ContractInParams(const TContractValues& V);

// Saves the client contract and, for a new contract with a type, copies the
// type's services lines to it, in one write transaction (a stored contract
// locked first, and refused when it is gone or was saved elsewhere since
// V.Stamp was read); the contract's ID, also kept in V.ID, and its new stamp
// in V.Stamp, once committed (a failure writes nothing and leaves V as it
// was). AfterUpsert, when set, runs inside the transaction after the upsert
// (tests inject a failure there).
int64_t SaveContractOut(TStatements& St, TContractValues& V, const std::function<void()>& AfterUpsert = {});
int64_t SaveContractIn(TStatements& St, TContractValues& V);

// The stored contract; false when there is none.
bool LoadContractOut(TStatements& St, int64_t ID, TContractValues& V);
bool LoadContractIn(TStatements& St, int64_t ID, TContractValues& V);

// What a contract type gives a client contract chosen with it.
struct TContractTypeDefaults {
    int Days = 0, VisitorsCount = 0;  // rounded half to even
    Currency Summary;
    bool HasTimeStart = false, HasTimeEnd = false;
    QTime TimeStart = QTime(0, 0), TimeEnd = QTime(0, 0);
};
bool ReadContractTypeDefaults(TStatements& St, int64_t TypeID, TContractTypeDefaults& D);

// A number rounded to the nearest integer, halves to the even one.
int RoundHalfEven(double Value);
// A time of day as the database gives it (a fraction of a day).
QTime TimeOfDayOf(const Variant& V);
Variant TimeOfDayValue(const QTime& T);

// ---- a contract's services lines

struct TOrgsSpecSJLine {
    int64_t ID = 0;  // 0: a new line
    int64_t IdServiceJobs = 0;
    double Price = 0;
    int Quantity = 0;  // 0: stored as Null
    int64_t Stamp = 0;  // the stored line's change stamp as the list read it; 0: none
};
// The list of a contract's services lines with the marker of the single-row
// refresh; the contract is the parameter ID_CONTRACT. Order 1: by the
// service's name, otherwise as entered.
QString ServicesLinesListTemplate(bool IsIn, int Order);
// Saves the line of the contract ("update or insert"); the line's key. A
// line without a service, a contract 0 or a database error raises with its
// message and writes nothing; a stored line is locked first and refused when
// it is gone or was saved elsewhere since Line.Stamp was read.
int64_t SaveOrgsSpecSJLine(TStatements& St, bool IsIn, int64_t IdContract, const TOrgsSpecSJLine& Line);
