#pragma once
// The script engine: compiles the Pascal dialect of the system's scripts into
// a tree with resolved slots once, then runs it any number of times.
// Values are our Variant; objects reach scripts as handles (Variant object
// references that read as nil once the object is freed), never raw pointers.
#include "core/Exceptions.h"
#include "core/Object.h"
#include "core/Variant.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TfsScript;
class TfsClassVariable;
class TfsMethodHelper;
struct TfsScriptImpl;

// Call handler of a registered method or plain function: the instance (none
// for a plain function or a constructor), the class the call is for (none for
// a plain function), the upper-case method name and the call context.
using TfsCallMethod = std::function<Variant(TObject* instance, TfsClassVariable* cls, const QString& methodName, TfsMethodHelper& caller)>;
using TfsGetValue = std::function<Variant(TObject* instance, TfsClassVariable* cls, const QString& propName)>;
using TfsSetValue = std::function<void(TObject* instance, TfsClassVariable* cls, const QString& propName, const Variant& value)>;
// Fires a script procedure assigned to an event; the arguments are passed by
// position, var arguments are written back into the vector.
using TfsEventFire = std::function<Variant(std::vector<Variant>& args)>;
// Installs (or, with an empty fire, removes) an event handler on an instance.
using TfsEventSetter = std::function<void(TObject* instance, const TfsEventFire& fire)>;

// Run-time error raised by the engine itself (unknown member, nil object...).
ORV_DECLARE_EXCEPTION(EScriptError, Exception, "Script error")
// Integer div or mod by zero (a float division by zero raises EZeroDivide).
ORV_DECLARE_EXCEPTION(EDivByZero, Exception, "Division by zero")

class TfsMethodHelper {
public:
    TfsMethodHelper(TfsScript* script, Variant* args, int count) : m_script(script), m_args(args), m_count(count) {}
    int Count() const { return m_count; }
    const Variant& GetVParam(int index) const;
    void SetVParam(int index, const Variant& value);
    TfsScript* Script() const { return m_script; }
    // Convenience conversions of a parameter.
    QString ParamStr(int index) const { return GetVParam(index).ToString(); }
    TObject* ParamObject(int index) const;

private:
    TfsScript* m_script;
    Variant* m_args;
    int m_count;
};

// A class made visible to scripts; members are registered on it.
class TfsClassVariable {
public:
    TfsClassVariable(const QString& name, const QString& parentName);
    ~TfsClassVariable();
    const QString& Name() const { return m_name; }
    const QString& ParentName() const { return m_parentName; }

    void AddConstructor(const QString& syntax, TfsCallMethod handler);
    void AddMethod(const QString& syntax, TfsCallMethod handler);
    void AddProperty(const QString& name, const QString& typeName, TfsGetValue getter, TfsSetValue setter = {});
    // Indexed property: the handler receives NAME.GET with the indexes, or
    // NAME.SET with the indexes followed by the new value.
    void AddIndexProperty(const QString& name, const QString& indexTypes, const QString& typeName, TfsCallMethod handler, bool readOnly = false);
    void AddDefaultProperty(const QString& name, const QString& indexTypes, const QString& typeName, TfsCallMethod handler, bool readOnly = false);
    void AddEvent(const QString& name, TfsEventSetter setter);
    // Decides which C++ objects belong to this class when their ClassName()
    // names no registered class (for subclasses of the program).
    void SetInstanceMatcher(std::function<bool(TObject*)> matcher);
    bool HasOwnMember(const QString& upperName) const;
    // A class of the same name, parent and members (the members themselves
    // shared), for a script that changes a class others use.
    std::unique_ptr<TfsClassVariable> Clone() const;
    // Members found at run time on the instance (published properties,
    // invokable methods, named children of program objects). The resolver
    // adds the member it finds with AddProperty/AddMethod and returns true.
    using TDynamicResolver = std::function<bool(TObject* instance, TfsClassVariable* cls, const QString& upperName)>;
    void SetDynamicResolver(TDynamicResolver resolver) { m_resolver = std::move(resolver); }
    const TDynamicResolver& DynamicResolver() const { return m_resolver; }

    struct Member;
    struct Members;
    const Member* FindOwn(const QString& upperName) const;
    const Member* DefaultProperty() const { return m_default; }
    const std::function<bool(TObject*)>& Matcher() const { return m_matcher; }
    QStringList MemberSyntaxes() const;
    // The members in the order they were registered.
    void ForEachMember(const std::function<void(const Member&)>& visit) const;

private:
    QString m_name, m_parentName;
    std::unique_ptr<Members> m_members;
    const Member* m_default = nullptr;
    std::function<bool(TObject*)> m_matcher;
    TDynamicResolver m_resolver;
};

