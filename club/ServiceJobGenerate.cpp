/*
 * Turns weekly templates into journal rows in two layers. The first layer is plain rules on
 * seconds of the day and on dates, with no database behind them; the second reads the templates
 * once into lists by week day, then walks the period and asks the journal about each day and
 * template just before inserting. Both PlanServiceJobEvents and the real run build an event
 * through ServiceJobEventFor, so a change of rule there reaches the plan and the written rows
 * alike. Times travel as whole seconds with -1 for none and IDs with 0 for none, and turn back
 * into database values only at the insert.
 */
#include "club/ServiceJobGenerate.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"

#include <cmath>
#include <memory>

// The text itself is what two runs collide on, so all workstations must use the same one.
const char* const kGenerateServiceJobLock = "GenerateServiceJobJournal";

namespace {
constexpr int kDaySec = 24 * 3600;

// Seconds of the day from the fraction of a date-time value, or -1 for a missing or null field.
// The fraction is rounded because a time held as a double is rarely exact: 0.75 gives 64800
// (18:00). A value within half a second of midnight rounds to 86400, and the remainder brings it
// back to 0.
int secOf(TField* F)
{
    if (!F || F->IsNull()) return -1;
    const double frac = F->AsFloat() - std::floor(F->AsFloat());
    return int(std::lround(frac * kDaySec)) % kDaySec;
}
int intOf(TField* F, int Null) { return !F || F->IsNull() ? Null : F->AsInteger(); }
int64_t idOf(TField* F) { return !F || F->IsNull() ? 0 : F->AsLargeInt(); }
// The reverse of secOf: 54000 seconds become 0.625 of a day, which is 15:00 with no date part.
Variant timeVar(int Sec) { return Variant::FromDateTime(double(Sec) / kDaySec); }
Variant dateVar(const QDate& D) { return Variant::FromDateTime(QDateToDateTime(D)); }
// Writes 0, the sign for no performer, as NULL rather than as an ID.
Variant idVar(int64_t ID) { return ID ? Variant(ID) : Variant::Null(); }
QString dateText(const QDate& D) { return D.toString(QStringLiteral("dd.MM.yyyy")); }
}  // namespace

// ---- rules

int ServiceJobEndSec(int StartSec, int EndSec, int Duration)
{
    // Both -1 (none) and 0 (00:00) go on to the duration.
    if (EndSec > 0) return EndSec;
    const int start = StartSec < 0 ? 0 : StartSec;
    if (Duration <= 0) return start;
    // The sum is made in 64 bits so that a huge duration cannot overflow before the remainder is
    // taken. 22:00 is 79200; with 180 minutes it makes 90000, and the remainder by 86400 is 3600,
    // so 01:00.
    return int((int64_t(start) + int64_t(Duration) * 60) % kDaySec);
}

// One added day is enough because both arguments are times within a day. The division drops a part
// of a minute: 90 seconds count as 1 minute.
int ServiceJobDurationMinutes(int StartSec, int EndSec)
{
    int d = EndSec - StartSec;
    if (d < 0) d += kDaySec;
    return d / 60;
}

int64_t ServiceJobPerformer(const TServiceJobTemplate& T)
{
    return T.TemplatePerformer != 0 ? T.TemplatePerformer : T.ServicePerformer;
}

// Keeps a copy, so the caller may reuse its object. Adding to a day can move that day's vector, so
// finish adding before taking references or making plans.
void TServiceJobTemplates::Add(const TServiceJobTemplate& T)
{
    if (T.WeekDay >= 1 && T.WeekDay <= 7) m_byDay[T.WeekDay].push_back(T);  // no week day: never generates
}

// Looks up with find, which adds no entry for an absent day. The static empty list lets such a day
// return a reference that stays valid after the call.
const std::vector<TServiceJobTemplate>& TServiceJobTemplates::OfWeekDay(int WeekDay) const
{
    static const std::vector<TServiceJobTemplate> none;
    const auto it = m_byDay.find(WeekDay);
    return it == m_byDay.end() ? none : it->second;
}

// Counts what Add kept, so templates dropped for their week day are not in the number.
int TServiceJobTemplates::Count() const
{
    int n = 0;
    for (const auto& [day, list] : m_byDay) n += int(list.size());
    return n;
}

