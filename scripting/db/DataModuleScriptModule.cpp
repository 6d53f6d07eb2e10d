// The data-module library for scripts (module class Tcallmethodclass): the
// database services of the central data module — one-line SQL, components
// of the two families, engine-neutral operations on them, the file
// catalogue kept in the database, generators, named locks, context and
// database variables, administration — and its business lookups on
// organisations, goods, barcodes, prices, discounts, packed files and sets.
// Every function works on the one data module of the run (DM()).
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/TextScan.h"
#include "core/VarUtils.h"
#include "core/Wait.h"
#include "core/XmlUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Enums.h"
#include "datamodule/PackData.h"
#include "datamodule/Pricing.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/ValueLists.h"
#include "scripting/ProgramObjects.h"
#include "scripting/db/DbScriptArgs.h"
#include "scripting/db/DbScriptModules.h"
#include "scripting/db/DbScriptObjects.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"

#include <QIODevice>

using namespace dbscript;

namespace {
using H = TfsMethodHelper;
// The two category names that the registration loop hands to AddFunction. An entry of the function
// table goes under kFiles when its Files flag is set and under kOrvanta otherwise, so the file
// catalogue functions form a group of their own.
const QString kOrvanta = QStringLiteral("Orvanta");
const QString kFiles = QStringLiteral("DBFilesInterface(S)");

// Handlers deal with an absent data module in one of two ways. Those that go through NeedDM stop
// the script with an error; those that call DM() themselves return an empty Variant or do nothing.
// Scripts can see the difference, so a handler should stay with the way it has. Because null never
// leaves this function, callers use the result without a test.
TDM* NeedDM()
{
    // The pointer is fetched anew on each call and not kept in a static, so a data module created
    // or destroyed between two script calls is noticed.
    TDM* dm = DM();
    if (!dm) throw EScriptError(QStringLiteral("Модуль данных не создан"));
    return dm;
}

// The handle's script class follows the family its factory names.
bool IsUib(const QString& cls) { return cls.startsWith(QLatin1String("TUIB"), Qt::CaseInsensitive); }
// Decides the script class name for the engine-neutral factories, where the script doesn't say
// which family it wants. Data set and query factories that carry UIB or Fib in their name pass a
// constant instead.
bool DefaultIsUib() { return DMEngineType() == enUIB; }

// Registers a new object with the running script before its pointer goes into the Variant, so that
// the script owns it even if the script drops the value at once. Only objects made for this call
// belong here. Handlers that return an object which already has an owner, such as FnDBIniFile, use
// Variant::FromObject directly.
Variant Adopt(H& h, TObject* o)
{
    h.Script()->AdoptObject(o);
    return Variant::FromObject(o);
}
// Both families share the wrapper class TScriptDbQuery over a TFbQuery. The flag selects the class
// name the script sees, and that name matters later: FnGetTransaction reads it through IsUib to
// name the transaction it returns.
Variant NewQuery(H& h, TFbQuery* q, bool uib) { return Adopt(h, new TScriptDbQuery(q, uib ? QStringLiteral("TUIBQuery") : QStringLiteral("TpFIBQuery"), uib)); }
// The family is recorded in the class name alone; unlike TScriptDbQuery, this wrapper takes no
// separate flag. The name must therefore keep its TUIB or TpFIB beginning for IsUib to tell the
// two apart.
Variant NewDataSet(H& h, TFbQuery* q, bool uib)
{
    return Adopt(h, new TScriptDbDataSet(q, uib ? QStringLiteral("TUIBDataSet") : QStringLiteral("TpFIBDataSet")));
}
// The last parameter says whether the wrapper owns the transaction. It stays true for transactions
// made by the factories and must be false for one that belongs to another component, as in
// FnGetTransaction; otherwise two owners would be responsible for the same object.
Variant NewTransaction(H& h, TFbTransaction* tr, bool uib, bool owned = true)
{
    return Adopt(h, new TScriptDbTransaction(tr, uib ? QStringLiteral("TUIBTransaction") : QStringLiteral("TpFIBTransaction"), owned));
}

// There is no check of the argument count here, so it suits required arguments. For an optional
// identifier the caller tests Count() first and supplies its own default, as FixedDiscounts and
// FnSelectOrg do.
int64_t Int64Arg(H& h, int i) { return h.GetVParam(i).ToInt64(); }  // Null fails with the engine's conversion error
// The default covers an argument that was left out or is empty. Null is not counted as empty here
// and goes on to ToInt(), while DateArg treats Null like an omitted value. Enumerations also
// arrive through this function and are cast by the caller, so an omitted one becomes the member
// with value 0 unless another default is given.
int IntArg(H& h, int i, int Default = 0) { return i < h.Count() && !h.GetVParam(i).IsEmpty() ? h.GetVParam(i).ToInt() : Default; }
// Zero stands for "no date given", both for an omitted argument and for an empty or Null one.
// Callers either pass the zero on or replace it, as FnInvAutoGenIsActive does with the current
// time.
TDateTime DateArg(H& h, int i) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i).ToDateTime() : TDateTime(0); }
// An omitted argument gives an empty string, so callers can't tell it from an explicit empty one.
// The pack-data loaders rely on this: both cases lead them to the default field name.
QString AsStrArg(H& h, int i) { return i < h.Count() ? AsString(h.GetVParam(i)) : QString(); }

// A dynamic_cast of null is null, so an absent object and one of the wrong type end in the same
// error. The message counts parameters from one while i counts from zero: StringsArg(h, 1)
// complains about parameter 2, which is how the script's author counts.
TStrings* StringsArg(H& h, int i)
{
    auto* l = dynamic_cast<TStrings*>(ObjectArg(h, i));
    if (!l) throw EScriptError(QStringLiteral("Параметр %1 должен быть списком строк (TStrings)").arg(i + 1));
    return l;
}
// Works like StringsArg for settings files. Since it raises instead of returning null, the ini
// handlers can dereference the result directly.
TCustomIniFile* IniArg(H& h, int i)
{
    auto* ini = dynamic_cast<TCustomIniFile*>(ObjectArg(h, i));
    if (!ini) throw EScriptError(QStringLiteral("Параметр %1 должен быть файлом настроек (TCustomIniFile)").arg(i + 1));
    return ini;
}
// A progress window is optional, so this helper raises no error for an object of another kind:
// qobject_cast turns it into null, and null is passed on as "no window". That differs on purpose
// from the list, ini and XML helpers around it.
TMyWait* WaitArg(H& h, int i) { return qobject_cast<TMyWait*>(QObjectOfScript(ObjectArg(h, i))); }
// The XML handlers bind the result to a reference without a test, so this function must raise
// rather than return null when the argument is no XML document.
TJclSimpleXML* XmlArg(H& h, int i)
{
    auto* x = dynamic_cast<TJclSimpleXML*>(ObjectArg(h, i));
    if (!x) throw EScriptError(QStringLiteral("Параметр %1 должен быть документом XML (TJclSimpleXML)").arg(i + 1));
    return x;
}
// Writes Bytes into the stream from its start, left at position 0.
void PutStream(QIODevice* d, const QByteArray& bytes)
{
    d->seek(0);
    WriteStreamBytes(d, bytes);
    // The second rewind is for the script: after the write the position is at the end of the
    // content, and a script that reads the stream straight away would get nothing.
    d->seek(0);
}

// Reports a service whose hook is empty. As it is marked noreturn, callers write the test on one
// line and call the hook on the next without an else branch; if it ever returned, an empty
// function object would be called.
[[noreturn]] void NotConnected(const char* which)
{
    throw EScriptError(QStringLiteral("Функция недоступна: модуль %1 не подключён").arg(QString::fromUtf8(which)));
}

// ---- main objects, settings and locks

Variant FnLockParam(H& h) { return Variant(NeedDM()->LockParam(h.ParamStr(0))); }
// The second argument asks for the parameter itself to be deleted along with the lock. It defaults
// to false, in line with the declaration in the function table.
Variant FnUnLockParam(H& h)
{
    NeedDM()->UnLockparam(h.ParamStr(0), BoolArg(h, 1, false));
    return Variant();
}
// Each call wraps what FibDB() returns in a new handle which the script adopts. Two calls
// therefore give two different script objects, so comparing handles does not tell whether the
// database is the same. Without a data module the script gets an empty value, not an error.
Variant FnMainFibDatabase(H& h)
{
    TDM* dm = DM();
    return dm ? Adopt(h, new TScriptDbDatabase(dm->FibDB(), QStringLiteral("TpFIBDatabase"))) : Variant();
}
Variant FnMainUibDatabase(H& h)
{
    TDM* dm = DM();
    return dm ? Adopt(h, new TScriptDbDatabase(dm->UIBDB(), QStringLiteral("TUIBDatabase"))) : Variant();
}
// The ini object is returned without Adopt because it belongs to the data module's settings.
// Adopting it would make the script responsible for an object the rest of the program goes on
// using. Both the data module and its settings may be absent, and either case gives an empty
// value.
Variant FnDBIniFile(H&)
{
    TDM* dm = DM();
    return dm && dm->Ini() ? Variant::FromObject(dm->Ini()->IniFile()) : Variant();
}
Variant FnGetIdOrgMain(H&) { return Variant(int64_t(NeedDM()->Ini()->MainOrg())); }
Variant FnGetDbVars(H& h) { return NeedDM()->GET_DB_VARS(h.ParamStr(0)); }
// Only the name is required. The fallback text is empty by default and both ini sources are
// switched on by default, as the declaration tells the script, so a script that wants to skip one
// has to pass false explicitly.
Variant FnGetAdvancedVar(H& h)
{
    return Variant(NeedDM()->GetAdvancedVar(h.ParamStr(0), StrArg(h, 1), BoolArg(h, 2, true), BoolArg(h, 3, true)));
}
Variant FnGetDBGenerator(H& h) { return Variant(NeedDM()->GetDBGenerator(h.ParamStr(0), BoolArg(h, 1, false))); }
Variant FnSetDBGenerator(H& h)
{
    NeedDM()->SetDBGenerator(h.ParamStr(0), h.ParamStr(1));
    return Variant();
}

// ---- one-line SQL

