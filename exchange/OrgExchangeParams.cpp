/*
 * Keeps each organisation's invoice exchange settings as named extra values, and exports outgoing
 * invoices by them. The Read and Write functions meet only through the key names, so a key renamed
 * on one side must be renamed on the other. The batch takes invoice IDs, picks the consignee's or
 * the organisation's settings, then runs a script or fills an exporter and calls DoExport. It
 * gathers failures as text, so one bad invoice does not stop the rest. A setup hook, held in one
 * file-wide variable, may adjust each exporter before its invoice is loaded.
 */
#include "exchange/OrgExchangeParams.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "db/znFib.h"
#include "exchange/NaklExport.h"
#include "scripting/MyFastScript.h"

#include <memory>

namespace {

// Empty until SetNaklExporterSetup is called; the batch tests it before each use.
std::function<void(TNaklExporter&)> g_setup;

// A null DB falls back to the data module's connection. The result is still null when there is no
// data module either.
TFbDatabase* Db(TFbDatabase* DB)
{
    if (DB) return DB;
    TDM* dm = DM();
    return dm ? dm->GetFibDB() : nullptr;
}

// Reads and writes one organisation's extra values.
struct TAdv {
    TOrgLookups L;
    int64_t Org;
    QString Str(const char* Name, const QString& Default = QString())
    {
        return L.GetOrgAdvVal(Org, QString::fromLatin1(Name), Variant(Default)).ToString();
    }
    // Asks without a default so that a missing or null value can be told from a stored one; only
    // the former gives Default.
    bool Bool(const char* Name, bool Default)
    {
        const Variant v = L.GetOrgAdvVal(Org, QString::fromLatin1(Name));
        return v.IsEmptyOrNull() ? Default : StrToBoolProtected(v.ToString());
    }
    // Default travels as text and is parsed back, so -1 goes in as "-1" and returns as -1. Stored
    // text that is not a number gives 0, not Default.
    int Int(const char* Name, int Default) { return Str(Name, QString::number(Default)).trimmed().toInt(); }
    void Set(const char* Name, const QString& Value) { L.SetOrgAdvVal(Org, QString::fromLatin1(Name), Variant(Value)); }
};

// Export settings write booleans as "-1" and "0", import settings as "True" and "False".
// TAdv::Bool reads both groups, so the difference matters only for the stored text.
QString ExportBool(bool V) { return V ? QStringLiteral("-1") : QStringLiteral("0"); }
QString ImportBool(bool V) { return V ? QStringLiteral("True") : QStringLiteral("False"); }

// The outgoing invoice's header row; empty when there is none.
std::unique_ptr<TClientDataSet> ReadOutInvoice(TFbDatabase* DB, int64_t ID)
{
    // The caller owns the returned set and must test IsEmpty before using fields: an unknown ID
    // gives no row, not a null pointer.
    auto r = std::make_unique<TClientDataSet>();
    FibReadQueryDB(r.get(), QStringLiteral("select * from out_invoices where id = :ID"), {Variant(ID)}, DB);
    return r;
}

// A missing column and a null value both become 0, which the callers treat as "no such reference".
int64_t Key(TDataSet& Row, const char* Field)
{
    TField* f = Row.FindField(QString::fromLatin1(Field));
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

// Name and code of a row of orgs or doc_reasons.
QPair<QString, QString> NameCode(TFbDatabase* DB, const char* Table, int64_t ID)
{
    TClientDataSet r;
    // Table goes straight into the SQL text, so pass only fixed names; the ID is bound as a
    // parameter. With ID 0 no query is run, and both strings come back empty, as they do for an
    // unknown row.
    if (ID != 0)
        FibReadQueryDB(&r, QStringLiteral("select name, code from %1 where id = :ID").arg(QString::fromLatin1(Table)), {Variant(ID)}, DB);
    if (r.IsEmpty()) return {};
    return {r.FieldByName(QStringLiteral("name"))->AsString(), r.FieldByName(QStringLiteral("code"))->AsString()};
}

}  // namespace

// The defaults here decide what an organisation without settings gets: variant -1, which the batch
// reports as not set up, no zip, a header, and no route ticked.
TOrgExportParams ReadOrgExportParams(int64_t OrgID, TFbDatabase* DB)
{
    TAdv a{TOrgLookups(Db(DB)), OrgID};
    TOrgExportParams p;
    p.Variant = a.Int("ExportInvoicesVariant", -1);
    p.Script = a.Str("ExportInvoicesScript");
    p.Dir = a.Str("ExportInvoicesDir");
    p.Address = a.Str("ExportInvoicesAddress");
    p.Theme = a.Str("ExportInvoicesTheme");
    p.Body = a.Str("ExportInvoicesBody");
    p.FileType = a.Int("ExportInvoicesFileType", 0);
    p.EditLD = a.Int("ExportInvoicesEditLD", 0);
    p.UseZip = a.Bool("ExportInvoicesUseZip", false);
    p.AddHeader = a.Bool("ExportInvoicesAddHeader", true);
    p.UseNumberAsFilename = a.Bool("ExportInvoicesUseNumberAsFilename", false);
    p.CheckInDir = a.Bool("ExportInvoicesCheckInDir", false);
    p.CheckInMail = a.Bool("ExportInvoicesCheckInMail", false);
    p.CheckInMailProcessor = a.Bool("ExportInvoicesCheckInMailProcessor", false);
    return p;
}

// Writes every field, so a caller that changes one value should start from ReadOrgExportParams, or
// the others are overwritten with whatever p holds.
void WriteOrgExportParams(int64_t OrgID, const TOrgExportParams& p, TFbDatabase* DB)
{
    TAdv a{TOrgLookups(Db(DB)), OrgID};
    a.Set("ExportInvoicesVariant", QString::number(p.Variant));
    a.Set("ExportInvoicesScript", p.Script);
    a.Set("ExportInvoicesDir", p.Dir);
    a.Set("ExportInvoicesAddress", p.Address);
    a.Set("ExportInvoicesTheme", p.Theme);
    a.Set("ExportInvoicesBody", p.Body);
    a.Set("ExportInvoicesFileType", QString::number(p.FileType));
    a.Set("ExportInvoicesEditLD", QString::number(p.EditLD));
    a.Set("ExportInvoicesUseZip", ExportBool(p.UseZip));
    a.Set("ExportInvoicesAddHeader", ExportBool(p.AddHeader));
    a.Set("ExportInvoicesUseNumberAsFilename", ExportBool(p.UseNumberAsFilename));
    a.Set("ExportInvoicesCheckInDir", ExportBool(p.CheckInDir));
    a.Set("ExportInvoicesCheckInMail", ExportBool(p.CheckInMail));
    a.Set("ExportInvoicesCheckInMailProcessor", ExportBool(p.CheckInMailProcessor));
}

TOrgImportParams ReadOrgImportParams(int64_t OrgID, TFbDatabase* DB)
{
    TAdv a{TOrgLookups(Db(DB)), OrgID};
    TOrgImportParams p;
    // A text here, unlike the numeric variant of the export settings.
    p.Variant = a.Str("ImportInvoicesVariant");
    p.Script = a.Str("ImportInvoicesScript");
    p.OrvantaOrvanta = a.Bool("ImportInvoicesOrvantaOrvanta", false);
    p.AutoImport = a.Bool("ImportInvoicesAutoImport", false);
    p.FilePattern = a.Str("ImportInvoicesFilePattern");
    return p;
}

void WriteOrgImportParams(int64_t OrgID, const TOrgImportParams& p, TFbDatabase* DB)
{
    TAdv a{TOrgLookups(Db(DB)), OrgID};
    a.Set("ImportInvoicesVariant", p.Variant);
    a.Set("ImportInvoicesScript", p.Script);
    a.Set("ImportInvoicesOrvantaOrvanta", ImportBool(p.OrvantaOrvanta));
    a.Set("ImportInvoicesAutoImport", ImportBool(p.AutoImport));
    a.Set("ImportInvoicesFilePattern", p.FilePattern);
}

TOrgRefusalParams ReadOrgRefusalParams(int64_t OrgID, TFbDatabase* DB)
{
    TAdv a{TOrgLookups(Db(DB)), OrgID};
    // Filled by position: the script name must stay first and the mail address second, in the
    // order of the struct's members.
    return {a.Str("ExportRefusalScriptName"), a.Str("ExportRefusalEMail")};
}

void WriteOrgRefusalParams(int64_t OrgID, const TOrgRefusalParams& p, TFbDatabase* DB)
{
    TAdv a{TOrgLookups(Db(DB)), OrgID};
    a.Set("ExportRefusalScriptName", p.ScriptName);
    a.Set("ExportRefusalEMail", p.EMail);
}

// The first filled setting wins: script, then variant, then the flag. With script "a.pas" and
// variant "X" the answer is "a.pas"; with no script it is "X", even when the flag is set. An empty
// string means nothing is chosen.
QString GetOrgImportInvoicesVariant(int64_t OrgID, TFbDatabase* DB)
{
    const TOrgImportParams p = ReadOrgImportParams(OrgID, DB);
    if (!p.Script.isEmpty()) return p.Script;
    if (!p.Variant.isEmpty()) return p.Variant;
    if (p.OrvantaOrvanta) return QStringLiteral("CHECK_IMPORT_FROM_ORVANTA_TAG");
    return QString();
}

void SetNaklExporterSetup(std::function<void(TNaklExporter&)> Setup) { g_setup = std::move(Setup); }

// An empty result means no invoice produced an error line, which includes those skipped on
// purpose. Otherwise the lines are joined by a carriage return.
QString ExportOutInvoicesByOrgParams(const QList<int64_t>& IDs, TFbDatabase* DB)
{
    if (IDs.isEmpty()) return QStringLiteral("Не указаны накладные, которые надо экспортировать");
    TFbDatabase* db = Db(DB);
    QStringList errors;
    try {
        TMyWait wait(QStringLiteral("Экспорт накладных"));
        for (int64_t id : IDs) {
            // The inner try belongs to one invoice: its failure becomes an error line and the loop
            // goes on to the next ID.
            try {
                auto inv = ReadOutInvoice(db, id);
                if (inv->IsEmpty()) {
                    errors << QStringLiteral("Не найдена накладная под кодом ") + QString::number(id);
                    continue;
                }
                int64_t org = Key(*inv, "id_orgs");
                const int64_t consignee = Key(*inv, "id_orgs_consignee");
                TOrgExportParams p;
                if (consignee != 0) p = ReadOrgExportParams(consignee, db);
                // The consignee's settings come first, the organisation's are the fallback. With
                // id_orgs 10 and consignee 25, a variant of 2 at 25 is used and org becomes 25; a
                // variant of -1 at 25 makes the settings of 10 be read instead. The error text
                // below then names organisation 10.
                if (consignee != 0 && p.Variant != -1) org = consignee;
                else p = ReadOrgExportParams(org, db);
                if (p.Variant == -1) {
                    errors << QStringLiteral("Не прописано вариантов для организации ") + QString::number(org) +
                                  QStringLiteral(" (") + NameCode(db, "orgs", org).first + QLatin1Char(')');
                    continue;
                }
                // The Orvex system takes its invoices by its own exchange:
                // nothing to send and nothing to report here.
                if (p.Variant == 0) continue;
                // Variant 3 hands the whole job to the organisation's script. Null rows make the
                // script function read them itself, and the reopen answer is dropped since the
                // batch has no open data set to refresh.
                if (p.Variant == 3) {
                    bool reopen = false;
                    const QString e = ExportOutInvoicesScript(id, p.Script, QString(), nullptr, reopen, db);
                    if (!e.isEmpty()) errors << QStringLiteral("Накладная ") + QString::number(id) + QStringLiteral(": ") + e;
                    continue;
                }
                // Only 1 (the 1C table) and 2 (the product family's packet) build an exporter;
                // another number, such as 4, is passed over without an error line.
                if (p.Variant != 1 && p.Variant != 2) continue;
                std::unique_ptr<TNaklExporter> ex;
                if (p.Variant == 1) ex = std::make_unique<TNakl1CExporter>(db);
                else ex = std::make_unique<TNaklOrvExporter>(db);
                // Switched off before the invoice is set, because this export is to go by the
                // values copied from p, not by the settings the exporter remembers for an
                // organisation.
                ex->RestoreCurrClientIni = false;
                // Several routes may be ticked, but one is used: folder before built-in mail
                // before mail processor. With mail and processor ticked the result is 1; with none
                // it is -1.
                ex->SetOutputVariant(p.CheckInDir ? 0 : p.CheckInMail ? 1 : p.CheckInMailProcessor ? 2 : -1);
                ex->UseZip = p.UseZip;
                if (p.Variant == 1) ex->UseNumberAsFilename = p.UseNumberAsFilename;
                else ex->FileType = p.FileType;
                ex->Dir = p.Dir;
                ex->Address = p.Address;
                ex->Theme = p.Theme;
                ex->Body = p.Body;
                ex->Language = p.EditLD;
                ex->AddHeader = p.AddHeader;
                // Called after the stored settings are copied, so the hook can override them, and
                // before the invoice is loaded and exported.
                if (g_setup) g_setup(*ex);
                // False marks an outgoing invoice. It must come before DoExport, which works on
                // the invoice loaded here.
                ex->SetCurrentInvoice(id, false);
                ex->DoExport();
            } catch (const std::exception& e) {
                errors << QStringLiteral("Накладная ") + QString::number(id) + QStringLiteral(": ") + QString::fromUtf8(e.what());
            }
        }
    } catch (const std::exception& e) {
        // Reached by failures outside the per-invoice handling, such as in setting up the wait
        // indicator; lines gathered before that are kept.
        errors << QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what());
    }
    return errors.join(QLatin1Char('\r'));
}

