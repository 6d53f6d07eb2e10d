/*
 * Runs the program's embedded HTTP server on libmicrohttpd and keeps it in step with the settings.
 * CheckHTTPServer builds the wanted options and restarts the server when they differ from the
 * running ones. Each connection has its own thread: the accept policy finds it a place,
 * CheckHeaders refuses bad headers before the body is read, Access gathers the body, waits for the
 * address's turn and calls Handle, and dispatch reads the user's rights and runs the endpoint. A
 * separate watch thread cuts connections that are too slow to send a request. Connections, turns,
 * wrong keys and database attachments each have their own lock, and Stop depends on the order of
 * its steps to end running requests before the threads are joined.
 */
#include "exchange/HttpServer.h"

#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/SecretMask.h"
#include "datamodule/DataModule.h"
#include "db/HardDisconnect.h"
#include "exchange/HttpServerEndpoints.h"
#include "settings/AppIniFile.h"
#include "settings/HttpSettings.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ifaddrs.h>
#include <microhttpd.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString kHttpServerLog = QStringLiteral("httpserver");
const QString kCommandLog = QStringLiteral("httpserver_command");
constexpr int64_t kHttpServerLogLimit = 10000000;

// Runs F on the GUI thread (at once when called there).
void OnGuiThread(std::function<void()> F)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        F();
        return;
    }
    // Queued, so the caller goes on before F has run. Whatever F captures must still be valid
    // then, which is why the callers here capture their texts by value.
    QMetaObject::invokeMethod(app, std::move(F), Qt::QueuedConnection);
}

// Compares in time that does not depend on where the texts differ.
bool SameSecret(const QByteArray& A, const QByteArray& B)
{
    // Texts of different length start out as different, and the loop still runs over the longer
    // one with missing bytes read as 0. For "ab" and "abc" diff starts at 1 and all three
    // positions are compared.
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
    // Decides in CheckHTTPServer whether a running server must restart. Spaces around the port
    // make no difference, so " 8080" equals "8080", while the other texts are compared exactly. A
    // new option has to be added here, or changing it will not restart the server.
    return Active == O.Active && Port.trimmed() == O.Port.trimmed() && BindAddress == O.BindAddress &&
           AccessToken == O.AccessToken && MaxBodyKB == O.MaxBodyKB && MaxConnections == O.MaxConnections &&
           MaxPerAddress == O.MaxPerAddress && IdleTimeout == O.IdleTimeout && RequestDeadline == O.RequestDeadline &&
           HeaderDeadline == O.HeaderDeadline && WrongKeysPerMinute == O.WrongKeysPerMinute && HostNames == O.HostNames;
}

THttpServerOptions HttpServerOptionsFromIni(TAppIniFile* Ini)
{
    THttpServerOptions o;
    // Without settings the result keeps the defaults of THttpServerOptions.
    if (!Ini)
        return o;
    o.Active = Ini->HTTPServerActive();
    o.Port = Ini->HTTPServerPort();
    o.BindAddress = HttpServerBindAddress(Ini);
    o.AccessToken = HttpServerAccessToken(Ini);
    o.MaxBodyKB = HttpServerMaxBodyKB(Ini);
    o.MaxConnections = HttpServerMaxConnections(Ini);
    o.MaxPerAddress = HttpServerMaxPerAddress(Ini);
    o.IdleTimeout = HttpServerIdleTimeout(Ini);
    o.RequestDeadline = HttpServerRequestDeadline(Ini);
    o.HeaderDeadline = HttpServerHeaderDeadline(Ini);
    o.WrongKeysPerMinute = HttpServerWrongKeysPerMinute(Ini);
    o.HostNames = HttpServerHostNames(Ini);
    return o;
}

// Returns an empty text on success. Port is written only then, so a caller's value survives a
// refusal. " 8080 " gives 8080, while "0", "65536" and "abc" give the error.
QString HttpServerPortError(const QString& PortText, quint16& Port)
{
    bool ok = false;
    const uint p = PortText.trimmed().toUInt(&ok);
    if (!ok || p == 0 || p > 65535)
        return QStringLiteral("Неверно указан порт HTTP-сервера: ") + PortText;
    Port = quint16(p);
    return QString();
}

// Checks what Start needs and gives the first problem found, or an empty text. The port comes
// first, so Port may already be filled in when a later check fails.
QString HttpServerOptionsError(const THttpServerOptions& O, quint16& Port)
{
    // The exact text "0" asks the system for any free port. HttpServerPortError refuses it, so it
    // has to be caught before that call.
    if (O.Port.trimmed() == QLatin1String("0")) {
        Port = 0;
    } else if (const QString e = HttpServerPortError(O.Port, Port); !e.isEmpty()) {
        return e;
    }
    // An empty address means the loopback one; Start makes the same substitution. inet_pton takes
    // dotted IPv4 only, so a name such as "localhost" is an error here.
    const QByteArray host = (O.BindAddress.isEmpty() ? QStringLiteral("127.0.0.1") : O.BindAddress).toLatin1();
    in_addr a{};
    if (inet_pton(AF_INET, host.constData(), &a) != 1)
        return QStringLiteral("Неверно указан адрес HTTP-сервера: ") + O.BindAddress;
    if (O.AccessToken.trimmed().isEmpty())
        return QStringLiteral("Не задан ключ доступа HTTP-сервера");
    if (const QString k = HttpKeyError(O.AccessToken); !k.isEmpty())
        return k;
    // Zero would not mean "no limit" throughout: with MaxPerAddress at 0 no request would ever get
    // its turn, and with MaxConnections at 0 no connection would find a place.
    if (O.MaxBodyKB <= 0 || O.MaxConnections <= 0 || O.MaxPerAddress <= 0 || O.IdleTimeout <= 0 || O.RequestDeadline <= 0 ||
        O.HeaderDeadline <= 0 || O.WrongKeysPerMinute <= 0)
        return QStringLiteral("Неверно указаны ограничения HTTP-сервера");
    return QString();
}

// ---------------------------------------------------------------- replies

