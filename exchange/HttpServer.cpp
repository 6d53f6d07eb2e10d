#include "exchange/HttpServer.h"

#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "datamodule/DataModule.h"
#include "db/HardDisconnect.h"
#include "db/znDBMeta.h"
#include "exchange/HttpServerEndpoints.h"
#include "settings/AppIniFile.h"
#include "settings/HttpSettings.h"
#include "settings/UserProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString kLog = QStringLiteral("httpserver");
const QString kCommandLog = QStringLiteral("httpserver_command");
constexpr int64_t kLogLimit = 10000000;

// Runs F on the GUI thread (at once when called there).
void OnGuiThread(std::function<void()> F)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        F();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(F), Qt::QueuedConnection);
}

// Compares in time that does not depend on where the texts differ.
bool SameSecret(const QByteArray& A, const QByteArray& B)
{
    unsigned char diff = A.size() == B.size() ? 0 : 1;
    const int n = int(std::max(A.size(), B.size()));
    for (int i = 0; i < n; ++i) {
        const unsigned char a = i < A.size() ? uchar(A[i]) : 0;
        const unsigned char b = i < B.size() ? uchar(B[i]) : 0;
        diff |= uchar(a ^ b);
    }
    return diff == 0;
}
}  // namespace

// ---------------------------------------------------------------- options

bool THttpServerOptions::operator==(const THttpServerOptions& O) const
{
    return Active == O.Active && Port.trimmed() == O.Port.trimmed() && BindAddress == O.BindAddress &&
           AccessToken == O.AccessToken && MaxBodyKB == O.MaxBodyKB && MaxConnections == O.MaxConnections &&
           IdleTimeout == O.IdleTimeout;
}

THttpServerOptions HttpServerOptionsFromIni(TAppIniFile* Ini)
{
    THttpServerOptions o;
    if (!Ini)
        return o;
    o.Active = Ini->HTTPServerActive();
    o.Port = Ini->HTTPServerPort();
    o.BindAddress = HttpServerBindAddress(Ini);
    o.AccessToken = HttpServerAccessToken(Ini);
    o.MaxBodyKB = HttpServerMaxBodyKB(Ini);
    o.MaxConnections = HttpServerMaxConnections(Ini);
    o.IdleTimeout = HttpServerIdleTimeout(Ini);
    return o;
}

QString HttpServerPortError(const QString& PortText, quint16& Port)
{
    bool ok = false;
    const uint p = PortText.trimmed().toUInt(&ok);
    if (!ok || p == 0 || p > 65535)
        return QStringLiteral("Неверно указан порт HTTP-сервера: ") + PortText;
    Port = quint16(p);
    return QString();
}

QString HttpServerOptionsError(const THttpServerOptions& O, quint16& Port)
{
    const QString e = HttpServerPortError(O.Port, Port);
    if (!e.isEmpty())
        return e;
    const QByteArray host = (O.BindAddress.isEmpty() ? QStringLiteral("127.0.0.1") : O.BindAddress).toLatin1();
    in_addr a{};
    if (inet_pton(AF_INET, host.constData(), &a) != 1)
        return QStringLiteral("Неверно указан адрес HTTP-сервера: ") + O.BindAddress;
    const bool loopback = (ntohl(a.s_addr) >> 24) == 127;
    if (!loopback && O.AccessToken.isEmpty())
        return QStringLiteral("Для доступа с других рабочих мест задайте ключ доступа HTTP-сервера");
    if (O.MaxBodyKB <= 0 || O.MaxConnections <= 0 || O.IdleTimeout <= 0)
        return QStringLiteral("Неверно указаны ограничения HTTP-сервера");
    return QString();
}

quint16 HttpFreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// ---------------------------------------------------------------- replies

QByteArray HttpErrorEnvelope(const QString& Message)
{
    return QByteArrayLiteral("{\"RESULT\":\"ERROR\",\"RESULT_TEXT\":\"") + EscapeString(Message).toUtf8() +
           QByteArrayLiteral("\"}");
}

