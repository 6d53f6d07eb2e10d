/*
 * Sends requests to suppliers by running a configured script over each one, and supplies the SQL
 * for the request headers and rows. ExportOnePreq takes a named lock, rereads the request,
 * resolves address, script and report, runs the main script, stamps DATE_SENT and then runs an
 * optional additional script. A script failure before the stamp leaves the request unsent, so
 * ExportAllNotSentOutPreqs picks it up on its next run; a failure of the additional script has its
 * own exception type and counts as sent. Progress and errors go to the ExportOnePreq log.
 */
#include "inventory/PReqElement.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocStamp.h"
#include "reports/manager/RepoManager.h"
#include "scripting/MyFastScript.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"

#include <QFile>
#include <memory>

namespace {
// One name serves all requests, so two different requests are not sent at the same time either.
const QString kLockName = QStringLiteral("ExportOnePreq");

// The tail shared by the three look-ups of the sending parameters.
QString ParamsTail()
{
    // Callers rely on the aliases a, b and c in their select lists and conditions; NotSentOutPreqs
    // builds on this text too. The inner join drops a request whose organisation is missing, while
    // the left join keeps one without a price list so that the organisation's values can apply.
    return QStringLiteral("OUT_PREQ") + QStringLiteral(" a ") + QStringLiteral(" join orgs b on a.id_orgs = b.id ") +
           QStringLiteral(" left join prices_headers c on a.id_prices_headers = c.id ");
}

// Null when there is no data module, so callers test the result and carry on without settings.
TMyDBIniFile* SharedIni()
{
    TDM* dm = DM();
    return dm ? dm->Ini() : nullptr;
}

// The log "ExportOnePreq", one line per step.
struct TPReqLog {
    TLogFile Log{QStringLiteral("ExportOnePreq"), int64_t(10000000)};
    void Add(const QString& Text) { Log.AddStr(Text); }
};

// What the main and the additional script are given: the address, the
// original-prices flag, "VAR" + column of every non-null header value, the
// rows as Dataset and the report file.
struct TPReqScriptRun {
    // Members are destroyed in reverse order: Report goes before the Rows it reads, and Script
    // goes last. Each script gets a new instance, so no variable passes from the main script to
    // the additional one.
    TMyFastScript Script;
    std::unique_ptr<TClientDataSet> Rows;
    std::unique_ptr<TRepoManager> Report;
    QString ReportFile;
};

// Rows and ReportFile must be filled before this call, because their current values are handed
// over here.
void SetScriptVariables(TPReqScriptRun& Run, tk5RefElementPReq& El, const QString& EMail, bool OriginalPrices)
{
    TMyFastScript& s = Run.Script;
    s.SetVariable(QStringLiteral("VarExportEMail"), QStringLiteral("string"), Variant(EMail));
    s.SetVariable(QStringLiteral("VarExportOutPreqOriginalPrices"), QStringLiteral("boolean"), Variant(OriginalPrices));
    for (int i = 0; i < El.GetValueCount(); ++i) {
        const Variant v = El.GetValue(i);
        // A null column declares no variable at all: while DATE_SENT is null, the script has no
        // variable for it. A script that uses an optional column has to allow for that.
        if (v.IsEmptyOrNull()) continue;
        s.SetVariable(QStringLiteral("VAR") + El.GetValueName(i), QStringLiteral("Variant"), v);
    }
    // The script borrows the pointer; Run.Rows keeps ownership and has to live until execution
    // ends.
    s.SetVariable(QStringLiteral("Dataset"), QStringLiteral("TDataset"), Variant::FromObject(Run.Rows.get()));
    s.SetVariable(QStringLiteral("VarExportReport"), QStringLiteral("string"), Variant(Run.ReportFile));
}

// Loads and compiles the script named by data: only inside the scripts
// folders or the catalogue, never as a path of its own.
void LoadPReqScript(TPReqScriptRun& Run, const QString& Name)
{
    // The name is checked before anything is read, and the error carries the name so that the
    // setting can be found.
    if (!IsSafeScriptName(Name))
        throw Exception(QStringLiteral("Скрипт должен находиться в папке скриптов: ") + Name);
    // Has to be set before LoadFromFile, which is the call it restricts.
    Run.Script.AllowPlainPath = false;
    Run.Script.LoadFromFile(Name);
    Run.Script.ScriptName = Name;
}

void CompileAndRun(TPReqScriptRun& Run, tk5RefElementPReq& El, const QString& EMail, bool OriginalPrices, TPReqLog& Log,
                   const QString& ExecuteLine)
{
    // Declared before compiling so that the script may use them, set again after.
    SetScriptVariables(Run, El, EMail, OriginalPrices);
    // RaiseErrorStr turns a failed compilation into an exception, so Execute is not reached.
    if (!Run.Script.Compile()) Run.Script.RaiseErrorStr();
    SetScriptVariables(Run, El, EMail, OriginalPrices);
    Log.Add(ExecuteLine);
    // Text left from compiling would otherwise be taken for a failure of the run.
    Run.Script.ErrorMsg.clear();
    Run.Script.Execute();
    // The run reports trouble through ErrorMsg. Raising it here is what keeps ExportOnePreq from
    // stamping a request whose script failed.
    if (!Run.Script.ErrorMsg.isEmpty()) throw Exception(Run.Script.ErrorMsg);
    Log.Add(QStringLiteral("end"));
}

// The PDF of the request: the report group "Заявка", variant ReportName, the
// header values as "VAR" variables (nulls too) and the rows, exported to
// "<temp>Заявка <ID>.PDF". A report that writes no file raises.
void ExportReport(TPReqScriptRun& Run, tk5RefElementPReq& El, const QString& ReportName)
{
    // The manager is kept in Run and not in a local, so it stays alive while the script runs.
    Run.Report = std::make_unique<TRepoManager>();
    TRepoManager& m = *Run.Report;
    m.GroupName = QStringLiteral("Заявка");
    m.CurrentReportName = ReportName;
    m.CurrentReportType = rtQR;
    for (int i = 0; i < El.GetValueCount(); ++i) m.SetVariable(QStringLiteral("VAR") + El.GetValueName(i), El.GetValue(i));
    m.DataSet = Run.Rows.get();
    QStringList hints;
    m.OnHint = [&hints](TRepoHintKind, const QString&, const QString& Message, int) { hints << Message; };
    m.ExportFileName = GetTempFolder() + QStringLiteral("Заявка ") + El.ID() + QStringLiteral(".PDF");
    // The name repeats for the same request, so a PDF left by an earlier export would satisfy the
    // existence check below and go out with old contents.
    QFile::remove(m.ExportFileName);
    m.Execute(5);
    // The file's presence is the test of success; messages collected through OnHint are joined
    // with "; " and added to the error.
    if (!QFile::exists(m.ExportFileName))
        throw Exception(QStringLiteral("Не удалось сформировать отчет \"") + ReportName + QStringLiteral("\"") +
                        (hints.isEmpty() ? QString() : QStringLiteral(": ") + hints.join(QStringLiteral("; "))));
    // Set only once the file exists. SetScriptVariables then passes it on as VarExportReport,
    // which stays empty when no report is configured.
    Run.ReportFile = m.ExportFileName;
}
}  // namespace

