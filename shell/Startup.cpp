#include "shell/Startup.h"
#include "shell/Wiring.h"

#include "core/Busy.h"
#include "core/ChildProcess.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/ExceptForm.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ProgramLocale.h"
#include "core/gui/WindowTitles.h"
#include "core/gui/WaitForm.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "core/DatabaseError.h"
#include "db/DBThread.h"
#include "db/EngineSignals.h"
#include "db/gui/SQLScripter.h"
#include "scripting/AddToSTD.h"
#include "scripting/CommandRunner.h"
#include "scripting/CoreModules.h"
#include "scripting/EventScripts.h"
#include "scripting/FormatsModules.h"
#include "scripting/MyFastScript.h"
#include "scripting/ScriptRun.h"
#include "scripting/ProgramObjects.h"
#include "scripting/SynapseModule.h"
#include "scripting/gui/ScriptingGui.h"
#ifdef ORV_WITH_SCRIPTING_DB
#include "scripting/db/DbScriptModules.h"
#endif
#include "settings/AppIniFile.h"
#ifdef ORV_WITH_EXCHANGE
#include "exchange/EmailSender.h"
#endif
#include "settings/UserProgram.h"
#include "shell/LogonDialog.h"
#include "shell/MainForm.h"
#include "shell/NotifyManager.h"
#include "shell/PeriodFunc.h"
#include "shell/PowerOff.h"
#include "shell/ProgramFiles.h"
#include "shell/Registry.h"
#include "shell/ShellContext.h"
#include "core/gui/StyleUtils.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QAction>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <future>

