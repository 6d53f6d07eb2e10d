// The runner's own script module: the class TMyFastScript for scripts and the
// functions SelfScript and ScriptFilename.
#include "core/StringList.h"
#include "scripting/MyFastScript.h"
#include "scripting/ProgramObjects.h"
#include <QObject>

namespace {

// Lets a script create and drive other script runners. The module's constructor declares the class
// TMyFastScript, its methods and properties, and two global functions on the script it is given.
// When a script uses one of them, a small lambda passes the call on to CallMethod, GetProp or
// SetProp, which pick the action by comparing the name in upper case. These three hold no state of
// their own: they work on the runner passed as the instance, checked first by asRunner.
const QString kModule = QStringLiteral("TCallMethodClassFS");

// The cast gives null both for a null reference and for an object of another class, so both end in
// the same script error and callers can use the result unchecked.
TMyFastScript* asRunner(TObject* o)
{
    auto* s = dynamic_cast<TMyFastScript*>(o);
    if (!s) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return s;
}

// A list object for a text property; it belongs to the calling script.
Variant listOf(TfsScript* caller, const QStringList& lines)
{
    // A new list is made at each read, so the object a script receives is not the runner's own
    // QStringList. Adopting it gives it an owner, since nothing here deletes it.
    auto* l = new TStringList(lines);
    caller->AdoptObject(l);
    return Variant::FromObject(l);
}

class TCallMethodClassFS : public TfsRTTIModule {
public:
    // Everything is declared while the module is constructed for a script; the lambdas capture
    // nothing, so they do not depend on the module object staying alive.
    explicit TCallMethodClassFS(TfsScript* script) : TfsRTTIModule(script)
    {
        TfsClassVariable* c = script->AddClass(QStringLiteral("TMyFastScript"), QStringLiteral("TComponent"));
        // One handler serves the constructor and every method, which is why the name is passed
        // along for CallMethod to choose by.
        auto m = [](TObject* inst, TfsClassVariable* cls, const QString& name, TfsMethodHelper& h) { return CallMethod(inst, cls, name, h); };
        c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), m);
        // Each declaration needs a branch in CallMethod under its upper-case name, because a
        // missing one gives Null instead of an error. The order of parameters matters as well:
        // AddConst declares Name, Typ, Value, and its branch reads them as 0, 1 and 2.
        static const char* const methods[] = {
            "procedure LoadFromFile(const Value: string)",
            "function  GetErrorString :string",
            "procedure ShowErrorStr",
            "procedure HintErrorStr",
            "procedure RaiseErrorStr",
            "function GetVariable(VariableName :string) :variant",
            "procedure SetVariable(VariableName :string; VariableValue :variant)",
            "procedure Add(const Name: String; Item: TObject)",
            "procedure Remove(Item: TObject)",
            "procedure RemoveItems(Owner: TObject)",
            "procedure Clear",
            "procedure ClearItems(Owner: TObject)",
            "function Count: Integer",
            "procedure AddCodeLine(const UnitName, APos: String)",
            "procedure AddConst(const Name, Typ: String; const Value: Variant)",
            "procedure AddEnum(const Typ, Names: String)",
            "procedure AddEnumSet(const Typ, Names: String)",
            "procedure AddComponent(Form: TComponent)",
            "procedure AddForm(Form: TComponent)",
            "procedure AddObject(const Name: String; Obj: TObject)",
            "procedure AddVariable(const Name, Typ: String; const Value: Variant)",
            "function CallFunction(const Name: String; const Params: Variant): Variant",
            "function CallFunction1(const Name: String; var Params: Variant): Variant",
            "function Compile: Boolean",
            "procedure Execute",
            "function Run: Boolean",
            "procedure Terminate",
            "function Evaluate(const Expression: String): Variant",
        };
        for (const char* d : methods) c->AddMethod(QString::fromUtf8(d), m);
        c->AddMethod(QStringLiteral("procedure Clear"), m);  // registered twice, as always
        auto get = [](TObject* inst, TfsClassVariable* cls, const QString& name) { return GetProp(inst, cls, name); };
        auto set = [](TObject* inst, TfsClassVariable* cls, const QString& name, const Variant& v) { SetProp(inst, cls, name, v); };
        // The flag decides whether a property gets a setter. Making one of the three read-only
        // entries writable also needs a branch in SetProp, or the assignment ends in the
        // property-not-found error.
        const struct {
            const char* name;
            const char* type;
            bool writable;
        } props[] = {{"FileName", "string", true},        {"ScriptVarName", "string", true}, {"Lines", "TStrings", true},
                     {"SyntaxType", "string", true},      {"AddedBy", "TObject", true},      {"ErrorMSG", "string", true},
                     {"ErrorPos", "string", true},        {"ErrorUnit", "string", true},     {"ExtendedCharset", "boolean", true},
                     {"MainProg", "boolean", true},       {"IsRunning", "boolean", false},   {"Macros", "TStrings", false},
                     {"IncludePath", "TStrings", false}};
        // An empty TfsSetValue marks the property as having no setter; the explicit conversions
        // give both arms of the conditional the same type.
        for (auto& p : props) c->AddProperty(QString::fromLatin1(p.name), QString::fromLatin1(p.type), get, p.writable ? TfsSetValue(set) : TfsSetValue());

