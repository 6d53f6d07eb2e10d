/*
 * Exposes HTTP and FTP client functions and classes to the script engine. Constructing the module
 * declares signatures, classes and properties on a TfsScript and ties each to one of a few shared
 * handlers. When a script uses a member, the handler finds the branch by comparing the name with
 * upper-case literals, unpacks the arguments or value, calls the native function or object and
 * wraps the result in a Variant. Declarations and handler branches are linked only by name and
 * parameter position, so both sides must be changed together. The handlers keep no state of their
 * own: it lives in the native object passed as the instance.
 */
#include "scripting/SynapseModule.h"
#include "core/HttpClient.h"
#include "core/StringList.h"
#include "scripting/Script.h"
#include "scripting/ModuleArgs.h"
#include <QIODevice>

namespace {

// Passed to the not-found helpers so that an error names this module. The same text is spelled out
// again in RegisterSynapseModule, and the two should stay equal.
const QString kSynapseModule = QStringLiteral("TCallMethodSynapse");
// Used only for the global functions; the classes are registered without a category.
const QString kSynapseCategory = QStringLiteral("Synapse(Kelmor)");
using H = TfsMethodHelper;
using CV = TfsClassVariable;

// Fetches a required string list argument. A null object and an object of another type both give a
// null cast and end in the exception, so callers can use the result without checking it. The index
// is zero-based while the message counts from one: a wrong object at index 4 is reported as
// parameter 5.
TStrings* StringsArg(H& h, int i)
{
    auto* l = dynamic_cast<TStrings*>(h.ParamObject(i));
    if (!l) throw EScriptError(QStringLiteral("Параметр %1 должен быть списком строк (TStrings)").arg(i + 1));
    return l;
}

// Handler shared by all the global functions, which is why the instance and class arguments are
// unnamed. Comparisons are case-sensitive against upper-case text, so a name in mixed case would
// match nothing and reach the final raise.
Variant synapseFunctions(TObject*, CV*, const QString& n, H& h)
{
    // Shorthand for a string argument by zero-based position. The positions below must follow the
    // parameter order in the declaration table of the module constructor.
    auto s = [&](int i) { return h.ParamStr(i); };
    if (n == QLatin1String("SYNHTTPPOSTFILEFORM"))
        return SynHttpPostFileForm(s(0), s(1), s(2), ScriptStreamArg(h, 3), StringsArg(h, 4), StringsArg(h, 5));
    if (n == QLatin1String("SYNFTPGETFILE")) return SynFtpGetFile(s(0), s(1), s(2), s(3), s(4), s(5));
    if (n == QLatin1String("SYNFTPPUTFILE")) return SynFtpPutFile(s(0), s(1), s(2), s(3), s(4), s(5));
    // The ten strings form two groups of five: positions 0 to 4 describe the source server and 5
    // to 9 the target, each in the order address, port, file, user, password.
    if (n == QLatin1String("SYNFTPINTERSERVERTRANSFER"))
        return SynFtpInterServerTransfer(s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7), s(8), s(9));
    if (n == QLatin1String("SYNHTTPGETTEXT")) return SynHttpGetText(s(0), StringsArg(h, 1));
    if (n == QLatin1String("SYNHTTPGETBINARY")) return SynHttpGetBinary(s(0), ScriptStreamArg(h, 1));
    if (n == QLatin1String("SYNHTTPPOSTBINARY")) return SynHttpPostBinary(s(0), ScriptStreamArg(h, 1));
    if (n == QLatin1String("SYNHTTPPOSTURL")) return SynHttpPostURL(s(0), s(1), ScriptStreamArg(h, 2));
    if (n == QLatin1String("SYNHTTPPOSTFILE")) return SynHttpPostFile(s(0), s(1), s(2), ScriptStreamArg(h, 3), StringsArg(h, 4));
    // Argument order differs from the neighbouring FTP calls: user and password are at 2 and 3 and
    // the directory at 4, whereas SynFtpDeleteFile has the file name at 2 and the credentials at 3
    // and 4. The list is cast to TStringList here because StringsArg yields only the base type
    // TStrings.
    if (n == QLatin1String("SYNFTPGETFILELIST"))
        return SynFtpGetFileList(s(0), s(1), s(2), s(3), s(4), dynamic_cast<TStringList*>(h.ParamObject(5)));
    if (n == QLatin1String("SYNFTPDELETEFILE")) return SynFtpDeleteFile(s(0), s(1), s(2), s(3), s(4));
    // Dates and 64-bit sizes are wrapped through named Variant factories, while the Boolean
    // results of the other branches convert implicitly.
    if (n == QLatin1String("SYNFTPGETFILEDATETIME"))
        return Variant::FromDateTime(SynFtpGetFileDateTime(s(0), s(1), s(2), s(3), s(4)));
    if (n == QLatin1String("SYNFTPFILESIZE")) return Variant::FromInt64(SynFtpFileSize(s(0), s(1), s(2), s(3), s(4)));
    // Must not return: no return statement follows, and running off the end of a function with a
    // result is undefined behaviour. The other handlers that end in a raise rely on the same
    // thing.
    RaiseMethodNotFound(kSynapseModule, QString(), n);
}

