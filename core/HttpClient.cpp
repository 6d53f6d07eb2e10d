/*
 * Carries out HTTP and FTP transfers through libcurl and turns its result codes into Russian
 * messages. CurlSession owns the handles: a caller runs Prepare, which resets the options, then
 * sets its own options, then calls Run, which loops until the transfer ends or the tick stops it.
 * Perform builds a session for one HTTP exchange, and TznHTTPSend adds redirects, progress and
 * delivery of the body around it. TFTPSend keeps one session between calls, with notes on the
 * folder and the mode the server is in. The Syn functions at the end wrap both classes into single
 * calls.
 */
#include "core/HttpClient.h"
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/HttpStatus.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include <QCoreApplication>
#include <QThread>
#include <QTimeZone>
#include <cmath>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <openssl/x509_vfy.h>

namespace {
// Why the server's certificate was not accepted, from the verification's
// own result: a certificate no trusted centre signed (a self-signed one
// among them), one out of its time, one for another name.
QString certificateText(void* Easy, const char* ErrorBuffer)
{
    // Stays 0, which equals X509_V_OK, when there is no handle. The name test below can then still
    // match through the error text, and any other case falls through to the general sentence of
    // the switch.
    long verify = 0;
    if (Easy) curl_easy_getinfo(static_cast<CURL*>(Easy), CURLINFO_SSL_VERIFYRESULT, &verify);
    // The library checks the name itself, after the chain: the
    // verification then has no code of its own for it.
    if ((verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED) && ErrorBuffer && strstr(ErrorBuffer, "host name"))
        return QStringLiteral("Сертификат сервера выдан на другое имя");
    // The first six codes all mean that the chain does not end at a trusted root, whether an
    // issuer is missing or the certificate signed itself, so they share one sentence.
    switch (verify) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return QStringLiteral("Сертификат сервера не заверен доверенным центром");
    case X509_V_ERR_CERT_HAS_EXPIRED: return QStringLiteral("Срок действия сертификата сервера истек");
    case X509_V_ERR_CERT_NOT_YET_VALID: return QStringLiteral("Срок действия сертификата сервера еще не начался");
    case X509_V_ERR_CERT_REVOKED: return QStringLiteral("Сертификат сервера отозван");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return QStringLiteral("Сертификат сервера выдан на другое имя");
    default: return QStringLiteral("Сертификат сервера не прошел проверку");
    }
}
}  // namespace

// Chooses a sentence by the libcurl code alone, except for two cases: a failed peer verification
// is looked up further in the handle, so the handle must still exist and hold that transfer's
// result, and an unreadable CA file is named when CAFile is given. A code without a case keeps its
// number, so 92 ends as "(код 92)".
QString CurlFailureText(void* Easy, int Code, const char* ErrorBuffer, const QString& CAFile)
{
    const CURLcode rc = CURLcode(Code);
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("Адрес сервера не найден");
    case CURLE_COULDNT_RESOLVE_PROXY: return QStringLiteral("Адрес прокси-сервера не найден");
    case CURLE_COULDNT_CONNECT: return QStringLiteral("Сервер не принимает соединения");
    case CURLE_GOT_NOTHING: return QStringLiteral("Сервер закрыл соединение, не ответив");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return QStringLiteral("Связь с сервером прервалась");
    case CURLE_PARTIAL_FILE: return QStringLiteral("Ответ сервера оборван");
    case CURLE_WEIRD_SERVER_REPLY: return QStringLiteral("Сервер ответил не по протоколу");
    case CURLE_PEER_FAILED_VERIFICATION: return certificateText(Easy, ErrorBuffer);
    case CURLE_SSL_CONNECT_ERROR: return QStringLiteral("Защищенное соединение не установлено");
    case CURLE_SSL_CERTPROBLEM: return QStringLiteral("Сертификат рабочего места не принят");
    case CURLE_SSL_CACERT_BADFILE:
        return CAFile.isEmpty() ? QStringLiteral("Файл доверенных сертификатов не читается")
                                     : QStringLiteral("Файл доверенных сертификатов «%1» не читается").arg(CAFile);
    case CURLE_SSL_ISSUER_ERROR: return QStringLiteral("Сертификат сервера выдан не тем центром");
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return QStringLiteral("Ключ сервера не совпадает с ожидаемым");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return QStringLiteral("Неверный адрес");
    case CURLE_TOO_MANY_REDIRECTS: return QStringLiteral("Слишком много перенаправлений");
    case CURLE_OPERATION_TIMEDOUT: return QStringLiteral("Сервер не ответил вовремя");
    case CURLE_BAD_CONTENT_ENCODING: return QStringLiteral("Сжатый ответ сервера не читается");
    case CURLE_FILESIZE_EXCEEDED: return QStringLiteral("Ответ сервера слишком велик");
    case CURLE_LOGIN_DENIED: return QStringLiteral("Сервер не принял имя пользователя или пароль");
    case CURLE_REMOTE_ACCESS_DENIED: return QStringLiteral("Сервер отказал в доступе");
    case CURLE_REMOTE_FILE_NOT_FOUND: return QStringLiteral("Файл или папка не найдены на сервере");
    case CURLE_QUOTE_ERROR: return QStringLiteral("Сервер отклонил команду");
    case CURLE_UPLOAD_FAILED: return QStringLiteral("Сервер не принял файл");
    case CURLE_FTP_COULDNT_RETR_FILE: return QStringLiteral("Сервер не отдал файл");
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST: return QStringLiteral("Соединение для передачи данных не установлено");
    case CURLE_USE_SSL_FAILED: return QStringLiteral("Сервер не поддерживает защищенное соединение");
    case CURLE_WRITE_ERROR: return QStringLiteral("Полученные данные не записаны");
    case CURLE_READ_ERROR: return QStringLiteral("Отправляемые данные не прочитаны");
    case CURLE_OUT_OF_MEMORY: return QStringLiteral("Недостаточно памяти");
    default: return QStringLiteral("Сбой связи (код %1)").arg(int(rc));
    }
}

// Writes one log line made of What, the Russian sentence, the curl code, the X509 code when it is
// not 0, and the library's own text. Exceptions from the log are swallowed, so that a log that
// cannot be written does not hide the transfer error being reported.
void LogCurlFailure(void* Easy, int Code, const char* ErrorBuffer, const QString& What)
{
    long verify = 0;
    if (Code == CURLE_PEER_FAILED_VERIFICATION && Easy) curl_easy_getinfo(static_cast<CURL*>(Easy), CURLINFO_SSL_VERIFYRESULT, &verify);
    // The error buffer is more exact than the generic text for the code, but libcurl does not fill
    // it for every failure, so an empty buffer falls back to curl_easy_strerror.
    const QString own = ErrorBuffer && *ErrorBuffer ? QString::fromLocal8Bit(ErrorBuffer) : QString::fromLatin1(curl_easy_strerror(CURLcode(Code)));
    try {
        TLogFile(QStringLiteral("HttpClient"), int64_t(10000000))
            .AddStr(What + QStringLiteral(": ") + CurlFailureText(Easy, Code, ErrorBuffer) + QStringLiteral(" | curl ") +
                    QString::number(Code) + (verify ? QStringLiteral(", X509 ") + QString::number(verify) : QString()) +
                    QStringLiteral(": ") + own);
    } catch (...) {
    }
}

namespace {

const char* const kStopped = "Остановлено пользователем";

// The initialiser of a local static runs once, and other threads wait for it to finish. That gives
// curl_global_init a single call before the first handle, whichever thread comes first.
void EnsureCurl()
{
    static const bool inited = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)inited;
}

// Guards the two globals below, which may be set on one thread and read by transfers on another.
// Code holding it must not call HttpExtraCAFile, which takes the same non-recursive lock.
QMutex g_httpClientMutex;
THttpWaitFactory g_waitFactory;
QString g_extraCA;

// Milliseconds on a monotonic clock that starts with the first call, so a change of the system
// time does not disturb the intervals. Single values mean nothing; callers subtract one from
// another.
qint64 TickMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// The path built into libcurl comes first, so that adding an extra CA file keeps the list the
// library would have used on its own. The fixed path serves builds that report none.
QString SystemCABundle()
{
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (v && v->cainfo && *v->cainfo) return QString::fromLocal8Bit(v->cainfo);
    return QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
}

// The CA list with the extra file appended (empty when no extra file is set).
QByteArray CABlob()
{
    // An empty result has two meanings: no extra file is set, or the set one cannot be opened.
    // Prepare tells them apart by asking HttpExtraCAFile again.
    const QString extra = HttpExtraCAFile();
    if (extra.isEmpty()) return QByteArray();
    QByteArray blob;
    QFile sys(SystemCABundle());
    // A system list that cannot be opened is left out, and the extra file then stands alone. The
    // added line break keeps the last line of the first list from running into the first line of
    // the second.
    if (sys.open(QIODevice::ReadOnly)) blob = sys.readAll() + '\n';
    QFile f(extra);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();  // the caller names the file to libcurl instead
    blob += f.readAll();
    return blob;
}

