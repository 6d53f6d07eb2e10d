// The Firebird component classes for scripts under the two families' names:
// TpFIBQuery, TpFIBDataSet, TFIBXSQLVAR and the transaction of the FIBPlus
// family; TUIBQuery, TUIBDataSet and TUIBTransaction of the UIB family; each
// with its one-line functions. Both stand on the one Firebird layer: the
// handles of DbScriptObjects.h carry the class that their factory names.
#include "core/ClientDataSet.h"
#include "core/VarUtils.h"
#include "db/znUIB.h"
#include "scripting/db/DbScriptArgs.h"
#include "scripting/db/DbScriptModules.h"
#include "scripting/db/DbScriptObjects.h"

#include <QFile>
#include <QIODevice>
#include <cmath>

using namespace dbscript;

namespace {
using CV = TfsClassVariable;
using H = TfsMethodHelper;
const QString kModule = QStringLiteral("TCallMethodRTTIADV");

// SQL type codes of the Firebird message (without the null bit).
enum : int {
    // Firebird marks a nullable column by setting the lowest bit of its type code, so a nullable
    // kLong travels as 497. These constants are the even codes, and the comparisons below use
    // plain equality, so SQLType must have that bit cleared before it gets here.
    kVarying = 448, kText = 452, kDouble = 480, kFloat = 482, kLong = 496, kShort = 500, kTimestamp = 510,
    kBlob = 520, kDFloat = 530, kArray = 540, kQuad = 550, kTime = 560, kDate = 570, kInt64 = 580,
    kTimestampTz = 32754, kTimeTz = 32756, kDec16 = 32760, kDec34 = 32762, kBoolean = 32764, kInt128 = 32752,
    kTimeTzEx = 32750, kTimestampTzEx = 32748,
};
// The two decimal float codes, kDec16 and kDec34, are not real types in this sense; they are
// accepted by IsNumericType only.
bool IsRealType(int t) { return t == kDouble || t == kFloat || t == kDFloat; }
bool IsNumericType(int t)
{
    // Builds on IsRealType and adds the integer and decimal codes. kBoolean is left out, so a
    // script asking about 32764 gets False, while 496 and 480 give True.
    return IsRealType(t) || t == kLong || t == kShort || t == kInt64 || t == kInt128 || t == kDec16 || t == kDec34;
}
bool IsDateTimeType(int t)
{
    // Covers the plain types, the time zone types and their extended forms. A new date code has to
    // be added here as well as to the enum, or scripts will see it as no date type.
    return t == kTimestamp || t == kTime || t == kDate || t == kTimestampTz || t == kTimeTz || t == kTimeTzEx ||
           t == kTimestampTzEx;
}
// Turns the character set id of a column into the name that scripts see. Id 52 gives WIN1251,
// while an id without a case, say 21, comes back as the text "21", so the result is never empty.
QString CharSetName(int id)
{
    switch (id) {
    case 0: return QStringLiteral("NONE");
    case 1: return QStringLiteral("OCTETS");
    case 2: return QStringLiteral("ASCII");
    case 3: return QStringLiteral("UNICODE_FSS");
    case 4: return QStringLiteral("UTF8");
    case 51: return QStringLiteral("WIN1250");
    case 52: return QStringLiteral("WIN1251");
    case 53: return QStringLiteral("WIN1252");
    default: return QString::number(id);
    }
}


// ---- the typed value conversions of the field and parameter families

struct Suffix {
    // Ending of the accessor name. It is appended to FieldByName, ParamByName and SetParamByName
    // on registration, and CallUib cuts it off again in upper case, so a new entry needs a
    // matching branch in ReadAs and, for a writer, in WriteAs.
    const char* Name;
    // Pascal type put into the registered signature: the result type of a reader and the type of
    // the Value argument of a writer.
    const char* Type;
    // False for facts about the column that cannot be assigned; AddParamFamily then registers no
    // SetParamByName form for the suffix.
    bool Writer;
};
// One table drives the field and parameter accessors. The entry AsInteger, for instance, yields
// FieldByNameAsInteger, ParamByNameAsInteger and SetParamByNameAsInteger, each served by CallUib.
const Suffix kSuffixes[] = {
    {"IsNull", "Boolean", true},     {"AsInteger", "Integer", true}, {"AsInt64", "Int64", true},
    {"AsDouble", "Double", true},    {"AsCurrency", "Currency", true}, {"AsString", "String", true},
    {"AsVariant", "Variant", true},  {"AsDateTime", "TDateTime", true}, {"AsBoolean", "Boolean", true},
    {"IsBlob", "Boolean", false},    {"IsBlobText", "Boolean", false},
};

// Converts a stored value to the type that an accessor name asks for. The suffix must be in upper
// case because the comparisons are exact. It serves both the UIB calls, which pass the rest of the
// method name, and the TFIBXSQLVAR properties, which pass the whole property name; hence spellings
// such as ASFLOAT and VALUE, which kSuffixes does not have.
Variant ReadAs(const QString& suffix, const Variant& v, const TFbColumnInfo& info)
{
    // A value that was never assigned counts as null too, so a script need not tell an empty
    // Variant from a database null.
    if (suffix == QLatin1String("ISNULL")) return Variant(v.IsNull() || v.IsEmpty());
    if (suffix == QLatin1String("ASINTEGER")) return Variant(AsInteger(v));
    if (suffix == QLatin1String("ASINT64")) return Variant(AsInt64(v));
    if (suffix == QLatin1String("ASDOUBLE") || suffix == QLatin1String("ASFLOAT")) return Variant(AsFloat(v));
    if (suffix == QLatin1String("ASCURRENCY")) return Variant(CurrencyOf(v));
    if (suffix == QLatin1String("ASSTRING")) return Variant(AsString(v));
    if (suffix == QLatin1String("ASVARIANT") || suffix == QLatin1String("VALUE")) return v;
    // Empty and null are caught before ToDateTime and read as date zero. The three suffixes return
    // the same full value: AsDate does not cut off the time, nor AsTime the day.
    if (suffix == QLatin1String("ASDATETIME") || suffix == QLatin1String("ASDATE") || suffix == QLatin1String("ASTIME"))
        return v.IsEmptyOrNull() ? Variant::FromDateTime(0) : Variant::FromDateTime(v.ToDateTime());
    if (suffix == QLatin1String("ASBOOLEAN")) return Variant(AsBoolean(v));
    // The blob tests look at the column description and not at the value, so a blob column holding
    // null still answers True.
    if (suffix == QLatin1String("ISBLOB")) return Variant(info.SQLType == kBlob);
    // Sub-type 1 is Firebird's text blob. A binary blob, sub-type 0, answers True to IsBlob and
    // False to IsBlobText.
    if (suffix == QLatin1String("ISBLOBTEXT")) return Variant(info.SQLType == kBlob && info.SubType == 1);
    // An unknown suffix gives an empty Variant and no error, so a misspelt entry in a registration
    // table shows up only as an empty result.
    return Variant();
}

// The value a writer of that suffix stores; the current value lends the
// date or time part that AsTime and AsDate keep.
Variant WriteAs(const QString& suffix, const Variant& v, const Variant& current)
{
    // The incoming value is ignored here, which lets SetParamByNameIsNull work with a name alone.
    if (suffix == QLatin1String("ISNULL")) return Variant::Null();
    if (suffix == QLatin1String("ASINTEGER")) return Variant(AsInteger(v));
    if (suffix == QLatin1String("ASINT64")) return Variant(AsInt64(v));
    if (suffix == QLatin1String("ASDOUBLE") || suffix == QLatin1String("ASFLOAT")) return Variant(AsFloat(v));
    if (suffix == QLatin1String("ASCURRENCY")) return Variant(CurrencyOf(v));
    if (suffix == QLatin1String("ASSTRING")) return Variant(AsString(v));
    if (suffix == QLatin1String("ASVARIANT") || suffix == QLatin1String("VALUE")) return v;
    if (suffix == QLatin1String("ASBOOLEAN")) return Variant(AsBoolean(v));
    // The conversion to a date waits until the other known suffixes have returned, so plain text
    // or a number written through them is not forced through AsDateTime.
    const double dt = AsDateTime(v);
    if (suffix == QLatin1String("ASDATETIME")) return Variant::FromDateTime(dt);
    // With no current value the part to be kept is zero: AsDate then stores midnight, and AsTime
    // stores a time on day zero.
    const double cur = current.IsEmptyOrNull() ? 0.0 : double(current.ToDateTime());
    // The whole part of a date value is the day and the fraction is the time. Writing 45000.75
    // over a current 44000.25 takes day 45000 and keeps the time .25, which gives 45000.25.
    if (suffix == QLatin1String("ASDATE")) return Variant::FromDateTime(std::trunc(dt) + (cur - std::trunc(cur)));
    // The mirror case: writing 45000.75 over 44000.25 keeps day 44000 and takes the time .75,
    // giving 44000.75. In this date format the fraction counts forward even when the day is
    // negative, so -1.25 means time .25; fabs brings out that positive time.
    if (suffix == QLatin1String("ASTIME")) return Variant::FromDateTime(std::trunc(cur) + std::fabs(dt - std::trunc(dt)));
    return v;
}

// ---- transactions (both families)

TFbTransaction* TrOf(TObject* inst)
{
    // The transaction is looked up through DbTransactionOf and not by a cast of the script object
    // itself. A failed lookup becomes a script error, so callers may use the result without a
    // test.
    TFbTransaction* tr = DbTransactionOf(inst);
    if (!tr) throw EScriptError(QStringLiteral("Объект не является транзакцией"));
    return tr;
}

// Single handler for the transaction methods of both families. The script engine passes the member
// name, and the branch is chosen by its upper-case form; the text registered in
// AddTransactionMembers and the text compared here have to stay in step.
Variant CallTransaction(TObject* inst, CV*, const QString& n, H&)
{
    TFbTransaction* tr = TrOf(inst);
    if (n == QLatin1String("STARTTRANSACTION")) tr->StartTransaction();
    else if (n == QLatin1String("COMMIT")) tr->Commit();
    else if (n == QLatin1String("COMMITRETAINING")) tr->CommitRetaining();
    else if (n == QLatin1String("ROLLBACK")) tr->Rollback();
    else if (n == QLatin1String("ROLLBACKRETAINING")) tr->RollbackRetaining();
    return Variant();
}

Variant GetTransactionProp(TObject* inst, CV*, const QString& n)
{
    // Reading a property is more lenient than calling a method: a missing object or one without a
    // transaction gives an empty Variant, where TrOf would raise an error.
    if (!inst) return Variant();
    TFbTransaction* tr = DbTransactionOf(inst);
    if (!tr) return Variant();
    if (n == QLatin1String("INTRANSACTION")) return Variant(tr->Active());
    if (n == QLatin1String("TRANSACTIONID")) {
        // The inactive case answers 0 at once, so merely reading the property never runs the query
        // below outside an active transaction.
        if (!tr->Active()) return Variant(0);
        // The number is asked from the server by a short query bound to this very transaction,
        // since current_transaction reports the transaction in which the statement runs. The table
        // rdb$database has exactly one row, so one value comes back.
        TFbQuery q(nullptr, tr);
        q.SetSQL(QStringLiteral("select current_transaction from rdb$database"));
        q.ExecQuery();
        // The value is copied into a local before Close, so the result does not depend on the
        // cursor still being open.
        const Variant id = q.FieldValue(0);
        q.Close();
        return Variant(AsInt64(id));
    }
    return Variant();
}

// Shared by TFIBTransaction and TUIBTransaction, which therefore offer the same members. Both
// properties are registered without a setter.
void AddTransactionMembers(CV* c)
{
    for (const char* m : {"procedure StartTransaction", "procedure Commit", "procedure CommitRetaining", "procedure Rollback",
                          "procedure RollbackRetaining"})
        c->AddMethod(QString::fromLatin1(m), &CallTransaction);
    c->AddProperty(QStringLiteral("InTransaction"), QStringLiteral("Boolean"), &GetTransactionProp);
    c->AddProperty(QStringLiteral("TransactionID"), QStringLiteral("Integer"), &GetTransactionProp);
}

TScriptDbQuery* QueryOf(TObject* inst)
{
    // The cast also yields null for a null object, so a script variable that was never assigned
    // ends in the same error as an object of the wrong class.
    auto* q = dynamic_cast<TScriptDbQuery*>(inst);
    if (!q) throw EScriptError(QStringLiteral("Объект не является запросом"));
    return q;
}

// ---- TFIBXSQLVAR

TScriptXSQLVar* VarOf(TObject* inst) { return dynamic_cast<TScriptXSQLVar*>(inst); }

Variant CallXSQLVar(TObject* inst, CV*, const QString& n, H& h)
{
    // The three type tests depend on their argument alone and are answered before the instance is
    // looked at, so they work whatever object they are called on.
    if (n == QLatin1String("ISNUMERICTYPE")) return Variant(IsNumericType(h.GetVParam(0).ToInt()));
    if (n == QLatin1String("ISREALTYPE")) return Variant(IsRealType(h.GetVParam(0).ToInt()));
    if (n == QLatin1String("ISDATETIMETYPE")) return Variant(IsDateTimeType(h.GetVParam(0).ToInt()));
    // From here on a live variable is needed. An object of another class gives an empty Variant
    // instead of an error.
    TScriptXSQLVar* v = VarOf(inst);
    if (!v) return Variant();
    if (n == QLatin1String("LOADFROMFILE")) {
        QFile f(h.ParamStr(0));
        if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не могу открыть файл %1").arg(h.ParamStr(0)));
        // The whole file is read into memory and stored as bytes. An open failure throws before
        // this line, so the variable then keeps its earlier value.
        v->SetValue(Variant(f.readAll()));
    } else if (n == QLatin1String("LOADFROMSTREAM")) {
        v->SetValue(Variant(StreamBytes(StreamArg(h, 0))));
    } else if (n == QLatin1String("SAVETOFILESTREAM")) {
        QFile f(h.ParamStr(0));
        // Truncate makes the saved value replace an existing file; without it the tail of a longer
        // old file could remain.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EFCreateError(QStringLiteral("Не могу создать файл %1").arg(h.ParamStr(0)));
        f.write(v->Value().ToBytes());
    } else if (n == QLatin1String("SAVETOSTREAM")) {
        WriteStreamBytes(StreamArg(h, 0), v->Value().ToBytes());
    } else if (n == QLatin1String("CLEAR")) {
        v->SetValue(Variant::Null());
    } else if (n == QLatin1String("ISPARAM")) {
        return Variant(v->IsParam);
    } else if (n == QLatin1String("ISBLOB")) {
        return Variant(v->Info().SQLType == kBlob);
    } else if (n == QLatin1String("SQLNAME")) {
        // FieldName is the column's name in its table and Name is the name in the result. A
        // computed column may have no table field, so SqlName falls back to Name: for "select id
        // as n" it gives the field name, and for an expression called n it gives n.
        const TFbColumnInfo i = v->Info();
        return Variant(i.FieldName.isEmpty() ? i.Name : i.FieldName);
    } else if (n == QLatin1String("ALIASNAME")) {
        return Variant(v->Info().Name);
    } else if (n == QLatin1String("RELATIONNAME")) {
        return Variant(v->Info().RelationName);
    } else if (n == QLatin1String("CHARACTERSET")) {
        return Variant(CharSetName(v->Info().CharSetId));
    } else if (n == QLatin1String("ISARRAY")) {
        return Variant(v->Info().SQLType == kArray);
    } else if (n == QLatin1String("ISDEFMACROVALUE")) {
        return Variant(false);  // our statements have no macros
    }
    return Variant();
}

Variant GetXSQLVarProp(TObject* inst, CV*, const QString& n)
{
    // Members about the column description are answered first from Info, and whatever name is left
    // goes to ReadAs as a suffix. A property name can therefore be served without a branch of its
    // own here.
    TScriptXSQLVar* v = VarOf(inst);
    if (!v) return Variant();
    if (n == QLatin1String("NAME")) return Variant(v->Info().Name);
    if (n == QLatin1String("SIZE") || n == QLatin1String("SERVERSIZE")) return Variant(v->Info().Size);
    if (n == QLatin1String("SQLTYPE") || n == QLatin1String("SERVERSQLTYPE")) return Variant(v->Info().SQLType);
    if (n == QLatin1String("SERVERSQLSUBTYPE")) return Variant(v->Info().SubType);
    if (n == QLatin1String("OLDVALUE")) return v->Value();
    if (n == QLatin1String("ISNULL")) {
        const Variant x = v->Value();
        return Variant(x.IsNull() || x.IsEmpty());
    }
    return ReadAs(n, v->Value(), v->Info());
}

// Writes go through WriteAs, with IsNull treated apart because for a property the assigned value
// matters.
void SetXSQLVarProp(TObject* inst, CV*, const QString& n, const Variant& value)
{
    TScriptXSQLVar* v = VarOf(inst);
    if (!v) return;
    if (n == QLatin1String("ISNULL")) {
        // Assigning True clears the variable. Assigning False changes nothing, as there is no
        // value to put in place of the null.
        if (value.ToBool()) v->SetValue(Variant::Null());
        return;
    }
    // A parameter lends its current value, so AsDate followed by AsTime builds up one full date
    // and time. For a field an empty Variant is passed, and the half not written becomes zero.
    v->SetValue(WriteAs(n, value, v->IsParam ? v->Value() : Variant()));
}

void AddXSQLVarMembers(CV* c)
{
    for (const char* m : {"function IsNumericType(SQLType:Integer):boolean", "function IsRealType(SQLType:Integer):boolean",
                          "function IsDateTimeType(SQLType:Integer):boolean", "procedure LoadFromFile(const FileName: string)",
                          "procedure LoadFromStream(Stream: TStream)", "procedure SaveToFileStream(const FileName: string)",
                          "procedure SaveToStream(Stream: TStream)", "procedure Clear", "function  IsParam:boolean",
                          "function  IsBlob:boolean", "function  SqlName:string", "function  AliasName:string",
                          "function  RelationName:string", "function  CharacterSet :string", "function  IsArray:boolean",
                          "function  IsDefMacroValue :boolean", "procedure SetDefMacroValue"})
        c->AddMethod(QString::fromLatin1(m), &CallXSQLVar);
    // Each name in this list must be known in upper case to both ReadAs and WriteAs. A name that
    // ReadAs lacks would read as empty, and one that WriteAs lacks would be stored unconverted.
    const std::pair<const char*, const char*> rw[] = {
        {"AsCurrency", "Currency"}, {"AsInt64", "Int64"},   {"AsDateTime", "TDateTime"}, {"AsDate", "TDateTime"},
        {"AsTime", "TDateTime"},    {"AsFloat", "Double"},  {"AsInteger", "Integer"},    {"AsString", "string"},
        {"AsVariant", "Variant"},   {"AsBoolean", "boolean"}, {"IsNull", "Boolean"},     {"Value", "Variant"}};
    for (const auto& p : rw)
        c->AddProperty(QString::fromLatin1(p.first), QString::fromLatin1(p.second), &GetXSQLVarProp, &SetXSQLVarProp);
    // These are registered without a setter, so SetXSQLVarProp never receives their names.
    const std::pair<const char*, const char*> ro[] = {{"Name", "string"},         {"Size", "Integer"},
                                                      {"ServerSize", "Integer"},  {"SQLType", "Integer"},
                                                      {"ServerSQLType", "Integer"}, {"ServerSQLSubType", "Integer"},
                                                      {"OldValue", "Variant"}};
    for (const auto& p : ro) c->AddProperty(QString::fromLatin1(p.first), QString::fromLatin1(p.second), &GetXSQLVarProp);
}

// ---- TFIBQuery and TpFIBDataSet

Variant CallFibQuery(TObject* inst, CV*, const QString& n, H& h)
{
    TScriptDbQuery* q = QueryOf(inst);
    // An unprepared statement first goes through StartStatementTransaction, whichever member is
    // called, because lookups and counts of fields or parameters need the statement as much as
    // running it does. Close is exempt, so closing an unused query does not start anything.
    if (!q->Query()->Prepared() && n != QLatin1String("CLOSE")) StartStatementTransaction(q->Query());
    // In the Var calls below, the first flag selects parameters instead of fields, and the second
    // is true for the ByName members and false for the Find members.
    if (n == QLatin1String("CLOSE")) q->Close();
    else if (n == QLatin1String("EXECQUERY")) q->Execute();
    else if (n == QLatin1String("NEXT")) q->Next();
    else if (n == QLatin1String("PREPARE")) q->Query()->Prepare();
    else if (n == QLatin1String("FIELDBYNAME")) return Variant::FromObject(q->Var(h.ParamStr(0), false, true));
    else if (n == QLatin1String("FINDFIELD")) return Variant::FromObject(q->Var(h.ParamStr(0), false, false));
    else if (n == QLatin1String("PARAMBYNAME")) return Variant::FromObject(q->Var(h.ParamStr(0), true, true));
    else if (n == QLatin1String("FINDPARAM")) return Variant::FromObject(q->Var(h.ParamStr(0), true, false));
    else if (n == QLatin1String("FIELDCOUNT")) return Variant(q->Query()->FieldCount());
    else if (n == QLatin1String("PARAMCOUNT")) return Variant(q->Query()->ParamCount());
    return Variant();
}

Variant GetQueryProp(TObject* inst, CV*, const QString& n)
{
    // Unlike the method handlers, the property handlers take an object of the wrong class quietly:
    // reading gives an empty Variant and writing does nothing. Both families use them.
    auto* q = dynamic_cast<TScriptDbQuery*>(inst);
    if (!q) return Variant();
    if (n == QLatin1String("EOF")) return Variant(q->Eof());
    if (n == QLatin1String("BOF")) return Variant(q->Bof());
    // Two script names share one flag, here and in SetQueryProp, so assigning FetchAll also
    // changes what FetchBlobs returns, and the other way round.
    if (n == QLatin1String("FETCHALL") || n == QLatin1String("FETCHBLOBS")) return Variant(q->Query()->FetchBlobs);
    return Variant();
}

void SetQueryProp(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* q = dynamic_cast<TScriptDbQuery*>(inst);
    if (!q) return;
    if (n == QLatin1String("FETCHALL") || n == QLatin1String("FETCHBLOBS")) q->Query()->FetchBlobs = v.ToBool();
}

TScriptDbDataSet* DataSetOf(TObject* inst)
{
    // Takes datasets only; a TScriptDbQuery fails this cast even though it too wraps a statement.
    auto* d = dynamic_cast<TScriptDbDataSet*>(inst);
    if (!d) throw EScriptError(QStringLiteral("Объект не является набором данных базы"));
    return d;
}

Variant CallFibDataSet(TObject* inst, CV*, const QString& n, H& h)
{
    // DataSetOf throws for a wrong object, so the statement behind the dataset can be used
    // directly in the lines below.
    TScriptDbDataSet* d = DataSetOf(inst);
    StartStatementTransaction(d->Query());
    // The flag is the only difference between ParamByName and FindParam, as with the flag pair of
    // the query class.
    if (n == QLatin1String("PARAMBYNAME")) return Variant::FromObject(d->ParamVar(h.ParamStr(0), true));
    if (n == QLatin1String("FINDPARAM")) return Variant::FromObject(d->ParamVar(h.ParamStr(0), false));
    if (n == QLatin1String("PARAMCOUNT")) return Variant(d->Query()->ParamCount());
    return Variant();
}

// ---- the UIB families of typed accessors by name

// The statement a UIB member works on and, for fields, where the row is.
struct UibTarget {
    // Statement that holds the parameters and the column descriptions; set for queries and
    // datasets alike.
    TFbQuery* Statement;
    // Row cursor of a query, and null for a dataset. CallUib tests it before each use that reads
    // fields or moves through rows.
    TScriptDbQuery* Rows;
};
// Lets one handler serve TUIBQuery and TUIBDataSet. The returned pointers belong to the script
// object, so they are good only for the current call.
UibTarget UibOf(TObject* inst)
{
    if (auto* q = dynamic_cast<TScriptDbQuery*>(inst)) return {q->Query(), q};
    if (auto* d = dynamic_cast<TScriptDbDataSet*>(inst)) return {d->Query(), nullptr};
    throw EScriptError(QStringLiteral("Объект не является запросом"));
}

// Serves the UIB methods in three steps: accessors recognised by a name prefix, then parameter
// members that suit queries and datasets, and last, behind the test of q, the members that need a
// cursor. A new member for datasets has to be placed before that test.
Variant CallUib(TObject* inst, CV*, const QString& n, H& h)
{
    const UibTarget t = UibOf(inst);
    TFbQuery* st = t.Statement;
    // Even a lookup by name may be the first use of a statement, so the transaction call precedes
    // every branch. Close is again left out; otherwise closing an unprepared query could open a
    // transaction just to end it.
    if (!st->Prepared() && n != QLatin1String("CLOSE")) StartStatementTransaction(st);
    TScriptDbQuery* q = t.Rows;
    // Turns a negative index into an error that names the column, so the accessors below can use
    // the index unchecked. The TryGet members call FieldIndex directly because for them a miss is
    // an ordinary answer.
    auto field = [&](const QString& name) {
        const int i = st->FieldIndex(name);
        if (i < 0) throw EDatabaseError(QStringLiteral("Поле \"%1\" не найдено").arg(name));
        return i;
    };
    // The same guard for parameters; it throws before SetParam can be reached with a negative
    // index.
    auto param = [&](const QString& name) {
        const int i = st->ParamIndex(name);
        if (i < 0) throw EDatabaseError(QStringLiteral("Параметр \"%1\" не найден").arg(name));
        return i;
    };
    static const QString kField = QStringLiteral("FIELDBYNAME"), kParam = QStringLiteral("PARAMBYNAME"),
                         kSet = QStringLiteral("SETPARAMBYNAME");
    // The prefix is removed and the rest selects the conversion: FIELDBYNAMEASINTEGER minus the 11
    // letters of FIELDBYNAME leaves ASINTEGER for ReadAs.
    if (q && n.startsWith(kField)) {
        const int i = field(h.ParamStr(0));
        // The value comes from the row cursor and the description from the statement; both use the
        // same index, so they speak of the same column.
        return ReadAs(n.mid(kField.size()), q->FieldValue(i), st->FieldInfo(i));
    }
    // A name such as SETPARAMBYNAMEASSTRING does not begin with PARAMBYNAME, so this test cannot
    // take the calls meant for the setter branch below.
    if (n.startsWith(kParam)) {
        const int i = param(h.ParamStr(0));
        return ReadAs(n.mid(kParam.size()), st->ParamValue(i), st->ParamInfo(i));
    }
    if (n.startsWith(kSet)) {
        const int i = param(h.ParamStr(0));
        const QString suffix = n.mid(kSet.size());
        // SetParamByNameIsNull passes only a name, hence the test of the argument count before
        // argument 1 is read. The present parameter value goes along for the suffixes that keep
        // half of a date.
        st->SetParam(i, WriteAs(suffix, h.Count() > 1 ? h.GetVParam(1) : Variant(), st->ParamValue(i)));
        return Variant();
    }
    if (n == QLatin1String("PARAMSSETBLOB")) {
        st->SetParam(param(h.ParamStr(0)), Variant(StreamBytes(StreamArg(h, 1))));
        return Variant();
    }
    if (n == QLatin1String("TRYGETPARAMINDEX") || n == QLatin1String("TRYGETFIELDINDEX")) {
        const QString name = QString::fromLatin1(h.ParamStr(0).toLatin1());
        const int i = n == QLatin1String("TRYGETPARAMINDEX") ? st->ParamIndex(name) : st->FieldIndex(name);
        // The second argument is an output of the call. It is written only on success, so after a
        // False result the script's variable still has its earlier content. The index is narrowed
        // to 16 unsigned bits, a range of 0 to 65535.
        if (i >= 0) h.SetVParam(1, Variant(int(uint16_t(i))));
        return Variant(i >= 0);
    }
    if (n == QLatin1String("PARAMCOUNT")) return Variant(st->ParamCount());
    // A dataset has no cursor here, so it gets an empty Variant for anything past this point.
    if (!q) return Variant();
    if (n == QLatin1String("CLOSE")) {
        // A missing or empty argument means 1, etmStayIn, the same default as in the registered
        // signature. The numbers in the switch are the positions in TUIBEndTransMode counted from
        // 0.
        const int mode = h.Count() > 0 && !h.GetVParam(0).IsEmpty() ? h.GetVParam(0).ToInt() : 1;
        // The cursor is closed before the transaction is ended, so no commit or rollback meets a
        // result set of this query that is still open.
        q->Close();
        TFbTransaction* tr = st->Transaction();
        // A statement without a transaction, or with one that is already finished, skips the
        // switch, so a repeated Close(etmCommit) does not commit twice.
        if (tr && tr->Active()) {
            switch (mode) {
            case 2: tr->Commit(); break;
            case 3: tr->CommitRetaining(); break;
            case 4: tr->Rollback(); break;
            case 5: tr->RollbackRetaining(); break;
            default: break;  // etmDefault, etmStayIn: the transaction goes on
            }
        }
    } else if (n == QLatin1String("OPEN") || n == QLatin1String("EXECSQL") || n == QLatin1String("EXECUTE")) {
        // The three names do the same thing: run the statement through the cursor object, which
        // afterwards serves Next, Eof and the field accessors.
        q->Execute();
    } else if (n == QLatin1String("NEXT")) {
        q->Next();
    } else if (n == QLatin1String("PRIOR")) {
        q->Prior();
    } else if (n == QLatin1String("FIRST")) {
        q->First();
    } else if (n == QLatin1String("LAST")) {
        q->Last();
    } else if (n == QLatin1String("PREPARE")) {
        st->Prepare();
    } else if (n == QLatin1String("FIELDGETBLOB")) {
        const int i = field(QString::fromLatin1(h.ParamStr(0).toLatin1()));
        // The field's bytes are handed to the script's stream; the lookup above has already thrown
        // if there is no such column.
        WriteStreamBytes(StreamArg(h, 1), q->FieldValue(i).ToBytes());
    } else if (n == QLatin1String("FIELDCOUNT")) {
        return Variant(st->FieldCount());
    }
    return Variant();
}

// Generates the parameter accessors for a class, a reader for each suffix and a setter for those
// marked as writers. With the present table that makes 11 readers, the IsNull setter and 8 setters
// with a value.
void AddParamFamily(CV* c)
{
    for (const Suffix& s : kSuffixes)
        c->AddMethod(QStringLiteral("function ParamByName%1(const Name: string): %2").arg(QLatin1String(s.Name), QLatin1String(s.Type)),
                     &CallUib);
    // Registered apart from the loop because its signature has no Value argument; the loop below
    // skips IsNull for the same reason.
    c->AddMethod(QStringLiteral("procedure SetParamByNameIsNull(const Name: string)"), &CallUib);
    for (const Suffix& s : kSuffixes)
        if (s.Writer && QLatin1String(s.Name) != QLatin1String("IsNull"))
            c->AddMethod(QStringLiteral("procedure SetParamByName%1(const Name: string; Value: %2)").arg(QLatin1String(s.Name), QLatin1String(s.Type)),
                         &CallUib);
}

// Gives TUIBQuery its cursor members, field accessors and parameter members. The methods end in
// CallUib, the four properties in the handlers that the FIB query uses too.
void AddUibQueryMembers(CV* c)
{
    c->AddMethod(QStringLiteral("procedure Close(const Mode: TUIBEndTransMode = etmStayIn)"), &CallUib);
    c->AddMethod(QStringLiteral("procedure Open(FetchFirst: Boolean = True)"), &CallUib);
    for (const char* m : {"procedure ExecSQL", "procedure Execute", "procedure Next", "procedure Prior", "procedure First", "procedure Last"})
        c->AddMethod(QString::fromLatin1(m), &CallUib);
    c->AddProperty(QStringLiteral("Bof"), QStringLiteral("Boolean"), &GetQueryProp);
    c->AddProperty(QStringLiteral("Eof"), QStringLiteral("Boolean"), &GetQueryProp);
    c->AddProperty(QStringLiteral("FetchAll"), QStringLiteral("Boolean"), &GetQueryProp, &SetQueryProp);
    c->AddProperty(QStringLiteral("FetchBlobs"), QStringLiteral("Boolean"), &GetQueryProp, &SetQueryProp);
    c->AddMethod(QStringLiteral("procedure Prepare(describeParams: boolean = false)"), &CallUib);
    for (const Suffix& s : kSuffixes)
        c->AddMethod(QStringLiteral("function FieldByName%1(const Name: string): %2").arg(QLatin1String(s.Name), QLatin1String(s.Type)),
                     &CallUib);
    c->AddMethod(QStringLiteral("procedure FieldGetBlob(const Name: string; Stream: TStream)"), &CallUib);
    c->AddMethod(QStringLiteral("TryGetFieldIndex(const name: AnsiString; out index: Integer): Boolean"), &CallUib);
    AddParamFamily(c);
    c->AddMethod(QStringLiteral("procedure ParamsSetBlob(const Name: string; Stream: TStream)"), &CallUib);
    c->AddMethod(QStringLiteral("function TryGetParamIndex(const name: String; var index: Integer): Boolean"), &CallUib);
    c->AddMethod(QStringLiteral("function FieldCount:integer"), &CallUib);
    c->AddMethod(QStringLiteral("function  ParamCount:integer"), &CallUib);
}

// ---- one-line functions

Variant FnFibExecSQL(H& h) { return FibExecSQL(h.ParamStr(0), ArrayArg(h, 1, true), DatabaseArg(h, 2)); }
// The report's database object is a wrapper, so the real connection is fetched with DbComponentOf
// and checked by a cast. A null or foreign component gives a script error before any SQL runs.
Variant FnFibExecSQLFRX(H& h)
{
    auto* db = dynamic_cast<TFbDatabase*>(DbComponentOf(ObjectArg(h, 2)));
    if (!db) throw EScriptError(QStringLiteral("Объект базы отчёта не содержит базы FIBPlus"));
    return FibExecSQLDB(h.ParamStr(0), ArrayArg(h, 1, true), db);
}
Variant FnFibExecSQLTr(H& h) { return FibExecSQLTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)); }
Variant FnFibQueryValue(H& h) { return FibQueryValueTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)); }
// The row arrives as a native list and has to be turned into a script array; the 2D variants
// return their result directly.
Variant FnFibQueryValues(H& h) { return ToScriptArray(FibQueryValuesTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2))); }
Variant FnFibQueryValuesRows(H& h)
{
    return ToScriptArray(FibQueryValuesRowsTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)));
}
Variant FnFibQueryValues2D(H& h) { return FibQueryValues2DTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)); }
// The destination dataset is argument 0, so SQL, parameters and transaction sit one place further
// on than in the other functions. As a procedure in the script it returns an empty Variant.
Variant FnFibReadQuery(H& h)
{
    FibReadQueryTr(ClientDataSetArg(h, 0), h.ParamStr(1), ArrayArg(h, 2, true), TransactionArg(h, 3));
    return Variant();
}