Variant FnDBQueryValue(H& h) { return NeedDM()->QueryValue(h.ParamStr(0), ArrayArg(h, 1, true), nullptr); }
// The TR variants differ from the plain ones just in the transaction: this one hands over the
// script's own, so the statement can see and join work not yet committed there, while the plain
// variant passes null and leaves the choice to the data module.
Variant FnDBQueryValueTR(H& h) { return NeedDM()->QueryValue(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)); }
// The rows come back as a list from the data module and have to pass through ToScriptArray, since
// a script can index a variant array but not the C++ container.
Variant FnDBQueryValues(H& h) { return ToScriptArray(NeedDM()->QueryValues(h.ParamStr(0), ArrayArg(h, 1, true))); }
Variant FnDBQueryValuesTR(H& h)
{
    return ToScriptArray(NeedDM()->QueryValues(h.ParamStr(0), ArrayArg(h, 1, true), TransactionArg(h, 2)));
}
// The rows go into the client data set given as the first argument, so the SQL text and its values
// sit one place further on than in the query functions that return a value. The function result
// stays empty.
Variant FnDBReadQuery(H& h)
{
    NeedDM()->ReadQuery(ClientDataSetArg(h, 0), h.ParamStr(1), ArrayArg(h, 2, true));
    return Variant();
}
Variant FnDBReadQueryTR(H& h)
{
    NeedDM()->ReadQuery(ClientDataSetArg(h, 0), h.ParamStr(1), ArrayArg(h, 2, true), TransactionArg(h, 3));
    return Variant();
}
Variant FnDBExecSQL(H& h) { return NeedDM()->ExecSQL(h.ParamStr(0), ArrayArg(h, 1, false), nullptr); }
// Registered twice in the function table, as DBExecSQLTRUIB and DBExecSQLTRFIB. The two
// declarations differ in the transaction type they show; here both arrive as argument 2 and take
// the same path, so a change affects both names.
Variant FnDBExecSQLTR(H& h) { return NeedDM()->ExecSQL(h.ParamStr(0), ArrayArg(h, 1, false), TransactionArg(h, 2)); }
// TDMLookups is built as a temporary over the data module for a single call, a pattern repeated in
// the lookups below. Nothing is carried from one script call to the next in these objects. The
// result is a count, not a flag, in spite of the name.
Variant FnHasMarks(H& h) { return Variant(TDMLookups(NeedDM()).HasMarks(Int64Arg(h, 0))); }
Variant FnIsMarking(H& h) { return Variant(TDMLookups(NeedDM()).IsMarking(Int64Arg(h, 0))); }

// ---- component factories (the script owns what they make; AOwner only
// names an owner in the original and is not taken here)

Variant FnDBCreateUIBTransaction(H& h)
{
    // Argument 0 is AOwner, which is skipped, so the flags start at 1. A transaction is for
    // writing unless the script says otherwise, whereas the query and data set factories below
    // default to reading. The C++ defaults have to agree with the defaults in the declaration.
    return NewTransaction(h, NeedDM()->CreateTransaction(nullptr, BoolArg(h, 1, true), BoolArg(h, 2, false)), true);
}
Variant FnDBCreateUIBQuery(H& h)
{
    return NewQuery(h, NeedDM()->Statements().CreateUIBQuery(nullptr, BoolArg(h, 1, false), BoolArg(h, 2, false)), true);
}
// The variants ending in 1 work on a transaction supplied by the script instead of having one set
// up from flags. In these UIB and FIB forms it is argument 1, after the unused owner.
Variant FnDBCreateUIBQuery1(H& h) { return NewQuery(h, NeedDM()->Statements().CreateUIBQuery(nullptr, TransactionArg(h, 1)), true); }
Variant FnDBCreateUIBDataSet(H& h)
{
    return NewDataSet(h, NeedDM()->Statements().CreateUIBDataSet(nullptr, BoolArg(h, 1, false), BoolArg(h, 2, false)), true);
}
Variant FnDBCreateUIBDataSet1(H& h) { return NewDataSet(h, NeedDM()->Statements().CreateUIBDataSet(nullptr, TransactionArg(h, 1)), true); }
// Empty name and value lists mean a statement without parameters. The data module picks the
// engine, and DefaultIsUib() gives the handle the matching class name.
Variant FnDBCreateDataSet(H& h) { return NewDataSet(h, NeedDM()->CreateDataSet(h.ParamStr(0), {}, {}, nullptr), DefaultIsUib()); }
// Values are passed with an empty name list, so there are no names here to match them by.
// FnDBCreateDataSet2 is the variant for a script that wants to name its parameters, and it has its
// values one argument later, at 2.
Variant FnDBCreateDataSet1(H& h)
{
    return NewDataSet(h, NeedDM()->CreateDataSet(h.ParamStr(0), {}, ArrayArg(h, 1, false), nullptr), DefaultIsUib());
}
Variant FnDBCreateDataSet2(H& h)
{
    return NewDataSet(h, NeedDM()->CreateDataSet(h.ParamStr(0), StringArrayArg(h, 1), ArrayArg(h, 2, false), nullptr), DefaultIsUib());
}
Variant FnDBCreateFibTransaction(H& h)
{
    return NewTransaction(h, NeedDM()->CreateFibTransaction(nullptr, BoolArg(h, 1, true), BoolArg(h, 2, false)), false);
}
Variant FnDBCreateFibQuery(H& h)
{
    return NewQuery(h, NeedDM()->Statements().CreateFibQuery(nullptr, BoolArg(h, 1, false), BoolArg(h, 2, false)), false);
}
Variant FnDBCreateFibQuery1(H& h) { return NewQuery(h, NeedDM()->Statements().CreateFibQuery(nullptr, TransactionArg(h, 1)), false); }
Variant FnDBCreateFibDataSet(H& h)
{
    return NewDataSet(h, NeedDM()->Statements().CreateFibDataSet(nullptr, BoolArg(h, 1, false), BoolArg(h, 2, false)), false);
}
// A FIB data set can read in one transaction and write in another, so this variant takes two:
// argument 1 for reading and the optional argument 2 for updates. The UIB counterpart has only the
// first.
Variant FnDBCreateFibDataSet1(H& h)
{
    return NewDataSet(h, NeedDM()->Statements().CreateFibDataSet(nullptr, TransactionArg(h, 1), TransactionArg(h, 2)), false);
}
// Here the owner is the last parameter, not the first. That is why the SQL text is argument 0,
// while the flags are still at 1 and 2 as in the family-specific factories.
Variant FnDBCreateQuery(H& h)
{
    return NewQuery(h, NeedDM()->CreateQuery(h.ParamStr(0), BoolArg(h, 1, false), nullptr, BoolArg(h, 2, false)), DefaultIsUib());
}

// ---- operations on any component

Variant FnSetParamValues(H& h)
{
    TObject* o = ObjectArg(h, 0);
    const QStringList names = StringArrayArg(h, 1);
    const TVariantDynArray values = ArrayArg(h, 2, false);
    if (!DM()) return Variant();
    TDBUnify::SetParamValues(DbComponentArg(o, QStringLiteral("SetParamValues")), names, values);
    return Variant();
}
Variant FnSetSQL(H& h)
{
    TObject* o = ObjectArg(h, 0);
    // An open data set is closed first, since its rows and fields belong to the old statement. The
    // cast gives null for queries and for a null object, so d is tested before Active(); a query's
    // text is replaced without this step.
    if (auto* d = dynamic_cast<TScriptDbDataSet*>(o); d && d->Active()) d->Close();
    TDBUnify::SetSQL(DbComponentArg(o, QStringLiteral("SetSQL")), h.ParamStr(1));
    return Variant();
}
Variant FnGetSQL(H& h) { return Variant(TDBUnify::GetSQL(DbComponentArg(ObjectArg(h, 0), QStringLiteral("GetSQL")))); }
// Returns a handle the script can commit or roll back. Given a transaction, it returns that same
// object, so no second wrapper appears. Given a query or data set, it wraps the component's
// transaction in a handle with the owned flag off, because the component keeps using it after the
// handle is gone.
Variant FnGetTransaction(H& h)
{
    TObject* o = ObjectArg(h, 0);
    if (dynamic_cast<TScriptDbTransaction*>(o)) return Variant::FromObject(o);
    TFbTransaction* tr = TDBUnify::GetTransaction(DbComponentArg(o, QStringLiteral("GetTransaction")));
    // A component with no transaction assigned is no error: the script receives an empty value and
    // can test for it.
    if (!tr) return Variant();
    // The family is taken from the class name of the source handle. For a TUIBQuery the prefix
    // test succeeds and the new handle is called TUIBTransaction; for a TpFIBQuery it fails and
    // the name is TpFIBTransaction.
    return NewTransaction(h, tr, IsUib(o->ClassName()), false);
}
Variant FnStartTransaction(H& h)
{
    TObject* o = ObjectArg(h, 0);
    // Only a real object that is no database component gets the message with its class name. The
    // test for null comes first because ClassName() is called on the object; a null argument goes
    // on to DbComponentArg below.
    if (o && !DbComponentOf(o))
        throw Exception(QStringLiteral("Данный тип компоненты ") + o->ClassName() + QStringLiteral(" не предусмотрен в TDM.StartTransaction"));
    TDBUnify::StartTransaction(DbComponentArg(o, QStringLiteral("StartTransaction")));
    return Variant();
}
// Takes the handle of any database component that DbComponentArg accepts and leaves it to TDBUnify
// to reach the transaction. The commit therefore covers everything done in that transaction,
// including work of other components that share it.
Variant FnCommit(H& h)
{
    TDBUnify::Commit(DbComponentArg(ObjectArg(h, 0), QStringLiteral("Commit")));
    return Variant();
}
// The counterpart of FnCommit, with the same reach: other components on the same transaction lose
// their uncommitted changes too.
Variant FnRollback(H& h)
{
    TDBUnify::Rollback(DbComponentArg(ObjectArg(h, 0), QStringLiteral("Rollback")));
    return Variant();
}
// Closes an open dataset, executes the statement with the parameters it
// holds (or the named ones given) and returns the first value of its row.
Variant Execute(H& h, bool withParams)
{
    TObject* o = ObjectArg(h, 0);
    QStringList names;
    TVariantDynArray values;
    // Names and values are read before the component is touched. If one of them can't be
    // converted, the error leaves an open data set open and its old parameters in place.
    if (withParams) {
        names = StringArrayArg(h, 1);
        values = ArrayArg(h, 2, false);
    }
    TDbComponent* c = DbComponentArg(o, QStringLiteral("ExecSQL"));
    // The data set is closed before the parameters are set and the statement runs again, so that
    // it doesn't go on showing rows fetched with the previous values.
    if (auto* d = dynamic_cast<TScriptDbDataSet*>(o); d && d->Active()) d->Close();
    // Having a database component is not enough: a transaction handle has one too but can't be
    // executed. The cast sorts such objects out, and the error names the class the script passed.
    auto* fq = dynamic_cast<TFbQuery*>(c);
    if (!fq)
        throw Exception(QStringLiteral("Данный тип компоненты ") + o->ClassName() + QStringLiteral(" не предусмотрен в ExecSQL"));
    if (withParams) TDBUnify::SetParamValues(fq, names, values);
    // A query handle runs through its own Execute(), so the wrapper's position and field values
    // match the new result. It isn't closed here, which lets the script read further rows after
    // taking the first value. Null means there was no row.
    if (auto* q = dynamic_cast<TScriptDbQuery*>(o)) {
        q->Execute();
        return q->Eof() ? Variant::Null() : q->FieldValue(0);
    }
    // For a data set handle the underlying statement is run directly, without opening the data
    // set. A cursor still open from earlier use is closed first, because the statement is about to
    // be executed again.
    if (fq->Open()) fq->Close();
    fq->ExecQuery();
    // Null is the answer for a statement that has no result columns, such as a plain update, and
    // for a select that finds no row. The field count is tested before the end of data, and the
    // value is read before the statement is closed below, while the row is still there.
    Variant r = Variant::Null();
    if (fq->FieldCount() > 0 && !fq->Eof()) r = fq->FieldValue(0);
    if (fq->Open()) fq->Close();
    return r;
}
Variant FnDBExecute(H& h) { return Execute(h, false); }
// The same run as DBExecute, except that named parameters are set first. DBExecute uses whatever
// values the component already holds, so after one call of this function a repeated DBExecute
// reuses the values set here.
Variant FnDBExecute1(H& h) { return Execute(h, true); }