// One easy handle and the multi handle that keeps its connections.
struct CurlSession {
    // The multi handle holds the connection cache, so consecutive Run calls on one session can
    // reuse an open connection. This is what keeps an FTP login alive between the calls of
    // TFTPSend.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {0};
    // Passed to libcurl without copying, so it must stay unchanged until the transfer has ended.
    // As a member it lives as long as the handle that points to it.
    QByteArray caBlob;
    // A certificate file named to libcurl because it could not be read here.
    QString caFileNamed;
    // The folder URL of the prepared FTP request, and that of the last one
    // that succeeded: libcurl stands in that folder.
    QString preparedDir, lastDir;
    // Whether the server is known to be in binary mode (TYPE I).
    bool binaryType = false;
    CurlSession()
    {
        EnsureCurl();
        easy = curl_easy_init();
        multi = curl_multi_init();
    }
    ~CurlSession()
    {
        // The easy handle goes first, since the multi handle owns the connections it may still
        // refer to. Run has already detached it by then.
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    // Resets the options and sets those that every transfer shares.
    void Prepare(const QString& url, int timeoutMs, const char* protocols)
    {
        // The reset drops all options but leaves live connections alone. Every option a request
        // needs must therefore be set after Prepare, and none set for an earlier request carries
        // over. The error text is cleared as well, or a later failure could show an old message.
        curl_easy_reset(easy);
        errbuf[0] = 0;
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // libcurl copies string options, so the temporary from toUtf8 may die at the end of the
        // statement. This does not hold for the blobs, the header lists and the POST body, which
        // are kept alive by hand.
        curl_easy_setopt(easy, CURLOPT_URL, url.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        // Redirects are left to TznHTTPSend::HTTPMethod, which decides on the method, the body and
        // the headers for each step.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Zero or a negative time-out means 90 seconds. The same value limits connecting and
        // silence: with 30000 the transfer fails after 30 s below one byte per second, and with
        // 500 the whole-second division gives 0, which is raised to 1.
        const long timeout = timeoutMs > 0 ? timeoutMs : 90000;
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeout / 1000));
        caBlob = CABlob();
        caFileNamed.clear();
        if (caBlob.isEmpty() && !HttpExtraCAFile().isEmpty()) {
            // An unreadable CA file: libcurl fails every TLS transfer naming it.
            caFileNamed = HttpExtraCAFile();
            curl_easy_setopt(easy, CURLOPT_CAINFO, QFile::encodeName(HttpExtraCAFile()).constData());
        } else if (!caBlob.isEmpty()) {
            // The small structure may be local because libcurl takes its fields at once. The
            // NOCOPY flag concerns the bytes it points to, and those belong to caBlob.
            curl_blob b{caBlob.data(), size_t(caBlob.size()), CURL_BLOB_NOCOPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &b);
        }
    }
    // Runs the transfer; tick is called at least every 100 ms and stops the
    // transfer by returning false.
    CURLcode Run(const std::function<bool()>& tick, bool& stopped)
    {
        // Drives one prepared transfer on the calling thread and returns its libcurl code. When
        // tick refuses to go on, stopped is set and the code is CURLE_ABORTED_BY_CALLBACK, so
        // callers look at stopped before they word an error.
        stopped = false;
        CURLcode rc = CURLE_OK;
        curl_multi_add_handle(multi, easy);
        // While libcurl waits on no socket and no timer of its own (it does
        // so between a passive reply and the start of the data connection),
        // a poll would sleep its whole time-out: it is called again after a
        // short wait, doubled each time up to the usual 100 ms.
        int idleWaitMs = 1;
        for (;;) {
            int running = 0;
            // A failure of the multi interface itself leaves no message for the transfer, so a
            // code has to be chosen here; otherwise rc would still say CURLE_OK.
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
            if (!running) {
                int queued = 0;
                // The transfer's own result arrives as a message, not as a return value. The queue
                // is read until empty so that nothing is left over for the next Run on this multi
                // handle.
                while (CURLMsg* m = curl_multi_info_read(multi, &queued))
                    if (m->msg == CURLMSG_DONE) rc = m->data.result;
                break;
            }
            if (!tick()) {
                stopped = true;
                rc = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int waitMs = 100;
            // With nothing to wait on, the sleeps grow as 1, 2, 4, 8, 16, 32, 64, 100 and then
            // stay at 100 ms. The first pass that has a socket or a near timer sets the row back
            // to 1.
            if (!WaitsOnSocket()) {
                waitMs = idleWaitMs;
                idleWaitMs = std::min(100, idleWaitMs * 2);
            } else {
                idleWaitMs = 1;
            }
            // Returns early when a socket becomes ready, so waitMs is an upper limit and does not
            // slow down a busy transfer.
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
        // The handle has to leave the multi handle on every way out, or the next Run could not add
        // it again. For a stopped transfer this is also the step that ends it.
        curl_multi_remove_handle(multi, easy);
        return rc;
    }
    // Whether libcurl has a socket to wait on or a timer of its own due soon.
    bool WaitsOnSocket()
    {
        // The value stays -1 when libcurl has no timer set. A timer due within 100 ms counts as
        // something to wait on, because the poll wakes for it by itself. Failing that, a highest
        // descriptor of -1 means that there is no socket either.
        long timeoutMs = -1;
        curl_multi_timeout(multi, &timeoutMs);
        if (timeoutMs >= 0 && timeoutMs <= 100) return true;
        fd_set r, w, e;
        FD_ZERO(&r);
        FD_ZERO(&w);
        FD_ZERO(&e);
        int maxFd = -1;
        curl_multi_fdset(multi, &r, &w, &e, &maxFd);
        return maxFd >= 0;
    }
    QString ErrorText(CURLcode rc) const
    {
        return errbuf[0] ? QString::fromLocal8Bit(errbuf) : QString::fromLatin1(curl_easy_strerror(rc));
    }
    // What went wrong, as a Russian sentence; the library's own text goes to
    // the log only (LogCurlError).
    QString RussianErrorText(CURLcode rc) const { return CurlFailureText(easy, int(rc), errbuf, caFileNamed); }
    void LogCurlError(CURLcode rc, const QString& Url) const { LogCurlFailure(easy, int(rc), errbuf, Url); }
};

// Writes to a byte array; calls back with the block size.
struct Sink {
    QByteArray* bytes = nullptr;
    QFile* file = nullptr;
    std::function<void(qint64)> onBlock;
    // Tells a local write error from a network failure, since libcurl reports the code for both
    // through the same return path. RetrieveFile reads it after the transfer.
    bool failed = false;
};
// libcurl treats a return value other than the block length as an error, so returning 0 after a
// short write ends the transfer with CURLE_WRITE_ERROR. onBlock runs after the data is stored and
// thus counts bytes that have been kept.
size_t WriteSink(char* ptr, size_t size, size_t n, void* user)
{
    auto* s = static_cast<Sink*>(user);
    const size_t len = size * n;
    if (s->file) {
        if (s->file->write(ptr, qint64(len)) != qint64(len)) {
            s->failed = true;
            return 0;
        }
    } else if (s->bytes) {
        s->bytes->append(ptr, qsizetype(len));
    }
    if (s->onBlock) s->onBlock(qint64(len));
    return len;
}

// The upload counterpart of Sink: file is used when set, otherwise bytes from pos onwards. The
// pointers are borrowed, so their targets must outlive Run.
struct Source {
    const QByteArray* bytes = nullptr;
    QFile* file = nullptr;
    qint64 pos = 0;
    qint64* counter = nullptr;  // bytes handed over so far
};
// Returning 0 tells libcurl that the data has ended. With 10 bytes left and room for 16384, the
// first call hands over 10 and the next one 0. A failed file read returns the abort code, so that
// it is not taken for a normal end.
size_t ReadSource(char* buf, size_t size, size_t n, void* user)
{
    auto* s = static_cast<Source*>(user);
    const qint64 want = qint64(size * n);
    if (s->file) {
        const qint64 got = s->file->read(buf, want);
        if (got > 0 && s->counter) *s->counter += got;
        return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
    }
    const qint64 left = s->bytes->size() - s->pos;
    const qint64 take = std::min(left, want);
    if (take > 0) memcpy(buf, s->bytes->constData() + s->pos, size_t(take));
    s->pos += take;
    if (take > 0 && s->counter) *s->counter += take;
    return size_t(take);
}

struct HeaderSink {
    THTTPSend* self;
    QStringList lines;
};
// Gets one complete header line per call and fills the sender's Headers while the transfer is
// still running, which lets SockStatus read Content-Length before the body is complete. The empty
// line that closes a header block is dropped.
size_t WriteHeader(char* ptr, size_t size, size_t n, void* user)
{
    auto* h = static_cast<HeaderSink*>(user);
    const size_t len = size * n;
    QString line = QString::fromLatin1(ptr, qsizetype(len));
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // Each status line starts the collection anew, so what remains at the end belongs to the last
    // response received, together with its code and text.
    if (line.startsWith(QLatin1String("HTTP/"), Qt::CaseInsensitive)) {
        h->lines.clear();  // a new response (after 100 Continue, for one)
        h->self->DecodeStatus(line);
        h->self->Headers.Clear();
    } else if (!line.isEmpty()) {
        h->lines << line;
        h->self->Headers.Add(line);
    }
    return len;
}

// The address as messages show it: without a user name and password.
QString ShownUrl(const QString& url)
{
    // An address without user details comes back exactly as given. Only one that has them goes
    // through QUrl, which may write it slightly differently.
    const QUrl u(url);
    return u.userInfo().isEmpty() ? url : u.adjusted(QUrl::RemoveUserInfo).toString();
}

// Compares the whole name in front of the colon, without regard to case. "content-type : x"
// matches Content-Type, while "Content-Type-Extra: x" does not, and a line starting with a colon
// has no name at all.
bool IsHeaderNamed(const QString& line, const char* name)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    return colon > 0 && line.left(colon).trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

}  // namespace

namespace {
// Adapts a TMyWait form to the IHttpWait interface. The form is held by a QPointer, which turns
// null when the form is destroyed elsewhere: the setters then do nothing, the maximum reads 100
// and a stop can no longer be requested.
class TMyWaitLink : public IHttpWait {
public:
    TMyWaitLink(TMyWait* w, bool owns) : m_wait(w), m_owns(owns) {}
    ~TMyWaitLink() override
    {
        // data() is null when the form has already gone, so an owned form closed by someone else
        // is not deleted twice.
        if (m_owns && m_wait) delete m_wait.data();
    }
    void SetText(const QString& t) override
    {
        if (m_wait) m_wait->SetText(t);
    }
    void SetAdvancedText(const QString& t) override
    {
        if (m_wait) m_wait->SetAdvancedText(t);
    }
    int ProgressBarMax() const override { return m_wait ? m_wait->ProgressBarMax() : 100; }
    void SetProgressBarPosition(int p) override
    {
        if (m_wait) m_wait->SetProgressBarPosition(p);
    }
    bool CanStop() const override { return m_wait && m_wait->CanStop(); }
    bool CheckStop() override { return m_wait && m_wait->CheckStop(); }

private:
    QPointer<TMyWait> m_wait;
    bool m_owns;
};
}  // namespace

// The caller owns the returned adapter. Owns decides separately whether deleting the adapter also
// deletes the form.
IHttpWait* HttpWaitFor(TMyWait* Wait, bool Owns) { return new TMyWaitLink(Wait, Owns); }

// The server part of an address for messages. QUrl gives port -1 when the address names none, so
// "host:8080" keeps its port and a plain host stands alone. Text without a host is shown as a
// whole, less any user details.
QString HttpShownServer(const QString& Url)
{
    const QUrl u(Url);
    if (u.host().isEmpty()) return ShownUrl(Url);
    return u.port() > 0 ? u.host() + u':' + QString::number(u.port()) : u.host();
}

void SetHttpWaitFactory(THttpWaitFactory Factory)
{
    QMutexLocker l(&g_httpClientMutex);
    g_waitFactory = std::move(Factory);
}

void SetHttpExtraCAFile(const QString& FileName)
{
    QMutexLocker l(&g_httpClientMutex);
    g_extraCA = FileName;
}

QString HttpExtraCAFile()
{
    QMutexLocker l(&g_httpClientMutex);
    return g_extraCA;
}

// Empty in the same two cases as CABlob: when no extra file is set and when it cannot be opened.
QByteArray HttpTrustedCABlob()
{
    return CABlob();
}

// Asks the libcurl in use, not the headers it was compiled with. Both the feature bit and a
// non-empty library name are needed, and the test does not look at which TLS library it is.
bool IsOpenSSLAvailable()
{
    EnsureCurl();
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    return v && (v->features & CURL_VERSION_SSL) && v->ssl_version && *v->ssl_version;
}

QString CurlVersionText()
{
    EnsureCurl();
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    return v ? QString::fromLatin1(v->version) : QString();
}

QString OpenSSLVersionText() { return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)); }

