#pragma once
// Command strings: "file?param&name=value&..." naming a report, a script of
// the engine, an Active Script or an outside program.
#include "core/Variant.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

using TCommandVariables = std::vector<std::pair<QString, Variant>>;  // names without ":type"

// What the higher libraries offer to the command runner (set at start-up).
struct TCommandRunnerHooks {
    // Kind 2: runs the file in the Active Scripting host with the variables;
    // fills the host's error message and position ("" when it ran).
    std::function<void(const QString& file, const TCommandVariables& vars, bool freeOnTerminate, QString& errorMsg, QString& errorPos)> ActiveScript;
    // Kind 4: the report manager with group, variant, variables and mode
    // (1 print, 2 preview, 3 design, 5 export, 0 its dialog).
    std::function<void(const QString& groupName, const QString& variantName, const TCommandVariables& vars, int mode, bool freeOnTerminate)> Report;
    // Kind 1: starts a program or opens a file; returns the shell's code
    // (greater than 32 on success). The default starts it without a shell.
    std::function<int(const QString& file, const QString& arguments, const QString& startDir)> ExecuteFile;
};
void SetCommandRunnerHooks(const TCommandRunnerHooks& hooks);
TCommandRunnerHooks& CommandRunnerHooks();

// Parsed form of a command string (exposed for the callers' checks).
struct TParsedCommand {
    QString File;
    QStringList Positional;
    std::vector<std::pair<QString, QString>> Named;  // trimmed name and value
    int Kind = 0;                                     // detected kind (1..4)
};
TParsedCommand ParseCommandString(const QString& command, int commandType);
// Report mode of the first positional parameter.
int ReportModeOf(const QString& parameter);

QString RunCommandWithParams(const QString& command, int commandType, const QStringList& names, const std::vector<Variant>& values,
                             bool freeOnTerminate = true);
QString RunCommand(const QString& commandLine, int commandType = 0, bool freeOnTerminate = true);

// A prepared report as SaveReportPreparedPages sees it (the report engine
// implements it).
class IPreparedReport {
public:
    virtual ~IPreparedReport() = default;
    virtual bool HasPreparedPages() const = 0;
    virtual void SavePreparedPages(const QString& fileName) = 0;
};
// Asks for a file name to save under (filter in the "text|*.ext" form); the
// shell installs the save dialog. Empty when the user cancels.
void SetPreparedPagesSaveDialog(std::function<QString(const QString& filter)> dialog);
// The report platform's name of prepared-report files, used in the filter.
void SetPreparedPagesFilterText(const QString& text);
// Saves the prepared pages to FileName, or to a name the user picks when it
// is empty (extension ".fp3"); ResultName is the name used, empty when none.
void SaveReportPreparedPages(IPreparedReport* report, const QString& fileName, QString& resultName);
