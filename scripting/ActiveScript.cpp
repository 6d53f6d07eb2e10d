/*
 * Runs a JScript file in a QJSEngine and exchanges named values with it. Values set beforehand lie
 * in a QObject that the script reaches through a proxy called LUMVAR_VARS; they stay in the host
 * after the run, while the engine is replaced at each run. During evaluation a second thread polls
 * for the program-wide stop request and interrupts the engine. An error goes to the window hook or
 * into two text fields. The same host is offered to the system's own scripts as a class and to the
 * command runner as a hook.
 */
#include "scripting/ActiveScript.h"
#include "core/Exceptions.h"
#include "core/FileError.h"
#include "scripting/CommandRunner.h"
#include "scripting/Script.h"
#include "scripting/ScriptImpl.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QObject>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TActiveScriptHooks& activeScriptHooksRef()
{
    // A function-local static is built on first use, so hooks can be set from another file's
    // static initialisation.
    static TActiveScriptHooks h;
    return h;
}

// The named object LUMVAR_VARS: entries in the order they were first set.
class TASVariables : public QObject {
    Q_OBJECT
public:
    // The engine stays null until ExecScript supplies one; the list of values works without it.
    explicit TASVariables(QJSEngine* engine = nullptr) : m_engine(engine) {}
    void SetEngine(QJSEngine* engine) { m_engine = engine; }

    // The script value is converted to a Variant at once, so the stored entry does not depend on
    // the engine, which the next run replaces.
    Q_INVOKABLE void SETVAR(const QString& name, const QJSValue& value) { Set(name, Variant::FromQVariant(value.toVariant())); }
    // A name never set and one holding an empty or Null value both read as null in the script.
    Q_INVOKABLE QJSValue GETVAR(const QString& name) const
    {
        const Variant* v = Find(name);
        if (!v || v->IsEmptyOrNull()) return QJSValue(QJSValue::NullValue);
        return m_engine ? m_engine->toScriptValue(v->ToQVariant()) : QJSValue(v->ToString());
    }

    // A name set again gets the new value, so a script can update it.
    void Set(const QString& name, const Variant& value)
    {
        // Names are stored in upper case, so "Total" and "TOTAL" are one entry, and Find has to
        // convert in the same way.
        const QString up = name.toUpper();
        for (auto& e : m_entries)
            if (e.first == up) {
                e.second = value;
                return;
            }
        m_entries.emplace_back(up, value);
    }
    // The pointer leads into the vector: a later Set that adds a name may move the entries, so use
    // it before the next Set.
    const Variant* Find(const QString& name) const
    {
        const QString up = name.toUpper();
        for (const auto& e : m_entries)
            if (e.first == up) return &e.second;
        return nullptr;
    }

private:
    QJSEngine* m_engine;
    std::vector<std::pair<QString, Variant>> m_entries;
};

// Method names of the named object in any letter case, as automation finds them.
const char* kNamedObject =
    "(function (o) { return new Proxy(o, { get: function (t, p) {"
    " var u = String(p).toUpperCase();"
    " if (u === 'SETVAR' || u === 'GETVAR') return function () { return t[u].apply(t, arguments); };"
    " return undefined; } }); })";

}  // namespace

struct TActiveScript::Impl {
    // Must stay declared before the engine: members are destroyed in reverse order, so the engine
    // goes first, while the object its script wrapper refers to still exists.
    TASVariables vars;
    std::unique_ptr<QJSEngine> engine;
    qint64 totalMs = 0;
    bool ran = false;
};

void SetActiveScriptHooks(const TActiveScriptHooks& hooks) { activeScriptHooksRef() = hooks; }