        // Handles both global functions. They have no instance, so the first two arguments are
        // ignored and the script is taken from the call helper.
        auto fn = [](TObject*, TfsClassVariable*, const QString& name, TfsMethodHelper& h) -> Variant {
            TfsScript* running = h.Script();
            if (name == QLatin1String("SELFSCRIPT")) return Variant::FromObject(running);
            if (name == QLatin1String("SCRIPTFILENAME")) {
                auto* r = dynamic_cast<TMyFastScript*>(running);
                // FileName exists only on TMyFastScript, while the running script may be a plain
                // TfsScript. The error must leave the lambda here, as the next line dereferences
                // the cast result.
                if (!r) RaiseMethodNotFound(kModule, running->ClassName(), name);
                return Variant(r->FileName);
            }
            RaiseMethodNotFound(kModule, QString(), name);
        };
        script->AddMethod(QStringLiteral("function SelfScript: TMyFastScript"), fn, QStringLiteral("CommonUtils /Kelmor"), QStringLiteral("Вернёт ссылку на выполняемый скрипт"));
        script->AddMethod(QStringLiteral("function ScriptFilename: string"), fn, QStringLiteral("CommonUtils /Kelmor"), QStringLiteral("Вернет имя выполняемого скрипта"));
    }

    // Branches with a result return at once; procedures run and drop out of the chain to the final
    // Null. Arguments are read by position, inside the branch that needs them. SetVariable is
    // called with its class name so that the TfsScript version is the one used.
    static Variant CallMethod(TObject* inst, TfsClassVariable*, const QString& name, TfsMethodHelper& h)
    {
        // Handled before asRunner because a constructor call needs no existing runner, and a null
        // instance would raise there.
        if (name == QLatin1String("CREATE")) return Variant::FromObject(new TMyFastScript(h.ParamObject(0)));
        TMyFastScript* s = asRunner(inst);
        auto str = [&](int i) { return h.ParamStr(i); };
        if (name == QLatin1String("LOADFROMFILE")) s->LoadFromFile(str(0));
        else if (name == QLatin1String("GETERRORSTRING")) return Variant(s->GetErrorString());
        else if (name == QLatin1String("SHOWERRORSTR")) s->ShowErrorStr();
        else if (name == QLatin1String("HINTERRORSTR")) s->HintErrorStr();
        else if (name == QLatin1String("RAISEERRORSTR")) s->RaiseErrorStr();
        else if (name == QLatin1String("GETVARIABLE")) return s->GetVariable(str(0));
        else if (name == QLatin1String("SETVARIABLE")) s->TfsScript::SetVariable(str(0), h.GetVParam(1));
        else if (name == QLatin1String("ADD")) s->Add(str(0), h.ParamObject(1));
        else if (name == QLatin1String("REMOVE")) s->Remove(h.ParamObject(0));
        else if (name == QLatin1String("REMOVEITEMS")) s->RemoveItems(h.ParamObject(0));
        else if (name == QLatin1String("CLEAR")) s->Clear();
        else if (name == QLatin1String("CLEARITEMS")) s->ClearItems(h.ParamObject(0));
        else if (name == QLatin1String("COUNT")) return Variant(s->Count());
        else if (name == QLatin1String("ADDCODELINE")) s->AddCodeLine(str(0), str(1));
        else if (name == QLatin1String("ADDCONST")) s->AddConst(str(0), str(1), h.GetVParam(2));
        else if (name == QLatin1String("ADDENUM")) s->AddEnum(str(0), str(1));
        else if (name == QLatin1String("ADDENUMSET")) s->AddEnumSet(str(0), str(1));
        else if (name == QLatin1String("ADDCOMPONENT") || name == QLatin1String("ADDFORM")) {
            // A program window goes in by its name; a form brings its named children too.
            if (TObject* o = h.ParamObject(0)) {
                // Not every script object has a QObject behind it. With none, or with an empty
                // objectName, the class name is used, so the object can still be reached from the
                // script. A null argument adds nothing.
                QObject* q = QObjectOfScript(o);
                s->AddObject(q && !q->objectName().isEmpty() ? q->objectName() : o->ClassName(), o);
                // findChildren searches the whole tree, so controls nested inside panels are added
                // as well. Names starting with "qt_" belong to Qt's internal widgets and are
                // skipped, as are unnamed children. AddComponent stops before this step and adds
                // the window alone.
                if (q && name == QLatin1String("ADDFORM"))
                    for (QObject* child : q->findChildren<QObject*>())
                        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
                            s->AddObject(child->objectName(), ScriptObjectOf(child));
            }
        } else if (name == QLatin1String("ADDOBJECT")) s->AddObject(str(0), h.ParamObject(1));
        else if (name == QLatin1String("ADDVARIABLE")) s->AddVariable(str(0), str(1), h.GetVParam(2));
        else if (name == QLatin1String("CALLFUNCTION")) return s->CallFunction(str(0), h.GetVParam(1));
        else if (name == QLatin1String("CALLFUNCTION1")) {
            // Params is a var parameter: the call works on a local copy, which is written back
            // afterwards so that the calling script sees the changes. If the call throws, the
            // write-back is skipped and the script's variable stays as it was.
            Variant params = h.GetVParam(1);
            const Variant r = s->CallFunction1(str(0), params);
            h.SetVParam(1, params);
            return r;
        } else if (name == QLatin1String("COMPILE")) return Variant(s->Compile());
        else if (name == QLatin1String("EXECUTE")) s->Execute();
        else if (name == QLatin1String("RUN")) return Variant(s->Run());
        else if (name == QLatin1String("TERMINATE")) s->Terminate();
        else if (name == QLatin1String("EVALUATE")) return s->Evaluate(str(0));
        // Procedures also end here, since they have no value to give.
        return Variant::Null();  // an unknown method of this class gives Null
    }

    // Simple fields are returned as values, while the three text properties go through listOf,
    // because scripts see them as TStrings objects.
    static Variant GetProp(TObject* inst, TfsClassVariable* cls, const QString& name)
    {
        TMyFastScript* s = asRunner(inst);
        TfsScript* caller = s;
        if (name == QLatin1String("FILENAME")) return Variant(s->FileName);
        if (name == QLatin1String("SCRIPTVARNAME")) return Variant(s->ScriptVarName);
        if (name == QLatin1String("SYNTAXTYPE")) return Variant(s->SyntaxType);
        if (name == QLatin1String("ADDEDBY")) return Variant::FromObject(s->AddedBy);
        if (name == QLatin1String("ERRORMSG")) return Variant(s->ErrorMsg);
        if (name == QLatin1String("ERRORPOS")) return Variant(s->ErrorPos);
        if (name == QLatin1String("ERRORUNIT")) return Variant(s->ErrorUnit);
        if (name == QLatin1String("EXTENDEDCHARSET")) return Variant(s->ExtendedCharset);
        if (name == QLatin1String("MAINPROG")) return Variant(s->MainProg);
        if (name == QLatin1String("ISRUNNING")) return Variant(s->IsRunning());
        if (name == QLatin1String("LINES")) return listOf(caller, s->Lines);
        if (name == QLatin1String("MACROS")) return listOf(caller, s->Macros);
        if (name == QLatin1String("INCLUDEPATH")) return listOf(caller, s->IncludePath);
        // Reached when no name matched. The class may be null, and then an empty class name goes
        // into the error.
        RaisePropertyNotFound(kModule, cls ? cls->Name() : QString(), name);
    }

    // Values are converted to the field's type on assignment. AddedBy stores just the object
    // reference and takes no ownership of it.
    static void SetProp(TObject* inst, TfsClassVariable* cls, const QString& name, const Variant& v)
    {
        TMyFastScript* s = asRunner(inst);
        // Assigning FileName loads that file through LoadFromFile; it does more than store the
        // name, so a load failure can surface at a plain assignment in a script.
        if (name == QLatin1String("FILENAME")) s->LoadFromFile(v.ToString());
        else if (name == QLatin1String("SCRIPTVARNAME")) s->ScriptVarName = v.ToString();
        else if (name == QLatin1String("SYNTAXTYPE")) s->SyntaxType = v.ToString();
        else if (name == QLatin1String("ADDEDBY")) s->AddedBy = v.ToObject();
        else if (name == QLatin1String("ERRORMSG")) s->ErrorMsg = v.ToString();
        else if (name == QLatin1String("ERRORPOS")) s->ErrorPos = v.ToString();
        else if (name == QLatin1String("ERRORUNIT")) s->ErrorUnit = v.ToString();
        else if (name == QLatin1String("EXTENDEDCHARSET")) s->ExtendedCharset = v.ToBool();
        else if (name == QLatin1String("MAINPROG")) s->MainProg = v.ToBool();
        else if (name == QLatin1String("LINES")) {
            // The text is copied out of the list, so the runner keeps no pointer to it and the
            // script may free it afterwards. Nil or an object that is not a TStrings empties
            // Lines.
            auto* l = dynamic_cast<TStrings*>(v.ToObject());
            s->Lines = l ? l->ToStringList() : QStringList();
        } else RaisePropertyNotFound(kModule, cls ? cls->Name() : QString(), name);
    }
};

}  // namespace

// Passes the module class, not an instance: an instance needs a script, which its constructor then
// fills with the declarations.
void RegisterFastScriptModule() { fsRegisterModule<TCallMethodClassFS>(QStringLiteral("TCallMethodClassFS")); }
