// What scripts reach of the mail and notices: the class TEmailSender, the
// procedure SendMail, the messengers, the administrators' notifier and the
// checks of the mail settings (category "Internet /Kelmor").
#include "exchange/MailScriptModule.h"

#include "core/IniFile.h"
#include "exchange/AdminNotify.h"
#include "exchange/EmailSender.h"
#include "scripting/Script.h"
#include "scripting/ScriptImpl.h"
#include "settings/AppIniFile.h"

namespace {
using CV = TfsClassVariable;
using H = TfsMethodHelper;

// Shown with each procedure registered at the end of the module; the class TEmailSender is added
// without a category.
const QString kCategory = QStringLiteral("Internet /Kelmor");

// Turns the object a script hands over into a TEmailSender. The cast gives null both for a missing
// object and for one of another class, so both cases end in the same nil-object error. The method,
// getter and setter handlers start here and use the result without a further test.
TEmailSender* senderOf(TObject* o)
{
    auto* s = dynamic_cast<TEmailSender*>(o);
    if (!s) fs::NilObjectError();
    return s;
}

// Returns the address of the field instead of its value, so one table of names serves both the
// getter and the setter. Names are compared in upper case: the property declared as "CharSet" is
// looked up as "CHARSET". A null result means "not a text property" and lets the caller try the
// next kind.
QString* mailScriptModuleTextMember(TEmailSender* s, const QString& n)
{
    if (n == QLatin1String("CHARSET")) return &s->CharSet;
    if (n == QLatin1String("ADDRESS")) return &s->Address;
    if (n == QLatin1String("SUBJECT")) return &s->Subject;
    if (n == QLatin1String("BODY")) return &s->Body;
    if (n == QLatin1String("ATTACHFILE")) return &s->AttachFile;
    if (n == QLatin1String("SMTPHOST")) return &s->SMTPHOST;
    if (n == QLatin1String("SMTPADDRESS")) return &s->SMTPAddress;
    if (n == QLatin1String("SMTPADDRESSNAME")) return &s->SMTPAddressName;
    if (n == QLatin1String("SMTPPASSWORD")) return &s->SMTPPassword;
    if (n == QLatin1String("SMTPUSERNAME")) return &s->SMTPUserName;
    if (n == QLatin1String("RASCONNECTIONNAME")) return &s->RasConnectionName;
    return nullptr;
}

// Does the same for the whole-number properties. Scripts read and write them as integers, so a
// property listed here must also be declared with the type "integer" below.
int* intMember(TEmailSender* s, const QString& n)
{
    if (n == QLatin1String("SMTPPORT")) return &s->SMTPPort;
    if (n == QLatin1String("SMTPCONNECTIONTYPE")) return &s->SMTPConnectionType;
    return nullptr;
}

// The settings store a script passes, or the main one.
TCustomIniFile* iniArg(H& h, int i)
{
    // An argument that is absent, nil or not a settings store falls through to the mail's main
    // store, and to the application's own one if that is not set. This is what makes "Ini: TObject
    // = nil" in the script declarations work.
    if (h.Count() > i)
        if (auto* ini = dynamic_cast<TCustomIniFile*>(h.ParamObject(i))) return ini;
    if (TCustomIniFile* m = MailMainIni()) return m;
    return AppIniFile();
}

// Makes the class known to the script engine with three shared handlers: one for the methods, one
// for reading and one for writing properties. The handlers tell members apart by the upper-case
// name they receive, so a new member needs both a declaration and a branch with the matching name.
void addSenderClass(TfsScript* s)
{
    CV* c = s->AddClass(QStringLiteral("TEmailSender"), QStringLiteral("TObject"));
    c->AddConstructor(QStringLiteral("constructor Create"),
                      [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TEmailSender); });
    // Serves all the procedures of the class. They give no result, so an empty Variant is returned
    // after the call, and a name without a branch does nothing.
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        TEmailSender* e = senderOf(inst);
        if (n == QLatin1String("SENDMAIL")) e->SendMail();
        else if (n == QLatin1String("RASCONNECT")) e->RASConnect(h.Count() > 0 ? h.ParamStr(0) : QString());
        else if (n == QLatin1String("RASDISCONNECT")) e->RASDisconnect();
        else if (n == QLatin1String("INISETMAIN")) e->IniSetMain();
        else if (n == QLatin1String("CONNECT")) e->Connect();
        else if (n == QLatin1String("DISCONNECT")) e->Disconnect();
        else if (n == QLatin1String("SETINI")) e->SetIni(iniArg(h, 0));
        else if (n == QLatin1String("SETATTACHFILE")) e->AttachFile = h.ParamStr(0);
        return Variant();
    };
    // The text of the declaration gives the engine the name, the parameters and their defaults;
    // the name has to match a branch of the handler above once it is in upper case.
    for (const char* decl : {"Procedure SendMail", "Procedure RASConnect(const EntryName='')", "Procedure RASDisconnect",
                             "Procedure IniSetMain", "Procedure Connect", "Procedure Disconnect",
                             "Procedure SetIni(AppIni: TObject)", "Procedure SetAttachFile(FileName: String)"})
        c->AddMethod(QString::fromLatin1(decl), method);
    auto get = [](TObject* inst, CV*, const QString& n) -> Variant {
        TEmailSender* e = senderOf(inst);
        // Text fields are tried first, then whole numbers, then the members that need a call or a
        // conversion of their own. The helpers return null for a foreign name, so the order does
        // not change the result while no name stands in two tables.
        if (QString* t = mailScriptModuleTextMember(e, n)) return Variant(*t);
        if (int* i = intMember(e, n)) return Variant(*i);
        if (n == QLatin1String("RASNEEDCONNECT")) return Variant(e->RASNeedConnect);
        if (n == QLatin1String("CONNECTED")) return Variant(e->Connected());
        if (n == QLatin1String("RASCONNECTED")) return Variant(e->RASConnected());
        if (n == QLatin1String("ATTACHFILELIST")) return Variant::FromObject(e->AttachFileList());
        if (n == QLatin1String("INI")) return Variant::FromObject(e->Ini());
        return Variant();
    };
    auto set = [](TObject* inst, CV*, const QString& n, const Variant& v) {
        TEmailSender* e = senderOf(inst);
        if (QString* t = mailScriptModuleTextMember(e, n)) *t = v.ToString();
        else if (int* i = intMember(e, n)) *i = int(v.ToInt64());
        else if (n == QLatin1String("RASNEEDCONNECT")) e->RASNeedConnect = v.ToBool();
        else if (n == QLatin1String("CONNECTED")) e->SetConnected(v.ToBool());
        else if (n == QLatin1String("RASCONNECTED")) e->SetRASConnected(v.ToBool());
        else if (n == QLatin1String("ATTACHFILELIST")) {
            // The list is handed over by content through a reference. An object that is not a
            // TStrings is ignored and the present list of attachments stays.
            if (auto* l = dynamic_cast<TStrings*>(v.ToObject())) e->SetAttachFileList(*l);
        } else if (n == QLatin1String("INI")) e->SetIni(dynamic_cast<TCustomIniFile*>(v.ToObject()));
    };
    // The type given here is what the script sees, so it must agree with the table the name stands
    // in: these names belong to mailScriptModuleTextMember.
    for (const char* p : {"CharSet", "Address", "Subject", "Body", "AttachFile", "SMTPHOST", "SMTPAddress", "SMTPAddressName",
                          "SMTPPassword", "SMTPUserName", "RasConnectionName"})
        c->AddProperty(QString::fromLatin1(p), QStringLiteral("string"), get, set);
    for (const char* p : {"SMTPPort", "SMTPConnectionType"}) c->AddProperty(QString::fromLatin1(p), QStringLiteral("integer"), get, set);
    for (const char* p : {"RASNeedConnect", "Connected", "RASConnected"})
        c->AddProperty(QString::fromLatin1(p), QStringLiteral("boolean"), get, set);
    c->AddProperty(QStringLiteral("AttachFileList"), QStringLiteral("TStringList"), get, set);
    c->AddProperty(QStringLiteral("Ini"), QStringLiteral("TObject"), get, set);
    c->AddProperty(QStringLiteral("MailMessage"), QStringLiteral("TObject"), get);
    c->AddProperty(QStringLiteral("SMTP"), QStringLiteral("TObject"), get);
}

