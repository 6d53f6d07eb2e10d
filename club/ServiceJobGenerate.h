#pragma once
// The service events made from the services' weekly templates: for every
// day of a period and every generating template of that day's ISO week day,
// one event unless the pair (day, template) is in the journal already (active
// or cancelled); a template that names one client gives that client as the
// event's only participant. The run holds the named lock
// "GenerateServiceJobJournal", so two workstations never generate at once;
// each new event (with its participant) is committed as it is made, so a stop
// or an error keeps what was made and a second run adds only what is missing.
//
// The rules without a database (the end time, the performer, the plan of a
// period, the items of the period dialog) are here too, for the tests.
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class TMyWait;
class TStatements;

// One generating template with what its service gives.
struct TServiceJobTemplate {
    int64_t ServiceID = 0;        // service_jobs.id
    int64_t TemplateID = 0;       // service_job_tmpl.id
    int WeekDay = 0;              // 1 Monday … 7 Sunday
    int StartSec = -1;            // time of day in seconds; -1: none
    int EndSec = -1;              // -1: none
    int Duration = -1;            // minutes; -1: none
    int64_t TemplatePerformer = 0;
    int64_t ServicePerformer = 0;
    int64_t ClientID = 0;         // the one participant of a personal template
};

// The end of an event in seconds of its day: the template's end when it is
// set and not 00:00, else the start plus the duration (none: the start).
// Past midnight the time of day is kept (22:00 + 180 minutes ends at 01:00).
int ServiceJobEndSec(int StartSec, int EndSec, int Duration);
// Minutes from a start to an end of the day, across midnight when the end
// is earlier (22:00 → 01:00 = 180); equal times give 0.
int ServiceJobDurationMinutes(int StartSec, int EndSec);
// The template's performer when set, else the service's (0: none).
int64_t ServiceJobPerformer(const TServiceJobTemplate& T);

// One event to make.
struct TServiceJobEventPlan {
    QDate Date;
    const TServiceJobTemplate* Template = nullptr;
    int StartSec = 0, EndSec = 0;
    int64_t Performer = 0;  // 0: none
    int64_t ClientID = 0;   // 0: no participant
};

// The templates found by week day (read once per run).
class TServiceJobTemplates {
public:
    // A template without a week day (or with one outside 1…7) is left out.
    void Add(const TServiceJobTemplate& T);
    const std::vector<TServiceJobTemplate>& OfWeekDay(int WeekDay) const;
    int Count() const;

private:
    std::map<int, std::vector<TServiceJobTemplate>> m_byDay;
};

// The event a template gives on a day.
TServiceJobEventPlan ServiceJobEventFor(const TServiceJobTemplate& T, const QDate& Day);

// The events of a period, day after day and template after template in the
// order read; Exists answers whether (day, template) is in the journal. A
// period whose start is after its end gives none.
std::vector<TServiceJobEventPlan> PlanServiceJobEvents(const TServiceJobTemplates& Templates, const QDate& From,
                                                       const QDate& To,
                                                       const std::function<bool(const QDate&, int64_t)>& Exists);

// The items of the period dialog: the dates item Index sets on Today
// (index 0 "Вручную" leaves both as they are).
QStringList ServiceJobPeriodItems();
void ServiceJobPeriodFor(int Index, const QDate& Today, QDate& From, QDate& To);

// ---- with a database

// The statement of the generating templates (active services, auto_journal
// on, a start time and an end time or a duration).
QString ServiceJobTemplatesSQL();
TServiceJobTemplates ReadServiceJobTemplates(TStatements& St);

struct TServiceJobGenerateResult {
    int Added = 0;
    bool Stopped = false;  // stopped by the user: no closing alert
    bool Busy = false;     // another run holds the lock: nothing done
};

// The lock's name and the message a second run gives.
extern const char* const kGenerateServiceJobLock;
QString ServiceJobGenerateBusyText();

// Makes the missing events of the period on the data module's connection.
// Raises "Необходимо указать даты начала и конца периода" for an empty
// date. Wait (may be null) gets the progress by days, "Добавлено: N" and is
// asked to stop after every template and every day. Without Busy or Stopped
// the closing alert "Генерация журнала услуг на период: … завершена.
// Добавлено записей: N" is shown; Busy shows the busy warning.
TServiceJobGenerateResult GenerateServiceJobJournal(const QDate& DateFrom, const QDate& DateTo, TMyWait* Wait = nullptr);
// The same with its own stoppable wait window (the menu's and the journal's run).
TServiceJobGenerateResult GenerateServiceJobJournalWithWait(const QDate& DateFrom, const QDate& DateTo);
