// The FTP transfer thread as scripts see it: the class TznFTPThread with its
// FTP operations, its enumerations and znFTPGetCount.
#include "exchange/FtpThreadScript.h"

#include "core/StringList.h"
#include "exchange/FtpThread.h"
#include "scripting/MyFastScript.h"
#include "scripting/Script.h"

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// A null reference and an object of another class both fail the cast, so the script gets an error
// instead of a crash. The property handlers, and the methods other than Create, go through this
// check.
TznFTPThread* FtpThreadScriptThread(TObject* o)
{
    auto* t = dynamic_cast<TznFTPThread*>(o);
    if (!t) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return t;
}

// The same check for a string list that a script passes as parameter i.
TStrings* Strings(H& h, int i)
{
    auto* s = dynamic_cast<TStrings*>(h.ParamObject(i));
    if (!s) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return s;
}

// A text property: its getter and setter on the thread.
struct TextProp {
    const char* name;
    // A pointer to member: t->*p.field reads or writes that field of the given thread, so one pair
    // of handlers serves the whole table.
    QString TznFTPThread::*field;
};
// The getter, the setter and the registration in the module all loop over this table, so one new
// row is enough to publish another text field.
const TextProp kText[] = {
    {"Host", &TznFTPThread::Host},
    {"Port", &TznFTPThread::Port},
    {"Username", &TznFTPThread::Username},
    {"Password", &TznFTPThread::Password},
    {"HostAlternative", &TznFTPThread::HostAlternative},
    {"PortAlternative", &TznFTPThread::PortAlternative},
    {"UsernameAlternative", &TznFTPThread::UsernameAlternative},
    {"PasswordAlternative", &TznFTPThread::PasswordAlternative},
    {"Directory", &TznFTPThread::Directory},
    {"LocalDirectory", &TznFTPThread::LocalDirectory},
    {"FilesToTransfer", &TznFTPThread::FilesToTransfer},
    {"OnTerminateScript", &TznFTPThread::OnTerminateScript},
};

struct BoolProp {
    const char* name;
    bool TznFTPThread::*field;
};
// Works like kText for the switches. CanUseList is inherited from the FTP client; a pointer to a
// base member converts to one of the derived class, so it fits the same table.
const BoolProp kBool[] = {
    {"Passive", &TznFTPThread::Passive},
    {"PassiveAlternative", &TznFTPThread::PassiveAlternative},
    {"UseTLS", &TznFTPThread::UseTLS},
    {"WithSubDirs", &TznFTPThread::WithSubDirs},
    {"CanResume", &TznFTPThread::CanResume},
    {"UseDateAsSubDir", &TznFTPThread::UseDateAsSubDir},
    {"RewriteFiles", &TznFTPThread::RewriteFiles},
    {"DeleteAfterLoad", &TznFTPThread::DeleteAfterLoad},
    {"FailIfNotSrcDirExists", &TznFTPThread::FailIfNotSrcDirExists},
    {"CanUseList", &TznFTPThread::CanUseList},
    {"ShowWaitForm", &TznFTPThread::ShowWaitForm},
    {"ShowHints", &TznFTPThread::ShowHints},
    {"ShowResultFilesCount", &TznFTPThread::ShowResultFilesCount},
    {"OneThreadPerFile", &TznFTPThread::OneThreadPerFile},
    {"RestartOnError", &TznFTPThread::RestartOnError},
    {"FreeOnTerminate", &TznFTPThread::FreeOnTerminate},
};