// Serves the constructors and methods of both THTTPSend and TznHTTPSend. Functions return from
// inside their branch, while procedures such as Clear drop out of the chain to the empty Variant
// at the end.
Variant HttpMethods(TObject* inst, CV* cls, const QString& n, H& h)
{
    // Handled before the instance is cast, since a constructor call has no existing sender to work
    // on. One handler builds two classes, so the script class name decides: "THTTPSend" in any
    // letter case gives the base object, and any other name, or a null class, gives TznHTTPSend.
    if (n == QLatin1String("CREATE")) {
        TObject* o = cls && cls->Name().compare(QLatin1String("THTTPSend"), Qt::CaseInsensitive) == 0
                         ? static_cast<TObject*>(new THTTPSend)
                         : static_cast<TObject*>(new TznHTTPSend);
        return Variant::FromObject(o);
    }
    // Cast to the base type so that the first four branches work for both classes; the header
    // methods need the narrower cast made further down the chain.
    auto* c = ScriptObjectAs<THTTPSend>(inst);
    if (n == QLatin1String("CLEAR")) c->Clear();
    else if (n == QLatin1String("DECODESTATUS")) c->DecodeStatus(h.ParamStr(0));
    else if (n == QLatin1String("HTTPMETHOD")) return c->HTTPMethod(h.ParamStr(0), h.ParamStr(1));
    else if (n == QLatin1String("ABORT")) c->Abort();
    else if (auto* z = dynamic_cast<TznHTTPSend*>(c)) {
        if (n == QLatin1String("HEADERCONTENTLENGTH")) return Variant::FromInt64(z->HeaderContentLength());
        if (n == QLatin1String("HEADERLASTMODIFIED")) return Variant::FromDateTime(z->HeaderLastModified());
        // Param is optional in the script declaration, so the count is checked before position 0
        // is read; a call without arguments passes an empty QString.
        if (n == QLatin1String("HEADERVALUE")) return z->HeaderValue(h.Count() > 0 ? h.ParamStr(0) : QString());
        RaiseMethodNotFound(kSynapseModule, c->ClassName(), n);
    } else RaiseMethodNotFound(kSynapseModule, c->ClassName(), n);
    return Variant();
}

