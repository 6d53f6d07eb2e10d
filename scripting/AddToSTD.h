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
class TObject;
class TfsScript;

// The report of the report platform as scripts know it (TfrxReport): its
// dataset lists and its closing. The report library implements it.
class IScriptFrxReport {
public:
    virtual ~IScriptFrxReport() = default;
    // The dataset of that user name (case ignored) in the report's list, or
    // in its list of enabled datasets; nullptr when none.
    virtual TObject* FindFrxDataset(const QString& Name, bool Enabled) const = 0;
    virtual void AddFrxDataset(TObject* Dataset, bool Enabled) = 0;
    // Marks the report terminated unless it is, and closes its open preview.
    virtual void CloseReport() = 0;
};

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
// TfrxReport's dataset members and CloseReport once the class is known
// (added even where the class has members of those names); the report
// library calls it after registering TfrxReport.
void AddFrxReportMembersToSTD(TfsScript* script);
// Adds the module to the process-wide list.
void RegisterAddToSTDModule();