tk5RefElementPReq::tk5RefElementPReq(QObject* Owner) : TznRefElement(Owner) {}

// Only can_use = 1 reads as ready; 0 and NULL both read as not ready. Quantities are cast to tdbl
// before multiplying. preq_sum uses the request's price and preq_sum_pr the original one; for a
// request without rows both are NULL while rows_count is 0.
QString PReqHeadersSQL()
{
    return QStringLiteral(
        "select z.*,\n"
        " case z.can_use when 1 then 'Готова' else 'Не готова' end as can_use_text,\n"
        " usr.name as name_user,\n"
        " (select name from orgs where id = z.id_orgs) as name_org,\n"
        " (select name from orgs where id = z.id_storage) as name_storage,\n"
        " (select count(*) from out_preq_rows zr where zr.id_out_preq = z.id) as rows_count,\n"
        " (select sum(cast(zr.quantity as tdbl) * zr.price) from out_preq_rows zr where zr.id_out_preq = z.id) as preq_sum,\n"
        " (select sum(cast(zr.quantity as tdbl) * zr.price_original) from out_preq_rows zr where zr.id_out_preq = z.id) as preq_sum_pr,\n"
        " (select code from prices_headers ph where z.id_prices_headers = ph.id) as code_prices_headers\n"
        "from out_preq z\n"
        " left join db_users usr on z.id_db_users = usr.id\n");
}

