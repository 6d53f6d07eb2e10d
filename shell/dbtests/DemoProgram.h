#pragma once
// Starts the program on the suite's demo database as ADMIN (or the user
// given), windows hidden, the till not opened: what the menu tests of the
// main window share.
#include "core/DataFolder.h"
#include "core/gui/Prompts.h"
#include "core/ErrorHandler.h"
#include "core/gui/ExceptForm.h"
#include "db/testing/DbTestFixture.h"
#include "settings/AppIniFile.h"
#include "settings/UserProgram.h"
#include "shell/ShellContext.h"
#include "datamodule/DataModule.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"

#include <QApplication>
#ifdef ORV_WITH_CORE_BROWSER
#include "core/browser/BrowserForm.h"
#include "core/tests/TestEvents.h"
#endif
#include <functional>
#include <QtTest/QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

// False when the start failed; Program is the folder of the program file,
// DbPath the suite database (through the test run's server when it names
// one, unless Local: a file of the embedded engine), Password the user's.
inline bool StartDemoProgram(TOrvCashStartup& S, const QTemporaryDir& Program, const QString& DbPath,
                             const QString& User = QStringLiteral("ADMIN"), const QString& Password = QString(),
                             bool Local = false)
{
    const bool server = TestServer::Enabled() && !Local;
    static int argc = 1;
    static char name[] = "shell_db_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
#ifdef ORV_WITH_CORE_BROWSER
        PrepareWebEngine();  // before the application object, as the program does
#endif
        new TApplicationEx(argc, argv);
        SetAppFileName(Program.path() + QStringLiteral("/orvcash"));
    }
    QStringList args{QStringLiteral("orvcash"), QStringLiteral("-U=") + User, QStringLiteral("-P=") + Password};
    if (server) args << QStringLiteral("-SRV=") + TestServer::Host();
    args << QStringLiteral("-DB=") + DbPath;
    InstallProgramHooks();
    SetLoginDialogRunner({});
    if (server)
        SetSharedFirebirdLogin(false, {TestServer::User(), TestServer::Password()}, AppIniFile());
    S.ShowWindows = false;
    S.OpenCashOnStart = false;
    return S.Start(args);
}

// Closes the main window without its question and ends the program's session.
inline void EndDemoProgram(TMainOrvCashForm* Main, TOrvCashStartup& Startup)
{
    if (!Main) return;
    Main->ConfirmExit = false;
    Main->close();
    Startup.Finish();
}

// The program started on the suite database for one test (Start in SetUp,
// Stop in TearDown), its main window's commands ready. Background workers
// attach as the main connection does (a program started before in this
// test process leaves its log-on database in the user's globals).
struct TDemoProgramRun {
    std::unique_ptr<QTemporaryDir> Program;
    std::unique_ptr<TOrvCashStartup> Startup;
    TMainOrvCashForm* Main = nullptr;
    bool Start(const QString& DbPath)
    {
        Program = std::make_unique<QTemporaryDir>();
        Startup = std::make_unique<TOrvCashStartup>();
        if (!StartDemoProgram(*Startup, *Program, DbPath)) return false;
        Main = Startup->MainWindow();
        if (!Main) return false;
        Main->UpdateActions();
        DM()->OnSetLoginParams = nullptr;
        return true;
    }
    void Stop()
    {
        Startup.reset();
        Program.reset();
        Main = nullptr;
    }
};

// A menu test: the program started on the suite's database for each test
// as "Товаровед" (or the user User() names), the alerts gathered as "header|text", the main window
// closed without its question after the test.
class TDemoMenuTest : public DbTest {
protected:
    void SetUp() override
    {
        Program = std::make_unique<QTemporaryDir>();
        Startup = std::make_unique<TOrvCashStartup>();
        ASSERT_TRUE(StartDemoProgram(*Startup, *Program, Database()->Path(), User()));
        Main = Startup->MainWindow();
        ASSERT_NE(Main, nullptr);
        Main->UpdateActions();
        DM()->OnSetLoginParams = nullptr;
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << Header + u'|' + Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        SetHintHandler({});
        if (Startup) EndDemoProgram(Main, *Startup);
        Startup.reset();
        Program.reset();
    }
    virtual QString User() const { return QStringLiteral("Товаровед"); }
    std::unique_ptr<QTemporaryDir> Program;
    std::unique_ptr<TOrvCashStartup> Startup;
    TMainOrvCashForm* Main = nullptr;
    QStringList alerts;
};

// What the window tests of the menus share: waiting for a condition, acting
// on the next modal dialog, and a picture of a window for the reviews.
namespace demotest {
inline bool WaitFor(const std::function<bool()>& Cond, int Ms = kTestEventWaitMs) { return WaitUntil(Cond, Ms); }

// Runs Fn once on the next visible modal dialog of type W (polled).
template <class W>
void OnModal(std::function<void(W*)> Fn) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Fn] {
        auto* w = qobject_cast<W*>(ActiveModalWindow());
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        Fn(w);
    });
    timer->start();
}

inline void Shot(QWidget* W, const QString& Name) {
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    W->window()->grab().save(dir + QLatin1Char('/') + Name);
}
}  // namespace demotest