// Property reader for both HTTP classes, split in two by the second cast. A property that plain
// THTTPSend must offer has to be tested above that cast.
Variant HttpGet(TObject* inst, CV*, const QString& n)
{
    auto* c = ScriptObjectAs<THTTPSend>(inst);
    if (n == QLatin1String("RESULTCODE")) return c->ResultCode;
    if (n == QLatin1String("RESULTSTRING")) return c->ResultString;
    if (n == QLatin1String("MIMETYPE")) return c->MimeType;
    // Hands out the address of the list held by the sender, not a new list. Changes made through
    // it affect the sender, and the reference must not be used after the sender is destroyed.
    if (n == QLatin1String("HEADERS")) return Variant::FromObject(&c->Headers);
    if (n == QLatin1String("TIMEOUT")) return c->Timeout;
    // Decodes the raw bytes as UTF-8, and the setter encodes the same way. Bytes that are not
    // valid UTF-8 are replaced during decoding, so reading binary content as text and writing it
    // back does not preserve it.
    if (n == QLatin1String("DOCUMENTTEXT")) return QString::fromUtf8(c->Document);
    // From here on the names belong to TznHTTPSend, so the instance has to be of that class.
    auto* z = ScriptObjectAs<TznHTTPSend>(inst);
    if (n == QLatin1String("WAITFORMTEXT")) return z->WaitFormText();
    if (n == QLatin1String("FREEWAITFORM")) return z->FreeWaitForm;
    if (n == QLatin1String("SHOWWAITFORM")) return z->ShowWaitForm;
    if (n == QLatin1String("USECONTENTSIZE")) return z->UseContentSize;
    if (n == QLatin1String("SHOWSPEED")) return z->ShowSpeed;
    if (n == QLatin1String("METHODRESULT")) return z->MethodResult();
    if (n == QLatin1String("METHODRESULTTEXT")) return z->MethodResultText();
    if (n == QLatin1String("STOPPEDBYUSER")) return z->StoppedByUser();
    if (n == QLatin1String("RESULTFILENAME")) return z->ResultFileName;
    if (n == QLatin1String("RESULTSTRINGS")) return Variant::FromObject(z->ResultStrings);
    if (n == QLatin1String("CANREDIRECT")) return z->CanRedirect;
    if (n == QLatin1String("FAILONHTTPERROR")) return z->FailOnHttpError;
    RaisePropertyNotFound(kSynapseModule, c->ClassName(), n);
}

// Property writer for both HTTP classes. Base properties are tried first; the dynamic cast then
// opens the TznHTTPSend names. An unknown name on either class, or a TznHTTPSend name on a plain
// THTTPSend, is reported as a missing property.
void HttpSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* c = ScriptObjectAs<THTTPSend>(inst);
    if (n == QLatin1String("MIMETYPE")) c->MimeType = v.ToString();
    else if (n == QLatin1String("TIMEOUT")) c->Timeout = v.ToInt();
    else if (n == QLatin1String("DOCUMENTTEXT")) c->Document = v.ToString().toUtf8();
    else if (auto* z = dynamic_cast<TznHTTPSend*>(c)) {
        if (n == QLatin1String("WAITFORMTEXT")) z->SetWaitFormText(v.ToString());
        else if (n == QLatin1String("FREEWAITFORM")) z->FreeWaitForm = v.ToBool();
        else if (n == QLatin1String("SHOWWAITFORM")) z->ShowWaitForm = v.ToBool();
        else if (n == QLatin1String("USECONTENTSIZE")) z->UseContentSize = v.ToBool();
        else if (n == QLatin1String("SHOWSPEED")) z->ShowSpeed = v.ToBool();
        else if (n == QLatin1String("RESULTFILENAME")) z->ResultFileName = v.ToString();
        else if (n == QLatin1String("RESULTSTREAM")) {
            // Script streams are wrappers, while the sender works with the underlying device, so
            // the device is taken out at the moment of assignment. An object that is not an
            // IScriptStream, or a null one, resets ResultStream to null instead of raising an
            // error.
            auto* s = dynamic_cast<IScriptStream*>(v.ToObject());
            z->ResultStream = s ? s->Device() : nullptr;
        } else if (n == QLatin1String("RESULTSTRINGS")) z->ResultStrings = dynamic_cast<TStrings*>(v.ToObject());
        else if (n == QLatin1String("CANREDIRECT")) z->CanRedirect = v.ToBool();
        else if (n == QLatin1String("FAILONHTTPERROR")) z->FailOnHttpError = v.ToBool();
        else RaisePropertyNotFound(kSynapseModule, c->ClassName(), n);
    } else RaisePropertyNotFound(kSynapseModule, c->ClassName(), n);
}

