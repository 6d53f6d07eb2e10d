// bench_import: a supplier's packet made into a saved incoming invoice.
//
//   bench_import [--db <database>] [--scale <factor>] [--rows <n>]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 0.1; 1 gives 100,000
// goods). A packet of <n> rows (default 5000) is made from the newest goods
// with supplier-style names: 70 % known to the goods glossary, 20 % unknown
// names with the goods' barcode, 10 % unknown. Timed stages: reading the
// packet, writing it into the register of imported invoices, loading the
// entry, matching every reference book without dialogs, making the invoice
// and saving it. In the same run the outside references:
//   (1) the same goods-finder calls as one isql-fb script;
//   (2) the register rows as raw prepared inserts through our layer;
//   (3) the invoice rows' raw ceiling (header, rows, batches, links, prices
//       and marks as prepared inserts in one transaction).
// Goals: matching <= 1.3 x (1), register write <= 1.5 x (2),
// whole import <= 2.5 x ((1) + (2) + (3)).
#include "core/Exceptions.h"
#include "core/StringList.h"
#include "core/Zip.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/ImportMakeInvoice.h"
#include "docs_in/ImportMatching.h"
#include "docs_in/ImportModel.h"
#include "docs_in/ImportPacket.h"
#include "docs_in/ImportRowSet.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/bench/InvoiceBench.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Name starts as the directory's name and is replaced by the one the packet will use. An empty
// Barcode means the packet gives none.
struct TRow {
    int64_t Goods = 0;
    QString Name, Barcode;
};

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Makes an SQL literal by doubling inner quotes, so O'Neil becomes 'O''Neil'. It works on a copy
// because replace changes the string in place.
QString Quoted(const QString& s) { return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

// Milliseconds isql-fb takes over the script.
double RunIsql(const QString& Isql, const QString& Script, const QString& Db)
{
    QProcess p;
    QElapsedTimer t;
    // Started before the process, so the launch and the connection are included; the caller
    // subtracts them with a run over an almost empty script.
    t.start();
    p.start(Isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), Script, Db});
    BenchWaitProcess(p, "isql-fb");
    return Ms(t);
}

void WriteFile(const QString& Name, const QByteArray& Bytes)
{
    QFile f(Name);
    // A short write counts as a failure too, so a stage never starts on a truncated file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Bytes) != Bytes.size())
        throw Exception(QStringLiteral("Не удалось записать ") + Name);
}

// Prints the measured time, its reference and their ratio beside the goal, and does not act on a
// missed goal. 1200 ms against 1000 ms prints 1.20; a reference of 0 prints 0 instead of dividing.
void Line(const char* Name, double Value, double Reference, double Goal)
{
    std::printf("%-44s %9.1f ms  эталон %9.1f ms  отношение %.2f, цель <= %.1f\n", Name, Value, Reference,
                Reference > 0 ? Value / Reference : 0, Goal);
}

}  // namespace