// Takes the request ID as :id. Names stored in the request row win, then those of the current
// price row, then those of the removed one. For a row found only in prices_rows_del, actual is 0
// and price_pr comes from pr_old, while isliveneed and nds are NULL because they are read from the
// current goods only.
QString PReqRowsSQL()
{
    // The price-list row is looked up among the current rows (pr) and among
    // the rows removed from price lists (pr_old), each with its directories.
    return QStringLiteral(
        "select zr.*,\n"
        " coalesce(zr.name, g.name, g_old.name) as name1,\n"
        " coalesce(zr.name_producer, p.name, p_old.name) as name_producer1,\n"
        " coalesce(zr.name_country, c.name, c_old.name) as name_country1,\n"
        " coalesce(pr.name_original, pr_old.name_original) as name_goods_pr,\n"
        " coalesce(pr.name_producer_original, pr_old.name_producer_original) as name_producers_pr,\n"
        " coalesce(pr.name_country_original, pr_old.name_country_original) as name_countries_pr,\n"
        " coalesce(gx.name, gx_old.name) as name_goods_sx,\n"
        " coalesce(px.name, px_old.name) as name_producers_sx,\n"
        " coalesce(cx.name, cx_old.name) as name_countries_sx,\n"
        " g.isliveneed, g.nds,\n"
        " coalesce(pr.isliveneed, pr_old.isliveneed) as isliveneed_pr,\n"
        " coalesce(pr.nds, pr_old.nds) as nds_pr,\n"
        " coalesce(pr.price, pr_old.price) as price_pr,\n"
        " coalesce(pr.price_first, pr_old.price_first) as price_first_pr,\n"
        // The supplier-side goods keep only a name: no life-saving mark, no VAT.
        " cast(null as smallint) as isliveneed_sx,\n"
        " cast(null as smallint) as nds_sx,\n"
        " cast(zr.quantity as tdbl)* zr.price as Row_sum,\n"
        " cast(zr.quantity as tdbl)* coalesce(pr.price, pr_old.price) as Row_sum_pr,\n"
        " case when pr.id is not null then 1 else 0  end as actual,\n"
        " coalesce(pr.code, pr_old.code) as price_code,\n"
        " coalesce(pr.code_goods, pr_old.code_goods) as price_code_goods,\n"
        " coalesce(pr.code_producer, pr_old.code_producer) as price_code_producer,\n"
        " coalesce(pr.code_country, pr_old.code_country) as price_code_country,\n"
        " coalesce(pr.barcode, pr_old.barcode) as price_barcode,\n"
        " coalesce(pr.seria, pr_old.seria) as price_seria\n"
        "from OUT_PREQ_ROWS zr\n"
        " join OUT_PREQ z on zr.id_out_preq = z.id\n"
        " left join prices_rows pr on pr.id = zr.id_prices_rows\n"
        " left join goods g on g.id = pr.id_goods\n"
        " left join producers p on p.id = pr.id_producers\n"
        " left join countries c on c.id = p.id_countries\n"
        " left join GOODS_sx gx on gx.id = pr.id_GOODS_sx\n"
        " left join producers_sx px on px.id = pr.id_producers_sx\n"
        " left join countries_sx cx on cx.id = pr.id_countries_sx\n"
        " left join prices_rows_del pr_old on pr_old.id = zr.id_prices_rows\n"
        " left join goods g_old on g_old.id = pr_old.id_goods\n"
        " left join producers p_old on p_old.id = pr_old.id_producers\n"
        " left join countries c_old on c_old.id = p_old.id_countries\n"
        " left join GOODS_sx gx_old on gx_old.id = pr_old.id_GOODS_sx\n"
        " left join producers_sx px_old on px_old.id = pr_old.id_producers_sx\n"
        " left join countries_sx cx_old on cx_old.id = pr_old.id_countries_sx\n"
        "where z.id = :id");
}

