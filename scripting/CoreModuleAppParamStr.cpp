// Scripts' view of the command line: the class TAppParamStr and the raw
// process arguments through ParamStr and ParamCount.
#include "core/CommandLine.h"
#include "core/Object.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"

namespace {

// Handed to the not-found helpers, so that a script error names the module whose dispatcher did
// not know the member.
const QString kAppParamStrModule = QStringLiteral("TCallMethodAppParamStr");
using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The parsed command line as a script object.
class TScriptAppParamStr : public TObject {
public:
    // Has to stay equal to the class name registered in the constructor of TCallMethodAppParamStr.
    QString ClassName() const override { return QStringLiteral("TAppParamStr"); }
    // Held by value, so each object that a script creates has its own parsed command line, which
    // lives as long as the object.
    TAppParamStr Params;
};

// The cast gives null both for an empty reference and for an object of another class. Either way
// the script gets an exception before p is dereferenced.
TAppParamStr& AsParams(TObject* o)
{
    auto* p = dynamic_cast<TScriptAppParamStr*>(o);
    if (!p) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return p->Params;
}

// Handler of the two global functions, which work without an object. Names are compared in upper
// case, whatever case the declarations use.
Variant appParamStrFunctions(TObject*, CV*, const QString& n, H& h)
{
    const QStringList args = AppArguments();
    if (n == QLatin1String("PARAMSTR")) {
        // Index 0 is the program itself. With the arguments {app, a, b}, ParamStr(2) gives "b",
        // ParamStr(3) and ParamStr(-1) give an empty string, and ParamCount gives 2.
        const int i = h.GetVParam(0).ToInt();
        return i >= 0 && i < args.size() ? args.at(i) : QString();
    }
    // Like the platform's ParamCount: the arguments after the program file.
    if (n == QLatin1String("PARAMCOUNT")) return int(args.size() > 0 ? args.size() - 1 : 0);
    RaiseMethodNotFound(kAppParamStrModule, QString(), n);
}

// Handler of the constructor and of all methods of the class, told apart by the upper-case name.
Variant CoreModuleAppParamStrMethods(TObject* inst, CV*, const QString& n, H& h)
{
    // Must come before AsParams: a constructor call has no finished object yet, and the check
    // would reject it.
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TScriptAppParamStr);
    TAppParamStr& p = AsParams(inst);
    if (n == QLatin1String("VALUES")) return p.Values(h.ParamStr(0));
    // The index is optional in the declaration, so the argument count is tested before the
    // argument is read.
    if (n == QLatin1String("MAINSCRIPT")) return p.MainScript(h.Count() > 0 ? h.GetVParam(0).ToInt() : 0);
    if (n == QLatin1String("MAINSCRIPTBYNUMBER")) return p.MainScriptByNUMBER(h.GetVParam(0).ToInt());
    if (n == QLatin1String("FIND")) return p.Find(h.ParamStr(0));
    if (n == QLatin1String("GETALLPARAMS")) return p.GetAllParams();
    // A procedure in the script's eyes, hence the empty Variant as its result.
    if (n == QLatin1String("CHECK")) {
        p.Check();
        return Variant();
    }
    RaiseMethodNotFound(kAppParamStrModule, QStringLiteral("TAppParamStr"), n);
}

// Read side of the properties. They are registered with this getter alone, and an unknown name
// ends in the not-found error.
Variant Get(TObject* inst, CV*, const QString& n)
{
    TAppParamStr& p = AsParams(inst);
    if (n == QLatin1String("USERNAME")) return p.UserName();
    if (n == QLatin1String("PASSWORD")) return p.Password();
    if (n == QLatin1String("DATABASE")) return p.Database();
    if (n == QLatin1String("SERVER")) return p.Server();
    if (n == QLatin1String("MAINSCRIPTLOG")) return p.MainScriptLog();
    if (n == QLatin1String("TERMINATE") || n == QLatin1String("HASTERMINATE")) return p.HasExit();
    if (n == QLatin1String("NOSAVE")) return p.NoSave();
    if (n == QLatin1String("COUNT")) return p.Count();
    if (n == QLatin1String("APPPATH")) return p.AppPath();
    RaisePropertyNotFound(kAppParamStrModule, QStringLiteral("TAppParamStr"), n);
}

class TCallMethodAppParamStr : public TfsRTTIModule {
public:
    explicit TCallMethodAppParamStr(TfsScript* s) : TfsRTTIModule(s)
    {
        const QString cat = QStringLiteral("Shell /Kelmor");
        // The two functions are added only when the script does not know the name yet, so an
        // earlier definition stays in force.
        if (!s->Find(QStringLiteral("ParamStr")))
            s->AddMethod(QStringLiteral("function ParamStr(Index: Integer): string"), appParamStrFunctions, cat,
                         QStringLiteral("Возвращает параметр командной строки под номером Index"));
        if (!s->Find(QStringLiteral("ParamCount")))
            s->AddMethod(QStringLiteral("function ParamCount :integer"), appParamStrFunctions, cat,
                         QStringLiteral("Возвращает количество параметров командной строки приложения"));
        // A member declared below needs a branch with its upper-case name, in Get for properties
        // and in CoreModuleAppParamStrMethods for methods; without it the call raises the
        // not-found error.
        CV* c = s->AddClass(QStringLiteral("TAppParamStr"), QStringLiteral("TObject"));
        c->AddConstructor(QStringLiteral("constructor Create"), CoreModuleAppParamStrMethods);
        for (const char* p : {"UserName", "Password", "Database", "Server", "MainScriptLog"})
            c->AddProperty(QString::fromLatin1(p), QStringLiteral("String"), Get);
        c->AddProperty(QStringLiteral("Terminate"), QStringLiteral("boolean"), Get);
        c->AddProperty(QStringLiteral("NoSave"), QStringLiteral("boolean"), Get);
        c->AddProperty(QStringLiteral("Count"), QStringLiteral("integer"), Get);
        c->AddProperty(QStringLiteral("AppPath"), QStringLiteral("String"), Get);
        c->AddMethod(QStringLiteral("function Values(Index :String) :String"), CoreModuleAppParamStrMethods);
        c->AddMethod(QStringLiteral("function MainScript(Index :integer=0) :String"), CoreModuleAppParamStrMethods);
        c->AddMethod(QStringLiteral("function MainScriptByNumber(Num :integer) :String"), CoreModuleAppParamStrMethods);
        c->AddMethod(QStringLiteral("function Find(ParamName :String) :Boolean"), CoreModuleAppParamStrMethods);
        c->AddMethod(QStringLiteral("function GetAllParams :string"), CoreModuleAppParamStrMethods);
        c->AddMethod(QStringLiteral("procedure Check"), CoreModuleAppParamStrMethods);
    }
};

}  // namespace

// The constructor does the whole registration, so the script knows the names as soon as this
// returns.
TfsRTTIModule* CreateAppParamStrScriptModule(TfsScript* s) { return new TCallMethodAppParamStr(s); }
