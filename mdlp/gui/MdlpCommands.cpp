/*
 * Runs the MDLP operations behind the menu and reports their outcome as desktop alerts.
 * RegisterMdlpCommands binds action names to handlers; a handler fetches the shared client, the
 * data module or both, and returns silently if one it needs is null. It then opens a TMyWait,
 * passes the wait's handle to the worker function and turns the result into an alert. Commands
 * that use the client call warnSandbox first, which shares one process-wide flag. Where the result
 * arrives as a value, an inner block closes the wait before the alert appears.
 */
#include "mdlp/gui/MdlpCommands.h"

#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MenuOperations.h"
#include "datamodule/DataModule.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpIncomeDocs.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/MdlpMarksIO.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpTickets.h"
#include "mdlp/gui/LoadJournalDialog.h"

#include <atomic>

namespace {
// Shared by the commands that talk to the service and never reset, so the notice is not repeated
// until the program restarts.
std::atomic<bool> g_sandboxShown{false};

// The sandbox is named once a run: in the log and in a warning alert.
void warnSandbox(const MdlpClient& Client)
{
    // The order of the two tests matters: exchange runs only for a sandbox client, so a call with
    // an ordinary client does not use up the single notice. Exchange also tests and sets in one
    // step, so of two simultaneous callers only one gets past this line.
    if (!Client.Config().Sandbox || g_sandboxShown.exchange(true)) return;
    const QString text = QStringLiteral("Работа с песочницей МДЛП (") + Client.GetApiAddress() + QStringLiteral(")");
    SaveToLog(QStringLiteral("MDLPQueryData"), text);
    ShowDesktopAlert(text, QStringLiteral("МДЛП"), -1, QString(), mtWarning);
}
}  // namespace

void RunMdlpTokensCommand()
{
    MdlpClient* client = MdlpModuleClient();
    if (!client) return;
    warnSandbox(*client);
    QList<TMdlpTokenResult> results;
    {
        const QList<QPair<int64_t, QString>> orgs = MdlpOwnOrganisations();
        TMyWait wait(QStringLiteral("Идет получение токенов МДЛП"), nullptr, nullptr, true);
        // The bar's range is the number of organisations, so the list has to be read before this
        // point.
        wait.SetProgressBarMax(int(orgs.size()));
        results = CreateMdlpTokens(*client, orgs, wait.Handle().get());
    }
    // An empty result list counts as not successful: with no organisations processed the loop
    // below has nothing to test, and without this start value the alert would look like a success.
    // One failed organisation among several also turns the whole alert into a warning.
    bool allOk = !results.isEmpty();
    for (const TMdlpTokenResult& r : results) allOk = allOk && r.Ok;
    ShowDesktopAlert(MdlpTokensText(results), QStringLiteral("Токены МДЛП"), -1, QString(), allOk ? mtInformation : mtWarning);
}

void RunMdlpJournalCommand(TMdlpJournalRun Run, TOutDocType OutDocType, QWidget* Parent)
{
    MdlpClient* client = MdlpModuleClient();
    TDM* dm = DM();
    if (!client || !dm) return;
    warnSandbox(*client);
    bool reload = false;
    // The question comes before the wait window opens, so cancelling ends the command with no work
    // started. For the plain load runs the dialog is skipped by short-circuit and reload stays
    // false.
    if ((Run == mjrReloadIncome || Run == mjrReloadOutcome) && !AskLoadJournalParams(Parent, reload)) return;
    TMdlpRunReport r;
    {
        TMyWait wait(MdlpJournalWaitCaption(Run, OutDocType), nullptr, nullptr, true);
        wait.Handle()->SetTimerActive(true);
        TMdlpJournals journals(*client, dm->GetFibDB());
        r = RunMdlpJournal(journals, Run, OutDocType, reload, wait.Handle().get());
    }
    // Outcomes other than success and error fall through to a warning, so a new outcome value
    // would be shown as a warning until it gets its own branch here. The display time comes from
    // the report, while the other commands pass -1.
    const TMsgDlgType type = r.Outcome == mroSuccess ? mtCustom : r.Outcome == mroError ? mtError : mtWarning;
    ShowDesktopAlert(r.Message, r.Header, r.DisplayTime, QString(), type);
}