// The plan keeps a pointer to T, not a copy, so T must outlive the plan; do not pass a temporary.
TServiceJobEventPlan ServiceJobEventFor(const TServiceJobTemplate& T, const QDate& Day)
{
    TServiceJobEventPlan p;
    p.Date = Day;
    p.Template = &T;
    // A missing start becomes midnight, the same choice ServiceJobEndSec makes, so that start and
    // end rest on the same base.
    p.StartSec = T.StartSec < 0 ? 0 : T.StartSec;
    p.EndSec = ServiceJobEndSec(T.StartSec, T.EndSec, T.Duration);
    p.Performer = ServiceJobPerformer(T);
    p.ClientID = T.ClientID;
    return p;
}

// The returned plans point into Templates, which must stay alive and unchanged while they are
// used. An empty Exists counts every pair as missing from the journal.
std::vector<TServiceJobEventPlan> PlanServiceJobEvents(const TServiceJobTemplates& Templates, const QDate& From,
                                                       const QDate& To,
                                                       const std::function<bool(const QDate&, int64_t)>& Exists)
{
    std::vector<TServiceJobEventPlan> out;
    // The validity test is needed: an invalid date sorts before all others and addDays leaves it
    // invalid, so without the test the loop would not end.
    for (QDate d = From; d.isValid() && d <= To; d = d.addDays(1))
        for (const TServiceJobTemplate& t : Templates.OfWeekDay(d.dayOfWeek()))
            if (!Exists || !Exists(d, t.TemplateID)) out.push_back(ServiceJobEventFor(t, d));
    return out;
}

// The position of each text is the Index that ServiceJobPeriodFor switches on, so the two must be
// changed together.
QStringList ServiceJobPeriodItems()
{
    return {QStringLiteral("Вручную"),
            QStringLiteral("До конца недели"),
            QStringLiteral("До конца следующей недели"),
            QStringLiteral("На следующую неделю"),
            QStringLiteral("До конца текущего месяца"),
            QStringLiteral("До конца следующего месяца"),
            QStringLiteral("На следующий месяц")};
}

void ServiceJobPeriodFor(int Index, const QDate& Today, QDate& From, QDate& To)
{
    // With today a Wednesday, w is 3: this week's Sunday is 4 days ahead, next Monday 5 and next
    // Sunday 11.
    const int w = Today.dayOfWeek();  // ISO: 1 Monday … 7 Sunday
    // Month ends are counted from the first of the month as the day before a later first, so
    // months of different length need no special case. Adding months to the 31st would be cut to a
    // shorter month's last day.
    const QDate firstOfMonth(Today.year(), Today.month(), 1);
    switch (Index) {
    case 1:
        From = Today;
        To = Today.addDays(7 - w);
        break;
    case 2:
        From = Today;
        To = Today.addDays(14 - w);
        break;
    case 3:
        From = Today.addDays(8 - w);
        To = Today.addDays(14 - w);
        break;
    case 4:
        From = Today;
        To = firstOfMonth.addMonths(1).addDays(-1);
        break;
    case 5:
        From = Today;
        To = firstOfMonth.addMonths(2).addDays(-1);
        break;
    case 6:
        From = firstOfMonth.addMonths(1);
        To = firstOfMonth.addMonths(2).addDays(-1);
        break;
    // The manual item and any unknown index leave the caller's dates untouched.
    default:
        break;
    }
}

// ---- with a database

QString ServiceJobTemplatesSQL()
{
    // The aliases ID1 and id_performer1 keep the template's columns apart from the service's
    // columns of the same name. A null in auto_journal or isdisabled fails its comparison and so
    // leaves the template out.
    return QStringLiteral(
        "select a.id,a.name,a.is_personal,a.price,a.price_min,a.max_discount_percent,a.id_performer,"
        "a.id_service_job_types ,b.ID as ID1,b.time_start,b.time_end,b.duration,b.week_day,"
        "b.id_performer as id_performer1,b.id_orgs from service_jobs a join service_job_tmpl b on "
        "b.id_service_jobs = a.id where b.auto_journal=1 and a.isdisabled=0 and b.time_start is not null and "
        "(b.time_end is not null or b.duration is not null)");
}