// ---------------------------------------------------------------- THTTPSend

THTTPSend::THTTPSend() = default;
// The share can be released here because each session using it is local to Perform and has ended
// by now.
THTTPSend::~THTTPSend()
{
    if (FCookieShare) curl_share_cleanup(static_cast<CURLSH*>(FCookieShare));
}

// Resets what the next request would send. The result fields of the last exchange are left alone,
// and Perform clears most of them when it starts.
void THTTPSend::Clear()
{
    Document.clear();
    Headers.Clear();
    MimeType = QStringLiteral("text/html");
}

// Splits at the first two spaces: "HTTP/1.1 404 Not Found" gives 404 and "Not Found", and "HTTP/2
// 200" gives 200 with an empty text. A line without a space gives 0, as does a code that is not a
// number.
void THTTPSend::DecodeStatus(const QString& Value)
{
    // "HTTP/1.1 200 OK"
    const QString s = Value.trimmed();
    const int sp1 = s.indexOf(QLatin1Char(' '));
    if (sp1 < 0) {
        ResultCode = 0;
        ResultString.clear();
        return;
    }
    const QString rest = s.mid(sp1 + 1);
    const int sp2 = rest.indexOf(QLatin1Char(' '));
    ResultCode = (sp2 < 0 ? rest : rest.left(sp2)).toInt();
    ResultString = sp2 < 0 ? QString() : rest.mid(sp2 + 1);
}

// The stop flag is cleared here and not in Perform, so an Abort made before this call has no
// effect on the new request.
bool THTTPSend::HTTPMethod(const QString& Method, const QString& URL)
{
    FAbort = false;
    return Perform(Method, URL);
}

// Sends Document and Headers as the request and replaces them with the response. True means that a
// complete response arrived, whatever its status, so a 404 also returns true and the caller has to
// look at ResultCode. Each call has a session of its own; cookies are what can outlast it.
bool THTTPSend::Perform(const QString& Method, const QString& URL)
{
    CurlSession s;
    ResultCode = 0;
    ResultString.clear();
    LastError.clear();
    TimedOut = false;
    s.Prepare(URL, Timeout, "http,https");
    CURL* e = s.easy;
    if (Deadline > 0) {
        // One limit for the whole exchange: connecting counts against it.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(Deadline));
        // Connecting gets the shorter of the two limits: a Timeout of 30000 with a Deadline of
        // 10000 gives 10000. Without a Timeout the Deadline serves for both.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(Timeout > 0 ? std::min(Timeout, Deadline) : Deadline));
    }
    if (MinTls12) curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // Declared outside the block because libcurl keeps a pointer to these bytes until the transfer
    // has ended.
    QByteArray pinned;
    if (!PinnedCertFile.isEmpty()) {
        // Only the pinned certificate is trusted; an unreadable file is named
        // to libcurl, which then fails the transfer.
        QFile f(PinnedCertFile);
        if (f.open(QIODevice::ReadOnly)) pinned = f.readAll();
        // Without this, certificates from the default folder would count as trusted beside the
        // pinned one. The blob set further down likewise takes the place of the one from Prepare.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        if (pinned.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, nullptr);
            curl_easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(PinnedCertFile).constData());
            s.caFileNamed = PinnedCertFile;
        } else {
            curl_blob b{pinned.data(), size_t(pinned.size()), CURL_BLOB_NOCOPY};
            curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &b);
        }
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }

    // The request: the caller's body, headers and content type.
    const QByteArray body = Document;
    const QString method = Method.trimmed().toUpper();
    curl_slist* headers = nullptr;
    bool hasType = false;
    for (int i = 0; i < Headers.Count(); ++i) {
        const QString line = Headers[i];
        if (line.trimmed().isEmpty()) continue;
        if (IsHeaderNamed(line, "Content-Type")) hasType = true;
        headers = curl_slist_append(headers, line.toUtf8().constData());
    }
    // POST and PUT count as having a body even when it is empty, so that they go out with a length
    // of 0. Other methods have one when Document is not empty.
    const bool sendsBody = !body.isEmpty() || method == QLatin1String("POST") || method == QLatin1String("PUT");
    if (sendsBody && !hasType && !MimeType.isEmpty())
        headers = curl_slist_append(headers, ("Content-Type: " + MimeType).toUtf8().constData());
    // A header name without a value tells libcurl to leave that header out. The body is then sent
    // at once, without waiting for a 100 Continue answer that some servers do not give.
    headers = curl_slist_append(headers, "Expect:");
    // HTTP/1.0 closes the connection by default, so keeping it open has to be asked for. In 1.1
    // that is the normal behaviour and no header is needed.
    if (Protocol.trimmed() == QLatin1String("1.0")) {
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        if (KeepAlive) headers = curl_slist_append(headers, "Connection: keep-alive");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    // The easy handle dies with this call, so the cookies live in a share object made on first
    // use. Later requests of the same sender attach to it and find the cookies of the earlier
    // ones.
    if (KeepCookies) {
        if (!FCookieShare) {
            CURLSH* sh = curl_share_init();
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
            FCookieShare = sh;
        }
        curl_easy_setopt(e, CURLOPT_SHARE, static_cast<CURLSH*>(FCookieShare));
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    curl_easy_setopt(e, CURLOPT_USERAGENT, UserAgent.toUtf8().constData());
    // There are three cases: a given ProxyHost is used with its port and, if there is one, its
    // user; without a host the environment is ruled out; and with UseEnvironmentProxy the option
    // stays unset, which lets libcurl read the proxy variables.
    if (ProxyHost.isEmpty() && !UseEnvironmentProxy) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else if (!ProxyHost.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_PROXY, ProxyHost.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYPORT, ProxyPort.toLong());
        if (!ProxyUser.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, ProxyUser.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, ProxyPass.toUtf8().constData());
        }
    }
    // HEAD needs NOBODY, or libcurl would wait for a body that does not come. A body goes out
    // through the POST options, with the verb replaced for other methods, so a PUT is a POST with
    // another name. A plain GET is the default and needs nothing.
    if (method == QLatin1String("HEAD")) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        if (method != QLatin1String("POST")) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.toUtf8().constData());
    } else if (method != QLatin1String("GET")) {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.toUtf8().constData());
    }

    // The response replaces Document and Headers.
    Document.clear();
    Headers.Clear();
    Sink sink;
    sink.bytes = &Document;
    // Block sizes arrive here, and the tick below calls the same method with 0. A server that
    // sends nothing for a while thus still leads to progress updates and stop checks.
    sink.onBlock = [this](qint64 n) { SockStatus(n); };
    HeaderSink hs{this, {}};
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteSink);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hs);

    bool stopped = false;
    const qint64 started = TickMs();
    // The flag is tested on both sides of SockStatus, because another thread may set it at any
    // time and SockStatus may set it itself when the user presses stop.
    const CURLcode rc = s.Run(
        [this] {
            if (FAbort) return false;
            SockStatus(0);
            return !FAbort.load();
        },
        stopped);
    // libcurl uses the header list in place, so it may be freed once the transfer has ended and
    // not before.
    curl_slist_free_all(headers);
    CurlCode = int(rc);
    if (rc == CURLE_OK) return true;
    // A stop is tested before the code, as the code alone would be worded as a connection failure.
    // It is not logged either.
    if (stopped || FAbort) {
        LastError = QString::fromUtf8(kStopped);
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        TimedOut = true;
        LastError = QStringLiteral("Сервер %1 не ответил за %2 с (запрос %3)")
                        .arg(HttpShownServer(URL))
                        .arg(std::max<qint64>(1, (TickMs() - started + 500) / 1000))
                        .arg(ShownUrl(URL));
    } else {
        LastError = s.RussianErrorText(rc) + QStringLiteral(" (запрос ") + ShownUrl(URL) + u')';
        s.LogCurlError(rc, ShownUrl(URL));
    }
    return false;
}

// --------------------------------------------------------------- TznHTTPSend

TznHTTPSend::TznHTTPSend() = default;

// FWaitForm comes from outside and is deleted here when FreeWaitForm is set and no internal form
// was made. The internal form is released by its own smart pointer.
TznHTTPSend::~TznHTTPSend()
{
    if (!FInternalWaitForm && FreeWaitForm && FWaitForm) delete FWaitForm;
}

// The text is kept even without a form, because GetWaitForm uses it when it creates one. Setting
// it does not bring up a form.
void TznHTTPSend::SetWaitFormText(const QString& Value)
{
    FWaitFormText = Value;
    if (FWaitForm)
        FWaitForm->SetText(Value);
    else if (FInternalWaitForm)
        FInternalWaitForm->SetText(Value);
}