// Base of script modules: each instantiated for every new script, registers
// its vocabulary on that script in its constructor.
class TfsRTTIModule {
public:
    explicit TfsRTTIModule(TfsScript* script) : Script(script) {}
    virtual ~TfsRTTIModule() = default;
    TfsScript* Script;
};
using TfsModuleFactory = TfsRTTIModule* (*)(TfsScript*);
template <class T> TfsRTTIModule* fsCreateModule(TfsScript* s) { return new T(s); }
// Adds a module class to the process-wide module list (once per factory).
void fsRTTIModulesAdd(const QString& className, TfsModuleFactory factory);
template <class T> void fsRegisterModule(const QString& className) { fsRTTIModulesAdd(className, &fsCreateModule<T>); }
QStringList fsRTTIModuleNames();
// The listed module classes with their factories, in the order of the list.
std::vector<std::pair<QString, TfsModuleFactory>> fsRTTIModules();
// Tells the scripts made from now on that what a module registers changed
// (a factory the list names was replaced).
void fsRTTIModulesChanged();
// The script whose code runs on this thread (the innermost run), or none.
TfsScript* fsRunningScript();

// A registered plain function as the editor lists it.
struct TfsFunctionInfo {
    QString Name, Syntax, Category, Description;
};

// Everything a fresh script can use, as the script editor lists it: plain
// functions (the engine's own with their standard categories "ctString",
// "ctMath"...), classes with their parent and members, enumeration and set
// types with their values, and the registered variables and constants.
struct TfsVocabulary {
    struct Member {
        enum TKind { Function, Procedure, IndexProperty, Property, Event } Kind = Function;
        QString Name, Syntax;
    };
    struct Class {
        QString Name, Parent;
        QList<Member> Members;
    };
    struct Type {
        QString Name;
        QStringList Values;
    };
    struct Var {
        QString Name, TypeName;
    };
    QList<TfsFunctionInfo> Functions;
    QList<Class> Classes;
    QList<Type> Types;
    QList<Var> Variables;
    const Class* FindClass(const QString& name) const;
    const Var* FindVariable(const QString& name) const;
};
// The text of a member kind: "function", "procedure", "index property",
// "property" or "event".
QString fsMemberKindText(TfsVocabulary::Member::TKind kind);

class TfsScript : public TObject {
public:
    explicit TfsScript(TfsScript* parent = nullptr);
    ~TfsScript() override;
    QString ClassName() const override { return QStringLiteral("TfsScript"); }

    // Source and options.
    QStringList Lines;
    QString SyntaxType = QStringLiteral("PascalScript");
    QStringList IncludePath;
    QStringList Macros;
    bool ExtendedCharset = false;
    bool MainProg = true;
    TObject* AddedBy = nullptr;
    // Error fields: message, "row:column" and the unit ('' for the main text).
    // A run-time error of a named script (ScriptTitle) carries in ErrorMsg
    // where it stopped: "Нет бумаги (скрипт «kkm.pas», строка 12)".
    QString ErrorMsg, ErrorPos, ErrorUnit;
    // The name of the main text in error messages and the error log: the
    // script's file for a loaded script (TMyFastScript), empty for a text the
    // program hands over itself.
    virtual QString ScriptTitle() const { return QString(); }
    // Whether the error fields hold an error of the run (Execute), not of
    // the compilation.
    bool ErrorAtRun() const { return m_errorAtRun; }

    // Supplies the text of a unit named in a uses clause; returns false (or
    // raises) when there is none.
    std::function<bool(TfsScript* sender, const QString& unitName, QString& text)> OnGetUnit;
    // Called before every statement with the unit and "row:column".
    std::function<void(TfsScript* sender, const QString& unitName, const QString& pos)> OnRunLine;
    // Output of Write/WriteLn (default: standard output).
    std::function<void(const QString& text)> OnWrite;

    bool Compile();
    void Execute();  // runs the main block; a run-time error fills the error fields
    bool Run();      // Compile then Execute; false on any error
    void Terminate();
    bool IsRunning() const;
    bool IsCompiled() const;

    // Evaluates an expression in the context of the compiled script (inside
    // the per-line hook: in the frame of the routine being run, so its
    // parameters and locals are seen). On a failure EvaluateFailed() is true
    // and the result holds the message.
    virtual Variant Evaluate(const QString& expression);
    bool EvaluateFailed() const { return m_evalFailed; }

    // Calls a script function (or a registered one) by name. Params is one
    // value or a variant array of them; CallFunction1 writes var parameters back.
    Variant CallFunction(const QString& name, const Variant& params = Variant());
    Variant CallFunction1(const QString& name, Variant& params);
    Variant CallFunction(const QString& name, std::vector<Variant>& args);

    // Whether a variable, constant, function or object of that name exists
    // (script-declared or registered; case ignored).
    bool Find(const QString& name) const;
    // Whether the script itself declares a routine or variable of that name.
    bool FindLocal(const QString& name) const;
    Variant GetVariable(const QString& name) const;  // Null when there is none
    void SetVariable(const QString& name, const Variant& value);  // adds a Variant one when missing
    bool HasVariable(const QString& name) const;