// ---- file catalogue

Variant FnDBFileID(H& h) { return Variant(NeedDM()->DBFileID(h.ParamStr(0))); }
// Has no result to test: a file that isn't there shows itself by an exception from the data
// module. A script that wants to branch on the answer calls DBFileExists.
Variant FnDbFileCheckExists(H& h)
{
    NeedDM()->DbFileCheckExists(h.ParamStr(0));
    return Variant();
}
Variant FnDBFileExists(H& h) { return Variant(NeedDM()->DBFileExists(h.ParamStr(0))); }
Variant FnDBFileSize(H& h) { return Variant(NeedDM()->DBFileSize(h.ParamStr(0))); }
Variant FnDBFileRealSize(H& h) { return Variant(NeedDM()->DBFileRealSize(h.ParamStr(0))); }
Variant FnDBFileDT(H& h) { return Variant::FromDateTime(NeedDM()->DBFileDT(h.ParamStr(0))); }
Variant FnDBFileREGDT(H& h) { return Variant::FromDateTime(NeedDM()->DBFileREGDT(h.ParamStr(0))); }
Variant FnDBFileList(H& h)
{
    // The list argument is checked before the query, and the list is cleared only after the names
    // have arrived. A failing lookup therefore leaves the script's list with its old content; a
    // mask that matches nothing empties it.
    TStrings* list = StringsArg(h, 1);
    QStringList names;
    NeedDM()->DBFileList(h.ParamStr(0), names);
    list->Clear();
    for (const QString& n : names) list->Add(n);
    return Variant();
}
Variant FnDBFileDelete(H& h)
{
    NeedDM()->DBFileDelete(h.ParamStr(0));
    return Variant();
}
Variant FnDBFileRename(H& h)
{
    NeedDM()->DBFileRename(h.ParamStr(0), h.ParamStr(1));
    return Variant();
}
Variant FnDBFileCopy(H& h)
{
    // An existing target is replaced only when the script asks for it; an omitted third argument
    // counts as false.
    NeedDM()->DBFileCopy(h.ParamStr(0), h.ParamStr(1), BoolArg(h, 2, false));
    return Variant();
}
Variant FnDBFileToStream(H& h)
{
    // The stream is resolved before the file is read, so a wrong argument fails without a database
    // read. The content is collected in memory as a whole and written afterwards, which means a
    // failed read doesn't leave half a file in the stream.
    QIODevice* d = StreamArg(h, 1);
    QByteArray bytes;
    NeedDM()->DBFileToStream(h.ParamStr(0), bytes);
    PutStream(d, bytes);
    return Variant();
}
Variant FnDBFileFromStream(H& h)
{
    QIODevice* d = StreamArg(h, 1);
    // Age and pack type are optional: without them the date is 0 and the type is the member with
    // value 0, which scripts know as ptNone. The type arrives as a number and is cast, so the
    // order of names registered in AddNamed has to match the C++ enumeration.
    NeedDM()->DBFileFromStream(h.ParamStr(0), StreamBytes(d), DateArg(h, 2), TPackType(IntArg(h, 3)));
    return Variant();
}
Variant FnDBFileToFile(H& h)
{
    NeedDM()->DBFileToFile(h.ParamStr(0), h.ParamStr(1));
    return Variant();
}
// No file age is taken here, unlike the stream, strings and ini variants, so the pack type moves
// up to argument 2.
Variant FnDBFileFromFile(H& h)
{
    NeedDM()->DBFileFromFile(h.ParamStr(0), h.ParamStr(1), TPackType(IntArg(h, 2)));
    return Variant();
}
Variant FnDBFileToStrings(H& h)
{
    NeedDM()->DBFileToStrings(h.ParamStr(0), *StringsArg(h, 1));
    return Variant();
}
Variant FnDBFileFromStrings(H& h)
{
    // The script gives the age third and the pack type fourth, but the data module wants the type
    // before the date. The stream variant above passes them in script order, so these calls can't
    // be copied from one another without checking.
    NeedDM()->DBFileFromStrings(h.ParamStr(0), *StringsArg(h, 1), TPackType(IntArg(h, 3)), DateArg(h, 2));
    return Variant();
}
Variant FnDBFileToIni(H& h)
{
    NeedDM()->DBFileToIni(h.ParamStr(0), *IniArg(h, 1));
    return Variant();
}
// Takes its arguments in the same order as the strings variant, with the same swap of age and pack
// type. The ini object is the script's own and is only read for storing.
Variant FnDBFileFromIni(H& h)
{
    NeedDM()->DBFileFromIni(h.ParamStr(0), *IniArg(h, 1), TPackType(IntArg(h, 3)), DateArg(h, 2));
    return Variant();
}
// Calls a static method, so it is the one file function that works without a data module; the
// others go through NeedDM and raise an error. The corrected name is the result, and the script
// has to use that in later calls.
Variant FnDBFileCheckName(H& h) { return Variant(TDM::DBFileCheckName(h.ParamStr(0))); }

// ---- administration (the business handler: nothing without a data module)

Variant FnBackupDatabase(H& h)
{
    // Without a data module the script gets an empty value, which as text can't be told from the
    // empty string that stands for success.
    if (!DM()) return Variant();
    // The declared contract is an error text as the result, so exceptions of the two caught kinds
    // are turned into a string with a prefix instead of stopping the script. The test for the hook
    // stands inside the try for the same reason.
    try {
        if (!DbScriptHooks().BackupDatabase) NotConnected("резервного копирования");
        return Variant(DbScriptHooks().BackupDatabase(h.ParamStr(0), BoolArg(h, 1, true), StrArg(h, 2)));
    } catch (const Exception& e) {
        return Variant(QStringLiteral("Ошибка: ") + e.Message());
    } catch (const std::exception& e) {
        // what() returns narrow bytes in the system's encoding, so it is decoded with
        // fromLocal8Bit; the program's own Exception already carries a QString and needs no
        // conversion.
        return Variant(QStringLiteral("Ошибка: ") + QString::fromLocal8Bit(e.what()));
    }
}
// The password argument is handed to the log-on only: never written to a
// log or shown.
Variant FnConnectToDB(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    const bool ok = LoginUserProgram(BoolArg(h, 0, false), BoolArg(h, 1, false), StrArg(h, 2), StrArg(h, 3), StrArg(h, 4),
                                     StrArg(h, 5));
    // A refused log-on ends here, before anything is done to the current connection, so the script
    // can go on with the database it had.
    if (!ok) return Variant(false);
    // Once the log-on is accepted the connection is renewed so that it uses the new settings. A
    // program that needs more than that installs the Reconnect hook, which then replaces the plain
    // Connect(true) and doesn't run in addition to it.
    if (DbScriptHooks().Reconnect) DbScriptHooks().Reconnect();
    else dm->Connect(true);
    return Variant(true);
}
Variant FnCheckIndexStatistics(H&)
{
    // The three maintenance procedures from here on work on the whole database and give the script
    // no result. Without a data module they simply do nothing.
    if (TDM* dm = DM()) dm->CheckIndexStatistics();
    return Variant();
}
Variant FnRecompileAllProcedures(H&)
{
    if (TDM* dm = DM()) dm->RecompileAllProcedures();
    return Variant();
}
Variant FnRecompileAllTriggers(H&)
{
    if (TDM* dm = DM()) dm->RecompileAllTriggers();
    return Variant();
}
Variant FnGetContextVariable(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    TObject* o = ObjectArg(h, 2);
    TDbComponent* c = DbComponentOf(o);
    // The component is optional, and without one the data module decides where to read. An object
    // that was given but is no database component yields an empty value, since reading from some
    // other connection or transaction could return another context's variable. No error is raised,
    // in contrast to FnStartTransaction.
    if (o && !c) return Variant();
    // The space comes as an ordinal from the names in AddNamed: 0 is csSystem, 1 csSession and 2
    // csTransaction. An omitted or empty value would count as csSystem.
    const Variant v = dm->GetContextVariable(c, TContextSpace(IntArg(h, 0)), h.ParamStr(1));
    return v;
}
Variant FnSetContextVariable(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    // The component is argument 3 here and argument 2 in the getter, because the value stands
    // between the name and the component. As in the getter, an object of another kind ends the
    // call quietly, so the variable isn't set in a place the script didn't mean.
    TObject* o = ObjectArg(h, 3);
    TDbComponent* c = DbComponentOf(o);
    if (o && !c) return Variant();
    // The value is taken as text whatever type the script passes, and so a later read has to
    // expect a string, for instance "5" for a 5 that was stored.
    dm->SetContextVariable(c, TContextSpace(IntArg(h, 0)), h.ParamStr(1), Variant(h.ParamStr(2)));
    return Variant();
}

// ---- organisations

