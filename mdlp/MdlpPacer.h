#pragma once
// The pacing of MDLP requests: every request names its method (the pacing
// name); once a method has drawn a 429 answer during the run, its later
// requests for the same organisation wait until the method's interval has
// passed since that organisation's last answered request of the method.
//
// One pacer serves the main thread and the workers of the MDLP windows: the
// counters of the rate table and the moments are read and written under one
// mutex, which is never held while a request waits.
#include "core/DateTime.h"
#include "mdlp/MdlpClient.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>

struct TSleepRec {
    QString Name;       // upper case
    int Interval = 0;   // ms
    int ErrCNT = 0;     // 429 answers drawn since the program started
};

// The rate table as shipped, in lookup order (ErrCNT 0).
const QList<TSleepRec>& MDLPRateTable();

// Where the pacer reads time and stores moments, and how it waits.
struct TMdlpPacerClock {
    // Milliseconds of a monotonic clock.
    std::function<uint64_t()> Ticks;
    // The moment stored under a key, and storing one (the program's list of
    // named tick counts by default).
    std::function<bool(const QString& Key, uint64_t& Value)> GetSaved;
    std::function<void(const QString& Key, uint64_t Value)> Save;
    // Waits Ms milliseconds: on the main thread window messages are
    // processed meanwhile; the wait ends early when the program ends, the
    // wait window is stopped or the worker is asked to end.
    std::function<void(unsigned Ms, TWaitHandle* WF)> Wait;
    static TMdlpPacerClock System();
};

class TMdlpPacer : public IMdlpPacer {
public:
    explicit TMdlpPacer(TMdlpPacerClock Clock = TMdlpPacerClock::System());

    bool Sleepcheck(const QString& SleepName, int64_t ID_ORG, TWaitHandle* WF) override;
    void SleepCheckSave(const QString& SleepName, int64_t ID_ORG) override;
    void SleepFixErr(const QString& SleepName) override;

    // A copy of the table with its counters.
    QList<TSleepRec> RateTable() const;
    // The wait Sleepcheck would make now (ms; 0 for none), without waiting.
    unsigned PendingWait(const QString& SleepName, int64_t ID_ORG) const;

private:
    TMdlpPacerClock m_clock;
    mutable std::mutex m_mutex;
    QList<TSleepRec> m_table;
};

// The pacer of the application context.
TMdlpPacer& MdlpPacerInstance();

// A date-time text of the service as local time: only the exact form
// "yyyy-mm-dd hh:nn:ss" (19 characters, no zone) is Moscow time (+3) and is
// moved to the computer's zone; any other text is read as it stands (a zone
// it names is honoured); what does not read gives 0.
TDateTime FIXMSKDAteTime(const QString& Value);