namespace {
const qint64 kLogLimit = 10000000;

void startLog(const QString& line)
{
    TLogFile(QStringLiteral("StartExit"), false, int64_t(kLogLimit)).AddStr(line);
}

// The balances a program killed between its commit and its balances left
// queued: applied at every start in the background.
std::future<TPendingBalancesResult> g_pendingBalances;

void startPendingBalances()
{
    if (g_pendingBalances.valid() || !ShellConnected() || !ShellFibDB())
        return;
    g_pendingBalances = ApplyPendingGoodsBalancesThreaded(ShellFibDB());
}

void finishPendingBalances()
{
    if (!g_pendingBalances.valid())
        return;
    const TPendingBalancesResult r = g_pendingBalances.get();
    if (!r.Error.isEmpty())
        startLog(QStringLiteral("Ошибка при пересчете остатков из очереди: ") + r.Error);
    else if (r.Pending > 0)
        startLog(QStringLiteral("Остатки из очереди (%1 записей) %2").arg(r.Pending).arg(r.Done ? QStringLiteral("применены")
                                                                                              : QStringLiteral("применены не все")));
}
// The signals that end the program reach the main thread through a pipe.
int g_signalPipe[2] = {-1, -1};

void passSignal(int Signal)
{
    // A script the main thread is running ends first, then the loop takes the signal.
    fsStopAllScripts();
    const int saved = errno;
    const char c = char(Signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

void onTerminationSignal(int Signal)
{
    passSignal(Signal);
}

QString signalName(int Signal)
{
    switch (Signal) {
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGINT: return QStringLiteral("SIGINT");
    default: return QStringLiteral("SIGTERM");
    }
}
}  // namespace

bool LoadQtRussianTranslations()
{
    static QTranslator* loaded = nullptr;
    if (loaded) return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // Beside the program first (a copy shipped with it), then Qt's own folder.
    const QStringList folders = {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        auto* t = new QTranslator(app);
        // "qt_ru" names the catalogues of every Qt module; "qtbase_ru" holds the dialogs.
        if (t->load(QStringLiteral("qt_ru"), folder) || t->load(QStringLiteral("qtbase_ru"), folder)) {
            QCoreApplication::installTranslator(t);
            loaded = t;
            return true;
        }
        delete t;
    }
    return false;
}

// ---- command-line scripts ----------------------------------------------------------------------

void RunCommandLineMainScripts(const TAppParamStr& Params)
{
    QString logName = Params.MainScriptLog().trimmed();
    if (logName.isEmpty())
        logName = QStringLiteral("mainscript.log");
    for (int i = 0;; ++i) {
        const QString command = Params.MainScript(i).trimmed();
        if (command.isEmpty())
            break;
        if (fsStopAllScriptsRequested()) {
            startLog(QStringLiteral("Скрипты командной строки прерваны сигналом завершения, не выполнен: ") + command);
            break;
        }
        QString error, result;
        try {
            result = RunCommand(command, 0, true);
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (error.isEmpty()) {
            startLog(QStringLiteral("Выполнен скрипт \"%1\"%2")
                         .arg(command, result.isEmpty() ? QString() : QStringLiteral(", результат: ") + result));
            continue;
        }
        // Opened and closed for each failure: complete even if a later command ends the program.
        TLogFile(logName, false, int64_t(kLogLimit)).AddStr(command + QStringLiteral(": ") + error);
        CreateHintE(QStringLiteral("Ошибка при выполнении скрипта \"") + command + QStringLiteral("\": ") + error,
                    QStringLiteral(" "));
    }
}

void RunCommandLineMainScripts()
{
    RunCommandLineMainScripts(TAppParamStr());
}

namespace {
const char* const kStartScriptsRight = "ADMIN:STARTSCRIPTS";

// The command-line scripts run with the rights of the user logged on: only
// after a successful log-on and for a user who holds the right.
void runStartScripts(const TAppParamStr& Params, bool LoggedOn)
{
    if (Params.MainScript(0).trimmed().isEmpty())
        return;
    QString refusal;
    if (!LoggedOn)
        refusal = QStringLiteral("вход в систему не выполнен");
    else if (!CheckAccessRight(QString::fromLatin1(kStartScriptsRight)))
        refusal = QStringLiteral("у пользователя нет права \"Скрипты командной строки при запуске\"");
    if (refusal.isEmpty()) {
        RunCommandLineMainScripts(Params);
        return;
    }
    startLog(QStringLiteral("Скрипты командной строки не выполнены: ") + refusal);
    CreateHintE(QStringLiteral("Скрипты командной строки не выполнены: ") + refusal, QStringLiteral(" "));
}
}  // namespace

// ---- hooks -------------------------------------------------------------------------------------

void InstallProgramHooks()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InstallDesktopAlerts();
    InstallWaitForms();
    InstallDatabaseVersionDialogs();
    InstallDBThreadLogViewer();
    // The script modules in the order of their units.
    RegisterFastScriptModule();
    RegisterCoreScriptModules();
    RegisterSynapseModule();
    RegisterAddToSTDModule();
#ifdef ORV_WITH_SCRIPTING_DB
    RegisterDbClassesScriptModules();  // the Firebird component classes of both families
#endif
    RegisterScriptFunctionModules();
#ifdef ORV_WITH_SCRIPTING_DB
    RegisterDataModuleScriptModule();  // the data-module library
#endif
    RegisterProgramObjectsModule();
    // Data formats: JSON, XML, spreadsheets and DBF tables, archives.
    RegisterJsonScriptModule();
    RegisterXmlScriptModule();
    RegisterTableScriptModules();
    RegisterPackersScriptModule();
    InstallScriptingGui();
    // Seconds, set on the page "Общие: Визуальные".
    SetScriptWaitDelaySource([] { return AppIniFile()->ReadInteger(QStringLiteral("common"), QStringLiteral("ScriptWaitDelay"), 3) * 1000; });
    TScriptApplicationHooks application;
    application.MainForm = []() -> QObject* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TMainOrvCashForm*>(w))
                return f;
        return nullptr;
    };
    // A script only sets the flag; the logged power-off at the end of the run stays the one way out.
    application.ExitWinOnTerminate = [] { return ExitWinOnTerminate(); };
    application.SetExitWinOnTerminate = [](bool Value) { SetExitWinOnTerminate(Value); };
    application.Terminate = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    SetScriptApplicationHooks(application);
    InitScriptSearchPath(AppFolder());
    SetScriptErrorHintHandler([](const QString& message, const QString& header) { CreateHintE(message, header); });
    SetCommandRunner([](const QString& Command, int Kind, bool Flag, QString& ResultText) {
        ResultText = RunCommand(Command, Kind, Flag);
    });
    InstallAccessRightCheck();
#ifndef ORV_WITH_SETTINGS_GUI
    // The shell's log-on dialog while the settings windows are not built.
    InstallShellLogonDialog();
#endif
    RegisterProgramModules();
    InstallLibraryWiring();
}