// A form given from outside wins. Otherwise one is made on first demand and reused for later
// requests. The result may be null, so callers have to test it.
IHttpWait* TznHTTPSend::GetWaitForm()
{
    if (FWaitForm) return FWaitForm;
    if (!FInternalWaitForm && ShowWaitForm) {
        THttpWaitFactory factory;
        {
            QMutexLocker l(&g_httpClientMutex);
            // Copied under the lock and called after its release, so that a factory that takes
            // time or calls back into these settings does not block or deadlock.
            factory = g_waitFactory;
        }
        // Widgets may be created on the main thread alone. A transfer on a worker thread with no
        // registered factory therefore runs without a form.
        if (!factory && QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            factory = [](const QString& text) {
                return HttpWaitFor(new TMyWait(text, nullptr, nullptr, true, false, wpDefault, true, true, false, 0),
                                   true);
            };
        if (factory)
            FInternalWaitForm.reset(
                factory(FWaitFormText.isEmpty() ? QStringLiteral("Идет работа HTTPSend") : FWaitFormText));
    }
    return ShowWaitForm ? FInternalWaitForm.get() : nullptr;
}

// Finds the first header of that name, without regard to case and with or without the closing
// colon: "location" and "Location:" give the same value. An empty name returns all the headers as
// one text, and a missing header gives an empty string.
QString THTTPSend::HeaderValue(const QString& Param) const
{
    QString name = Param.toUpper().trimmed();
    if (name.isEmpty()) return Headers.ToStringList().join(QStringLiteral("\r\n"));
    if (!name.endsWith(QLatin1Char(':'))) name += QLatin1Char(':');
    for (int i = 0; i < Headers.Count(); ++i) {
        const QString line = Headers[i];
        if (line.toUpper().startsWith(name)) return line.mid(name.size()).trimmed();
    }
    return QString();
}

// Returns 0 for a missing or unreadable header, which cannot be told apart from a declared length
// of 0.
qint64 TznHTTPSend::HeaderContentLength() const
{
    bool ok = false;
    const qint64 v = HeaderValue(QStringLiteral("Content-Length")).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Returns 0 when the header is missing or cannot be parsed, and Deliver takes that as unknown. The
// server's time is converted to a local one.
TDateTime TznHTTPSend::HeaderLastModified() const
{
    const QString v = HeaderValue(QStringLiteral("Last-Modified:"));
    if (v.isEmpty()) return 0;
    const time_t t = curl_getdate(v.toLatin1().constData(), nullptr);
    if (t < 0) return 0;
    return QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(qint64(t)));
}

// Counts each block, but does the costly part at most once in 300 ms. The count must come before
// the early return, or the bytes between two updates would be lost.
void TznHTTPSend::SockStatus(qint64 Bytes)
{
    const qint64 now = TickMs();
    FReadCNT += Bytes;
    if (now - FLastTimestamp < 300) return;
    FLastTimestamp = now;
    qint64 speed = 0;
    if (ShowSpeed) {
        const qint64 elapsed = now - FStarttimestamp;
        // Bytes per millisecond equal thousands of bytes per second: 600000 bytes in 300 ms give
        // 2000.
        if (elapsed > 0) speed = FReadCNT / elapsed;
    }
    IHttpWait* w = GetWaitForm();
    if (ShowWaitForm && w && FReadCNT > 0) {
        qint64 size = 0;
        if (UseContentSize) {
            bool ok = false;
            // The header is already there during the transfer, because WriteHeader stores it
            // before the first block of the body. Without a readable length the form shows a byte
            // count in place of a position.
            size = HeaderValue(QStringLiteral("Content-Length")).trimmed().toLongLong(&ok);
            if (!ok) size = 0;
        }
        const QString suffix = ShowSpeed && speed > 0 ? QStringLiteral(", ск.: %1 кб/с").arg(speed) : QString();
        if (size > 0) {
            w->SetAdvancedText(QStringLiteral("Размер: ") + FormatFloat(QStringLiteral(",0"), double(size)) + suffix);
            const int max = w->ProgressBarMax();
            // With 250 of 1000 bytes and a maximum of 100 the bar stands at 25. The limit is
            // needed because FReadCNT runs on over redirects, so it can exceed the length of the
            // last response.
            w->SetProgressBarPosition(int(std::min<qint64>(max, FReadCNT * max / size)));
        } else {
            w->SetAdvancedText(QStringLiteral("Прочитано байт: ") + FormatFloat(QStringLiteral(",0"), double(FReadCNT)) +
                               suffix);
        }
    }
    // Abort sets the flag that the tick in Perform tests right after this method, which ends the
    // transfer. The text set here is kept, since HTTPMethod takes LastError only when the text is
    // still empty.
    if (ShowWaitForm && w && w->CanStop() && w->CheckStop()) {
        Abort();
        FStoppedByUser = true;
        FMethodResultText = QString::fromUtf8(kStopped);
    }
}

// Repeats Perform along the redirects, then applies FailOnHttpError and hands the body to the
// chosen targets. The reason for a failure ends up in FMethodResultText. Unless FailOnHttpError is
// set, a 4xx or 5xx response counts as success and is delivered like any other.
bool TznHTTPSend::HTTPMethod(const QString& Method, const QString& URL)
{
    bool result = false;
    FAbort = false;
    FMethodResultText.clear();
    if (ShowWaitForm && !FWaitFormText.isEmpty())
        if (IHttpWait* w = GetWaitForm()) w->SetText(FWaitFormText);
    const qint64 t = TickMs();
    FLastTimestamp = t;
    FStarttimestamp = t;
    if (ShowWaitForm)
        if (IHttpWait* w = GetWaitForm()) w->SetAdvancedText(QStringLiteral("Запрос данных"));
    FReadCNT = 0;

    // The request as the caller set it goes out with every attempt.
    QByteArray body = Document;
    QStringList reqHeaders = Headers.ToStringList();
    const QString mime = MimeType;
    QString method = Method.trimmed().toUpper();
    QString current = URL;
    try {
        // At most 15 requests are sent. If the fifteenth is answered by another redirect, that
        // response is the result, and FinalURL names the address that was really asked.
        for (int attempts = 0;;) {
            Document = body;
            Headers.Assign(reqHeaders);
            MimeType = mime;
            result = Perform(method, current);
            FinalURL = current;
            if (!result || !CanRedirect) break;
            if (ResultCode < 300 || ResultCode > 399) break;
            const QString location = HeaderValue(QStringLiteral("Location:"));
            if (location.isEmpty()) break;
            const QUrl from(current);
            // A Location may be relative: "/b" is resolved against the address just requested. A
            // target that is neither http nor https is not followed, and the redirect response
            // itself becomes the result.
            const QUrl next = from.resolved(QUrl(location));
            if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) break;
            // 303 means that the result is to be fetched with GET, so the body and its type are
            // dropped. The other redirect codes repeat the method and the body as they were.
            if (ResultCode == 303 && method != QLatin1String("HEAD")) {
                method = QStringLiteral("GET");
                body.clear();
                reqHeaders.removeIf([](const QString& l) { return IsHeaderNamed(l, "Content-Type"); });
            }
            // A change of host, port or scheme means another server, which must not receive the
            // credentials meant for the first. The headers are removed for good: a later redirect
            // back to the first server goes without them too.
            if (next.host() != from.host() || next.port() != from.port() || next.scheme() != from.scheme())
                reqHeaders.removeIf([](const QString& l) {
                    return IsHeaderNamed(l, "Authorization") || IsHeaderNamed(l, "Cookie") ||
                           IsHeaderNamed(l, "Proxy-Authorization");
                });
            current = next.toString(QUrl::FullyEncoded);
            if (++attempts >= 15) break;
        }
        // The server's error page stays in Document, so its text can be used for the message, but
        // it is not written to the result targets.
        if (result && FailOnHttpError && ResultCode >= 400) {
            result = false;
            FMethodResultText = HttpRefusalText(QStringLiteral("Сервер ") + HttpShownServer(current), ResultCode,
                                                ResultString, Document) +
                                QStringLiteral(" (запрос ") + ShownUrl(current) + u')';
        }
        if (!result && FMethodResultText.isEmpty()) FMethodResultText = LastError;
        // Deliver can throw when the file cannot be created or written. FMethodResult then still
        // records the outcome of the transfer before the exception goes on.
        if (result) Deliver();
    } catch (...) {
        FMethodResult = result;
        throw;
    }
    FMethodResult = result;
    return result;
}