QString tk5RefElementPReq::SQLText() { return PReqHeadersSQL(); }
// ExportOnePreq also uses this text for the Dataset given to scripts and reports, so renaming a
// column here affects them as well.
QString tk5RefElementPReq::SQLTextDetail() { return PReqRowsSQL(); }

TDateTime tk5RefElementPReq::DateSent() const
{
    const Variant v = GetValue(QStringLiteral("DATE_SENT"));
    // Zero means not sent; SetDateSent makes the reverse conversion and stores 0 as NULL.
    return v.IsEmptyOrNull() ? TDateTime(0) : AsDateTime(QStringLiteral("DATE_SENT"));
}

void tk5RefElementPReq::SetDateSent(TDateTime Value)
{
    // The sending is done: its mark must not wait for, nor overwrite, an edit
    // made elsewhere meanwhile.
    Variant res;
    // Writing NULL makes the request unsent again, so NotSentOutPreqs can select it once more.
    DMI()->ExecSQL(QStringLiteral("update out_preq set date_sent = :date_sent where id = :id"),
                   {Value == 0 ? Variant::Null() : Variant::FromDateTime(Value), Variant(IDInt())}, res);
    // Setting the same ID again rereads the header, so GetValue returns the new date.
    SetID(ID());
    // The owner's list is refreshed only while updates are not disabled.
    if (FDisableCount == 0)
        if (IznRefControlInterface* c = OwnerControl()) c->RefreshRecord(FID);
}

QString tk5RefElementPReq::DocumentCaption(bool Detail)
{
    if (Detail) return QStringLiteral("строка заявки поставщику (ID = ") + IDDetail() + QLatin1Char(')');
    const Variant date = GetValue(QStringLiteral("DATE_DOC"));
    return DocCaption(QStringLiteral("заявка поставщику"), AsString(QStringLiteral("NUMBER_DOC")),
                      date.IsEmptyOrNull() ? 0 : AsDateTime(QStringLiteral("DATE_DOC")), IDInt());
}