// Names arrive in upper case, so the table's "Host" is converted to "HOST" before comparing.
// Properties that need a conversion or a method call follow the two tables.
Variant FtpThreadScriptGet(TObject* inst, CV*, const QString& n)
{
    auto* t = FtpThreadScriptThread(inst);
    for (const TextProp& p : kText)
        if (n == QString::fromLatin1(p.name).toUpper()) return t->*p.field;
    for (const BoolProp& p : kBool)
        if (n == QString::fromLatin1(p.name).toUpper()) return t->*p.field;
    // Enumerations go to the script as plain numbers; the setter takes them back the same way.
    if (n == QLatin1String("ENGINE")) return int(t->Engine());
    if (n == QLatin1String("WORKMODE")) return int(t->WorkMode);
    if (n == QLatin1String("LOCKINGERRORTYPE")) return int(t->LockingErrorType);
    if (n == QLatin1String("RESTARTTIMEOUT")) return t->RestartTimeout;
    if (n == QLatin1String("MAXERRORCOUNT")) return t->MaxErrorCount;
    if (n == QLatin1String("CONNECTED")) return t->Connected();
    if (n == QLatin1String("RESULTFILESCOUNT")) return t->ResultFilesCount();
    if (n == QLatin1String("STOPPEDBYUSER")) return t->StoppedByUser();
    if (n == QLatin1String("STOPPEDBYERROR")) return t->StoppedByError();
    if (n == QLatin1String("ISABORTED")) return t->IsAborted();
    throw EScriptError(QStringLiteral("Unknown property ") + n);
}

// Mirrors the getter, except that the result properties such as StoppedByUser have no branch and
// end in the error at the bottom.
void FtpThreadScriptSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* t = FtpThreadScriptThread(inst);
    for (const TextProp& p : kText)
        if (n == QString::fromLatin1(p.name).toUpper()) {
            t->*p.field = v.ToString();
            return;
        }
    for (const BoolProp& p : kBool)
        if (n == QString::fromLatin1(p.name).toUpper()) {
            t->*p.field = v.ToBool();
            return;
        }
    // Numbers outside the enumeration are pulled to its nearest end: 7 becomes 2 and -1 becomes 0.
    // WorkMode instead treats everything other than wmWrite as reading.
    if (n == QLatin1String("ENGINE")) t->SetEngine(TFTPEngine(qBound(0, v.ToInt(), 2)));
    else if (n == QLatin1String("WORKMODE")) t->WorkMode = v.ToInt() == wmWrite ? wmWrite : wmRead;
    else if (n == QLatin1String("LOCKINGERRORTYPE")) t->LockingErrorType = TLockingErrorType(qBound(0, v.ToInt(), 2));
    else if (n == QLatin1String("RESTARTTIMEOUT")) t->RestartTimeout = v.ToInt();
    else if (n == QLatin1String("MAXERRORCOUNT")) t->MaxErrorCount = v.ToInt();
    else if (n == QLatin1String("CONNECTED")) t->SetConnected(v.ToBool());
    else throw EScriptError(QStringLiteral("Unknown property ") + n);
}

