/*
 * Sends one HTTP request to a peer and returns the body of its answer as text. The exchange runs
 * on a worker thread while the caller wakes every second to see whether the program is closing,
 * its own thread was asked to stop or the time is up. Failures arrive as exceptions with a Russian
 * message, while a shutdown returns an empty string.
 */
#include "datamodule/HttpPeer.h"
#include "core/HttpStatus.h"
#include "core/OutsideText.h"
#include "settings/HttpSettings.h"

#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/HttpClient.h"
#include "core/LogFile.h"
#include "datamodule/DataModule.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

QString HttpPeerUrl(const QString& Proc, const QString& Host, const QString& Port)
{
    const QString proc = Proc.trimmed();
    if (proc.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        proc.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return proc;
    QString base = Host.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!base.contains(QLatin1String("://")))
        base = QStringLiteral("http://") + base;
    if (!Port.trimmed().isEmpty())
        base += QLatin1Char(':') + Port.trimmed();
    QString path = proc;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return base + QLatin1Char('/') + path;
}

namespace {
// Shared by caller and worker. The worker sets answered, and the caller reads it after join, so
// the flag needs no lock.
struct TExchange {
    THTTPSend http;
    bool answered = false;
};
}  // namespace

QString HttpClientQueryData(const THttpPeerRequest& Request, TAppIniFile* LocalIni)
{
    // In seconds: the request's own value, then the setting, then 60. The HTTP object below takes
    // milliseconds.
    int timeout = Request.Timeout;
    if (timeout <= 0 && LocalIni)
        timeout = LocalIni->HTTPClientTimeout();
    if (timeout <= 0)
        timeout = 60;
    const QString url = HttpPeerUrl(Request.Proc, LocalIni ? LocalIni->HTTPClientHost() : QString(),
                                    LocalIni ? LocalIni->HTTPClientPort() : QString());
    const bool debug = AppFlagExists(QStringLiteral("DEBUG"));
    if (debug)
        SaveToLog(QStringLiteral("httpclientquerydata"), Request.Method + QLatin1Char(' ') + url);

    auto ex = std::make_shared<TExchange>();
    ex->http.MimeType = QStringLiteral("application/json; charset=UTF-8");
    ex->http.Headers.Add(QStringLiteral("Cache-Control: no-cache"));
    ex->http.Headers.Add(QStringLiteral("Accept-Language: ru"));
    // The key the server asks of every request (the shop's key unless one is set here).
    if (const QString token = HttpClientKey(LocalIni, DM() ? DM()->Ini() : nullptr); !token.isEmpty())
        ex->http.Headers.Add(QStringLiteral("Authorization: Bearer ") + token);
    // Document carries the request body out and, after the call, holds the answer.
    ex->http.Document = Request.PostData.toUtf8();
    ex->http.Timeout = timeout * 1000;
    const QString method = Request.Method.isEmpty() ? QStringLiteral("POST") : Request.Method.toUpper();
    // The exchange runs on a worker so that the caller can give up while it waits.
    std::packaged_task<void()> task([ex, method, url] { ex->answered = ex->http.HTTPMethod(method, url); });
    auto done = task.get_future();
    std::thread worker(std::move(task));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    bool finished = false;
    while (!finished) {
        finished = done.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        if (finished)
            break;
        if (QCoreApplication::closingDown() || QThread::currentThread()->isInterruptionRequested()) {
            ex->http.Abort();
            // A std::thread destroyed while still joinable terminates the program, so this early
            // exit has to join as well.
            worker.join();
            return QString();
        }
        // Checked after each one-second wait, so giving up can come about a second late, plus the
        // time the worker needs to stop after Abort.
        if (std::chrono::steady_clock::now() >= deadline) {
            ex->http.Abort();
            break;
        }
    }
    worker.join();
    if (!finished || !ex->answered || ex->http.ResultCode == 0) {
        if (debug)
            SaveToLog(QStringLiteral("httpclientquerydata"), QStringLiteral("Нет подключения к серверу: ") + ex->http.LastError);
        throw Exception(QStringLiteral("Нет подключения к серверу"));
    }
    const QString body = QString::fromUtf8(ex->http.Document);
    // Other success codes count as errors too: a 204 raises.
    if (ex->http.ResultCode != 200) {
        // The status's text in Russian, and the reason the peer's body gives
        // (the status line's own English words stay out).
        const QString why = HttpBodyReason(ex->http.Document);
        QString text = HttpStatusMeaning(ex->http.ResultCode);
        if (!why.isEmpty() && why.compare(ex->http.ResultString.trimmed(), Qt::CaseInsensitive) != 0)
            text += QStringLiteral(": ") + OutsideTextForMessage(why);
        throw Exception(QStringLiteral("Ошибка: ") + QString::number(ex->http.ResultCode) + QStringLiteral(": ") + text);
    }
    if (debug)
        SaveToLog(QStringLiteral("httpclientquerydata"), OutsideTextForLog(body));
    return body;
}