QByteArray HttpErrorEnvelope(const QString& Message)
{
    // The envelope is put together as text, so the message has to pass through EscapeString before
    // it stands between the quotes.
    return QByteArrayLiteral("{\"RESULT\":\"ERROR\",\"RESULT_TEXT\":\"") + EscapeString(Message).toUtf8() +
           QByteArrayLiteral("\"}");
}

QString HttpMaskForLog(const QString& Body)
{
    // The personal values; the secrets are every log's (core/SecretMask.h).
    return MaskSecrets(MaskJsonPairs(Body, QStringLiteral("EMAIL|RECEPT_[A-Z_]*|MARK_BARCODE|EGAISSIGN")));
}

// ---------------------------------------------------------------- attachments

namespace {
// The frame's attachment of the request this thread answers, when it lends it.
thread_local THttpAttachment* t_lender = nullptr;
}  // namespace

// Either borrows the attachment that dispatch lent on this thread or takes one of its own from the
// pool. m_unwinding records how many exceptions were in flight at this point, so that the
// destructor can tell a failure of its own scope from an older one.
THttpAttachment::THttpAttachment(THttpServer* Server) : m_server(Server), m_unwinding(std::uncaught_exceptions())
{
    // A loan goes to one borrower at a time. A second attachment made while the first is still on
    // loan finds m_lent set and takes its own lease, so two users never share one link.
    if (t_lender && t_lender->m_server == Server && !t_lender->m_lent) {
        m_lender = t_lender;
        m_lender->m_lent = true;
        m_use = &m_lender->m_lease;
        return;
    }
    // Only a lease of its own is registered with the server. A borrowed one is already on the list
    // through its lender, and Stop uses that list to find the links to cut.
    m_lease = TakeAttachmentAs(Server->Model(), Server->UserID(), std::max(1, Server->Options().RequestDeadline) * 1000);
    m_server->AddAttachment(m_lease.AttachmentID());
}

// Gives back the loan or takes its own link off the server's list. The list entry goes before the
// lease member is destroyed, so Stop does not pick up a link that has already been returned.
THttpAttachment::~THttpAttachment()
{
    if (std::uncaught_exceptions() > m_unwinding) {
        // The request failed: a link the failure (or a stop) cut is not kept.
        try {
            // For a borrower this tests the lender's lease, and it has to happen here: dispatch
            // catches the exception, so by the time the lender is destroyed no exception is in
            // flight and its own test is skipped.
            m_use->DB()->Ping();
        } catch (...) {
            m_use->Discard();
        }
    }
    if (m_lender) {
        m_lender->m_lent = false;
        return;
    }
    m_server->RemoveAttachment(m_lease.AttachmentID());
}

// Makes Lender the one that new attachments on this thread borrow from. The previous lender is
// remembered and put back at the end, so lendings may nest as long as they end in reverse order.
THttpAttachment::TLending::TLending(THttpAttachment* Lender) : m_previous(t_lender)
{
    t_lender = Lender;
}

THttpAttachment::TLending::~TLending()
{
    t_lender = m_previous;
}

// ---------------------------------------------------------------- the daemon

namespace {
using Clock = std::chrono::steady_clock;

// One connection as the deadline watch and the room-making see it.
struct TConnState {
    int Fd = -1;
    int64_t Opened = 0;             // steady clock, ns
    // Since, Busy and Keyed are atomic because the connection's thread writes them without Lock
    // while the watch and makeRoom read them.
    std::atomic<int64_t> Since{0};  // opening, or the previous answer (ns)
    std::atomic<bool> Busy{false};  // its request arrived whole: waiting its turn or being answered
    std::atomic<bool> Keyed{false}; // it has shown the right key
    bool Cut = false;               // cut by the watch or dropped for room (under the lock)
};

// Wrong keys of one address.
struct TKeyGuard {
    // Counts only the wrong keys answered 401. Those sent during a wait or after the budget is
    // spent do not add to it.
    int Fails = 0;
    int DelayS = 0;
    Clock::time_point Until;
    Clock::time_point Last;
    bool Logged = false;
};

// The tenth wrong key is still answered 401, but it starts the first wait.
constexpr int kFreeWrongKeys = 10;
constexpr int kMaxKeyWaitS = 300;
// An address with no wrong key for this long starts anew.
constexpr auto kForgetAddress = std::chrono::minutes(15);
constexpr auto kBudgetWindow = std::chrono::seconds(60);
// Distinct addresses counted for the budget's log line, at most.
constexpr size_t kBudgetAddresses = 100000;

// Rounds up so that a sender is not told to come back too early: 1500 ms left gives 2 seconds,
// 1000 ms gives 1. A time already past gives 0.
int SecondsUntil(Clock::time_point T, Clock::time_point Now)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(T - Now).count();
    return left > 0 ? int((left + 999) / 1000) : 0;
}

// Whether the socket holds the whole headers of a request not read yet: a
// connection whose thread has not run so far, not a slow one.
bool HeadersWaiting(int Fd)
{
    // MSG_PEEK leaves the bytes for the daemon to read, and MSG_DONTWAIT keeps makeRoom from
    // blocking while it holds Lock. Headers longer than the buffer do not count as waiting.
    char buf[8192];
    const ssize_t n = ::recv(Fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && QByteArray::fromRawData(buf, n).contains("\r\n\r\n");
}
}  // namespace

// The state shared by the daemon's threads, the watch and the owner. Lock guards the connections,
// TurnLock the running requests and GuardLock the wrong keys; no code here holds two of them at
// once, and new code should keep it so. The limits, the key and the host names have no lock
// because Start sets them before the daemon's threads exist.
struct THttpServer::Impl {
    THttpServer* Self = nullptr;
    QByteArray Expected;  // "Bearer <key>"
    int64_t MaxBody = 0;
    int MaxConnections = 0;
    int MaxPerAddress = 0;
    int WrongKeysPerMinute = 0;
    std::chrono::milliseconds Deadline{10000};
    std::chrono::milliseconds HeaderDeadline{5000};
    // Atomic because Start stores it when the daemon may already be answering, while hostAllowed
    // reads it on connection threads.
    std::atomic<quint16> Port{0};  // the bound one (set once the daemon listens)
    QSet<QByteArray> Hosts;  // lower-case names and addresses "Host" may give