// One handler for the constructor and all methods, chosen by the upper-case name. Apart from
// Start, the FTP operations run directly on the calling script's thread and return when they are
// done; they do not go through run.
Variant FtpThreadScriptMethods(TObject* inst, CV*, const QString& n, H& h)
{
    // Must come before the check of inst, because there is no thread object yet. Without an
    // argument the Indy engine is used, as in the declared default.
    if (n == QLatin1String("CREATE"))
        return Variant::FromObject(new TznFTPThread(h.Count() > 0 ? TFTPEngine(qBound(0, h.GetVParam(0).ToInt(), 2))
                                                                  : ftpEnIndy));
    auto* t = FtpThreadScriptThread(inst);
    // An omitted optional argument becomes an empty string, which matches the defaults in the
    // declarations below.
    auto str = [&](int i) { return i < h.Count() ? h.ParamStr(i) : QString(); };
    if (n == QLatin1String("START")) {
        // A started thread that frees itself no longer belongs to the script.
        if (t->FreeOnTerminate && h.Script()) h.Script()->DisownObject(inst);
        t->Start();
        return Variant();
    }
    if (n == QLatin1String("EXCEPTIONMESSAGE")) return t->ExceptionMessage();
    if (n == QLatin1String("CONNECT")) return t->Connect();
    if (n == QLatin1String("SIZE")) return Variant::FromInt64(t->Size(str(0)));
    // The third argument falls back to true, so subfolders are included unless the script says
    // otherwise.
    if (n == QLatin1String("DIRSIZE"))
        return Variant::FromInt64(t->DirSize(str(0), str(1), h.Count() > 2 ? h.GetVParam(2).ToBool() : true));
    if (n == QLatin1String("DELETE")) t->Delete(str(0));
    else if (n == QLatin1String("LIST")) {
        // The third argument asks for the full lines (else the names).
        t->List(Strings(h, 0), str(1), h.Count() > 2 ? h.GetVParam(2).ToBool() : true);
    } else if (n == QLatin1String("GETFILELIST") || n == QLatin1String("GETDIRLIST")) {
        // The names are collected first and the script's list is cleared only afterwards, so an
        // exception from the server request leaves its old lines in place.
        QStringList names;
        if (n == QLatin1String("GETFILELIST")) t->GetFileList(names, str(1));
        else t->GetDirList(names, str(1));
        TStrings* dest = Strings(h, 0);
        dest->Clear();
        for (const QString& s : names) dest->Add(s);
    } else if (n == QLatin1String("FILEDATE"))
        return Variant::FromDateTime(t->FileDate(str(0), h.Count() > 1 && h.GetVParam(1).ToBool()));
    else if (n == QLatin1String("MAKEDIR")) t->MakeDir(str(0));
    else if (n == QLatin1String("FORCEDIR")) t->ForceDir(str(0));
    else if (n == QLatin1String("DIREXISTS")) return t->DirExists(str(0));
    else if (n == QLatin1String("REMOVEDIR")) t->RemoveDir(str(0));
    else if (n == QLatin1String("RENAME")) t->Rename(str(0), str(1));
    else if (n == QLatin1String("CHANGEDIR")) t->ChangeDir(str(0));
    else if (n == QLatin1String("CHANGEDIRUP")) t->ChangeDirUp();
    else if (n == QLatin1String("NOOP")) t->Noop();
    else if (n == QLatin1String("ABORT")) t->Abort();
    else if (n == QLatin1String("TERMINATED")) return t->Terminated();
    else if (n == QLatin1String("GETCURRHOST")) return t->GetCurrHost();
    else if (n == QLatin1String("GETCURRPASSIVE")) return t->GetCurrPassive();
    else if (n == QLatin1String("GETCURRPASSWORD")) return t->GetCurrPassword();
    else if (n == QLatin1String("GETCURRPORT")) return t->GetCurrPort();
    else if (n == QLatin1String("GETCURRUSERNAME")) return t->GetCurrUsername();
    else if (n == QLatin1String("SETCURRHOST")) t->SetCurrHost(str(0));
    else if (n == QLatin1String("SETCURRPASSIVE")) t->SetCurrPassive(h.GetVParam(0).ToBool());
    else if (n == QLatin1String("SETCURRPASSWORD")) t->SetCurrPassword(str(0));
    else if (n == QLatin1String("SETCURRPORT")) t->SetCurrPort(str(0));
    else if (n == QLatin1String("SETCURRUSERNAME")) t->SetCurrUsername(str(0));
    else throw EScriptError(QStringLiteral("Unknown method ") + n);
    // Reached by the procedures, which have nothing to return.
    return Variant();
}

// Includes jobs still waiting in a queue, so a script can poll it until all copying has ended,
// sub-threads and restarts included.
Variant FtpThreadScriptGetCount(H&) { return znFTPGetCount(); }

