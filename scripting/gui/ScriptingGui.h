#pragma once
// The visual additions to the standard classes for scripts: the Screen object
// (forms, sizes, cursor), TButton.Click, TIcon; ShowMessage in the program's
// message window; the wait window over scripts that run long.
#include <functional>

class TfsScript;

// Registers the visual part on one script (what the standard-class module
// does for every script once InstallScriptingGui ran).
void AddToSTDVisual(TfsScript* script);
// Hooks the visual part into the standard-class module, ShowMessage into
// the program's message window, and the modules and hooks below.
void InstallScriptingGui();
// The dialogs and graphics script modules at their places in the module list.
void InstallScriptDialogsModules();
// The windows' side of the general module's shell functions and of the
// JScript host (error window, message box).
void InstallScriptShellHooks();

// Every script run on the GUI thread that goes on past ScriptWaitDelay()
// shows the wait window "Выполняется скрипт" with its stop button; the button
// and Ctrl+Break stop the script (InstallScriptingGui installs it).
void InstallScriptRunWatch();
constexpr int kDefaultScriptWaitDelay = 3000;
// Milliseconds; the source is asked at every long run (the program reads its
// setting), a negative value or no source gives the default.
int ScriptWaitDelay();
void SetScriptWaitDelaySource(std::function<int()> Milliseconds);