    std::mutex Lock;
    std::unordered_map<struct MHD_Connection*, std::unique_ptr<TConnState>> Conns;
    // Kept apart from Conns.size() because a cut connection stays in Conns until the daemon
    // reports it closed, though its place is free at once.
    int Live = 0;  // connections of Conns not cut
    std::condition_variable Wake;
    bool Stopping = false;
    std::thread Watch;
    std::atomic<int> Cut{0};
    std::atomic<int> Dropped{0};

    // The requests of each address running now.
    std::mutex TurnLock;
    std::condition_variable TurnFree;
    // Keyed by the IPv4 address as it stands in the socket address. An entry is removed when its
    // count falls to zero, so the map does not grow with every address ever seen.
    std::unordered_map<uint32_t, int> Running;
    bool TurnsStopping = false;
    std::atomic<int> Queued{0};
    std::atomic<int> Busy503{0};

    std::mutex GuardLock;
    std::unordered_map<uint32_t, TKeyGuard> Guards;
    // The budget of wrong keys of all addresses: this minute's count.
    Clock::time_point BudgetStart;
    int BudgetUsed = 0;
    int BudgetRefused = 0;
    bool BudgetLogged = false;
    std::unordered_set<uint32_t> BudgetAddresses;

    // The server's clock (a test may drive its own).
    Clock::time_point now() const { return Self->Now ? Self->Now() : Clock::now(); }
    int64_t nowNs() const
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
    }

    void notice(const QString& Message)
    {
        if (Self->OnNotice)
            Self->OnNotice(Message);
        else
            TLogFile(kHttpServerLog, kHttpServerLogLimit).AddStr(Message);
    }

    // A wrong key from the address: 0 when it is answered 401 (and counted),
    // else the seconds its sender is to wait (429): the address's own wait
    // after ten wrong keys, or the rest of a minute whose budget is spent.
    int wrongKey(uint32_t Address, const QString& Text)
    {
        // Messages are gathered under GuardLock and sent after it is released, so neither the log
        // file nor a notice handler holds up other threads that check keys.
        QStringList tell;
        int wait = 0;
        {
            std::lock_guard<std::mutex> l(GuardLock);
            const auto now = this->now();
            // Past 10000 entries, drops those whose wait is over and which have either fewer than
            // ten failures or 15 quiet minutes. An address with ten or more recent failures stays,
            // since dropping it would start its waits again from one second.
            if (Guards.size() > 10000)
                for (auto it = Guards.begin(); it != Guards.end();)
                    it = it->second.Until < now && (it->second.Fails < kFreeWrongKeys || now - it->second.Last > kForgetAddress)
                             ? Guards.erase(it)
                             : std::next(it);
            TKeyGuard& g = Guards[Address];
            // A quiet address starts from zero, but only when its wait has run out as well.
            if (g.Fails > 0 && now - g.Last > kForgetAddress && g.Until < now)
                g = TKeyGuard();
            // A wrong key sent during the wait neither lengthens it nor uses up the common budget.
            if (g.Until > now) {
                wait = SecondsUntil(g.Until, now);
            } else {
                // The minute is not a clock minute: it begins with the first wrong key that
                // reaches this point after the previous one ran out.
                if (now - BudgetStart >= kBudgetWindow) {
                    BudgetStart = now;
                    BudgetUsed = BudgetRefused = 0;
                    BudgetLogged = false;
                    BudgetAddresses.clear();
                }
                if (BudgetAddresses.size() < kBudgetAddresses)
                    BudgetAddresses.insert(Address);
                // With a budget of 100, the first 100 wrong keys of the minute are counted against
                // their addresses and the 101st, from whatever address, is told to wait. That
                // refusal leaves the address's own count as it was.
                if (BudgetUsed >= WrongKeysPerMinute) {
                    ++BudgetRefused;
                    // At least 1, because the caller takes 0 as "answer 401".
                    wait = std::max(1, SecondsUntil(BudgetStart + kBudgetWindow, now));
                    if (!BudgetLogged) {
                        BudgetLogged = true;
                        tell << QStringLiteral("HTTP-сервер: неверных ключей доступа со всех адресов больше %1 за минуту "
                                               "(адресов: %2); до конца минуты запросы с неверным ключом отклоняются")
                                    .arg(WrongKeysPerMinute)
                                    .arg(BudgetAddresses.size());
                    }
                } else {
                    ++BudgetUsed;
                    g.Last = now;
                    // The wait doubles with each further failure up to the limit: the 10th wrong
                    // key sets 1 second, the 11th 2, the 12th 4, the 18th 256 and the 19th 300
                    // instead of 512. The current request still returns 0; the wait holds for
                    // those that follow.
                    if (++g.Fails >= kFreeWrongKeys) {
                        g.DelayS = g.DelayS == 0 ? 1 : std::min(g.DelayS * 2, kMaxKeyWaitS);
                        g.Until = now + std::chrono::seconds(g.DelayS);
                        if (!g.Logged)
                            tell << QStringLiteral("HTTP-сервер: с адреса ") + Text + QStringLiteral(" ") +
                                        QString::number(kFreeWrongKeys) +
                                        QStringLiteral(" неверных ключей доступа; его запросы с неверным ключом ждут (до 5 минут)");
                        g.Logged = true;
                    }
                }
            }
        }
        for (const QString& m : tell)
            notice(m);
        return wait;
    }

    // Waits for the address's turn; false when it did not come in time.
    bool enterTurn(uint32_t Address)
    {
        std::unique_lock<std::mutex> l(TurnLock);
        // Also true when the server stops, so that waiting threads wake up and leave; the check
        // after the loop then turns that into a refusal. Reading Running[Address] creates an entry
        // at zero, which is why the timeout path erases it.
        const auto free = [&] { return TurnsStopping || Running[Address] < MaxPerAddress; };
        if (!free()) {
            ++Queued;
            // On the server's clock, looked at again at least every 100 ms.
            const auto until = now() + Deadline;
            while (!free()) {
                const auto left = until - now();
                if (left <= Clock::duration::zero()) {
                    if (Running[Address] == 0)
                        Running.erase(Address);
                    return false;
                }
                TurnFree.wait_for(l, std::min<Clock::duration>(left, std::chrono::milliseconds(100)));
            }
        }
        if (TurnsStopping)
            return false;
        // Each true answer must be matched by one leaveTurn, or the address loses that place until
        // the next Start. Access does this with a guard object.
        ++Running[Address];
        return true;
    }
    void leaveTurn(uint32_t Address)
    {
        {
            std::lock_guard<std::mutex> l(TurnLock);
            auto it = Running.find(Address);
            if (it != Running.end() && --it->second <= 0)
                Running.erase(it);
        }
        // Waiters of different addresses share this condition. Waking just one could pick a thread
        // whose address is still full, so all of them look again.
        TurnFree.notify_all();
    }

    // Checks the name the client used against the set made by ServerHosts. "PC1.:8080" is lowered,
    // its port compared with the bound one and cut off, and the final dot removed, which leaves
    // "pc1". A header without a port is judged by its name alone.
    bool hostAllowed(const char* Header) const
    {
        if (!Header)
            return true;  // HTTP/1.0 without "Host"
        QByteArray h = QByteArray(Header).trimmed().toLower();
        if (h.startsWith('['))
            return false;  // an IPv6 literal: the server listens on IPv4 alone
        const qsizetype colon = h.lastIndexOf(':');
        if (colon >= 0) {
            bool ok = false;
            const uint port = h.mid(colon + 1).toUInt(&ok);
            if (!ok || port != Port)
                return false;
            h.truncate(colon);
        }
        if (h.endsWith('.'))
            h.chop(1);
        return Hosts.contains(h);
    }

    // Under Lock.
    void cut(TConnState& St)
    {
        // The daemon sees the end of the stream and closes the connection itself.
        ::shutdown(St.Fd, SHUT_RDWR);
        // Marks the place as given up, so the connection is not cut a second time and
        // ConnectionNotice does not lower Live again when it closes.
        St.Cut = true;
        --Live;
    }

    // Runs on its own thread from Start to Stop. wait_for releases Lock while it sleeps, so
    // connections can come and go between two rounds; a notify from Stop ends the sleep early.
    void watch()
    {
        std::unique_lock<std::mutex> l(Lock);
        while (!Stopping) {
            Wake.wait_for(l, std::chrono::milliseconds(100));
            const int64_t now = nowNs();
            const int64_t keyed = std::chrono::duration_cast<std::chrono::nanoseconds>(Deadline).count();
            const int64_t unkeyed = std::chrono::duration_cast<std::chrono::nanoseconds>(HeaderDeadline).count();
            // A connection being answered is exempt: the deadline limits how long a client takes
            // to send a request, not how long the answer takes. Since starts again after each
            // answer, so a kept-open connection that sends nothing is cut too. Without the key the
            // shorter header deadline is meant to apply, by default 5 seconds against 10.
            for (auto& [c, st] : Conns)
                if (!st->Busy.load() && !st->Cut && now - st->Since.load() > (st->Keyed.load() ? keyed : unkeyed)) {
                    cut(*st);
                    ++Cut;
                }
        }
    }

    // A place for a new connection (under Lock): false when every place is
    // held by a connection that has shown the key.
    bool makeRoom()
    {
        if (Live < MaxConnections)
            return true;
        // The oldest one that has not shown the key, passing over one whose
        // whole headers wait in its socket (its thread has not run yet).
        std::vector<TConnState*> candidates;
        for (auto& [c, st] : Conns)
            if (!st->Cut && !st->Keyed.load() && !st->Busy.load())
                candidates.push_back(st.get());
        // Oldest first: the connection that has had the most time to show its key is the first to
        // go.
        std::sort(candidates.begin(), candidates.end(),
                  [](const TConnState* A, const TConnState* B) { return A->Opened < B->Opened; });
        for (TConnState* st : candidates) {
            if (HeadersWaiting(st->Fd))
                continue;
            // cut lowers Live at once, so the newcomer has its place even though the dropped
            // socket closes a little later.
            cut(*st);
            ++Dropped;
            return true;
        }
        return false;
    }

    // Called on the connection's own thread, while it lives.
    static TConnState* state(struct MHD_Connection* C)
    {
        // The socket context is the pointer ConnectionNotice stored when the connection opened.
        // Conns owns the object, so the pointer must not be kept beyond the connection.
        const union MHD_ConnectionInfo* ci = MHD_get_connection_info(C, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return ci ? static_cast<TConnState*>(ci->socket_context) : nullptr;
    }
    void setBusy(struct MHD_Connection* C, bool Busy)
    {
        TConnState* st = state(C);
        if (!st)
            return;
        // The time is renewed before Busy is cleared. In the other order the watch could see an
        // idle connection with its old time and cut it right after a long answer.
        if (!Busy)
            st->Since = nowNs();
        st->Busy = Busy;
    }
};