int main(int argc, char** argv)
{
    // Handed over by address under the option name "rows", and read only inside the callback.
    int rows = 5000;
    return RunScaleBench(argc, argv, "bench_import", 0.1, {{"rows", &rows}}, [&](TScaleBenchRun& Run) {
        QString& path = Run.Path;
        QTemporaryDir& dir = Run.Dir;
        TScaleDataModule& dm = *Run.DM;
        TFbDatabase* db = Run.DB;

        Plan plan;
        // The three references are found by code, so a database given with --db needs records with
        // these codes.
        plan.Storage = BenchScalar(*db, QStringLiteral("select id from orgs where code = 'ST1'"));
        plan.Supplier = BenchScalar(*db, QStringLiteral("select id from orgs where code = 'SUP1'"));
        plan.Reason = BenchScalar(*db, QStringLiteral("select id from doc_reasons where code = 'IN'"));
        // The last six digits of the millisecond clock. They go into names, document numbers and
        // series to tell this run's data from that of earlier runs on the same database.
        const QString run = QString::number(QDateTime::currentMSecsSinceEpoch() % 1000000);

        // The packet's goods, their glossary names and barcodes (not timed).
        std::vector<TRow> packet;
        {
            TFbTransaction tr(nullptr, db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            // The highest ids count as the newest. A database with fewer goods gives a shorter
            // packet, so the code below goes by packet.size() and not by rows.
            q.SetSQL(QStringLiteral("select first %1 id, name from goods order by id desc").arg(rows));
            q.ExecQuery();
            while (!q.Eof()) {
                packet.push_back({q.FieldValue(0).ToInt64(), q.FieldValue(1).ToString(), QString()});
                q.Next();
            }
            q.Close();
            TFbQuery glossary(nullptr, &tr), barcode(nullptr, &tr);
            glossary.SetSQL(QStringLiteral("execute procedure save_glossary_goods(?, null, null, ?)"));
            barcode.SetSQL(QStringLiteral("update goods set barcode = ? where id = ?"));
            for (size_t i = 0; i < packet.size(); ++i) {
                TRow& r = packet[i];
                const int kind = int(i % 10);  // 0-6 glossary, 7-8 barcode, 9 unknown
                if (kind < 7) {
                    // The supplier's name differs from the directory's own, and the glossary
                    // procedure is given this name with the goods' id. The original name is cut to
                    // 200 characters to leave room for the suffix.
                    r.Name = QStringLiteral("%1 (пост. %2-%3)").arg(r.Name.left(200)).arg(run).arg(r.Goods);
                    glossary.SetParam(0, Variant(r.Name));
                    glossary.SetParam(1, Variant(r.Goods));
                    glossary.ExecQuery();
                } else if (kind < 9) {
                    r.Name = QStringLiteral("Товар по штрихкоду %1-%2").arg(run).arg(r.Goods);
                    // 29 and the id padded to 11 digits make 13 characters: goods 1234 gets
                    // 2900000001234. The same value is stored on the goods, so the barcode can
                    // lead to them although the name cannot.
                    r.Barcode = QStringLiteral("29%1").arg(r.Goods % 100000000000LL, 11, 10, QLatin1Char('0'));
                    barcode.SetParam(0, Variant(r.Barcode));
                    barcode.SetParam(1, Variant(r.Goods));
                    barcode.ExecQuery();
                } else {
                    // Nothing is written to the database for this kind, and its barcode stays
                    // empty.
                    r.Name = QStringLiteral("Неизвестный товар %1-%2").arg(run).arg(i);
                }
            }
            // Committed before the stages, and needed by isql-fb as well, which connects on its
            // own and sees only committed rows.
            tr.Commit();
        }
        // The columns are separated by tabs in the order of this heading. Row 8 has the price 108
        // and the quantity 2; rawRegisterInserts repeats these formulas, so a change here belongs
        // there too.
        QString text = QStringLiteral("NAME\tPRICE\tQUANTITY\tNDS\tSERIA\tBARCODE\n");
        for (size_t i = 0; i < packet.size(); ++i)
            text += QStringLiteral("%1\t%2\t%3\t10\tS%4-%5\t%6\n")
                        .arg(packet[i].Name)
                        .arg(100 + int(i % 50))
                        .arg(1 + int(i % 7))
                        .arg(run)
                        .arg(i)
                        .arg(packet[i].Barcode);
        const QString header = QStringLiteral("Поставщик №=%1\r\n№=B-%2\r\nДАТА=%3\r\n")
                                   .arg(plan.Supplier)
                                   .arg(run)
                                   .arg(QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy")));
        QStringEncoder cp1251("windows-1251");
        const QString zip = dir.filePath(QStringLiteral("packet.zip"));
        QByteArray bytes;
        // Both entries go into the same byte array, which becomes the packet file only when
        // WriteFile stores it.
        ZipAddStream(QString(), &bytes, cp1251.encode(header), QStringLiteral("header.txt"));
        ZipAddStream(QString(), &bytes, cp1251.encode(text), QStringLiteral("naklad.txt"));
        WriteFile(zip, bytes);
        TOrgLookups(db).SetOrgAdvVal(plan.Supplier, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant(1));
        std::printf("пакет: %zu строк (70%% по глоссарию, 20%% по штрихкоду, 10%% неизвестны)\n", packet.size());

        // (2) The register rows as raw prepared inserts; once before the stages
        // as well, so that both sides write into the same warm tables.
        int rawRound = 0;
        // Returns the milliseconds for one header and all packet rows. The inner block ends before
        // the clock is read, so destroying the queries and the transaction is counted as well.
        auto rawRegisterInserts = [&] {
            QElapsedTimer rt;
            rt.start();
            {
                TFbTransaction tr(nullptr, db);
                tr.SetParams(true, false, false);
                tr.StartTransaction();
                TFbQuery h(nullptr, &tr), r(nullptr, &tr);
                h.SetSQL(QStringLiteral("insert into import_invoices (id_orgs, number_doc, date_doc) values (?, ?, current_date) returning id"));
                h.SetParam(0, Variant(plan.Supplier));
                // The round number keeps the document numbers of the two calls apart.
                h.SetParam(1, Variant(QStringLiteral("R-%1-%2").arg(run).arg(++rawRound)));
                h.ExecQuery();
                const int64_t id = h.FieldValue(0).ToInt64();
                h.Close();
                r.SetSQL(QStringLiteral("insert into import_invoices_rows (id_import_invoices, name, price, quantity, nds, seria, barcode) "
                                        "values (?, ?, ?, ?, 10, ?, ?)"));
                for (size_t i = 0; i < packet.size(); ++i) {
                    r.SetParam(0, Variant(id));
                    r.SetParam(1, Variant(packet[i].Name));
                    r.SetParam(2, Variant(Currency::FromInt(100 + int(i % 50))));
                    r.SetParam(3, Variant(double(1 + i % 7)));
                    r.SetParam(4, Variant(QStringLiteral("S%1-%2").arg(run).arg(i)));
                    // A missing barcode is stored as null and not as an empty text.
                    r.SetParam(5, packet[i].Barcode.isEmpty() ? Variant::Null() : Variant(packet[i].Barcode));
                    r.ExecQuery();
                }
                tr.Commit();
            }
            return Ms(rt);
        };
        // The result is dropped: this round only warms the tables, and the round after the stages
        // gives the reference.
        rawRegisterInserts();

        // The stages.
        QElapsedTimer t;
        // The stages run in a fixed order because each uses what the one before produced. Objects
        // built between two restarts are charged to the stage that needs them.
        t.start();
        TClientDataSet rowSet;
        CreateImportRowSet(rowSet);
        TStringList headerList;
        ReadOrvantaPackage(rowSet, headerList, zip);
        const double read = Ms(t);
        t.restart();
        // The returned id is how the model finds the entry again in the next stage.
        const int64_t entry = WriteImportedInvoice(db, plan.Supplier, zip, rowSet, headerList);
        const double write = Ms(t);
        t.restart();
        TImportInvoiceModel model(db);
        model.ImportInvoiceFromJournal(entry);
        const double load = Ms(t);
        t.restart();
        TImportMatching matching(model);
        // Set before MatchAll so that the matching runs through without asking anybody.
        matching.NoDialog = true;
        matching.MatchAll();
        const double match = Ms(t);
        t.restart();
        // Declared before doc, which is given its address, so it is destroyed after doc.
        TSilentPrompt prompt;
        TInInvoiceDoc doc(db, dm->FIni());
        doc.SetPrompt(&prompt);
        doc.SetUser(BenchUser());
        doc.NoDialog = true;
        // The reason and, below, the storage come from the plan and must be set before the invoice
        // is made from the model.
        doc.Header.IDDocReasons = plan.Reason;
        model.IDStorage = plan.Storage;
        RegisterImportedInvoice(model, doc);
        const double make = Ms(t);
        // Read after one stage is recorded and before the next restart, so counting costs neither
        // of them.
        const int invoiceRows = doc.TaThis.RecordCount();
        t.restart();
        // A failed save ends the run here, since the total and the invoice reference would mean
        // nothing without a saved invoice.
        if (!doc.SaveInvoice()) throw Exception(QStringLiteral("Накладная не сохранена: ") + doc.MSGResult());
        const double save = Ms(t);
        std::printf("сопоставлено строк: %d, пропущено товаров %d; в накладной %d строк\n",
                    int(packet.size()) - matching.Skipped.Goods, matching.Skipped.Goods, invoiceRows);

        // Must run while our connection is still open, as must the ceiling below; the isql-fb part
        // closes it.
        const double rawRegister = rawRegisterInserts();

        // (3) The invoice rows' raw ceiling for the rows the invoice got.
        for (const TRow& r : packet)
            if (plan.Goods.size() < invoiceRows) plan.Goods << r.Goods;
        // The ceiling writes as many rows as the invoice really received, which need not be the
        // packet's size.
        plan.Rows = invoiceRows;
        // An invoice without rows has no ceiling, and skipping the call also avoids a modulo by an
        // empty goods list. The number passed lies between 500000 and 599999, which makes document
        // numbers from 1400000 to 1499999.
        const double ceiling = plan.Rows > 0 ? CeilingInsert(*db, plan, 500000 + int(QDateTime::currentMSecsSinceEpoch() % 100000)) : 0;

        // (1) The goods finder called as the matching did, from isql-fb.
        double finder = 0;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        // Without isql-fb, or with a colon in the database path, finder stays 0 and the comparison
        // with (1) is left out.
        if (!isql.isEmpty() && !path.contains(u':')) {
            QString script;
            for (const TRow& r : packet)
                script += QStringLiteral("select * from FIND_ID_GOODS(%1, null, null, %2, null);\n")
                              .arg(Quoted(r.Name), r.Barcode.isEmpty() ? QStringLiteral("null") : Quoted(r.Barcode));
            const QString file = dir.filePath(QStringLiteral("finder.sql")), empty = dir.filePath(QStringLiteral("empty.sql"));
            WriteFile(file, script.toUtf8());
            WriteFile(empty, "select 1 from rdb$database;\n");
            // Our side lets go of the database before isql-fb opens it, so no database work of
            // ours may follow.
            SetDM(nullptr);
            dm->Disconnect();
            db->Close();
            RunIsql(isql, file, path);  // the same warm cache the matching had
            // The almost empty script costs the launch and the connection, and subtracting it
            // leaves the finder calls: 5200 ms less 90 ms gives 5110 ms. The lower limit keeps the
            // result above 0, so the comparison is still printed when the two runs take about the
            // same time.
            finder = std::max(0.001, RunIsql(isql, file, path) - RunIsql(isql, empty, path));
        }

        std::printf("стадии: чтение пакета %.1f, запись в реестр %.1f, загрузка %.1f, сопоставление %.1f, "
                    "формирование накладной %.1f, сохранение %.1f ms\n",
                    read, write, load, match, make, save);
        // Only the six stages are added up; preparing the packet and the raw inserts are not part
        // of the import.
        const double whole = read + write + load + match + make + save;
        if (finder > 0)
            Line("сопоставление / (1) вызовы поиска в isql-fb", match, finder, 1.3);
        else
            std::printf("isql-fb не найден: нет внешнего эталона (1)\n");
        Line("запись в реестр / (2) вставки строк реестра", write, rawRegister, 1.5);
        std::printf("(3) потолок строк накладной: %.1f ms (%d строк)\n", ceiling, plan.Rows);
        Line("весь импорт / ((1)+(2)+(3))", whole, finder + rawRegister + ceiling, 2.5);
        SetAppIniFile(nullptr);
    });
}