// Returns an empty string on success, else the error text. Reading the invoice happens before the
// try, so a database error there reaches the caller as an exception; the batch turns it into an
// error line.
QString ExportOutInvoicesScript(int64_t IDInvoice, const QString& ScriptFile, const QString& ScriptName, TDataSet* Rows,
                                bool& NeedReopen, TFbDatabase* DB)
{
    Q_UNUSED(ScriptName);
    NeedReopen = false;
    TFbDatabase* db = Db(DB);
    auto inv = ReadOutInvoice(db, IDInvoice);
    if (inv->IsEmpty()) return QStringLiteral("Не найден расходный документ с ID =") + QString::number(IDInvoice);
    // The script's name comes from the shared settings of an organisation:
    // only files of the scripts folders are run.
    if (!IsSafeScriptName(ScriptFile)) return QStringLiteral("Скрипт должен находиться в папке скриптов: ") + ScriptFile;
    TMyFastScript script;
    TClientDataSet copy;
    QString result;
    try {
        script.AllowPlainPath = false;
        script.LoadFromFile(ScriptFile);
        // Without rows from the caller, the invoice's own are read into a local set that lives
        // only for this call. Change logging is turned off, and the cursor is put on the first row
        // before the script sees them. Rows supplied by the caller are passed as they are, cursor
        // position included.
        if (!Rows) {
            ReadNaklRows(db, IDInvoice, false, copy);
            copy.LogChanges = false;
            copy.First();
            Rows = &copy;
        }
        const int64_t org = Key(*inv, "id_orgs"), consignee = Key(*inv, "id_orgs_consignee");
        const int64_t reason = Key(*inv, "id_doc_reasons"), storage = Key(*inv, "id_storage");
        const auto orgNC = NameCode(db, "orgs", org), consNC = NameCode(db, "orgs", consignee);
        // The storage is looked up in orgs too: its ID is a key of that table.
        const auto reasonNC = NameCode(db, "doc_reasons", reason), storageNC = NameCode(db, "orgs", storage);
        auto field = [&](const char* n) { return inv->FieldByName(QString::fromLatin1(n))->Value(); };
        // The names and types here are what export scripts refer to, so renaming one breaks the
        // scripts that use it. The organisation's mail address is read from its export settings on
        // each run of this lambda, the consignee's only when there is one.
        auto vars = [&] {
            script.SetVariable(QStringLiteral("VariantName"), QStringLiteral("String"), Variant(script.ScriptName));
            script.SetVariable(QStringLiteral("VariantFile"), QStringLiteral("String"), Variant(ScriptFile));
            script.SetVariable(QStringLiteral("ExportEMAIL"), QStringLiteral("String"),
                               Variant(ReadOrgExportParams(org, db).Address));
            script.SetVariable(QStringLiteral("exportAgent"), QStringLiteral("Int64"), Variant(org));
            script.SetVariable(QStringLiteral("exportAgentName"), QStringLiteral("String"), Variant(orgNC.first));
            script.SetVariable(QStringLiteral("exportAgentCODE"), QStringLiteral("String"), Variant(orgNC.second));
            script.SetVariable(QStringLiteral("exportAgent2"), QStringLiteral("Int64"), Variant(consignee));
            script.SetVariable(QStringLiteral("exportAgent2Name"), QStringLiteral("String"), Variant(consNC.first));
            script.SetVariable(QStringLiteral("exportAgent2CODE"), QStringLiteral("String"), Variant(consNC.second));
            script.SetVariable(QStringLiteral("ExportEMAIL2"), QStringLiteral("String"),
                               Variant(consignee ? ReadOrgExportParams(consignee, db).Address : QString()));
            script.SetVariable(QStringLiteral("exportNakladID"), QStringLiteral("Int64"), Variant(IDInvoice));
            script.SetVariable(QStringLiteral("exportNakladISChanged"), QStringLiteral("Boolean"), Variant(false));
            script.SetVariable(QStringLiteral("exportNakladNom"), QStringLiteral("Integer"), field("number_doc"));
            script.SetVariable(QStringLiteral("ExportNakladID_DOC"), QStringLiteral("String"), Variant(field("number_doc_ext").ToString()));
            script.SetVariable(QStringLiteral("ExportNakladDATA"), QStringLiteral("TDateTime"), field("date_doc"));
            script.SetVariable(QStringLiteral("ExportNakladOsn"), QStringLiteral("Int64"), Variant(reason));
            script.SetVariable(QStringLiteral("ExportNakladOsnov"), QStringLiteral("String"), Variant(reasonNC.first));
            script.SetVariable(QStringLiteral("ExportNakladOsnovCODE"), QStringLiteral("String"), Variant(reasonNC.second));
            script.SetVariable(QStringLiteral("ExportNakladFACTURA"), QStringLiteral("String"), Variant(field("number_fact").ToString()));
            script.SetVariable(QStringLiteral("ExportNakladSklad"), QStringLiteral("Int64"), Variant(storage));
            script.SetVariable(QStringLiteral("ExportNakladSrok"), QStringLiteral("TDateTime"), field("pay_deadline"));
            script.SetVariable(QStringLiteral("ExportNakladID_USER"), QStringLiteral("Int64"), Variant(Key(*inv, "id_db_users")));
            script.SetVariable(QStringLiteral("ExportSklad"), QStringLiteral("Int64"), Variant(storage));
            script.SetVariable(QStringLiteral("ExportSkladName"), QStringLiteral("String"), Variant(storageNC.first));
            script.SetVariable(QStringLiteral("ExportSkladCODE"), QStringLiteral("String"), Variant(storageNC.second));
            // The one variable that is read back: a script sets it to true to ask the caller to
            // reopen its data.
            script.SetVariable(QStringLiteral("VarNeedReopen"), QStringLiteral("Boolean"), Variant(false));
        };
        script.AddObject(QStringLiteral("Dataset"), Rows);
        vars();
        // On a compile error nothing is executed, and NeedReopen stays false as set at the start.
        if (!script.Compile()) return script.GetErrorString();
        // Set once before Compile so that the script text can refer to the names, and again here
        // so that execution starts from these values.
        vars();
        script.Execute();
        if (!script.ErrorMsg.isEmpty()) result = script.GetErrorString();
        // Read even when the script reported an error, since it may have changed data before
        // failing. If an exception is thrown earlier, NeedReopen stays false.
        NeedReopen = script.GetVariable(QStringLiteral("VarNeedReopen")).ToBool();
    } catch (const std::exception& e) {
        // Appended, not assigned, so an error text already taken from the script is kept.
        result += QString::fromUtf8(e.what());
    }
    return result;
}