// Handles construction and all declared methods of TFTPSend. As in HttpMethods, CREATE has to come
// before the cast because there is no instance yet.
Variant FtpMethods(TObject* inst, CV*, const QString& n, H& h)
{
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TFTPSend);
    auto* f = ScriptObjectAs<TFTPSend>(inst);
    auto s = [&](int i) { return h.ParamStr(i); };
    // Reads a trailing flag and treats a missing one as False. With one argument passed, b(1)
    // tests 1 > 1 and yields False without touching the parameter; with two, it reads the value at
    // position 1.
    auto b = [&](int i) { return h.Count() > i && h.GetVParam(i).ToBool(); };
    if (n == QLatin1String("LOGIN")) return f->Login();
    if (n == QLatin1String("LOGOUT")) return f->Logout();
    // Abort is a procedure in its script declaration, so it gives back an empty Variant instead of
    // a Boolean like most of its neighbours.
    if (n == QLatin1String("ABORT")) {
        f->Abort();
        return Variant();
    }
    if (n == QLatin1String("LIST")) return f->List(s(0), b(1));
    if (n == QLatin1String("RETRIEVEFILE")) return f->RetrieveFile(s(0), b(1));
    if (n == QLatin1String("STOREFILE")) return f->StoreFile(s(0), b(1));
    if (n == QLatin1String("APPENDFILE")) return f->AppendFile(s(0));
    if (n == QLatin1String("RENAMEFILE")) return f->RenameFile(s(0), s(1));
    if (n == QLatin1String("DELETEFILE")) return f->DeleteFile(s(0));
    if (n == QLatin1String("FILESIZE")) return Variant::FromInt64(f->FileSize(s(0)));
    if (n == QLatin1String("NOOP")) return f->NoOp();
    if (n == QLatin1String("CHANGEWORKINGDIR")) return f->ChangeWorkingDir(s(0));
    if (n == QLatin1String("CHANGETOPARENTDIR")) return f->ChangeToParentDir();
    if (n == QLatin1String("CHANGETOROOTDIR")) return f->ChangeToRootDir();
    if (n == QLatin1String("DELETEDIR")) return f->DeleteDir(s(0));
    if (n == QLatin1String("CREATEDIR")) return f->CreateDir(s(0));
    if (n == QLatin1String("GETCURRENTDIR")) return f->GetCurrentDir();
    RaiseMethodNotFound(kSynapseModule, f->ClassName(), n);
}

// Reads connection settings and the outcome of operations directly from the client's fields.
// ResultCode and LastError have no counterpart in FtpSet and are registered without a setter.
Variant FtpGet(TObject* inst, CV*, const QString& n)
{
    auto* f = ScriptObjectAs<TFTPSend>(inst);
    if (n == QLatin1String("TARGETHOST")) return f->TargetHost;
    if (n == QLatin1String("TARGETPORT")) return f->TargetPort;
    if (n == QLatin1String("USERNAME")) return f->UserName;
    if (n == QLatin1String("PASSWORD")) return f->Password;
    if (n == QLatin1String("TIMEOUT")) return f->Timeout;
    if (n == QLatin1String("PASSIVEMODE")) return f->PassiveMode;
    if (n == QLatin1String("BINARYMODE")) return f->BinaryMode;
    if (n == QLatin1String("DIRECTFILE")) return f->DirectFile;
    if (n == QLatin1String("DIRECTFILENAME")) return f->DirectFileName;
    if (n == QLatin1String("RESULTCODE")) return f->ResultCode;
    if (n == QLatin1String("LASTERROR")) return f->LastError;
    if (n == QLatin1String("FTPLISTCOUNT")) return int(f->FtpList.size());
    RaisePropertyNotFound(kSynapseModule, f->ClassName(), n);
}

// Writes settings into the client's fields and does nothing else, so an assignment by itself
// starts no transfer or connection here. The port is kept as text, matching its string type in the
// script declaration.
void FtpSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* f = ScriptObjectAs<TFTPSend>(inst);
    if (n == QLatin1String("TARGETHOST")) f->TargetHost = v.ToString();
    else if (n == QLatin1String("TARGETPORT")) f->TargetPort = v.ToString();
    else if (n == QLatin1String("USERNAME")) f->UserName = v.ToString();
    else if (n == QLatin1String("PASSWORD")) f->Password = v.ToString();
    else if (n == QLatin1String("TIMEOUT")) f->Timeout = v.ToInt();
    else if (n == QLatin1String("PASSIVEMODE")) f->PassiveMode = v.ToBool();
    else if (n == QLatin1String("BINARYMODE")) f->BinaryMode = v.ToBool();
    else if (n == QLatin1String("DIRECTFILE")) f->DirectFile = v.ToBool();
    else if (n == QLatin1String("DIRECTFILENAME")) f->DirectFileName = v.ToString();
    else RaisePropertyNotFound(kSynapseModule, f->ClassName(), n);
}