Variant FnUibExecSQL(H& h) { return UIBExecSQLValsDB(h.ParamStr(0), ArrayArg(h, 1, true), DatabaseArg(h, 2)); }
Variant FnUibExecSQLTr(H& h) { return UibExecSQLTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)); }
Variant FnUibQueryValue(H& h) { return UibQueryValueTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)); }
Variant FnUibQueryValues(H& h) { return ToScriptArray(UibQueryValuesTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2))); }
Variant FnUibQueryValuesRows(H& h)
{
    return ToScriptArray(UibQueryValuesRowsTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)));
}
Variant FnUibQueryValues2D(H& h) { return UibQueryValues2DTr(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)); }
Variant FnUibReadQuery(H& h)
{
    // Same argument order as FnFibReadQuery, with the call going to the UIB reader.
    UIBReadQueryValsTR(ClientDataSetArg(h, 0), h.ParamStr(1), ArrayArg(h, 2, true), TransactionArg(h, 3));
    return Variant();
}

// The one-line functions of each family: signature, handler, description.
struct TOneLine {
    // Full Pascal declaration. The handler picks its arguments by position, so reordering
    // parameters in this text requires the same change of indexes in the handler.
    const char* Syntax;
    // Plain function pointer, so a handler cannot carry state of its own; what it needs must come
    // from the helper's arguments.
    Variant (*Handler)(H&);
    const char* Description;
};
// The handlers with DB in the signature take a database as argument 2; the rest take a transaction
// that the script supplies.
const TOneLine kFibFunctions[] = {
    {"function FibExecSQL(const SQL:string; Params :array of variant; DB:TpFibDatabase) :Variant",
     &FnFibExecSQL, "Выполнить SQL, используя tpFibDatabase"},
    {"function FibExecSQLFRX(const SQL:string; Params :array of variant; DB:TFRXFIBDatabase) :Variant",
     &FnFibExecSQLFRX, "Выполнить SQL, используя tFRXFibDatabase"},
    {"function FibExecSQLTr(const SQL:string; Params :array of variant; Tr:TFibTransaction) :Variant",
     &FnFibExecSQLTr, "Выполнить SQL, используя TFibTransaction"},
    {"function FIBQueryValue(const SQL :string; ParamValues :array of variant; const Transaction :TFibTransaction) :Variant",
     &FnFibQueryValue, "Функция исполняет SQL-запрос, возвращает самую первую запись, самое первое поле."},
    {"function FIBQueryValues(const SQL :string; ParamValues :array of variant; const Transaction :TFibTransaction) :Variant",
     &FnFibQueryValues, "Функция исполняет SQL-запрос, возвращает первую строку результата в качестве вариантного массива данных. Если пусто, то размер массива - 0"},
    {"function FIBQueryValuesRows(const SQL :string; ParamValues :array of variant; const Transaction :TFibTransaction) :Variant",
     &FnFibQueryValuesRows, "Функция исполняет SQL-запрос, возвращает значения всех строк первого поля результата в качестве вариантного массива данных. Если пусто, то размер массива - 0"},
    {"function FIBQueryValues2D(const SQL :string; ParamValues :array of variant; const Transaction :TFibTransaction) :Variant",
     &FnFibQueryValues2D, "Функция исполняет SQL-запрос, возвращает вариантный 2D-массив данных."},
    {"procedure FIBReadQuery(Destination :TClientDataset; const SQL :string; ParamValues :array of variant; const Transaction :TFibTransaction)",
     &FnFibReadQuery, "Функция исполняет SQL-запрос, сохраняя его в ClientDataset."},
};
// Mirrors the FIB table without the report database form. A function offered in both families
// needs an entry, and a handler, in each.
const TOneLine kUibFunctions[] = {
    {"function UIBExecSQL(const SQL:string; Params :array of variant; DB:TUIBDatabase) :Variant",
     &FnUibExecSQL, "Выполнить SQL, используя TUIBDatabase"},
    {"function UIBExecSQLTr(const SQL:string; Params :array of variant; Tr: TUIBTransaction) :Variant",
     &FnUibExecSQLTr, "Выполнить SQL, используя TUIBTransaction"},
    {"function UIBQueryValue(const SQL :string; ParamValues :array of variant; const Transaction :TUIBTransaction) :Variant",
     &FnUibQueryValue, "Функция исполняет SQL-запрос, возвращает самую первую запись, самое первое поле."},
    {"function UIBQueryValues(const SQL :string; ParamValues :array of variant; const Transaction :TUIBTransaction) :Variant",
     &FnUibQueryValues, "Функция исполняет SQL-запрос, возвращает первую строку результата в качестве вариантного массива данных. Если пусто, то размер массива - 0"},
    {"function UIBQueryValuesRows(const SQL :string; ParamValues :array of variant; const Transaction :TUIBTransaction) :Variant",
     &FnUibQueryValuesRows, "Функция исполняет SQL-запрос, возвращает значения всех строк первого поля результата в качестве вариантного массива данных. Если пусто, то размер массива - 0"},
    {"function UIBQueryValues2D(const SQL :string; ParamValues :array of variant; const Transaction :TUIBTransaction) :Variant",
     &FnUibQueryValues2D, "Функция исполняет SQL-запрос, возвращает вариантный 2D-массив данных."},
    {"procedure UIBReadQuery(Destination :TClientDataset; const SQL :string; ParamValues :array of variant; const Transaction :TUIBTransaction)",
     &FnUibReadQuery, "Функция исполняет SQL-запрос, сохраняя его в ClientDataset."},
};

