/*
 * Mail is turned into SMTP text and passed to libcurl over one easy handle, FEasy, whose presence
 * also counts as being connected. A transfer takes its handle from Open, its common options from
 * Prepare and then runs curl_easy_perform; a libcurl error ends in Fail, which logs, closes the
 * handle and throws. Prepare resets the handle, so options for a single transfer must be set after
 * it. A plain message is composed here and streamed through Reader, while a multipart one is
 * assembled by libcurl from header lines and parts.
 */
#include "core/SmtpClient.h"
#include "core/OutsideText.h"

#include "core/EMail.h"
#include "core/ErrorHandler.h"
#include "core/HttpClient.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <QUuid>

#include <curl/curl.h>

namespace {

QByteArray smtpClientEncodeText(const QString& text, const QString& charSet)
{
    if (charSet.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0) {
        QStringEncoder enc(charSet.toLatin1().constData());
        if (enc.isValid()) return enc.encode(text);
    }
    return text.toUtf8();
}

// Control characters count as not plain, so a header text with a line break goes out as encoded
// words and cannot begin a new header line.
bool isPlainAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

// Base64 in lines of 76 characters, CRLF-ended.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    // 76 characters carry 57 bytes: 100 bytes give 136 characters, so one line of 76 and one of
    // 60. Empty data gives no line at all.
    for (qsizetype i = 0; i < b.size(); i += 76) out += b.mid(i, 76) + "\r\n";
    return out;
}

// Owns a libcurl string list. The append copies the text, so temporaries may be passed to add, but
// the options that take the list keep just its pointer: the object has to outlive the transfer.
struct CurlList {
    curl_slist* list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void add(const QByteArray& s) { list = curl_slist_append(list, s.constData()); }
};

// The message being uploaded and how much of it libcurl has taken; pos stays between 0 and the
// size of data.
struct Reader {
    QByteArray data;
    qsizetype pos = 0;
};

// libcurl calls this repeatedly with a buffer of size * n bytes. Once pos reaches the end the
// result is 0, which tells libcurl that the upload is complete.
size_t readBytes(char* buf, size_t size, size_t n, void* user)
{
    auto* r = static_cast<Reader*>(user);
    const size_t len = std::min<size_t>(size * n, size_t(r->data.size() - r->pos));
    memcpy(buf, r->data.constData() + r->pos, len);
    r->pos += qsizetype(len);
    return len;
}

// Claims the whole block as handled, since a smaller count would abort the transfer. Without a
// write function libcurl prints received data to standard output.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// A login without encryption is warned of once per server and process.
void warnPlainLogin(const QString& server)
{
    static QMutex lock;
    static QSet<QString> warned;
    {
        // The lock covers just the set and is released before the hint is shown. Inserting before
        // showing keeps two threads from both warning of the same server.
        QMutexLocker l(&lock);
        if (warned.contains(server)) return;
        warned.insert(server);
    }
    CreateHintW(QStringLiteral("Почта отправляется через сервер %1 без шифрования: имя и пароль SMTP передаются открытым текстом. "
                               "Выберите в параметрах почты защищенный тип соединения, если сервер его поддерживает")
                    .arg(server),
                QStringLiteral("Параметры почты"));
}

}  // namespace

QByteArray EncodeMailHeaderText(const QString& Text, const QString& CharSet)
{
    if (isPlainAscii(Text)) return Text.toLatin1();
    // Encoded words of at most 75 characters, split between characters.
    const QByteArray prefix = "=?" + CharSet.toLatin1() + "?B?";
    QList<QByteArray> words;
    QString chunk;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        QString ch = Text.at(i);
        if (Text.at(i).isHighSurrogate() && i + 1 < Text.size()) ch += Text.at(++i);
        // 45 bytes become 60 base64 characters, and with the 12 of "=?utf-8?B?" and "?=" the word
        // has 72. In UTF-8 a Cyrillic letter takes 2 bytes, so 22 letters (44 bytes) fit and the
        // 23rd starts a new word. Surrogate pairs were joined above, so no word ends inside a
        // character.
        if (smtpClientEncodeText(chunk + ch, CharSet).size() > 45 && !chunk.isEmpty()) {
            words << prefix + smtpClientEncodeText(chunk, CharSet).toBase64() + "?=";
            chunk.clear();
        }
        chunk += ch;
    }
    if (!chunk.isEmpty()) words << prefix + smtpClientEncodeText(chunk, CharSet).toBase64() + "?=";
    // The line break followed by a space folds the header: the next word still belongs to the same
    // field. Send undoes this folding where it needs single lines.
    return words.join("\r\n ");
}

