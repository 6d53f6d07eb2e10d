#pragma once
// The start-up and the end of the program.
//
//  1. the start log "StartExit": "Старт с командной строкой: " + the command
//     line (passwords masked);
//  2. the module kind 2 (trade hall);
//  3. local settings, Qt's Russian texts, the error handler, the command line, the hooks of the
//     libraries; the busy counter is held until step 10;
//  4. the style of the local settings, the splash, the data module;
//  5. the log-on (the data module connects on success);
//  6. unless EXIT: the program-file check against "exe\" of the catalogue;
//  7. the main window "OrvCash - торговый зал" (hidden with AUTO or EXIT),
//     the tray icon with AUTO unless EXIT or NOSYSTRAY;
//  8. the database version check as a deferred call (when connected);
//  9. the command-line scripts (errors to "mainscript.log"), only after a
//     successful log-on and for a user holding "ADMIN:STARTSCRIPTS";
// 10. the busy counter drops; with EXIT the deferred calls run at once and
//     the program ends, otherwise the event loop runs; "Выход" at the end.
#include <QString>
#include <QStringList>
#include "core/ModuleKind.h"

#include <functional>

class TMainOrvCashForm;
class TAppParamStr;

// Installs Qt's own Russian texts (buttons and the file, input, colour,
// font and print dialogs), whatever the machine's locale: from the folder
// "translations" beside the program or else Qt's translations folder. False
// when none is found. Called at start; safe to call again.
bool LoadQtRussianTranslations();


// Runs each "SCRIPT"/"SC" (optionally numbered) switch in command-line
// order; a failure goes to the SCRIPTLOG log ("mainscript.log" by default)
// as "command: error" and to an error alert, and the next one runs; after a
// signal that ends the program (which stops the running one) none runs.
void RunCommandLineMainScripts();
void RunCommandLineMainScripts(const TAppParamStr& Params);

// Installs the hooks of the libraries (alerts, wait windows, script modules,
// command runner, rights, the database-layer dialogs) and registers every
// window class and right (the register list). Safe to call again.
void InstallProgramHooks();

class TOrvCashStartup {
public:
    // Steps 1 to 9. False when the program is to end at once (failed or
    // cancelled log-on, replaced program files); ExitCode tells with what.
    bool Start(const QStringList& Arguments);
    // Step 10 and the end of the run; returns the exit code.
    int Run();
    // The end of the run without the loop (also used after a failed start).
    void Finish();

    TMainOrvCashForm* MainWindow() const { return FMainForm; }
    bool LoggedOn() const { return FLoggedOn; }
    bool ExitAfterStart() const { return FExit; }
    int ExitCode = 0;
    // Windows are shown (false in tests: nothing appears on the screen).
    bool ShowWindows = true;
    // Opens the receipt window once the main window is visible.
    bool OpenCashOnStart = true;
    // What SIGTERM and SIGHUP do (also SIGINT, which the database client
    // would otherwise take): the program ends as by "Выход" without the
    // question whether to end; windows of open documents still ask or keep
    // them in their state files, and the log is written. Installed by Start.
    void CloseOnSignal(int Signal);
    // A lost connection to the database offers to connect again
    // ("Подключиться к другой базе, сменить пользователя") or to end.
    void OfferReconnect(const QString& Message);

private:
    void installSignals();
    void logOnAgain();
    bool FSignalled = false;
    bool FOffering = false;
    bool checkProgramFiles();
    TMainOrvCashForm* FMainForm = nullptr;
    bool FLoggedOn = false;
    bool FExit = false;
    bool FAuto = false;
    bool FFinished = false;
    void* FBusy = nullptr;
};