void RunMdlpSecondaryCommand()
{
    // Only the database is needed here, so the command works without an MDLP client and gives no
    // sandbox notice.
    TDM* dm = DM();
    if (!dm) return;
    TSecondaryCheckResult r;
    {
        TMyWait wait(QStringLiteral("Идет проверка статусов марок во вторичных приходах"), nullptr, nullptr, true);
        r = CheckMarkStatusSecondary(dm->GetFibDB(), wait.Handle().get());
    }
    // Failure arrives as a flag with its text, and the counters are shown only when it is clear.
    // With 3 changed of 10 checked the alert reads "Изменено: 3 из 10".
    if (r.Failed)
        ShowDesktopAlert(r.Error, QStringLiteral("Ошибка проверки статусов марок во вторичных приходах"), -1, QString(), mtError);
    else
        ShowDesktopAlert(QStringLiteral("Изменено: ") + QString::number(r.ChangedCNT) + QStringLiteral(" из ") +
                             QString::number(r.CheckedCNT),
                         QStringLiteral("Проверка статусов марок во вторичных приходах"), -1, QString(), mtCustom);
}

void RunMdlpRequestIDCommand()
{
    MdlpClient* client = MdlpModuleClient();
    TDM* dm = DM();
    if (!client || !dm) return;
    warnSandbox(*client);
    try {
        // The wait lives inside the try block, so an exception destroys it before a handler runs
        // and the alert is not shown over an open wait window. Alerts sent through the callback,
        // in contrast, appear while the wait is still open.
        TMyWait wait(QStringLiteral("Идет проверка REQUEST_ID"), nullptr, nullptr, true);
        wait.Handle()->SetTimerActive(true);
        CheckRequestID(*client, dm->GetFibDB(), wait.Handle().get(), [](const QString& Header, const QString& Text) {
            ShowDesktopAlert(Text, Header, -1, QString(), mtCustom);
        });
    } catch (const EAbort& e) {
        ShowDesktopAlert(e.Message(), QStringLiteral("Исправление REQUEST_ID"), -1, QString(), mtWarning);
    } catch (const Exception& e) {
        ShowDesktopAlert(e.Message(), QStringLiteral("Исправление REQUEST_ID"), -1, QString(), mtError);
    }
}

void RunMdlpOutcomeDocsCommand()
{
    MdlpClient* client = MdlpModuleClient();
    TDM* dm = DM();
    if (!client || !dm) return;
    warnSandbox(*client);
    // Kind 0 gives information, 1 a warning and any other number an error. The lambda stands
    // outside the try block because the last handler uses it too, passing 2 to get an error alert.
    const auto alert = [](int Kind, const QString& Text) {
        ShowDesktopAlert(Text, QStringLiteral(" "), -1, QString(), Kind == 0 ? mtInformation : Kind == 1 ? mtWarning : mtError);
    };
    try {
        TMyWait wait(QStringLiteral("Идет отправка документов в МДЛП"), nullptr, nullptr, true);
        wait.Handle()->SetTimerActive(true);
        OutcomeDocs(*client, dm->GetFibDB(), wait.Handle().get(), alert);
    } catch (const EAbort&) {
        // the step's own warning was shown
    } catch (const Exception& e) {
        alert(2, e.Message());
    }
}