QByteArray EncodeMailAddress(const QString& Name, const QString& Address, const QString& CharSet)
{
    const QByteArray addr = "<" + Address.trimmed().toLatin1() + ">";
    if (Name.trimmed().isEmpty()) return addr;
    if (isPlainAscii(Name)) {
        QString q = Name.trimmed();
        // Backslashes are doubled first; in the other order the ones added before quotes would be
        // doubled too. The name a "b" becomes "a \"b\"".
        q.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        return "\"" + q.toLatin1() + "\" " + addr;
    }
    return EncodeMailHeaderText(Name.trimmed(), CharSet) + " " + addr;
}

namespace {
QByteArray encodeList(const QString& list, const QString& charSet)
{
    QList<QByteArray> out;
    for (const TEMailAddressItem& a : ParseEMailAddressList(list)) out << EncodeMailAddress(a.Name, a.Address, charSet);
    return out.join(",\r\n ");
}

QByteArray contentType(const QString& charSet) { return "text/plain; charset=" + charSet.toLatin1(); }
}  // namespace

// MIME fields are left out on purpose of reuse: ComposePlainMail appends its own, and for a
// multipart message libcurl generates them.
QByteArray ComposeMailHeaders(const TMailMessage& M)
{
    QByteArray h;
    // An address without "@" yields its whole text as the domain; an empty one leads to
    // "localhost" below.
    const QString domain = M.FromAddress.section(QLatin1Char('@'), -1);
    h += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    h += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
         (domain.isEmpty() ? QByteArray("localhost") : domain.toLatin1()) + ">\r\n";
    h += "From: " + EncodeMailAddress(M.FromName, M.FromAddress, M.CharSet) + "\r\n";
    if (!M.ReplyTo.trimmed().isEmpty()) h += "Reply-To: " + encodeList(M.ReplyTo, M.CharSet) + "\r\n";
    h += "To: " + encodeList(M.Recipients, M.CharSet) + "\r\n";
    h += "Subject: " + EncodeMailHeaderText(M.Subject, M.CharSet) + "\r\n";
    return h;
}

QByteArray ComposePlainMail(const TMailMessage& M)
{
    // Base64 keeps the body within ASCII and short lines whatever the text holds. The empty line
    // after the last header separates it from the body.
    return ComposeMailHeaders(M) + "MIME-Version: 1.0\r\nContent-Type: " + contentType(M.CharSet) +
           "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(smtpClientEncodeText(M.Body, M.CharSet));
}

TSmtpClient::TSmtpClient() = default;

TSmtpClient::~TSmtpClient() { Disconnect(); }

// May be called repeatedly, as a null handle is skipped. Cleanup can still talk to the server and
// so reach Debug, which is why the destructor calls this while the members are alive.
void TSmtpClient::Disconnect()
{
    if (FEasy) curl_easy_cleanup(static_cast<CURL*>(FEasy));
    FEasy = nullptr;
}

// libcurl passes the client as user, set in Prepare. Each non-empty server line replaces the one
// before, so after a failure FLastReply holds the latest answer.
int TSmtpClient::Debug(void*, int type, char* data, size_t size, void* user)
{
    // Only the server's lines are kept: what goes out holds the login.
    if (type == CURLINFO_HEADER_IN) {
        const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
        if (!line.isEmpty()) static_cast<TSmtpClient*>(user)->FLastReply = line;
    }
    return 0;
}

void TSmtpClient::Open()
{
    // The static initializer runs once per process, even when several threads open clients at the
    // same time.
    static const bool inited = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)inited;
    // Throwing here leaves FEasy null, so the client still counts as not connected. Callers enter
    // with FEasy null; otherwise the old handle would be lost.
    if (Host.trimmed().isEmpty()) throw ESmtpError(QStringLiteral("Не указан сервер SMTP"));
    FEasy = curl_easy_init();
    if (!FEasy) throw ESmtpError(QStringLiteral("Не удалось создать соединение SMTP"));
}

