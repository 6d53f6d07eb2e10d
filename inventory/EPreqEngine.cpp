/*
 * Sends the receipt, sale and return statuses of internet-order invoices to their suppliers, using
 * a script named in the supplier's parameters, and records the outcome. ExportStatus handles one
 * invoice: it takes a lock, finds the script, calls its function and passes the answer to
 * SaveStatus, which writes the current status and a journal row in one transaction. ListSQL builds
 * the report query from the same supplier parameters, and ListOpen runs it. AutoExportStatusAll
 * feeds that list to ExportStatus, receipts first, because its second list takes invoices whose
 * receipt status has already succeeded.
 */
#include "inventory/EPreqEngine.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/LogFile.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/TextScan.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"
#include "db/OwnConnection.h"
#include "db/znFib.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QFile>
#include "inventory/InventoryHelpers.h"

namespace {

// The first four names are keys of a supplier's rows in orgs_adv. ListSQL reads some of them with
// its own queries, so renaming one here would cut off the values already stored.
const QString kScript = QStringLiteral("EPREQ_SCRIPT");
const QString kReasons = QStringLiteral("EPREQ_DOC_REASONS");
const QString kFirstDate = QStringLiteral("EPREQ_FIRST_DATE");
const QString kAutoInCash = QStringLiteral("EPREQ_AUTOEXPORT_IN_CASH");
// The function a supplier's script has to define; ExportStatus looks it up by this name and raises
// an error when it is not there.
const QString kFunction = QStringLiteral("EPREQ_EXPORT_STATUS");
// The log of the automatic run. The error raised at the end of AutoExportStatusAll spells this
// name out in its text, so the two have to change together.
const QString kAutoLog = QStringLiteral("EPREQ_AUTO_EXPORT_STATUS_ALL");
// Column sizes of the status texts.
constexpr int kResultTextSize = 100;
constexpr int kErrorMessageSize = 200;

TOrgLookups orgs() { return TOrgLookups(DM()->FibDB()); }

// A parameter that is not set comes back as empty text, which the getters below read as "not
// configured".
QString advText(int64_t Org, const QString& Name) { return orgs().GetOrgAdvVal(Org, Name, QString()).ToString(); }


// "dd/mm/yyyy" in which "/" is the workstation's date separator.
QString firstDateFormat() { return QStringLiteral("dd") + FormatSettings().DateSeparator + QStringLiteral("mm") +
                                   FormatSettings().DateSeparator + QStringLiteral("yyyy"); }

// Gives a quoted literal in year-month-day order, such as '2024-03-09', so the SQL text does not
// depend on the workstation's date format.
QString sqlDate(TDateTime D) { return QLatin1Char('\'') + FormatDateTime(QStringLiteral("yyyy-mm-dd"), D) + QLatin1Char('\''); }

// Blank text becomes null rather than an empty string. Trimming comes before the cut, so leading
// spaces do not use up the column: 230 characters after trimming with Size 200 leave the first
// 200.
Variant trimmedOrNull(const QString& S, int Size)
{
    const QString t = S.trimmed();
    if (t.isEmpty()) return Variant::Null();
    return Variant(t.left(Size));
}

// Does nothing without the DEBUG flag. A file that cannot be opened is passed over silently, so
// this aid cannot stop the query it documents; an earlier file of the same name is overwritten.
void saveDebugScript(const QString& Name, const QString& SQL)
{
    if (!AppFlagExists(QStringLiteral("DEBUG"))) return;
    QFile f(GetSqlScriptFileName(Name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(SQL.toUtf8());
}

// Copies the open query into a new dataset, checking for a stop before every
// row and telling the count at most once a second.
std::unique_ptr<TClientDataSet> copyRows(TFbQuery& Q, const std::shared_ptr<TWaitHandle>& W)
{
    // The query must already be executed, since the new dataset's columns are derived from the
    // query's own column descriptions.
    auto cds = std::make_unique<TClientDataSet>();
    const int cols = Q.FieldCount();
    for (int i = 0; i < cols; ++i) {
        const TFbColumnInfo c = Q.FieldInfo(i);
        int type = 0, size = 0;
        DbHelpers::ColumnFieldType(c, type, size);
        cds->FieldDefs.Add(c.Name, TFieldType(type), size, false);
    }
    cds->CreateDataSet();
    // Switched off before the rows are appended, so that the copied data is not recorded as
    // changes made by a user.
    cds->LogChanges = false;
    int n = 0;
    qint64 shown = 0;
    // The callback fills one row per call and ends the copy by returning false. A stop raised
    // inside it leaves the function by exception, and the half-filled dataset is freed with its
    // unique_ptr.
    cds->AppendRecords([&](std::vector<Variant>& Row) {
        inventoryCheckStop(W);
        if (Q.Eof()) return false;
        ++n;
        if (W) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // Because shown starts at 0, the first row is reported at once; later counts wait
            // until a full second has passed.
            if (now - shown >= 1000) {
                shown = now;
                W->SetAdvancedText(QStringLiteral("Прочитано: ") + QString::number(n));
            }
        }
        // Values are appended with push_back, so anything left in the row from before has to go
        // first. The query moves on only after the values are taken, because they belong to its
        // current row.
        Row.clear();
        for (int i = 0; i < cols; ++i) Row.push_back(Q.FieldValue(i));
        Q.Next();
        return true;
    });
    if (W) W->SetAdvancedText(QStringLiteral("Копирование"));
    cds->First();
    return cds;
}

// Unlocks the named lock on every way out.
struct TLockGuard {
    QString Name;
    ~TLockGuard()
    {
        // The destructor may run while another exception is unwinding the stack, and an exception
        // leaving it would end the program. A failed unlock is therefore swallowed.
        try {
            DM()->UnLockparam(Name, false);
        } catch (...) {
        }
    }
};

}  // namespace

// ---------------------------------------------------------------- parameters

QString TEPreqEngine::GetParamScriptName(int64_t ID_ORG) { return advText(ID_ORG, kScript); }
void TEPreqEngine::SetParamScriptName(int64_t ID_ORG, const QString& Value) { orgs().SetOrgAdvVal(ID_ORG, kScript, Value.trimmed()); }
QString TEPreqEngine::GetParamDocReasons(int64_t ID_ORG) { return advText(ID_ORG, kReasons); }
void TEPreqEngine::SetParamDocReasons(int64_t ID_ORG, const QString& Value) { orgs().SetOrgAdvVal(ID_ORG, kReasons, Value.trimmed()); }

// Zero means that no first date is set; it is also the fallback handed to the parser. The cast to
// int drops the time of day and leaves whole days.
TDateTime TEPreqEngine::GetParamFirstDate(int64_t ID_ORG)
{
    const QString t = advText(ID_ORG, kFirstDate).trimmed();
    return t.isEmpty() ? 0 : int(StrToDateProtected(t, 0));
}

// Zero is stored as empty text, which GetParamFirstDate reads back as zero, so clearing the date
// survives a round trip.
void TEPreqEngine::SetParamFirstDate(int64_t ID_ORG, TDateTime Value)
{
    orgs().SetOrgAdvVal(ID_ORG, kFirstDate, Value == 0 ? QString() : FormatDateTime(firstDateFormat(), Value));
}

// The stored text has to be exactly "1" after trimming. A missing parameter or other text counts
// as off, so a supplier has to be switched on explicitly.
bool TEPreqEngine::GetParamAutoExportInCash(int64_t ID_ORG) { return advText(ID_ORG, kAutoInCash).trimmed() == QLatin1String("1"); }
void TEPreqEngine::SetParamAutoExportInCash(int64_t ID_ORG, bool Value)
{
    orgs().SetOrgAdvVal(ID_ORG, kAutoInCash, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---------------------------------------------------------------- names

QString TEPreqEngine::GetStatusResultName(const QString& Value)
{
    // The codes and words here must stay the same as in GetStatusResultNameSQL: the list gets its
    // names from the SQL, while CheckNameFields puts the names from here into the same columns.
    const QString v = Value.trimmed();
    if (v.isEmpty()) return QString();
    if (v == QLatin1String("1")) return QStringLiteral("Успешно");
    if (v == QLatin1String("2")) return QStringLiteral("Ошибка");
    return QStringLiteral("Неизвестный тип: ") + v;
}

// Kept in step with GetInOutTypeNameSQL in the same way. An unfamiliar code stays visible: "7"
// gives the unknown-type text followed by 7.
QString TEPreqEngine::GetInOutTypeName(const QString& Value)
{
    const QString v = Value.trimmed();
    if (v.isEmpty()) return QString();
    if (v == QLatin1String("1")) return QStringLiteral("Получение");
    if (v == QLatin1String("2")) return QStringLiteral("Продажа");
    if (v == QLatin1String("3")) return QStringLiteral("Возврат");
    return QStringLiteral("Неизвестный тип: ") + v;
}

// The argument replaces each %1 and goes into the SQL as it stands, so it has to be a column
// expression such as a.IN_STATUS_RESULT. The cast gives the result column a fixed width whichever
// branch is taken.
QString TEPreqEngine::GetStatusResultNameSQL(const QString& FieldName)
{
    return QStringLiteral("cast(case when %1 is null then null when %1 = 1 then 'Успешно' when %1 = 2 then 'Ошибка' "
                          "else 'Неизвестный тип: ' || %1 end as varchar(50))")
        .arg(FieldName);
}

QString TEPreqEngine::GetInOutTypeNameSQL(const QString& FieldName)
{
    return QStringLiteral("cast(case when %1 is null then null when %1 = 1 then 'Получение' when %1 = 2 then 'Продажа' "
                          "when %1 = 3 then 'Возврат' else 'Неизвестный тип: ' || %1 end as varchar(50))")
        .arg(FieldName);
}

// Refreshes the name columns of the current record from its codes, for a dataset whose codes were
// changed after it was opened. An empty or closed dataset is left alone.
void TEPreqEngine::CheckNameFields(TDataSet* DS)
{
    if (!DS || !DS->Active() || DS->IsEmpty()) return;
    // If the caller is already editing or inserting, the record stays in that state and the caller
    // posts it. Otherwise the edit is opened and posted here.
    const bool own = DS->State() != dsEdit && DS->State() != dsInsert;
    if (own) DS->Edit();
    // A pair is skipped when the dataset lacks either column, so datasets carrying just some of
    // the statuses can be passed. An empty code clears the name to null.
    const auto put = [DS](const char* Name, const char* Code, bool Type) {
        TField* n = DS->FindField(QLatin1String(Name));
        TField* c = DS->FindField(QLatin1String(Code));
        if (!n || !c) return;
        const QString v = Type ? GetInOutTypeName(c->AsString()) : GetStatusResultName(c->AsString());
        if (v.isEmpty()) n->Clear(); else n->SetAsString(v);
    };
    put("IN_STATUS_RESULT_NAME", "IN_STATUS_RESULT", false);
    put("OUT_STATUS_RESULT_NAME", "OUT_STATUS_RESULT", false);
    put("OUT_STATUS_TYPE_NAME", "OUT_STATUS_TYPE", true);
    if (own) DS->Post();
}

// ---------------------------------------------------------------- reasons and storages

TEPreqReasons TEPreqEngine::ParseDocReasons(const QString& Value)
{
    // Splits a list on ";" and "," and sorts the entries by kind. For example, 12; 'A*', RET gives
    // the ID 12, the pattern A% and the code RET, while Elements holds the three in their order.
    TEPreqReasons r;
    for (QString e : Value.split(QRegularExpression(QStringLiteral("[;,]")))) {
        e = e.trimmed();
        // The length test keeps a lone quote from being taken for a pair. Quotes come off before
        // the number test, so '12' is read as an ID just like 12.
        if (e.size() >= 2 && ((e.front() == u'\'' && e.back() == u'\'') || (e.front() == u'"' && e.back() == u'"')))
            e = e.mid(1, e.size() - 2);
        if (e.isEmpty()) continue;
        const int star = e.indexOf(u'*');
        // Users write a star; SQL LIKE, which ListSQL uses for the patterns, wants a percent sign.
        if (star >= 0) e[star] = u'%';
        r.Elements << e;
        bool ok = false;
        const qint64 id = e.toLongLong(&ok);
        // The wildcard is tested first, and a number counts as an ID before it could count as a
        // code.
        if (e.contains(u'%')) r.Patterns << e;
        else if (ok) r.IDs << id;
        else r.Codes << e;
    }
    return r;
}

// Matches when one element fits either the ID or the code. A zero ID and an empty code mean
// "unknown" and match nothing, and an empty list gives false; callers for whom an empty list means
// "no restriction" must test IsEmpty themselves.
bool TEPreqEngine::ReasonsMatch(const TEPreqReasons& R, int64_t ID_DOC_REASON, const QString& CODE_DOC_REASON)
{
    for (const QString& e : R.Elements) {
        if (e.contains(u'%')) {
            if (!CODE_DOC_REASON.isEmpty() && StrInTemplate(e, CODE_DOC_REASON, false)) return true;
        } else if (ID_DOC_REASON != 0 && e == QString::number(ID_DOC_REASON)) {
            return true;
        } else if (!CODE_DOC_REASON.isEmpty() && CODE_DOC_REASON == e) {
            return true;
        }
    }
    return false;
}

// With no reasons configured the answer is no. This differs from ExportStatusAfterSale and
// ListSQL, where an empty list lets every reason through.
bool TEPreqEngine::DocReasonIsEPREQ(int64_t ID_ORG, int64_t ID_DOC_REASON, const QString& CODE_DOC_REASON)
{
    const TEPreqReasons r = ParseDocReasons(GetParamDocReasons(ID_ORG));
    return !r.IsEmpty() && ReasonsMatch(r, ID_DOC_REASON, CODE_DOC_REASON);
}

// Accepts both separators and skips blanks: "5; 7,,9" gives 5, 7 and 9. An empty text gives an
// empty list, which ListSQL treats as no storage filter.
QList<int64_t> TEPreqEngine::ParseStorageList(const QString& Value)
{
    QList<int64_t> ids;
    for (const QString& p : QString(Value).replace(u';', u',').split(u',')) {
        const QString t = p.trimmed();
        if (t.isEmpty()) continue;
        bool ok = false;
        const qint64 id = t.toLongLong(&ok);
        // One bad entry rejects the whole list instead of being dropped, since a shortened list
        // would quietly change which invoices are chosen.
        if (!ok) throw Exception(QStringLiteral("Неверный список складов: ") + Value);
        ids << id;
    }
    return ids;
}

// ---------------------------------------------------------------- exchange

std::function<std::unique_ptr<TMyFastScript>()>& TEPreqEngine::ScriptFactory()
{
    // The reference to this static lets a caller replace how scripts are created; ExportStatus and
    // AutoExportStatusAll both get their runners from here.
    static std::function<std::unique_ptr<TMyFastScript>()> f = [] { return std::make_unique<TMyFastScript>(); };
    return f;
}

void TEPreqEngine::SaveLog(const QString& Msg)
{
    TLogFile log(QStringLiteral("EPREQ"), 10000000);
    log.AddStr(Msg);
}

void TEPreqEngine::SaveStatus(int STATUS_TYPE, int64_t ID_INVOICE, TDateTime STATUS_DT, int STATUS_RESULT,
                              const QString& STATUS_RESULT_TEXT, const QString& STATUS_ERROR_MESSAGE)
{
    // The supplier already has the status: a text longer than its column is
    // cut so that the exchange is recorded; the log keeps it whole.
    if (STATUS_RESULT_TEXT.trimmed().size() > kResultTextSize || STATUS_ERROR_MESSAGE.trimmed().size() > kErrorMessageSize)
        SaveLog(QStringLiteral("SaveStatus: накладная: ") + QString::number(ID_INVOICE) + QStringLiteral(", текст ответа: ") +
                STATUS_RESULT_TEXT.trimmed() + QStringLiteral(", ошибка: ") + STATUS_ERROR_MESSAGE.trimmed());
    // Both texts are prepared before the transaction starts, and the same cut answer text goes to
    // the status row and to the journal.
    const Variant text = trimmedOrNull(STATUS_RESULT_TEXT, kResultTextSize);
    const Variant error = trimmedOrNull(STATUS_ERROR_MESSAGE, kErrorMessageSize);
    TFbTransaction tr(nullptr, DM()->FibDB());
    tr.SetParams(true, false, false);
    try {
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // There is one status row per invoice, with separate columns for the incoming and outgoing
        // side. Each statement names its own side, so saving a sale leaves the receipt status as
        // it was. Sales and returns share the OUT columns, hence the extra type.
        if (STATUS_TYPE == epreqReceipt) {
            q.SetSQL(QStringLiteral("update or insert into in_invoices_epreq (ID, IN_STATUS_DT, IN_STATUS_RESULT, IN_STATUS_RESULT_TEXT) "
                                    "values (:ID, :DT, :RES, :TXT) matching (ID)"));
        } else {
            q.SetSQL(QStringLiteral("update or insert into in_invoices_epreq (ID, OUT_STATUS_TYPE, OUT_STATUS_DT, OUT_STATUS_RESULT, "
                                    "OUT_STATUS_RESULT_TEXT) values (:ID, :TP, :DT, :RES, :TXT) matching (ID)"));
            q.SetParamByName(QStringLiteral("TP"), Variant(STATUS_TYPE));
        }
        q.SetParamByName(QStringLiteral("ID"), Variant(ID_INVOICE));
        q.SetParamByName(QStringLiteral("DT"), Variant::FromDateTime(STATUS_DT));
        q.SetParamByName(QStringLiteral("RES"), Variant(STATUS_RESULT));
        q.SetParamByName(QStringLiteral("TXT"), text);
        q.ExecQuery();
        TFbQuery j(nullptr, &tr);
        // The journal gains a new row on each call, while the status row above is overwritten. The
        // error message is kept here and not in the status row.
        j.SetSQL(QStringLiteral("insert into in_invoices_epreq_journal (ID_IN_INVOICES, IN_OUT_TYPE, STATUS_RESULT, "
                                "STATUS_RESULT_TEXT, STATUS_ERROR_MESSAGE) values (:ID, :TP, :RES, :TXT, :ERR)"));
        j.SetParamByName(QStringLiteral("ID"), Variant(ID_INVOICE));
        j.SetParamByName(QStringLiteral("TP"), Variant(STATUS_TYPE));
        j.SetParamByName(QStringLiteral("RES"), Variant(STATUS_RESULT));
        j.SetParamByName(QStringLiteral("TXT"), text);
        j.SetParamByName(QStringLiteral("ERR"), error);
        j.ExecQuery();
        tr.Commit();
    } catch (...) {
        // The failure may come from starting or committing, when there might be no open
        // transaction left, so its state is checked first. The exception then goes on to
        // ExportStatus, which logs it.
        if (tr.Active()) tr.Rollback();
        throw;
    }
}

// Returns what the script's function reported. Failures to reach that point, such as a busy lock,
// an absent invoice or a script that does not compile, are raised as exceptions. Without a Script
// argument a runner is created for this call alone.
bool TEPreqEngine::ExportStatus(int STATUS_TYPE, int64_t ID_INVOICE, TMyFastScript* Script)
{
    if (ID_INVOICE == 0) throw Exception(QStringLiteral("Не указана накладная"));
    // Receipts and outgoing statuses lock separately: invoice 42 uses a name ending in _IN42 for a
    // receipt and _OUT42 for a sale or a return. A sale and a return of one invoice therefore
    // exclude each other, but a receipt does not block them.
    const QString lock = QStringLiteral("EPREQ_EXPORT_STATUS") +
                         (STATUS_TYPE == epreqReceipt ? QStringLiteral("_IN") : QStringLiteral("_OUT")) + QString::number(ID_INVOICE);
    if (!DM()->LockParam(lock))
        throw Exception(QStringLiteral("Статусы по этой накладной уже передаются в данный момент кем-то другим"));
    // Created only once the lock is held. Were it made earlier, a refused attempt would release
    // the lock of whoever is sending at the moment.
    TLockGuard guard{lock};
    TStatements& st = DM()->Statements();
    // The ID is looked up apart from the supplier, because an absent invoice and an invoice with a
    // null supplier would give the same empty answer to the second query.
    if (st.QueryValue(QStringLiteral("select id from in_invoices where id = :id"), {Variant(ID_INVOICE)}).IsEmptyOrNull())
        throw Exception(QStringLiteral("Не найдена накладная с ID = ") + QString::number(ID_INVOICE));
    const Variant org = st.QueryValue(QStringLiteral("select id_orgs from in_invoices where id = :id"), {Variant(ID_INVOICE)});
    const int64_t supplier = org.IsEmptyOrNull() ? 0 : org.ToInt64();
    const QString name = GetParamScriptName(supplier).trimmed();
    if (name.isEmpty())
        throw Exception(QStringLiteral("В параметрах поставщика с ID = ") + QString::number(supplier) +
                        QStringLiteral(" не указан скрипт обмена информацией с его системой интернет-заказов"));
    // Owns the runner only when the caller gave none; s is the plain pointer used from here on in
    // both cases.
    std::unique_ptr<TMyFastScript> own;
    TMyFastScript* s = Script;
    if (!s) {
        own = ScriptFactory()();
        s = own.get();
    }
    try {
        // A runner that holds this script already keeps its state.
        if (s->ScriptName != name || !s->IsCompiled()) {
            s->LoadFromFile(name);
            if (!s->Compile())
                throw Exception(QStringLiteral("Ошибка компиляции скрипта: ") + name + QStringLiteral(" : ") + s->ErrorMsg +
                                QStringLiteral(": ") + s->ErrorPos);
            // Runs the script's main body, so that its global variables are set before the
            // function is called. For a reused script this is skipped, and what it set up for an
            // earlier invoice is still there.
            s->Execute();
            if (!s->ErrorMsg.isEmpty()) s->RaiseErrorStr();
        }
        if (!s->FindLocal(kFunction))
            throw Exception(QStringLiteral("Ошибка скрипта: ") + name + QStringLiteral(" : процедура : ") + kFunction +
                            QStringLiteral(" не найдена"));
        // The first two arguments go in: the status type and the invoice. The last three start
        // empty and are read back after the call as the result code, the answer text and the error
        // message.
        std::vector<Variant> args{Variant(STATUS_TYPE), Variant(ID_INVOICE), Variant(0), Variant(QString()), Variant(QString())};
        // The runner may be shared between invoices, so a message left by an earlier call has to
        // be cleared or it would be raised as the error of this one.
        s->ErrorMsg.clear();
        const Variant r = s->CallFunction(kFunction, args);
        if (!s->ErrorMsg.isEmpty()) s->RaiseErrorStr();
        // A function that returns nothing counts as having failed.
        const bool ok = r.IsEmptyOrNull() ? false : r.ToBool();
        const int code = args[2].IsEmptyOrNull() ? 0 : args[2].ToInt();
        const QString text = args[3].ToString(), error = args[4].ToString();
        // Saved for a refused exchange as well, so the list and the journal show the supplier's
        // code and text. The date is stored as a whole day.
        SaveStatus(STATUS_TYPE, ID_INVOICE, int(Date()), code, text, error);
        if (!ok) SaveLog(QStringLiteral("ExportStatus: скрипт вернул ошибку: ") + error);
        return ok;
    } catch (const Exception& e) {
        // Logs the status type and the invoice with the error, then lets it go on to the caller.
        // The checks before the try block are not logged here.
        SaveLog(QStringLiteral("ExportStatus: ") + QString::number(STATUS_TYPE) + QStringLiteral(": накладная: ") +
                QString::number(ID_INVOICE) + QStringLiteral(", ") + e.Message());
        throw;
    }
}

// False means that nothing was due for this invoice. True means the exchange took place; what the
// script answered is in the status row and the journal. Errors from ExportStatus pass through to
// the caller.
bool TEPreqEngine::ExportStatusAfterSale(int64_t ID_INVOICE)
{
    if (ID_INVOICE == 0) return false;
    const TVariantDynArray row = DM()->Statements().QueryValues(
        QStringLiteral("select id,id_orgs,id_doc_reasons,(select code from doc_reasons where id = i.id_doc_reasons) as CODE_DOC_REASON "
                       "from in_invoices i where id = :id"),
        {Variant(ID_INVOICE)});
    // An unknown invoice and an invoice without a supplier are both ordinary cases here and end
    // quietly, whereas ExportStatus would raise an error.
    if (row.empty() || row[1].IsEmptyOrNull() || row[1].ToInt64() == 0) return false;
    const int64_t org = row[1].ToInt64();
    if (!GetParamAutoExportInCash(org)) return false;
    const TEPreqReasons r = ParseDocReasons(GetParamDocReasons(org));
    // An empty list of reasons does not restrict anything. Otherwise the invoice's reason has to
    // match by ID or by code, and a null ID is passed as 0, which matches nothing.
    if (!r.IsEmpty() && !ReasonsMatch(r, row[2].IsEmptyOrNull() ? 0 : row[2].ToInt64(), row[3].ToString())) return false;
    ExportStatus(epreqSale, ID_INVOICE, nullptr);
    return true;
}

// ---------------------------------------------------------------- the list

TEPreqEngine::TListSQL TEPreqEngine::ListSQL(TFbTransaction& Tr, const TEPreqListFilter& F)
{
    // Builds one select per supplier, since the first date and the reasons differ between them,
    // joins these with union and wraps the result to add the names. The transaction must be
    // running, because the suppliers and their parameters are read through it.
    TListSQL out;
    const QList<int64_t> storages = ParseStorageList(F.StorageList);
    TFbQuery q(nullptr, &Tr);
    // A supplier takes part in internet orders when its script name is not empty.
    q.SetSQL(QStringLiteral("select distinct id_orgs from orgs_adv where NAME = :N and FValue is not null and FValue > ''"));
    q.SetParamByName(QStringLiteral("N"), Variant(kScript));
    q.ExecQuery();
    QList<int64_t> suppliers;
    for (; !q.Eof(); q.Next()) suppliers << q.FieldValue(0).ToInt64();
    q.Close();
    // AutoExportStatusAll recognises this case by comparing the message text, so a change of
    // wording has to be made in both places.
    if (suppliers.isEmpty()) throw Exception(QStringLiteral("Не найдено настроек по интернет-заказам в справочнике контрагентов"));
    // Reads a parameter through the transaction passed in, where advText would go through the
    // program's main connection.
    const auto adv = [&Tr](int64_t Org, const QString& Name) {
        TFbQuery a(nullptr, &Tr);
        a.SetSQL(QStringLiteral("select fvalue from orgs_adv where id_ORGS = :id and name = :name"));
        a.SetParamByName(QStringLiteral("id"), Variant(Org));
        a.SetParamByName(QStringLiteral("name"), Variant(Name));
        a.ExecQuery();
        return a.Eof() ? QString() : a.FieldValue(0).ToString();
    };
    QStringList selects;
    // Numbers the parameters across the suppliers. Restarting it for each one would give two
    // selects of the union the same parameter name with different values.
    int p = 0;
    for (int64_t sup : suppliers) {
        QStringList s;
        // A null or zero quantity_dnmr counts as 1, so the division cannot fail: quantity 5 with
        // 10 gives 0.5. The margin percent is taken from the purchase sum: 80 in and 100 out give
        // 25, and a zero or null purchase sum gives 100.
        s << QStringLiteral("select i.ID,i.DATE_DOC,i.NUMBER_DOC,i.id_doc_reasons,i.ID_ORGS as ID_SUPPLIER,i.ID_STORAGE,i.INFO_PREQ,"
                            "i.DT_ACCEPTED,i.DATE_SHIPPING,i.NUMBER_DOC_ORGS,i.INFO_REASON,i.SUMMARY_PRICE,i.SUMMARY_PRICE_OUT,"
                            "i.SUMMARY_NDS,i.SUMMARY_NDS_OUT,")
          << QStringLiteral("  (i.SUMMARY_PRICE_OUT - i.SUMMARY_PRICE) as SUMMARY_MARGIN,")
          << QStringLiteral("  cast(iif(coalesce(i.summary_price,0) = 0, 100, (i.SUMMARY_PRICE_OUT - i.SUMMARY_PRICE) * 100.0 / "
                            "i.SUMMARY_PRICE) as double precision) as PERCENT_MARGIN,")
          << QStringLiteral("  i_p.IN_STATUS_DT,i_p.IN_STATUS_RESULT,i_p.IN_STATUS_RESULT_TEXT,i_p.OUT_STATUS_DT,i_p.OUT_STATUS_TYPE,"
                            "i_p.OUT_STATUS_RESULT,i_p.OUT_STATUS_RESULT_TEXT,i_p.REGDT as STATUS_REGDT,")
          << QStringLiteral("  (select sum(cast(ir.quantity as double precision) / coalesce(nullif(ir.quantity_dnmr,0),1)) "
                            "from in_invoices_rows ir where ir.id_in_invoices = i.id) as QUANTITY_DBL,")
          << QStringLiteral("  (select sum(cast(o.quantity as double precision) / coalesce(nullif(o.quantity_dnmr,0),1)) "
                            "from in_invoices_rows ir join out_invoices_rows o on o.id_in_invoices_rows = ir.id "
                            "where ir.id_in_invoices = i.id) as QUANTITY_OUT_DBL,")
          << QStringLiteral("  (select sum(cast(r.balance as double precision) / coalesce(nullif(r.balance_dnmr,0),1)) "
                            "from in_invoices_rows ir join in_invoices_rows_reg r on r.id_in_invoices_rows = ir.id "
                            "where ir.id_in_invoices = i.id) as BALANCE_DBL,")
          << QStringLiteral("  (select sum(cast(r.balance as double precision) / coalesce(nullif(r.balance_dnmr,0),1) * ir.price) "
                            "from in_invoices_rows ir join in_invoices_rows_reg r on r.id_in_invoices_rows = ir.id "
                            "where ir.id_in_invoices = i.id) as SUMMARY_BALANCE,")
          << QStringLiteral("  (select sum(cast(r.balance as double precision) / coalesce(nullif(r.balance_dnmr,0),1) * ir.price_out) "
                            "from in_invoices_rows ir join in_invoices_rows_reg r on r.id_in_invoices_rows = ir.id "
                            "where ir.id_in_invoices = i.id) as SUMMARY_BALANCE_OUT,")
          << QStringLiteral("  (select count(*) from in_invoices_rows ir where ir.id_in_invoices = i.id) as RowCount,")
          << QStringLiteral("  (select min(oi.id_doc_reasons) from in_invoices_rows ir join out_invoices_rows o on "
                            "o.id_in_invoices_rows = ir.id join out_invoices oi on oi.id = o.id_out_invoices "
                            "where ir.id_in_invoices = i.id) as ID_DOC_REASONS_OUT")
          << QStringLiteral("from in_invoices i")
          << QStringLiteral("left join in_invoices_epreq i_p on i.id = i_p.id")
          << QStringLiteral(" where i.info_preq is not null")
          << QStringLiteral(" and i.id_orgs = ") + QString::number(sup);
        // Added to the supplier condition above, so the selects of the other suppliers remain in
        // the union but return no rows.
        if (F.IDSupplier != 0) s << QStringLiteral(" and i.id_orgs = ") + QString::number(F.IDSupplier);
        // 1 keeps accepted invoices, 2 and above those not accepted yet, and other values keep
        // both.
        if (F.DTAcceptedIndex == 1) s << QStringLiteral(" and i.dt_accepted is  not  null");
        else if (F.DTAcceptedIndex >= 2) s << QStringLiteral(" and i.dt_accepted is  null");
        // The supplier's first date and the filter's MinDate are both applied, so the later one
        // decides: 10 March in the parameters and 1 March in the filter start the list on 10
        // March.
        const TDateTime first = StrToDateProtected(adv(sup, kFirstDate).trimmed(), 0);
        if (int(first) != 0) s << QStringLiteral("and i.date_doc>=") + sqlDate(int(first));
        if (F.MinDate != 0) s << QStringLiteral("and i.date_doc>=") + sqlDate(int(F.MinDate));
        if (F.MaxDate != 0) s << QStringLiteral("and i.date_doc<=") + sqlDate(int(F.MaxDate));
        const TEPreqReasons r = ParseDocReasons(adv(sup, kReasons));
        if (!r.IsEmpty()) {
            QStringList parts;
            if (!r.IDs.isEmpty()) {
                QStringList ids;
                for (int64_t id : r.IDs) ids << QString::number(id);
                parts << QStringLiteral("i.id_doc_reasons in (") + ids.join(u',') + u')';
            }
            // Codes and patterns are free text typed by users, so they travel as named parameters
            // EPR1, EPR2 and so on. The IDs were parsed as numbers and are written straight into
            // the SQL.
            const auto bind = [&](const QString& V) {
                const QString n = QStringLiteral("EPR") + QString::number(++p);
                out.Params << qMakePair(n, V);
                return u':' + n;
            };
            if (!r.Codes.isEmpty()) {
                QStringList codes;
                for (const QString& c : r.Codes) codes << bind(c);
                parts << QStringLiteral("i.id_doc_reasons in (select id from doc_reasons where code in (") + codes.join(u',') +
                             QStringLiteral("))");
            }
            if (!r.Patterns.isEmpty()) {
                QStringList likes;
                for (const QString& c : r.Patterns) likes << QStringLiteral(" code like ") + bind(c);
                parts << QStringLiteral("i.id_doc_reasons in (select id from doc_reasons where ") + likes.join(QStringLiteral(" or ")) +
                             u')';
            }
            // An invoice passes if its reason fits an ID, a code or a pattern. Without the
            // brackets the "or" would loosen the supplier and date conditions before it.
            s << QStringLiteral("and (") + parts.join(QStringLiteral(" or ")) + u')';
        }
        if (!storages.isEmpty()) {
            QStringList ids;
            for (int64_t id : storages) ids << QString::number(id);
            s << QStringLiteral("and i.id_storage in (") + ids.join(u',') + u')';
        }
        // 1 keeps invoices with no status yet, 2 the successful ones and 3 those with a code above
        // 1; other values add no condition.
        const auto status = [&s](int Index, const char* Column) {
            const QString c = QLatin1String(Column);
            if (Index == 1) s << QStringLiteral("and ") + c + QStringLiteral(" is null");
            else if (Index == 2) s << QStringLiteral("and ") + c + QStringLiteral(" = 1");
            else if (Index == 3) s << QStringLiteral("and ") + c + QStringLiteral(" > 1");
        };
        status(F.InStatusIndex, "i_p.in_status_result");
        status(F.OutStatusIndex, "i_p.out_status_result");
        selects << s.join(u'\n');
    }
    QStringList w;
    w << QStringLiteral("select a.*,dr.name as name_doc_reason_out,dr.code as code_doc_reason_out,dr.invoice_type as "
                        "INVOICE_TYPE_DOC_REASON_OUT,o.code as code_doc_reasons,o.name as name_doc_reasons,st.Name as NAME_STORAGE,"
                        "sup.Name as NAME_SUPPLIER,")
      << QStringLiteral("  ") + GetInOutTypeNameSQL(QStringLiteral("a.OUT_STATUS_TYPE")) + QStringLiteral(" as OUT_STATUS_TYPE_NAME,")
      << QStringLiteral("  ") + GetStatusResultNameSQL(QStringLiteral("a.IN_STATUS_RESULT")) + QStringLiteral(" as IN_STATUS_RESULT_NAME,")
      << QStringLiteral("  ") + GetStatusResultNameSQL(QStringLiteral("a.OUT_STATUS_RESULT")) + QStringLiteral(" as OUT_STATUS_RESULT_NAME")
      << QStringLiteral(" from (") + selects.join(QStringLiteral("\nunion\n")) + QStringLiteral(") a")
      << QStringLiteral("left join doc_reasons dr on a.id_doc_reasons_out = dr.id")
      << QStringLiteral("left join doc_reasons o on a.id_doc_reasons = o.id")
      << QStringLiteral("left join orgs st on a.id_storage = st.id")
      << QStringLiteral("left join orgs sup on a.id_supplier = sup.id");
    // The balance is a sum of fractions in floating point, and parts such as thirds may not come
    // to an exact zero. It is rounded before being compared.
    const QString rounded = znRoundToSQL(QStringLiteral("a.BALANCE_DBL"), -6, DefaultRoundMode());
    // 1 keeps invoices that have an outgoing document and nothing left in stock; 2 keeps those
    // with no outgoing document or with a balance remaining.
    if (F.StatusOutputIndex == 1) w << QStringLiteral("where  a.id_doc_reasons_out is not null and ") + rounded + QStringLiteral("=0");
    else if (F.StatusOutputIndex == 2) w << QStringLiteral("where  (a.id_DOC_REASONs_OUT is null or ") + rounded + QStringLiteral(" <>0)");
    out.SQL = w.join(u'\n');
    return out;
}

std::unique_ptr<TClientDataSet> TEPreqEngine::ListOpen(const TEPreqListFilter& F, const std::shared_ptr<TWaitHandle>& WF)
{
    // The list is read over a connection of its own and copied completely, so the returned dataset
    // does not depend on the connection, which is released on return.
    TOwnConnection c(WF);
    c.TR->SetParams(false, false, false);
    c.TR->StartTransaction();
    const TListSQL l = ListSQL(*c.TR, F);
    // Written before the query is run, so the text is there to look at even if the statement
    // fails.
    saveDebugScript(QStringLiteral("EPREQENGINE-LISTOPEN"), l.SQL);
    TFbQuery q(nullptr, c.TR.get());
    q.SetSQL(l.SQL);
    for (const auto& [n, v] : l.Params) q.SetParamByName(n, Variant(v));
    q.ExecQuery();
    std::unique_ptr<TClientDataSet> cds = copyRows(q, WF);
    q.Close();
    for (int i = 0; i < cds->FieldCount(); ++i) {
        TField* f = cds->Fields(i);
        const QString n = f->FieldName().toUpper();
        // In this format the third section is a blank, so zero sums are shown as empty cells.
        // "SUMMA" also catches the SUMMARY_ columns, including the margin sum.
        if (n.contains(QLatin1String("PRICE")) || n.contains(QLatin1String("SUMMA"))) f->DisplayFormat = QStringLiteral(",#0.00;; ;");
        else if (n.contains(QLatin1String("PERCENT"))) f->DisplayFormat = QStringLiteral(",#0.#");
    }
    // An index outside 0 to 4 falls back to ordering by document date. The bound in the next
    // statement is written as a number and has to follow the length of this array.
    static const char* const orders[] = {"DATE_DOC", "code_doc_reasons;date_doc", "id", "id_storage;date_doc", "id_supplier;date_doc"};
    cds->SetIndexFieldNames(QString::fromLatin1(orders[F.OrderIndex >= 0 && F.OrderIndex < 5 ? F.OrderIndex : 0]));
    cds->First();
    return cds;
}

// Gives the exchanges recorded for one invoice, ordered by ID, with the codes spelled out by the
// same SQL fragments as the list.
std::unique_ptr<TClientDataSet> TEPreqEngine::JournalOpen(int64_t ID_INVOICE, const std::shared_ptr<TWaitHandle>& WF)
{
    TOwnConnection c(WF);
    if (ID_INVOICE == 0) throw Exception(QStringLiteral("Не указан ID накладной"));
    const QString sql = QStringLiteral("select a.* ,") + GetInOutTypeNameSQL(QStringLiteral("a.IN_OUT_TYPE")) +
                        QStringLiteral(" as IN_OUT_TYPE_NAME") + QStringLiteral(" ,") +
                        GetStatusResultNameSQL(QStringLiteral("a.STATUS_RESULT")) + QStringLiteral(" as STATUS_RESULT_NAME") +
                        QStringLiteral(" from in_invoices_epreq_journal a ") + QStringLiteral(" where a.ID_IN_INVOICES = :ID") +
                        QStringLiteral(" order by a.ID");
    saveDebugScript(QStringLiteral("EPREQENGINE-JOURNALOPEN"), sql);
    c.TR->SetParams(false, false, false);
    c.TR->StartTransaction();
    TFbQuery q(nullptr, c.TR.get());
    q.SetSQL(sql);
    q.SetParamByName(QStringLiteral("ID"), Variant(ID_INVOICE));
    q.ExecQuery();
    std::unique_ptr<TClientDataSet> cds = copyRows(q, WF);
    q.Close();
    return cds;
}

// ---------------------------------------------------------------- the automatic run

void TEPreqEngine::AutoExportStatusAll(bool FilterDefaultStorage, const QString& FilterStorages, const std::shared_ptr<TWaitHandle>& WF)
{
    TLogFile log(kAutoLog, 10000000);
    log.AddStr(QStringLiteral("Старт"));
    int failures = 0;
    try {
        QString storages = QString(FilterStorages).replace(u';', u',');
        if (FilterDefaultStorage) {
            const QString cur = AppIniFile() ? AppIniFile()->ReadString(QStringLiteral("common"), QStringLiteral("CurrentStorage"), QString()).trimmed()
                                             : QString();
            // The current storage is added to the given ones: "3;5" with current storage 7 becomes
            // "3,5,7". When no storages were given it stands alone, and if both are empty no
            // storage filter is set.
            if (!cur.isEmpty()) storages = storages.trimmed().isEmpty() ? cur : storages + u',' + cur;
        }
        // The result is not needed; the call makes a malformed list fail here, before any data is
        // collected. ListSQL parses the text again for its own use.
        ParseStorageList(storages);
        // One runner serves both passes and is created when the first list with rows turns up.
        // ExportStatus then reloads it only when the next invoice needs a different script.
        std::unique_ptr<TMyFastScript> script;
        const auto runList = [&](const QString& Collect, const QString& CountText, const QString& Progress, int InStatus, bool Receipt) {
            if (WF) WF->SetText(Collect);
            TEPreqListFilter f;
            f.StorageList = storages;
            // Both passes look at accepted invoices that are fully shipped and have no outgoing
            // status yet. A receipt status is thus sent here once the goods have gone out, not on
            // arrival.
            f.StatusOutputIndex = 1;
            f.DTAcceptedIndex = 1;
            f.InStatusIndex = InStatus;
            f.OutStatusIndex = 1;
            // The list is a finished copy, so the statuses saved during the loop do not shift the
            // rows being walked through.
            std::unique_ptr<TClientDataSet> list = ListOpen(f, WF);
            const int count = list->RecordCount();
            log.AddStr(CountText + QString::number(count));
            if (WF) {
                WF->SetProgressBounds(0, count);
                WF->SetText(Progress + QString::number(count) + u')');
            }
            if (count > 0 && !script) script = ScriptFactory()();
            int n = 0;
            for (list->First(); !list->Eof(); list->Next()) {
                const int64_t id = list->FieldByName(QStringLiteral("ID"))->AsLargeInt();
                int type = epreqReceipt;
                if (!Receipt) {
                    TField* t = list->FieldByName(QStringLiteral("INVOICE_TYPE_DOC_REASON_OUT"));
                    // The type of the outgoing document decides: 2 makes it a return, while null
                    // or another value makes it a sale.
                    type = !t->IsNull() && t->AsInteger() == 2 ? epreqReturn : epreqSale;
                }
                try {
                    ExportStatus(type, id, script.get());
                } catch (const EAbort&) {
                    // An abort is a stop and has to end the whole run. Without this separate
                    // handler, placed before the general one, it would be counted as one invoice's
                    // failure and the loop would go on.
                    throw;
                } catch (const Exception& e) {
                    // One supplier's failure leaves the other invoices their turn.
                    ++failures;
                    log.AddStr(QStringLiteral("Ошибка: накладная ") + QString::number(id) + QStringLiteral(": ") + e.Message());
                }
                if (WF) WF->SetProgressBarPosition(++n);
                // Checked after the invoice is finished, so a stop does not fall between sending a
                // status and saving it.
                inventoryCheckStop(WF);
            }
        };
        runList(QStringLiteral("Сбор данных для передачи поступлений"), QStringLiteral("Документов для передачи поступлений: "),
                QStringLiteral("Передача статусов поступлений: ("), 1, true);
        log.AddStr(QStringLiteral(" - Завершено"));
        inventoryCheckStop(WF);
        // Collected after the first pass has ended, with 2 asking for a successful receipt status.
        // An invoice whose receipt has just been accepted is therefore found here and gets its
        // sale or return status in the same run.
        runList(QStringLiteral("Сбор данных для передачи отгрузок"), QStringLiteral("Документов для передачи отгрузок: "),
                QStringLiteral("Передача статусов отгрузок: ("), 2, false);
        log.AddStr(QStringLiteral(" - Завершено"));
        log.AddStr(QStringLiteral("Финиш"));
    } catch (const EAbort& e) {
        // A stop is written to the log and ends the run without an error for the caller; the
        // statuses already sent stay saved.
        log.AddStr(QStringLiteral("Ошибка ") + e.Message());
        return;
    } catch (const Exception& e) {
        log.AddStr(QStringLiteral("Ошибка ") + e.Message());
        // A shop without internet-order suppliers has nothing to send.
        if (e.Message() == QStringLiteral("Не найдено настроек по интернет-заказам в справочнике контрагентов")) return;
        throw;
    }
    // Raised after both passes, so failed invoices do not hold up the others and the caller still
    // learns of them. The error gives their number, and the log names each one.
    if (failures > 0)
        throw Exception(QStringLiteral("Ошибки при передаче статусов: ") + QString::number(failures) +
                        QStringLiteral(" (см. журнал EPREQ_AUTO_EXPORT_STATUS_ALL)"));
}

// ---------------------------------------------------------------- registration

void RegisterEPreqRights()
{
    TAccessRightInfo i;
    i.Key = QStringLiteral("EPREQ:LIST");
    i.Caption = QStringLiteral("Отчет по интернет-заказам");
    i.Hint = QStringLiteral("Доступ к отчету \"Интернет-заказы\"");
    RegisterAccessRight(i);
}

namespace {
Variant CallEPreq(TObject*, TfsClassVariable*, const QString& name, TfsMethodHelper& h)
{
    // The name is compared in upper case, although the declaration registered below is in mixed
    // case.
    if (name == QLatin1String("EPREQ_AUTOEXPORTSTATUSALL")) {
        TMyWait* w = nullptr;
        // The wait window is optional in the declaration, so the count is checked before the third
        // parameter is read. With nil or an object of another class, w stays null and the run goes
        // on without a window.
        if (h.Count() > 2)
            if (TObject* o = h.ParamObject(2)) w = qobject_cast<TMyWait*>(QObjectOfScript(o));
        TEPreqEngine::AutoExportStatusAll(h.GetVParam(0).ToBool(), h.GetVParam(1).ToString(), w ? w->Handle() : nullptr);
        return Variant();
    }
    RaiseMethodNotFound(QStringLiteral("TCallMethodEPREQ"), QString(), name);
}

class TCallMethodEPREQ : public TfsRTTIModule {
public:
    // The parameter order in this declaration is what CallEPreq relies on when it reads values by
    // position, so both have to change together.
    explicit TCallMethodEPREQ(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddMethod(QStringLiteral("procedure EPREQ_AutoExportStatusAll(FilterDefaultStorage: Boolean; FilterStorages: string; "
                                    "WF: TMyWait = nil)"),
                     CallEPreq, QStringLiteral("Orvanta"),
                     QStringLiteral("Автоматическая рассылка статусов интернет-заказов от поставщиков (предполагается взаимодействие "
                                    "с их API)"));
    }
};
}  // namespace

void RegisterEPreqScriptModule() { fsRegisterModule<TCallMethodEPREQ>(QStringLiteral("TCallMethodEPREQ")); }