Variant FnGetOrgAdvVal(H& h)
{
    // Scripts give the organisation first, while the lookup takes it last, after the name and
    // default. The default travels as a Variant, and the result is turned into text because the
    // function is declared to return a string.
    return Variant(AsString(TDMLookups(NeedDM()).GetOrgAdvVal(AsStrArg(h, 1), Variant(AsStrArg(h, 2)), Int64Arg(h, 0))));
}
Variant FnSetOrgAdvVal(H& h)
{
    // The same change of order as in the getter: name, value, then organisation. The value is
    // stored as text, so both directions handle strings.
    TDMLookups(NeedDM()).SetOrgAdvVal(AsStrArg(h, 1), Variant(AsStrArg(h, 2)), Int64Arg(h, 0));
    return Variant();
}
Variant FnGetOrgINN(H& h)
{
    TDM* dm = DM();
    // Returns an empty value without a data module, although the parameter functions next to it
    // raise an error in that case.
    return dm ? Variant(TDMLookups(dm).GetOrgINN(Int64Arg(h, 0))) : Variant();
}
Variant FnGetOrgParamValue(H& h) { return Variant(AsString(TDMLookups(NeedDM()).GetOrgParamValue(Int64Arg(h, 0), AsStrArg(h, 1)))); }
Variant FnGetExternalOrgCode(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(TDMLookups(dm).GetExternalORGCode(AsInt64(h.GetVParam(0)), AsInt64(h.GetVParam(1)))) : Variant();
}
Variant FnGetIDInternalFromExternalORGCode(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(TDMLookups(dm).GetIDInternalFromExternalORGCode(AsInt64(h.GetVParam(0)), AsStrArg(h, 1), AsStrArg(h, 2)))
              : Variant();
}
Variant FnGetIDInternalFromExternalORGCode1(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(TDMLookups(dm).GetIDInternalFromExternalORGCode1(AsStrArg(h, 0), AsStrArg(h, 1), AsStrArg(h, 2), AsStrArg(h, 3)))
              : Variant();
}
Variant FnSelectOrg(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    // The identifier serves twice. It starts as the organisation to preselect, with 0 for an
    // omitted, empty or Null argument, and it is also the last argument of the lookup, which
    // leaves the chosen identifier in it.
    int64_t id = h.Count() > 2 && !h.GetVParam(2).IsEmptyOrNull() ? Int64Arg(h, 2) : 0;
    // Mind the order: the script passes the tax number as argument 3 and the caption as argument
    // 4, and the lookup receives them the other way round. If it returns false, the result is 0
    // rather than the identifier passed in, so a script can recognise that no choice was made.
    return Variant(TDMLookups(dm).SelectOrg(TOrgType(IntArg(h, 0)), StrArg(h, 1), id, StrArg(h, 4), StrArg(h, 3), id) ? id : int64_t(0));
}
Variant FnGetFirstNacenTypeFromOrg(H& h)
{
    TDM* dm = DM();
    // The value is cut to a signed 16-bit number and then widened to int for the Variant. Values
    // from -32768 to 32767 pass unchanged; a raw 65535 would reach the script as -1.
    // FnGetFirstPercentFormulaGNVLSFromOrg treats its result the same way.
    return dm ? Variant(int(int16_t(TDMLookups(dm).GetFirstNacenTypeFromOrg(Int64Arg(h, 0))))) : Variant();
}
Variant FnGetFirstPercentFormulaGNVLSFromOrg(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(int(int16_t(TDMLookups(dm).GetFirstPercentFormulaGNVLSFromOrg(Int64Arg(h, 0))))) : Variant();
}

// ---- goods, groups and barcodes

Variant FnIDGOODSInFilter(H& h) { return Variant(TDMLookups(NeedDM()).IDGOODSInFilter(h.ParamStr(1), Int64Arg(h, 0))); }
Variant FnIDGOODSInFilterEGAIS(H& h) { return Variant(TDMLookups(NeedDM()).IDGOODSInFilterEGAIS(Int64Arg(h, 0))); }
Variant FnIDGOODSInFilterEGAISBEER(H& h) { return Variant(TDMLookups(NeedDM()).IDGOODSInFilterEGAISBEER(Int64Arg(h, 0))); }
Variant FnIDGOODSGetMDLP_Group(H& h) { return Variant(TDMLookups(NeedDM()).GetMDLP_GROUP(Int64Arg(h, 0)).ID_GROUP); }
// This function and the next read two fields of the same group record: its identifier here, its
// code there. Each makes its own lookup, so a script that calls both for one item pays for two.
Variant FnIDGOODSGetGisMT_Group(H& h) { return Variant(TDMLookups(NeedDM()).GetGISMT_GROUP(Int64Arg(h, 0)).ID_GROUP); }
Variant FnIDGOODSGetGisMT_Group_CODE(H& h) { return Variant(TDMLookups(NeedDM()).GetGISMT_GROUP(Int64Arg(h, 0)).GisMTGroupCode); }
Variant FnGetGoodsGroupCodeFromCode(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(TDMLookups(dm).GetGoodsGroupCodeFromCode(h.ParamStr(0))) : Variant();
}
Variant FnGetGoodsGroupIDFromCode(H& h)
{
    TDM* dm = DM();
    // The identifier is an integer in the lookup but is declared as a string for scripts, hence
    // the conversion. The function above returns the group's code for the same input.
    return dm ? Variant(QString::number(TDMLookups(dm).GetGoodsGroupIDFromCODE(h.ParamStr(0)))) : Variant();
}
Variant FnGetIDByBarcode(H& h)
{
    TDM* dm = DM();
    // The lookup answers with a record of identifier and directory type. A script function returns
    // one value, so this one gives the identifier and FnGetIDTypeByBarcode gives the type from a
    // lookup with the same arguments. The type passed in is an ordinal; 0, also used when it is
    // left out, is idtUnknown.
    return dm ? Variant(TDMLookups(dm).GetIDByBarcode(h.ParamStr(0), TIDType(IntArg(h, 1))).ID) : Variant();
}
Variant FnGetIDTypeByBarcode(H& h)
{
    TDM* dm = DM();
    // The type goes back as a plain int so that the script can compare it with the names
    // registered for TIDType; their order there has to follow the C++ enumeration.
    return dm ? Variant(int(TDMLookups(dm).GetIDByBarcode(h.ParamStr(0), TIDType(IntArg(h, 1))).IDType)) : Variant();
}
Variant FnGetBarcode(H& h)
{
    TDM* dm = DM();
    // The script names the identifier first and the type second, the reverse of the lookup. Both
    // are numbers, so swapping them would compile and quietly look up the wrong record.
    return dm ? Variant(TDMLookups(dm).GetBarcode(TIDType(IntArg(h, 1)), Int64Arg(h, 0))) : Variant();
}

// ---- prices, registry prices and discounts

Variant FnCheckAVGPrices(H& h)
{
    TDM* dm = DM();
    // The calculation is done by a TPricing object that lives for this one statement. The number
    // of days is 0 when omitted, and the progress window may be null.
    if (dm) TPricing(dm->UIBDB(), dm->Ini()).CheckAVGPrices(IntArg(h, 0), WaitArg(h, 1));
    return Variant();
}
// Registered as GetOutPriceByGroups and also as GetOutPricesFromGroupList. Prices go through
// CurrencyOf so that they reach the calculation as currency values and not as floating-point
// numbers; storage is required, and the variant number is 0 when left out.
Variant FnGetOutPriceByGroups(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    return Variant(TDMLookups(dm).GetOutPricesFromGroupList(Int64Arg(h, 0), CurrencyOf(h.GetVParam(1)), CurrencyOf(h.GetVParam(2)),
                                                             Int64Arg(h, 3), IntArg(h, 4)));
}
Variant FnCheckPriceRegistry(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(TDMLookups(dm).CheckPriceRegistry(CurrencyOf(h.GetVParam(0)), CurrencyOf(h.GetVParam(1)))) : Variant();
}
// An omitted or empty delimiter becomes a semicolon. A script that calls CheckCurrencyList with
// the list alone thus has it both read and written with ";". The same character is registered for
// scripts as AdvPricesInDelimiter.
QString DelimiterArg(H& h, int i)
{
    const QString d = StrArg(h, i);
    return d.isEmpty() ? QStringLiteral(";") : d;
}
Variant FnCheckCurrencyList(H& h)
{
    // The list functions work on text and take no data module, yet they return an empty value when
    // none exists, like the other price functions. A script can't use them before the data module
    // is created.
    return DM() ? Variant(CheckCurrencyList(h.ParamStr(0), DelimiterArg(h, 1), DelimiterArg(h, 2))) : Variant();
}
Variant FnGetCurrencyFromList(H& h) { return DM() ? Variant(GetCurrencyFromList(h.ParamStr(0), IntArg(h, 1))) : Variant(); }
Variant FnGetCurrencyListSize(H& h) { return DM() ? Variant(GetCurrencyListSize(h.ParamStr(0))) : Variant(); }
// Reads the six arguments shared by GetRegistryPriceID and GetRegistryPrice, so the two can't
// drift apart in how they search. Item and producer are required. An omitted date is 0, and for
// the last argument any number except 0 means true.
RegistryPriceREC RegistryPrice(TDM* dm, H& h)
{
    return TDMLookups(dm).GetRegistryPrice(Int64Arg(h, 0), Int64Arg(h, 1), h.ParamStr(2), h.ParamStr(3), DateArg(h, 4),
                                           IntArg(h, 5) != 0);
}
Variant FnGetRegistryPriceID(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(RegistryPrice(dm, h).ID) : Variant();
}
Variant FnGetRegistryPrice(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(RegistryPrice(dm, h).Price) : Variant();
}
// Only builds SQL text for use inside a larger query; nothing is executed. The first argument is
// the name of a field, not a value, and FnDBGetAdvPricesIn is the function that takes an
// identifier and returns the prices.
Variant FnDBGetAdvPricesInSQL(H& h) { return DM() ? Variant(GetAdvPricesInSQL(h.ParamStr(0), StrArg(h, 1))) : Variant(); }
Variant FnDBGetAdvPricesIn(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(GetAdvPricesIn(dm->UIBDB(), Int64Arg(h, 0))) : Variant();
}
// Turns up to nine script arguments into one request, shared by both discount functions. Only the
// item is required. A call with (15, 3) gives GoodsID 15 and StorageID 3, while both dates and
// both reasons are 0, the barcode is empty and the flags are false. The positions must follow the
// long declarations in the function table.
FixedDiscRec FixedDiscounts(TDM* dm, H& h)
{
    TFixedDiscountRequest r;
    r.GoodsID = Int64Arg(h, 0);
    // The count is tested before the argument is read, because Int64Arg would read past the end
    // for an omitted one. An empty value also gives 0, but Null passes the test and fails in the
    // conversion. The two reason identifiers below follow the same rule.
    r.StorageID = h.Count() > 1 && !h.GetVParam(1).IsEmpty() ? Int64Arg(h, 1) : 0;
    r.ShelfLife = DateArg(h, 2);
    r.DateIn = DateArg(h, 3);
    r.DocReasonInID = h.Count() > 4 && !h.GetVParam(4).IsEmpty() ? Int64Arg(h, 4) : 0;
    r.Barcode = StrArg(h, 5);
    r.IsCashForm = BoolArg(h, 6, false);
    r.DocReasonOutID = h.Count() > 7 && !h.GetVParam(7).IsEmpty() ? Int64Arg(h, 7) : 0;
    r.IsMarking = BoolArg(h, 8, false);
    return TDMLookups(dm).GetFixedDiscounts(r);
}
Variant FnGetFixedDiscountsValue(H& h)
{
    TDM* dm = DM();
    // DiscountValue and DiscountSummaryValue come from one result record. The two functions differ
    // in the field alone, and each call computes the discounts again.
    return dm ? Variant(FixedDiscounts(dm, h).DiscountValue) : Variant();
}
Variant FnGetFixedDiscountsSummaryValue(H& h)
{
    TDM* dm = DM();
    return dm ? Variant(FixedDiscounts(dm, h).DiscountSummaryValue) : Variant();
}
Variant FnDefaultInvoiceRound(H&)
{
    TDM* dm = DM();
    return dm ? Variant(int(dm->Ini()->DefaultInvoiceRound())) : Variant();
}

// ---- registries, rejected series and the invoice export (later libraries)

