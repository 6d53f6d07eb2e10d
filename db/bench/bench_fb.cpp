// Rows inserted through a prepared statement and fetched from a table of (by
// default) 1,000,000 rows through our layer, beside the engine's own floor for
// the same work in the same run, and isql-fb as a second reference.
//
//   bench_fb [rows] [database file]
//
// The floor: the same rows inserted by one execute-block loop inside the
// engine (no client round trips at all), and the same rows read by one
// aggregate select inside the engine (every column of every row, nothing sent
// back). "ours / engine" is what our layer adds on top of the engine.
// The client library's own floor: the same rows inserted by the same
// prepared statement through the library's interfaces directly (one message
// buffer filled in place, no layer of ours), on an attachment of its own.
// "ours / client API" is what our layer adds to the library's calls; the
// rest of "ours / engine" is the library's and engine's cost of one call.
// isql-fb inserts by a script of INSERT statements (it cannot bind
// parameters, so it parses each one) and fetches by SELECT with its output
// sent to /dev/null; an empty script's time (its start and attachment) comes
// off both.
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <firebird/Interface.h>

namespace {

const char* kColumns = "(id bigint not null, name varchar(40), price numeric(18,2), dt timestamp)";

double RunIsql(const QString& db, const QString& scriptFile) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                        QStringLiteral("-i"), scriptFile, db});
    BenchWaitProcess(p, "isql-fb");
    if (p.exitCode() != 0) {
        fprintf(stderr, "isql-fb failed: %s\n", p.readAllStandardError().left(2000).constData());
        return -1;
    }
    return t.elapsed() / 1000.0;
}

// Runs one statement in a transaction of its own and returns its seconds;
// the first row it returns goes to row as text.
double Timed(TFbDatabase& db, const QString& sql, QString* row = nullptr) {
    QElapsedTimer t;
    t.start();
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (row)
        for (int i = 0; i < q.FieldCount() && !q.Eof(); ++i) *row += q.FieldValue(i).ToString() + u'|';
    tr.Commit();
    return seconds;
}

// The rows inserted by one prepared statement through the client library's
// interfaces alone, in one transaction; returns its seconds.
double RawInsert(const QString& path, int64_t rows) {
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    IAttachment* att = nullptr;
    ITransaction* tra = nullptr;
    IStatement* stmt = nullptr;
    IMessageMetadata* meta = nullptr;
    double seconds = -1;
    try {
        IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        const QByteArray file = path.toLocal8Bit();
        att = master->getDispatcher()->attachDatabase(&st, file.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        dpb->dispose();
        QElapsedTimer t;
        t.start();
        tra = att->startTransaction(&st, 0, nullptr);
        stmt = att->prepare(&st, tra, 0, "insert into bench_raw (id, name, price, dt) values (?, ?, ?, ?)", 3,
                            IStatement::PREPARE_PREFETCH_METADATA);
        meta = stmt->getInputMetadata(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st), 0);
        unsigned off[4], nul[4];
        for (unsigned i = 0; i < 4; ++i) {
            off[i] = meta->getOffset(&st, i);
            nul[i] = meta->getNullOffset(&st, i);
            *reinterpret_cast<short*>(&buf[nul[i]]) = 0;
        }
        const unsigned nameLen = meta->getLength(&st, 1);
        for (int64_t i = 0; i < rows; ++i) {
            *reinterpret_cast<int64_t*>(&buf[off[0]]) = i;
            const QByteArray name = QStringLiteral("Товар %1").arg(i).toUtf8();
            const unsigned short len = static_cast<unsigned short>(std::min<qsizetype>(name.size(), nameLen));
            *reinterpret_cast<unsigned short*>(&buf[off[1]]) = len;
            std::memcpy(&buf[off[1] + 2], name.constData(), len);
            *reinterpret_cast<int64_t*>(&buf[off[2]]) = (i % 100000) * 100;  // numeric(18,2)
            ISC_TIMESTAMP* ts = reinterpret_cast<ISC_TIMESTAMP*>(&buf[off[3]]);
            ts->timestamp_date = ISC_DATE(45000 + 15018 + i % 1000);  // days from 1858-11-17
            ts->timestamp_time = ISC_TIME(12 * 3600 * 10000);
            stmt->execute(&st, tra, meta, buf.data(), nullptr, nullptr);
        }
        tra->commit(&st);
        tra = nullptr;
        seconds = t.nsecsElapsed() / 1e9;
        meta->release();
        meta = nullptr;
        stmt->free(&st);
        stmt = nullptr;
        att->detach(&st);
        att = nullptr;
    } catch (const FbException& e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof(text), e.getStatus());
        fprintf(stderr, "client API insert failed: %s\n", text);
        if (meta) meta->release();
        if (stmt) stmt->release();
        if (tra) tra->release();
        if (att) att->release();
    }
    st.dispose();
    return seconds;
}

