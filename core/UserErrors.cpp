/*
 * Turns an exception into the text the user reads, writes it to the log "errors" and shows it as
 * an alert, with lost connections gathered into one alert per outage. UserErrorText picks the
 * sentence; ReportUserError and ShowUserError build on it. The outage state is shared by all
 * threads under g_outageLock: the first report sets g_outageTold, later alerts with a lost
 * connection's text are swallowed by LostConnectionAlert, and ConnectionRestored resets the state
 * for the next outage. The lock is not recursive, so it is released before any call that takes it
 * again.
 */
#include "core/UserErrors.h"

#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <utility>

namespace {

// Firebird codes read only here.
constexpr int64_t kConvertError = 335544334;       // isc_convert_error
constexpr int64_t kNoDuplicates = 335544349;       // isc_no_dup
constexpr int64_t kForeignKey = 335544466;         // isc_foreign_key
constexpr int64_t kSortError = 335544675;          // isc_sort_err
constexpr int64_t kSortMemoryError = 335544676;    // isc_sort_mem_err
constexpr int64_t kIoCreateError = 335544733;      // isc_io_create_err
constexpr int64_t kIoWriteError = 335544737;       // isc_io_write_err
constexpr int64_t kNumericOutOfRange = 335544916;  // isc_numeric_out_of_range

// The Russian sentence for an error of the database engine, by its codes.
QString engineErrorLead(const EDatabaseError& E)
{
    const QString text = E.Message();
    const auto says = [&](const char* Part) { return text.contains(QLatin1String(Part), Qt::CaseInsensitive); };
    // The first matching test wins, so the order of the tests decides the sentence. The text is
    // searched too, which catches a full disk reported without one of these four codes.
    if (E.HasCode(kSortError) || E.HasCode(kSortMemoryError) || E.HasCode(kIoWriteError) || E.HasCode(kIoCreateError) ||
        says("No space left"))
        return QStringLiteral("Серверу базы данных не хватило места на диске для временных файлов, и запрос остановлен. "
                              "Сузьте условия отбора (склад, товар, даты) или освободите место на диске сервера и "
                              "повторите запрос.");
    // Must stay ahead of the next test: Firebird reports a truncated string under its general
    // arithmetic code together with the precise one, so the sentence about a wrong number would
    // win otherwise.
    if (E.HasCode(FbCodes::StringTruncation) || says("string right truncation"))
        return QStringLiteral("Введенное значение длиннее, чем допускает поле базы данных.");
    if (E.HasCode(kNumericOutOfRange) || E.HasCode(kConvertError) || E.HasCode(FbCodes::ArithmeticError))
        return QStringLiteral("Введенное значение не подходит полю базы данных (неверное число, дата или слишком "
                              "большое значение).");
    if (E.IsLockConflict())
        return QStringLiteral("Данные изменены или заблокированы другим пользователем. Повторите действие позже.");
    if (E.HasCode(FbCodes::UniqueKeyViolation) || E.HasCode(kNoDuplicates))
        return QStringLiteral("Такая запись уже есть в базе данных.");
    if (E.HasCode(kForeignKey))
        return QStringLiteral("Запись связана с другими данными базы данных.");
    return QStringLiteral("Ошибка базы данных.");
}


// One line of the log "errors": the header and the text.
void LogUserError(const QString& Header, QString Text)
{
    // The pair goes first, so that a Windows line end becomes one space and not two.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString head = Header.trimmed();
    SaveToLog(QStringLiteral("errors"), (head.isEmpty() ? QString() : head + QStringLiteral(": ")) + Text);
}

}  // namespace

QString UserErrorText(const Exception& E)
{
    QString lead;
    if (auto* db = dynamic_cast<const EDatabaseError*>(&E)) {
        // Errors the program raises itself carry no engine code: their text is already the user's.
        if (db->ErrorCode() == 0 && db->ErrorCodes().empty())
            return E.Message();
        // Tested before the sentences by code: the text must begin with one of the two
        // lost-connection sentences, because IsLostConnectionText recognises an outage by them.
        if (db->IsConnectionLost())
            return LostConnectionMessage(*db);
        lead = engineErrorLead(*db);
    } else if (dynamic_cast<const EVariantError*>(&E)) {
        lead = QStringLiteral("Значение не того вида, который ожидает программа.");
    } else {
        return E.Message();
    }
    return lead + QStringLiteral("\r\n\r\nПодробности: ") + E.Message();
}

QString ReportUserError(const Exception& E, const QString& Header)
{
    const QString text = UserErrorText(E);
    LogUserError(Header, text);
    return text;
}

void ShowUserError(const Exception& E, const QString& Header, int Sec)
{
    // A lost connection is logged where the outage is told, once a header.
    const QString text = IsLostConnection(E) ? UserErrorText(E) : ReportUserError(E, Header);
    // An empty header becomes a single space for the alert; LostConnectionAlert and LogUserError
    // trim it, so both forms count as no header there.
    const QString head = Header.isEmpty() ? QStringLiteral(" ") : Header;
    // A value the user typed that does not fit is his to correct: a warning.
    if (dynamic_cast<const EInputError*>(&E))
        CreateHintW(text, head, Sec);
    else
        CreateHintE(text, head, Sec);
}