void AddOneLineFunctions(TfsScript* s, const QString& category, const TOneLine* first, const TOneLine* last)
{
    // Walks the half-open range, so last is not touched, which fits std::begin and std::end. The
    // descriptions hold Cyrillic text and must be decoded as UTF-8; Latin-1 would garble them.
    for (const TOneLine* f = first; f != last; ++f)
        s->AddFunction(QString::fromUtf8(f->Syntax), f->Handler, category, QString::fromUtf8(f->Description));
}

void AddTypeIfMissing(TfsScript* s, const char* name, const char* values, bool set)
{
    // A type registered earlier wins and keeps its own values, so the list passed here has no
    // effect in that case.
    if (s->HasType(QString::fromLatin1(name))) return;
    set ? s->AddEnumSet(QString::fromLatin1(name), QString::fromLatin1(values))
        : s->AddEnum(QString::fromLatin1(name), QString::fromLatin1(values));
}

// The class already known to the engine, or a new one under that parent.
CV* ClassOf(TfsScript* s, const char* name, const char* parent)
{
    // A known class is passed on under its registered name with an empty parent, so the parent
    // argument counts only when the class is new.
    if (CV* c = s->FindClass(QString::fromLatin1(name))) return s->AddClass(c->Name(), QString());
    return s->AddClass(QString::fromLatin1(name), QString::fromLatin1(parent));
}

