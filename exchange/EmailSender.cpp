/*
 * Fills a mail sender from an ini file, builds a message from its fields and attachment files, and
 * sends it over SMTP, with optional control of a dial-up line. Settings are loaded first with
 * SetIni or IniSetMain, may then be changed in the public fields, and reach the SMTP object
 * through ApplySettings. SendMailList and SendMailText do all of this in one call with a temporary
 * sender. The main ini pointer and the handler that edits mail settings are process-wide;
 * CheckMailParams uses that handler to have missing settings filled in.
 */
#include "exchange/EmailSender.h"

#include "core/AnsiCodec.h"
#include "core/DataFolder.h"
#include "core/DialUp.h"
#include "core/EMail.h"
#include "core/IniFile.h"
#include "core/StrUtils.h"
#include "settings/SettingsCatalog.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("internet");

// Returns a reference to a function-local static, so that SetMailMainIni can assign through it.
// The pointer is only borrowed: nothing here deletes the ini, and it must stay alive while it is
// set.
TCustomIniFile*& mainIni()
{
    static TCustomIniFile* ini = nullptr;
    return ini;
}

TEditMailParamsHandler& editHandler()
{
    static TEditMailParamsHandler h;
    return h;
}

// Reads a setting through its catalogue definition instead of a plain ReadString. A name the
// catalogue does not know gives an empty string.
QString readSecret(TCustomIniFile& ini, const char* prop)
{
    const TSettingDef* d = FindSetting(TSettingStore::Local, QString::fromLatin1(prop));
    return d ? SettingAsStr(ReadSettingValue(ini, *d)) : QString();
}

}  // namespace

void SetMailMainIni(TCustomIniFile* Ini) { mainIni() = Ini; }

TCustomIniFile* MailMainIni() { return mainIni(); }

TEmailSender::TEmailSender() = default;

TEmailSender::~TEmailSender() = default;

// Copies the values once, so later changes in the ini are not seen until this is called again. A
// null pointer is stored but leaves the fields loaded before as they are.
void TEmailSender::SetIni(TCustomIniFile* Value)
{
    FIni = Value;
    if (!FIni) return;
    TCustomIniFile& i = *FIni;
    // The settings window keeps the dial-up entry under "SMTPCONNECTNAME";
    // the older key is read when that one is missing.
    RasConnectionName = i.ReadString(kSection, QStringLiteral("SMTPCONNECTNAME"),
                                     i.ReadString(kSection, QStringLiteral("smtprasconnectionname"), QString()));
    RASNeedConnect = i.ReadBool(kSection, QStringLiteral("smtpconnectras"), false);
    SMTPAddress = i.ReadString(kSection, QStringLiteral("mymailaddress"), QString());
    SMTPAddressName = i.ReadString(kSection, QStringLiteral("mymailaddressname"), QString());
    SMTPConnectionType = i.ReadInteger(kSection, QStringLiteral("smtpconnectiontype"), 0);
    SMTPHOST = i.ReadString(kSection, QStringLiteral("smtpserver"), QString());
    SMTPPassword = readSecret(i, "SMTPPassword");
    SMTPPort = i.ReadInteger(kSection, QStringLiteral("smtpport"), 25);
    SMTPUserName = i.ReadString(kSection, QStringLiteral("smtpusername"), QString());
}

void TEmailSender::IniSetMain()
{
    if (TCustomIniFile* m = MailMainIni()) {
        SetIni(m);
        return;
    }
    // The sender owns this ini because FIni keeps pointing to it after the method returns.
    FOwnIni = std::make_unique<TIniFile>(GetAppDataFolder() + QStringLiteral("mailsendunit.ini"));
    SetIni(FOwnIni.get());
}

// Type 1 selects TLS from the start of the connection and type 2 the plain login; other values set
// neither flag. The public fields have no effect on the SMTP object until this runs.
void TEmailSender::ApplySettings()
{
    FSMTP.Host = SMTPHOST;
    FSMTP.Port = SMTPPort;
    FSMTP.ImplicitTls = SMTPConnectionType == 1;
    FSMTP.PlainLogin = SMTPConnectionType == 2;
    FSMTP.UserName = SMTPUserName;
    FSMTP.Password = SMTPPassword;
    FSMTP.TimeoutMs = Timeout;
}

void TEmailSender::SetConnected(bool Value)
{
    // Asking for the present state does nothing, so changed settings reach an open connection only
    // after it is closed and opened again.
    if (Value == FSMTP.Connected()) return;
    if (!Value) {
        FSMTP.Disconnect();
        return;
    }
    ApplySettings();
    FSMTP.Connect();
}

