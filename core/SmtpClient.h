#pragma once
// Sending mail to an SMTP server over libcurl: plain with STARTTLS whenever
// the server offers it, or TLS from the first byte; TLS 1.2 or newer with
// certificates verified (against the same list as the HTTP client); LOGIN or
// CRAM-MD5 when a user name is set. A login is sent only over TLS (a server
// without STARTTLS is refused) unless PlainLogin says the server is used
// without encryption; then the first such login warns once. One client keeps its connection between
// Connect and Disconnect; Send without it connects and closes around itself.
#include "core/Exceptions.h"
#include <QByteArray>
#include <QList>
#include <QString>

// A failure of the server or the connection; the text carries the server's
// last answer when there was one.
ORV_DECLARE_EXCEPTION(ESmtpError, Exception, "SMTP error")

struct TMailAttachment {
    QString FileName;  // the name the recipient sees
    QByteArray Data;
};

struct TMailMessage {
    QString CharSet = QStringLiteral("utf-8");
    QString FromName, FromAddress;
    QString ReplyTo;     // address list text; empty for none
    QString Recipients;  // address list text (core/EMail.h)
    QString Subject, Body;
    // "multipart/mixed" with the body as its first part; else "text/plain".
    bool Multipart = false;
    QList<TMailAttachment> Attachments;
};

class TSmtpClient {
public:
    TSmtpClient();
    ~TSmtpClient();
    TSmtpClient(const TSmtpClient&) = delete;
    TSmtpClient& operator=(const TSmtpClient&) = delete;

    QString Host;
    int Port = 25;
    bool ImplicitTls = false;
    QString UserName, Password;  // no login when UserName is empty
    bool PlainLogin = false;     // the login may go without encryption
    int TimeoutMs = 60000;       // connecting, and each wait for the server

    bool Connected() const { return FEasy != nullptr; }
    // Connects and logs in; raises ESmtpError (the connection closed).
    void Connect();
    void Disconnect();
    // Sends over the open connection, or over one of its own that it closes.
    // A failure raises ESmtpError and closes the connection.
    void Send(const TMailMessage& Message);

private:
    void* FEasy = nullptr;  // CURL*
    QByteArray FCABlob;
    QByteArray FLastReply;
    char FErrBuf[256] = {0};
    void Open();
    void Prepare();
    void Fail(int Code);
    static int Debug(void*, int, char*, size_t, void*);
};

// The header text as RFC 2047 encoded words of the character set (plain
// printable ASCII stays as it is).
QByteArray EncodeMailHeaderText(const QString& Text, const QString& CharSet = QStringLiteral("utf-8"));
// "Name <address>" with the name encoded as needed; the address alone
// without a name.
QByteArray EncodeMailAddress(const QString& Name, const QString& Address, const QString& CharSet = QStringLiteral("utf-8"));
// The header lines of the message (no trailing blank line), CRLF-ended.
QByteArray ComposeMailHeaders(const TMailMessage& Message);
// The whole "text/plain" message: headers, blank line, body in base64.
QByteArray ComposePlainMail(const TMailMessage& Message);