// ---- the run -----------------------------------------------------------------------------------

bool TOrvCashStartup::Start(const QStringList& Arguments)
{
    // 1. The start log.
    SetAppArguments(Arguments);
    WriteStartLog(Arguments);
    // 2. The trade hall.
    SetModuleKind(2);
    // 3. Settings, error handler, command line; busy for the whole start.
    FBusy = new TActiveProcess();
    AppIniFile();
#ifdef ORV_WITH_EXCHANGE
    SetMailMainIni(AppIniFile());  // the mail sender's settings
#endif
    SetProgramLocale();
    InstallWindowTitlesFit();
    if (!LoadQtRussianTranslations())
        startLog(QStringLiteral("Не найдены русские переводы Qt (qtbase_ru.qm): стандартные окна будут на английском"));
    InstallGlobalExceptHandler();
    InstallProgramHooks();
    installSignals();
    const TAppParamStr params(Arguments);
    FExit = params.HasExit();
    FAuto = params.Auto();
    // 4. Style, splash.
    const QString style = AppIniFile()->CurrentStyleFile();
    try {
        TznStyleUtils::ApplyStyle(style);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка загрузки стиля приложения: ") + style);
    }
    SetBusyCursorFile(AppIniFile()->CursorHourGlassFile());
    std::unique_ptr<QSplashScreen> splash;
    if (ShowWindows && !FExit && !FAuto) {
        QPixmap pm(420, 160);
        pm.fill(QColor(0x2f, 0x5d, 0x8a));
        splash = std::make_unique<QSplashScreen>(pm);
        splash->showMessage(QStringLiteral("OrvCash - торговый зал\nЗагрузка..."), Qt::AlignCenter, Qt::white);
        splash->show();
        QCoreApplication::processEvents();
    }
    // 5. Log-on; the data module connects on success.
    if (splash)
        splash->hide();
    // An unattended run (EXIT with the user on the command line) never waits
    // for the log-on window: a failed log-on ends it, with the reason logged.
    if (FExit && !params.UserName().isEmpty())
        SetLoginDialogRunner({});
    try {
        FLoggedOn = ShellLogOn(params, false);
        if (!FLoggedOn && FExit)
            startLog(QStringLiteral("Ошибка входа: пользователь ") + params.UserName());
    } catch (const Exception& e) {
        startLog(QStringLiteral("Ошибка входа: ") + e.Message());
        CreateHintE(e.Message(), QStringLiteral("Вход в систему"));
        FLoggedOn = false;
    }
    splash.reset();
    if (FLoggedOn) {
        startPendingBalances();
        // 6. The program files.
        if (!FExit && !checkProgramFiles()) {
            runStartScripts(params, true);
            return false;
        }
        // 7. The main window.
        FMainForm = new TMainOrvCashForm();
        FMainForm->setAttribute(Qt::WA_DeleteOnClose, false);
        FMainForm->ConfirmExit = !FExit && ShowWindows;
        // Logging off closes the windows first, each asking about its unsaved changes:
        // they belong to the user and database being left.
        FMainForm->OnReconnect = [this] {
            if (CloseAllChildForms())
                logOnAgain();
        };
        FMainForm->UpdateStatus(ShellUserName(), ShellDatabaseName());
        FMainForm->UpdateActions();
        if (ShowWindows && !FAuto && !FExit)
            FMainForm->show();
        if (ShowWindows && FAuto && !FExit && !params.NoSysTray())
            FMainForm->SetTrayActive(true);
        TTimerPeriodFuncHelper::Start();
        if (!FExit)
            try {
                TNotifyManager::Instance()->Check(ShellFibDB());
            } catch (const Exception& e) {
                startLog(QStringLiteral("Ошибка чтения уведомлений: ") + e.Message());
            }
        // 8. The database version check.
        if (ShellConnected() && !params.Find(QStringLiteral("NOCHECKDBVERSION")))
            ShellPostDatabaseVersionCheck();
        if (OpenCashOnStart && !FExit) {
            QPointer<TMainOrvCashForm> mf = FMainForm;
            QTimer::singleShot(300, FMainForm, [mf] {
                if (mf && mf->isVisible() && FindProjectFormClass(QStringLiteral("TCashForm"))
                    && CheckAccessRight(QStringLiteral("OPER:CASH_INVOICES")))
                    mf->ExecuteAction(QStringLiteral("ActionCash"));
            });
        }
    } else {
        startLog(QStringLiteral("Вход в систему не выполнен"));
        ExitCode = 1;
    }
    // 9. The command-line scripts (refused without a log-on or the right).
    runStartScripts(params, FLoggedOn);
    return FLoggedOn;
}

