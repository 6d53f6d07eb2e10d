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
#include "shell/Startup.h"

#include <QApplication>
#include <QTemporaryDir>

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