Variant FnLoadRegistryFromRosminzdrav(H& h)
{
    if (!DM()) return Variant();
    // The registry functions depend on hooks filled in from elsewhere in the program. The order of
    // the two tests matters to scripts: without a data module the call does nothing, while with
    // one but without the hook it stops with an error.
    if (!DbScriptHooks().LoadRegistryFromRosminzdrav) NotConnected("реестров");
    DbScriptHooks().LoadRegistryFromRosminzdrav(BoolArg(h, 0, true), WaitArg(h, 1));
    return Variant();
}
Variant FnImportBadSeries(H& h)
{
    if (!DM()) return Variant();
    if (!DbScriptHooks().ImportBadSeries) NotConnected("реестров");
    // The counters start at 0 so that the script receives defined numbers even if the hook leaves
    // one of them alone.
    int added = 0, deleted = 0, errors = 0;
    DbScriptHooks().ImportBadSeries(ClientDataSetArg(h, 0), BoolArg(h, 1, false), BoolArg(h, 2, false), added, deleted, errors,
                                    WaitArg(h, 6));
    // Arguments 3 to 5 are var parameters in the declaration, and SetVParam is what carries the
    // counts back to the script's variables. They are written after the hook returns, so an
    // exception in the import leaves those variables unchanged.
    h.SetVParam(3, Variant(added));
    h.SetVParam(4, Variant(deleted));
    h.SetVParam(5, Variant(errors));
    return Variant();
}
// One body for six loading procedures. Kind picks the source name and also the shape of the
// arguments: 0 to 3 begin with a table, 4 and 5 have none. A new kind needs its place in kSources,
// in the two tests on Kind and in the function table.
template <int Kind> Variant FnLoadBadSeries(H& h)
{
    static const char* const kSources[] = {"FILE", "FN", "MZ", "RZND", "RZNDDIALOG", "RZNDDAYS"};
    if (!DM()) return Variant();
    if (!DbScriptHooks().LoadBadSeries) NotConnected("реестров");
    TClientDataSet* table = Kind <= 3 ? ClientDataSetArg(h, 0) : nullptr;
    std::vector<Variant> args;
    // Whatever follows the table is passed on untouched. For kind 3 a call with (Table, true, 'A')
    // gives the table plus the list {true, 'A'}; for kind 5 a call with (30) gives no table and
    // the list {30}. Omitted arguments are not filled in, so the hook must look at the length of
    // the list.
    for (int i = Kind <= 3 ? 1 : 0; i < h.Count(); ++i) args.push_back(h.GetVParam(i));
    // Kind 0 also passes its second argument, the grid, as an object. It remains the first element
    // of the list as well, so the hook can find it in both places.
    DbScriptHooks().LoadBadSeries(QString::fromLatin1(kSources[Kind]), table, Kind == 0 ? ObjectArg(h, 1) : nullptr, args);
    return Variant();
}
// Forwards a call with all its arguments unchanged and returns whatever the hook returns. Kind
// only selects the name by which the hook tells the three functions apart, so the order of kNames
// is tied to the numbers used in the function table.
template <int Kind> Variant FnBadSeriesCall(H& h)
{
    static const char* const kNames[] = {"SCANBADSERIES_FULL", "GETBADSERIESTYPECOUNT", "GETBADSERIESTYPENAME"};
    if (!DM()) return Variant();
    if (!DbScriptHooks().BadSeriesCall) NotConnected("реестров");
    std::vector<Variant> args;
    for (int i = 0; i < h.Count(); ++i) args.push_back(h.GetVParam(i));
    return DbScriptHooks().BadSeriesCall(QString::fromLatin1(kNames[Kind]), args);
}
Variant FnExportOutInvoicesScript(H& h)
{
    if (!DM()) return Variant();
    if (!DbScriptHooks().ExportOutInvoicesScript) NotConnected("обмена данными");
    // The flag goes both ways: its value at the call is the starting value for the hook, which may
    // change it, and it is written back into argument 4 below. If the argument isn't there, it
    // starts as false.
    bool reopen = h.Count() > 4 && h.GetVParam(4).ToBool();
    // The data set is optional: an object of another kind becomes null through the cast instead of
    // raising an error. Problems of the export itself come back as text, which is the function's
    // result.
    const QString err = DbScriptHooks().ExportOutInvoicesScript(Int64Arg(h, 0), h.ParamStr(1), h.ParamStr(2),
                                                                dynamic_cast<TDataSet*>(ObjectArg(h, 3)), reopen);
    h.SetVParam(4, Variant(reopen));
    return Variant(err);
}

// ---- packed files, notifications, sets and the rest

Variant FnLoadFileFromPackData(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    // The stream is checked before the database is read. As in FnDBFileToStream, the content is
    // collected in bytes first, so a failure while loading or unpacking leaves the script's stream
    // untouched.
    QIODevice* d = StreamArg(h, 2);
    QByteArray bytes;
    // The name of the BLOB field is optional. An omitted or empty argument 4 means "packdata", so
    // a script has to name the field only for tables that call it something else.
    const QString field = AsStrArg(h, 4);
    LoadFileFromPackData(dm->UIBDB(), dm->Meta(), AsStrArg(h, 0), Int64Arg(h, 1), bytes, AsStrArg(h, 3),
                         field.isEmpty() ? QStringLiteral("packdata") : field);
    PutStream(d, bytes);
    return Variant();
}
// Besides its type, the field's link to a data set is checked, because the callers don't read
// through the field itself: they hand the loader its data set and its name. A field detached from
// any data set would give them a null pointer.
TField* FieldArg(H& h, int i)
{
    auto* f = dynamic_cast<TField*>(ObjectArg(h, i));
    if (!f || !f->DataSet()) throw EScriptError(QStringLiteral("Не указано поле в LoadFileFromPackData"));
    return f;
}
Variant FnLoadFileFromPackData1(H& h)
{
    if (!DM()) return Variant();
    // This variant takes the packed data from a data set the script already has, so no table name,
    // identifier or database is needed. The field is resolved before the stream, and both before
    // anything is loaded.
    TField* f = FieldArg(h, 0);
    QIODevice* d = StreamArg(h, 1);
    QByteArray bytes;
    LoadFileFromPackData(f->DataSet(), f->FieldName(), bytes, AsStrArg(h, 2));
    PutStream(d, bytes);
    return Variant();
}
Variant FnLoadXMLFromPackData(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    const QString field = AsStrArg(h, 4);
    // The document is filled in place through the reference from XmlArg, so there is no result and
    // no intermediate buffer here. Table, identifier, mask and default field name work as in
    // FnLoadFileFromPackData.
    LoadXMLFromPackData(dm->UIBDB(), dm->Meta(), AsStrArg(h, 0), Int64Arg(h, 1), *XmlArg(h, 2), AsStrArg(h, 3),
                        field.isEmpty() ? QStringLiteral("packdata") : field);
    return Variant();
}
Variant FnLoadXMLFromPackData1(H& h)
{
    if (!DM()) return Variant();
    TField* f = FieldArg(h, 0);
    LoadXMLFromPackData(f->DataSet(), f->FieldName(), *XmlArg(h, 1), AsStrArg(h, 2));
    return Variant();
}
Variant FnCreateNotify(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    try {
        // The arguments are read inside the try as well, so a value that can't be converted is
        // swallowed just like a failure to store the message. An omitted type is 0, which scripts
        // know as atInformation.
        dm->CreateNotify(IntArg(h, 0), h.ParamStr(1), StrArg(h, 2), StrArg(h, 3), IntArg(h, 4));
    } catch (...) {
        // the data module logs what it could not store; a notification never stops a script
    }
    return Variant();
}
Variant FnInvAutoGenIsActive(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    QString templateName;
    TDateTime dt = DateArg(h, 2);
    // Zero means the script gave no date, and the check is then made for the present moment. As a
    // consequence the zero date itself can't be asked for.
    if (dt == 0) dt = QDateTimeToDateTime(QDateTime::currentDateTime());
    // The script passes the organisation first and the storage second; the lookup wants them the
    // other way round, after the date. Both are identifiers of the same type, so the compiler
    // won't notice a swap. templateName only satisfies the call; the script learns just whether
    // generation is active.
    return Variant(TDMLookups(dm).InvAutoGenIsActive(templateName, dt, Int64Arg(h, 1), Int64Arg(h, 0)));
}
Variant FnLeveDist(H& h) { return DM() ? Variant(LeveDist(h.ParamStr(0), h.ParamStr(1))) : Variant(); }
Variant FnLeveDist1(H& h) { return DM() ? Variant(LeveDist1(h.ParamStr(0), h.ParamStr(1))) : Variant(); }
Variant FnGetEnumList(H& h)
{
    TDM* dm = DM();
    if (!dm) return Variant();
    // Works in the same order as FnDBFileList: check the list, fetch the values, and only then
    // clear and refill it, so a failed read doesn't cost the script its old content.
    TStrings* list = StringsArg(h, 1);
    QStringList values;
    dm->Enums().GetEnumList(h.ParamStr(0), values);
    list->Clear();
    for (const QString& v : values) list->Add(v);
    return Variant();
}
Variant FnGetEnum(H& h)
{
    TDM* dm = DM();
    // The same values as GetEnumList, but as one string: "10" and "20" become "10,20". A value
    // that itself contains a comma can't be separated again, and for such lists the TStrings
    // variant is the one to use.
    return dm ? Variant(dm->Enums().GetEnumArr(h.ParamStr(0)).join(u',')) : Variant();
}

// Ties a script declaration to its handler. The engine sees only Syntax, while the handler reads
// arguments by position and repeats the defaults in C++; nothing checks that the two agree.
// Changing a parameter's place, type or default therefore means changing both. Synonyms are
// separate entries that share one handler.
struct Fn {
    // Null marks an entry that is no function. In that case Description holds the name for
    // AddNamed and Handler is null too.
    const char* Syntax;
    const char* Description;
    Variant (*Handler)(H&);
    // Defaults to false, so only the file catalogue entries have to spell it out to be listed
    // under their own category.
    bool Files = false;
};