void RunMdlpLoadAndParseCommand()
{
    MdlpClient* client = MdlpModuleClient();
    TDM* dm = DM();
    if (!client || !dm) return;
    warnSandbox(*client);
    TFbDatabase* db = dm->GetFibDB();
    // This wait has no inner block: it stays open until the command returns, so the alerts from
    // the callback appear during the run. Being declared before the worker objects, it is also
    // destroyed after them.
    TMyWait wait(QStringLiteral("Идет чтение и обработка документов в МДЛП"), nullptr, nullptr, true);
    wait.Handle()->SetTimerActive(true);
    TMdlpJournals journals(*client, db);
    TMdlpIncomeDocs in(*client, db);
    // The settings are read from the database on every run and must be in place before
    // LoadAndParseDocs receives the object.
    in.Settings = MdlpIncomeSettingsFromDB(db);
    TMdlpTickets tickets(db);
    LoadAndParseDocs(journals, in, tickets, wait.Handle().get(),
                     [](const TMdlpAlert& A) { ShowDesktopAlert(A.Message, A.Header, -1, QString(), A.Kind); });
}

void RegisterMdlpCommands()
{
    const QString right = QStringLiteral("МАРКИРОВКА:МДЛП");
    // Builds a handler for one journal run. Run and T are captured by value because the returned
    // lambda outlives this call. The menu's parent widget is passed on since the re-check runs
    // open a dialog over it; the other commands below ignore their Call argument.
    const auto journal = [](TMdlpJournalRun Run, TOutDocType T) {
        return [Run, T](TMenuOperationCall& Call) { RunMdlpJournalCommand(Run, T, Call.Parent); };
    };
    RegisterMenuOperation(QStringLiteral("ActionMDLPLoadIncomeJournal"), journal(mjrLoadIncome, odtAllExceptCash), right,
                          QStringLiteral("Обновить журнал входящих документов МДЛП"));
    RegisterMenuOperation(QStringLiteral("ActionMDLPLoadOutcomeJournal"), journal(mjrLoadOutcome, odtAllExceptCash), right,
                          QStringLiteral("Обновить журнал исходящих документов МДЛП"));
    RegisterMenuOperation(QStringLiteral("ActionMDLPLoadOutcomeJournalCash"), journal(mjrLoadOutcome, odtCash), right,
                          QStringLiteral("Обновить журнал исходящих документов МДЛП (чеки ТЗ)"));
    RegisterMenuOperation(QStringLiteral("ActionMDLPReloadIncomeJournal"), journal(mjrReloadIncome, odtAllExceptCash), right,
                          QStringLiteral("Проверить все входящие документы МДЛП"));
    RegisterMenuOperation(QStringLiteral("ActionMDLPReloadOutcomeJournal"), journal(mjrReloadOutcome, odtAllExceptCash),
                          right, QStringLiteral("Проверить все исходящие документы МДЛП"));
    RegisterMenuOperation(QStringLiteral("ActionMDLPCheckMarkStatusSecondary"), [](TMenuOperationCall&) { RunMdlpSecondaryCommand(); },
                          right, QStringLiteral("Проверить статусы марок во вторичных приходах"));
    RegisterMenuOperation(QStringLiteral("ActionMDLPCheckRequestID"), [](TMenuOperationCall&) { RunMdlpRequestIDCommand(); },
                          right, QStringLiteral("Исправить REQUEST_ID в журналах МДЛП"));
    // Tokens, the combined load and the sending of documents each have a right of their own; the
    // seven registrations above share one.
    RegisterMenuOperation(QStringLiteral("ActionMDLPTokens"), [](TMenuOperationCall&) { RunMdlpTokensCommand(); },
                          QStringLiteral("МАРКИРОВКА:MDLP:TOKENS"), QStringLiteral("Получить токены МДЛП"));
    RegisterMenuOperation(QStringLiteral("ActionMDLPLoadAndParseDocs"), [](TMenuOperationCall&) { RunMdlpLoadAndParseCommand(); },
                          QStringLiteral("МАРКИРОВКА:MDLP:LOAD"), QStringLiteral("Загрузить и обработать документы МДЛП"));
    RegisterMenuOperation(QStringLiteral("ActionMDLPOutcomeDocs"), [](TMenuOperationCall&) { RunMdlpOutcomeDocsCommand(); },
                          QStringLiteral("МАРКИРОВКА:MDLP:SEND"), QStringLiteral("Отправить документы в МДЛП"));
}