void Print(const char* what, int64_t rows, double ours, double reference, const char* name) {
    printf("%-7s rows=%lld  ours: %.2f s (%.0f rows/s)  %s: %.2f s (%.0f rows/s)  ours/%s: %.2f\n", what,
           static_cast<long long>(rows), ours, rows / ours, name, reference, rows / reference, name, ours / reference);
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1000000;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : QDir(QDir::tempPath()).filePath(QStringLiteral("orv-db-bench.fdb"));
    if (rows <= 0) {
        fprintf(stderr, "usage: bench_fb [rows] [database file]\n");
        return 2;
    }
    QFile::remove(path);
    try {
        TFbDatabase db;
        db.DatabaseName = path;
        db.ForcedWrites = false;
        db.CreateDatabase();
        for (const char* table : {"bench_ours", "bench_engine", "bench_isql", "bench_raw"})
            db.ExecuteImmediate(QStringLiteral("create table %1 %2").arg(QLatin1String(table), QLatin1String(kColumns)));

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
                q.SetParam(2, Variant(Currency::FromRaw((i % 100000) * 100)));
                q.SetParam(3, Variant::FromDateTime(45000.5 + double(i % 1000)));  // 2023-03-15 12:00 + days
                q.ExecQuery();
            }
            tr.Commit();
        }
        const double oursInsert = t.elapsed() / 1000.0;
        // The same rows through the client library's interfaces alone.
        const double rawInsert = RawInsert(path, rows);
        // The same rows by a loop inside the engine.
        const double engineInsert = Timed(
            db, QStringLiteral("execute block as declare i bigint = 0; begin while (i < %1) do begin "
                               "insert into bench_engine (id, name, price, dt) values (:i, 'Товар ' || :i, "
                               "mod(:i, 100000) / 100.00, dateadd(mod(:i, 1000) day to timestamp '2023-03-15 12:00:00')); "
                               "i = i + 1; end end")
                    .arg(rows));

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
        // The same rows read inside the engine: every column of every row.
        const QString summary = QStringLiteral("select count(*), sum(id), sum(char_length(name)), sum(price), "
                                               "sum(mod(hash(name || '|' || dt), 1000003)) from %1");
        QString oursSummary, engineSummary;
        const double engineFetch = Timed(db, summary.arg(QLatin1String("bench_ours")), &oursSummary);
        Timed(db, summary.arg(QLatin1String("bench_engine")), &engineSummary);
        db.Close();  // isql-fb needs the file to itself

        // The same work for isql-fb.
        QString insertScript = path + QStringLiteral(".insert.sql");
        {
            QFile f(insertScript);
            if (!f.open(QIODevice::WriteOnly)) throw EInOutError(QStringLiteral("cannot write ") + insertScript);
            QTextStream out(&f);
            for (int64_t i = 0; i < rows; ++i)
                out << "insert into bench_isql (id, name, price, dt) values (" << i << ", '"
                    << QStringLiteral("Товар %1").arg(i) << "', " << (i % 100000) << " / 100.00, timestamp '2023-03-15 12:00:00' + "
                    << (i % 1000) << ");\n";
            out << "commit;\n";
        }
        QString selectScript = path + QStringLiteral(".select.sql");
        {
            QFile f(selectScript);
            if (!f.open(QIODevice::WriteOnly)) throw EInOutError(QStringLiteral("cannot write ") + selectScript);
            f.write("set heading off;\nselect id, name, price, dt from bench_ours;\ncommit;\n");
        }
        // isql-fb's start and attachment come off its figures.
        QString emptyScript = path + QStringLiteral(".empty.sql");
        {
            QFile f(emptyScript);
            if (!f.open(QIODevice::WriteOnly)) throw EInOutError(QStringLiteral("cannot write ") + emptyScript);
            f.write("select 1 from rdb$database;\n");
        }
        const double isqlStart = RunIsql(path, emptyScript);
        const double isqlInsert = RunIsql(path, insertScript) - isqlStart;
        const double isqlFetch = RunIsql(path, selectScript) - isqlStart;
        QFile::remove(emptyScript);
        QFile::remove(insertScript);
        QFile::remove(selectScript);

        const bool same = oursSummary == engineSummary;
        printf("Firebird layer benchmark, %s (checksum %.0f, fetched %lld; our rows %s the engine's)\n", qPrintable(path),
               checksum, static_cast<long long>(fetched), same ? "equal" : "DIFFER FROM");
        Print("insert", rows, oursInsert, engineInsert, "engine");
        if (rawInsert > 0) Print("", rows, oursInsert, rawInsert, "client API");
        Print("", rows, oursInsert, isqlInsert, "isql-fb");
        Print("fetch", fetched, oursFetch, engineFetch, "engine");
        Print("", fetched, oursFetch, isqlFetch, "isql-fb");

        TFbDatabase drop;
        drop.DatabaseName = path;
        drop.Open();
        drop.DropDatabase();
        return same && fetched == rows ? 0 : 1;
    } catch (const std::exception& e) {
        fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
