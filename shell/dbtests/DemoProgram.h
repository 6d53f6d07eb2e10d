#pragma once
// Starts the program on the suite's demo database as ADMIN (or the user
// given), windows hidden, the till not opened: what the menu tests of the
// main window share.
#include "core/DataFolder.h"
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
#include <QTemporaryDir>
#include <memory>

// False when the start failed; Program is the folder of the program file,
// DbPath the suite database.
inline bool StartDemoProgram(TOrvCashStartup& S, const QTemporaryDir& Program, const QString& DbPath,
                             const QString& User = QStringLiteral("ADMIN"))
{
    static int argc = 1;
    static char name[] = "shell_db_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        new TApplicationEx(argc, argv);
        SetAppFileName(Program.path() + QStringLiteral("/orvcash"));
    }
    QStringList args{QStringLiteral("orvcash"), QStringLiteral("-U=") + User, QStringLiteral("-P=")};
    if (TestServer::Enabled()) args << QStringLiteral("-SRV=") + TestServer::Host();
    args << QStringLiteral("-DB=") + DbPath;
    InstallProgramHooks();
    SetLoginDialogRunner({});
    if (TestServer::Enabled())
        SetSharedFirebirdLogin(false, {TestServer::User(), TestServer::Password()}, AppIniFile());
    S.ShowWindows = false;
    S.OpenCashOnStart = false;
    return S.Start(args);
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