// Pascal declarations given to the script engine one by one. Each name needs a branch in
// FtpThreadScriptMethods, or calling it ends in "Unknown method". Defaults written here are
// repeated in the handler, so change both together.
const char* const kFtpThreadScriptMethods[] = {
    "function ExceptionMessage :string",
    "function Connect :boolean",
    "function Size(Filename :string) :int64",
    "function DirSize(const DirName :string; const ASpecifier: string = ''; Recurse :boolean = true) :int64",
    "procedure Delete(Filename :string)",
    "procedure List(ADest: TStrings; const ASpecifier: string = ''; ADetails: Boolean = True)",
    "procedure GetFileList(ADest :tstrings; const ASpecifier :string = '')",
    "procedure GetDirList(ADest :tStrings; const ASpecifier :string = '')",
    "function  FileDate(const AFileName : String; const AsGMT : Boolean = False): TDateTime",
    "procedure MakeDir(const ADirName: string)",
    "procedure ForceDir(const ADirName :string)",
    "procedure DirExists(const ADirName :string)",
    "procedure RemoveDir(const ADirName: string)",
    "procedure Rename(const ASourceFile, ADestFile: string)",
    "procedure ChangeDir(const ADirName: string)",
    "procedure ChangeDirUp",
    "procedure Noop",
    "procedure Abort",
    "function Terminated :boolean",
    "function GetCurrHost: string",
    "function GetCurrPassive: boolean",
    "function GetCurrPassword: string",
    "function GetCurrPort: string",
    "function GetCurrUsername: string",
    "procedure SetCurrHost(const Value: string)",
    "procedure SetCurrPassive(const Value: boolean)",
    "procedure SetCurrPassword(const Value: string)",
    "procedure SetCurrPort(const Value: string)",
    "procedure SetCurrUsername(const Value: string)",
};

