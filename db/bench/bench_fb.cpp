// Rows per second inserted through a prepared statement and fetched from a
// table of (by default) 1,000,000 rows through our layer, beside isql-fb
// doing the same work on the same database in the same run.
//
//   db_bench [rows] [database file]
//
// isql-fb inserts by a script of INSERT statements (it cannot bind
// parameters) and fetches by SELECT with its output sent to /dev/null.
#include "db/FbClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <cstdio>

namespace {

double RunIsql(const QString& db, const QString& scriptFile) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                        QStringLiteral("-i"), scriptFile, db});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        fprintf(stderr, "isql-fb failed: %s\n", p.readAllStandardError().left(2000).constData());
        return -1;
    }
    return t.elapsed() / 1000.0;
}

void Print(const char* what, int64_t rows, double ours, double isql) {
    printf("%-8s rows=%lld  ours: %.2f s (%.0f rows/s)  isql-fb: %.2f s (%.0f rows/s)  ratio ours/isql: %.2f\n", what,
           static_cast<long long>(rows), ours, rows / ours, isql, rows / isql, ours / isql);
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1000000;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : QDir(QDir::tempPath()).filePath(QStringLiteral("orv-db-bench.fdb"));
    QFile::remove(path);
    try {
        TFbDatabase db;
        db.DatabaseName = path;
        db.ForcedWrites = false;
        db.CreateDatabase();
        db.ExecuteImmediate(QStringLiteral("create table bench_ours (id bigint not null, name varchar(40), "
                                           "price numeric(18,2), dt timestamp)"));
        db.ExecuteImmediate(QStringLiteral("create table bench_isql (id bigint not null, name varchar(40), "
                                           "price numeric(18,2), dt timestamp)"));

        // Insert through one prepared statement in one transaction.
        QElapsedTimer t;
        t.start();
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("insert into bench_ours (id, name, price, dt) values (:id, :name, :price, :dt)"));
            q.Prepare();
            for (int64_t i = 0; i < rows; ++i) {
                q.SetParam(0, Variant(i));
                q.SetParam(1, Variant(QStringLiteral("Товар %1").arg(i)));
                Currency c;
                c.value = (i % 100000) * 100;
                q.SetParam(2, Variant(c));
                q.SetParam(3, Variant::FromDateTime(45000.5 + double(i % 1000)));
                q.ExecQuery();
            }
            tr.Commit();
        }
        const double oursInsert = t.elapsed() / 1000.0;

        // Fetch every row into variants.
        t.restart();
        int64_t fetched = 0;
        double checksum = 0;
        {
            TFbTransaction tr(nullptr, &db);
            tr.SetParams(false, false, false);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select id, name, price, dt from bench_ours"));
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                Variant id = q.FieldValue(0), name = q.FieldValue(1), price = q.FieldValue(2), dt = q.FieldValue(3);
                checksum += double(id.ToInt64()) + name.StringRef().size() + double(price.ToCurrency().value);
                ++fetched;
            }
            tr.Commit();
        }
        const double oursFetch = t.elapsed() / 1000.0;
        db.Close();  // isql-fb needs the file to itself

        // The same work for isql-fb.
        QString insertScript = path + QStringLiteral(".insert.sql");
        {
            QFile f(insertScript);
            if (!f.open(QIODevice::WriteOnly)) throw EInOutError(QStringLiteral("cannot write ") + insertScript);
            QTextStream out(&f);
            for (int64_t i = 0; i < rows; ++i)
                out << "insert into bench_isql (id, name, price, dt) values (" << i << ", '"
                    << QStringLiteral("Товар %1").arg(i) << "', " << (i % 100000) << ", timestamp '2023-03-15 12:00:00' + "
                    << (i % 1000) << ");\n";
            out << "commit;\n";
        }
        QString selectScript = path + QStringLiteral(".select.sql");
        {
            QFile f(selectScript);
            if (!f.open(QIODevice::WriteOnly)) throw EInOutError(QStringLiteral("cannot write ") + selectScript);
            f.write("set heading off;\nselect id, name, price, dt from bench_ours;\ncommit;\n");
        }
        const double isqlInsert = RunIsql(path, insertScript);
        const double isqlFetch = RunIsql(path, selectScript);
        QFile::remove(insertScript);
        QFile::remove(selectScript);

        printf("Firebird layer benchmark, %s (checksum %.0f, fetched %lld)\n", qPrintable(path), checksum,
               static_cast<long long>(fetched));
        Print("insert", rows, oursInsert, isqlInsert);
        Print("fetch", fetched, oursFetch, isqlFetch);

        TFbDatabase drop;
        drop.DatabaseName = path;
        drop.Open();
        drop.DropDatabase();
    } catch (const std::exception& e) {
        fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
