/*
 * Times a piece of work as the shortest of three runs, and uses that to measure a SQL script under
 * isql-fb. The script is written to a file and run as a child process whose output is drained
 * while it works and whose peak memory is sampled. An empty script goes the same way, and its time
 * is subtracted to leave the cost of the SQL itself. The output and the peak come back through
 * reference arguments carried across the three runs.
 */
#include "db/demo/BenchTimes.h"

#include "core/Exceptions.h"
#include "db/bench/BenchDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

double BestOf3Ms(const std::function<void()>& F)
{
    double best = 1e99;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        F();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

namespace {
// The part of a reference's output kept for the answer.
constexpr qsizetype kIsqlAnswerCap = 64 * 1024;

// Runs isql-fb on the script to its end: standard output is read as it comes,
// its first kIsqlAnswerCap bytes kept and the rest dropped; the errors are
// kept whole. Peak gets the larger of itself and the process's VmHWM.
QString RunIsqlOnce(const QString& Isql, const QStringList& Args, long& Peak)
{
    QProcess pr;
    pr.start(Isql, Args);
    if (!pr.waitForStarted(kBenchWaitTimeoutMs)) BenchWaitProcess(pr, "isql-fb");
    // Taken while the process runs, because QProcess reports 0 once it has ended.
    const qint64 pid = pr.processId();
    QByteArray head, errors;
    qint64 dropped = 0;
    const auto drain = [&] {
        QByteArray out = pr.readAllStandardOutput();
        // With 65000 bytes kept and 1000 arriving, room is 536: that many are appended and 464 are
        // added to dropped. Once the head is full, room stays 0.
        const qsizetype room = std::max<qsizetype>(0, kIsqlAnswerCap - head.size());
        head.append(out.constData(), std::min(room, out.size()));
        dropped += out.size() - std::min(room, out.size());
        errors += pr.readAllStandardError();
    };
    QElapsedTimer all, sample;
    all.start();
    sample.start();
    // Draining on each pass keeps the child from blocking on a full pipe. The 20 ms wait returns
    // early when output arrives, so the sampling has a timer of its own.
    while (pr.state() != QProcess::NotRunning) {
        pr.waitForReadyRead(20);
        drain();
        // VmHWM only grows: a sample every 20 ms misses at most the last moments.
        if (sample.elapsed() >= 20 && pr.state() != QProcess::NotRunning) {
            Peak = std::max(Peak, BenchStatusKb("VmHWM:", pid));
            sample.restart();
        }
        if (all.elapsed() > kBenchWaitTimeoutMs) {
            pr.kill();
            pr.waitForFinished(5000);
            throw Exception(QStringLiteral("isql-fb не закончил работу за %1 мин").arg(kBenchWaitTimeoutMs / 60000));
        }
    }
    // Picks up what arrived between the last pass and the exit.
    drain();
    QString answer = QString::fromUtf8(head);
    if (dropped > 0) answer += QStringLiteral(" … (ещё %1 байт вывода)").arg(dropped);
    return (answer + u' ' + QString::fromUtf8(errors)).simplified();
}
}  // namespace

double IsqlBestOf3Ms(const QString& Database, const QString& Sql, const QString& Folder, QString& Answer, long* PeakKb)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    // 0 can't be mistaken for a measurement, as the result below is at least 0.001. Answer and
    // PeakKb are left untouched here.
    if (isql.isEmpty()) return 0;
    const auto best = [&](const QString& Name, const QString& Text, QString& Output, long& Peak) {
        QFile script(QDir(Folder).filePath(Name));
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(QStringLiteral("Не могу записать файл %1: %2").arg(script.fileName(), script.errorString()));
        script.write(Text.toUtf8());
        // Closed before the runs, so the whole text is on disk when isql-fb opens it, and writing
        // it is not timed.
        script.close();
        return BestOf3Ms([&] {
            Output = RunIsqlOnce(isql,
                                 {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"),
                                  script.fileName(), Database},
                                 Peak);
        });
    };
    long peak = 0, emptyPeak = 0;
    const double whole = best(QStringLiteral("isql.sql"), Sql, Answer, peak);
    QString none;
    // The empty script has its own output and peak, so it alters neither Answer nor PeakKb.
    const double empty = best(QStringLiteral("isql-empty.sql"), QStringLiteral("select 1 from rdb$database;\n"), none, emptyPeak);
    if (PeakKb) *PeakKb = peak;
    // 250 ms against 40 ms gives 210; if noise makes the empty run the longer one, the result is
    // 0.001.
    return std::max(0.001, whole - empty);
}