TServiceJobTemplates ReadServiceJobTemplates(TStatements& St)
{
    TServiceJobTemplates out;
    std::unique_ptr<TClientDataSet> ds(St.ReadQuery(ServiceJobTemplatesSQL()));
    for (ds->First(); !ds->Eof(); ds->Next()) {
        // A column that is not found reaches the helpers as a null pointer and becomes their value
        // for none.
        auto f = [&](const char* N) { return ds->FindField(QString::fromLatin1(N)); };
        TServiceJobTemplate t;
        t.WeekDay = intOf(f("WEEK_DAY"), 0);
        t.ServiceID = idOf(f("ID"));
        t.TemplateID = idOf(f("ID1"));
        t.StartSec = secOf(f("TIME_START"));
        t.EndSec = secOf(f("TIME_END"));
        t.Duration = intOf(f("DURATION"), -1);
        t.TemplatePerformer = idOf(f("ID_PERFORMER1"));
        t.ServicePerformer = idOf(f("ID_PERFORMER"));
        t.ClientID = idOf(f("ID_ORGS"));
        out.Add(t);
    }
    return out;
}

QString ServiceJobGenerateBusyText()
{
    return QStringLiteral("Генерация журнала услуг уже выполняется на другом рабочем месте: дождитесь ее окончания");
}