void TSmtpClient::Prepare()
{
    CURL* e = static_cast<CURL*>(FEasy);
    // The reset drops the options of the previous transfer, including pointers to its freed lists
    // and reader, but keeps the live connection for reuse.
    curl_easy_reset(e);
    FErrBuf[0] = 0;
    FLastReply.clear();
    const QByteArray url = (ImplicitTls ? "smtps://" : "smtp://") + Host.trimmed().toUtf8() + ":" + QByteArray::number(Port);
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, FErrBuf);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The login goes only over TLS, unless the settings say explicitly that
    // the server is used without encryption; a message without a login
    // takes STARTTLS when the server offers it.
    const bool login = !UserName.isEmpty();
    long useSsl = CURLUSESSL_TRY;
    // ImplicitTls is tested first, so PlainLogin changes nothing on an smtps connection. With
    // CURLUSESSL_ALL a server lacking STARTTLS ends the transfer with CURLE_USE_SSL_FAILED, which
    // Fail words separately.
    if (ImplicitTls || (login && !PlainLogin))
        useSsl = CURLUSESSL_ALL;
    else if (login)
        useSsl = CURLUSESSL_NONE;
    curl_easy_setopt(e, CURLOPT_USE_SSL, useSsl);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The blob is passed without copying, so it lives in a member that lasts beyond this method.
    // An empty one leaves libcurl's default certificate source in place.
    FCABlob = HttpTrustedCABlob();
    if (!FCABlob.isEmpty()) {
        curl_blob b{FCABlob.data(), size_t(FCABlob.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &b);
    }
    // At least one second, because the options below count whole seconds: 500 ms becomes 1 s,
    // 60000 ms becomes 60 s. The low-speed pair stops a stalled transfer, while a long one that
    // keeps moving has no total limit.
    const long ms = std::max(1000, TimeoutMs);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, ms / 1000));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, ms / 1000));
    if (login) {
        if (useSsl == CURLUSESSL_NONE) warnPlainLogin(Host.trimmed() + QLatin1Char(':') + QString::number(Port));
        // libcurl copies string options, so these temporary byte arrays may vanish after the call.
        curl_easy_setopt(e, CURLOPT_USERNAME, UserName.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, Password.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_LOGIN_OPTIONS, "AUTH=CRAM-MD5;AUTH=LOGIN");
    }
    // Debug is called just in verbose mode; without this FLastReply would stay empty.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &TSmtpClient::Debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
}