TActiveScript::TActiveScript() : d(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
TActiveScript::~TActiveScript() = default;

void TActiveScript::SetVariable(const QString& name, const Variant& value) { d->vars.Set(name, value); }

Variant TActiveScript::GetVariable(const QString& name) const
{
    const Variant* v = d->vars.Find(name);
    return v ? *v : Variant::Null();
}

void TActiveScript::ExecScript(const QString& scriptFile)
{
    const QString suffix = QFileInfo(scriptFile).suffix().toUpper();
    // Checked before the file is opened, so "a.vbs" raises this error even when no such file
    // exists.
    if (suffix.isEmpty() || suffix == QLatin1String("VBS")) throw Exception(QStringLiteral("VBScript не поддерживается на этой платформе"));
    QFile f(scriptFile);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(scriptFile, FileErrorText(f, errno)));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();

    // Each run gets a fresh engine: global variables of one script do not reach the next, but the
    // values in vars do.
    d->engine = std::make_unique<QJSEngine>();
    d->vars.SetEngine(d->engine.get());
    QJSValue wrap = d->engine->evaluate(QString::fromLatin1(kNamedObject));
    // The script receives the proxy and not the QObject, so any property other than the two
    // methods reads as undefined.
    d->engine->globalObject().setProperty(QStringLiteral("LUMVAR_VARS"), wrap.call({d->engine->newQObject(&d->vars)}));
    // The object has no parent, so newQObject leaves it to the engine's garbage collector, which
    // would delete a member of Impl. This call keeps it with the host.
    QJSEngine::setObjectOwnership(&d->vars, QJSEngine::CppOwnership);

    QElapsedTimer timer;
    timer.start();
    QStringList trace;
    // The stop of all scripts (a signal that ends the program) interrupts the
    // engine from a thread of its own: the running script never looks.
    std::atomic<bool> finished{false}, interrupted{false};
    QJSEngine* engine = d->engine.get();
    // Looks for the stop request about every 20 ms. The exchange lets setInterrupted be called
    // once at most, however long the request stays set.
    std::thread stopper([&] {
        while (!finished.load()) {
            if (fsStopAllScriptsRequested() && !interrupted.exchange(true)) engine->setInterrupted(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QJSValue result;
    try {
        result = d->engine->evaluate(text, QFileInfo(scriptFile).fileName(), 1, &trace);
    } catch (...) {
        // The thread must be joined on this path too: destroying a joinable std::thread ends the
        // program, and the thread uses locals of this function.
        finished = true;
        stopper.join();
        throw;
    }
    finished = true;
    stopper.join();
    d->totalMs = timer.elapsed();
    d->ran = true;
    // Tested before the result, so a requested stop is reported as a stop and not as a script
    // error. It goes to ErrorMsg even when UseGlobalException is set.
    if (interrupted) {
        ErrorMsg = QStringLiteral("Выполнение скрипта остановлено");
        ErrorPos.clear();
        return;
    }
    // Both tests are needed: a script may throw a value that is not an Error. For throw "stop" the
    // result is a plain string, but the trace is filled, and the error gets the source JScript and
    // the description "stop".
    if (!result.isError() && trace.isEmpty()) return;

    TActiveScriptError e;
    e.Source = result.isError() ? result.property(QStringLiteral("name")).toString() : QStringLiteral("JScript");
    e.Description = result.isError() ? result.property(QStringLiteral("message")).toString() : result.toString();
    e.Line = result.isError() ? result.property(QStringLiteral("lineNumber")).toInt() : 0;
    // The stack trace's top frame: "function:line:column:file".
    if (!trace.isEmpty()) {
        const QStringList parts = trace.first().split(u':');
        if (parts.size() >= 3) {
            if (e.Line <= 0) e.Line = parts[1].toInt();
            e.Position = parts[2].toInt();
        }
    }
    // Lines count from 1 and the list from 0. With an unknown line (0) the index is -1, for which
    // value() returns an empty string.
    e.SourceLine = text.split(u'\n').value(e.Line - 1);
    // Needs both the flag and an installed window; without the window the error falls through to
    // the two texts. When the window is used, the texts keep their former content.
    if (UseGlobalException && activeScriptHooksRef().ErrorWindow) {
        activeScriptHooksRef().ErrorWindow(e);
        return;
    }
    ErrorMsg = QStringLiteral("Source: ") + e.Source + QStringLiteral(". Description: ") + e.Description + u'.';
    ErrorPos = QStringLiteral("Line: %1 Pos: %2").arg(e.Line).arg(e.Position);
}

QString TActiveScript::StatisticsText() const
{
    // Statements and instructions are not counted by this engine.
    const qint64 values[4] = {0, 0, 0, d->totalMs};
    // Paired with values by index, so both arrays must keep the same order and length.
    const char* labels[4] = {"SCRIPTSTAT_STATEMENT_COUNT = ", "SCRIPTSTAT_INSTRUCTION_COUNT = ", "SCRIPTSTAT_INTSTRUCTION_TIME = ",
                             "SCRIPTSTAT_TOTAL_TIME = "};
    QStringList lines;
    for (int i = 0; i < 4; ++i) lines << QString::fromLatin1(labels[i]) + QString::number(values[i]);
    return lines.join(u'\n');
}

void TActiveScript::ShowStatistics()
{
    // ran is set once an evaluation has returned, also after an error or a stop, so a host whose
    // file never opened shows nothing.
    if (!d->ran || !activeScriptHooksRef().MessageBox) return;
    activeScriptHooksRef().MessageBox(QStringLiteral("Статистика"), StatisticsText());
}

void AddActiveScriptClass(TfsScript* s)
{
    // A second call for the same script engine changes nothing.
    if (s->FindClass(QStringLiteral("TActiveScript"))) return;
    using CV = TfsClassVariable;
    using H = TfsMethodHelper;
    CV* c = s->AddClass(QStringLiteral("TActiveScript"), QStringLiteral("TObject"));
    c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TActiveScript*>(o) != nullptr; });
    // A nil instance or one of another class ends in the nil-object error instead of a null
    // dereference. The lambdas below capture it by copy, because they outlive this function.
    auto self = [](TObject* i) -> TActiveScript& {
        auto* a = dynamic_cast<TActiveScript*>(i);
        if (!a) fs::NilObjectError();
        return *a;
    };
    c->AddConstructor(QStringLiteral("constructor Create"),
                      [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TActiveScript()); });
    c->AddMethod(QStringLiteral("procedure SetVariable(Name: string; Value: Variant)"), [self](TObject* i, CV*, const QString&, H& h) -> Variant {
        self(i).SetVariable(h.ParamStr(0), h.GetVParam(1));
        return Variant();
    });
    c->AddMethod(QStringLiteral("function GetVariable(Name: string): Variant"),
                 [self](TObject* i, CV*, const QString&, H& h) -> Variant { return self(i).GetVariable(h.ParamStr(0)); });
    c->AddMethod(QStringLiteral("procedure ExecScript(ScriptFile: string)"), [self](TObject* i, CV*, const QString&, H& h) -> Variant {
        self(i).ExecScript(h.ParamStr(0));
        return Variant();
    });
    c->AddMethod(QStringLiteral("procedure ShowStatistics"), [self](TObject* i, CV*, const QString&, H&) -> Variant {
        self(i).ShowStatistics();
        return Variant();
    });
    // Names are compared in upper case. Whatever is not one of the two texts falls through to the
    // flag, which is how UseGlobalExceptionDialog becomes a second name for it; a new property
    // needs its own branch before that.
    auto get = [self](TObject* i, CV*, const QString& name) -> Variant {
        TActiveScript& a = self(i);
        if (name == QLatin1String("ERRORMSG")) return Variant(a.ErrorMsg);
        if (name == QLatin1String("ERRORPOS")) return Variant(a.ErrorPos);
        return Variant(a.UseGlobalException);
    };
    auto set = [self](TObject* i, CV*, const QString& name, const Variant& v) {
        TActiveScript& a = self(i);
        if (name == QLatin1String("ERRORMSG")) a.ErrorMsg = v.ToString();
        else if (name == QLatin1String("ERRORPOS")) a.ErrorPos = v.ToString();
        else a.UseGlobalException = v.ToBool();
    };
    c->AddProperty(QStringLiteral("UseGlobalException"), QStringLiteral("Boolean"), get, set);
    c->AddProperty(QStringLiteral("UseGlobalExceptionDialog"), QStringLiteral("Boolean"), get, set);
    c->AddProperty(QStringLiteral("ErrorMsg"), QStringLiteral("String"), get, set);
    c->AddProperty(QStringLiteral("ErrorPos"), QStringLiteral("String"), get, set);
}

void InstallActiveScriptHost()
{
    CommandRunnerHooks().ActiveScript = [](const QString& file, const TCommandVariables& vars, bool freeOnTerminate, QString& errorMsg,
                                           QString& errorPos) {
        auto host = std::make_unique<TActiveScript>();
        // Set in list order, so of two names differing only in case the later value remains.
        for (const auto& v : vars) host->SetVariable(v.first, v.second);
        host->ExecScript(file);
        // Read before the host is destroyed or moved away. If ExecScript raises, these lines are
        // skipped and the caller's texts stay as they were.
        errorMsg = host->ErrorMsg;
        errorPos = host->ErrorPos;
        // A host asked to outlive the call stays until the program ends.
        if (!freeOnTerminate) {
            static std::vector<std::unique_ptr<TActiveScript>> kept;
            kept.push_back(std::move(host));
        }
    };
}

#include "ActiveScript.moc"