// Registration in the module's order; an entry without syntax names an
// enumeration or constant registered at that place.
const Fn kFunctions[] = {
    {"function GetOrgAdvVal(ID_ORG :int64; const ParamName :string; const DefaultVAlue :string= '') :string",
     "Вернуть значение дополнительного параметра для контрагента с ID = ID_ORG (таблица ORGS_ADV)", &FnGetOrgAdvVal},
    {"procedure SetOrgAdvVal(ID_ORG :int64; const ParamName :string; ParamValue :string)",
     "Сохранить значение дополнительного параметра для контрагента с ID = ID_ORG (таблица ORGS_ADV)", &FnSetOrgAdvVal},
    {"function GetOrgINN(const ID_ORG :Int64) :string",
     "Взять ИНН организации, либо её головного предприятия, если не указано у неё, и есть головное", &FnGetOrgINN},
    {"function GetOrgParamValue(const ID :int64; const ParamName :string) :Variant",
     "Вернуть значение основного или дополнительного параметра, если не найден основной с таким именем, для контрагента с ID = ID_ORG (таблицы ORGS и ORGS_ADV)",
     &FnGetOrgParamValue},
    {"function LockParam(const ParamName: string) :boolean",
     "Функция создает блокировку с именем, указанным в ParamName, видимую другими модулями, обращенными к базе данных", &FnLockParam},
    {"procedure UnLockParam(const ParamName: string; DeleteParam :boolean = false)",
     "Функция снимает блокировку с именем, указанным в ParamName, видимую другими модулями, обращенными к базе данных", &FnUnLockParam},
    {"function MainFibDatabase :TPFibDatabase", "Главная Fib-база", &FnMainFibDatabase},
    {"function MainUibDatabase :TUibDatabase", "Главная Uib-база", &FnMainUibDatabase},
    {"function DBIniFile: TCustomIniFile", "Вернуть ссылку на DB.Ini", &FnDBIniFile},
    {"function GET_ID_ORG_MAIN: int64", "Вернуть данный параметр из DB.Ini", &FnGetIdOrgMain},
    {"function IDGOODSInFilter(ID_GOODS :int64; GrList :string) :boolean",
     "Проверяет, входит ли код в список группу, перечисленных через запятую, либо точку с запятой", &FnIDGOODSInFilter},
    {"function IDGOODSInFilterEGAIS(ID_GOODS :int64): boolean",
     "Проверяет, входит ли код в список группу алкогольной продукции, для которой требуется регистрация в ЕГАИС", &FnIDGOODSInFilterEGAIS},
    {"function IDGOODSInFilterEGAISBEER(ID_GOODS :int64): boolean", "Проверяет, входит ли код в список группу пива",
     &FnIDGOODSInFilterEGAISBEER},
    {"function IDGOODSGetMDLP_Group(ID_GOODS: Int64): Int64", "Возвращает группу, на которую ссылается этот товар, имеющую признак МДЛП",
     &FnIDGOODSGetMDLP_Group},
    {"function IDGOODSGetGisMT_Group(ID_GOODS: Int64): Int64",
     "Возвращает группу, на которую ссылается этот товар, имеющую ссылку на ГИС-МТ", &FnIDGOODSGetGisMT_Group},
    {"function IDGOODSGetGisMT_Group_CODE(ID_GOODS: Int64): string",
     "Возвращает код группы в True-Api, на которую ссылается этот товар, имеющую ссылку на ГИС-МТ", &FnIDGOODSGetGisMT_Group_CODE},
    {"function DBQueryValue(const SQL :string; ParamValues :array of variant) :Variant",
     "Функция исполняет SQL-запрос, возвращает самую первую запись, самое первое поле.", &FnDBQueryValue},
    {"function DBQueryValueTR(const SQL :string; ParamValues :array of variant; Transaction :TFIBTransaction) :Variant",
     "Функция исполняет SQL-запрос, возвращает самую первую запись, самое первое поле.", &FnDBQueryValueTR},
    {"function DBQueryValues(const SQL :string; ParamValues :array of variant) :Variant",
     "Функция исполняет SQL-запрос, возвращает вариантный массив данных.", &FnDBQueryValues},
    {"function DBQueryValuesTR(const SQL :string; ParamValues :array of variant; Transaction :TFIBTransaction) :Variant",
     "Функция исполняет SQL-запрос, возвращает вариантный массив данных.", &FnDBQueryValuesTR},
    {"procedure DBReadQuery(Destination :TClientDataSet; const SQL :string; ParamValues :array of variant)",
     "Функция исполняет SQL-запрос, его в ClientDataSet.", &FnDBReadQuery},
    {"procedure DBReadQueryTR(Destination :TClientDataSet; const SQL :string; ParamValues :array of variant; Transaction :TFIBTransaction)",
     "Функция исполняет SQL-запрос, его в ClientDataSet.", &FnDBReadQueryTR},
    {"function GetDBGenerator(const pName :string; WithLock :boolean) :string",
     "Функция считывает значение переменной с именем pName из базы генераторов", &FnGetDBGenerator},
    {"procedure SetDBGenerator(const pName :string; const pValue :string)",
     "Функция записывает значение переменной с именем pName в базу генераторов", &FnSetDBGenerator},
    {"function DBExecSQL(const SQL :string; ParamValues :array of variant) :variant",
     "Функция исполняет SQL-предложение, используя движок по-умолчанию", &FnDBExecSQL},
    {"function DBExecSQLTRUIB(const SQL :string; ParamValues :array of variant; Transaction :TUIBTransaction) :variant",
     "Функция исполняет SQL-предложение, используя UIB-транзакцию", &FnDBExecSQLTR},
    {"function DBExecSQLTRFIB(const SQL :string; ParamValues :array of variant; Transaction :TFIBTransaction) :variant",
     "Функция исполняет SQL-предложение, используя FIB-транзакцию", &FnDBExecSQLTR},
    {"function HasMarks(ID_ROW :int64) : integer", "Возвращает количество марок, которые имеются к данной строке приходной накладной",
     &FnHasMarks},
    {"function IsMarking(ID_ROW: int64): boolean",
     "Возвращает true, если данная строка приходной накладной имеет метку поставщика о том, что товар маркируется", &FnIsMarking},
    {"function DBCreateUIBTransaction(AOwner :tcomponent =nil; Write :boolean = true; SnapShot :boolean = false) :TUIBTransaction",
     "генерирует UIB-транзакцию с предустановленными параметрами, как в TRWrite, либо TRRead, если ReadTransaction = true. Удалять самостоятельно",
     &FnDBCreateUIBTransaction},
    {"function DBCreateUIBQuery(AOwner :tcomponent =nil; Write :boolean = false; Snapshot :boolean =false) :TUibQuery",
     "генерирует UIBQuery с предустановленными параметрами. Удалять самостоятельно", &FnDBCreateUIBQuery},
    {"function DBCreateUIBQuery1(AOwner :tcomponent =nil; Transaction : TUibTransaction = nil) :TUibQuery",
     "генерирует UIBQuery с предустановленными параметрами. Удалять самостоятельно", &FnDBCreateUIBQuery1},
    {"function DBCreateUIBDataSet(AOwner :tcomponent =nil; Write :boolean = false; Snapshot :boolean = false) :TUIBDataSet",
     "генерирует UIBDataSet с предустановленными параметрами. Удалять самостоятельно", &FnDBCreateUIBDataSet},
    {"function DBCreateUIBDataSet1(AOwner :tcomponent =nil; Transaction : TUibTransaction) :TUIBDataSet",
     "генерирует UIBDataSet с предустановленными параметрами. Удалять самостоятельно", &FnDBCreateUIBDataSet1},
    {"function DBCreateDataSet(SQL: string; AOwner :tcomponent = nil) :TDataSet",
     "генерирует DataSet (engine выбирается по-умолчанию). Удалять самостоятельно", &FnDBCreateDataSet},
    {"function DBCreateDataSet1(const SQL: string; const ParamValues: array of variant; const AOwner: TComponent = nil) :TDataSet",
     "генерирует UIBDataSet (engine выбирается по-умолчанию). Удалять самостоятельно", &FnDBCreateDataSet1},
    {"function DBCreateDataSet2(const SQL: string; const ParamNames: array of string; const ParamValues: array of variant; const AOwner: TComponent = nil) :TDataSet",
     "генерирует UIBDataSet (engine выбирается по-умолчанию). Удалять самостоятельно", &FnDBCreateDataSet2},
    {"function DBCreateFibTransaction(AOwner :tcomponent =nil; Write :boolean = true; SnapShot :boolean = false) :tpfibTransaction",
     "генерирует FIB-транзакцию с предустановленными параметрами, как в TRWrite, либо TRRead, если ReadTransaction = true. Удалять самостоятельно",
     &FnDBCreateFibTransaction},
    {"function DBCreateFibQuery(AOwner :tcomponent =nil; Write :boolean = false; Snapshot :boolean =false) :tpfibQuery",
     "генерирует Query с предустановленными параметрами. Удалять самостоятельно", &FnDBCreateFibQuery},
    {"function DBCreateFibQuery1(AOwner :tcomponent =nil; Transaction : TFibTransaction = nil) :tpfibQuery",
     "генерирует Query с предустановленными параметрами. Удалять самостоятельно", &FnDBCreateFibQuery1},
    {"function DBCreateFibDataSet(AOwner :tcomponent =nil; Write :boolean = false; Snapshot :boolean = false) :tpfibDataSet",
     "генерирует FibDataSet с предустановленными параметрами. Удалять самостоятельно", &FnDBCreateFibDataSet},
    {"function DBCreateFibDataSet1(AOwner :tcomponent =nil; Transaction : TFibTransaction; UpdateTransaction :tFibTransaction = nil) :tpfibDataSet",
     "генерирует FibDataSet с предустановленными параметрами. Удалять самостоятельно", &FnDBCreateFibDataSet1},
    {"function DBCreateQuery(SQL: string; const Write :boolean = false; const Snapshot :boolean = false; const AOwner: TComponent = nil) :TComponent",
     "генерирует Query (engine выбирается по-умолчанию). Удалять самостоятельно", &FnDBCreateQuery},
    {"procedure DBSetParamValues(const Component: TComponent; const ParamNames: array of string; const ParamValues: array of variant)",
     "Установить параметры для запроса", &FnSetParamValues},
    {"procedure SetParamValues(const Component: TComponent; const ParamNames: array of string; const ParamValues: array of variant)",
     "Синоним DBSEtParamValues", &FnSetParamValues},
    {"procedure DBSetSQL(const Component: TComponent; const SQLText: string)", "Установить SQL для запроса", &FnSetSQL},
    {"procedure SetSQL(const Component: TComponent; const SQLText: string)", "Синоним DBSetSQL", &FnSetSQL},
    {"function DBGetSQL(const Component: TComponent): string", "Возвратить значение SQL для запроса", &FnGetSQL},
    {"function GetSQL(const Component: TComponent): string", "Синоним DBGetSQL", &FnGetSQL},
    {"function DBGetTransaction(const Component: TComponent): TComponent", "Вернуть транзакцию DB-компоненты", &FnGetTransaction},
    {"function GetTransaction(const Component: TComponent): TComponent", "Синоним DBGetTransaction", &FnGetTransaction},
    {"procedure DBStartTransaction(const Component: TComponent)", "Стартовать транзакцию в DB-компоненте", &FnStartTransaction},
    {"procedure StartTransaction(const Component: TComponent)", "Синоним DBStartTransaction", &FnStartTransaction},
    {"procedure DBCommit(const Component: TComponent)", "Коммит транзакции в DB-компоненте", &FnCommit},
    {"procedure Commit(const Component: TComponent)", "Синоним DBCommit", &FnCommit},
    {"procedure DBRollback(const Component: TComponent)", "Откат транзакции в DB-компоненте", &FnRollback},
    {"procedure Rollback(const Component: TComponent)", "Синоним DBRollback", &FnRollback},
    {"function DBExecute(const Component: TComponent): Variant", "Выполнить запрос в компоненте", &FnDBExecute},
    {"function DBExecute1(const Component: TComponent; const ParamNames: array of string; const ParamVAlues: array of variant): Variant",
     "Выполнить запрос в компоненте (с параметрами)", &FnDBExecute1},
    {nullptr, "TPackType", nullptr},
    {"function  DBFileID(const DbFilename :string) :int64", "Получить ID файла встроенной файловой базы с указанным именем.", &FnDBFileID, true},
    {"procedure DbFileCheckExists(const DbFilename :string)",
     "Проверить наличие файла во встроенной файловой базе. Если не найден, но выдать исключение.", &FnDbFileCheckExists, true},
    {"function  DBFileExists(const DBFilename :string) :boolean", "Вернуть true, если файл во встроенной файловой базе существует.",
     &FnDBFileExists, true},
    {"function  DBFileSize(const DBFilename :string) :int64", "Получить размер файла во встроенной файловой базе.", &FnDBFileSize, true},
    {"function  DBFileRealSize(const DBFilename :string) :int64", "Получить итоговый размер упакованного во встроенной файловой базе файла.",
     &FnDBFileRealSize, true},
    {"function  DBFileDT(const DBFilename :string) :tdatetime", "Получить дату и время файла во встроенной файловой базе.", &FnDBFileDT, true},
    {"function  DBFileREGDT(const DBFilename :string) :tdatetime",
     "Проверить дату и время изменения записи о файле во встроенной файловой базе.", &FnDBFileREGDT, true},
    {"procedure DBFileList(const DBFileMask :string; List :TStrings)", "Получить список файлов во встроенной файловой базе по маске.",
     &FnDBFileList, true},
    {"procedure DBFileDelete(const DBFilename :string)", "Удалить файл из встроенной файловой базы.", &FnDBFileDelete, true},
    {"procedure DBFileRename(const DBFilename :string; NewFilename :string)", "Переименовать/перенести файл во встроенной файловой базе.",
     &FnDBFileRename, true},
    {"procedure DBFileCopy(const DBFilename :string; NewFilename :string; ReplaceExisting :boolean = false)",
     "Создать копию файла во встроенной файловой базе.", &FnDBFileCopy, true},
    {"procedure DBFileToStream(const DBFilename :string; Stream :TStream)", "Считать содержимое файла из встроенной файловой базы в Stream",
     &FnDBFileToStream, true},
    {"procedure DBFileFromStream(const DBFilename :string;Stream :TStream; FileAge :tdatetime = 0; PackType :TPackType = ptNone)",
     "Записать файл во встроенную файловую базу из Stream", &FnDBFileFromStream, true},
    {"procedure DBFileToFile(const DBFilename :string; const OutFileName :string)", "Считать файл из встроенной базы файлов на диск",
     &FnDBFileToFile, true},
    {"procedure DBFileFromFile(const DBFileName :string;const FileName :string; PackType :TPackType = ptNone)",
     "Считать файл во встроенную базу с диска", &FnDBFileFromFile, true},
    {"procedure DBFileToStrings(const DBFileName :string; Strings :TStrings)", "Считать файл из встроенной базы файлов в Strings",
     &FnDBFileToStrings, true},
    {"procedure DBFileFromStrings(const DBFileName :string; Strings :TStrings; FileAge :tdatetime = 0; PackType :TPackType = ptNone)",
     "Считать файл во встроенную базу из Strings", &FnDBFileFromStrings, true},
    {"procedure DBFileToIni(const DBFileName :string; Ini :TCustomIniFile)", "Считать INI из встроенной базы файлов.", &FnDBFileToIni, true},
    {"procedure DBFileFromIni(const DBFileName :string; Ini :TCustomIniFile; FileAge :tdatetime = 0; PackType :TPackType = ptNone)",
     "Записать INI во встроенную базу файлов.", &FnDBFileFromIni, true},
    {"function DBFileCheckName(const DBFileName :string) :string", "Проверить имя файла на корректность, вернуть корректное имя.",
     &FnDBFileCheckName, true},
    {"function BackupDatabase(OutputDir: string;  ShowForm :boolean = true; pArchFilename :string = '') :string",
     "Функция выполняет резервное копирование, возвращает текст ошибки, или пустую строку, если OK.", &FnBackupDatabase},
    {"function ConnectToDB(pOnlyAdmins :Boolean = false; pNonStop :Boolean = false; const pUserName :string=''; const pPassword :string=''; const pDatabase :string = ''; const pServer :string = '') :boolean",
     "Подключение к базе данных, смена пользователя", &FnConnectToDB},
    {nullptr, "TNotifyLogTypes", nullptr},
    {"procedure CreateNotify(IDMessage: Integer; Msg: string; Sender: string = ''; Subject: string = ''; NOtifyLogType: TNotifyLogTypes = atInformation)",
     "Поместить сообщение в базе данных.", &FnCreateNotify},
    {"function GetExternalOrgCode(id_orgs_internal :int64; id_orgs_external:int64 ): string", "Вернуть внешний код организации",
     &FnGetExternalOrgCode},
    {"function GetIDInternalFromExternalORGCode(id_orgs_external :int64; CODE :string; CODE1 :string='') :int64",
     "Вернуть ID внутренней организации по внешнему коду организации-контрагента и ее ID (для записей, где указан контрагент)",
     &FnGetIDInternalFromExternalORGCode},
    {"function GetIDInternalFromExternalORGCode1(INN_INTERNAL,KPP_INTERNAL: string; CODE :string; CODE1 :string = '') :integer",
     "Вернуть ID внутренней организации по внешнему коду и нашему ИНН/КПП (для записей, где не указан контрагент)",
     &FnGetIDInternalFromExternalORGCode1},
    {"function GetGoodsGroupCodeFromCode(const CODE_GOODS :string) :string",
     "Возвращает симв.код кодовой группы для элемента номенклатурного справочника", &FnGetGoodsGroupCodeFromCode},
    {"function GetGoodsGroupIDFromCode(const CODE_GOODS :string) :string", "Возвращает ID кодовой группы для элемента номенклатурного справочника",
     &FnGetGoodsGroupIDFromCode},
    {nullptr, "TIDType", nullptr},
    {"function GetIDByBarcode(const Scancode: string; IDType: TIDType): Int64", "Возвращает код элемента справочника для данного штрихкода",
     &FnGetIDByBarcode},
    {"function GetIDTypeByBarcode(const Scancode: string; IDType: TIDType): TIDType", "Возвращает тип справочника для данного штрихкода",
     &FnGetIDTypeByBarcode},
    {"function GetBarcode(ID: Int64; IDType :TIDType): string", "Возвращает штрихкод для данного кода и типа справочника ", &FnGetBarcode},
    {nullptr, "TOrgType", nullptr},
    {"function SelectOrg(const pOrgType: TOrgType; pCurrName :string = ''; pCurrentID: int64 =0;  pCurrentINN: string = ''; pCaption :string = ''): int64",
     "Осуществляет запрос контрагента из справочника контрагентов", &FnSelectOrg},
    {"procedure CheckAVGPrices(Days: integer = 0;WF :TMyWait = nil)",
     "Рассчитать и сохранить средние цены розницы за Days дней в приходных накладных по складам", &FnCheckAVGPrices},
    {"function GetOutPriceByGroups(const ID_GOODS: Int64; CurrValue :Currency;  InPrice: Currency; Storage :int64; VarNum :integer): Currency",
     "Рассчитать цену продажи от товарных групп", &FnGetOutPriceByGroups},
    {"function GetOutPricesFromGroupList(const ID_GOODS: Int64; CurrValue :Currency;  InPrice: Currency; Storage :int64; VarNum :integer): Currency",
     "Рассчитать цену продажи от товарных групп (синоним GetOutPriceByGroups)", &FnGetOutPriceByGroups},
    {"function CheckPriceRegistry(PriceRegistry :Currency; PriceRegistryInInvoice :Currency) :currency",
     "Выбирает цену реестра из справочной и указанной поставщиком, согласно настройкам программы", &FnCheckPriceRegistry},
    {"function CheckCurrencyList(CurrencyList: string;FromDelimiter :string = '';ToDelimiter :string = ''): string",
     "Проверить строку на валидность и вернуть стандартизированный вид. Предполагается список значений в формате цены #.00## с разделителем  копеек '.', перечисленных через указанный в программе разделитель, либо ';',либо '|'. FromDelimiter: - делимитер в исходнике, если пусто, то берется установленный в программе, либо один из безусловных (';','|'). ToDelimiter - делимитер в результате. Если пусто, то берется установленный в программе ",
     &FnCheckCurrencyList},
    {"function GetCurrencyFromList(CurrencyList :string; Index :integer) :currency",
     "Вернуть число (формат цены #.00## с разделителем '.'), соответственно индексу: // 1 - первый, 2 - второй..., -1 - последний, -2 - предпоследний...",
     &FnGetCurrencyFromList},
    {"function GetCurrencyListSize(CurrencyList: string): integer",
     "Вернуть количество элементов в списке, разделенном пробелами, либо указанным в программе разделителем", &FnGetCurrencyListSize},
    {"function GetRegistryPriceID(pID_GOODS: int64; pID_Producers: ind64; pBARCODE :string; pGTIN :string; pDate: TDAteTime; IsLiveneed :smallint): int64",
     "Осуществляет поиск строки реестра в реестре цен согласно настройкам программы", &FnGetRegistryPriceID},
    {"function GetRegistryPrice(pID_GOODS: int64; pID_Producers: ind64; pBARCODE :string; pGTIN :string; pDate: TDAteTime; IsLiveneed :smallint): currency",
     "Осуществляет поиск цены реестра в реестре цен согласно настройкам программы", &FnGetRegistryPrice},
    {nullptr, "AdvPricesInDelimiter", nullptr},
    {"function DBGetAdvPricesInSQL(ID_CARDS_FIELD :string; AsField = 'adv_prices_in') :string",
     "Генерирует строку запроса списка цен поставщиков из таблицы cards_prices_in, используя имя поля ID_CARDS_FIELD", &FnDBGetAdvPricesInSQL},
    {"function DBGetAdvPricesIn(ID_CARDS :int64) :string",
     "Генерирует список цен поставщиков из таблицы cards_prices_in, используя ID_CARDS", &FnDBGetAdvPricesIn},
    {"function GetFixedDiscountsValue(ID_GOODS: Int64; ID_Storage: Int64 = 0; SHELF_LIFE :tdatetime = 0; DATE_IN :TDateTime=0;ID_DOC_REASONS_IN: Int64 = 0; BARCODE :string = ''; IsCashForm :boolean = false; ID_DOC_REASONS_OUT: Int64 = 0; IsMarking :boolean = false) :Double",
     "Вернуть значение фиксированной надбавки-скидки", &FnGetFixedDiscountsValue},
    {"function GetFixedDiscountsSummaryValue(ID_GOODS: Int64; ID_Storage: Int64 = 0; SHELF_LIFE :tdatetime = 0; DATE_IN :TDateTime=0;ID_DOC_REASONS_IN: Int64 = 0; BARCODE :string = ''; IsCashForm :boolean = false; ID_DOC_REASONS_OUT: Int64 = 0; IsMarking :boolean = false) :Double",
     "Вернуть значение фиксированной надбавки-скидки суммарной", &FnGetFixedDiscountsSummaryValue},
    {"function DefaultInvoiceRound: Integer", "Вернуть данный параметр из DB.Ini", &FnDefaultInvoiceRound},
    {"procedure LoadRegistryFromRosminzdrav(UseDialog :boolean = true; MainWaitForm :TMyWait = nil)", "Принять реестр цен с сайта Rosminzdrav",
     &FnLoadRegistryFromRosminzdrav},
    {"procedure ImportBadSeries(Table :TClientDataSet; DelOld :boolean; CheckDateFromSeria :boolean; var AddedCNT :integer; var DeletedCNT :integer; var ErrCNT :integer; WF :tMyWait = nil)",
     "Принять реестр забракованных серий из таблицы, сформированной процедурой импорта реестра", &FnImportBadSeries},
    {"procedure LoadBadSeriesFile(Table :TClientDataSet; Grid :TDBGrid)", "Скачать реестр забракованных серий в предварительную таблицу из файла",
     &FnLoadBadSeries<0>},
    {"procedure LoadBadSeriesFileFromFN(Table :TClientDataSet)", "Скачать реестр забракованных серий в предварительную таблицу из базы Фармнета",
     &FnLoadBadSeries<1>},
    {"procedure LoadBadSeriesFileFromMZ(Table :TClientDataSet)", "Скачать реестр забракованных серий в предварительную таблицу из базы Медзаказа",
     &FnLoadBadSeries<2>},
    {"procedure LoadBadSeriesFileFromRZND(Table :TClientDataSet; FromDialog: boolean; pLetter :string = ''; pDateFrom :TDateTime = 0; pDateTo :TDateTime = 0; pSeria :string = ''; pName :string = ''; pProducer :string = ''; pCountry :string = '')",
     "Скачать реестр забракованных серий в предварительную таблицу с файла Росздравнадзора", &FnLoadBadSeries<3>},
    {"procedure LoadBadSeriesFromRZNDDialog()", "Скачать реестр забракованных серий с сайта Росздравнадзора по диалогу", &FnLoadBadSeries<4>},
    {"procedure LoadBadSeriesFromRZNDDays(DaysCont: Integer)",
     "Скачать реестр забракованных серий с сайтаРосздравнадзора автоматически с ограничением по количеству дней", &FnLoadBadSeries<5>},
    {"procedure ScanBadSeries_full(OnlyPositiveBalances :boolean = true; IDStorage :double = 0; pShowWait :boolean = true; pShowResultHint :boolean = true; pWaitForFinish :boolean = false)",
     "Полное сканирование базы на брак с сохранением информации", &FnBadSeriesCall<0>},
    {"function GetBadSeriesTypeCount :integer", "Вернуть количество типов поиска в браке", &FnBadSeriesCall<1>},
    {"function GetBadSeriesTypeName(BadSeriaType :integer) :string", "Вернуть название типа поиска в браке для варианта = BadSeriaType",
     &FnBadSeriesCall<2>},
    {"procedure LoadFileFromPackData(TableName :string; ID :int64; OutStream :TStream; Filemask :string = '';  PackFieldName :string = 'packdata')",
     "Вернуть в Stream содержимое файла из ZIP-пакета данных в BLOB-поле", &FnLoadFileFromPackData},
    {"procedure LoadFileFromPackData1(PackField :tField; OutStream :TStream; Filemask :string = '')",
     "Вернуть в XML содержимое файла из ZIP-пакета данных в BLOB-поле", &FnLoadFileFromPackData1},
    {"procedure LoadXMLFromPackData(TableName :string; ID :int64; OutXML :tjclSimpleXML; Filemask :string = '';  PackFieldName :string = 'packdata')",
     "Вернуть в XML содержимое файла из ZIP-пакета данных в BLOB-поле", &FnLoadXMLFromPackData},
    {"procedure LoadXMLFromPackData1(PackField :tField; OutXML :tjclSimpleXML; Filemask :string = ')",
     "Вернуть в XML содержимое файла из ZIP-пакета данных в BLOB-поле", &FnLoadXMLFromPackData1},
    {"function InvAutoGenIsActive(ID_ORG, ID_STORAGE: int64; DT :tdatetime=0): boolean",
     "Проверяет, активна ли сегодня автогенерация накладных для для указанных поставщика и склада", &FnInvAutoGenIsActive},
    {"procedure CheckIndexStatistics", "Пересчет статистики индексов в базе", &FnCheckIndexStatistics},
    {"procedure RecompileAllProcedures", "Перекомпилировать все процедуры в базе", &FnRecompileAllProcedures},
    {"procedure RecompileAllTriggers", "Перекомпилировать все триггеры в базе", &FnRecompileAllTriggers},
    {"function LeveDist(const Value1,Value2 :string): integer", "Рассчитать расстояние Левенштейна", &FnLeveDist},
    {"function LeveDist1(const Value1,Value2 :string): integer", "Рассчитать расстояние Левенштейна (тест)", &FnLeveDist1},
    {"function ExportOutInvoicesScript(ID_invoice :int64; const ScriptFile :string; const ScriptName :string; Dataset :TDataset; var NeedReopen: Boolean ):string",
     "Экспорт накладной по скрипту", &FnExportOutInvoicesScript},
    {"procedure GetEnumList(const Name: string; List: TStrings)",
     "Получить список значений множества из таблицы \"Множества\", например \"NDS\"", &FnGetEnumList},
    {"function GetEnum(const Name: string): string", "Получить список значений множества из таблицы \"Множества\", например \"NDS\"",
     &FnGetEnum},
    {"function GET_DB_VARS(VAR_NAME: string): variant", "Получить значение общего параметра из базы данных", &FnGetDbVars},
    {"function GetAdvancedVar(VarName: string; DefaultValue: string = ''; UseAppIniFile: Boolean = True; UseDBIniFile: Boolean = True): string",
     "Получить значение общего параметра из базы данных", &FnGetAdvancedVar},
    {nullptr, "TContextSpace", nullptr},
    {"function  GetContextVariable(ContextSpace:TContextSpace; const VarName:string; DBComponent: TComponent = nil): Variant",
     "Получить значение контекстной переменной из базы. В качестве DBComponent может выступать элемент базы данных, транзакция, датасет, запрос",
     &FnGetContextVariable},
    {"procedure SetContextVariable(ContextSpace:TContextSpace; const VarName, VarValue:string; DBComponent: TComponent = nil)",
     "Задать значение контекстной переменной из базы. В качестве DBComponent может выступать элемент базы данных, транзакция, датасет, запрос",
     &FnSetContextVariable},
    {"function GetFirstNacenTypeFromOrg(ID_ORG: int64): Integer", "Получить тип наценки для организации", &FnGetFirstNacenTypeFromOrg},
    {"function GetFirstPercentFormulaGNVLSFromOrg(ID_ORG: int64): Integer", "Получить формулу расчета процента наценки для организаци",
     &FnGetFirstPercentFormulaGNVLSFromOrg},
};