// Does not return. The text is finished before Disconnect because the log and the wording need the
// handle, and closing may bring in another server line.
void TSmtpClient::Fail(int Code)
{
    // The library's words go to the log; the message says it in Russian.
    LogCurlFailure(FEasy, Code, FErrBuf, QStringLiteral("smtp://%1:%2").arg(Host).arg(Port));
    QString text = CurlFailureText(FEasy, Code, FErrBuf);
    // A refused sender or recipient: the library says which, with the
    // server's reply code.
    static const QRegularExpression refused(QStringLiteral("^(MAIL|RCPT) failed: (\\d{3})"));
    // For "RCPT failed: 550" the library's wording is replaced by the refused recipient and the
    // code 550.
    if (const QRegularExpressionMatch m = refused.match(QString::fromLocal8Bit(FErrBuf)); m.hasMatch())
        text = (m.captured(1) == QLatin1String("RCPT") ? QStringLiteral("Сервер не принял получателя")
                                                       : QStringLiteral("Сервер не принял отправителя")) +
               QStringLiteral(" (ответ ") + m.captured(2) + u')';
    text[0] = text[0].toLower();
    if (Code == CURLE_USE_SSL_FAILED)
        text = QStringLiteral("сервер не поддерживает шифрование (STARTTLS), а имя и пароль без шифрования не отправляются; "
                              "если это допустимо, выберите в параметрах почты тип соединения \"Без шифрования\"");
    const QString reply = QString::fromUtf8(FLastReply);
    // Replies starting with 4 or 5 are SMTP refusals; a last line such as "250 OK" would not
    // explain the failure and is left out.
    if (!reply.isEmpty() && (reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5'))))
        text += QStringLiteral(" (") + OutsideTextForMessage(reply) + QLatin1Char(')');
    Disconnect();
    throw ESmtpError(QStringLiteral("Ошибка SMTP %1:%2: %3").arg(Host).arg(Port).arg(text));
}

void TSmtpClient::Connect()
{
    if (FEasy) return;
    Open();
    Prepare();
    // With no recipient or upload set, libcurl connects, logs in and sends this command, so a bad
    // server or login shows up before the first message.
    curl_easy_setopt(static_cast<CURL*>(FEasy), CURLOPT_CUSTOMREQUEST, "NOOP");
    const CURLcode rc = curl_easy_perform(static_cast<CURL*>(FEasy));
    if (rc != CURLE_OK) Fail(rc);
}

void TSmtpClient::Send(const TMailMessage& M)
{
    const QList<TEMailAddressItem> to = ParseEMailAddressList(M.Recipients);
    if (to.isEmpty()) throw ESmtpError(QStringLiteral("Не указан адрес получателя"));
    if (M.FromAddress.trimmed().isEmpty()) throw ESmtpError(QStringLiteral("Не указан обратный адрес"));
    // Without a prior Connect the handle belongs to this call, and closer releases it on return or
    // exception. After Connect it stays open for the next message, unless the transfer fails.
    const bool own = !FEasy;
    if (own) Open();
    struct Closer {
        TSmtpClient* c;
        bool own;
        ~Closer()
        {
            if (own) c->Disconnect();
        }
    } closer{this, own};
    Prepare();
    CURL* e = static_cast<CURL*>(FEasy);
    const QByteArray from = "<" + M.FromAddress.trimmed().toLatin1() + ">";
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.constData());
    // Declared after closer, so the lists are freed before the handle is closed.
    CurlList rcpt, headers;
    for (const TEMailAddressItem& a : to) rcpt.add("<" + a.Address.toLatin1() + ">");
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, rcpt.list);

    Reader reader;
    curl_mime* mime = nullptr;
    if (M.Multipart) {
        // Folded fields are joined first, because libcurl wants each header as one list item
        // without its line ending.
        for (const QByteArray& line : ComposeMailHeaders(M).replace("\r\n ", " ").split('\n'))
            if (!line.trimmed().isEmpty()) headers.add(line.trimmed());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
        mime = curl_mime_init(e);
        curl_mimepart* body = curl_mime_addpart(mime);
        const QByteArray text = smtpClientEncodeText(M.Body, M.CharSet);
        // The data is copied by libcurl, so the local text need not last until the transfer.
        curl_mime_data(body, text.constData(), size_t(text.size()));
        curl_mime_type(body, contentType(M.CharSet).constData());
        curl_mime_encoder(body, "base64");
        for (const TMailAttachment& a : M.Attachments) {
            curl_mimepart* p = curl_mime_addpart(mime);
            curl_mime_data(p, a.Data.constData(), size_t(a.Data.size()));
            const QByteArray quotedName = EncodeMailHeaderText(a.FileName, M.CharSet).replace("\r\n ", " ");
            curl_mime_type(p, ("application/octet-stream; name=\"" + quotedName + "\"").constData());
            curl_mime_encoder(p, "base64");
            // Percent-encoding keeps the name within ASCII: "a b.txt" becomes "a%20b.txt".
            curl_slist* ph = curl_slist_append(
                nullptr, ("Content-Disposition: attachment; filename*=utf-8''" +
                          a.FileName.toUtf8().toPercentEncoding("!#$&+^`|~")).constData());
            // The last argument gives the list to the part, which frees it together with the MIME
            // tree.
            curl_mime_headers(p, ph, 1);
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, mime);
    } else {
        reader.data = ComposePlainMail(M);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &readBytes);
        curl_easy_setopt(e, CURLOPT_READDATA, &reader);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(reader.data.size()));
    }
    const CURLcode rc = curl_easy_perform(e);
    // The handle refers to the tree during the transfer, so it is freed afterwards, and before
    // Fail throws. For a plain message it is null, which is allowed.
    curl_mime_free(mime);
    if (rc != CURLE_OK) {
        closer.own = false;
        Fail(rc);
    }
}