// Hands the same body to each target that is set: file, stream and string list do not exclude one
// another. The file comes first, and an error there leaves the other two untouched.
void TznHTTPSend::Deliver()
{
    if (!ResultFileName.isEmpty()) {
        QFile f(ResultFileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EFCreateError(QStringLiteral("Не удалось создать файл %1: %2").arg(ResultFileName, f.errorString()));
        // The flush belongs to the test: written bytes may still sit in the buffer, and a full
        // disk would otherwise go unnoticed until the file is closed.
        if (f.write(Document) != Document.size() || !f.flush())
            throw EInOutError(QStringLiteral("Ошибка записи файла %1: %2").arg(ResultFileName, f.errorString()));
        const TDateTime lm = HeaderLastModified();
        // Set after the flush, because a later write would put the current time back, and before
        // the close, because setFileTime needs an open file.
        if (lm != 0) f.setFileTime(DateTimeToQDateTime(lm), QFileDevice::FileModificationTime);
        f.close();
    }
    if (ResultStream) {
        ResultStream->seek(0);
        ResultStream->write(Document);
    }
    if (ResultStrings) {
        QBuffer b(&Document);
        b.open(QIODevice::ReadOnly);
        ResultStrings->LoadFromStream(b);
    }
}

// ------------------------------------------------------------------- FTP list

namespace {
// A "yyyymmddhhnnss" time of MLSD and MDTM (UTC), read digit by digit: a
// listing holds one per entry and a format parse costs more than the rest of
// the line. Invalid when the text is no such time.
QDateTime UtcStamp(QStringView Text)
{
    // The six widths add up to 14 characters, so shorter text is refused before any is read.
    // Anything after them is ignored, which lets MdtmTime pass a stamp with a fraction.
    if (Text.size() < 14) return QDateTime();
    int v[6] = {0, 0, 0, 0, 0, 0};
    static const int widths[6] = {4, 2, 2, 2, 2, 2};
    int pos = 0;
    for (int part = 0; part < 6; ++part)
        for (int i = 0; i < widths[part]; ++i, ++pos) {
            const QChar c = Text[pos];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QDateTime();
            // Builds the number digit by digit: 1, 9, 9, 9 become 1, 19, 199 and 1999.
            v[part] = v[part] * 10 + (c.unicode() - '0');
        }
    const QDate d(v[0], v[1], v[2]);
    const QTime t(v[3], v[4], v[5]);
    if (!d.isValid() || !t.isValid()) return QDateTime();
    return QDateTime(d, t, QTimeZone::utc());
}
}  // namespace

// Reads one line of a folder listing in one of three forms: MLSD facts when Mlsd is set, otherwise
// the DOS or the Unix style by pattern. False means that the line is to be skipped, as for a total
// line or the entries "." and "..". Rec is reset first, so nothing stays from an earlier line.
bool ParseFTPListLine(const QString& Line, TFTPListRec& Rec, bool Mlsd)
{
    Rec = TFTPListRec();
    Rec.OriginalLine = Line;
    if (Mlsd) {
        // The first space ends the facts, and all after it is the name, spaces included:
        // "type=file;size=12; a b.txt" gives 12 and "a b.txt".
        const int sp = Line.indexOf(QLatin1Char(' '));
        if (sp < 0) return false;
        Rec.Filename = Line.mid(sp + 1);
        Rec.Mask = QStringLiteral("MLSD");
        QString type, perm;
        for (const QString& fact : Line.left(sp).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int eq = fact.indexOf(QLatin1Char('='));
            if (eq < 0) continue;
            const QString key = fact.left(eq).toLower(), value = fact.mid(eq + 1);
            if (key == QLatin1String("type")) type = value.toLower();
            else if (key == QLatin1String("size") || key == QLatin1String("sizd")) Rec.FileSize = value.toLongLong();
            else if (key == QLatin1String("perm")) perm = value;
            else if (key == QLatin1String("unix.mode")) Rec.Permission = value;
            else if (key == QLatin1String("modify")) {
                const QDateTime dt = UtcStamp(value);
                // MLSD times are UTC and are converted to local time here. The two other forms
                // name no zone, and their times are stored as they stand.
                if (dt.isValid()) Rec.FileTime = QDateTimeToDateTime(dt.toLocalTime());
            }
        }
        // These two types mark the listed folder itself and its parent, the counterparts of "."
        // and "..".
        if (type == QLatin1String("cdir") || type == QLatin1String("pdir")) return false;
        Rec.Directory = type == QLatin1String("dir");
        // A folder needs the right to enter it, "e", and a file the right to fetch it, "r". A
        // server that sends no perm fact is taken to allow both.
        Rec.Readable = perm.isEmpty() || perm.contains(QLatin1Char(Rec.Directory ? 'e' : 'r'));
        if (Rec.Permission.isEmpty()) Rec.Permission = perm;
        return !Rec.Filename.isEmpty();
    }
    static const QRegularExpression dos(QStringLiteral(
        R"(^(\d{2})-(\d{2})-(\d{2,4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s+(<DIR>|\d+)\s+(.+)$)"));
    const QRegularExpressionMatch dm = dos.match(Line);
    if (dm.hasMatch()) {
        int year = dm.captured(3).toInt();
        // Two-digit years are split at 70: 69 becomes 2069 and 70 becomes 1970.
        if (dm.captured(3).size() == 2) year += year < 70 ? 2000 : 1900;
        int hour = dm.captured(4).toInt();
        const QString ampm = dm.captured(6).toUpper();
        // In the 12-hour form 1 PM becomes 13, 12 PM stays 12 and 12 AM becomes 0. Without a
        // marker the hour is taken as a 24-hour one.
        if (ampm == QLatin1String("PM") && hour < 12) hour += 12;
        if (ampm == QLatin1String("AM") && hour == 12) hour = 0;
        Rec.Mask = QStringLiteral("DOS");
        Rec.Directory = dm.captured(7) == QLatin1String("<DIR>");
        Rec.FileSize = Rec.Directory ? 0 : dm.captured(7).toLongLong();
        Rec.Filename = dm.captured(8).trimmed();
        // The first number of this form is the month and the second the day. An impossible date
        // leaves the time unset but keeps the entry.
        const QDateTime dt(QDate(year, dm.captured(1).toInt(), dm.captured(2).toInt()),
                           QTime(hour, dm.captured(5).toInt()));
        if (dt.isValid()) Rec.FileTime = QDateTimeToDateTime(dt);
        return !Rec.Filename.isEmpty() && Rec.Filename != QLatin1String(".") && Rec.Filename != QLatin1String("..");
    }
    // The pattern needs a link count, an owner, a group and a size before the month. Extra signs
    // right after the nine permission letters are allowed, while a device entry with two numbers
    // in place of a size does not match and is skipped.
    static const QRegularExpression unix(QStringLiteral(
        R"(^([\-dlbcps])([rwxsStT\-]{9})\S*\s+\d+\s+\S+\s+\S+\s+(\d+)\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}:\d{2}|\d{4})\s(.+)$)"));
    const QRegularExpressionMatch m = unix.match(Line);
    if (!m.hasMatch()) return false;
    static const QStringList months = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    // indexOf gives -1 for an unknown name, so month becomes 0 and the line is refused. Month
    // names in other languages therefore do not pass.
    const int month = months.indexOf(m.captured(4).toLower()) + 1;
    if (month <= 0) return false;
    Rec.Mask = QStringLiteral("UNIX");
    Rec.Permission = m.captured(1) + m.captured(2);
    Rec.Directory = m.captured(1) == QLatin1String("d");
    Rec.Readable = m.captured(2).at(0) == QLatin1Char('r');
    Rec.FileSize = m.captured(3).toLongLong();
    QString name = m.captured(7).trimmed();
    // For a link "a -> b" the name is "a". A link is not marked as a folder, even if it leads to
    // one, because the line does not tell.
    if (m.captured(1) == QLatin1String("l")) {
        const int arrow = name.indexOf(QLatin1String(" -> "));
        if (arrow > 0) name = name.left(arrow);
    }
    Rec.Filename = name;
    const int day = m.captured(5).toInt();
    const QString tm = m.captured(6);
    const QDate today = QDate::currentDate();
    QDate d;
    QTime t(0, 0);
    if (tm.contains(QLatin1Char(':'))) {
        d = QDate(today.year(), month, day);
        // A time of day in place of a year means a recent entry, so the current year is tried
        // first. In January, an entry of December would lie ahead and is moved to the year before.
        // One day of tolerance allows for a server whose zone is ahead of this one.
        if (d > today.addDays(1)) d = d.addYears(-1);
        t = QTime::fromString(tm.size() == 4 ? QLatin1Char('0') + tm : tm, QStringLiteral("HH:mm"));
    } else {
        d = QDate(tm.toInt(), month, day);
    }
    if (d.isValid()) Rec.FileTime = QDateTimeToDateTime(QDateTime(d, t.isValid() ? t : QTime(0, 0)));
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

// ------------------------------------------------------------------ TFTPSend

constexpr long kFtpReadBuffer = 512L * 1024;

// Holds the session that all calls of one TFTPSend share, so that the login and the connection are
// reused between them.
struct TFTPSend::Impl {
    std::unique_ptr<CurlSession> s = std::make_unique<CurlSession>();
    static bool QuoteHere(TFTPSend& f, const QStringList& Commands, QStringList& Reply);
};

TFTPSend::TFTPSend() : d(std::make_unique<Impl>()) {}
TFTPSend::~TFTPSend() = default;

// Makes an absolute path without "." and "..": with "/a/b" as the current folder, "../c" gives
// "/a/c". A ".." at the root is dropped, and doubled slashes collapse because empty parts are
// skipped.
QString TFTPSend::AbsPath(const QString& Path) const
{
    QString p = Path.startsWith(QLatin1Char('/')) ? Path : FCurrentDir + QLatin1Char('/') + Path;
    QStringList out;
    for (const QString& part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << part;
    }
    return QLatin1Char('/') + out.join(QLatin1Char('/'));
}

// The encoded slash "%2F" makes libcurl start at the server's root; without it the path would be
// relative to the login folder. Parts are encoded one by one, so "/a b/c" becomes "%2Fa%20b/c" and
// signs such as "#" stay in the name. Dir adds the closing slash by which libcurl knows a folder.
QString TFTPSend::Url(const QString& Path, bool Dir) const
{
    QString host = TargetHost;
    // An IPv6 address contains colons and needs brackets, or its last group would be read as the
    // port.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) host = '[' + host + ']';
    QString url = QStringLiteral("ftp://") + host + QLatin1Char(':') +
                  (TargetPort.isEmpty() ? QStringLiteral("21") : TargetPort) + QStringLiteral("/%2F");
    QStringList parts;
    for (const QString& part : AbsPath(Path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    url += parts.join(QLatin1Char('/'));
    if (Dir && !url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
    return url;
}

namespace {
// Has to be the first step of each FTP request, since it resets the handle. Any option set before
// it is lost.
void FtpPrepare(CurlSession& s, TFTPSend& f, const QString& url)
{
    s.Prepare(url, f.Timeout, "ftp,ftps");
    // Cuts the address after its last slash: for ".../%2Fa/b.txt" the folder is ".../%2Fa/".
    // FtpRun moves it into lastDir once the request has succeeded.
    s.preparedDir = url.left(url.lastIndexOf(QLatin1Char('/')) + 1);
    curl_easy_setopt(s.easy, CURLOPT_USERNAME, f.UserName.toUtf8().constData());
    curl_easy_setopt(s.easy, CURLOPT_PASSWORD, f.Password.toUtf8().constData());
    if (!f.PassiveMode) curl_easy_setopt(s.easy, CURLOPT_FTPPORT, "-");
    // Requires TLS for both the commands and the data. A server that cannot do it fails the
    // request instead of continuing in the clear.
    if (f.UseTLS) curl_easy_setopt(s.easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(s.easy, CURLOPT_TRANSFERTEXT, f.BinaryMode ? 0L : 1L);
    curl_easy_setopt(s.easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_MULTICWD));
}

// Server replies nobody reads (libcurl would print them otherwise).
size_t DiscardReply(char*, size_t size, size_t n, void*) { return size * n; }

// Runs the prepared request and brings the shared state up to date: ResultCode, LastError, lastDir
// and binaryType. Callers that know the server is in binary mode set binaryType after this
// returns, because it may be cleared here.
bool FtpRun(CurlSession& s, TFTPSend& f, std::atomic<bool>& abort, const QString& what)
{
    bool stopped = false;
    // Clears an earlier stop request, so a stop takes effect on the request that is running and
    // not on the next one.
    abort = false;
    const CURLcode rc = s.Run(
        [&abort, &f] {
            if (f.OnProgress) f.OnProgress(f.Transferred);
            return !abort.load();
        },
        stopped);
    long code = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &code);
    f.ResultCode = int(code);
    // After a failure it is not certain in which folder the server stands. The empty value makes
    // QuoteHere fall back to the current folder.
    s.lastDir = rc == CURLE_OK ? s.preparedDir : QString();
    // A new connection starts in the server's default mode.
    long connects = 0;
    curl_easy_getinfo(s.easy, CURLINFO_NUM_CONNECTS, &connects);
    if (rc != CURLE_OK || connects > 0) s.binaryType = false;
    if (rc == CURLE_OK) {
        f.LastError.clear();
        return true;
    }
    if (stopped) {
        f.LastError = QString::fromUtf8(kStopped);
    } else {
        f.LastError = QStringLiteral("Ошибка FTP %1:%2 (%3): %4").arg(f.TargetHost, f.TargetPort, what, s.RussianErrorText(rc));
        s.LogCurlError(rc, QStringLiteral("ftp://%1:%2 (%3)").arg(f.TargetHost, f.TargetPort, what));
    }
    return false;
}
}  // namespace

bool TFTPSend::Login()
{
    CurlSession& s = *d->s;
    // The address of the root is turned into one without "%2F", so that libcurl stays in the
    // folder the server assigns at login. That folder is then read back and becomes the current
    // one.
    FtpPrepare(s, *this, Url(QStringLiteral("/"), true).replace(QLatin1String("/%2F/"), QLatin1String("/")));
    curl_easy_setopt(s.easy, CURLOPT_NOBODY, 1L);
    if (!FtpRun(s, *this, FAbort, QStringLiteral("вход"))) return false;
    char* entry = nullptr;
    curl_easy_getinfo(s.easy, CURLINFO_FTP_ENTRY_PATH, &entry);
    FCurrentDir = entry && *entry ? QString::fromUtf8(entry) : QStringLiteral("/");
    if (!FCurrentDir.startsWith(QLatin1Char('/'))) FCurrentDir.prepend(QLatin1Char('/'));
    FLoggedIn = true;
    return true;
}

bool TFTPSend::Logout()
{
    // Destroying the old session closes its connection. The new one is not connected yet, and its
    // folder and mode start as unknown.
    d->s = std::make_unique<CurlSession>();
    FLoggedIn = false;
    // -1 means not asked yet; another server may be next, so CanResume has to ask again.
    FCanResume = -1;
    return true;
}

bool TFTPSend::Command(const QStringList& Commands)
{
    QStringList reply;
    return Quote(Commands, reply);
}

namespace {
// One listing request: the names (NLST), MLSD or LIST.
bool ListInto(CurlSession& s, TFTPSend& f, std::atomic<bool>& abort, const QString& dirUrl, const QString& dir,
              bool names, bool mlsd, QByteArray& out)
{
    // Shared by List and NameListText. The output is emptied first, so that a second attempt does
    // not add to what a failed one left behind.
    out.clear();
    s.binaryType = false;  // libcurl lists in ASCII mode
    FtpPrepare(s, f, dirUrl);
    if (names) curl_easy_setopt(s.easy, CURLOPT_DIRLISTONLY, 1L);
    else if (mlsd) curl_easy_setopt(s.easy, CURLOPT_CUSTOMREQUEST, "MLSD");
    Sink sink;
    sink.bytes = &out;
    curl_easy_setopt(s.easy, CURLOPT_WRITEFUNCTION, WriteSink);
    curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, &sink);
    return FtpRun(s, f, abort, QStringLiteral("список ") + dir);
}
}  // namespace

// Hands over the raw bytes of a name listing, without decoding or splitting them. An empty
// Directory means the current folder.
bool TFTPSend::NameListText(const QString& Directory, QByteArray& Text)
{
    return ListInto(*d->s, *this, FAbort, Url(Directory.isEmpty() ? FCurrentDir : Directory, true), Directory, true,
                    false, Text);
}

// Fills FtpList with one record for each line that can be read. MLSD is tried first for its exact
// times and sizes, and a server that refuses it is asked again with LIST. A plain name listing has
// no second form, and its records hold the name alone.
bool TFTPSend::List(const QString& Directory, bool NameList)
{
    FtpList.clear();
    CurlSession& s = *d->s;
    QByteArray out;
    const QString url = Url(Directory.isEmpty() ? FCurrentDir : Directory, true);
    bool mlsd = !NameList;
    bool ok = ListInto(s, *this, FAbort, url, Directory, NameList, mlsd, out);
    // The stop flag has to be tested here, because the second attempt would clear it and carry on
    // against the user's wish.
    if (!ok && mlsd && !FAbort) {
        mlsd = false;
        ok = ListInto(s, *this, FAbort, url, Directory, false, false, out);
    }
    if (!ok) return false;
    const QString text = QString::fromUtf8(out);
    for (const QString& raw : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        if (line.isEmpty()) continue;
        auto rec = std::make_unique<TFTPListRec>();
        if (NameList) {
            rec->Filename = line;
            rec->OriginalLine = line;
        } else if (!ParseFTPListLine(line, *rec, mlsd)) {
            continue;
        }
        FtpList.push_back(std::move(rec));
    }
    return true;
}

// Downloads into the local file or into DataStream. With Restore it continues after the bytes
// already there: with 400 bytes present the server is asked to start at 400. A missing local file
// is created with size 0, which leads to a full download.
bool TFTPSend::RetrieveFile(const QString& FileName, bool Restore)
{
    CurlSession& s = *d->s;
    FtpPrepare(s, *this, Url(FileName));
    QFile file(DirectFileName);
    Sink sink;
    qint64 from = 0;
    if (DirectFile) {
        if (!file.open(Restore ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
            LastError = QStringLiteral("Не удалось создать файл %1: %2").arg(DirectFileName, file.errorString());
            return false;
        }
        from = Restore ? file.size() : 0;
        sink.file = &file;
    } else {
        if (!Restore) DataStream.clear();
        from = DataStream.size();
        sink.bytes = &DataStream;
    }
    if (from > 0) curl_easy_setopt(s.easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(from));
    // Large reads: libcurl's 16 KiB default costs a poll, a read and a write
    // for every 16 KiB of a big file.
    curl_easy_setopt(s.easy, CURLOPT_BUFFERSIZE, kFtpReadBuffer);
    // For FTP this option makes libcurl skip its SIZE command before the download, which saves one
    // exchange when the caller already knows the size. A resumed transfer keeps the command.
    if (SizeKnown && from == 0) curl_easy_setopt(s.easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(s.easy, CURLOPT_WRITEFUNCTION, WriteSink);
    curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, &sink);
    Transferred = 0;
    sink.onBlock = [this](qint64 n) { Transferred += n; };
    const bool ok = FtpRun(s, *this, FAbort, FileName);
    // Replaces the text from FtpRun, which can say no more than that the data was not written; the
    // file's own error names the reason.
    if (sink.failed) LastError = QStringLiteral("Ошибка записи файла %1: %2").arg(DirectFileName, file.errorString());
    if (ok && BinaryMode) s.binaryType = true;
    return ok && !sink.failed;
}

namespace {
// The common part of StoreFile and AppendFile. The first skip bytes of the source are left out: of
// 1000 bytes with a skip of 400, the last 600 are announced and sent. Transferred counts the bytes
// of this call, not those already on the server.
bool FtpUpload(CurlSession& s, TFTPSend& f, std::atomic<bool>& abort, const QString& url, const QString& name,
               bool append, qint64 skip)
{
    FtpPrepare(s, f, url);
    QFile file(f.DirectFileName);
    Source src;
    qint64 size = 0;
    if (f.DirectFile) {
        if (!file.open(QIODevice::ReadOnly)) {
            f.LastError = QStringLiteral("Не удалось открыть файл %1: %2").arg(f.DirectFileName, file.errorString());
            return false;
        }
        size = file.size();
        src.file = &file;
        if (skip > 0) file.seek(skip);
    } else {
        src.bytes = &f.DataStream;
        size = f.DataStream.size();
        src.pos = skip;
    }
    f.Transferred = 0;
    src.counter = &f.Transferred;
    curl_easy_setopt(s.easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(s.easy, CURLOPT_READFUNCTION, ReadSource);
    curl_easy_setopt(s.easy, CURLOPT_READDATA, &src);
    curl_easy_setopt(s.easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(std::max<qint64>(0, size - skip)));
    if (append) curl_easy_setopt(s.easy, CURLOPT_APPEND, 1L);
    const bool ok = FtpRun(s, f, abort, name);
    if (ok && f.BinaryMode) s.binaryType = true;
    return ok;
}
}  // namespace

bool TFTPSend::StoreFile(const QString& FileName, bool Restore)
{
    qint64 skip = 0;
    // An unknown size is -1 and becomes 0, which means a full upload that replaces the remote
    // file. A positive size switches to appending the rest. FileSize is a request of its own, so
    // it has to finish before the upload is prepared.
    if (Restore) skip = std::max<qint64>(0, FileSize(FileName));
    return FtpUpload(*d->s, *this, FAbort, Url(FileName), FileName, skip > 0, skip);
}

bool TFTPSend::AppendFile(const QString& FileName)
{
    return FtpUpload(*d->s, *this, FAbort, Url(FileName), FileName, true, 0);
}

bool TFTPSend::RenameFile(const QString& OldName, const QString& NewName)
{
    QStringList reply;
    // Both commands go in one request and in this order, as the server expects RNTO directly after
    // RNFR.
    return Impl::QuoteHere(*this, {QStringLiteral("RNFR ") + AbsPath(OldName), QStringLiteral("RNTO ") + AbsPath(NewName)}, reply);
}

bool TFTPSend::DeleteFile(const QString& FileName)
{
    QStringList reply;
    // The absolute path makes the command independent of the folder the session stands in, which
    // is what QuoteHere requires. DeleteDir and CreateDir rely on the same.
    return Impl::QuoteHere(*this, {QStringLiteral("DELE ") + AbsPath(FileName)}, reply);
}
bool TFTPSend::NoOp() { return Command({QStringLiteral("NOOP")}); }
bool TFTPSend::DeleteDir(const QString& Directory)
{
    QStringList reply;
    return Impl::QuoteHere(*this, {QStringLiteral("RMD ") + AbsPath(Directory)}, reply);
}
bool TFTPSend::CreateDir(const QString& Directory)
{
    QStringList reply;
    return Impl::QuoteHere(*this, {QStringLiteral("MKD ") + AbsPath(Directory)}, reply);
}

bool TFTPSend::ChangeWorkingDir(const QString& Directory)
{
    // The client itself changes into the folder (a CWD sent on the side would
    // leave libcurl unaware of where the session stands).
    const QString target = AbsPath(Directory);
    CurlSession& s = *d->s;
    FtpPrepare(s, *this, Url(target, true));
    curl_easy_setopt(s.easy, CURLOPT_NOBODY, 1L);
    if (!FtpRun(s, *this, FAbort, QStringLiteral("CWD ") + target)) return false;
    // Changed after success alone, so a refused folder leaves relative paths working as before.
    FCurrentDir = target;
    return true;
}

// At the root this stays at the root, since AbsPath drops a ".." that has nothing to remove.
bool TFTPSend::ChangeToParentDir() { return ChangeWorkingDir(QStringLiteral("..")); }
bool TFTPSend::ChangeToRootDir() { return ChangeWorkingDir(QStringLiteral("/")); }

// Asks for the file without its body, and libcurl reports the size it learned as the content
// length. -1 stands for both a failed request and a size the server did not give.
qint64 TFTPSend::FileSize(const QString& FileName)
{
    CurlSession& s = *d->s;
    FtpPrepare(s, *this, Url(FileName));
    curl_easy_setopt(s.easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(s.easy, CURLOPT_HEADERFUNCTION, DiscardReply);
    if (!FtpRun(s, *this, FAbort, FileName)) return -1;
    curl_off_t len = -1;
    curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    return len < 0 ? -1 : qint64(len);
}

namespace {
// The server's replies of an FTP session (libcurl hands them to the header
// callback).
size_t CollectReply(char* ptr, size_t size, size_t n, void* user)
{
    const size_t len = size * n;
    QString line = QString::fromUtf8(ptr, qsizetype(len));
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
    static_cast<QStringList*>(user)->append(line);
    return len;
}

// The commands a request sent, each with the reply lines it got (from
// libcurl's trace, which pairs them whatever the login or a change of folder
// adds). A password is not kept.
struct CommandReplies {
    struct Entry {
        QString command;
        QStringList reply;
    };
    std::vector<Entry> entries;
    // The last reply line to the command that starts with Verb.
    QString FinalReply(const QString& Verb) const
    {
        // Searches from the newest command backwards, so that commands sent during login or by an
        // earlier request do not hide the wanted one. Of a reply with several lines the last one
        // counts, as it carries the final code.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->command.startsWith(Verb) && !it->reply.isEmpty()) return it->reply.last();
        return QString();
    }
};
// libcurl reports a sent command as HEADER_OUT and a reply line as HEADER_IN, so each line belongs
// to the entry opened last. The server's greeting comes before any command and is dropped.
int TraceCommands(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* r = static_cast<CommandReplies*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        QString c = QString::fromUtf8(data, qsizetype(size)).trimmed();
        if (c.startsWith(QLatin1String("PASS"), Qt::CaseInsensitive)) c = QStringLiteral("PASS");
        r->entries.push_back({c, {}});
    } else if (type == CURLINFO_HEADER_IN && !r->entries.empty()) {
        r->entries.back().reply << QString::fromUtf8(data, qsizetype(size)).trimmed();
    }
    return 0;
}
// Sends Commands in the folder dirUrl; Trace, when given, gets each command
// paired with its reply.
bool QuoteIn(CurlSession& s, TFTPSend& f, std::atomic<bool>& abort, const QString& dirUrl,
             const QStringList& Commands, QStringList& Reply, CommandReplies* Trace = nullptr)
{
    // The commands travel in libcurl's QUOTE list, with NOBODY set so that no data connection
    // follows. A refused command fails the whole request and the rest are not sent, unless it is
    // marked with "*".
    Reply.clear();
    FtpPrepare(s, f, dirUrl);
    curl_easy_setopt(s.easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(s.easy, CURLOPT_HEADERFUNCTION, CollectReply);
    curl_easy_setopt(s.easy, CURLOPT_HEADERDATA, &Reply);
    if (Trace) {
        curl_easy_setopt(s.easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(s.easy, CURLOPT_DEBUGFUNCTION, TraceCommands);
        curl_easy_setopt(s.easy, CURLOPT_DEBUGDATA, Trace);
    }
    curl_slist* q = nullptr;
    for (const QString& c : Commands) q = curl_slist_append(q, c.toUtf8().constData());
    curl_easy_setopt(s.easy, CURLOPT_QUOTE, q);
    const bool ok = FtpRun(s, f, abort, Commands.join(QStringLiteral(", ")));
    // The list is not copied by libcurl, so it is freed after the run.
    curl_slist_free_all(q);
    return ok;
}
}  // namespace

bool TFTPSend::Quote(const QStringList& Commands, QStringList& Reply)
{
    d->s->binaryType = false;  // the commands may change the mode
    return QuoteIn(*d->s, *this, FAbort, Url(FCurrentDir, true), Commands, Reply);
}

// Commands that name absolute paths run in whatever folder the session
// stands, so that a probe between two transfers costs no change of folder.
bool TFTPSend::Impl::QuoteHere(TFTPSend& f, const QStringList& Commands, QStringList& Reply)
{
    CurlSession& s = *f.d->s;
    // Naming the folder of the last successful request lets libcurl see that it is already there.
    // When that is unknown, the current folder is used.
    return QuoteIn(s, f, f.FAbort, s.lastDir.isEmpty() ? f.Url(f.FCurrentDir, true) : s.lastDir, Commands, Reply);
}

namespace {
// The time of an MDTM reply "yyyymmddhhnnss[.fff]" (UTC), in UTC when AsGMT,
// else in local time.
bool MdtmTime(const QString& Stamp, bool AsGMT, TDateTime& Time)
{
    QDateTime dt = UtcStamp(Stamp);
    if (!dt.isValid()) return false;
    const int dot = Stamp.indexOf(QLatin1Char('.'));
    // A fraction is accepted right after the 14 digits: ".123" is read as 0.123 and adds 123 ms.
    if (dot == 14) dt = dt.addMSecs(qint64(std::llround(QStringView(Stamp).mid(dot).toDouble() * 1000)));
    Time = QDateTimeToDateTime(AsGMT ? dt : dt.toLocalTime());
    return true;
}

// The number of a "213 <size>" reply line; -1 for another line.
qint64 SizeReply(const QString& Line)
{
    // "213 1024" gives 1024. An error line such as one starting with 550 gives -1, as does a 213
    // line whose text is not a number.
    if (!Line.startsWith(QLatin1String("213 "))) return -1;
    bool number = false;
    const qint64 v = Line.mid(4).trimmed().toLongLong(&number);
    return number ? v : -1;
}

}  // namespace

// Returns false and leaves Time at 0 when the command is refused or the reply holds no valid
// stamp. The replies may include lines from a new login, so the line with code 213 is picked out.
bool TFTPSend::ModifyTime(const QString& FileName, bool AsGMT, TDateTime& Time)
{
    Time = 0;
    QStringList reply;
    if (!Impl::QuoteHere(*this, {QStringLiteral("MDTM ") + AbsPath(FileName)}, reply)) return false;
    QString stamp;
    for (const QString& line : reply)
        if (line.startsWith(QLatin1String("213 "))) stamp = line.mid(4).trimmed();
    if (ResultCode != 213 && stamp.isEmpty()) return false;
    return MdtmTime(stamp, AsGMT, Time);
}

qint64 TFTPSend::SizeBySIZE(const QString& FileName)
{
    // Servers give no size in ASCII mode: binary mode is asked for unless the
    // session is known to be in it (a refusal asks again to be sure).
    QStringList reply;
    CurlSession& s = *d->s;
    const QString size = QStringLiteral("SIZE ") + AbsPath(FileName);
    bool ok = s.binaryType && Impl::QuoteHere(*this, {size}, reply);
    if (!ok) ok = Impl::QuoteHere(*this, {QStringLiteral("TYPE I"), size}, reply);
    if (!ok) return -1;
    s.binaryType = true;
    for (const QString& line : reply)
        if (SizeReply(line) >= 0) return SizeReply(line);
    return -1;
}

// Gets size and time in one request where SizeBySIZE and ModifyTime need two. Both answers carry
// code 213, so the trace is needed to tell which belongs to which command. Size -1 and TimeKnown
// false mark what the server did not tell.
void TFTPSend::SizeAndModifyTime(const QString& FileName, bool AsGMT, qint64& Size, TDateTime& Time,
                                 bool& TimeKnown)
{
    Size = -1;
    Time = 0;
    TimeKnown = false;
    CurlSession& s = *d->s;
    const QString path = AbsPath(FileName);
    // Remembered before the request, because FtpRun clears the flag when a new connection was
    // opened.
    const bool typeKnown = s.binaryType;
    // "*": a refused command does not end the request.
    QStringList commands;
    if (!typeKnown) commands << QStringLiteral("TYPE I");
    commands << QStringLiteral("*SIZE ") + path << QStringLiteral("*MDTM ") + path;
    CommandReplies replies;
    QStringList reply;
    const bool ok = QuoteIn(s, *this, FAbort, s.lastDir.isEmpty() ? Url(FCurrentDir, true) : s.lastDir, commands,
                            reply, &replies);
    if (!ok) {
        // After a stop no further request is sent and the outputs keep their unknown values. Any
        // other failure, such as a refused TYPE I, is retried with separate commands, so that one
        // may succeed without the other.
        if (FAbort) return;  // stopped
        // The requests one by one, each with its own answer.
        Size = SizeBySIZE(FileName);
        TimeKnown = ModifyTime(FileName, AsGMT, Time);
        return;
    }
    s.binaryType = true;
    Size = SizeReply(replies.FinalReply(QStringLiteral("SIZE ")));
    // Binary mode was taken for granted: a refusal asks again to be sure.
    if (Size < 0 && typeKnown) Size = SizeBySIZE(FileName);
    const QString mdtm = replies.FinalReply(QStringLiteral("MDTM "));
    if (mdtm.startsWith(QLatin1String("213 "))) TimeKnown = MdtmTime(mdtm.mid(4).trimmed(), AsGMT, Time);
}

// Asks once with FEAT and remembers the answer until Logout. A failed FEAT is remembered as no,
// just like a list without the REST STREAM line.
bool TFTPSend::CanResume()
{
    if (FCanResume < 0) {
        QStringList reply;
        bool rest = false;
        if (Impl::QuoteHere(*this, {QStringLiteral("FEAT")}, reply))
            for (const QString& line : reply)
                if (line.trimmed().compare(QLatin1String("REST STREAM"), Qt::CaseInsensitive) == 0) rest = true;
        FCanResume = rest ? 1 : 0;
    }
    return FCanResume == 1;
}

// ---------------------------------------------------------- script functions

namespace {
// Joins the two conditions of success for the functions below: the exchange was completed, and the
// server did not answer with an error status.
bool Received(THTTPSend& h, bool ok) { return ok && h.ResultCode < 400; }

void LoadStrings(TStrings* list, const QByteArray& bytes)
{
    if (!list) return;
    // QBuffer needs an array it may change, hence the copy. Qt shares the bytes until one side is
    // modified, so it costs little.
    QByteArray copy = bytes;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    list->LoadFromStream(b);
}

QByteArray ReadAllFrom(QIODevice* d)
{
    if (!d) return QByteArray();
    // Reads from the start wherever the caller left the position. A null device gives an empty
    // body.
    d->seek(0);
    return d->readAll();
}

QString RandomBoundary()
{
    // The number has at most 31 bits and is written as eight upper-case hex digits, padded with
    // zeros: 255 gives "000000FF" before the fixed ending.
    return QStringLiteral("%1_Synapse_boundary")
        .arg(QString::number(QRandomGenerator::global()->bounded(2147483647), 16).toUpper(), 8, QLatin1Char('0'));
}

bool FtpConnect(TFTPSend& f, const QString& IP, const QString& Port, const QString& User, const QString& Pass)
{
    // Without a user name both fields keep the values TFTPSend starts with, and the given password
    // is ignored as well.
    if (!User.isEmpty()) {
        f.UserName = User;
        f.Password = Pass;
    }
    f.TargetHost = IP;
    f.TargetPort = Port;
    return f.Login();
}
}  // namespace

// Builds the form body with the file part first, then one part for each form field, then the
// closing boundary. The headers and field values go through StringToAnsi, while Data is added byte
// for byte. FormFields may be null.
QByteArray SynMultipartBody(const QString& Boundary, const QString& FieldName, const QString& FileName,
                            const QByteArray& Data, TStrings* FormFields)
{
    const QString crlf = QStringLiteral("\r\n");
    QByteArray out;
    out += StringToAnsi(QStringLiteral("--") + Boundary + crlf);
    out += StringToAnsi(QStringLiteral("content-disposition: form-data; name=\"") + FieldName +
                        QStringLiteral("\"; filename=\"") + FileName + QStringLiteral("\"") + crlf);
    out += StringToAnsi(QStringLiteral("Content-Type: Application/octet-string") + crlf + crlf);
    out += Data;
    if (FormFields)
        for (int i = 0; i < FormFields->Count(); ++i) {
            const QString name = FormFields->Names(i);
            out += StringToAnsi(crlf + QStringLiteral("--") + Boundary + crlf);
            out += StringToAnsi(QStringLiteral("Content-Disposition: form-data; name=\"") + name + QStringLiteral("\"") +
                                crlf + crlf);
            out += StringToAnsi(FormFields->Values(name));
        }
    // The line break before a boundary belongs to the boundary, so the receiver gets the preceding
    // value without extra bytes. The two closing hyphens mark the end of the form.
    out += StringToAnsi(crlf + QStringLiteral("--") + Boundary + QStringLiteral("--") + crlf);
    return out;
}

bool SynHttpPostFileForm(const QString& URL, const QString& FieldName, const QString& FileName, QIODevice* Data,
                         TStrings* FormFields, TStrings* ResultData)
{
    THTTPSend h;
    const QString b = RandomBoundary();
    h.Document = SynMultipartBody(b, FieldName, FileName, ReadAllFrom(Data), FormFields);
    h.MimeType = QStringLiteral("multipart/form-data, boundary=") + b;
    const bool ok = h.HTTPMethod(QStringLiteral("POST"), URL);
    // The answer is handed over before success is judged, so the caller also sees the server's
    // error page. SynHttpPostFile differs here and fills the list on success alone.
    LoadStrings(ResultData, h.Document);
    return Received(h, ok);
}

bool SynHttpPostFile(const QString& URL, const QString& FieldName, const QString& FileName, QIODevice* Data,
                     TStrings* ResultData)
{
    THTTPSend h;
    const QString b = RandomBoundary();
    h.Document = SynMultipartBody(b, FieldName, FileName, ReadAllFrom(Data), nullptr);
    h.MimeType = QStringLiteral("multipart/form-data; boundary=") + b;
    const bool ok = Received(h, h.HTTPMethod(QStringLiteral("POST"), URL));
    if (ok) LoadStrings(ResultData, h.Document);
    return ok;
}

bool SynHttpGetText(const QString& URL, TStrings* Response)
{
    THTTPSend h;
    const bool ok = Received(h, h.HTTPMethod(QStringLiteral("GET"), URL));
    if (ok) LoadStrings(Response, h.Document);
    return ok;
}

bool SynHttpGetBinary(const QString& URL, QIODevice* Response)
{
    THTTPSend h;
    const bool ok = Received(h, h.HTTPMethod(QStringLiteral("GET"), URL));
    // On failure the device is left as it was. On success the body is written from position 0.
    if (ok && Response) {
        Response->seek(0);
        Response->write(h.Document);
    }
    return ok;
}

namespace {
// Knows buffers and files. Other devices stay as they are, and a null pointer matches neither
// cast.
void EmptyStream(QIODevice* d)
{
    if (auto* b = qobject_cast<QBuffer*>(d)) {
        b->buffer().clear();
        b->seek(0);
    } else if (auto* f = qobject_cast<QFile*>(d)) {
        f->resize(0);
        f->seek(0);
    }
}
}  // namespace

// Data serves as both request and answer. It is emptied even when the request fails, so the caller
// must not count on the sent bytes afterwards. On success it holds the answer and is rewound for
// reading.
bool SynHttpPostBinary(const QString& URL, QIODevice* Data)
{
    THTTPSend h;
    h.Document = ReadAllFrom(Data);
    h.MimeType = QStringLiteral("Application/octet-stream");
    const bool ok = Received(h, h.HTTPMethod(QStringLiteral("POST"), URL));
    EmptyStream(Data);
    if (ok && Data) {
        Data->write(h.Document);
        Data->seek(0);
    }
    return ok;
}

bool SynHttpPostURL(const QString& URL, const QString& URLData, QIODevice* Data)
{
    THTTPSend h;
    h.Document = StringToAnsi(URLData);
    h.MimeType = QStringLiteral("application/x-www-form-urlencoded");
    const bool ok = Received(h, h.HTTPMethod(QStringLiteral("POST"), URL));
    // Written at the device's current position, without the emptying and rewinding that
    // SynHttpPostBinary does. URLData has to arrive already encoded as a form.
    if (ok && Data) Data->write(h.Document);
    return ok;
}

// The local file is created or truncated after the login but before the transfer, so a refused
// login leaves an existing file alone while a failed download does not.
bool SynFtpGetFile(const QString& IP, const QString& Port, const QString& FileName, const QString& LocalFile,
                   const QString& User, const QString& Pass)
{
    TFTPSend f;
    if (!FtpConnect(f, IP, Port, User, Pass)) return false;
    f.DirectFile = true;
    f.DirectFileName = LocalFile;
    const bool ok = f.RetrieveFile(FileName, false);
    f.Logout();
    return ok;
}

bool SynFtpPutFile(const QString& IP, const QString& Port, const QString& FileName, const QString& LocalFile,
                   const QString& User, const QString& Pass)
{
    TFTPSend f;
    if (!FtpConnect(f, IP, Port, User, Pass)) return false;
    f.DirectFile = true;
    f.DirectFileName = LocalFile;
    const bool ok = f.StoreFile(FileName, false);
    f.Logout();
    return ok;
}

// Downloads into memory and uploads from there, so the whole file has to fit. Both logins are made
// first, and a refused target therefore costs no download. The early returns leave the closing of
// the connections to the destructors.
bool SynFtpInterServerTransfer(const QString& FromIP, const QString& FromPort, const QString& FromFile,
                               const QString& FromUser, const QString& FromPass, const QString& ToIP,
                               const QString& ToPort, const QString& ToFile, const QString& ToUser,
                               const QString& ToPass)
{
    // The data passes through this machine: servers commonly refuse a data
    // connection to a third party, so a direct server-to-server transfer is
    // not attempted.
    TFTPSend from, to;
    if (!FtpConnect(from, FromIP, FromPort, FromUser, FromPass)) return false;
    if (!FtpConnect(to, ToIP, ToPort, ToUser, ToPass)) return false;
    if (!from.RetrieveFile(FromFile, false)) return false;
    // Moved, not copied, so that a large file is held once.
    to.DataStream = std::move(from.DataStream);
    const bool ok = to.StoreFile(ToFile, false);
    from.Logout();
    to.Logout();
    return ok;
}

// Fills the list with names, each carrying its TFTPListRec as the attached object. The list is
// emptied before the login, so a failure leaves it empty and not with old entries.
bool SynFtpGetFileList(const QString& IP, const QString& Port, const QString& User, const QString& Pass,
                       const QString& Directory, TStringList* ResultList)
{
    if (!ResultList) return false;
    ResultList->BeginUpdate();
    ResultList->Clear();
    ResultList->EndUpdate();
    TFTPSend f;
    if (!FtpConnect(f, IP, Port, User, Pass)) return false;
    const bool ok = f.List(Directory, false);
    f.Logout();
    ResultList->BeginUpdate();
    for (auto& rec : f.FtpList) {
        const QString name = rec->Filename;
        // Ownership passes from the record vector to the list, which SetOwnsObjects below makes
        // responsible for deleting the records.
        ResultList->AddObject(name, rec.release());
    }
    ResultList->SetOwnsObjects(true);
    ResultList->EndUpdate();
    return ok;
}

bool SynFtpDeleteFile(const QString& IP, const QString& Port, const QString& FileName, const QString& User,
                      const QString& Pass)
{
    TFTPSend f;
    if (!FtpConnect(f, IP, Port, User, Pass)) return false;
    const bool ok = f.DeleteFile(FileName);
    f.Logout();
    return ok;
}

// Takes the time from the listing of the file's folder, so it is a local time and as exact as the
// server's listing. 0 stands for a failed login, a failed listing and a file that is not in it.
TDateTime SynFtpGetFileDateTime(const QString& IP, const QString& Port, const QString& FileName, const QString& User,
                                const QString& Pass)
{
    TFTPSend f;
    if (!FtpConnect(f, IP, Port, User, Pass)) return 0;
    // "dir/a.txt" gives the folder "dir/" and the name "a.txt". Without a slash the index is -1,
    // so the name is the whole text and the empty folder means the current one.
    const int slash = FileName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? FileName.left(slash + 1) : QString();
    const QString name = FileName.mid(slash + 1);
    TDateTime result = 0;
    if (f.List(folder, false))
        for (const auto& rec : f.FtpList)
            if (rec->Filename == name) {
                result = rec->FileTime;
                break;
            }
    f.Logout();
    return result;
}

// A failed login returns 0, while a size that cannot be found out returns -1.
qint64 SynFtpFileSize(const QString& IP, const QString& Port, const QString& FileName, const QString& User,
                      const QString& Pass)
{
    TFTPSend f;
    if (!FtpConnect(f, IP, Port, User, Pass)) return 0;
    const qint64 size = f.FileSize(FileName);
    f.Logout();
    return size;
}