// Registers the enumeration or constant a table entry names. The handlers cast the script's
// numbers straight to C++ enumerations, so the order of the names in each string is part of the
// contract: inserting one in the middle shifts those after it. A name not listed here is passed
// over without an error.
void AddNamed(TfsScript* s, const QString& name)
{
    if (name == QLatin1String("TNotifyLogTypes"))
        s->AddEnum(name, QStringLiteral("atInformation, atError, atALERT, atAnnouncement, atOutput"));
    else if (name == QLatin1String("TIDType"))
        s->AddEnum(name, QStringLiteral("idtUnknown, idtOrg, idtInInvoices, idtOutInvoices, idtWayBills, idtGoods, idtInInvoicesRows, idtCards"));
    else if (name == QLatin1String("TOrgType"))
        s->AddEnum(name, QStringLiteral("atNone, atAllAgents, atStorage, atInOrg, atOutOrg, atAgent, atFinance, atCashClient, atChL, atParentOrg"));
    else if (name == QLatin1String("TContextSpace"))
        s->AddEnum(name, QStringLiteral("csSystem, csSession, csTransaction"));
    else if (name == QLatin1String("TPackType")) {
        // The test allows for a type of this name already present in the script, in which case
        // that one is kept and not registered a second time. The other enumerations are added
        // without such a test.
        if (!s->HasType(name)) s->AddEnum(name, QStringLiteral("ptNone, ptZip, ptZLib"));
    } else if (name == QLatin1String("AdvPricesInDelimiter"))
        s->AddConst(name, QStringLiteral("string"), Variant(QStringLiteral(";")));
}

