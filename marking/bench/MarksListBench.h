#pragma once
// What the benchmarks of the two mark list windows share: the window's list
// thread into its table in memory until the end handler ran, the same
// statement by isql-fb with its output discarded (less isql's start and
// attachment), and the printed line of both with their ratio and the bytes
// per row.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "datamodule/LookupSql.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "marking/marks/MarksListQuery.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using TMarksBenchParams = std::vector<std::pair<QString, Variant>>;

// One statement in its own transaction (the benchmarks' data).
inline void MarksBenchExec(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    LkExec(&db, &tr, sql);
    tr.Commit();
}

// The window's thread: the best of two runs in milliseconds, the rows and the
// bytes the table holds per row (peak growth).
inline double MarksBenchOurs(const QString& SQL, const TMarksBenchParams& Params, const QString& WaitText, int& Rows, long& Bytes)
{
    double best = 1e300;
    for (int i = 0; i < 2; ++i) {
        BenchResetPeak();
        const long before = BenchPeakKb();
        QElapsedTimer t;
        t.start();
        TClientDataSet cds;
        bool done = false;
        QString error;
        TDBThread* th = NewListQueryThread(SQL, Params, &cds, WaitText, nullptr, [&](TDBThread* tt) {
            error = tt->ExceptionMessage();
            cds.First();
            done = true;
        });
        th->OnPostRecord = [](TDBThread*, TDataSet* D) { MarksNameLastDocument(D); };
        th->Start();
        BenchWaitUntil([&] { return done; }, "конец чтения списка марок", 30 * 60 * 1000);
        if (!error.isEmpty()) throw Exception(error);
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        Rows = cds.RecordCount();
        Bytes = Rows > 0 ? (BenchPeakKb() - before) * 1024 / Rows : 0;
    }
    return best;
}

// The statement for isql: the date parameters written in as values (in a
// block only its header's, where a parameter stands before "," or ")").
inline QString MarksBenchIsqlText(const QString& SQL, const TMarksBenchParams& Params, bool Block)
{
    QString s = SQL;
    for (const auto& p : Params)
        s.replace(QRegularExpression(QStringLiteral(":") + p.first + (Block ? QStringLiteral("(?=[,)])") : QStringLiteral("\\b"))),
                  QStringLiteral("'") + DateTimeToQDate(p.second.ToDouble()).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("'"));
    return s;
}

// Runs Script by isql on the database (closed meanwhile); the best of two
// runs in milliseconds, less isql's start and attachment; 0 without isql.
// Output, when given, receives what isql printed.
inline double MarksBenchIsql(TScaleBenchRun& Run, const QString& Script, int Runs = 2, QByteArray* Output = nullptr)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty()) return 0;
    const QString file = Run.Dir.filePath(QStringLiteral("marks.sql"));
    QFile s(file);
    s.open(QIODevice::WriteOnly);
    s.write(Script.toUtf8());
    s.close();
    Run.DM->FibDB()->Close();
    Run.DB->Close();
    CloseIdleAttachments();
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        QProcess proc;
        QElapsedTimer ti;
        ti.start();
        proc.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), file, Run.Path});
        BenchWaitProcess(proc, "isql-fb");
        best = std::min(best, double(ti.nsecsElapsed()) / 1e6);
        if (Output) *Output = proc.readAllStandardOutput();
    }
    const double ref = std::max(0.001, best - BenchIsqlBaseline(isql, Run.Path, Run.Dir.path()));
    Run.DB->Open();
    Run.DM->FibDB()->Open();
    return ref;
}

// One line of the benchmark: the window's list against isql-fb with the same
// statement (a block when Block), under the caption Name.
inline void MarksBenchCompare(TScaleBenchRun& Run, const char* Name, const QString& SQL, const TMarksBenchParams& Params, const QString& WaitText,
                              bool Block)
{
    int rows = 0;
    long bytes = 0;
    const double our = MarksBenchOurs(SQL, Params, WaitText, rows, bytes);
    const QString text = MarksBenchIsqlText(SQL, Params, Block);
    const double ref = MarksBenchIsql(Run, Block ? QStringLiteral("set heading off;\noutput /dev/null;\nset term ^;\n") + text + QStringLiteral("^\n")
                                                 : QStringLiteral("set heading off;\noutput /dev/null;\n") + text + QStringLiteral(";\n"));
    // isql-fb's net time under its own start's spread says nothing of a ratio.
    if (ref >= 50)
        std::printf("%s: строк %d; поток окна до конца обработчика %.0f мс; isql-fb тот же запрос %.0f мс; отношение %.2f (цель <= 1.3); "
                    "байт на строку %ld\n",
                    Name, rows, our, ref, our / ref, bytes);
    else
        std::printf("%s: строк %d; поток окна до конца обработчика %.0f мс (со своим подключением); isql-fb тот же запрос %.0f мс без "
                    "запуска и подключения, ниже разброса их времени: отношение не считается; байт на строку %ld\n",
                    Name, rows, our, ref, bytes);
    if (!Block) {
        // The count of the same statement by isql-fb, for the list's own.
        QByteArray out;
        MarksBenchIsql(Run, QStringLiteral("set heading off;\nselect count(*) from (") + text + QStringLiteral(");\n"), 1, &out);
        const QString n = QString::fromUtf8(out).simplified();
        std::printf("%s: isql-fb насчитал строк %s — %s\n", Name, qPrintable(n), n == QString::number(rows) ? "совпадает" : "НЕ СОВПАДАЕТ");
    }
    std::fflush(stdout);
}
