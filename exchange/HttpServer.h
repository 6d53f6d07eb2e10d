#pragma once
// The built-in HTTP server: one workstation answers the others and outside
// modules over JSON (batch choice, mark states, invoices; saving receipts and
// the marks of invoices) without exposing the database to the network.
//
// libmicrohttpd, one thread per connection. The raw request target (query
// included) is upper-cased and looked up in the endpoint table; "/TEST"
// needs nothing else, every other endpoint reads the body (empty: 400 "Тело
// запроса пусто"), parses it with the core JSON unit and answers 200 with
// its reply or with {"RESULT":"ERROR","RESULT_TEXT":...}; an unknown path
// gets 404. Before the body is read, the key's user is read anew from the
// database: a user (or group) switched off or gone gets 401, and a request
// whose data the user's windows may not show or save (the endpoint table,
// HttpServerEndpoints.h) 403, both with the same envelope; so does a write
// naming another user. Every request that touches the database does it on attachments
// taken from the program's pool (db/AttachmentPool.h) with the logged-in
// user's connection parameters and context, in transactions of its own, and
// gives them back before it ends.
//
// Safety: the server binds 127.0.0.1 unless told otherwise. Every request,
// on 127.0.0.1 too, carries the workstation's access key as
// "Authorization: Bearer <key>" (settings/HttpSettings.h says where the key
// lives); a request with the right key acts as the user who started the
// server on this workstation, and only as that user. As soon as the headers
// end the server refuses, in this order: a request sent by a browser page
// ("Origin", 403), a "Host" that is not this server's address (403), a wrong
// key (401), a body over the limit (413). A request with the right key is
// never held up by wrong keys, whoever sent them and from whatever address:
// wrong keys alone are answered 429 (with Retry-After) while their address
// waits after ten of them (a doubling wait up to five minutes, logged once
// per address) or while all addresses together have spent their budget of
// wrong keys for the minute (WrongKeysPerMinute, logged once a minute).
// One thread per connection, MaxConnections connections in all. A
// connection that has not shown the key must send its whole headers within
// HeaderDeadline seconds of its opening (or of its previous answer), one
// that has must send each request, headers and body, within RequestDeadline
// seconds; else it is cut. When every place is taken, a new connection takes
// the place of the oldest one that has not shown the key (and is refused
// only when all of them have). One address runs at most MaxPerAddress
// requests at once: the others wait their turn, up to RequestDeadline
// seconds, then get 503 with Retry-After, never a closed connection. A stop
// refuses new connections, waits a bounded time for the running requests
// and then cuts their attachments, so it never hangs.
#include "core/Exceptions.h"
#include "db/AttachmentPool.h"
#include "db/FbClient.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class TAppIniFile;
struct TUserRights;

struct THttpServerOptions {
    bool Active = false;
    QString Port = QStringLiteral("8085");  // text, as the settings keep it; "0": any free port (tests)
    QString BindAddress = QStringLiteral("127.0.0.1");
    QString AccessToken;  // the workstation's key (required, HttpMinKeyLength characters or more)
    int MaxBodyKB = 1024;
    int MaxConnections = 1024;
    int MaxPerAddress = 8;     // requests of one address running at once
    int IdleTimeout = 30;      // seconds
    int RequestDeadline = 10;  // seconds
    int HeaderDeadline = 5;    // seconds
    int WrongKeysPerMinute = 100;  // all addresses together
    QString HostNames;         // more names "Host" may give
    bool operator==(const THttpServerOptions& O) const;
    bool operator!=(const THttpServerOptions& O) const { return !(*this == O); }
};

// The options from the workstation's settings.
THttpServerOptions HttpServerOptionsFromIni(TAppIniFile* Ini);

// The port of the options: "" and the number, or the refusal
// ("Неверно указан порт HTTP-сервера: " + text).
QString HttpServerPortError(const QString& PortText, quint16& Port);
// The refusal of the options as a whole ("" when they may start); the port
// "0" passes here (Port 0: the system gives a free one, which Port() of the
// started server tells), never in the settings.
QString HttpServerOptionsError(const THttpServerOptions& O, quint16& Port);