// All the work is done in the constructor; the module keeps no data of its own. Creating it for a
// script makes the whole library known there.
class TDataModuleScriptModule : public TfsRTTIModule {
public:
    explicit TDataModuleScriptModule(TfsScript* s) : TfsRTTIModule(s)
    {
        // The table is walked strictly from top to bottom, because declarations refer to types by
        // name. TPackType, for example, stands before DBFileFromStream, whose default value is
        // ptNone. An entry moved above its enumeration would name a type not yet registered by
        // this loop.
        for (const Fn& f : kFunctions) {
            if (!f.Syntax) {
                AddNamed(s, QString::fromUtf8(f.Description));
                continue;
            }
            // The strings in the table are UTF-8 because the descriptions are in Russian, so they
            // are decoded with fromUtf8; a Latin-1 conversion would garble the help texts.
            s->AddFunction(QString::fromUtf8(f.Syntax), f.Handler, f.Files ? kFiles : kOrvanta, QString::fromUtf8(f.Description));
        }
    }
};

}  // namespace

// The meeting point between this library and services that are connected later. It returns a
// reference, so whoever provides a service assigns its function here, and the handlers test each
// hook at the moment of the call. A service can thus be connected after the script modules are
// registered.
TDbScriptHooks& DbScriptHooks()
{
    // As a local static the object is created on first use, so it is ready even when another unit
    // fills in a hook during its own static initialisation. There is one set of hooks for the
    // whole program, not one per script.
    static TDbScriptHooks hooks;
    return hooks;
}

// The factory in the form the module registry expects. It returns a new object and keeps no
// pointer to it, so the caller is responsible for it from then on.
TfsRTTIModule* CreateDataModuleScriptModule(TfsScript* script) { return new TDataModuleScriptModule(script); }

// Both families of component classes are added under the same module name, FIB first and then UIB.
// They are two entries with different factories, so neither call may be dropped as a repetition of
// the other.
void RegisterDbClassesScriptModules()
{
    fsRTTIModulesAdd(QStringLiteral("TCallMethodRTTIADV"), &CreateFibClassesScriptModule);
    fsRTTIModulesAdd(QStringLiteral("TCallMethodRTTIADV"), &CreateUibClassesScriptModule);
}

// Hands over just the factory's address. The functions of the table are added when that factory is
// called with a script, not here, so calling this early in the program's start doesn't need a data
// module.
void RegisterDataModuleScriptModule() { fsRTTIModulesAdd(QStringLiteral("Tcallmethodclass"), &CreateDataModuleScriptModule); }
