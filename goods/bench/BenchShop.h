#pragma once
// What the goods benchmarks share: the scale shop they run on, background
// attachments that log on as the benchmark's own, and the database helpers
// of db/bench/BenchDb.h.
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "core/bench/BenchTimes.h"
#include "db/bench/BenchDb.h"
#include "db/demo/DemoData.h"

#include <QTemporaryDir>
#include <QElapsedTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The background threads and routines log on as the benchmark's attachment does.
class TBenchDM : public IDBThreadDM {
public:
    explicit TBenchDM(TFbDatabase* DB) : m_db(DB) {}
    void SetLoginParams(TFbDatabase* DB) override { DB->AssignConnectionParams(*m_db); }
    // One user, whose context (none) never changes: as the program's own
    // hook names its user, so that a warm attachment is not set up again at
    // each take.
    QString ContextKey() override { return QStringLiteral("bench"); }

private:
    TFbDatabase* m_db;
};

// The scale shop of a benchmark with its index statistics: the database at
// Path, or one made in the temporary folder Dir (Path then names it);
// background threads attach as DB does while it lives.
class TScaleBenchShop {
public:
    TScaleBenchShop(QString& Path, double Factor) : m_threads(&DB)
    {
        OpenScaleDatabase(&DB, Path, Dir.path(), Factor, true);
        SetDBThreadDM(&m_threads);
    }
    ~TScaleBenchShop() { SetDBThreadDM(nullptr); }
    TScaleBenchShop(const TScaleBenchShop&) = delete;
    TScaleBenchShop& operator=(const TScaleBenchShop&) = delete;

    QTemporaryDir Dir;
    TFbDatabase DB;

private:
    TBenchDM m_threads;
};

// A batch-choice statement's text up to its body's "begin" and the line
// break after it: its inputs, outputs and variables; empty when it has none.
inline QString CardsBlockHead(const QString& SQL)
{
    const qsizetype begin = SQL.indexOf(QStringLiteral("\nbegin\n"));
    return begin < 0 ? QString() : SQL.left(begin + 7);
}

// SQL kept prepared in Kept (one statement per text, on TR's attachment),
// executed with Params in a transaction of its own and every row read as
// values, not copied: its time in milliseconds.
inline double RunKeptStatement(TFbTransaction& TR, std::map<QString, std::unique_ptr<TFbQuery>>& Kept, const QString& SQL,
                               const std::vector<std::pair<QString, Variant>>& Params)
{
    QElapsedTimer t;
    t.start();
    TR.StartTransaction();
    std::unique_ptr<TFbQuery>& q = Kept[SQL];
    if (!q) {
        q = std::make_unique<TFbQuery>(nullptr, &TR);
        q->SetSQL(SQL);
    }
    q->ClearParams();
    for (const auto& p : Params)
        q->SetParamByName(p.first, p.second);
    q->ExecQuery();
    while (!q->Eof()) {
        (void)q->RowValues();
        q->Next();
    }
    q->Close();
    TR.Commit();
    return double(t.nsecsElapsed()) / 1e6;
}