// Handles all the free procedures and functions registered by the module's constructor.
// CheckMailParams and EditMailParams take the parts first and the store second, and the parts are
// a sum of flags: 3 asks for the server (1) and the return address (2).
Variant callMail(TObject*, CV*, const QString& n, H& h)
{
    // Uses the default when the argument is missing, empty or null. A Telegram call with three
    // arguments thus gets engine 0, and the same happens when the fourth is passed as null.
    auto opt = [&](int i, const Variant& d) { return h.Count() > i && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i) : d; };
    if (n == QLatin1String("SENDMAIL")) SendMailText(h.ParamStr(0), h.ParamStr(1), h.ParamStr(2), h.ParamStr(3));
    else if (n == QLatin1String("SENDMESSAGETOTELEGRAM"))
        return Variant(SendMessageToTelegram(h.ParamStr(0), h.ParamStr(1), h.ParamStr(2), int(opt(3, Variant(0)).ToInt64())));
    else if (n == QLatin1String("SENDMESSAGETOICQ") || n == QLatin1String("SENDMESSAGETOMAILRUAGENT"))
        return Variant(SendMessageToICQ(h.ParamStr(0), h.ParamStr(1), h.ParamStr(2)));
    else if (n == QLatin1String("SENDMESSAGETOADMINSONERRORS"))
        SendMessageToAdminsOnErrors(h.ParamStr(0), opt(1, Variant(true)).ToBool());
    else if (n == QLatin1String("CHECKMAILPARAMS")) return Variant(CheckMailParams(iniArg(h, 1), int(h.GetVParam(0).ToInt64())));
    else if (n == QLatin1String("EDITMAILPARAMS")) return Variant(EditMailParams(iniArg(h, 1), int(h.GetVParam(0).ToInt64())));
    // Reached after the procedures, which have no result, and for a name without a branch.
    return Variant();
}