// Registers the FIB names with the script. The work is done in the constructor, where a class that
// serves as parent is set up before the class that names it, such as TFIBTransaction before
// TpFibTransaction.
class TFibClassesModule : public TfsRTTIModule {
public:
    explicit TFibClassesModule(TfsScript* s) : TfsRTTIModule(s)
    {
        ClassOf(s, "TConnectParams", "TPersistent");
        ClassOf(s, "TDBParams", "TStringList");
        AddTypeIfMissing(s, "TUpdateKinds", "ukModify, ukInsert, ukDelete", true);
        ClassOf(s, "TAutoUpdateOptions", "TPersistent");
        ClassOf(s, "TConditions", "TStringList");
        AddTypeIfMissing(s, "TDetailConditions", "dcForceOpen,dcIgnoreMasterClose,dcForceMasterRefresh,dcWaitEndMasterScroll", true);
        AddTypeIfMissing(s, "TpFIBDsOptions",
                         "poTrimCharFields,poRefreshAfterPost,poRefreshDeletedRecord, poStartTransaction,poAutoFormatFields,"
                         "poProtectedEdit,poKeepSorting,poAllowChangeSqls,poPersistentSorting,poVisibleRecno,poNoForceIsNull,"
                         "poFetchAll,poFreeHandlesAfterClose,poCacheCalcFields,poRefreshAfterDelete",
                         true);
        AddTypeIfMissing(s, "TpPrepareOptions",
                         "pfSetRequiredFields,pfSetReadOnlyFields,pfImportDefaultValues,psUseBooleanField,psUseGuidField,"
                         "psSQLINT64ToBCD,psApplyRepositary,psGetOrderInfo,psAskRecordCount,psCanEditComputedFields,"
                         "psSetEmptyStrToNull,psSupportUnicodeBlobs,psUseLargeIntField",
                         true);
        AddTypeIfMissing(s, "TTransactionKind", "tkReadTransaction,tkUpdateTransaction", false);
        ClassOf(s, "TSQLs", "TPersistent");
        // Comes before the dataset and query classes because their ParamByName and FieldByName
        // signatures name TFIBXSQLVAR as the result type.
        AddXSQLVarMembers(ClassOf(s, "TFIBXSQLVAR", "TObject"));
        AddTransactionMembers(ClassOf(s, "TFIBTransaction", "TComponent"));
        ClassOf(s, "TpFibTransaction", "TFIBTransaction");
        ClassOf(s, "TFIBDatabase", "TComponent");
        ClassOf(s, "TpFIBDatabase", "TFibDatabase");
        ClassOf(s, "TFIBDataset", "TDataset");
        // The parameter methods are attached to TpFIBDataset and not to TFIBDataset, unlike the
        // query and transaction classes, whose members sit on the base class.
        CV* ds = ClassOf(s, "TpFIBDataset", "TFIBDataset");
        ds->AddMethod(QStringLiteral("function ParamByName(const ParamName:string): TFIBXSQLVAR"), &CallFibDataSet);
        ds->AddMethod(QStringLiteral("function FindParam  (const aParamName: string): TFIBXSQLVAR"), &CallFibDataSet);
        ds->AddMethod(QStringLiteral("function  ParamCount:integer"), &CallFibDataSet);
        // The members go to TFIBQuery; TpFibQuery below names it as parent and adds none of its
        // own.
        CV* q = ClassOf(s, "TFIBQuery", "TComponent");
        for (const char* m : {"procedure Close", "procedure ExecQuery", "procedure Next", "procedure Prepare",
                              "function FieldByName(const FieldName: string): TFIBXSQLVAR",
                              "function FindField(const FieldName: string): TFIBXSQLVAR",
                              "function ParamByName(const ParamName:string): TFIBXSQLVAR",
                              "function FindParam  (const aParamName: string): TFIBXSQLVAR", "function FieldCount:integer",
                              "function  ParamCount:integer"})
            q->AddMethod(QString::fromLatin1(m), &CallFibQuery);
        q->AddProperty(QStringLiteral("Bof"), QStringLiteral("Boolean"), &GetQueryProp);
        q->AddProperty(QStringLiteral("Eof"), QStringLiteral("Boolean"), &GetQueryProp);
        ClassOf(s, "TpFibQuery", "TFIBQuery");
        // The report designer's database object gets the client library's
        // name only where the report classes are known (no report engine
        // here registers it).
        if (CV* frx = s->FindClass(QStringLiteral("TFRXFIBDATABASE")); frx && !frx->HasOwnMember(QStringLiteral("LIBRARYNAME")))
            frx->AddProperty(QStringLiteral("LibraryName"), QStringLiteral("string"),
                             [](TObject* i, CV*, const QString&) -> Variant { return i ? Variant(QStringLiteral("libfbclient.so.2")) : Variant(); },
                             [](TObject*, CV*, const QString&, const Variant&) {});
        AddOneLineFunctions(s, QStringLiteral("FIBPlus /Kelmor"), std::begin(kFibFunctions), std::end(kFibFunctions));
    }
};