// Every failure leaves as an exception after being logged, and the type tells the caller what
// happened: EPReqSendBusy when another run holds the lock, ExceptionCantUse for a request not
// marked ready, EPReqAdvScriptFailed when the sending itself succeeded.
void tk5RefElementPReq::ExportOnePreq()
{
    TPReqLog log;
    log.Add(QStringLiteral("Старт"));
    TDM* dm = DM();
    // Tells the handlers whether this call owns the lock. When LockParam is refused the lock
    // belongs to another run and must not be released here.
    bool locked = false;
    try {
        if (!dm) throw Exception(QStringLiteral("Нет подключения к базе данных"));
        if (!dm->LockParam(kLockName)) throw EPReqSendBusy();
        locked = true;
        const QString id = ID();
        if (id.isEmpty()) throw Exception(QStringLiteral("Заявка не указана"));
        log.Add(QStringLiteral("ID=") + id);
        SetID(id);  // the values as they are now
        if (!IsValidID(id)) throw Exception(QStringLiteral("Заявка с кодом ") + id + QStringLiteral("не найдена"));
        if (!AsBool(QStringLiteral("CAN_USE")))
            throw ExceptionCantUse(QStringLiteral("Заявка ") + id + QStringLiteral(" отмечена как неоформленная"));

        const TVariantDynArray key{Variant(IDToInt(id))};
        // Each look-up prefers the price list's value and falls back to the organisation's.
        // coalesce skips only NULL, so a blank text on the price list hides the organisation's
        // value and is then treated as not set.
        auto lookUp = [&](const char* First) {
            return AsStringOf(DMI()->QueryValue(QString::fromLatin1(First) + ParamsTail() + QStringLiteral(" where a.id = :id"), key));
        };
        const QString email = lookUp("select coalesce(c.export_out_preq_email,b.export_out_preq_email)  from ");
        log.Add(QStringLiteral("export_email: ") + email);
        if (email.trimmed().isEmpty()) throw Exception(QStringLiteral("Не прописан адрес для экспорта заявки"));
        QString script = lookUp("select coalesce(c.export_out_preq_filename,b.export_out_preq_filename) from ");
        log.Add(QStringLiteral("export_filename: ") + script);
        TMyDBIniFile* ini = SharedIni();
        // The script has a third source, the program settings; the address has none and its
        // absence ends the export.
        if (script.trimmed().isEmpty() && ini) script = ini->ExportOutPreqFilename();
        if (script.trimmed().isEmpty()) throw Exception(QStringLiteral("Не прописан скрипт для экспорта заявки"));
        // An empty report name is allowed: no PDF is made and the script still runs.
        const QString report = lookUp("select coalesce(c.export_out_preq_reportname,b.export_out_preq_reportname) from ");
        log.Add(QStringLiteral("export_reportname: ") + report);
        const bool originalPrices = ini && ini->ExportOutPreqOriginalPrices();
        const QString rowsSQL = SQLTextDetail();

        {
            // The inner scope releases the script, rows and report before the additional script
            // starts.
            TPReqScriptRun run;
            LoadPReqScript(run, script.trimmed());
            // Loaded before both the report and the script, since each of them reads these rows.
            run.Rows.reset(DMI()->ReadQuery(rowsSQL, key));
            if (!report.trimmed().isEmpty()) {
                // The report precedes the script because the script receives the name of the
                // finished file.
                ExportReport(run, *this, report.trimmed());
                log.Add(QStringLiteral("report: ") + run.ReportFile);
            }
            CompileAndRun(run, *this, email, originalPrices, log, QStringLiteral("execute... "));
            // Reached only when the script ended without an error, so the stamp means that the
            // script did its work.
            SetDateSent(Now());
        }

        // A blank setting, or no settings at all, switches the additional script off.
        const QString adv = ini ? ini->ExportOutPreqAdvFilename().trimmed() : QString();
        if (!adv.isEmpty()) {
            log.Add(QStringLiteral("exportoutpreqadvfilename:") + adv);
            // The request is already stamped here, so any failure is rethrown under its own type,
            // which the batch counts as sent. The outer handlers still log it and release the
            // lock.
            try {
                TPReqScriptRun run;
                LoadPReqScript(run, adv);
                // The rows are read anew, so changes the main script made to its Dataset do not
                // reach this one.
                run.Rows.reset(DMI()->ReadQuery(rowsSQL, key));
                if (!report.trimmed().isEmpty()) {
                    log.Add(QStringLiteral("export_reportname: ") + report);
                    ExportReport(run, *this, report.trimmed());
                    log.Add(QStringLiteral("report: ") + run.ReportFile);
                }
                CompileAndRun(run, *this, email, originalPrices, log, QStringLiteral("Execute"));
            } catch (const Exception& e) {
                throw EPReqAdvScriptFailed(QStringLiteral("Заявка отправлена, дополнительный скрипт завершился с ошибкой: ") + e.Message());
            } catch (const std::exception& e) {
                throw EPReqAdvScriptFailed(QStringLiteral("Заявка отправлена, дополнительный скрипт завершился с ошибкой: ") +
                                           QString::fromUtf8(e.what()));
            }
        }
        // Cleared before the unlock, so that an exception from UnLockparam does not make the
        // handlers try to unlock again.
        locked = false;
        dm->UnLockparam(kLockName);
        log.Add(QStringLiteral("finish"));
    } catch (const Exception& e) {
        log.Add(QStringLiteral("Ошибка: ") + e.Message());
        if (locked) {
            // A failing unlock is swallowed here, so the bare throw below passes on the original
            // error.
            try {
                dm->UnLockparam(kLockName);
            } catch (...) {
            }
        }
        throw;
    } catch (const std::exception& e) {
        // Does the same for exceptions outside the Exception hierarchy, which carry their text in
        // what().
        log.Add(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
        if (locked) {
            try {
                dm->UnLockparam(kLockName);
            } catch (...) {
            }
        }
        throw;
    }
}

// Selects requests that are ready, unsent and have an address and a script from some source, in
// line with the checks of ExportOnePreq. SQL tests only for NULL, though, so a request with a
// blank address is listed and then fails when it is sent.
QList<int64_t> NotSentOutPreqs()
{
    TMyDBIniFile* ini = SharedIni();
    // Without settings the default is empty; nullif turns that into NULL, so an absent default
    // does not count as a script. The cast gives the bare parameter a type.
    const QString def = ini ? ini->ExportOutPreqFilename() : QString();
    // The default script's name is a parameter, never part of the text.
    const QString sql = QStringLiteral("select a.id  from ") + ParamsTail() +
                        QStringLiteral(" where a.can_use = 1 and a.date_sent is null ") +
                        QStringLiteral(" and coalesce(c.export_out_preq_email,b.export_out_preq_email) is not null") +
                        QStringLiteral(" and coalesce(c.export_out_preq_filename,b.export_out_preq_filename,"
                                       "nullif(cast(:def_filename as varchar(300)),'')) is not null");
    std::unique_ptr<TClientDataSet> ds(TznRefElement::DMI()->ReadQuery(sql, {Variant(def)}));
    QList<int64_t> ids;
    // The IDs are copied out before any sending starts, so stamping DATE_SENT does not disturb the
    // batch's loop.
    for (ds->First(); !ds->Eof(); ds->Next()) ids << ds->Fields(0)->AsLargeInt();
    return ids;
}

// Returns only when no request failed; otherwise it throws after trying the whole list. A busy
// lock ends the batch at once.
int ExportAllNotSentOutPreqs(bool ShowWait)
{
    std::unique_ptr<TMyWait> wait;
    if (ShowWait) {
        wait = std::make_unique<TMyWait>(QStringLiteral("Идет экспорт заявок"));
        wait->SetAdvancedText(QStringLiteral("Запрос списка"));
    }
    const QList<int64_t> ids = NotSentOutPreqs();
    SaveToLog(QStringLiteral("ExportOnePreq"),
              QStringLiteral("ExportAllNotSentOutPreqs: к отправке ") + QString::number(ids.size()));
    if (wait) {
        wait->SetAdvancedText(wait->AdvancedText() + QStringLiteral(" ( ") + QString::number(ids.size()) + QStringLiteral(" записей )"));
        wait->SetProgressBounds(0, int(ids.size()));
        wait->ShowProgress();
    }
    // One element serves all requests: SetIDInt switches it, and ExportOnePreq rereads the values
    // before using them.
    tk5RefElementPReq el;
    int sent = 0, failed = 0;
    for (int64_t id : ids) {
        // The two specific types must be caught before Exception, or a busy lock and a failed
        // additional script would both be counted as failed requests.
        try {
            el.SetIDInt(id);
            el.ExportOnePreq();
            ++sent;
        } catch (const EPReqSendBusy&) {
            throw;  // another run sends: nothing of this one can go
        } catch (const EPReqAdvScriptFailed&) {
            ++sent;  // sent; the additional script's failure is in the log
        } catch (const Exception&) {
            ++failed;  // logged by the sending; the next request goes on
        } catch (const std::exception&) {
            ++failed;
        }
        // Also reached after a failed request, so the bar still runs to the full count.
        if (wait) wait->IncProgress();
    }
    // Logged before the exception below: with 5 requests and one failure the log says 4 of 5 and
    // the exception 1 of 5.
    SaveToLog(QStringLiteral("ExportOnePreq"), QStringLiteral("ExportAllNotSentOutPreqs: отправлено ") + QString::number(sent) +
                                                   QStringLiteral(" из ") + QString::number(ids.size()));
    // The wait window is closed first, so it is gone before the error or the hint appears.
    wait.reset();
    if (failed > 0)
        throw Exception(QStringLiteral("Не отправлено заявок: ") + QString::number(failed) + QStringLiteral(" из ") +
                        QString::number(ids.size()) + QStringLiteral(" (см. журнал ExportOnePreq)"));
    // With no failures sent equals ids.size(), so the figure shown is right; an empty list reports
    // 0.
    CreateHintI(QStringLiteral("Отправлено ") + QString::number(ids.size()) + QStringLiteral(" заявок"));
    return sent;
}

void RegisterPReqRights()
{
    TAccessRightInfo info;
    info.Key = QStringLiteral("REPORTS:PREQLIST");
    info.Caption = QStringLiteral("Заявки");
    info.Hint = QStringLiteral("Доступ к исходящим заявкам (поставщикам)");
    // The right is registered as granted by default.
    info.DefaultValue = true;
    RegisterAccessRight(info);
}
