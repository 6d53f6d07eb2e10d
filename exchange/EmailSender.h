#pragma once
// E-mail with attachments through the shop's SMTP server, with the settings
// of the local settings' section "internet": the sender object TEmailSender,
// the one-call senders SendMailText/SendMailList, and the checks of the mail
// settings before a mailing (CheckMailParams/EditMailParams; the window
// itself comes from the windows' library through a hook).
#include "core/Object.h"
#include "core/SmtpClient.h"
#include "core/StringList.h"
#include <QString>
#include <functional>
#include <memory>

class TCustomIniFile;

// The mail module's main settings store: start-up sets it to the local
// settings before the main window; nullptr until then (and to unset it).
void SetMailMainIni(TCustomIniFile* Ini);
TCustomIniFile* MailMainIni();

class TEmailSender : public TObject {
public:
    TEmailSender();
    ~TEmailSender() override;
    QString ClassName() const override { return QStringLiteral("TEmailSender"); }

    QString CharSet = QStringLiteral("utf-8");
    QString Address;  // recipients, an address list text
    QString Subject;
    QString Body;
    // Files to attach, one a line (blank lines skipped, one pair of quotes
    // removed); AttachFile one more, taken as it is.
    TStringList* AttachFileList() { return &FAttachFileList; }
    void SetAttachFileList(const TStrings& Lines) { FAttachFileList.Assign(Lines); }
    QString AttachFile;

    QString SMTPHOST;
    int SMTPPort = 25;
    // 0 "Обычное": STARTTLS, required for a login; 1 TLS from the start;
    // 2 "Без шифрования": a login may go in the clear (warned of once).
    int SMTPConnectionType = 0;
    QString SMTPAddress, SMTPAddressName;
    QString SMTPPassword, SMTPUserName;
    bool RASNeedConnect = false;
    QString RasConnectionName;
    // Connecting and each wait for the server, in ms.
    int Timeout = 60000;

    // The settings store the SMTP settings were read from (not owned);
    // setting a store reads them from its section "internet".
    TCustomIniFile* Ini() const { return FIni; }
    void SetIni(TCustomIniFile* Value);
    // Ini := MailMainIni, or "mailsendunit.ini" in the data folder.
    void IniSetMain();

    bool Connected() const { return FSMTP.Connected(); }
    void SetConnected(bool Value);
    void Connect() { SetConnected(true); }
    void Disconnect() { SetConnected(false); }
    bool RASConnected() const;
    void SetRASConnected(bool Value);
    // Dials EntryName (RasConnectionName when empty) / hangs up what it dialled.
    void RASConnect(const QString& EntryName = QString());
    void RASDisconnect();

    // The message of the next send; the attachment files are read now (a
    // missing one raises naming it).
    TMailMessage ComposeMessage() const;
    // Composes and sends; connects and disconnects around the send unless
    // the caller connected. Raises with the server's answer.
    void SendMail();

private:
    TStringList FAttachFileList;
    TCustomIniFile* FIni = nullptr;
    std::unique_ptr<TCustomIniFile> FOwnIni;
    TSmtpClient FSMTP;
    void ApplySettings();
};

// Every ";" of AttachFiles starts a new attachment line; then SendMailList.
void SendMailText(const QString& Address, const QString& Subject, const QString& Body, const QString& AttachFiles);
// One sender with the main settings, freed also on failure.
void SendMailList(const QString& Address, const QString& Subject, const QString& Body, const TStrings& AttachFiles);

// The parts of the mail settings, as bits.
enum TMailParamsPart { mpServer = 1, mpAddress = 2, mpLogin = 4, mpConnection = 8 };
// Whether the asked parts are complete (1: server and port, 2: own address);
// while they are not, the settings window is shown; its cancel ends the loop.
bool CheckMailParams(TCustomIniFile* Ini, int Parts);
// Shows the mail settings window for the asked parts; True when the user
// accepted and the values were stored. False when no window is installed.
bool EditMailParams(TCustomIniFile* Ini, int Parts);
using TEditMailParamsHandler = std::function<bool(TCustomIniFile* Ini, int Parts)>;
void SetEditMailParamsHandler(TEditMailParamsHandler Handler);
