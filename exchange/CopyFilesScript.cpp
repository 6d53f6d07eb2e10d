// The folder-copy thread as scripts see it: the class TznCopyFilesThread, its
// enumerations and znCFGetCount.
#include "exchange/CopyFilesScript.h"

#include "exchange/CopyFilesThread.h"
#include "scripting/MyFastScript.h"
#include "scripting/Script.h"

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// Lets scripts create, set up and start folder-copy threads. The module's constructor declares the
// class to a script and binds its members to three handlers, which receive the object with the
// member's name in upper case and find the thread through this checked cast. The script owns a
// created thread until Start, after which the thread frees itself. Registration also installs the
// runner for end scripts, so it has to happen before a thread that names one finishes.
TznCopyFilesThread* CopyFilesScriptThread(TObject* o)
{
    // The cast gives null both for a null object and for an object of another class, so the two
    // cases raise the same error.
    auto* t = dynamic_cast<TznCopyFilesThread*>(o);
    if (!t) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return t;
}

// One row of the table the constructor registers properties from. The type is the name as the
// script knows it, and writable decides whether a setter is attached.
struct Prop {
    const char* name;
    const char* type;
    bool writable;
};
// A name added here also needs a branch in CopyFilesScriptGet and, if writable, in
// CopyFilesScriptSet, spelled in upper case: "WorkMode" is compared as "WORKMODE". Without it the
// script can declare the property but fails with "Unknown property" on use.
const Prop kProps[] = {
    {"Directory", "string", true},          {"LocalDirectory", "string", true},
    {"WorkMode", "TWorkMode", true},        {"FilesToTransfer", "string", true},
    {"WithSubDirs", "Boolean", true},       {"CanResume", "Boolean", true},
    {"UseDateAsSubDir", "Boolean", true},   {"RewriteFiles", "Boolean", true},
    {"DeleteAfterLoad", "Boolean", true},   {"LockingErrorType", "TLockingErrorType", true},
    {"FailIfNotSrcDirExists", "Boolean", true}, {"ShowWaitForm", "Boolean", true},
    {"ShowResultFilesCount", "Boolean", true}, {"RestartOnError", "Boolean", true},
    {"MaxErrorCount", "Integer", true},     {"SendBufferSize", "Int64", true},
    {"OnTerminateScript", "string", true},  {"FreeOnTerminate", "Boolean", false},
    {"ResultFilesCount", "Integer", false}, {"StoppedByUser", "Boolean", false},
    {"StoppedByError", "Boolean", false},
};

Variant CopyFilesScriptGet(TObject* inst, CV*, const QString& n)
{
    auto* t = CopyFilesScriptThread(inst);
    if (n == QLatin1String("DIRECTORY")) return t->Directory;
    if (n == QLatin1String("LOCALDIRECTORY")) return t->LocalDirectory;
    // Enumerations go out as their number, which has to agree with the order of names given to
    // AddEnum below.
    if (n == QLatin1String("WORKMODE")) return int(t->WorkMode);
    if (n == QLatin1String("FILESTOTRANSFER")) return t->FilesToTransfer;
    if (n == QLatin1String("WITHSUBDIRS")) return t->WithSubDirs;
    if (n == QLatin1String("CANRESUME")) return t->CanResume;
    if (n == QLatin1String("USEDATEASSUBDIR")) return t->UseDateAsSubDir;
    if (n == QLatin1String("REWRITEFILES")) return t->RewriteFiles;
    if (n == QLatin1String("DELETEAFTERLOAD")) return t->DeleteAfterLoad;
    if (n == QLatin1String("LOCKINGERRORTYPE")) return int(t->LockingErrorType);
    if (n == QLatin1String("FAILIFNOTSRCDIREXISTS")) return t->FailIfNotSrcDirExists;
    if (n == QLatin1String("SHOWWAITFORM")) return t->ShowWaitForm;
    if (n == QLatin1String("SHOWRESULTFILESCOUNT")) return t->ShowResultFilesCount;
    if (n == QLatin1String("RESTARTONERROR")) return t->RestartOnError;
    if (n == QLatin1String("MAXERRORCOUNT")) return t->MaxErrorCount;
    // Passed explicitly as 64 bits, to match the Int64 type declared in kProps.
    if (n == QLatin1String("SENDBUFFERSIZE")) return Variant::FromInt64(t->SendBufferSize);
    if (n == QLatin1String("ONTERMINATESCRIPT")) return t->OnTerminateScript;
    // A constant, not a setting: a started thread frees itself, so the property can only be read.
    if (n == QLatin1String("FREEONTERMINATE")) return true;
    if (n == QLatin1String("RESULTFILESCOUNT")) return t->ResultFilesCount();
    if (n == QLatin1String("STOPPEDBYUSER")) return t->StoppedByUser();
    if (n == QLatin1String("STOPPEDBYERROR")) return t->StoppedByError();
    throw EScriptError(QStringLiteral("Unknown property ") + n);
}

