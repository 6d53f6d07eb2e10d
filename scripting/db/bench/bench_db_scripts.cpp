// Scripts reading the database through the data-module library, beside the
// same work done by our database layer directly and by isql-fb, in the same
// run on a database of its own (the program's schema and the table
// bench_rows):
//
//   bench_db_scripts [rows] [database file]
//
// 1. 10,000 one-value selects by key: a script calling DBQueryValue with a
//    parameter array, the same prepared statement run 10,000 times through
//    db/, and isql-fb running the 10,000 selects from one input (its start
//    and attachment taken off). Goal: script / prepared <= 1.5.
// 2. The whole table (100,000 rows by default) into a client dataset: a
//    script's DBReadQuery, the data module's ReadQuery into the same kind of
//    dataset, and isql-fb fetching the rows to /dev/null. Goal: script /
//    ReadQuery <= 1.2.
#include "core/ClientDataSet.h"
#include "datamodule/DataModule.h"
#include "db/SchemaScripts.h"
#include "db/bench/BenchDb.h"
#include "scripting/CoreModules.h"
#include "scripting/db/DbScriptModules.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

double RunScriptMs(const QString& text)
{
    TfsScript s;
    std::unique_ptr<TfsRTTIModule>(CreateFibClassesScriptModule(&s));
    std::unique_ptr<TfsRTTIModule>(CreateUibClassesScriptModule(&s));
    AddCoreScriptModules(&s);
    std::unique_ptr<TfsRTTIModule>(CreateDataModuleScriptModule(&s));
    s.Lines = text.split(u'\n');
    if (!s.Compile()) throw Exception(QStringLiteral("скрипт не скомпилирован: ") + s.ErrorMsg);
    QElapsedTimer t;
    t.start();
    s.Execute();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!s.ErrorMsg.isEmpty()) throw Exception(QStringLiteral("ошибка скрипта: ") + s.ErrorMsg);
    return ms;
}

void Print(const char* what, double ours, double ref, const char* refName, double isql, double goal)
{
    std::printf("%-28s script: %9.1f ms   %s: %9.1f ms   isql-fb: %9.1f ms   script/%s: %.2f (goal <= %.1f)   script/isql-fb: %.2f\n",
                what, ours, refName, ref, isql, refName, ours / ref, goal, isql > 0 ? ours / isql : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : QDir(QDir::tempPath()).filePath(QStringLiteral("orv-db-scripts-bench.fdb"));
    const int lookups = 10000;
    if (rows < lookups) {
        std::fprintf(stderr, "usage: bench_db_scripts [rows >= %d] [database file]\n", lookups);
        return 2;
    }
    QFile::remove(path);
    try {
        {
            TFbDatabase db;
            db.DatabaseName = path;
            db.ForcedWrites = false;
            CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
            db.ExecuteImmediate(QStringLiteral("create table bench_rows (id integer not null primary key, name varchar(40))"));
            db.ExecuteImmediate(QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                               "insert into bench_rows (id, name) values (:i, 'Строка ' || :i); i = i + 1; end end")
                                    .arg(rows));
            db.Close();
        }
        TDM dm;
        dm.FibDB()->DatabaseName = path;
        dm.UIBDB()->DatabaseName = path;
        dm.Connect(false);
        SetDM(&dm);

        // Each figure is the best of three runs, the sides taking turns, so
        // that neither pays alone for a cold page cache.
        auto best = [](double a, double b) { return a < 0 || b < a ? b : a; };
        double script1 = -1, prepared = -1, script2 = -1, readQuery = -1;
        for (int round = 0; round < 3; ++round) {
        // 1. one value by key
        script1 = best(script1, RunScriptMs(QStringLiteral("var i: Integer; v: Variant;\nbegin\n  for i := 1 to %1 do\n"
                                                          "    v := DBQueryValue('select name from bench_rows where id = :id', [i]);\nend.")
                                               .arg(lookups)));
        {
            TFbTransaction tr(nullptr, dm.UIBDB());
            tr.SetParams(false, false, false);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select name from bench_rows where id = :id"));
            q.Prepare();
            QElapsedTimer t;
            t.start();
            Variant v;
            for (int i = 1; i <= lookups; ++i) {
                q.SetParam(0, Variant(i));
                q.ExecQuery();
                v = q.Eof() ? Variant() : q.FieldValue(0);
                q.Close();
            }
            prepared = best(prepared, double(t.nsecsElapsed()) / 1e6);
            tr.Commit();
        }
        // 2. the whole table into a client dataset
        script2 = best(script2, RunScriptMs(QStringLiteral("var c: TClientDataSet;\nbegin\n  c := TClientDataSet.Create(nil);\n"
                                                          "  DBReadQuery(c, 'select id, name from bench_rows', []);\n"
                                                          "  if c.RecordCount <> %1 then RaiseException('rows');\n  c.Free;\nend.")
                                               .arg(rows)));
        {
            TClientDataSet c;
            QElapsedTimer t;
            t.start();
            dm.ReadQuery(&c, QStringLiteral("select id, name from bench_rows"), {});
            readQuery = best(readQuery, double(t.nsecsElapsed()) / 1e6);
        }
        }
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        QTemporaryDir work;
        double isql1 = 0, isql2 = 0;
        if (!isql.isEmpty()) {
            dm.Disconnect();
            QString sel;
            for (int i = 1; i <= lookups; ++i) sel += QStringLiteral("select name from bench_rows where id = %1;\n").arg(i);
            isql1 = BenchIsqlNet(isql, path, work.filePath(QStringLiteral("one.sql")), sel);
            isql2 = BenchIsqlNet(isql, path, work.filePath(QStringLiteral("all.sql")), QStringLiteral("select id, name from bench_rows;\n"));
            dm.Connect(false);
        }
        Print("DBQueryValue x10000", script1, prepared, "prepared", isql1, 1.5);

        Print(QStringLiteral("DBReadQuery %1 rows").arg(rows).toUtf8().constData(), script2, readQuery, "ReadQuery", isql2, 1.2);
        SetDM(nullptr);
        dm.Disconnect();
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench_db_scripts: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
