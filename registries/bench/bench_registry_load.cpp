// The loader of the price register on the ministry's workbook of 30,000 rows
// (written by python3-xlwt through registries/tests/data/registry_stub.py):
// into an empty register, then the same workbook again (every row found).
// The outside reference in the same run: python3-xlrd reading the workbook
// plus isql-fb inserting the same rows from a generated SQL script into an
// empty register of another database.
// Goal: loader / (xlrd + isql-fb) <= 1.5 for the first load; the second load
// no slower than the first.
//   bench_registry_load [rows]
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/testing/DbTestFixture.h"
#include "registries/RegistryPricesLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");

// Renders one value for the generated script: an empty or null Variant becomes the bare word null,
// and everything else, numbers included, is quoted and left for Firebird to convert to the
// column's type on insert. Inner quotes are doubled, so O'Neil becomes 'O''Neil' and does not end
// the literal early.
QString Literal(const Variant& V) {
    if (V.IsEmptyOrNull()) return QStringLiteral("null");
    QString s = V.ToString();
    return u'\'' + s.replace(u'\'', QStringLiteral("''")) + u'\'';
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 30000;
    // The stub beside the sources: build/registries/ -> registries/tests/data/.
    const QString stub = qEnvironmentVariable("ORV_REGISTRY_STUB",
                                              QCoreApplication::applicationDirPath() +
                                                  QStringLiteral("/../../registries/tests/data/registry_stub.py"));
    // Holds the workbook and later the SQL script, and is removed with its contents when main
    // returns, so each child process that reads from it has to finish before then.
    QTemporaryDir dir;
    {
        QProcess make;
        make.start(kPython, {stub, QStringLiteral("make"), QStringLiteral("--out"), dir.path(), QStringLiteral("--rows"),
                             QString::number(rows)});
        BenchWaitProcess(make, "registry_stub.py make");
        if (make.exitCode() != 0) {
            std::fprintf(stderr, "%s\n", make.readAllStandardError().constData());
            return 1;
        }
    }
    // The stub is given only the folder, so this name has to match the one it writes there.
    const QString xls = dir.filePath(QStringLiteral("registry.xls"));
    try {
        TestDatabase db;
        double ms[2];
        // Iterating by reference fills ms[0] with the first load and ms[1] with the second. The
        // database lives outside the loop, so the second pass meets the rows stored by the first,
        // while the loader and the table are new each time.
        for (double& m : ms) {
            TRegistryPricesLoader l(db.DB(), QStringLiteral("https://grls.rosminzdrav.ru"));
            // Only a QCoreApplication exists in this process, and widgets cannot be created under
            // it.
            l.UseDialog = false;
            QElapsedTimer t;
            t.start();
            TClientDataSet table;
            l.ReadWorkbook(xls, table);
            l.Store(table);
            // Taken before the printing, so the figure covers reading the workbook and storing it
            // but not the console output.
            m = double(t.nsecsElapsed()) / 1e6;
            std::printf("loader: read and stored %d rows, added %d, deleted %d in %.0f ms (%.0f rows/s)\n",
                        table.RecordCount(), l.Added, l.Deleted, m, table.RecordCount() * 1000.0 / m);
        }
        // xlrd reading every cell of the workbook.
        double xlrdMs = 0;
        {
            QProcess p;
            // Python takes the time itself, after its imports, so interpreter start is not
            // counted. Summing the row lengths makes it fetch each row of each sheet, not just
            // open the workbook.
            p.start(kPython, {QStringLiteral("-c"),
                              QStringLiteral("import sys,time,xlrd\nt=time.time()\nwb=xlrd.open_workbook(sys.argv[1])\n"
                                             "n=sum(len(s.row_values(r)) for s in wb.sheets() for r in range(s.nrows))\n"
                                             "print((time.time()-t)*1000)"),
                              xls});
            BenchWaitProcess(p, "python3-xlrd");
            // If the import of xlrd fails, nothing is printed, the empty output converts to 0, and
            // that zero later suppresses the lines that depend on this reference.
            xlrdMs = p.readAllStandardOutput().trimmed().toDouble();
            if (p.exitCode() != 0) std::printf("python3-xlrd is not installed: no reference\n");
        }
        // isql-fb inserting the same rows into another empty register.
        double isqlMs = 0;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        // When this branch is skipped isqlMs stays 0, which leaves out the first ratio below.
        if (!isql.isEmpty() && !TestServer::Enabled()) {
            // The select below has to return the same 23 columns in the same order, because values
            // are paired with these names by position alone.
            static const char* cols =
                "reg_date, order_number, reg_number, name, form, name_producer_full, name_producer, "
                "name_producer_country, name_owner, name_owner_country, name_packer, name_packer_country, "
                "name_issuing_control, name_issuing_control_country, price, place_cap, mnn, barcode, atx, "
                "name_source, code, isprimary_pack, date_start";
            QString script;
            TFbTransaction tr(nullptr, db.DB());
            TFbQuery q(nullptr, &tr);
            // The transaction is not started explicitly here; this flag leaves that to the query.
            q.StartTransaction = true;
            // Dates and the price are cast by the server, so they arrive as text Firebird can
            // parse back, such as 2024-01-31 for a date, whatever formatting the client would
            // apply.
            q.SetSQL(QStringLiteral("select cast(reg_date as varchar(10)), order_number, reg_number, name, form, "
                                    "name_producer_full, name_producer, name_producer_country, name_owner, "
                                    "name_owner_country, name_packer, name_packer_country, name_issuing_control, "
                                    "name_issuing_control_country, cast(price as varchar(20)), place_cap, mnn, barcode, "
                                    "atx, name_source, code, isprimary_pack, cast(date_start as varchar(10)) from "
                                    "registry_prices"));
            int n = 0;
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                QStringList v;
                for (int i = 0; i < q.FieldCount(); ++i) v << Literal(q.FieldValue(i));
                script += QStringLiteral("insert into registry_prices (") + QLatin1String(cols) +
                          QStringLiteral(") values (") + v.join(u',') + QStringLiteral(");\n");
                // With 250 rows this commits after rows 100 and 200, and the commit added after
                // the loop covers the last 50.
                if (++n % 100 == 0) script += QStringLiteral("commit;\n");
            }
            q.Close();
            tr.Commit();
            script += QStringLiteral("commit;\n");
            TestDatabase other;
            other.DB()->Close();  // isql-fb attaches on its own
            isqlMs = BenchIsqlNet(isql, other.Path(), dir.filePath(QStringLiteral("insert.sql")), script);
            std::printf("isql-fb: %d rows inserted in %.0f ms\n", n, isqlMs);
        }
        if (xlrdMs > 0) std::printf("python3-xlrd: workbook read in %.0f ms\n", xlrdMs);
        // Zero means a reference did not run, so the ratio is printed only when both did. For
        // example, 3000 ms against 1500 + 1000 ms gives 1.20.
        if (xlrdMs > 0 && isqlMs > 0)
            std::printf("ratio first load / (xlrd + isql-fb)   %.2f  (goal <= 1.5)\n", ms[0] / (xlrdMs + isqlMs));
        std::printf("ratio second load / first load       %.2f  (goal <= 1.0)\n", ms[1] / ms[0]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().toUtf8().constData());
        return 1;
    }
    return 0;
}