// Reads one entry of an FTP directory listing. There is no matching setter or constructor, so
// through this module scripts can inspect such records but not fill or create them.
Variant ListRecGet(TObject* inst, CV*, const QString& n)
{
    auto* r = ScriptObjectAs<TFTPListRec>(inst);
    if (n == QLatin1String("FILENAME")) return r->Filename;
    if (n == QLatin1String("DIRECTORY")) return r->Directory;
    if (n == QLatin1String("READABLE")) return r->Readable;
    if (n == QLatin1String("FILESIZE")) return Variant::FromInt64(r->FileSize);
    if (n == QLatin1String("FILETIME")) return Variant::FromDateTime(r->FileTime);
    if (n == QLatin1String("ORIGINALLINE")) return r->OriginalLine;
    if (n == QLatin1String("MASK")) return r->Mask;
    if (n == QLatin1String("PERMISSION")) return r->Permission;
    RaisePropertyNotFound(kSynapseModule, r->ClassName(), n);
}

// Performs all its work in the constructor: once that has run, the script knows the functions and
// classes, and later calls go straight to the free handlers above without passing through this
// object.
class TCallMethodSynapse : public TfsRTTIModule {
public:
    explicit TCallMethodSynapse(TfsScript* s) : TfsRTTIModule(s)
    {
        // Each row pairs a script declaration with its help text. The function name in upper case
        // must have a branch in synapseFunctions, and parameter order fixes the indexes used
        // there: in SynHttpPostFile, Data is the fourth parameter and is therefore read at index
        // 3. A new row without a branch would be accepted here and fail only when called.
        const struct {
            const char* decl;
            const char* desc;
        } fns[] = {
            {"function SynHttpPostFileForm(const URL, FieldName, FileName: string; const Data: TStream; const FormFields: TStrings; const ResultData: TStrings): Boolean",
             "Передать файл по HTTP-протоколу."},
            {"function SynFtpGetFile(const IP, Port, FileName, LocalFile, User, Pass: string): Boolean", "Получить файл по FTP-протоколу."},
            {"function SynFtpPutFile(const IP, Port, FileName, LocalFile, User, Pass: string): Boolean", "Отправить файл по FTP-протоколу."},
            {"function SynFtpInterServerTransfer(const FromIP, FromPort, FromFile, FromUser, FromPass: string; const ToIP, ToPort, ToFile, ToUser, ToPass: string): Boolean",
             "Initiate transfer of file between two FTP servers."},
            {"function SynHttpGetText(const URL: string; const Response: TStrings): Boolean", "sends the GET method for URL document to an HTTP server"},
            {"function SynHttpGetBinary(const URL: string; const Response: TStream): Boolean", "sends the GET method for URL document to an HTTP server"},
            {"function SynHttpPostBinary(const URL: string; const Data: TStream): Boolean", "sends the SEND method for a URL document to an HTTP server."},
            {"function SynHttpPostURL(const URL, URLData: string; const Data: TStream): Boolean", "sends the POST method for a URL document to an HTTP server."},
            {"function SynHttpPostFile(const URL, FieldName, FileName: string; const Data: TStream; const ResultData: TStrings): Boolean",
             "sends the POST method for a URL document to an HTTP server"},
            {"function SynFtpGetFileList(const IP, Port, User, Pass: string; Directory: string; ResultList: TStringList): Boolean", "Get file list from FTP"},
            {"function SynFtpDeleteFile(const IP, Port, FileName, User, Pass: string): Boolean", "Get file list from FTP"},
            {"function SynFtpGetFileDateTime(const IP, Port, FileName, User, Pass: string): TDateTime", "Get file time from FTP"},
            {"function SynFtpFileSize(const IP, Port, FileName, User, Pass: string): int64", "Get file size from FTP"},
        };
        // Some descriptions contain Cyrillic text, so they must be decoded as UTF-8; Latin-1,
        // which is enough for the ASCII tables below, would garble them.
        for (const auto& f : fns) s->AddMethod(QString::fromUtf8(f.decl), synapseFunctions, kSynapseCategory, QString::fromUtf8(f.desc));

        CV* rec = s->AddClass(QStringLiteral("TFTPListRec"), QStringLiteral("TObject"));
        // Each entry is a name and a script type separated by one colon: "FileSize:int64" splits
        // into "FileSize" and "int64". An entry without the colon would leave np[1] out of range.
        // With no setter passed, the properties are read-only.
        for (const char* p : {"Filename:string", "Directory:boolean", "Readable:boolean", "FileSize:int64",
                              "FileTime:TDateTime", "OriginalLine:string", "Mask:string", "Permission:string"}) {
            const QStringList np = QString::fromLatin1(p).split(QLatin1Char(':'));
            rec->AddProperty(np[0], np[1], ListRecGet);
        }
        // The socket classes give scripts a type hierarchy with SSL as its single member. Parents
        // are registered before the classes that name them, and that order should be kept.
        s->AddClass(QStringLiteral("TBlockSocket"), QStringLiteral("TObject"));
        s->AddClass(QStringLiteral("TCustomSSL"), QStringLiteral("TObject"));
        s->AddClass(QStringLiteral("TSocksBlockSocket"), QStringLiteral("TBlockSocket"));
        CV* tcp = s->AddClass(QStringLiteral("TTCPBlockSocket"), QStringLiteral("TSocksBlockSocket"));
        // The getter ignores the instance and hands back a null object, so script code has to
        // expect nil when it reads SSL.
        tcp->AddProperty(QStringLiteral("SSL"), QStringLiteral("TCustomSSL"),
                         [](TObject*, CV*, const QString&) { return Variant::FromObject(nullptr); });
        // Common script ancestor of the HTTP and FTP classes. Its constructor makes a bare
        // TObject; the descendants below register their own Create, so they do not depend on this
        // one for their native objects.
        CV* syna = s->AddClass(QStringLiteral("TSynaClient"), QStringLiteral("TObject"));
        syna->AddConstructor(QStringLiteral("constructor Create"),
                             [](TObject*, CV*, const QString&, H&) { return Variant::FromObject(new TObject); });

        CV* http = s->AddClass(QStringLiteral("THTTPSend"), QStringLiteral("TSynaClient"));
        // The constructor and the methods share one handler, which tells them apart by name alone.
        http->AddConstructor(QStringLiteral("constructor Create"), HttpMethods);
        http->AddMethod(QStringLiteral("procedure Clear"), HttpMethods);
        http->AddMethod(QStringLiteral("procedure DecodeStatus(const Value: string)"), HttpMethods);
        http->AddMethod(QStringLiteral("function HTTPMethod(const Method, URL: string): Boolean"), HttpMethods);
        http->AddMethod(QStringLiteral("procedure Abort"), HttpMethods);
        // ResultCode, ResultString and Headers get no setter, in line with HttpSet, which has no
        // branch for them. For Headers this only prevents replacing the list; its contents can
        // still be reached through the returned object.
        http->AddProperty(QStringLiteral("ResultCode"), QStringLiteral("Integer"), HttpGet);
        http->AddProperty(QStringLiteral("ResultString"), QStringLiteral("string"), HttpGet);
        http->AddProperty(QStringLiteral("Headers"), QStringLiteral("TStringList"), HttpGet);
        http->AddProperty(QStringLiteral("MimeType"), QStringLiteral("string"), HttpGet, HttpSet);
        http->AddProperty(QStringLiteral("Timeout"), QStringLiteral("Integer"), HttpGet, HttpSet);
        http->AddProperty(QStringLiteral("DocumentText"), QStringLiteral("string"), HttpGet, HttpSet);

        // Inherits the THTTPSend members and adds its own. Create is registered again with the
        // same handler, which picks the native type from the class name it receives.
        CV* zn = s->AddClass(QStringLiteral("TznHTTPSend"), QStringLiteral("THTTPSend"));
        zn->AddConstructor(QStringLiteral("constructor Create"), HttpMethods);
        zn->AddMethod(QStringLiteral("function HTTPMethod(const Method, URL: string): Boolean"), HttpMethods);
        zn->AddMethod(QStringLiteral("function HeaderContentLength: int64"), HttpMethods);
        zn->AddMethod(QStringLiteral("function HeaderLastModified: tdatetime"), HttpMethods);
        zn->AddMethod(QStringLiteral("function HeaderValue(Param: string = ''): string"), HttpMethods);
        // The writable flag must agree with HttpSet: a name marked true needs a branch there. The
        // three marked false, MethodResult, MethodResultText and StoppedByUser, report the outcome
        // of a request.
        const struct {
            const char* name;
            const char* type;
            bool writable;
        } props[] = {{"WaitFormText", "string", true},     {"FreeWaitForm", "Boolean", true},
                     {"ShowWaitForm", "Boolean", true},    {"UseContentSize", "Boolean", true},
                     {"ShowSpeed", "Boolean", true},       {"MethodResult", "Boolean", false},
                     {"MethodResultText", "string", false}, {"StoppedByUser", "Boolean", false},
                     {"ResultFileName", "string", true},   {"ResultStream", "TStream", true},
                     {"ResultStrings", "TStrings", true},  {"CanRedirect", "Boolean", true},
                     {"FailOnHttpError", "Boolean", true}};
        // For a read-only row an empty TfsSetValue is passed in place of the setter, so one loop
        // covers both kinds of property.
        for (const auto& p : props)
            zn->AddProperty(QString::fromLatin1(p.name), QString::fromLatin1(p.type), HttpGet,
                            p.writable ? TfsSetValue(HttpSet) : TfsSetValue());

        CV* ftp = s->AddClass(QStringLiteral("TFTPSend"), QStringLiteral("TSynaClient"));
        ftp->AddConstructor(QStringLiteral("constructor Create"), FtpMethods);
        // Declarations only; the names are resolved by FtpMethods. The Boolean second parameters
        // of List, RetrieveFile and StoreFile are the ones read through its b helper.
        for (const char* m : {"function Login: Boolean", "function Logout: Boolean", "procedure Abort",
                              "function List(Directory: string; NameList: Boolean): Boolean",
                              "function RetrieveFile(const FileName: string; Restore: Boolean): Boolean",
                              "function StoreFile(const FileName: string; Restore: Boolean): Boolean",
                              "function AppendFile(const FileName: string): Boolean",
                              "function RenameFile(const OldName, NewName: string): Boolean",
                              "function DeleteFile(const FileName: string): Boolean",
                              "function FileSize(const FileName: string): int64", "function NoOp: Boolean",
                              "function ChangeWorkingDir(const Directory: string): Boolean",
                              "function ChangeToParentDir: Boolean", "function ChangeToRootDir: Boolean",
                              "function DeleteDir(const Directory: string): Boolean",
                              "function CreateDir(const Directory: string): Boolean", "function GetCurrentDir: String"})
            ftp->AddMethod(QString::fromLatin1(m), FtpMethods);
        // Same colon-separated form as the listing record above, but each of these settings is
        // both readable and writable, so FtpSet needs a branch for every name added here.
        for (const char* p : {"TargetHost:string", "TargetPort:string", "UserName:string", "Password:string",
                              "Timeout:Integer", "PassiveMode:Boolean", "BinaryMode:Boolean", "DirectFile:Boolean",
                              "DirectFileName:string"}) {
            const QStringList np = QString::fromLatin1(p).split(QLatin1Char(':'));
            ftp->AddProperty(np[0], np[1], FtpGet, FtpSet);
        }
        // Kept out of the loop because that would attach FtpSet, which does not accept these two
        // names.
        ftp->AddProperty(QStringLiteral("ResultCode"), QStringLiteral("Integer"), FtpGet);
        ftp->AddProperty(QStringLiteral("LastError"), QStringLiteral("string"), FtpGet);
    }
};

}  // namespace

// Makes the module type known to the engine under its name. No script is changed by this function
// itself; the declarations are added when a TCallMethodSynapse is constructed for a particular
// TfsScript.
void RegisterSynapseModule() { fsRegisterModule<TCallMethodSynapse>(QStringLiteral("TCallMethodSynapse")); }
