/*
 * Holds back requests of a method that has already drawn an error, and turns date texts of the
 * service into local time. SleepFixErr raises the method's error count, SleepCheckSave stores a
 * moment for the method and organisation, and Sleepcheck combines the two into a wait before the
 * next request. As long as a method's count is zero, its requests go without delay.
 */
#include "mdlp/MdlpPacer.h"

#include "core/Busy.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimeZone>
#include <algorithm>

namespace {
QList<TSleepRec> makeTable()
{
    static const struct {
        const char* Name;
        int Interval;
    } rows[] = {{"SENDDOCUMENT", 500},
                {"SENDDOCUMENT1", 500},
                {"SENDDOCUMENT2", 500},
                {"GETDOCUMENT", 500},
                {"GETDOCUMENTDATA", 500},
                {"GETTICKET", 500},
                {"INCOMEDOCS", 1000},
                {"OUTCOMEDOCS", 1000},
                {"SGTINDOCS", 500},
                {"SGTINS_BY_LIST", 10000},
                {"SGTIN_FILTER", 5000},
                {"SGTIN_ON_HOLD", 500},
                {"PARTNERS_FILTER", 1000},
                {"BRANCH_REGISTER", 500},
                {"BRANCH_FILTER", 500},
                {"AWAITING_WITHDRAWAL", 500},
                {"TRUSTED_ORGS.OPENDETAIL", 1000},
                {"TRUSTED_ORGS.OPEN", 1000},
                {"PUBLIC_SSCC_FULL_HIERARCHY", 30000},
                {"PUBLIC_SGTINS_BY_LIST", 5000},
                {"SSCC_HIERARCHY", 20000},
                {"SSCC_SGTINS", 5000}};
    QList<TSleepRec> out;
    for (const auto& r : rows) out.append(TSleepRec{QString::fromLatin1(r.Name), r.Interval, 0});
    return out;
}

// The moment is kept per organisation, so SGTINDOCS for organisation 12 is stored under
// SGTINDOCS12, while the error count in the table is shared by all organisations.
QString momentKey(const QString& Name, int64_t ID_ORG) { return Name + QString::number(ID_ORG); }

// Without an application object the answer is false, and the wait then processes no events.
bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
}  // namespace

const QList<TSleepRec>& MDLPRateTable()
{
    static const QList<TSleepRec> table = makeTable();
    return table;
}

TMdlpPacerClock TMdlpPacerClock::System()
{
    TMdlpPacerClock c;
    c.Ticks = [] { return GetTickCount64(); };
    c.GetSaved = [](const QString& Key, uint64_t& Value) { return GetSavedTickCount(Key, Value); };
    c.Save = [](const QString& Key, uint64_t) { SaveTickCount(Key); };
    c.Wait = [](unsigned Ms, TWaitHandle* WF) {
        const uint64_t start = GetTickCount64();
        const bool main = onMainThread();
        while (GetTickCount64() - start < Ms) {
            if (AppTerminating() || QCoreApplication::closingDown()) return;
            if (WF && WF->Stopped()) return;
            if (MdlpClient::ThreadTerminated()) return;
            if (main) QCoreApplication::processEvents();
            // If the time runs out between the loop test and this line, the unsigned difference
            // wraps to a huge number; the cap of 5 or 20 ms still keeps the sleep short.
            const uint64_t left = Ms - (GetTickCount64() - start);
            QThread::msleep(unsigned(std::min<uint64_t>(main ? 5 : 20, left)));
        }
    };
    return c;
}

TMdlpPacer::TMdlpPacer(TMdlpPacerClock Clock) : m_clock(std::move(Clock)), m_table(MDLPRateTable()) {}

unsigned TMdlpPacer::PendingWait(const QString& SleepName, int64_t ID_ORG) const
{
    const QString name = SleepName.toUpper();
    if (name.isEmpty()) return 0;
    std::lock_guard lock(m_mutex);
    for (const TSleepRec& r : m_table) {
        if (r.Name != name) continue;
        uint64_t moment = 0;
        if (r.ErrCNT <= 0 || !m_clock.GetSaved(momentKey(name, ID_ORG), moment)) return 0;
        const uint64_t elapsed = m_clock.Ticks() - moment;  // unsigned: a wrap gives a small value
        // With an interval of 500 and 120 ms elapsed the wait is 380 ms; from 500 ms on it is 0.
        return elapsed < uint64_t(r.Interval) ? unsigned(uint64_t(r.Interval) - elapsed) : 0;
    }
    return 0;
}

// True means the name is in the table, even if no wait was due or the wait ended early.
bool TMdlpPacer::Sleepcheck(const QString& SleepName, int64_t ID_ORG, TWaitHandle* WF)
{
    const QString name = SleepName.toUpper();
    if (name.isEmpty()) return false;
    {
        // This lock must be released before PendingWait, which takes the same non-recursive mutex
        // again.
        std::lock_guard lock(m_mutex);
        if (std::none_of(m_table.begin(), m_table.end(), [&](const TSleepRec& r) { return r.Name == name; }))
            return false;
    }
    if (const unsigned wait = PendingWait(name, ID_ORG)) m_clock.Wait(wait, WF);
    return true;
}

void TMdlpPacer::SleepCheckSave(const QString& SleepName, int64_t ID_ORG)
{
    std::lock_guard lock(m_mutex);
    m_clock.Save(momentKey(SleepName, ID_ORG), m_clock.Ticks());
}

void TMdlpPacer::SleepFixErr(const QString& SleepName)
{
    std::lock_guard lock(m_mutex);
    for (TSleepRec& r : m_table)
        if (r.Name == SleepName) {
            ++r.ErrCNT;
            return;
        }
}

QList<TSleepRec> TMdlpPacer::RateTable() const
{
    std::lock_guard lock(m_mutex);
    return m_table;
}

TMdlpPacer& MdlpPacerInstance()
{
    static TMdlpPacer pacer;
    return pacer;
}

TDateTime FIXMSKDAteTime(const QString& Value)
{
    const TDateTime parsed = StrToDateTimeProtected(Value, 0);
    // The length is tested first, so the indexed reads stay inside the text.
    const bool moscowForm = Value.size() == 19 && Value[4] == QLatin1Char('-') && Value[7] == QLatin1Char('-') &&
                            Value[10] == QLatin1Char(' ') && Value[13] == QLatin1Char(':') &&
                            Value[16] == QLatin1Char(':');
    if (!moscowForm || parsed == 0) return parsed;
    // Moscow is UTC+3 all year: take three hours off for universal time.
    QDateTime utc = DateTimeToQDateTime(parsed);
    // The digits are relabelled as UTC without a shift and then moved back: 02:00 on 1 January
    // becomes 23:00 UTC on 31 December, which the last step turns into local time.
    utc = QDateTime(utc.date(), utc.time(), QTimeZone::utc()).addSecs(-3 * 3600);
    return QDateTimeToDateTime(utc.toLocalTime());
}