TServiceJobGenerateResult GenerateServiceJobJournal(const QDate& DateFrom, const QDate& DateTo, TMyWait* Wait)
{
    // Checked before the lock is taken, and needed by the day loop below, which an invalid start
    // date would never leave.
    if (!DateFrom.isValid() || !DateTo.isValid())
        throw Exception(QStringLiteral("Необходимо указать даты начала и конца периода"));
    TDM* dm = DM();
    if (!dm) throw Exception(QStringLiteral("Нет подключения к базе данных"));
    TServiceJobGenerateResult r;
    const QString lock = QString::fromLatin1(kGenerateServiceJobLock);
    // The existence check and the insert are one step only while no other
    // run works on the same days: the named lock keeps the runs apart.
    if (!dm->LockParam(lock)) {
        // Returns before the unlock guard exists, so a refused run cannot release the lock that
        // the other run holds.
        r.Busy = true;
        CreateHintW(ServiceJobGenerateBusyText());
        return r;
    }
    // Releases the lock on each way out: the end, a stop or an exception. The destructor swallows
    // errors because one thrown while another exception is unwinding would end the program.
    struct TUnlock {
        TDM* D;
        QString Name;
        ~TUnlock()
        {
            try {
                D->UnLockparam(Name);
            } catch (...) {
            }
        }
    } unlock{dm, lock};

    TStatements& st = dm->Statements();
    const TServiceJobTemplates templates = ReadServiceJobTemplates(st);
    if (Wait && Wait->CheckStop()) {
        r.Stopped = true;
        return r;
    }
    if (Wait) {
        // Both ends count: from the 1st to the 7th is 6 days apart, plus 1 makes 7 steps. A
        // reversed period has 0.
        Wait->SetProgressBounds(0, DateFrom <= DateTo ? int(DateFrom.daysTo(DateTo)) + 1 : 0);
        Wait->ShowProgress();
    }
    // Each question in a short read-committed transaction of its own (started
    // and committed by the statement), so it sees every event committed before.
    std::unique_ptr<TFbTransaction> read(st.CreateTransaction(nullptr, false, false));
    const QString existsSQL = QStringLiteral(
        "select ID from SERVICE_JOB_JOURNAL where DATE_DOC=:DATE_DOC and ID_SERVICE_JOB_TMPL = :ID_SERVICE_JOB_TMPL");
    const QString insertSQL = QStringLiteral(
        "insert into service_job_journal (ID_SERVICE_JOBS,ID_SERVICE_JOB_TMPL,DATE_DOC,TIME_START,TIME_END,INFO,"
        "ID_PERFORMER) values  (:ID_SERVICE_JOBS,:ID_SERVICE_JOB_TMPL,:DATE_DOC,:TIME_START,:TIME_END,:INFO,"
        ":ID_PERFORMER) returning (ID) ");
    const QString insertClientSQL = QStringLiteral(
        "insert into service_job_journal_cl (id_service_job_journal,id_orgs) values (:id_service_job_journal,:id_orgs)");
    auto exists = [&](const QDate& D, int64_t Tmpl) {
        const Variant v = st.QueryValueByName(existsSQL, {QStringLiteral("DATE_DOC"), QStringLiteral("ID_SERVICE_JOB_TMPL")},
                                              {dateVar(D), Variant(Tmpl)}, read.get());
        return !v.IsEmptyOrNull();
    };
    try {
        for (QDate d = DateFrom; d <= DateTo; d = d.addDays(1)) {
            for (const TServiceJobTemplate& t : templates.OfWeekDay(d.dayOfWeek())) {
                if (!exists(d, t.TemplateID)) {
                    const TServiceJobEventPlan p = ServiceJobEventFor(t, d);
                    // The event and its one participant are committed together, so
                    // that a failed participant never leaves a personal event that
                    // a second run would pass over.
                    std::unique_ptr<TFbTransaction> tr(st.CreateTransaction(nullptr, true, false));
                    tr->StartTransaction();
                    try {
                        const Variant id = st.ExecSQLByName(
                            insertSQL,
                            {QStringLiteral("ID_SERVICE_JOBS"), QStringLiteral("ID_SERVICE_JOB_TMPL"), QStringLiteral("DATE_DOC"),
                             QStringLiteral("TIME_START"), QStringLiteral("TIME_END"), QStringLiteral("INFO"),
                             QStringLiteral("ID_PERFORMER")},
                            {Variant(t.ServiceID), Variant(t.TemplateID), dateVar(d), timeVar(p.StartSec), timeVar(p.EndSec),
                             Variant(QStringLiteral("+")), idVar(p.Performer)},
                            tr.get());
                        if (p.ClientID != 0)
                            st.ExecSQLByName(insertClientSQL,
                                             {QStringLiteral("id_service_job_journal"), QStringLiteral("id_orgs")},
                                             {id, Variant(p.ClientID)}, tr.get());
                        // Committed before the next question is asked, so that the read-committed
                        // question can find it.
                        tr->Commit();
                    } catch (...) {
                        // A failed Commit also lands here, so the state is tested before rolling
                        // back.
                        if (tr->Active()) tr->Rollback();
                        throw;
                    }
                    // Counted only after the commit, so Added is the number of events really kept,
                    // also when the run is stopped.
                    ++r.Added;
                    if (Wait) Wait->SetAdvancedText(QStringLiteral("Добавлено: ") + QString::number(r.Added));
                }
                // Asked after skipped templates too, so a period that is already filled can still
                // be stopped.
                if (Wait && Wait->CheckStop()) {
                    r.Stopped = true;
                    return r;
                }
            }
            if (Wait) {
                Wait->IncProgress();
                if (Wait->CheckStop()) {
                    r.Stopped = true;
                    return r;
                }
            }
        }
    } catch (...) {
        if (read->Active()) read->Rollback();
        throw;
    }
    if (read->Active()) read->Commit();
    // Reached only when the whole period was walked, even if nothing was missing and the count is
    // 0.
    CreateHint(QStringLiteral("Генерация журнала услуг на период: ") + dateText(DateFrom) + QStringLiteral(" ... ") +
                   dateText(DateTo) + QStringLiteral(" завершена. Добавлено записей: ") + QString::number(r.Added),
               QStringLiteral(" "), -1, QString(), mtCustom);
    return r;
}

TServiceJobGenerateResult GenerateServiceJobJournalWithWait(const QDate& DateFrom, const QDate& DateTo)
{
    // The same test as in the run, made here first so that no wait window opens for an empty date.
    if (!DateFrom.isValid() || !DateTo.isValid())
        throw Exception(QStringLiteral("Необходимо указать даты начала и конца периода"));
    TMyWait wait(QStringLiteral("Идет генерация журнала услуг на период: ") + dateText(DateFrom) + QStringLiteral(" ... ") +
                     dateText(DateTo),
                 nullptr, nullptr, true);
    wait.SHOW();
    return GenerateServiceJobJournal(DateFrom, DateTo, &wait);
}