// A refusal of the request as a whole: answered with Status (403 by
// default) and the error envelope.
class EHttpRefused : public Exception {
public:
    explicit EHttpRefused(QString Message, int Status = 403) : Exception(std::move(Message)), m_status(Status) {}
    QString ClassName() const override { return QStringLiteral("EHttpRefused"); }
    Exception* Clone() const override { return new EHttpRefused(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
    int Status() const { return m_status; }

private:
    int m_status;
};

struct THttpReply {
    int Status = 200;
    QByteArray Body;
    bool Json = true;  // else plain text
};

class THttpServer;

// A database attachment of one request: a warm one of the model's
// parameters and the server's user (its context set when it was opened)
// from the program's attachment pool, known to the server while the
// request holds it (so that a stop can cut it), given back when it goes
// with every transaction on it rolled back. One that a failed request
// leaves without a link is closed, not given back. When every attachment of
// the pool is in use, a request waits for one up to RequestDeadline seconds
// and then answers the pool's refusal.
//
// The request frame holds one for the whole request (it reads the server's
// user on it); an endpoint's attachment on the same thread is that one while
// it is free, so that a request takes one attachment, not two.
class THttpAttachment {
public:
    explicit THttpAttachment(THttpServer* Server);
    ~THttpAttachment();
    THttpAttachment(const THttpAttachment&) = delete;
    THttpAttachment& operator=(const THttpAttachment&) = delete;
    TFbDatabase* DB() { return m_use->DB(); }
    // The statement of the text kept prepared on the attachment, to run in
    // TR (a transaction of this request on DB()).
    TFbQuery& Statement(const QString& SQL, TFbTransaction* TR) { return m_use->Statement(SQL, TR); }
    // Lends the attachment to those made on this thread while it lives (the
    // request frame).
    class TLending {
    public:
        explicit TLending(THttpAttachment* Lender);
        ~TLending();
        TLending(const TLending&) = delete;
        TLending& operator=(const TLending&) = delete;

    private:
        THttpAttachment* m_previous;
    };

private:
    THttpServer* m_server;
    TAttachmentLease m_lease;
    TAttachmentLease* m_use = &m_lease;
    THttpAttachment* m_lender = nullptr;  // borrowed from this one
    bool m_lent = false;                  // borrowed by another now
    int m_unwinding = 0;
};

class THttpServer {
public:
    THttpServer();
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // The connection every request attachment copies its parameters from
    // (not used itself), and the user whose context they take: the user
    // logged on at this workstation, as whom every request with its key acts.
    void SetModel(const TFbDatabase& Model, int64_t UserID);
    const TFbDatabase& Model() const { return m_model; }
    int64_t UserID() const { return m_userID; }

    // Starts with the options (stopping first when running). Raises the
    // refusal of the options or the daemon's failure. Port "0" listens on a
    // port the system picks (tests and benchmarks, which must not guess a
    // free port); Port() tells which.
    void Start(const THttpServerOptions& O);
    // Refuses new connections, waits up to WaitMs for running requests,
    // cuts the attachments of those still running and stops the daemon.
    void Stop(int WaitMs = 3000);
    bool Active() const { return m_daemon != nullptr; }
    const THttpServerOptions& Options() const { return m_options; }
    // The port it listens on (0 while stopped).
    quint16 Port() const { return m_port; }
    // "HTTP-сервер: адрес:порт" while active, else "".
    QString StatusText() const;

    // The request frame without the network (the daemon calls it; tests may).
    THttpReply Handle(const QString& RawTarget, const QByteArray& Body);

    // The requests running now.
    int Running() const { return m_running.load(); }
    // Connections cut because their request did not arrive in time.
    int CutByDeadline() const;
    // Connections dropped to make room for new ones.
    int Dropped() const;
    // Requests that waited their turn behind their address's others, and
    // those answered 503 after waiting too long.
    int Queued() const;
    int Busy503() const;
    // Told on the request's thread of every exception that escapes the frame.
    std::function<void(const QString& Message)> OnException;
    // Told of an address that starts to wait after wrong keys (once per
    // address until it is forgotten, a quarter of an hour after its last
    // wrong key) and of a minute whose wrong keys ran over the budget (once
    // that minute); "httpserver" log when unset.
    std::function<void(const QString& Message)> OnNotice;
    // The clock of the deadlines, of the turns' waits and of the waits after
    // wrong keys: the steady clock unless a test drives its own (set it
    // before Start; it is read from the server's threads).
    std::function<std::chrono::steady_clock::time_point()> Now;

    // ---- used by the attachments and the daemon's callbacks
    void AddAttachment(int64_t ID);
    void RemoveAttachment(int64_t ID);
    struct Impl;

private:
    THttpReply dispatch(const QString& Path, const QByteArray& Body);
    // The rights of the server's user as the database holds them now, read
    // on Link in TR; refuses (401, HttpUserOffText) a user or group switched off
    // or gone.
    TUserRights userRights(class THttpAttachment& Link, TFbTransaction& TR);
    TFbDatabase m_model;
    int64_t m_userID = 0;
    THttpServerOptions m_options;
    quint16 m_port = 0;
    struct MHD_Daemon* m_daemon = nullptr;
    std::unique_ptr<Impl> d;
    std::atomic<int> m_running{0};
    mutable QMutex m_lock;
    QSet<int64_t> m_attachments;
};

// The refusal of every request while the server's user (or the user's group)
// is switched off or gone (401).
QString HttpUserOffText();
// The body of an error reply: {"RESULT":"ERROR","RESULT_TEXT":"<escaped>"}.
QByteArray HttpErrorEnvelope(const QString& Message);
// The body of the debug log with the personal and secret values masked
// (EMAIL, RECEPT_*, MARK_BARCODE, EGAISSIGN, any *TOKEN*).
QString HttpMaskForLog(const QString& Body);

// ---- the program's server
// The one server of the run.
THttpServer& ProgramHttpServer();
// Applies the settings to the program's server (log "httpserver", error
// alert "Ошибка установки параметров HTTP-сервера"); nothing happens when
// the server already runs with the same options. Overrides: the switch
// HTTPSERVER[=port] of the command line turns the server on for one run.
void CheckHTTPServer();
// The status-bar text: "HTTP-сервер: адрес:порт", the last error of the
// settings, or "" while the server is off.
QString HttpServerStatusText();
// Told on the GUI thread whenever the status text changes.
extern std::function<void(const QString& Text)> OnHttpServerStatus;
