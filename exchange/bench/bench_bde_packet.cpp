// bench_bde_packet: the packet of a trade point on the older Paradox program
// on the scale shop, the point owning every scaled storage, full reference
// books and the last month of documents. Prints the builder's stage times and,
// in the same run, (A) the same select texts through isql-fb into /dev/null
// (less its start and attachment), (B) the program's Paradox writer writing
// the same tables with the same rows from memory and (C) python3 -m zipfile -c
// over the same files; then packet / (A + B + C) (goal <= 1.5).
//
//   bench_bde_packet [--db <database>] [--scale <factor>]
#include "core/Paradox.h"
#include "core/Zip.h"
#include "core/bench/BenchWait.h"
#include "datamodule/DataModule.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/DemoData.h"
#include "exchange/BdePacket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

int main(int argc, char** argv)
{
    return RunScaleBench(argc, argv, "bench_bde_packet", 0.1, {}, [&](TScaleBenchRun& Run) {
        TScaleDataModule& dm = *Run.DM;
        TFbDatabase* db = Run.DB;
        FillDemoTradePoint(db);
        BenchValue(*db, QStringLiteral("execute block as begin insert into stid_storages (id_stid, id_storage) select 1, o.id "
                                       "from orgs o where o.is_storage = 1 and not exists (select 1 from stid_storages s where "
                                       "s.id_stid = 1 and s.id_storage = o.id); end"));
        const TDateTime last = BenchValue(*db, QStringLiteral("select max(date_doc) from out_invoices")).ToDateTime();
        TBDEPacketParams p;
        p.STID = 1;
        p.ExportDir = Run.Dir.filePath(QStringLiteral("export"));
        p.DateEnd = last;
        p.DateStart = last - 30;
        p.FullRef = true;

        TBDEPacketBuilder b;
        b.DB = db;
        b.Prefix = QStringLiteral("bench_");
        b.TempFolder = Run.Dir.filePath(QStringLiteral("work"));
        b.OnNewPasswords = [](const QStringList&) {};
        QElapsedTimer t;
        t.start();
        const QString packet = b.Run(p);
        const double packetMs = double(t.nsecsElapsed()) / 1e6;
        if (packet.isEmpty()) throw Exception(QStringLiteral("пакет не создан"));

        std::printf("packet %s, %.1f ms\n", qPrintable(QFileInfo(packet).fileName()), packetMs);
        std::printf("%-24s %10s\n", "stage", "ms");
        for (const auto& [stage, ms] : b.StageTimes) std::printf("%-24s %10lld\n", qPrintable(stage), (long long)ms);
        long long rows = 0;
        for (const auto& [file, n] : b.RowCounts) rows += n;
        std::printf("rows in all tables: %lld\n", rows);

        // (A) the same selects through isql-fb.
        double isqlMs = 0;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (!isql.isEmpty()) {
            QString script = QStringLiteral("set heading off;\nset list off;\n");
            for (auto [file, sql] : b.Queries) {
                sql.replace(QStringLiteral(":STID"), QStringLiteral("1"));
                sql.replace(QStringLiteral(":DT1"), QStringLiteral("date '%1'").arg(DateTimeToQDate(p.DateStart).toString(Qt::ISODate)));
                sql.replace(QStringLiteral(":DT2"), QStringLiteral("date '%1'").arg(DateTimeToQDate(p.DateEnd).toString(Qt::ISODate)));
                sql.replace(QStringLiteral(":Regdt_DB_Create"), QStringLiteral("timestamp '1900-01-01 00:00:00'"));
                script += sql + QStringLiteral(";\n");
            }
            dm->Disconnect();
            isqlMs = BenchIsqlNet(isql, Run.Path, Run.Dir.filePath(QStringLiteral("selects.sql")), script);
            dm->Connect(false);
        }

        // (B) the writer alone: the packet's tables read into memory, written anew.
        QTemporaryDir unpacked, rewritten;
        ZipExtract(packet, nullptr, unpacked.path());
        std::vector<std::pair<QString, std::unique_ptr<TParadoxTable>>> loaded;
        for (const auto& tb : BdePacketTables()) {
            auto src = std::make_unique<TParadoxTable>();
            src->TableName = unpacked.filePath(tb.File);
            src->Open();
            loaded.emplace_back(tb.File, std::move(src));
        }
        t.restart();
        for (auto& [file, src] : loaded) {
            TParadoxTable dst;
            dst.TableName = rewritten.filePath(file);
            dst.TableLevel = src->FileLevel();
            dst.LanguageDriver = src->FileLanguageDriver();
            for (int i = 0; i < src->FieldCount(); ++i)
                dst.FieldDefs.Add(src->Fields(i)->FieldName(), src->Fields(i)->DataType(), src->Fields(i)->Size());
            dst.CreateTable();
            dst.BeginDeferWrites();
            for (src->First(); !src->Eof(); src->Next()) {
                std::vector<Variant> row;
                for (int i = 0; i < src->FieldCount(); ++i) row.push_back(src->Fields(i)->Value());
                dst.AppendRecord(row);
            }
            dst.EndDeferWrites();
            dst.Close();
        }
        const double writerMs = double(t.nsecsElapsed()) / 1e6;

        // (C) python's zip over the same files.
        double zipMs = 0;
        if (!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
            QStringList args{QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-c"), Run.Dir.filePath(QStringLiteral("py.zip"))};
            for (const QString& f : QDir(unpacked.path()).entryList(QDir::Files)) args << f;
            QProcess py;
            py.setWorkingDirectory(unpacked.path());
            t.restart();
            py.start(QStringLiteral("python3"), args);
            BenchWaitProcess(py, "python3 -m zipfile");
            zipMs = double(t.nsecsElapsed()) / 1e6;
        }
        const double ref = isqlMs + writerMs + zipMs;
        std::printf("(A) isql-fb selects %.1f ms, (B) Paradox writer %.1f ms, (C) python3 zipfile %.1f ms\n", isqlMs, writerMs,
                    zipMs);
        std::printf("packet / (A + B + C) = %.1f / %.1f = %.2f; goal <= 1.5\n", packetMs, ref, ref > 0 ? packetMs / ref : 0.0);
    });
}