bool TOrvCashStartup::checkProgramFiles()
{
    TFbDatabase* db = ShellFibDB();
    if (!db)
        return true;
    TProgramFilesResult r;
    try {
        TMyWait wait(QStringLiteral("Идет проверка рабочих файлов"));
        TDBProgramFilesSource source(db);
        TProgramFilesCheck check;
        check.Source = &source;
        check.CatalogueFolder = QStringLiteral("exe\\");
        check.PublicKeyPem = ProgramFilesPublicKey();
        check.Alert = [](const QString& title, const QString& text) { CreateHintE(text, title); };
        check.Step = [&wait] { wait.IncProgress(); };
        r = UpdateProgramFilesFromDB(check);
    } catch (const Exception& e) {
        startLog(QStringLiteral("Ошибка проверки рабочих файлов: ") + e.Message());
        return true;
    }
    for (const QString& line : r.Report)
        startLog(QStringLiteral("Проверка рабочих файлов: ") + line);
    if (!r.Different.isEmpty() && r.Replaced.isEmpty())
        CreateHintW(QStringLiteral("Рабочие файлы программы отличаются от файлов базы данных (%1); обновление не выполнено, "
                                   "подробности в журнале StartExit")
                        .arg(r.Different.join(QStringLiteral(", "))),
                    QStringLiteral("Проверка рабочих файлов"));
    if (r.Replaced.isEmpty())
        return true;
    const QString text = QStringLiteral("Рабочие файлы программы обновлены (") + r.Replaced.join(QStringLiteral(", "))
                         + QStringLiteral("), перезагрузите программу");
    startLog(text);
    if (ShowWindows)
        znMessage(text);
    ExitCode = 0;
    return false;
}

namespace {
// The run the signals and the lost connections are told to.
TOrvCashStartup* g_run = nullptr;
}  // namespace