namespace {
// What the daemon keeps for one request while its body arrives.
struct TConnRequest {
    QByteArray Target;
    QByteArray Body;
    uint32_t Address = 0;
    // libmicrohttpd calls Access first with the headers alone; this tells that call from the later
    // ones.
    bool Started = false;
    bool TooLarge = false;
};

// Allocates the request's record as soon as the request line is known. libmicrohttpd hands the
// returned pointer to Access through ConCls, and Completed deletes it.
void* UriLog(void*, const char* Uri, struct MHD_Connection*)
{
    auto* r = new TConnRequest;
    r->Target = Uri ? QByteArray(Uri) : QByteArray();
    return r;
}

// Runs when a request ends, whether answered or broken off, so the record is freed either way.
// Clearing Busy puts the connection back under the watch while it waits for its next request.
void Completed(void* Cls, struct MHD_Connection* C, void** ConCls, enum MHD_RequestTerminationCode)
{
    delete static_cast<TConnRequest*>(*ConCls);
    *ConCls = nullptr;
    static_cast<THttpServer::Impl*>(Cls)->setBusy(C, false);
}

// Holds Lock because makeRoom looks through Conns and may cut one of them. MHD_NO makes the daemon
// close the new connection.
MHD_Result AcceptPolicy(void* Cls, const struct sockaddr*, socklen_t)
{
    auto* impl = static_cast<THttpServer::Impl*>(Cls);
    std::lock_guard<std::mutex> l(impl->Lock);
    return impl->makeRoom() ? MHD_YES : MHD_NO;
}

// Keeps Conns and Live in step with the daemon's connections. The map holds each state by
// unique_ptr, so the pointer given to the daemon stays valid when the map grows.
void ConnectionNotice(void* Cls, struct MHD_Connection* C, void** Context, enum MHD_ConnectionNotificationCode Code)
{
    auto* impl = static_cast<THttpServer::Impl*>(Cls);
    std::lock_guard<std::mutex> l(impl->Lock);
    if (Code == MHD_CONNECTION_NOTIFY_STARTED) {
        const union MHD_ConnectionInfo* fd = MHD_get_connection_info(C, MHD_CONNECTION_INFO_CONNECTION_FD);
        auto st = std::make_unique<TConnState>();
        st->Fd = fd ? int(fd->connect_fd) : -1;
        st->Opened = impl->nowNs();
        st->Since = st->Opened;
        *Context = st.get();
        impl->Conns[C] = std::move(st);
        ++impl->Live;
    } else {
        *Context = nullptr;
        const auto it = impl->Conns.find(C);
        if (it != impl->Conns.end()) {
            // A cut connection was already taken off Live by cut.
            if (!it->second->Cut)
                --impl->Live;
            impl->Conns.erase(it);
        }
    }
}

// Queues one reply. The body is copied because R may be gone before the daemon has sent it, and
// destroying the response gives up only this function's reference, not the one held by the queue.
MHD_Result Send(struct MHD_Connection* C, const THttpReply& R, const char* RetryAfter = nullptr)
{
    struct MHD_Response* resp =
        MHD_create_response_from_buffer(size_t(R.Body.size()), const_cast<char*>(R.Body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!resp)
        return MHD_NO;
    MHD_add_response_header(resp, "Server", "Orvanta");
    if (!R.Body.isEmpty())
        MHD_add_response_header(resp, "Content-Type",
                                R.Json ? "application/json; charset=UTF-8" : "text/plain; charset=UTF-8");
    if (RetryAfter)
        MHD_add_response_header(resp, "Retry-After", RetryAfter);
    const MHD_Result ret = MHD_queue_response(C, uint(R.Status), resp);
    MHD_destroy_response(resp);
    return ret;
}

THttpReply Refusal(int Status, const QString& Text)
{
    return {Status, Text.toUtf8(), false};
}

// The checks made as soon as the headers have arrived.
MHD_Result CheckHeaders(THttpServer::Impl* impl, struct MHD_Connection* C, TConnRequest* R)
{
    // Stays 0 for a client without an IPv4 address; such clients would share one wrong-key guard
    // and one set of turns.
    uint32_t address = 0;
    QString addressText;
    if (const union MHD_ConnectionInfo* ci = MHD_get_connection_info(C, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        ci && ci->client_addr && ci->client_addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(ci->client_addr);
        address = in->sin_addr.s_addr;
        char buf[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
        addressText = QString::fromLatin1(buf);
    }
    R->Address = address;
    // Browsers add this header to requests made by pages of other sites, so its mere presence is
    // refused, whatever its value.
    if (MHD_lookup_connection_value(C, MHD_HEADER_KIND, "Origin"))
        return Send(C, Refusal(403, QStringLiteral("Запросы со страниц браузера не принимаются")));
    if (!impl->hostAllowed(MHD_lookup_connection_value(C, MHD_HEADER_KIND, "Host")))
        return Send(C, Refusal(403, QStringLiteral("Неверный адрес сервера в заголовке Host")));
    const char* auth = MHD_lookup_connection_value(C, MHD_HEADER_KIND, "Authorization");
    // A missing header counts as an empty text and cannot match, since Expected starts with
    // "Bearer ". wrongKey is asked only after a mismatch, so a client with the right key is
    // answered even while its address is waiting.
    if (!SameSecret(auth ? QByteArray(auth) : QByteArray(), impl->Expected)) {
        if (const int wait = impl->wrongKey(address, addressText); wait > 0) {
            const QByteArray retry = QByteArray::number(wait);
            return Send(C, Refusal(429, QStringLiteral("Слишком много неверных ключей доступа, повторите запрос позже")),
                        retry.constData());
        }
        return Send(C, Refusal(401, QStringLiteral("Неверный ключ доступа")));
    }
    // From here on the longer request deadline applies and makeRoom passes this connection over.
    if (TConnState* st = THttpServer::Impl::state(C))
        st->Keyed = true;
    // Refuses a declared size before the body is sent. With MaxBodyKB at 1 the limit is 1024, so
    // 1024 passes and 1025 does not. A body without this header is measured by Access as it
    // arrives.
    if (const char* len = MHD_lookup_connection_value(C, MHD_HEADER_KIND, "Content-Length")) {
        bool ok = false;
        const qint64 n = QByteArray(len).trimmed().toLongLong(&ok);
        if (ok && n > impl->MaxBody)
            return Send(C, Refusal(413, QStringLiteral("Тело запроса слишком велико")));
    }
    return MHD_YES;
}

// Called several times for one request: once with the headers, then for each piece of the body,
// and last with an empty piece, when the request is answered. MHD_YES without a queued reply asks
// the daemon to go on.
MHD_Result Access(void* Cls, struct MHD_Connection* C, const char*, const char*, const char*, const char* UploadData,
                  size_t* UploadSize, void** ConCls)
{
    auto* impl = static_cast<THttpServer::Impl*>(Cls);
    auto* r = static_cast<TConnRequest*>(*ConCls);
    if (!r)
        return MHD_NO;
    if (!r->Started) {
        r->Started = true;
        return CheckHeaders(impl, C, r);
    }
    if (*UploadSize != 0) {
        if (!r->TooLarge) {
            // Once over the limit the stored part is released and the rest is read and thrown
            // away. The 413 waits for the last call, because libmicrohttpd takes no reply in the
            // middle of an upload.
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
        return Send(C, Refusal(413, QStringLiteral("Тело запроса слишком велико")));
    // Set before the wait for a turn; otherwise the watch would count the time in the queue as the
    // client's delay and could cut the connection.
    impl->setBusy(C, true);
    // The address's other requests first.
    if (!impl->enterTurn(r->Address)) {
        // Reached when the wait ran out and also when Stop ended it, so the counter covers both.
        ++impl->Busy503;
        return Send(C, Refusal(503, QStringLiteral("Слишком много одновременных запросов с этого адреса, повторите запрос позже")),
                    "1");
    }
    // Gives the turn back on every way out of the function, after the reply has been queued.
    struct TTurn {
        THttpServer::Impl* I;
        uint32_t A;
        ~TTurn() { I->leaveTurn(A); }
    } turn{impl, r->Address};
    const THttpReply reply = impl->Self->Handle(QString::fromUtf8(r->Target), r->Body);
    return Send(C, reply);
}

// The names and addresses under which this server may be asked.
QSet<QByteArray> ServerHosts(const QString& Bind, const QString& Extra)
{
    QSet<QByteArray> hosts;
    const QByteArray bind = Bind.toLatin1();
    in_addr a{};
    inet_pton(AF_INET, bind.constData(), &a);
    const uint32_t host = ntohl(a.s_addr);
    hosts << bind;
    if ((host >> 24) == 127) {
        hosts << "localhost" << "127.0.0.1";
    } else {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0 && name[0]) {
            const QByteArray n = QByteArray(name).toLower();
            // Both the full and the short name are accepted: "pc1.shop.local" adds itself and
            // "pc1".
            hosts << n << n.left(n.indexOf('.') < 0 ? n.size() : n.indexOf('.'));
        }
    }
    if (host == INADDR_ANY) {
        hosts << "localhost";
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            for (ifaddrs* i = list; i; i = i->ifa_next)
                if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
                    char buf[INET_ADDRSTRLEN] = {};
                    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
                    hosts << QByteArray(buf);
                }
            ::freeifaddrs(list);
        }
    }
    // Commas, semicolons and spaces all separate names: "PC1; pc2,pc3" gives pc1, pc2 and pc3.
    // They are lowered because hostAllowed lowers the header.
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    for (const QString& n : Extra.split(sep, Qt::SkipEmptyParts))
        hosts << n.trimmed().toLower().toLatin1();
    return hosts;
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

// Takes over the connection parameters and the user that requests work under. Call it while the
// server is stopped, since running requests read both without a lock.
void THttpServer::SetModel(const TFbDatabase& Model, int64_t UserID)
{
    m_model.AssignConnectionParams(Model);
    m_userID = UserID;
}

int THttpServer::CutByDeadline() const
{
    return d->Cut.load();
}

int THttpServer::Dropped() const
{
    return d->Dropped.load();
}

int THttpServer::Queued() const
{
    return d->Queued.load();
}

int THttpServer::Busy503() const
{
    return d->Busy503.load();
}

// Stops a running server first and throws when the options or the port are refused, so after a
// failure the server is off rather than running with its old options.
void THttpServer::Start(const THttpServerOptions& O)
{
    Stop();
    quint16 port = 0;
    const QString err = HttpServerOptionsError(O, port);
    if (!err.isEmpty())
        throw Exception(err);
    const QString bind = O.BindAddress.isEmpty() ? QStringLiteral("127.0.0.1") : O.BindAddress;
    d->Expected = QByteArrayLiteral("Bearer ") + O.AccessToken.trimmed().toUtf8();
    d->MaxBody = int64_t(O.MaxBodyKB) * 1024;
    d->MaxConnections = O.MaxConnections;
    d->MaxPerAddress = O.MaxPerAddress;
    d->WrongKeysPerMinute = O.WrongKeysPerMinute;
    d->Deadline = std::chrono::milliseconds(int64_t(O.RequestDeadline) * 1000);
    d->HeaderDeadline = std::chrono::milliseconds(int64_t(O.HeaderDeadline) * 1000);
    d->Hosts = ServerHosts(bind, O.HostNames);
    {
        // A restart forgets all waits and the spent budget. The empty start time lies far in the
        // past, so the first wrong key opens a new minute.
        std::lock_guard<std::mutex> l(d->GuardLock);
        d->Guards.clear();
        d->BudgetStart = Clock::time_point();
        d->BudgetUsed = d->BudgetRefused = 0;
        d->BudgetLogged = false;
        d->BudgetAddresses.clear();
    }
    {
        std::lock_guard<std::mutex> l(d->TurnLock);
        d->Running.clear();
        d->TurnsStopping = false;
    }
    // Stop left this true, and the new watch thread would end at once. No watch runs at this
    // point, so Lock is not needed.
    d->Stopping = false;
    d->Live = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    const QByteArray host = bind.toLatin1();
    inet_pton(AF_INET, host.constData(), &addr.sin_addr);
    // One thread per connection, poll() in each (descriptors past 1024 too).
    // Our accept policy keeps MaxConnections places, dropping the oldest
    // connection without the key to make room; the daemon's own limit is a
    // backstop above it that leaves room for the dropped ones to close.
    m_daemon = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC, port, &AcceptPolicy,
        d.get(), &Access, d.get(), MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_CONNECTION_LIMIT,
        uint(O.MaxConnections) * 2u + 64u, MHD_OPTION_CONNECTION_TIMEOUT, uint(O.IdleTimeout), MHD_OPTION_URI_LOG_CALLBACK,
        &UriLog, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &Completed, d.get(), MHD_OPTION_NOTIFY_CONNECTION,
        &ConnectionNotice, d.get(), MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u, MHD_OPTION_END);
    // Thrown before the watch thread is started. Stop returns early without a daemon, so a thread
    // started sooner would never be joined.
    if (!m_daemon)
        throw Exception(QStringLiteral("Не удалось открыть порт ") + QString::number(port) +
                        QStringLiteral(" HTTP-сервера на адресе ") + QString::fromLatin1(host) +
                        QStringLiteral(" (занят или недоступен)"));
    // The port the daemon got (the system's pick when asked for any).
    if (const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT); info && info->port)
        port = info->port;
    d->Port = port;
    d->Watch = std::thread([this] { d->watch(); });
    m_options = O;
    m_port = port;
}

// Ends the server in steps: no new connections, up to WaitMs for the running requests, then their
// database links are cut, and only then are the daemon and the watch stopped. Does nothing when
// the server is not running.
void THttpServer::Stop(int WaitMs)
{
    if (!m_daemon)
        return;
    // No new connections; the running requests get a bounded time, those
    // waiting their turn are answered at once.
    const MHD_socket listen = MHD_quiesce_daemon(m_daemon);
    {
        std::lock_guard<std::mutex> l(d->TurnLock);
        d->TurnsStopping = true;
    }
    d->TurnFree.notify_all();
    QElapsedTimer t;
    t.start();
    // m_running counts the calls inside Handle; requests still waiting for a turn are not among
    // them.
    while (m_running.load() > 0 && t.elapsed() < WaitMs)
        QThread::msleep(10);
    QList<int64_t> cut;
    {
        // A copy, because requests still finishing take their links off the list meanwhile.
        QMutexLocker l(&m_lock);
        cut = m_attachments.values();
    }
    // MHD_stop_daemon waits for the connection threads, so a request held up in a long statement
    // would hold up the stop as well. Cutting its link from a separate connection makes the
    // statement fail and lets the thread return.
    if (m_running.load() > 0 && !cut.isEmpty()) {
        try {
            TFbDatabase db;
            db.AssignConnectionParams(m_model);
            db.Open();
            THardDisconnect::FreeConnections(&db, cut);
            db.Close();
            // A cut one that a request gave back before it noticed is not kept.
            TAttachmentPool::Program().CloseIdle();
        } catch (const Exception& e) {
            // A failure to cut is only logged and the stop goes on; it may then last until the
            // remaining requests end by themselves.
            TLogFile(kHttpServerLog, kHttpServerLogLimit).AddStr(QStringLiteral("Ошибка: ") + e.Message());
        }
    }
    MHD_stop_daemon(m_daemon);
    // Quiescing handed the listening socket back to the caller, who must close it, and may do so
    // only once the daemon has stopped.
    if (listen != MHD_INVALID_SOCKET)
        ::close(listen);
    {
        // The watch thread is still running here, so Stopping and Conns are changed under its
        // lock; it sees the flag when it next wakes.
        std::lock_guard<std::mutex> l(d->Lock);
        d->Stopping = true;
        d->Conns.clear();
        d->Live = 0;
    }
    d->Wake.notify_all();
    if (d->Watch.joinable())
        d->Watch.join();
    m_daemon = nullptr;
    m_port = 0;
}

QString THttpServer::StatusText() const
{
    if (!m_daemon)
        return QString();
    // Shows the port really bound, which differs from the option when that was "0".
    return QStringLiteral("HTTP-сервер: ") +
           (m_options.BindAddress.isEmpty() ? QStringLiteral("127.0.0.1") : m_options.BindAddress) + QLatin1Char(':') +
           QString::number(m_port);
}

void THttpServer::AddAttachment(int64_t ID)
{
    // Requests add and remove their links on their own threads while Stop reads the list.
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
    // Counts this call for as long as it runs, on every way out, so that Stop knows whether to
    // wait.
    struct TCount {
        std::atomic<int>& N;
        explicit TCount(std::atomic<int>& n) : N(n) { ++N; }
        ~TCount() { --N; }
    } count(m_running);
    // The whole target is raised to upper case, so "/test" and "/Test" both reach dispatch as
    // "/TEST".
    const QString path = RawTarget.toUpper();
    std::unique_ptr<TLogFile> log;
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        log = std::make_unique<TLogFile>(kCommandLog, kHttpServerLogLimit);
        log->AddStr(QStringLiteral("procname: ") + path);
    }
    // The body is logged only for a known endpoint, and only after masking.
    if (log && !Body.isEmpty() && FindHttpEndpoint(path))
        log->AddStr(QStringLiteral("request: ") + HttpMaskForLog(QString::fromUtf8(Body)));
    THttpReply reply;
    // No Exception or std::exception may pass from here into libmicrohttpd's C code. The client
    // gets a bare 500, while the message goes to the debug log and to OnException, which runs on
    // this connection's thread.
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

// Reads the rights anew for each request, so a change in the database takes effect without a
// restart. No group means that the user is switched off or gone, and this becomes a 401.
TUserRights THttpServer::userRights(THttpAttachment& Link, TFbTransaction& TR)
{
    // Its statements stay prepared on the attachment for the next request.
    const TUserRights r =
        ReadUserRights(RightsReaderOf([&](const QString& SQL) -> TFbQuery& { return Link.Statement(SQL, &TR); }), m_userID);
    if (r.GroupID == 0)
        throw EHttpRefused(HttpUserOffText(), 401);
    return r;
}

THttpReply THttpServer::dispatch(const QString& Path, const QByteArray& Body)
{
    // Answered before any database work, so it shows that the server and the key are in order even
    // when the database is down.
    if (Path == QLatin1String("/TEST"))
        return {200, QStringLiteral("{\"RESULT\":\"SUCCESS\",\"RESULT_TEXT\":\"Тест пройден\"}").toUtf8(), true};
    const THttpEndpointInfo* endpoint = FindHttpEndpoint(Path);
    if (!endpoint)
        return {404, QByteArray(), false};
    THttpCall call{this, &Body, nullptr, {}};
    // The request's attachment, lent to its endpoint, and the read-only
    // transaction a reading endpoint goes on in.
    std::optional<THttpAttachment> link;
    // The order of these three matters: they are destroyed in reverse, so the transaction ends
    // first, then the lending, and the attachment goes back last.
    std::optional<THttpAttachment::TLending> lending;
    std::optional<TFbTransaction> readTR;
    // Whoever asks, the server's user as the database holds it now: one
    // switched off is refused everything, and one who may not open the
    // windows of these data does not get them from here either.
    try {
        link.emplace(this);
        lending.emplace(&*link);
        readTR.emplace(nullptr, link->DB());
        HttpSetTransaction(*readTR, false);
        readTR->StartTransaction();
        call.ReadTR = &*readTR;
        call.Rights = userRights(*link, *readTR);
        if (!HttpEndpointAllowed(*endpoint, call.Rights))
            throw EHttpRefused(QString::fromUtf8(endpoint->Refusal));
    } catch (const EHttpRefused& e) {
        return {e.Status(), HttpErrorEnvelope(e.Message()), true};
    } catch (const Exception& e) {
        // Failures other than a refusal are answered 200, and the client learns of them from
        // RESULT in the envelope.
        return {200, HttpErrorEnvelope(e.Message()), true};
    }
    // Comes after the rights, so a user who may not use the endpoint gets the refusal even with an
    // empty body.
    if (Body.isEmpty())
        return {400, QStringLiteral("Тело запроса пусто").toUtf8(), false};
    TJson doc;
    bool parsed = false;
    try {
        doc = JsonParse(Body);
        // Valid JSON that is not an object, such as [1], is treated like broken JSON: the endpoint
        // gets a null Doc and must deal with it itself.
        parsed = doc.is_object();
    } catch (const EJsonError&) {
        parsed = false;
    }
    call.Doc = parsed ? &doc : nullptr;
    try {
        // Runs on this same thread, so an attachment the endpoint makes for this server borrows
        // the one lent above.
        return {200, endpoint->Run(call), true};
    } catch (const EHttpRefused& e) {
        return {e.Status(), HttpErrorEnvelope(e.Message()), true};
    } catch (const Exception& e) {
        return {200, HttpErrorEnvelope(e.Message()), true};
    } catch (const std::exception& e) {
        return {200, HttpErrorEnvelope(QString::fromUtf8(e.what())), true};
    }
}

QString HttpUserOffText()
{
    return QStringLiteral("Пользователь, от имени которого работает HTTP-сервер, отключён или удалён: запросы не выполняются");
}

// ---------------------------------------------------------------- the program's server

std::function<void(const QString& Text)> OnHttpServerStatus;

namespace {
// The reason the last start failed, shown as the status while the server is off. CheckHTTPServer
// clears it before each new attempt.
QString g_lastError;

// HTTPSERVER[=port] on the command line: on for this run, the port given or
// the one of the settings.
bool CommandLineServer(QString& Port)
{
    // "-httpserver=8080" matches and captures "8080"; plain "HTTPSERVER" captures nothing, which
    // leaves the port of the settings. The first matching argument wins.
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
    // The text is taken now and carried along, so the GUI thread does not have to ask the server
    // later, when its state may have changed.
    const QString text = HttpServerStatusText();
    OnGuiThread([text] {
        if (OnHttpServerStatus)
            OnHttpServerStatus(text);
    });
}
}  // namespace

// The one server of the program, made on first use. The second static exists to set the error hook
// exactly once; the hook runs on connection threads, so its hint is passed to the GUI thread.
THttpServer& ProgramHttpServer()
{
    static THttpServer server;
    static const bool reporting = [] {
        server.OnException = [](const QString& Message) {
            TLogFile(kHttpServerLog, kHttpServerLogLimit).AddStr(QStringLiteral("Ошибка: ") + Message);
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

// Brings the running server in line with the settings, the command line and the logged-on user. It
// can be called again at any change, since it returns early when nothing differs.
void CheckHTTPServer()
{
    THttpServer& s = ProgramHttpServer();
    TAppIniFile* ini = AppIniFile();
    // The pool serves the background queries too: sized whether or not the server runs.
    if (ini)
        TAttachmentPool::Program().SetMaxSize(AttachmentPoolSize(ini));
    THttpServerOptions o = HttpServerOptionsFromIni(ini);
    QString port;
    if (CommandLineServer(port)) {
        // The command line wins over the settings, even when these have the server off.
        o.Active = true;
        if (!port.isEmpty())
            o.Port = port;
    }
    // The workstation's key: set by hand, kept in the data folder, the shop's
    // one or a new one.
    if (o.Active && o.AccessToken.trimmed().isEmpty())
        o.AccessToken = HttpWorkstationKey(ini, DM() ? DM()->Ini() : nullptr);
    // Filled in by HttpServerPortError inside the comparison below, which then sets it against the
    // port really bound. The order of the conditions matters, because p means nothing until the
    // text has been read.
    quint16 p = 0;
    // Another user logged on: the server restarts as that user.
    const bool same = o.Active == s.Active() &&
                      (!o.Active || (o == s.Options() && HttpServerPortError(o.Port, p).isEmpty() && p == s.Port() &&
                                     s.UserID() == FBUserProgram().GetID()));
    // A failed start leaves the server off while the settings want it on. That counts as a
    // difference, so the next call tries again.
    if (same) {
        // Turned off after a refusal: the refusal is no longer news.
        if (!o.Active && !g_lastError.isEmpty()) {
            g_lastError.clear();
            TellStatus();
        }
        return;
    }
    TLogFile log(kHttpServerLog, kHttpServerLogLimit);
    log.AddStr(QStringLiteral(" set active to ") + (o.Active ? QStringLiteral("True") : QStringLiteral("False")));
    g_lastError.clear();
    try {
        // Stopped before SetModel, because running requests still read the old connection
        // parameters.
        s.Stop();
        if (o.Active) {
            // A workstation's clients need its port: "0" is for tests alone.
            if (const QString e = HttpServerPortError(o.Port, p); !e.isEmpty())
                throw Exception(e);
            if (TDM* dm = DM())
                s.SetModel(*dm->FibDB(), FBUserProgram().GetID());
            s.Start(o);
        }
        log.AddStr(QStringLiteral("-done"));
    } catch (const Exception& e) {
        log.AddStr(e.Message());
        // Kept for HttpServerStatusText, so the status shows why the server is off until the next
        // attempt or until it is turned off.
        g_lastError = QStringLiteral("HTTP-сервер: ") + e.Message();
        CreateHintE(e.Message(), QStringLiteral("Ошибка установки параметров HTTP-сервера"));
    }
    TellStatus();
}