QString HttpMaskForLog(const QString& Body)
{
    static const QRegularExpression re(
        QStringLiteral("(\"(?:EMAIL|RECEPT_[A-Z_]*|MARK_BARCODE|EGAISSIGN|[A-Z_]*TOKEN[A-Z_]*)\"\\s*:\\s*)"
                       "(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString s = Body;
    s.replace(re, QStringLiteral("\\1\"***\""));
    return s;
}

// ---------------------------------------------------------------- attachments

THttpAttachment::THttpAttachment(THttpServer* Server) : m_server(Server)
{
    m_db.AssignConnectionParams(Server->Model());
    m_db.Open();
    m_attachment = m_db.AttachmentID();
    m_server->AddAttachment(m_attachment);
    FibSetContextVariable(&m_db, csSession, QStringLiteral("ID_DB_USERS"), QString::number(Server->UserID()));
}

THttpAttachment::~THttpAttachment()
{
    m_server->RemoveAttachment(m_attachment);
    try {
        m_db.Close();
    } catch (...) {
        // cut by a stop: nothing to give back to the server
        m_db.CloseLostConnection();
    }
}

// ---------------------------------------------------------------- the daemon

struct THttpServer::Impl {
    THttpServer* Self = nullptr;
    QByteArray Token;  // empty: none asked
    int64_t MaxBody = 0;
};

namespace {
// What the daemon keeps for one request while its body arrives.
struct TConnRequest {
    QByteArray Target;
    QByteArray Body;
    bool Started = false;
    bool TooLarge = false;
};

void* UriLog(void*, const char* Uri, struct MHD_Connection*)
{
    auto* r = new TConnRequest;
    r->Target = Uri ? QByteArray(Uri) : QByteArray();
    return r;
}

void Completed(void*, struct MHD_Connection*, void** ConCls, enum MHD_RequestTerminationCode)
{
    delete static_cast<TConnRequest*>(*ConCls);
    *ConCls = nullptr;
}

MHD_Result Send(struct MHD_Connection* C, const THttpReply& R)
{
    struct MHD_Response* resp =
        MHD_create_response_from_buffer(size_t(R.Body.size()), const_cast<char*>(R.Body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!resp)
        return MHD_NO;
    MHD_add_response_header(resp, "Server", "Orvanta");
    if (!R.Body.isEmpty())
        MHD_add_response_header(resp, "Content-Type",
                                R.Json ? "application/json; charset=UTF-8" : "text/plain; charset=UTF-8");
    const MHD_Result ret = MHD_queue_response(C, uint(R.Status), resp);
    MHD_destroy_response(resp);
    return ret;
}

MHD_Result Access(void* Cls, struct MHD_Connection* C, const char*, const char*, const char*, const char* UploadData,
                  size_t* UploadSize, void** ConCls)
{
    auto* impl = static_cast<THttpServer::Impl*>(Cls);
    auto* r = static_cast<TConnRequest*>(*ConCls);
    if (!r)
        return MHD_NO;
    if (!r->Started) {
        r->Started = true;
        if (!impl->Token.isEmpty()) {
            const char* auth = MHD_lookup_connection_value(C, MHD_HEADER_KIND, "Authorization");
            const QByteArray given = auth ? QByteArray(auth) : QByteArray();
            const QByteArray expected = QByteArrayLiteral("Bearer ") + impl->Token;
            if (!SameSecret(given, expected))
                return Send(C, {401, QStringLiteral("Неверный ключ доступа").toUtf8(), false});
        }
        if (const char* len = MHD_lookup_connection_value(C, MHD_HEADER_KIND, "Content-Length")) {
            bool ok = false;
            const qint64 n = QByteArray(len).trimmed().toLongLong(&ok);
            if (ok && n > impl->MaxBody)
                return Send(C, {413, QStringLiteral("Тело запроса слишком велико").toUtf8(), false});
        }
        return MHD_YES;
    }
    if (*UploadSize != 0) {
        if (!r->TooLarge) {
            if (r->Body.size() + qint64(*UploadSize) > impl->MaxBody) {
                r->TooLarge = true;
                r->Body.clear();
            } else {
                r->Body.append(UploadData, qsizetype(*UploadSize));
            }
        }
        *UploadSize = 0;
        return MHD_YES;
    }
    if (r->TooLarge)
        return Send(C, {413, QStringLiteral("Тело запроса слишком велико").toUtf8(), false});
    const THttpReply reply = impl->Self->Handle(QString::fromUtf8(r->Target), r->Body);
    return Send(C, reply);
}
}  // namespace

THttpServer::THttpServer() : d(std::make_unique<Impl>())
{
    d->Self = this;
}

THttpServer::~THttpServer()
{
    Stop(1000);
}

void THttpServer::SetModel(const TFbDatabase& Model, int64_t UserID)
{
    m_model.AssignConnectionParams(Model);
    m_userID = UserID;
}

void THttpServer::Start(const THttpServerOptions& O)
{
    Stop();
    quint16 port = 0;
    const QString err = HttpServerOptionsError(O, port);
    if (!err.isEmpty())
        throw Exception(err);
    d->Token = O.AccessToken.toUtf8();
    d->MaxBody = int64_t(O.MaxBodyKB) * 1024;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    const QByteArray host = (O.BindAddress.isEmpty() ? QStringLiteral("127.0.0.1") : O.BindAddress).toLatin1();
    inet_pton(AF_INET, host.constData(), &addr.sin_addr);
    m_daemon = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC, port, nullptr, nullptr,
        &Access, d.get(), MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_CONNECTION_LIMIT, uint(O.MaxConnections),
        MHD_OPTION_CONNECTION_TIMEOUT, uint(O.IdleTimeout), MHD_OPTION_URI_LOG_CALLBACK, &UriLog, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr, MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u, MHD_OPTION_END);
    if (!m_daemon)
        throw Exception(QStringLiteral("Не удалось открыть порт ") + QString::number(port) +
                        QStringLiteral(" HTTP-сервера на адресе ") + QString::fromLatin1(host) +
                        QStringLiteral(" (занят или недоступен)"));
    m_options = O;
    m_port = port;
}

void THttpServer::Stop(int WaitMs)
{
    if (!m_daemon)
        return;
    // No new connections; the running requests get a bounded time.
    const MHD_socket listen = MHD_quiesce_daemon(m_daemon);
    QElapsedTimer t;
    t.start();
    while (m_running.load() > 0 && t.elapsed() < WaitMs)
        QThread::msleep(10);
    QList<int64_t> cut;
    {
        QMutexLocker l(&m_lock);
        cut = m_attachments.values();
    }
    if (m_running.load() > 0 && !cut.isEmpty()) {
        try {
            TFbDatabase db;
            db.AssignConnectionParams(m_model);
            db.Open();
            THardDisconnect::FreeConnections(&db, cut);
            db.Close();
        } catch (const Exception& e) {
            TLogFile(kLog, kLogLimit).AddStr(QStringLiteral("Ошибка: ") + e.Message());
        }
    }
    MHD_stop_daemon(m_daemon);
    if (listen != MHD_INVALID_SOCKET)
        ::close(listen);
    m_daemon = nullptr;
    m_port = 0;
}

QString THttpServer::StatusText() const
{
    if (!m_daemon)
        return QString();
    return QStringLiteral("HTTP-сервер: ") +
           (m_options.BindAddress.isEmpty() ? QStringLiteral("127.0.0.1") : m_options.BindAddress) + QLatin1Char(':') +
           QString::number(m_port);
}

void THttpServer::AddAttachment(int64_t ID)
{
    QMutexLocker l(&m_lock);
    m_attachments.insert(ID);
}

void THttpServer::RemoveAttachment(int64_t ID)
{
    QMutexLocker l(&m_lock);
    m_attachments.remove(ID);
}

// ---------------------------------------------------------------- the frame

THttpReply THttpServer::Handle(const QString& RawTarget, const QByteArray& Body)
{
    struct TCount {
        std::atomic<int>& N;
        explicit TCount(std::atomic<int>& n) : N(n) { ++N; }
        ~TCount() { --N; }
    } count(m_running);
    const QString path = RawTarget.toUpper();
    std::unique_ptr<TLogFile> log;
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        log = std::make_unique<TLogFile>(kCommandLog, kLogLimit);
        log->AddStr(QStringLiteral("procname: ") + path);
    }
    if (log && !Body.isEmpty() && FindHttpEndpoint(path))
        log->AddStr(QStringLiteral("request: ") + HttpMaskForLog(QString::fromUtf8(Body)));
    THttpReply reply;
    try {
        reply = dispatch(path, Body);
    } catch (const Exception& e) {
        if (log)
            log->AddStr(QStringLiteral("Ошибка: ") + e.Message());
        if (OnException)
            OnException(e.Message());
        reply = {500, QByteArray(), false};
    } catch (const std::exception& e) {
        if (log)
            log->AddStr(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
        if (OnException)
            OnException(QString::fromUtf8(e.what()));
        reply = {500, QByteArray(), false};
    }
    if (log)
        log->AddStr(QStringLiteral("response: ") + QString::number(reply.Status) + QStringLiteral(", text: ") +
                    HttpMaskForLog(QString::fromUtf8(reply.Body)));
    return reply;
}

THttpReply THttpServer::dispatch(const QString& Path, const QByteArray& Body)
{
    if (Path == QLatin1String("/TEST"))
        return {200, QStringLiteral("{\"RESULT\":\"SUCCESS\",\"RESULT_TEXT\":\"Тест пройден\"}").toUtf8(), true};
    const THttpEndpoint endpoint = FindHttpEndpoint(Path);
    if (!endpoint)
        return {404, QByteArray(), false};
    if (Body.isEmpty())
        return {400, QStringLiteral("Тело запроса пусто").toUtf8(), false};
    TJson doc;
    bool parsed = false;
    try {
        doc = JsonParse(Body);
        parsed = doc.is_object();
    } catch (const EJsonError&) {
        parsed = false;
    }
    THttpCall call{this, &Body, parsed ? &doc : nullptr};
    try {
        return {200, endpoint(call), true};
    } catch (const Exception& e) {
        return {200, HttpErrorEnvelope(e.Message()), true};
    } catch (const std::exception& e) {
        return {200, HttpErrorEnvelope(QString::fromUtf8(e.what())), true};
    }
}

// ---------------------------------------------------------------- the program's server

std::function<void(const QString& Text)> OnHttpServerStatus;

namespace {
QString g_lastError;

// HTTPSERVER[=port] on the command line: on for this run, the port given or
// the one of the settings.
bool CommandLineServer(QString& Port)
{
    static const QRegularExpression re(QStringLiteral("^[-/]?HTTPSERVER(?:=(.*))?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString& a : AppArguments()) {
        const auto m = re.match(a);
        if (m.hasMatch()) {
            Port = m.captured(1).trimmed();
            return true;
        }
    }
    return false;
}

void TellStatus()
{
    const QString text = HttpServerStatusText();
    OnGuiThread([text] {
        if (OnHttpServerStatus)
            OnHttpServerStatus(text);
    });
}
}  // namespace

THttpServer& ProgramHttpServer()
{
    static THttpServer server;
    static const bool reporting = [] {
        server.OnException = [](const QString& Message) {
            TLogFile(kLog, kLogLimit).AddStr(QStringLiteral("Ошибка: ") + Message);
            OnGuiThread([Message] { CreateHintE(Message, QStringLiteral("Ошибка сервера HTTP")); });
        };
        return true;
    }();
    (void)reporting;
    return server;
}

QString HttpServerStatusText()
{
    THttpServer& s = ProgramHttpServer();
    if (s.Active())
        return s.StatusText();
    return g_lastError;
}

void CheckHTTPServer()
{
    THttpServer& s = ProgramHttpServer();
    TAppIniFile* ini = AppIniFile();
    THttpServerOptions o = HttpServerOptionsFromIni(ini);
    QString port;
    if (CommandLineServer(port)) {
        o.Active = true;
        if (!port.isEmpty())
            o.Port = port;
    }
    quint16 p = 0;
    const bool same = o.Active == s.Active() && (!o.Active || (o == s.Options() &&
                                                                HttpServerPortError(o.Port, p).isEmpty() && p == s.Port()));
    if (same) {
        // Turned off after a refusal: the refusal is no longer news.
        if (!o.Active && !g_lastError.isEmpty()) {
            g_lastError.clear();
            TellStatus();
        }
        return;
    }
    TLogFile log(kLog, kLogLimit);
    log.AddStr(QStringLiteral(" set active to ") + (o.Active ? QStringLiteral("True") : QStringLiteral("False")));
    g_lastError.clear();
    try {
        s.Stop();
        if (o.Active) {
            if (TDM* dm = DM())
                s.SetModel(*dm->FibDB(), FBUserProgram().GetID());
            s.Start(o);
        }
        log.AddStr(QStringLiteral("-done"));
    } catch (const Exception& e) {
        log.AddStr(e.Message());
        g_lastError = QStringLiteral("HTTP-сервер: ") + e.Message();
        CreateHintE(e.Message(), QStringLiteral("Ошибка установки параметров HTTP-сервера"));
    }
    TellStatus();
}
