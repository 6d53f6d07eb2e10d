// Scripts' log files: the class TLogFile and the functions GetLogFilesDir and
// SaveToLog.
#include "core/LogFile.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"

namespace {

const QString kLogFileModule = QStringLiteral("TCallMethodLogFile");
using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The cast yields null both for a null reference and for an object of another class, so both end
// in the same script error and callers can use the result without a check.
TLogFile* AsLog(TObject* o)
{
    auto* l = dynamic_cast<TLogFile*>(o);
    if (!l) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return l;
}

// Names are compared case-sensitively with upper-case text, so n has to arrive in upper case,
// whatever spelling the declaration uses. An unknown name ends in RaiseMethodNotFound, which must
// throw, as no value is returned after it.
Variant logFileFunctions(TObject*, CV*, const QString& n, H& h)
{
    if (n == QLatin1String("GETLOGFILESDIR")) return GetLogFilesDir();
    if (n == QLatin1String("SAVETOLOG")) {
        SaveToLog(h.ParamStr(0), h.ParamStr(1));
        return Variant();
    }
    RaiseMethodNotFound(kLogFileModule, QString(), n);
}

// One handler serves the constructor and the four text methods, chosen by name. A method added to
// the class below needs a branch here as well, or calling it raises the method-not-found error.
Variant LogMethods(TObject* inst, CV*, const QString& n, H& h)
{
    // The constructor has to be handled before AsLog, since there is no log object to check until
    // this branch has made one.
    if (n == QLatin1String("CREATE")) {
        const bool createNew = h.Count() > 1 && h.GetVParam(1).ToBool();
        // The fallbacks for omitted arguments repeat the defaults in the constructor's
        // declaration, false and 10000000; change both places together.
        const int64_t maxSize = h.Count() > 2 ? h.GetVParam(2).ToInt64() : 10000000;
        return Variant::FromObject(new TLogFile(h.ParamStr(0), createNew, maxSize));
    }
    TLogFile* l = AsLog(inst);
    if (n == QLatin1String("CREATESTR")) return l->CreateStr(h.ParamStr(0));
    if (n == QLatin1String("ADDTOSTR")) return l->AddToStr(h.ParamStr(0));
    if (n == QLatin1String("ADDSTR")) return l->AddStr(h.ParamStr(0));
    if (n == QLatin1String("CLOSESTR")) return l->CloseStr(h.ParamStr(0));
    RaiseMethodNotFound(kLogFileModule, l->ClassName(), n);
}

class TCallMethodLogFile : public TfsRTTIModule {
public:
    explicit TCallMethodLogFile(TfsScript* s) : TfsRTTIModule(s)
    {
        // The class is declared first because its constructor, methods and property are attached
        // to the returned c.
        CV* c = s->AddClass(QStringLiteral("TLogFile"), QStringLiteral("TObject"));
        c->AddConstructor(QStringLiteral("constructor Create(const FileName :string; CreateNew :Boolean  =false; MaxFileSize :int64 = 10000000)"), LogMethods);
        c->AddMethod(QStringLiteral("function CreateStr(const Mess :string) :string"), LogMethods);
        c->AddMethod(QStringLiteral("function AddToStr(const Mess :string) :string"), LogMethods);
        c->AddMethod(QStringLiteral("function AddStr(const Mess :string) :string"), LogMethods);
        c->AddMethod(QStringLiteral("function CloseStr(const Mess :string) :string"), LogMethods);
        // Getter and setter both pass the object through AsLog, so using the property on an empty
        // reference stops with a script error, not a null access.
        c->AddProperty(
            QStringLiteral("ShowInterval"), QStringLiteral("boolean"),
            [](TObject* o, CV*, const QString& n) -> Variant {
                if (n == QLatin1String("SHOWINTERVAL")) return AsLog(o)->ShowInterval();
                RaisePropertyNotFound(kLogFileModule, QStringLiteral("TLogFile"), n);
            },
            [](TObject* o, CV*, const QString& n, const Variant& v) {
                if (n == QLatin1String("SHOWINTERVAL")) AsLog(o)->SetShowInterval(v.ToBool());
                else RaisePropertyNotFound(kLogFileModule, QStringLiteral("TLogFile"), n);
            });
        const QString cat = QStringLiteral("CommonUtils /Kelmor");
        // These two are plain functions on the script, not on the class, so their handler ignores
        // the object it is given.
        s->AddMethod(QStringLiteral("function GetLogFilesDir :string"), logFileFunctions, cat,
                     QStringLiteral("Получить имя стандартного каталога логов для приложения"));
        s->AddMethod(QStringLiteral("procedure SaveToLog(const LogName: string; const Mess :string)"), logFileFunctions, cat,
                     QStringLiteral("Сохранить сообщение в логе LogName"));
    }
};

}  // namespace

TfsRTTIModule* CreateLogFileScriptModule(TfsScript* s) { return new TCallMethodLogFile(s); }
