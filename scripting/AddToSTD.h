#pragma once
// Additions to the standard classes for scripts (module TCallMethodAddToSTD):
// members the scripts need that the engine's classes lack (TObject.ToString,
// the application's members, the string-list encodings...), the data-set
// state enumeration, the format separators as constants and
// GetCurrencyString. The visual part (Screen, the main window, buttons,
// icons) comes from the scripting gui library through a hook.
#include <QString>
#include <functional>

class QObject;
class TfsScript;

// What the application object reaches in the program; the shell sets them.
struct TScriptApplicationHooks {
    std::function<QObject*()> MainForm;                  // the main window
    std::function<bool()> ExitWinOnTerminate;            // the program-wide flag
    std::function<void(bool)> SetExitWinOnTerminate;
    std::function<void()> Terminate;                     // ends the program's event loop
};
void SetScriptApplicationHooks(TScriptApplicationHooks hooks);
const TScriptApplicationHooks& ScriptApplicationHooks();

// The visual additions (Screen, TButton.Click, TIcon), registered on each
// script after the rest of the module.
void SetAddToSTDVisualPart(std::function<void(TfsScript*)> part);

// Registers the additions on one script (what the module does).
void AddToSTD(TfsScript* script);
// TTable's members (TableLevel, the range methods, Refresh) once the class
// is known; the desktop-table module calls it after registering TTable.
void AddTableMembersToSTD(TfsScript* script);
// Adds the module to the process-wide list.
void RegisterAddToSTDModule();