bool TEmailSender::RASConnected() const { return RASCONNECTED(); }

void TEmailSender::SetRASConnected(bool Value)
{
    if (Value) RASConnect();
    else RASDisconnect();
}

// An empty name stands for the entry from the settings. The leading "::" picks the global
// function; without it the call would resolve to this class's own method.
void TEmailSender::RASConnect(const QString& EntryName)
{
    ::RASConnect(StringToAnsi(EntryName.isEmpty() ? RasConnectionName : EntryName), 0);
}

void TEmailSender::RASDisconnect() { ::RASDisconnect(); }

// Reads the attachments fully into memory, those of the list first and AttachFile last. A list
// line may be quoted, and blank lines are skipped. One file that can't be opened throws, so no
// message is returned.
TMailMessage TEmailSender::ComposeMessage() const
{
    TMailMessage m;
    m.CharSet = CharSet;
    m.Multipart = !AttachFile.isEmpty() || FAttachFileList.Count() > 0;
    m.Body = Body;
    m.FromName = SMTPAddressName;
    m.FromAddress = SMTPAddress;
    m.ReplyTo = EMailAddressEncode(SMTPAddressName, SMTPAddress);
    m.Recipients = Address;
    m.Subject = Subject;
    QStringList files;
    for (int i = 0; i < FAttachFileList.Count(); ++i) {
        const QString line = FAttachFileList.Strings(i).trimmed();
        if (!line.isEmpty()) files << UnquoteString(line);
    }
    if (!AttachFile.isEmpty()) files << AttachFile;
    for (const QString& name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Не найден файл вложения: %1").arg(name));
        m.Attachments << TMailAttachment{QFileInfo(name).fileName(), f.readAll()};
    }
    return m;
}

void TEmailSender::SendMail()
{
    const bool rasWasActive = RASNeedConnect && RASCONNECTED();
    // The destructor hangs up on every way out, exceptions included. It does so only if the
    // settings call for dial-up and the line was not active at the start; a connection someone
    // else had open is left alone.
    struct HangUp {
        bool need;
        ~HangUp()
        {
            if (need) ::RASDisconnect();
        }
    } hangUp{RASNeedConnect && !rasWasActive};
    // Composed before the SMTP object is touched, so a missing attachment fails the call with
    // nothing sent.
    const TMailMessage m = ComposeMessage();
    // A connection that is already open keeps the settings it was made with.
    if (!FSMTP.Connected()) ApplySettings();
    FSMTP.Send(m);
}

void SendMailList(const QString& Address, const QString& Subject, const QString& Body, const TStrings& AttachFiles)
{
    TEmailSender s;
    s.IniSetMain();
    s.Address = Address;
    s.Subject = Subject;
    s.Body = Body;
    s.SetAttachFileList(AttachFiles);
    s.SendMail();
}

// Takes the attachments as one string: "a.txt;b.txt" becomes two lines and so two files. A
// semicolon therefore can't be part of a file name here. The text is copied first because replace
// changes it in place.
void SendMailText(const QString& Address, const QString& Subject, const QString& Body, const QString& AttachFiles)
{
    TStringList list;
    QString text = AttachFiles;
    list.SetText(text.replace(QLatin1Char(';'), QLatin1Char('\n')));
    SendMailList(Address, Subject, Body, list);
}

// Tests only the groups named in Parts and opens the editor again until they are complete or it
// returns false. A null ini gives false without asking.
bool CheckMailParams(TCustomIniFile* Ini, int Parts)
{
    if (!Ini) return false;
    auto complete = [&] {
        // A port that is missing or 0 counts as not set; the default of 25 in SetIni plays no part
        // here.
        if ((Parts & mpServer) && (Ini->ReadString(kSection, QStringLiteral("SMTPServer"), QString()).isEmpty() ||
                                   Ini->ReadInteger(kSection, QStringLiteral("SMTPPORT"), 0) == 0))
            return false;
        if ((Parts & mpAddress) && Ini->ReadString(kSection, QStringLiteral("MyMailAddress"), QString()).isEmpty())
            return false;
        return true;
    };
    while (!complete())
        if (!EditMailParams(Ini, Parts)) break;
    // Tested once more because the loop also ends when the editor returns false.
    return complete();
}

bool EditMailParams(TCustomIniFile* Ini, int Parts)
{
    // Without a handler or an ini the result is false, which also ends the loop in CheckMailParams
    // instead of letting it spin.
    return editHandler() && Ini && editHandler()(Ini, Parts);
}

void SetEditMailParamsHandler(TEditMailParamsHandler Handler) { editHandler() = std::move(Handler); }