// Registers the UIB names in the same manner, with the work done in the constructor. It shares the
// transaction members and the query property handlers with the FIB module, so a change to those
// affects both families.
class TUibClassesModule : public TfsRTTIModule {
public:
    explicit TUibClassesModule(TfsScript* s) : TfsRTTIModule(s)
    {
        // The order of the names is tied to the case numbers in the Close branch of CallUib:
        // etmCommit is 2 and etmRollbackRetaining is 5. Inserting a name in the middle would make
        // Close end transactions in the wrong way.
        AddTypeIfMissing(s, "TUIBEndTransMode", "etmDefault,etmStayIn,etmCommit,etmCommitRetaining,etmRollback,etmRollbackRetaining", false);
        // Two checks guard this enum: the set type here and the enum itself inside
        // AddTypeIfMissing. If either is already known, nothing is added.
        if (!s->HasType(QStringLiteral("TUIBTransParams")))
            AddTypeIfMissing(s, "TUIBTransParam",
                             "tpConsistency,tpConcurrency,tpShared,tpProtected,tpExclusive,tpWait,tpNowait,tpRead,tpWrite,"
                             "tpLockRead,tpLockWrite,tpVerbTime,tpCommitTime,tpIgnoreLimbo,tpReadCommitted,tpAutoCommit,"
                             "tpRecVersion,tpNoRecVersion,tpRestartRequests,tpNoAutoUndo,tpLockTimeout",
                             false);
        ClassOf(s, "TUIBDatabase", "TComponent");
        AddTransactionMembers(ClassOf(s, "TUIBTransaction", "TComponent"));
        AddUibQueryMembers(ClassOf(s, "TUIBQuery", "TComponent"));
        // The dataset gets only parameter members. UibOf supplies no row cursor for it, so the
        // query's field accessors and movement methods would return nothing here.
        CV* ds = ClassOf(s, "TUIBDataSet", "TDataSet");
        AddParamFamily(ds);
        ds->AddMethod(QStringLiteral("procedure ParamsSetBlob(const Name: string; Stream: TStream)"), &CallUib);
        ds->AddMethod(QStringLiteral("function TryGetParamIndex(const name: String; var index: Integer): Boolean"), &CallUib);
        ds->AddMethod(QStringLiteral("function  ParamCount:integer"), &CallUib);
        AddOneLineFunctions(s, QStringLiteral("UIB /Kelmor"), std::begin(kUibFunctions), std::end(kUibFunctions));
    }
};

}  // namespace

// Construction does the registering, so the script knows the classes and functions as soon as this
// returns. The pointer goes to the caller and is not kept here.
TfsRTTIModule* CreateFibClassesScriptModule(TfsScript* script) { return new TFibClassesModule(script); }
TfsRTTIModule* CreateUibClassesScriptModule(TfsScript* script) { return new TUibClassesModule(script); }
