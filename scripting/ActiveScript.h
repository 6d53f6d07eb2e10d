#pragma once
// The host of JScript files: the script reads and writes the values the
// program exchanges with it through the named object LUMVAR_VARS (its
// methods SETVAR and GETVAR, any letter case), runs to its end inside
// ExecScript, and its errors become two texts. VBScript has no engine here.
#include "core/Object.h"
#include "core/Variant.h"
#include <QString>
#include <functional>
#include <memory>

// An error of a script as the error window shows it (lines and positions 1-based).
struct TActiveScriptError {
    QString Source, Description, SourceLine;
    int Line = 0;
    int Position = 0;
};

struct TActiveScriptHooks {
    // The program's global error window in its script mode (modal).
    std::function<void(const TActiveScriptError& error)> ErrorWindow;
    // A message box over the main window.
    std::function<void(const QString& caption, const QString& text)> MessageBox;
};
void SetActiveScriptHooks(const TActiveScriptHooks& hooks);

class TActiveScript : public TObject {
public:
    TActiveScript();
    ~TActiveScript() override;
    QString ClassName() const override { return QStringLiteral("TActiveScript"); }

    // Errors go to the program's error window instead of the two texts.
    bool UseGlobalException = false;
    // The last error: "Source: <source>. Description: <text>." and "Line: %d Pos: %d".
    QString ErrorMsg, ErrorPos;

    // The exchanged values (names compared in upper case; setting a name
    // again replaces its value).
    void SetVariable(const QString& name, const Variant& value);
    Variant GetVariable(const QString& name) const;  // Null when never set
    // Runs the file to its end. ".vbs" and names without an extension raise
    // "VBScript не поддерживается на этой платформе"; a missing file raises.
    void ExecScript(const QString& scriptFile);
    // "Статистика": what the host counts of the last run (0 where it counts nothing).
    void ShowStatistics();
    QString StatisticsText() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The class TActiveScript for the system's own scripts: Create,
// SetVariable, GetVariable, ExecScript, ShowStatistics and the properties
// UseGlobalException (also UseGlobalExceptionDialog), ErrorMsg, ErrorPos.
class TfsScript;
void AddActiveScriptClass(TfsScript* script);

// Sets the command runner's kind 2 (".js" commands) to run in this host.
void InstallActiveScriptHost();
