// bench_bad_series: the rejected-series list of a scale shop. The import of a
// work table of --rows rows (names and series of the shop's own batches, so
// that the scan finds them) beside the same rows stored by plain prepared
// inserts through our Firebird layer (commit every 100 rows, as the import
// does); then the full scan of every received batch beside the same execute
// block run by isql-fb on the same database, both over an unchanged list.
//
//   bench_bad_series [--db <database>] [--scale <factor>] [--rows <n>]
//
// Goals: the import at least half as fast as the plain inserts; the scan
// within 1.1x isql-fb.
#include "core/ClientDataSet.h"
#include "datamodule/Statements.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/DBThread.h"
#include "db/bench/BenchDb.h"
#include "registries/BadSeriesImport.h"
#include "registries/BadSeriesJobs.h"
#include "registries/BadSeriesSources.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <cstdio>

int main(int argc, char** argv)
{
    int rows = 20000;
    return RunScaleBench(argc, argv, "bench_bad_series", 0.1, {{"rows", &rows}}, [&](TScaleBenchRun& Run) {
        TStatements& st = Run.DM->get()->Statements();
        // The work table: the series of the shop's batches under two letters.
        TClientDataSet table;
        InitBadSeriesWorkTable(&table);
        std::vector<std::pair<QString, QString>> source;
        {
            TFbTransaction rd(nullptr, Run.DB);
            rd.StartTransaction();
            TFbQuery q(nullptr, &rd);
            q.SetSQL(QStringLiteral("select first %1 g.name, c.seria from in_invoices_rows r join cards c on c.id = r.id_cards "
                                    "join goods g on g.id = r.id_goods where c.seria is not null order by c.id")
                         .arg(rows));
            for (q.ExecQuery(); !q.Eof(); q.Next()) source.emplace_back(q.FieldValue(0).ToString(), q.FieldValue(1).ToString());
            rd.Commit();
        }
        int n = 0;
        for (int i = 0; i < rows; ++i) {
            const auto r = source.empty() ? std::pair<QString, QString>(QStringLiteral("Товар"), QStringLiteral("S"))
                                          : source[size_t(i) % source.size()];
            table.Append();
            table.FieldByName(QStringLiteral("NAME"))->SetAsString(r.first);
            table.FieldByName(QStringLiteral("SERIA"))
                ->SetAsString(r.second +
                              (size_t(i) < source.size() ? QString() : QStringLiteral("-") + QString::number(i)));
            table.FieldByName(QStringLiteral("MESS"))->SetAsString(i % 2 ? QStringLiteral("БЕНЧ-1") : QStringLiteral("БЕНЧ-2"));
            table.FieldByName(QStringLiteral("PRODUCERNAME"))->SetAsString(QStringLiteral("Производитель"));
            table.Post();
            ++n;
        }
        std::printf("рабочая таблица: %d строк (серий партий магазина: %zu)\n", n, source.size());

        int added = 0, deleted = 0, errors = 0;
        QElapsedTimer t;
        t.start();
        ImportBadSeries(Run.DB, &table, false, false, added, deleted, errors);
        const double importMs = double(t.nsecsElapsed()) / 1e6;

        // The reference: the same rows by a prepared insert into the same table
        // (under a letter of its own), every 100 rows committed.
        st.ExecSQL(QStringLiteral("insert into bad_s_letters (name, date_doc, date_reg) values ('БЕНЧ-ВСТАВКИ', current_date, current_date)"));
        const int64_t letter = st.QueryValue(QStringLiteral("select min(id) from bad_s_letters where name = 'БЕНЧ-ВСТАВКИ'")).ToInt64();
        TFbTransaction tr(nullptr, Run.DB);
        tr.SetParams(true, false, false);
        TFbQuery ins(nullptr, &tr);
        ins.SetSQL(QStringLiteral("insert into bad_series (id_bad_s_letters, name, seria, name_producers) values (?, ?, ?, ?) "
                                  "returning id"));
        tr.StartTransaction();
        ins.Prepare();
        t.restart();
        int row = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            if (++row % 100 == 0) tr.Commit();
            if (!tr.Active()) tr.StartTransaction();
            ins.SetParam(0, Variant(letter));
            ins.SetParam(1, Variant(table.FieldByName(QStringLiteral("NAME"))->AsString()));
            ins.SetParam(2, Variant(table.FieldByName(QStringLiteral("SERIA"))->AsString()));
            ins.SetParam(3, Variant(table.FieldByName(QStringLiteral("PRODUCERNAME"))->AsString()));
            ins.ExecQuery();
            ins.Close();
        }
        tr.Commit();
        const double insertMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("импорт: %d добавлено, %d ошибок за %.0f мс; подготовленные вставки: %.0f мс; скорость импорта / вставок = %.2f "
                    "(цель >= 0.5); загрузка машины %s\n",
                    added, errors, importMs, insertMs, insertMs / std::max(importMs, 0.001), BenchLoadAverage().constData());

        st.ExecSQL(QStringLiteral("delete from bad_series where id_bad_s_letters = ?"), {Variant(letter)});
        // The scan: a first run stores the matches, the measured runs change nothing.
        const QString first = ScanBadSeries_full(false, 0, false, false, true);
        std::printf("первое сканирование: %s\n", qPrintable(first));
        t.restart();
        const QString again = ScanBadSeries_full(false, 0, false, false, true);
        const double scanMs = double(t.nsecsElapsed()) / 1e6;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        // The embedded engine keeps the file to one process: isql-fb runs on
        // the database we no longer hold.
        Run.DM->get()->Disconnect();
        Run.DB->Close();
        CloseIdleAttachments();
        const QString script = QStringLiteral("set term ^ ;\n") + TScanBSThread::ScanSQL(false, false) +
                               QStringLiteral("^\nset term ; ^\ncommit;\n");
        const double isqlMs = BenchIsqlNet(isql, Run.Path, Run.Dir.filePath(QStringLiteral("scan.sql")), script);
        std::printf("сканирование: %.0f мс (%s); isql-fb: %.0f мс; отношение = %.2f (цель <= 1.1); загрузка машины %s\n", scanMs,
                    qPrintable(again), isqlMs, scanMs / std::max(isqlMs, 0.001), BenchLoadAverage().constData());
    });
}