void TOrvCashStartup::installSignals()
{
    g_run = this;
    // What the program starts stays its own, also past a parent that ends
    // or a setsid: the end of the program, SIGTERM and a script's stop end it.
    BecomeChildSubreaper();
    // A lost connection (the error no window handled) is told once an
    // outage for what the program met by itself (a window's refresh on a
    // timer comes back every few seconds, the database's events), and again
    // for the user's own command (a key, a click, a menu). Where the data
    // module connects again by itself ([db] ReconnectInterval) the outage's
    // alert tells it and closes when the connection is back; else the user
    // is offered to connect again.
    SetGlobalExceptionHandler([](QObject* Sender, const Exception& E) {
        if (IsLostConnection(E) && qobject_cast<QApplication*>(QCoreApplication::instance()) && g_run
            && g_run->MainWindow()) {
            const bool usersCommand = qobject_cast<QWidget*>(Sender) || qobject_cast<QAction*>(Sender);
            if (DM() && DM()->TimerReconnect()->isActive()) {
                ReportLostConnection(usersCommand);
                return;
            }
            if (!FirstReportOfLostConnection() && !usersCommand)
                return;
            const auto* db = dynamic_cast<const EDatabaseError*>(&E);
            g_run->OfferReconnect(db ? db->EngineText() : E.Message());
            return;
        }
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            SaveStackReport(E);
            return;
        }
        MyGlobalExcept(Sender, E);
    });
    if (g_signalPipe[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        startLog(QStringLiteral("Сигналы завершения не перехвачены: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char c = 0;
        int signal = 0;
        while (::read(g_signalPipe[0], &c, 1) == 1)
            signal = c;
        if (signal == 0)
            return;
        if (g_run)
            g_run->CloseOnSignal(signal);
        else
            QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = &onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    // The database client takes SIGINT and SIGTERM for itself: it would end
    // every attachment and leave the program open on dead connections.
    InterceptEngineShutdownOnSignal([] { passSignal(SIGTERM); });
}

void TOrvCashStartup::CloseOnSignal(int Signal)
{
    if (FSignalled)
        return;
    FSignalled = true;
    // The stop of all scripts the signal set stays while the program closes
    // (a script of a worker thread ends too); it is lifted only when the
    // program stays open.
    startLog(QStringLiteral("Получен сигнал %1: завершение работы").arg(signalName(Signal)));
    // Every program the program started ends now, whether the program
    // closes or a window keeps it open.
    EndAllChildProcesses();
    if (FMainForm) {
        FMainForm->ConfirmExit = false;
        // A document window whose user kept it open keeps the program open;
        // the next signal asks again.
        if (!FMainForm->close()) {
            FSignalled = false;
            fsClearStopAllScripts();
            return;
        }
    } else {
        // Before the main window (the log-on): its windows are closed and the start ends.
        QApplication::closeAllWindows();
    }
    QCoreApplication::quit();
}

void TOrvCashStartup::OfferReconnect(const QString& Message)
{
    if (FOffering)
        return;
    FOffering = true;
    startLog(QStringLiteral("Потеряно соединение с базой данных: ") + Message);
    const int r = GetConfirm(LostConnectionNotice() + QStringLiteral("\n\nПодробности: ") + Message, QStringLiteral("Выход"),
                             QStringLiteral("Подключиться к другой базе, сменить пользователя"), QStringLiteral("Отмена"),
                             QStringLiteral("Соединение с базой данных"));
    FOffering = false;
    if (r == 1) {
        logOnAgain();
    } else if (r == 5 && FMainForm) {
        FMainForm->ConfirmExit = false;
        FMainForm->close();
    }
}

void TOrvCashStartup::logOnAgain()
{
    const TAppParamStr params;
    try {
        if (!ShellLogOn(params, true))
            return;
    } catch (...) {
        HandleCurrentException(FMainForm);
        return;
    }
    if (FMainForm) {
        FMainForm->UpdateStatus(ShellUserName(), ShellDatabaseName());
        FMainForm->UpdateActions();
    }
    ShellPostDatabaseVersionCheck();
}

int TOrvCashStartup::Run()
{
    // 10. The busy counter drops.
    delete static_cast<TActiveProcess*>(FBusy);
    FBusy = nullptr;
    if (FExit || !FMainForm) {
        RunDeferredCalls(true);
    } else {
        ClearAppTerminating();
        QApplication::exec();
    }
    Finish();
    return ExitCode;
}

void TOrvCashStartup::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    delete static_cast<TActiveProcess*>(FBusy);
    FBusy = nullptr;
    TTimerPeriodFuncHelper::Finish();
    ResetAllEventScripts();
    if (FMainForm) {
        FMainForm->ConfirmExit = false;
        CloseAllChildForms();
        delete FMainForm;
        FMainForm = nullptr;
    }
    finishPendingBalances();
    // No program a script started outlives the program.
    EndAllChildProcesses();
    if (g_run == this)
        g_run = nullptr;
    // No list's thread is still in the database client when the data module
    // closes its connections and the client ends its engine.
    EndDBThreads();
    ShellFinish();
    WriteExitLog();
    DoExitWinOnTerminate();
}
