/*
 * Runs command strings of the form file?name=value&expression. ParseCommandString splits the text
 * and settles its kind, and RunCommandWithParams acts on it: an active script or a report goes to
 * a hook, a script runs in TMyFastScript, and anything else is launched as a file. The text
 * returned holds the values of the expressions or the launch code. The hooks are shared by the
 * whole process and have to be set before a command needs them. A separate part saves a report's
 * prepared pages.
 */
#include "scripting/CommandRunner.h"
#include "core/StrUtils.h"
#include "scripting/MyFastScript.h"
#include "scripting/ScriptRun.h"
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <memory>

namespace {

// The codes follow the Windows ShellExecute habit, where values above 32 mean success: 42 for
// started, 2 and 31 for failures.
int defaultExecuteFile(const QString& file, const QString& arguments, const QString& startDir)
{
    // No shell is involved: the arguments are split into a list, so nothing
    // in a command string can run a second command.
    QString path = file;
#ifndef Q_OS_WIN
    // Commands may carry Windows paths, whose backslashes would be part of the file name here.
    path.replace(u'\\', u'/');
#endif
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists()) return 2;  // file not found
    QString dir = startDir;
#ifndef Q_OS_WIN
    dir.replace(u'\\', u'/');
#endif
    bool ok;
    // The isFile test matters because folders count as executable too; they go to xdg-open like
    // documents. The arguments reach just a program started directly.
    if (fi.isExecutable() && fi.isFile()) ok = QProcess::startDetached(fi.absoluteFilePath(), QProcess::splitCommand(arguments), dir);
    else ok = QProcess::startDetached(QStringLiteral("xdg-open"), {fi.absoluteFilePath()}, dir);
    return ok ? 42 : 31;  // 31: no association / could not start
}

TCommandRunnerHooks& commandRunnerHooksRef()
{
    static TCommandRunnerHooks h;
    return h;
}

// Script objects asked to outlive the call; freed when the program ends.
std::vector<std::unique_ptr<TMyFastScript>>& keptScripts()
{
    static std::vector<std::unique_ptr<TMyFastScript>> k;
    return k;
}

// Changes a to z and nothing else, so the length stays the same. The report branch relies on that
// when it cuts the extension off by its size.
QString upperAscii(const QString& s)
{
    QString u = s;
    for (QChar& c : u)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return u;
}

// Gives the extension in upper case with its dot: "x\Main.fr3" gives ".FR3". A dot in a folder
// name doesn't count, so "a.b\main" gives nothing.
QString extensionOf(const QString& file)
{
    const int dot = int(file.lastIndexOf(u'.'));
    const int sep = int(std::max(file.lastIndexOf(u'\\'), file.lastIndexOf(u'/')));
    return dot >= 0 && dot > sep ? upperAscii(file.mid(dot)) : QString();
}

// "Total: Integer" gives Total and Integer; "Total" and "Total:" both give the type Variant.
void splitTyped(const QString& full, QString& name, QString& type)
{
    const int colon = int(full.indexOf(u':'));
    if (colon < 0) {
        name = full.trimmed();
        type = QStringLiteral("Variant");
    } else {
        name = full.left(colon).trimmed();
        type = full.mid(colon + 1).trimmed();
        if (type.isEmpty()) type = QStringLiteral("Variant");
    }
}

}  // namespace

void SetCommandRunnerHooks(const TCommandRunnerHooks& hooks) { commandRunnerHooksRef() = hooks; }
TCommandRunnerHooks& CommandRunnerHooks() { return commandRunnerHooksRef(); }

// Accepts a word in any case or a number: "print" gives 1 and "7" gives 7, with no range check.
// Other text, the empty one included, gives 0.
int ReportModeOf(const QString& parameter)
{
    const QString p = upperAscii(parameter.trimmed());
    if (p == QLatin1String("PRINT")) return 1;
    if (p == QLatin1String("PREVIEW")) return 2;
    if (p == QLatin1String("DESIGN") || p == QLatin1String("EDIT")) return 3;
    if (p == QLatin1String("EXPORT")) return 5;
    bool ok;
    const int n = p.toInt(&ok);
    return ok ? n : 0;
}