// Writes one property, converting the script's value to the field's type. Read-only names have no
// branch here and would end in the error.
void CopyFilesScriptSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* t = CopyFilesScriptThread(inst);
    // Two branches limit what they accept. WORKMODE takes any number other than wmWrite as wmRead,
    // and LOCKINGERRORTYPE is clamped to 0..2, so 7 becomes 2 and -1 becomes 0; neither field can
    // receive a value outside its enumeration.
    if (n == QLatin1String("DIRECTORY")) t->Directory = v.ToString();
    else if (n == QLatin1String("LOCALDIRECTORY")) t->LocalDirectory = v.ToString();
    else if (n == QLatin1String("WORKMODE")) t->WorkMode = v.ToInt() == wmWrite ? wmWrite : wmRead;
    else if (n == QLatin1String("FILESTOTRANSFER")) t->FilesToTransfer = v.ToString();
    else if (n == QLatin1String("WITHSUBDIRS")) t->WithSubDirs = v.ToBool();
    else if (n == QLatin1String("CANRESUME")) t->CanResume = v.ToBool();
    else if (n == QLatin1String("USEDATEASSUBDIR")) t->UseDateAsSubDir = v.ToBool();
    else if (n == QLatin1String("REWRITEFILES")) t->RewriteFiles = v.ToBool();
    else if (n == QLatin1String("DELETEAFTERLOAD")) t->DeleteAfterLoad = v.ToBool();
    else if (n == QLatin1String("LOCKINGERRORTYPE")) t->LockingErrorType = TLockingErrorType(qBound(0, v.ToInt(), 2));
    else if (n == QLatin1String("FAILIFNOTSRCDIREXISTS")) t->FailIfNotSrcDirExists = v.ToBool();
    else if (n == QLatin1String("SHOWWAITFORM")) t->ShowWaitForm = v.ToBool();
    else if (n == QLatin1String("SHOWRESULTFILESCOUNT")) t->ShowResultFilesCount = v.ToBool();
    else if (n == QLatin1String("RESTARTONERROR")) t->RestartOnError = v.ToBool();
    else if (n == QLatin1String("MAXERRORCOUNT")) t->MaxErrorCount = v.ToInt();
    else if (n == QLatin1String("SENDBUFFERSIZE")) t->SendBufferSize = v.ToInt64();
    else if (n == QLatin1String("ONTERMINATESCRIPT")) t->OnTerminateScript = v.ToString();
    else throw EScriptError(QStringLiteral("Unknown property ") + n);
}

// Serves the constructor as well as the methods. CREATE ignores inst, since there is no object
// yet; the other branches need a live thread.
Variant CopyFilesScriptMethods(TObject* inst, CV*, const QString& n, H& h)
{
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TznCopyFilesThread);
    if (n == QLatin1String("START")) {
        // A started thread frees itself after its end: the script no longer owns it.
        if (h.Script()) h.Script()->DisownObject(inst);
        // Start comes after the release of ownership: a short copy may end and free the thread at
        // once, and a script that still owned it would free it again. For the same reason inst is
        // not touched after this call.
        CopyFilesScriptThread(inst)->Start();
        return Variant();
    }
    if (n == QLatin1String("EXCEPTIONMESSAGE")) return CopyFilesScriptThread(inst)->ExceptionMessage();
    throw EScriptError(QStringLiteral("Unknown method ") + n);
}

Variant CopyFilesScriptGetCount(H&) { return Variant::FromInt64(znCFGetCount()); }

