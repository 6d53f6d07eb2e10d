/*
 * Times named pieces of work and adds the results up in a list of point records. Start creates or
 * restarts a record, Stop moves the running time into its total, and CalcResults derives the grand
 * totals, the shares and the group list from those records. Names are compared in upper case, so
 * letter case does not separate two points. Totals and shares do not follow later starts and stops
 * until CalcResults runs again.
 */
#include "core/Profiler.h"

#include "core/DateTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

namespace {
QPointer<TznProfiler> g_profiler;
TProfilerResultsHandler g_resultsHandler;

// Time of day at the first reading plus the monotonic time since then, so a
// point that runs over midnight or over a clock change keeps its true length.
double monotonicDays()
{
    // Read once, on the first call, before the timer starts. Later readings only add to it: 43200
    // seconds on, 43200e9 / 86400e9 adds 0.5 day.
    static const double base = Time();
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    const double t = base + double(timer.nsecsElapsed()) / 86400e9;
    return t > 0 ? t : 1e-12;  // 0 means "stopped"
}
}  // namespace

TznProfiler::TznProfiler(QObject* Owner) : QObject(Owner) {}

TznProfiler::~TznProfiler() = default;

double TznProfiler::ClockNow() const
{
    return FClock ? FClock() : monotonicDays();
}

int TznProfiler::IndexOf(const QString& UpperName) const
{
    for (int i = Pointers.size() - 1; i >= 0; --i)
        if (Pointers[i].pName == UpperName)
            return i;
    return -1;
}

void TznProfiler::Start(const QString& PointName, const QString& GroupName)
{
    const QString name = PointName.toUpper();
    const QString group = GroupName.toUpper();
    const int i = IndexOf(name);
    if (i >= 0) {
        // Starting a point that still runs drops the unfinished stretch but counts as another
        // start. The group of the first start stays, whatever GroupName says now.
        Pointers[i].pStartTime = ClockNow();
        ++Pointers[i].pCount;
        return;
    }
    PointRec p;
    p.pName = name;
    p.pGroupName = group;
    p.pCount = 1;
    p.pStartTime = ClockNow();
    Pointers << p;
}

void TznProfiler::Stop(const QString& PointName)
{
    // Read before the lookup, so the search through the list is not charged to the point.
    const double now = ClockNow();
    const int i = IndexOf(PointName.toUpper());
    if (i < 0 || Pointers[i].pStartTime == 0)
        return;
    Pointers[i].pTime += now - Pointers[i].pStartTime;
    Pointers[i].pStartTime = 0;
}

void TznProfiler::Init()
{
    Pointers.clear();
    GrPointers.clear();
    FullTime = 0;
    FullCount = 0;
}

void TznProfiler::CalcResults()
{
    GrPointers.clear();
    FullTime = 0;
    FullCount = 0;
    for (const PointRec& p : Pointers)
        if (p.pInSummary) {
            FullTime += p.pTime;
            FullCount += p.pCount;
        }
    // With no time measured the share is 0 instead of a division by zero.
    auto timeShare = [this](double t) { return FullTime == 0 ? 0.0 : t * 100 / FullTime; };
    auto countShare = [this](int c) { return FullCount == 0 ? 0.0 : double(c) * 100 / FullCount; };
    for (PointRec& p : Pointers) {
        if (!p.pInSummary)
            continue;
        p.pTimePercents = timeShare(p.pTime);
        p.pCountPercents = countShare(p.pCount);
        const QString group = p.pGroupName.isEmpty() ? OtherGroupsName() : p.pGroupName;
        // Points into GrPointers, which an append may reallocate, so it is looked up anew for each
        // point and not kept.
        PointRec* g = nullptr;
        for (PointRec& gr : GrPointers)
            if (gr.pGroupName == group) {
                g = &gr;
                break;
            }
        if (!g) {
            PointRec n;
            n.pGroupName = group;
            GrPointers << n;
            g = &GrPointers.last();
        }
        g->pTime += p.pTime;
        g->pCount += p.pCount;
        // Recomputed at each addition, so the last member leaves the right share: times 1 and 3 of
        // 4 give 25, then 100.
        g->pTimePercents = timeShare(g->pTime);
        g->pCountPercents = countShare(g->pCount);
    }
}

QObject* TznProfiler::ShowResults(bool Modal)
{
    CalcResults();
    return g_resultsHandler ? g_resultsHandler(this, Modal) : nullptr;
}

bool TznProfiler::InSummary(const QString& PointName) const
{
    const int i = IndexOf(PointName.toUpper());
    return i >= 0 && Pointers[i].pInSummary;
}

void TznProfiler::SetInSummary(const QString& PointName, bool Value)
{
    const int i = IndexOf(PointName.toUpper());
    if (i >= 0)
        Pointers[i].pInSummary = Value;
}

TznProfiler* znProfiler()
{
    // The QPointer turns null when the application object deletes the profiler, so a later call
    // builds a new one.
    if (!g_profiler)
        g_profiler = new TznProfiler(QCoreApplication::instance());
    return g_profiler;
}

void SetProfilerResultsHandler(TProfilerResultsHandler Handler)
{
    g_resultsHandler = std::move(Handler);
}