// Example: "calc.pas?x=5&x*2" with type 0 gives the file calc.pas, the pair x and 5, the
// expression x*2 and kind 3.
TParsedCommand ParseCommandString(const QString& command, int commandType)
{
    TParsedCommand r;
    const QString cmd = UnquoteString(command);
    QString params;
    // 0 and -1 ask for the kind to be detected. Types outside this list take the whole text as the
    // file name, question mark included.
    if (commandType == 0 || commandType == -1 || commandType == 3 || commandType == 4) {
        const int q = int(cmd.indexOf(u'?'));
        if (q >= 0) {
            r.File = cmd.left(q);
            params = cmd.mid(q + 1);
        } else {
            r.File = cmd;
        }
    } else {
        r.File = cmd;
    }
    if (!params.isNull() && cmd.contains(u'?')) {
        for (const QString& part : params.split(u'&')) {
            // The first equals sign divides the part, so "a=b=c" gives a and "b=c". A part without
            // one stays positional and untrimmed.
            const int eq = int(part.indexOf(u'='));
            if (eq >= 0) r.Named.emplace_back(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
            else r.Positional << part;
        }
    }
    r.Kind = commandType;
    if (commandType == 0 || commandType == -1) {
        const QString ext = extensionOf(r.File);
        if (ext == QLatin1String(".FR3") || ext == QLatin1String(".FRF") || ext == QLatin1String(".QRSA") || ext == QLatin1String(".XLS")) r.Kind = 4;
        else if (r.File.isEmpty() && !r.Positional.isEmpty()) r.Kind = 3;
        else if (!r.File.isEmpty() && (ext == QLatin1String(".PAS") || ext == QLatin1String(".VB") || ext == QLatin1String(".CPP") || ext == QLatin1String(".JV"))) r.Kind = 3;
        else if (!r.File.isEmpty() && ext == QLatin1String(".JS")) r.Kind = 2;
        else r.Kind = 1;
    }
    return r;
}

QString RunCommandWithParams(const QString& command, int commandType, const QStringList& names, const std::vector<Variant>& values, bool freeOnTerminate)
{
    QString result;
    const TParsedCommand pc = ParseCommandString(command, commandType);
    // Names and values are paired up to the shorter list; the surplus is ignored.
    const size_t pairs = std::min(size_t(names.size()), values.size());
    TCommandVariables vars;
    for (size_t i = 0; i < pairs; ++i) {
        QString n, t;
        splitTyped(names[int(i)], n, t);
        vars.emplace_back(n, values[i]);
    }
    switch (pc.Kind) {
    case 2: {
        TCommandVariables all = vars;
        for (auto& [n, v] : pc.Named) {
            QString name, type;
            splitTyped(n, name, type);
            all.emplace_back(name, Variant(v));
        }
        auto& h = commandRunnerHooksRef();
        if (!h.ActiveScript) throw Exception(QStringLiteral("Active Scripting недоступен: ") + pc.File);
        QString msg, pos;
        h.ActiveScript(pc.File, all, freeOnTerminate, msg, pos);
        if (!msg.isEmpty()) throw Exception(msg + QStringLiteral(" в позиции ") + pos);
        return result;
    }
    case 3: {
        auto script = std::make_unique<TMyFastScript>();
        if (!pc.File.isEmpty()) {
            script->LoadFromFile(pc.File);
            if (!script->Compile()) throw Exception(script->GetErrorString());
        }
        // Set after compiling and before the run. Values from the command string follow the
        // caller's, so they are set last when a name occurs in both.
        for (size_t i = 0; i < pairs; ++i) {
            QString n, t;
            splitTyped(names[int(i)], n, t);
            script->SetVariable(n, t, values[i]);
        }
        for (auto& [nm, v] : pc.Named) {
            QString n, t;
            splitTyped(nm, n, t);
            script->SetVariable(n, t, Variant(v));
        }
        // The plain pointer stays valid after the move. Moving before Execute keeps the script
        // alive even if the run ends in an exception.
        TMyFastScript* s = script.get();
        if (!freeOnTerminate) keptScripts().push_back(std::move(script));
        s->Execute();
        if (!s->ErrorMsg.isEmpty()) throw Exception(s->ErrorMsg);
        if (fsLastRunStopped(s)) throw Exception(QStringLiteral("Выполнение скрипта остановлено"));
        // Evaluated after the run, so expressions can use what the script has set. Blank
        // expressions and empty results are left out: "a", "" and "b" give "a, b".
        for (const QString& expr : pc.Positional) {
            if (expr.trimmed().isEmpty()) continue;
            const QString text = s->Evaluate(expr).ToString();
            if (text.isEmpty()) continue;
            if (!result.isEmpty()) result += QStringLiteral(", ");
            result += text;
        }
        return result;
    }
    case 4: {
        // "Sales[Monthly].fr3" loses its extension, then splits into the name Sales and the
        // variant Monthly. Without a closing bracket the variant is the rest, up to 1000
        // characters.
        QString name = pc.File;
        const QString ext = extensionOf(name);
        if (!ext.isEmpty() && ext != QLatin1String(".")) name.chop(ext.size());
        QString variant;
        const int br = int(name.indexOf(u'['));
        if (br >= 0) {
            variant = name.mid(br + 1).left(1000);
            const int close = int(variant.indexOf(u']'));
            if (close >= 0) variant = variant.left(close);
            name = name.left(br);
        }
        // With no positional part value(0) is an empty string, which gives mode 0.
        const int mode = ReportModeOf(pc.Positional.value(0));
        auto& h = commandRunnerHooksRef();
        if (!h.Report) throw Exception(QStringLiteral("Печатные формы недоступны: ") + pc.File);
        h.Report(name, variant, vars, mode, freeOnTerminate);
        return result;
    }
    default: {
        const QString args = pc.Positional.value(0);
        const int sep = int(std::max(pc.File.lastIndexOf(u'\\'), pc.File.lastIndexOf(u'/')));
        // The start folder keeps its trailing separator; a bare file name gives an empty one.
        const QString dir = sep >= 0 ? pc.File.left(sep + 1) : QString();
        auto& h = commandRunnerHooksRef();
        const int code = h.ExecuteFile ? h.ExecuteFile(pc.File, args, dir) : defaultExecuteFile(pc.File, args, dir);
        return QString::number(code);
    }
    }
}

QString RunCommand(const QString& commandLine, int commandType, bool freeOnTerminate)
{
    return RunCommandWithParams(commandLine, commandType, {}, {}, freeOnTerminate);
}

namespace {
std::function<QString(const QString&)>& saveDialog()
{
    static std::function<QString(const QString&)> d;
    return d;
}
QString& filterText()
{
    static QString t = QStringLiteral("Подготовленный отчет");
    return t;
}
}  // namespace

void SetPreparedPagesSaveDialog(std::function<QString(const QString& filter)> dialog) { saveDialog() = std::move(dialog); }
void SetPreparedPagesFilterText(const QString& text) { filterText() = text; }

// resultName tells the caller the outcome: it is empty when there was nothing to save or no name
// was chosen, otherwise it is the name used.
void SaveReportPreparedPages(IPreparedReport* report, const QString& fileName, QString& resultName)
{
    if (!report || !report->HasPreparedPages()) {
        resultName.clear();
        return;
    }
    resultName = fileName;
    if (resultName.isEmpty() && saveDialog()) {
        const QString chosen = saveDialog()(filterText() + QStringLiteral(" (*.fp3)|*.fp3"));
        if (!chosen.isEmpty()) {
            const int sep = int(std::max(chosen.lastIndexOf(u'/'), chosen.lastIndexOf(u'\\')));
            const int dot = int(chosen.lastIndexOf(u'.'));
            // Replaces the extension of the chosen name: "out/a.pdf" becomes "out/a.fp3". A name
            // passed in by the caller is used unchanged.
            resultName = (dot > sep ? chosen.left(dot) : chosen) + QStringLiteral(".fp3");
        }
    }
    if (!resultName.isEmpty()) report->SavePreparedPages(resultName);
}
