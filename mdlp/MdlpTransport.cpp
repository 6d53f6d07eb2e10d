// The parts of the MDLP client that reach the outside: the HTTP transport
// over the program's client, the system clock, the organisations in the
// database and the configuration in the local settings.
#include "mdlp/MdlpClient.h"

#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/HttpClient.h"
#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// Keeps no fields: each Send builds its own client, so no header or abort of one request reaches
// the next.
class THttpMdlpTransport : public IMdlpTransport {
public:
    TMdlpHttpResponse Send(const TMdlpHttpRequest& Request, const std::function<bool()>& Stop) override
    {
        THTTPSend http;
        // The time-out is the request's deadline: connecting, sending and
        // waiting for the whole answer count against it.
        http.Timeout = Request.TimeoutMs;
        http.Deadline = Request.TimeoutMs;
        http.Document = Request.Body;
        for (const auto& [name, value] : Request.Headers) {
            // The content type goes to MimeType instead of the header list, whatever the letter
            // case of its name; if it occurs twice, the later value stays.
            if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
                http.MimeType = value;
            else
                http.Headers.Add(name + QStringLiteral(": ") + value);
        }
        // The stop check runs beside the exchange and aborts it; the end of
        // the exchange wakes it at once, so no request waits for its tick.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // Stop is called on this second thread and under the mutex, so it must be callable from
        // there, and Send cannot finish while a Stop call is still running. With an empty Stop the
        // thread just waits for done.
        std::thread watcher([&] {
            std::unique_lock lock(m);
            while (!done) {
                if (Stop && Stop()) {
                    http.Abort();
                    return;
                }
                cv.wait_for(lock, std::chrono::milliseconds(100));
            }
        });
        TMdlpHttpResponse out;
        out.Received = http.HTTPMethod(Request.Method, Request.Url);
        {
            // done changes under the mutex, so the watcher cannot miss it between its test and its
            // wait; a missed wake would cost up to 100 ms.
            std::lock_guard lock(m);
            done = true;
        }
        cv.notify_all();
        // Must come before the results are read and the locals die: the watcher holds http, m, cv
        // and done by reference, and destroying an unjoined std::thread terminates the program.
        watcher.join();
        out.Status = http.ResultCode;
        out.Reason = http.ResultString;
        out.Body = http.Document;
        out.Location = http.HeaderValue(QStringLiteral("Location"));
        if (!out.Received) out.Error = http.LastError;
        return out;
    }
};

class TSystemMdlpClock : public IMdlpClock {
public:
    // Only the difference between two readings means anything; unlike Now, the value does not jump
    // when the system time is changed.
    int64_t SteadyMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // The leading :: is needed: a bare Now() would call this method again without end.
    double Now() override { return ::Now(); }
    // Waits in steps of at most 10 ms and asks Stop before each, so 25 ms takes about three steps.
    // A stop returns early without telling the caller, and Ms of zero or less returns without
    // asking Stop. On the application's main thread pending events are handled meanwhile, so other
    // handlers can run inside this call.
    void Sleep(int Ms, const std::function<bool()>& Stop) override
    {
        const int64_t end = SteadyMs() + Ms;
        const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        while (SteadyMs() < end) {
            if (Stop && Stop()) return;
            if (gui) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // The lower bound of 1 covers the end passing while events were handled, when the
            // remainder is zero or negative.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(10, std::max<int64_t>(1, end - SteadyMs()))));
        }
    }
};

std::optional<QString> mdlpTransportTextOrNull(const Variant& v)
{
    if (v.IsNull() || v.IsEmpty()) return std::nullopt;
    return v.ToString();
}
}  // namespace

std::unique_ptr<IMdlpTransport> CreateHttpMdlpTransport() { return std::make_unique<THttpMdlpTransport>(); }
std::unique_ptr<IMdlpClock> CreateSystemMdlpClock() { return std::make_unique<TSystemMdlpClock>(); }

TMdlpOrgReader DatabaseMdlpOrgReader()
{
    // Gives nullopt both without a data module and for an unknown ID_ORG. The at() indexes below
    // follow the column order of the select.
    return [](int64_t ID_ORG) -> std::optional<TMdlpOrg> {
        TDM* dm = DM();
        if (!dm) return std::nullopt;
        const QString sql = QStringLiteral(
            "select o.id, o.name, o.mdlp_sys_id, o.mdlp_client_id, o.mdlp_client_secret from orgs o where o.id = :id");
        TVariantDynArray row;
        const bool mainThread =
            QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (mainThread) {
            row = dm->QueryValues(sql, {Variant(ID_ORG)});
        } else {
            // A worker thread reads on an attachment of its own.
            TFbDatabase db;
            // db is declared before tr, so the transaction is destroyed while its connection still
            // exists; the values outlive both in row.
            db.AssignConnectionParams(*dm->GetFibDB());
            db.Open();
            TFbTransaction tr(nullptr, &db);
            tr.SetParams(false, false, true);
            tr.StartTransaction();
            row = dm->QueryValues(sql, {Variant(ID_ORG)}, &tr);
        }
        // An index past the end reads as an empty Variant, so a query without a row fails the id
        // test below instead of reading out of bounds.
        const auto at = [&row](size_t i) { return i < row.size() ? row[i] : Variant(); };
        if (at(0).IsEmptyOrNull()) return std::nullopt;
        TMdlpOrg org;
        org.ID = ID_ORG;
        org.Name = at(1).ToString();
        org.SysID = mdlpTransportTextOrNull(at(2));
        org.ClientID = mdlpTransportTextOrNull(at(3));
        org.ClientSecret = mdlpTransportTextOrNull(at(4));
        // The local setting wins; the one from FIni is asked only when it is blank after trimming.
        if (TAppIniFile* ini = AppIniFile()) org.ThumbPrint = ini->MDLPThumbPrint(ID_ORG).trimmed();
        if (org.ThumbPrint.isEmpty() && dm->FIni()) org.ThumbPrint = dm->FIni()->GetMDLPThumbPrint(ID_ORG).trimmed();
        return org;
    };
}

// Without local settings the addresses, time-outs, engine and schema folder keep the defaults of
// TMdlpConfig; the sandbox flag and the tokens file are set either way.
TMdlpConfig MdlpConfigFromSettings()
{
    TMdlpConfig c;
    if (TAppIniFile* ini = AppIniFile()) {
        c.ProductionAddress = ini->MDLPApiAddress();
        c.SandboxAddress = ini->MDLPSandboxApiAddress();
        c.Timeout = ini->MDLPTimeout();
        c.TicketTimeout = ini->MDLPTicketTimeout();
        c.CHZEngine = ini->CHZEngine();
        c.XsdFolder = ini->MDLPXsdFolder().trimmed();
    }
    c.Sandbox = AppFlagExists(QStringLiteral("mdlp_sandbox"));
    c.TokensFile = GetAppDataFolder() + QStringLiteral("MDLPTokens.cds");
    return c;
}
