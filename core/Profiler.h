#pragma once
// A light profiler of named timing points: a point is started and stopped
// around a piece of work, repeatedly; the profiler sums the elapsed time and
// the number of starts per point and per group, and computes the shares.
// Times are kept in days (the date-time unit). There is one standard global
// profiler for the run (znProfiler).
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

struct PointRec {
    double pTime = 0;       // accumulated elapsed time, days
    double pStartTime = 0;  // clock reading of the last start; 0 when stopped
    QString pName;          // upper case (empty in a group total)
    QString pGroupName;     // upper case, may be empty
    int pCount = 0;         // number of starts
    bool pInSummary = true;
    double pTimePercents = 0;
    double pCountPercents = 0;
};

class TznProfiler : public QObject {
    Q_OBJECT
public:
    explicit TznProfiler(QObject* Owner = nullptr);
    ~TznProfiler() override;

    // The group total of points started without a group.
    static QString OtherGroupsName() { return QStringLiteral("Other groups"); }

    void Start(const QString& PointName, const QString& GroupName = QString());
    // Adds the time since the last start of the point; a point that is not
    // running (or an unknown name) is left as it is.
    void Stop(const QString& PointName);
    void Init();
    void CalcResults();
    // Computes the results and shows them in the results window (installed by
    // the visual library); returns the window, nullptr when none is installed.
    QObject* ShowResults(bool Modal = false);

    bool InSummary(const QString& PointName) const;
    void SetInSummary(const QString& PointName, bool Value);

    // The clock in days, continuous over midnight; tests may replace it.
    void SetClock(std::function<double()> Clock) { FClock = std::move(Clock); }
    double ClockNow() const;

    double FullTime = 0;
    int FullCount = 0;
    QList<PointRec> Pointers;
    QList<PointRec> GrPointers;

private:
    int IndexOf(const QString& UpperName) const;
    std::function<double()> FClock;
};

// The standard global profiler, created on first call (owned by the
// application object when there is one).
TznProfiler* znProfiler();

// The results window: the visual library installs the function that builds it.
using TProfilerResultsHandler = std::function<QObject*(TznProfiler* Profiler, bool Modal)>;
void SetProfilerResultsHandler(TProfilerResultsHandler Handler);