// Does its whole work in the constructor: it fills the script it is given with the sender class
// and the free procedures, and keeps no state of its own.
class TMailScriptModule : public TfsRTTIModule {
public:
    explicit TMailScriptModule(TfsScript* s) : TfsRTTIModule(s)
    {
        addSenderClass(s);
        const struct {
            const char* decl;
            const char* description;
        } rows[] = {
            {"Procedure SendMail(Address, Subject, Body: String; AttachFiles: String)",
             "Послать письмо с указанными адресом, темой и содержимым, используя стандартные настройки SMTP"},
            {"function SendMessageToTelegram(const MSG: string; const IDFrom: string; const IDTo: string; "
             "EngineType:integer = 0 {0: WinHTTP; 1: Synapse; 2: Indy}): string",
             "Отправить сообщение в Telegram"},
            {"function SendMessageToICQ(const MSG: string; const IDFrom: string; const IDTo: string): string",
             "Отправить сообщение в ICQ (бот-интерфейс Агента)"},
            {"function SendMessageToMailRuAgent(const MSG: string; const IDFrom: string; const IDTo: string): string",
             "Отправить сообщение в Агент (то же, что SendMessageToICQ)"},
            {"procedure SendMessageToAdminsOnErrors(const MessageText: string; ShowHintsOnFault: Boolean = True)",
             "Отправить сообщение админам об ошибках по указанным в настройках каналам."},
            {"function CheckMailParams(Parts: Integer; Ini: TObject = nil): Boolean",
             "Проверить параметры эл.почты (1 сервер, 2 обратный адрес, 4 логин, 8 соединение) и запросить недостающие"},
            {"function EditMailParams(Parts: Integer; Ini: TObject = nil): Boolean", "Изменить параметры эл.почты"},
        };
        // Each row is bound to the same handler, so a new row also needs a branch in callMail. The
        // texts go through UTF-8 because the descriptions are Russian.
        for (const auto& r : rows)
            s->AddMethod(QString::fromUtf8(r.decl), callMail, kCategory, QString::fromUtf8(r.description));
    }
};

}  // namespace

void RegisterMailScriptModule() { fsRegisterModule<TMailScriptModule>(QStringLiteral("TCallMethodMailSend")); }