namespace {
// LostConnectionMessage starts with one of these two sentences and IsLostConnectionText looks for
// the same two, so a new wording of the message must be added to both.
const QString kLostLead = QStringLiteral("Потеряно соединение с базой данных.");
const QString kNoLinkLead = QStringLiteral("Нет связи с сервером базы данных.");
const QString kOutageHeader = QStringLiteral("Соединение с базой данных");

// The outage: whether it was reported, its alert, the headers whose alerts
// were dropped (logged once each).
QMutex g_outageLock;
bool g_outageTold = false;
// Becomes null by itself when the alert is destroyed, for instance after the user closes it.
QPointer<QObject> g_outageAlert;
QSet<QString> g_outageLogged;
QString g_outageNotice;
// Set while the outage's own alert is being shown on this thread.
thread_local bool t_showingOutage = false;

// Creates the alert without holding g_outageLock, since LostConnectionNotice takes it. The
// thread's flag is needed because the notice may itself begin with a lost-connection sentence:
// without it CreateHintE would hand the alert back to LostConnectionAlert, which would swallow it.
QObject* showOutageAlert()
{
    const QString text = LostConnectionNotice();
    t_showingOutage = true;
    QObject* alert = CreateHintE(text, kOutageHeader, 0);
    t_showingOutage = false;
    QMutexLocker lock(&g_outageLock);
    // ConnectionRestored may have run on another thread while the alert was being created. It
    // could not know this alert, so nobody else would close it.
    if (g_outageTold) {
        g_outageAlert = alert;
    } else if (alert) {
        alert->deleteLater();  // the connection came back meanwhile
        alert = nullptr;
    }
    return alert;
}
}  // namespace

bool IsLostConnection(const Exception& E)
{
    const auto* db = dynamic_cast<const EDatabaseError*>(&E);
    return db && db->IsConnectionLost();
}

QString LostConnectionMessage(const EDatabaseError& E)
{
    // Either code means the server was not reached; any other lost connection is told as one that
    // broke.
    const bool unreachable = E.HasCode(FbCodes::NetworkError) || E.HasCode(FbCodes::ConnectionRejected);
    return (unreachable ? kNoLinkLead : kLostLead) + QStringLiteral("\r\n\r\nПодробности: ") + E.EngineText();
}

bool IsLostConnectionText(const QString& Text)
{
    const QString t = Text.trimmed();
    return t.startsWith(kLostLead) || t.startsWith(kNoLinkLead);
}

void SetLostConnectionNotice(const QString& Notice)
{
    QMutexLocker lock(&g_outageLock);
    g_outageNotice = Notice;
}

QString LostConnectionNotice()
{
    QMutexLocker lock(&g_outageLock);
    return g_outageNotice.isEmpty() ? kLostLead : g_outageNotice;
}

bool FirstReportOfLostConnection()
{
    QMutexLocker lock(&g_outageLock);
    // Testing and setting happen in one step under the lock, so of two threads reporting at once
    // just one gets true.
    return !std::exchange(g_outageTold, true);
}

QObject* ReportLostConnection(bool Again)
{
    // FirstReportOfLostConnection stands first so that the outage is marked as told even when
    // Again is set. Without Again, a repeated report returns the alert still on screen, or null
    // when it was closed or is not there yet.
    if (!FirstReportOfLostConnection() && !Again) {
        QMutexLocker lock(&g_outageLock);
        return g_outageAlert.data();
    }
    return showOutageAlert();
}

std::optional<QObject*> LostConnectionAlert(const QString& Msg, const QString& Header)
{
    // No value means "show the alert as usual"; a value, even a null pointer, means the alert has
    // been dealt with.
    if (t_showingOutage || !IsLostConnectionText(Msg))
        return std::nullopt;
    bool log = false;
    {
        // This block ends before the log is written and the outage reported, because
        // ReportLostConnection locks the same mutex.
        QMutexLocker lock(&g_outageLock);
        const QString head = Header.trimmed();
        log = !g_outageLogged.contains(head);
        g_outageLogged.insert(head);
    }
    // The engine's words stay in the log; the user reads the outage's alert.
    if (log)
        LogUserError(Header, Msg);
    return ReportLostConnection(false);
}

bool ConnectionRestored()
{
    QPointer<QObject> alert;
    bool told = false;
    {
        // The state is cleared in one go under the lock, so a loss reported right after counts as
        // a new outage and logs its headers afresh. The notice text is kept for that next outage.
        QMutexLocker lock(&g_outageLock);
        told = std::exchange(g_outageTold, false);
        alert = g_outageAlert;
        g_outageAlert.clear();
        g_outageLogged.clear();
    }
    // deleteLater leaves the deletion to the event loop of the alert's own thread, so this may be
    // called from another one.
    if (alert)
        alert->deleteLater();
    return told;
}