// Declares everything for one script. The constructor adds the enumerations before the class,
// because properties refer to them by type name.
class TCopyFilesScriptModule : public TfsRTTIModule {
public:
    explicit TCopyFilesScriptModule(TfsScript* s) : TfsRTTIModule(s)
    {
        // Skipped when the script already knows the type, so the name is not declared twice.
        if (!s->HasType(QStringLiteral("TWorkMode")))
            s->AddEnum(QStringLiteral("TWorkMode"), QStringLiteral("wmRead, wmWrite"));
        // The position gives the value: letNoErrors is 0, letWarning 1 and letException 2, the
        // range the setter clamps to.
        if (!s->HasType(QStringLiteral("TLockingErrorType")))
            s->AddEnum(QStringLiteral("TLockingErrorType"), QStringLiteral("letNoErrors,letWarning,letException"));
        CV* c = s->AddClass(QStringLiteral("TznCopyFilesThread"), QStringLiteral("TObject"));
        c->AddConstructor(QStringLiteral("constructor Create"), CopyFilesScriptMethods);
        c->AddMethod(QStringLiteral("function ExceptionMessage :string"), CopyFilesScriptMethods);
        // Connects a script handler to the thread's OnTerminate.
        c->AddEvent(QStringLiteral("OnTerminate"), [](TObject* inst, const TfsEventFire& fire) {
            auto* t = CopyFilesScriptThread(inst);
            // An empty handler means the script took its handler away, so the callback is cleared;
            // otherwise the thread would call an empty function.
            if (!fire) {
                t->OnTerminate = nullptr;
                return;
            }
            // The handler is captured by copy, because the reference passed in need not outlive
            // this call while the thread ends much later. The script's handler gets the ended
            // thread as its only argument.
            t->OnTerminate = [fire](TznCopyFilesThread* sender) {
                std::vector<Variant> args{Variant::FromObject(sender)};
                fire(args);
            };
        });
        // Added only if the class has no START of its own yet, which avoids a second declaration.
        if (!c->HasOwnMember(QStringLiteral("START")))
            c->AddMethod(QStringLiteral("procedure Start"), CopyFilesScriptMethods);
        // All properties share one getter and one setter, which tell them apart by name. A
        // read-only one gets an empty setter.
        for (const Prop& p : kProps)
            c->AddProperty(QString::fromLatin1(p.name), QString::fromLatin1(p.type), CopyFilesScriptGet,
                           p.writable ? TfsSetValue(CopyFilesScriptSet) : TfsSetValue());
        s->AddFunction(QStringLiteral("function znCFGetCount :integer"), CopyFilesScriptGetCount, QStringLiteral("CommonUtils /Kelmor"),
                       QStringLiteral("Возвращает количество выполняемых в данный момент задач объектами класса "
                                      "TznCopyFilesThread"));
    }
};

// The end script: a file of the catalogue (or a path) run with SelfThread and
// Sender set to the thread that ended.
void CopyFilesScriptRunEndScript(TznCopyFilesThread* t, const QString& name)
{
    // Each end script runs in an engine of its own, which is gone when the function returns. Both
    // variables refer to the same thread, so a script may use either name; they are set before Run
    // so that its first statement can read them.
    TMyFastScript script;
    script.LoadFromFile(name);
    script.SetVariable(QStringLiteral("SelfThread"), QStringLiteral("TznCopyFilesThread"), Variant::FromObject(t));
    script.SetVariable(QStringLiteral("Sender"), QStringLiteral("TznCopyFilesThread"), Variant::FromObject(t));
    // Run reports failure through its result, so without this check a failed end script would pass
    // unnoticed.
    if (!script.Run())
        script.RaiseErrorStr();
}

}  // namespace

// Does two separate jobs: makes the class known to scripts and gives the copy thread a way to run
// its end script.
void RegisterCopyFilesScript()
{
    fsRegisterModule<TCopyFilesScriptModule>(QStringLiteral("TCallMethodCopyFilesThread"));
    // The hook is a static member, so it serves every copy thread, including those not created by
    // a script.
    TznCopyFilesThread::ScriptRunner = CopyFilesScriptRunEndScript;
}
