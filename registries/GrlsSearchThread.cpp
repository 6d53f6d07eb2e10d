/*
 * Fetches the register's result pages one after another on a worker thread and collects their
 * entries. For each page Search calls GrlsFetch, has the page classified, appends its entries and
 * decides whether another page is needed. The outcome is left in the public fields, which are
 * written without a lock and so may be read only after the thread has finished. The wait handle is
 * optional; through it progress goes out and the user's wish to stop comes in.
 */
#include "registries/GrlsSearchThread.h"

#include "core/DataFolder.h"
#include "core/FileUtils.h"
#include "core/HttpClient.h"
#include "core/LogFile.h"
#include "core/Wait.h"

#include <QDir>
#include <QFile>
#include <exception>

namespace {
// Pages the site shows at once (the query asks pageSize=10).
constexpr int kPageSize = 10;
}  // namespace

bool GrlsFetch(TznHTTPSend& Http, const QString& URL, bool Detail, QByteArray& Body, QString& Error)
{
    // Stays null unless the flag file exists, and each later trace step tests it.
    std::unique_ptr<TLogFile> log;
    QString folder;
    if (AppFlagExists(QStringLiteral("grlsfind"))) {
        folder = GetAppDataFolder() + QStringLiteral("logs/grlsfind/");
        QDir().mkpath(folder);
        const QString day = FormatDateTime(QStringLiteral("yyyy.mm.dd"), Now());
        log = std::make_unique<TLogFile>(folder + (Detail ? QStringLiteral("log_detail_") : QStringLiteral("log_")) +
                                             day + QStringLiteral(".log"),
                                         10000000);
        log->AddStr(QStringLiteral("Старт поиска: ") + URL);
    }
    // Search uses one client for all its pages, so the state of the previous request is cleared
    // first.
    Http.Clear();
    const bool ok = Http.HTTPMethod(QStringLiteral("GET"), URL);
    if (!ok) {
        Error = Http.MethodResultText();
        if (log) log->AddStr(QStringLiteral("-ошибка: ") + Error);
        // Body isn't touched on failure, so the caller must go by the result.
        return false;
    }
    Body = Http.Document;
    if (log) {
        // Every page is kept: a second page within the same second gets the next free name.
        const QString name = (Detail ? QStringLiteral("result_detail_") : QStringLiteral("result_")) +
                             FormatDateTime(QStringLiteral("yyyy.mm.dd-hh.nn.ss"), Now()) + QStringLiteral(".html");
        QString file = folder + name;
        if (QFile::exists(file)) file = GetNextFreeFileName(folder, name);
        QFile f(file);
        if (f.open(QIODevice::WriteOnly)) f.write(Body);
        log->AddStr(QStringLiteral("-получен результат: (см.файл: ") + file + QLatin1Char(')'));
    }
    return true;
}

TGrlsSearchThread::TGrlsSearchThread(const QString& pURLTemplate, bool OnlyCurrent, std::shared_ptr<TWaitHandle> Wait,
                                     QObject* Parent)
    : QThread(Parent), URLTemplate(pURLTemplate), FOnlyCurrent(OnlyCurrent), FWait(std::move(Wait))
{
}

// Blocks until run() has returned, because Search still writes to members that are about to be
// destroyed.
TGrlsSearchThread::~TGrlsSearchThread() { wait(); }

bool TGrlsSearchThread::AskStop()
{
    // Once set, StoppedByUser stays set, so every later call also returns true.
    if (FWait && FWait->Perform(WM_WAIT_STOPQUERY) == 1) StoppedByUser = true;
    return StoppedByUser;
}

void TGrlsSearchThread::run()
{
    // An exception leaving run() would end the whole program, so it is turned into text for the
    // window.
    try {
        Search();
    } catch (const std::exception& e) {
        ExceptionText = QString::fromUtf8(e.what());
    } catch (...) {
        ExceptionText = QStringLiteral("Неизвестная ошибка");
    }
}

void TGrlsSearchThread::Search()
{
    if (URLTemplate.isEmpty()) {
        ErrorText = QStringLiteral("Не указан URL запроса");
        return;
    }
    TznHTTPSend http;
    http.ShowWaitForm = false;
    http.FailOnHttpError = true;
    int total = 0, read = 0;
    // A site that stops answering as expected must not be asked forever: at
    // most the pages the total needs and one more, and no empty page.
    for (int page = 1;; ++page) {
        QByteArray body;
        QString error;
        ++PagesRequested;
        if (!GrlsFetch(http, GrlsPageURL(URLTemplate, page), false, body, error)) {
            ErrorText = QStringLiteral("Не могу получить данные с сайта!\r\nВозможно, нет доступа к интернету");
            return;
        }
        // Stored before the stop question and the checks, so the page that ended the search is
        // still at hand.
        LastPage = body;
        if (AskStop()) return;
        const QString text = QString::fromUtf8(body);
        const TGrlsPageCheck check = CheckGrlsPage(text, page == 1);
        switch (check.kind) {
        case TGrlsPageCheck::SiteMessage:
            InfoTitle = QStringLiteral("Получен результат с ответом:");
            InfoText = check.Text;
            return;
        case TGrlsPageCheck::Unrecognised:
            // With text the count span was there but lacked "Найдено:"; without text neither known
            // span was found, and only the flag is set.
            if (!check.Text.isEmpty()) {
                InfoTitle = QStringLiteral("Получен результат с нераспознанным ответом:");
                InfoText = check.Text;
            }
            Unrecognised = true;
            return;
        case TGrlsPageCheck::NoCount:
            WarningText = QStringLiteral("Не найдено количество строк в строке: ") + check.Text;
            Unrecognised = true;
            return;
        case TGrlsPageCheck::Entries:
            break;
        }
        if (page == 1) {
            total = check.Total;
            if (FWait) FWait->Perform(WM_WAIT_SETMAX, 0, total);
            Entries.clear();
        }
        // The filter leaves entries out of Entries but not out of got, so the comparison with
        // total holds with OnlyCurrent as well.
        const int got = ParseGrlsPage(text, FOnlyCurrent, Date(), Entries);
        read += got;
        if (FWait) FWait->Perform(WM_WAIT_SETPOS, Entries.size());
        if (AskStop()) return;
        if (read >= total) return;
        // For a total of 25 the limit is 3 + 1 = 4 pages. If fewer than 25 entries have been read
        // after the fourth, or a page yields none, the search ends as unrecognised and keeps what
        // it has.
        if (got == 0 || page >= (total + kPageSize - 1) / kPageSize + 1) {
            Unrecognised = true;
            return;
        }
    }
}