    // Registration.
    void AddVariable(const QString& name, const QString& typeName, const Variant& value);
    void AddConst(const QString& name, const QString& typeName, const Variant& value);
    void AddObject(const QString& name, TObject* object);
    void AddEnum(const QString& typeName, const QString& names);
    void AddEnumSet(const QString& typeName, const QString& names);
    TfsClassVariable* AddClass(const QString& className, const QString& parentName);
    TfsClassVariable* FindClass(const QString& className) const;
    void AddMethod(const QString& syntax, TfsCallMethod handler, const QString& category = QString(), const QString& description = QString());
    // A plain function whose handler needs no name dispatch: called directly.
    void AddFunction(const QString& syntax, Variant (*fn)(TfsMethodHelper&), const QString& category = QString(),
                     const QString& description = QString());
    bool HasType(const QString& typeName) const;
    QList<TfsFunctionInfo> Functions() const;
    // The engine's own functions (shared by every script) and the
    // registered ones, classes, types and variables.
    TfsVocabulary Vocabulary() const;
    void AddCodeLine(const QString& unitName, const QString& pos);
    QStringList CodeLines() const;
    // Rows (1-based) of the unit ('' for the main text) that hold a statement
    // of the compiled script: where a run can stop.
    QList<int> ExecutableLines(const QString& unitName = QString()) const;
    // While the per-line hook runs inside a routine: that routine's name
    // (Evaluate then sees its parameters and locals); empty in the main block.
    QString PausedRoutine() const;
    // Named items (the engine's item list).
    void Add(const QString& name, TObject* item);
    void Remove(TObject* item);
    void RemoveItems(TObject* owner);
    void Clear();
    void ClearItems(TObject* owner);
    int Count() const;

    // Gives this script what every module of the process-wide list
    // registers: on a fresh script the registry built once for the list and
    // shared read-only (registered variables get values of their own),
    // otherwise each module registers on this script.
    void AddRTTI();

    // Objects created by this script's constructors are owned by it: freed by
    // the script's Free or when the script is destroyed.
    void AdoptObject(TObject* object);
    bool ReleaseObject(TObject* object);  // deletes it when owned; false otherwise
    bool DisownObject(TObject* object);   // another owner takes it (an object list); false when not owned

    TfsScriptImpl* Impl() const { return m_impl.get(); }
    TfsScript* Parent() const { return m_parent; }

protected:
    bool m_evalFailed = false;
    bool m_errorAtRun = false;

private:
    TfsScript* m_parent;
    std::unique_ptr<TfsScriptImpl> m_impl;
};

// Exception object that scripts raise and catch (class name and message).
class TScriptException : public TObject {
public:
    TScriptException(QString cls, QString msg) : Cls(std::move(cls)), Message(std::move(msg)) {}
    QString ClassName() const override { return Cls; }
    QString Cls, Message;
};

// Thrown out of the engine when a script raises an exception object that it
// does not handle; carries the class name.
class EScriptRaised : public Exception {
public:
    EScriptRaised(QString cls, QString msg) : Exception(std::move(msg)), m_cls(std::move(cls)) {}
    QString ClassName() const override { return m_cls; }
    Exception* Clone() const override { return new EScriptRaised(*this); }
    [[noreturn]] void Raise() const override { throw *this; }

private:
    QString m_cls;
};

// A run-time error as the user reads it once it leaves a script: the
// engine's own words (kept in English inside the script, where E.Message
// reads them as scripts always have) said in Russian ("Division by zero" gives
// "Деление на ноль"). Translated tells whether the words were the engine's;
// other messages (the script's own, the program's Russian ones) come back as
// they are.
QString fsRunErrorText(const QString& message, bool* translated = nullptr);
// Where a script stopped as messages say it: "строка 6", "модуль «u.pas»,
// строка 6", "скрипт «a.pas», строка 6" (Script: the script's name, empty
// for a text without one).
QString fsErrorPlace(const QString& script, const QString& unit, int row);
// The same with where the script stopped: "Деление на ноль (строка 6)", with
// the unit's name for an error inside a unit and the script's for a named
// script. Said tells whether the text is the program's (the engine's words,
// or any message of a named script, whose place the user needs to mend it);
// other messages come back as they are. A said error goes to the log
// "errors" in Russian with the script's name and place.
QString fsRunErrorAt(const QString& message, int row, const QString& unit, bool* said = nullptr,
                     const QString& script = QString());

// Where ShowMessage shows its text: the program installs its message window;
// without one the text goes to the script's output (or standard error).
void SetShowMessageHandler(std::function<void(const QString& message)> handler);

// Scripts' RoundTo: Value rounded to a multiple of 10^Digits (-2 gives two
// decimals), an exact half going to the even multiple. Digits outside
// -20..20 raise EScriptError.
double ScriptRoundTo(double value, int digits);

// Not-found errors of module handlers: "В модуле <module> не найдено:
// процедура или функция [<class>.]<name>" (and "cвойство" for properties).
[[noreturn]] void RaiseMethodNotFound(const QString& moduleClass, const QString& className, const QString& name);
[[noreturn]] void RaisePropertyNotFound(const QString& moduleClass, const QString& className, const QString& name);