// Publishes the thread class to one script. The constructor does all the work: first the
// enumerations, which the later declarations name as types, then the class with its methods, event
// and properties, and last the global counter function.
class TFtpThreadScriptModule : public TfsRTTIModule {
public:
    explicit TFtpThreadScriptModule(TfsScript* s) : TfsRTTIModule(s)
    {
        // Each type is added only if the script does not know it yet, so another module may have
        // declared it before.
        if (!s->HasType(QStringLiteral("TWorkMode")))
            s->AddEnum(QStringLiteral("TWorkMode"), QStringLiteral("wmRead, wmWrite"));
        if (!s->HasType(QStringLiteral("TLockingErrorType")))
            s->AddEnum(QStringLiteral("TLockingErrorType"), QStringLiteral("letNoErrors,letWarning,letException"));
        // The handlers exchange the engine as a number from 0 to 2, so the order of these names
        // has to stay in step with TFTPEngine in C++.
        if (!s->HasType(QStringLiteral("TFTPEngine")))
            s->AddEnum(QStringLiteral("TFTPEngine"), QStringLiteral("ftpEnIndy,ftpEnSynapse,ftpEnICS"));
        CV* c = s->AddClass(QStringLiteral("TznFTPThread"), QStringLiteral("TObject"));
        c->AddConstructor(QStringLiteral("constructor Create(pEngine :TFTPEngine = ftpEnIndy)"), FtpThreadScriptMethods);
        for (const char* m : kFtpThreadScriptMethods) c->AddMethod(QString::fromLatin1(m), FtpThreadScriptMethods);
        // Added apart from the table, and only when the class has no START member of its own so
        // far.
        if (!c->HasOwnMember(QStringLiteral("START"))) c->AddMethod(QStringLiteral("procedure Start"), FtpThreadScriptMethods);
        c->AddEvent(QStringLiteral("OnTerminate"), [](TObject* inst, const TfsEventFire& fire) {
            auto* t = FtpThreadScriptThread(inst);
            // An empty event means that the script removed its handler, so the thread's callback
            // is cleared as well.
            if (!fire) {
                t->OnTerminate = nullptr;
                return;
            }
            // The callback keeps its own copy of the event. It is called from Finished on the main
            // thread, before the end script. Sub-threads and successors inherit it, so the sender
            // passed here may be another thread than the one the script assigned the handler to.
            t->OnTerminate = [fire](TznFTPThread* sender) {
                std::vector<Variant> args{Variant::FromObject(sender)};
                fire(args);
            };
        });
        // The property names come from the same tables that the handlers search, so a registered
        // name is found there.
        for (const TextProp& p : kText) c->AddProperty(QString::fromLatin1(p.name), QStringLiteral("string"), FtpThreadScriptGet, FtpThreadScriptSet);
        for (const BoolProp& p : kBool) c->AddProperty(QString::fromLatin1(p.name), QStringLiteral("Boolean"), FtpThreadScriptGet, FtpThreadScriptSet);
        c->AddProperty(QStringLiteral("Engine"), QStringLiteral("TFTPEngine"), FtpThreadScriptGet, FtpThreadScriptSet);
        c->AddProperty(QStringLiteral("WorkMode"), QStringLiteral("TWorkMode"), FtpThreadScriptGet, FtpThreadScriptSet);
        c->AddProperty(QStringLiteral("LockingErrorType"), QStringLiteral("TLockingErrorType"), FtpThreadScriptGet, FtpThreadScriptSet);
        c->AddProperty(QStringLiteral("RestartTimeout"), QStringLiteral("Integer"), FtpThreadScriptGet, FtpThreadScriptSet);
        c->AddProperty(QStringLiteral("MaxErrorCount"), QStringLiteral("Integer"), FtpThreadScriptGet, FtpThreadScriptSet);
        c->AddProperty(QStringLiteral("Connected"), QStringLiteral("Boolean"), FtpThreadScriptGet, FtpThreadScriptSet);
        // Registered without a setter, since these values are results that the run itself
        // produces.
        for (const char* ro : {"ResultFilesCount", "StoppedByUser", "StoppedByError", "IsAborted"})
            c->AddProperty(QString::fromLatin1(ro),
                           QString::fromLatin1(ro) == QLatin1String("ResultFilesCount") ? QStringLiteral("Integer")
                                                                                        : QStringLiteral("Boolean"),
                           FtpThreadScriptGet);
        // The last two texts are the category and the description stored with the function.
        s->AddFunction(QStringLiteral("function znFTPGetCount :integer"), FtpThreadScriptGetCount, QStringLiteral("CommonUtils /Kelmor"),
                       QStringLiteral("Возвращает количество выполняемых в данный момент задач объектами класса "
                                      "TznFTPThread"));
    }
};

// The end script: a file of the catalogue (or a path) run with SelfThread and
// Sender set to the thread that ended.
void FtpThreadScriptRunEndScript(TznFTPThread* t, const QString& name)
{
    // A fresh script object for each run, so no variables carry over from one ended thread to the
    // next. The call comes from Finished on the main thread and blocks it until the script ends;
    // deleteLater comes afterwards, so t stays valid throughout.
    TMyFastScript script;
    script.LoadFromFile(name);
    // Both names refer to the same thread, so the script can use either one to read the result or
    // the error text.
    script.SetVariable(QStringLiteral("SelfThread"), QStringLiteral("TznFtpThread"), Variant::FromObject(t));
    script.SetVariable(QStringLiteral("Sender"), QStringLiteral("TznFtpThread"), Variant::FromObject(t));
    // A failed run is passed on through RaiseErrorStr; an Exception that leaves here is caught in
    // Finished, which logs it and still releases the thread.
    if (!script.Run()) script.RaiseErrorStr();
}

}  // namespace

// Has to run before jobs with an end script finish: until ScriptRunner is set, Finished passes
// over OnTerminateScript without a message. The thread code calls the script engine only through
// this pointer and so does not depend on it.
void RegisterFtpThreadScript()
{
    fsRegisterModule<TFtpThreadScriptModule>(QStringLiteral("TCallMethodZNFTPThread"));
    TznFTPThread::ScriptRunner = FtpThreadScriptRunEndScript;
}
