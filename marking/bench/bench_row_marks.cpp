// bench_row_marks: two figures of the invoice rows' marks on a fresh embedded
// database, each beside an outside reference of the same run.
//
// 1. <marks> medicine marks (default 5,000) scanned one by one into the mark
//    list of one outgoing row whose batch holds them all, with the mark-status
//    look-up on. The p95 per scan of the first and of the last 500 are
//    printed with their ratio (goal: last/first <= 1.5). The reference is the
//    mark-status statement alone (the indexed select of the mark in the batch)
//    for the same codes run by isql-fb from one script (per statement, less an
//    empty script's time; the median of three runs); scan/statement is printed.
// 2. LoadMarksToInInvoices over <invoices> receipts (default 1,000) of 10
//    rows each, whose batches were written off by outgoing rows holding 2
//    marks each (20,000 marks), beside the same inserts by a prepared
//    statement through the program's Firebird layer, one transaction per
//    invoice as the run does (goal: ratio <= 2).
//   bench_row_marks [--marks N] [--invoices N]
#include "core/DateTime.h"
#include "core/Rational.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Marks.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/testing/DbTestFixture.h"
#include "marking/marks/LaterMarks.h"
#include "marking/marks/RowMarks.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The 13-digit barcode 4601234567893 given to the goods below, padded with a leading zero to 14
// digits. The goods' insert, row.Barcode and this constant describe the same item, so a change to
// one has to be made in the others too.
const QString kGtin = QStringLiteral("04601234567893");
// ASCII 29, the group separator that ends a variable-length element in a GS1 DataMatrix code.
const QString kGS = QString(QChar(29));

// Pads the number with zeros to 12 digits after a B, so serials keep one length of 13 characters:
// serialOf(42) is B000000000042.
QString serialOf(int I) { return QStringLiteral("B%1").arg(I, 12, 10, QLatin1Char('0')); }
QString markOf(int I)
{
    // Just the serial varies between codes; the tails after 91 and 92 are constant filler. The
    // same GTIN and serial without the prefixes, 27 characters, are what the inserts below store
    // as sgtin, so markOf(i) and kGtin + serialOf(i) with the same i name one mark.
    return QStringLiteral("01") + kGtin + QStringLiteral("21") + serialOf(I) + kGS + QStringLiteral("91EE06") + kGS +
           QStringLiteral("92") + QString(44, QLatin1Char('Q'));
}

// Sorts its own copy, so the caller's samples keep their order. The index is the size times 0.95,
// cut to a whole number and held to the last element: 500 samples give V[475], the 476th smallest.
double pct95(std::vector<double> V)
{
    // Without this return, size() - 1 would wrap round for an empty vector and the index would
    // point outside it.
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, size_t(double(V.size()) * 0.95))];
}

// Turns the result of one statement into an integer: here the id from a "returning id" clause or a
// max(id). The reads outside a transaction of this program pass null for TR.
int64_t scalar(TFbDatabase* DB, TFbTransaction* TR, const QString& SQL, const TLkParams& P = {})
{
    return LkInt64(LkExec(DB, TR, SQL, P));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int marks = 5000, invoices = 1000;
    // The bound i + 1 < argc means a flag standing last, with no value after it, is ignored. Text
    // that is no number becomes 0 through toInt and is then raised to the minimum.
    for (int i = 1; i + 1 < argc; ++i) {
        // At least 1,000 marks keep the first 500 and the last 500 scans from overlapping, and
        // keep the slices taken below inside the vector. "--marks 200" therefore runs with 1,000.
        if (QByteArray(argv[i]) == "--marks") marks = std::max(1000, QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--invoices") invoices = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    // Empty when the tool is not on the path; the outside reference of part 1 is then left out and
    // the rest still runs.
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    try {
        TestDatabase db;
        TFbDatabase* d = db.DB();
        const QString today = QDate::currentDate().toString(Qt::ISODate);

        // ---- 1. scans into one row ----------------------------------------------------------
        int64_t batch = 0, outRow = 0;
        {
            TFbTransaction tr(nullptr, d);
            tr.SetParams(true, false, false);
            tr.StartTransaction();
            // The ids are fixed because later statements quote them as literals: storage 1
            // receives, organisation 2 is the buyer, goods 6 is the item. Row 7 ties the goods to
            // group 5 with is_mdlp = 1, which is what row.MdlpGroup states further down.
            for (const char* s : {"insert into orgs (id, name, is_storage) values (1, 'Склад A', 1)",
                                  "insert into orgs (id, name, is_storage) values (2, 'Склад B', 1)",
                                  "insert into goods_groups (id, name, is_mdlp) values (5, 'Лекарства', 1)",
                                  "insert into goods (id, name, barcode) values (6, 'Нурофен', '4601234567893')",
                                  "insert into goods_groups_ref (id, id_goods, id_goods_groups) values (7, 6, 5)"})
                LkExec(d, &tr, QString::fromUtf8(s));
            // One arg() call fills both %1 places, so the document date and the shipping date are
            // the same day.
            const int64_t in = scalar(d, &tr,
                                      QStringLiteral("insert into in_invoices (number_doc, date_doc, date_shipping, id_storage) "
                                                     "values (1, '%1', '%1', 1) returning id")
                                          .arg(today));
            batch = scalar(d, &tr,
                           QStringLiteral("insert into in_invoices_rows (id_in_invoices, id_goods, quantity, quantity_dnmr) "
                                          "values (:i, 6, :q, 1) returning id"),
                           {{QStringLiteral("i"), Variant(in)}, {QStringLiteral("q"), Variant(marks)}});
            TLkStatementCache cache(&tr);
            // Prepared once and run again for each mark with new parameters, which keeps the
            // filling of thousands of marks short. None of this is timed.
            TFbQuery& ins = cache.Statement(QStringLiteral(
                "insert into in_invoices_marks (id_in_invoices_rows, barcode, sgtin) values (:r, :b, :s)"));
            for (int i = 0; i < marks; ++i) {
                ins.SetParamByName(QStringLiteral("r"), Variant(batch));
                ins.SetParamByName(QStringLiteral("b"), Variant(markOf(i)));
                ins.SetParamByName(QStringLiteral("s"), Variant(kGtin + serialOf(i)));
                ins.ExecQuery();
            }
            // The cached statements were made on this transaction, so they are dropped before it
            // commits.
            cache.Clear();
            const int64_t out = scalar(d, &tr,
                                       QStringLiteral("insert into out_invoices (number_doc, date_doc, id_storage, id_orgs) "
                                                      "values (1, '%1', 1, 2) returning id")
                                           .arg(today));
            // The quantity equals that of the batch, so the number of marks to be scanned is
            // exactly the quantity of the row.
            outRow = scalar(d, &tr,
                            QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, "
                                           "quantity_dnmr) values (:o, :b, 6, :q, 1) returning id"),
                            {{QStringLiteral("o"), Variant(out)}, {QStringLiteral("b"), Variant(batch)}, {QStringLiteral("q"), Variant(marks)}});
            // Committed before the list is loaded and the look-ups begin, so that they find the
            // batch and its marks whatever transaction they use.
            tr.Commit();
        }
        // Declared before the list, which gets a pointer to it: locals are destroyed in reverse
        // order, so the owner outlives the list.
        TMemoryMarksOwner owner(false);
        owner.Row(int(outRow), marks, batch);
        TMarksRow row;
        row.IDPrimary = int(outRow);
        row.IDGoods = 6;
        row.IsMarking = true;
        row.MdlpGroup = true;
        row.Quantity = TRational(marks);
        row.Barcode = QStringLiteral("4601234567893");
        row.GTIN = kGtin;
        row.BatchRow = batch;
        TRowMarksList list(d, &owner, row);
        list.Load();
        TRecordingMarksEnv env;
        TMarks statusOf(d);
        int notReady = 0;
        // Stands in for the program's look-up with a real query against the batch, so its cost is
        // part of the scan time. Statuses other than mrsReady are counted and printed rather than
        // treated as errors; a non-zero count tells the reader that the batch did not answer as
        // set up. The lambda refers to statusOf and notReady, so both must live as long as env is
        // used.
        env.Status = [&](const QString& Code, int Kind, int64_t BatchRow) {
            const int s = int(statusOf.MarkStatusDirect(TMarkStatusRequest{Code, TMarkType(Kind), BatchRow}).Status);
            if (s != mrsReady) ++notReady;
            return s;
        };
        std::vector<double> scan;
        scan.reserve(size_t(marks));
        QElapsedTimer t;
        for (int i = 0; i < marks; ++i) {
            // Restarted for each scan. The span covers building the code and AddCode with its
            // status look-up; nanoseconds divided by 1e6 give milliseconds, so 2,500,000 ns is
            // stored as 2.5.
            t.start();
            const bool added = list.AddCode(markOf(i), env);
            scan.push_back(double(t.nsecsElapsed()) / 1e6);
            // A refused mark ends the run, since the later scans would then meet a shorter list
            // than the figures claim. The check comes after the time is taken and does not add to
            // it.
            if (!added) throw Exception(QStringLiteral("марка %1 не добавлена: %2").arg(i).arg(env.Log.join(QStringLiteral("; "))));
        }
        // The samples are still in scan order here, so this slice was measured on a nearly empty
        // list and the next one on a nearly full list. Their ratio shows how the cost of a scan
        // grows with the length of the list.
        const double first = pct95(std::vector<double>(scan.begin(), scan.begin() + 500));
        const double last = pct95(std::vector<double>(scan.end() - 500, scan.end()));
        double sum = 0;
        for (double v : scan) sum += v;
        const double mean = sum / double(scan.size());

        // The statement alone by isql-fb: the mark of the batch by its SGTIN, as the look-up asks.
        double statement = 0;
        QTemporaryDir dir;
        if (!isql.isEmpty()) {
            QString script;
            // The script asks for the same SGTINs in the same order as the scans, with the values
            // written into the text because isql takes no named parameters.
            for (int i = 0; i < marks; ++i)
                script += QStringLiteral("select first 1 m.id from in_invoices_marks m where m.sgtin = '%1' and "
                                         "m.id_in_invoices_rows = %2 order by m.id;\n")
                              .arg(kGtin + serialOf(i))
                              .arg(batch);
            // The program's own connection is closed while a separate process works on the
            // database file, and opened again below because part 2 goes on using d.
            d->Close();
            const QString file = dir.filePath(QStringLiteral("status.sql"));
            BenchIsql(isql, db.Path(), file, script);  // warm the cache as the scans did
            std::vector<double> per;
            // The net time of a whole script is divided by its number of statements: 500 ms for
            // 5,000 marks is 0.1 ms per statement.
            for (int r = 0; r < 3; ++r) per.push_back(BenchIsqlNet(isql, db.Path(), file, script) / double(marks));
            std::sort(per.begin(), per.end());
            // After sorting, per[1] is the median of three. The time of an empty script has been
            // taken off, so the result may come out at zero or below; the floor keeps the later
            // divisions valid and keeps the value above 0, which the printing reads as "reference
            // taken".
            statement = std::max(0.0001, per[1]);
            d->Open();
        }

        // ---- 2. LoadMarksToInInvoices ------------------------------------------------------
        const int rowsPer = 10, marksPer = 2;
        {
            TFbTransaction tr(nullptr, d);
            tr.SetParams(true, false, false);
            tr.StartTransaction();
            // Storage 1 is the one that the receipts below are booked to.
            LkExec(d, &tr, QStringLiteral("update orgs set is_auto_load_marks = 1 where id = 1"));
            TLkStatementCache cache(&tr);
            // The name :d stands twice in the text, and one SetParamByName per receipt serves both
            // places.
            TFbQuery& inv = cache.Statement(QStringLiteral(
                "insert into in_invoices (number_doc, date_doc, date_shipping, id_storage) values (:n, :d, :d, 1) returning id"));
            TFbQuery& outInv = cache.Statement(QStringLiteral(
                "insert into out_invoices (number_doc, date_doc, id_storage, id_orgs) values (:n, :d, 1, 2) returning id"));
            TFbQuery& inRow = cache.Statement(QStringLiteral(
                "insert into in_invoices_rows (id_in_invoices, id_goods, quantity, quantity_dnmr) values (:i, 6, 2, 1) returning id"));
            TFbQuery& outRowQ = cache.Statement(QStringLiteral(
                "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                "values (:o, :r, 6, 2, 1) returning id"));
            // The marks of this part are written to the outgoing rows alone. The receipts' own
            // rows get none, which leaves them for LoadMarksToInInvoices to fill in.
            TFbQuery& mark = cache.Statement(QStringLiteral(
                "insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) values (:r, :b, :s)"));
            // The id is read before Close, which ends the result so that the same prepared
            // statement can run again for the next document or row.
            auto returning = [](TFbQuery& Q) {
                Q.ExecQuery();
                const int64_t id = LkInt64(Q.FieldValue(0));
                Q.Close();
                return id;
            };
            int n = 0;
            for (int i = 0; i < invoices; ++i) {
                // Numbering from 100 keeps clear of document number 1 used in part 1.
                inv.SetParamByName(QStringLiteral("n"), Variant(100 + i));
                inv.SetParamByName(QStringLiteral("d"), Variant::FromDateTime(Date()));
                const int64_t in = returning(inv);
                outInv.SetParamByName(QStringLiteral("n"), Variant(100 + i));
                outInv.SetParamByName(QStringLiteral("d"), Variant::FromDateTime(Date()));
                const int64_t out = returning(outInv);
                for (int r = 0; r < rowsPer; ++r) {
                    inRow.SetParamByName(QStringLiteral("i"), Variant(in));
                    const int64_t ir = returning(inRow);
                    outRowQ.SetParamByName(QStringLiteral("o"), Variant(out));
                    outRowQ.SetParamByName(QStringLiteral("r"), Variant(ir));
                    const int64_t orow = returning(outRowQ);
                    // n is not reset between rows or invoices, so the codes stay unique over the
                    // whole fill: the default size uses 0 to 19999. The offset of 1,000,000 sets
                    // them apart from the serials of part 1, which start at 0.
                    for (int m = 0; m < marksPer; ++m, ++n) {
                        mark.SetParamByName(QStringLiteral("r"), Variant(orow));
                        mark.SetParamByName(QStringLiteral("b"), Variant(markOf(1000000 + n)));
                        mark.SetParamByName(QStringLiteral("s"), Variant(kGtin + serialOf(1000000 + n)));
                        mark.ExecQuery();
                    }
                }
            }
            cache.Clear();
            tr.Commit();
        }
        const QString before = QStringLiteral("select max(id) from in_invoices_marks");
        // The highest id before the run is the dividing line: marks with a larger id were written
        // by the run. Both the read-back and the delete below rest on it, and the marks of part 1
        // stay below it.
        const int64_t lastBefore = scalar(d, nullptr, before);
        TLoadMarksRun run;
        run.DB = d;
        run.Lock = d;
        QString closing;
        // Each message replaces the one before, so closing ends up with the last. It is printed
        // with the result and also becomes the text of the exception if the count is wrong.
        run.Alert = [&closing](const QString& Text, bool Error) { closing = (Error ? QStringLiteral("error: ") : QString()) + Text; };
        t.start();
        const TLoadMarksResult res = LoadMarksToInInvoices(30, run);
        const double loadMs = double(t.nsecsElapsed()) / 1e6;
        // The default size must give 1000 * 10 * 2 = 20,000 marks. A run that loaded fewer would
        // look faster than it is, so it is rejected instead of being compared.
        if (res.Failed || res.Marks != invoices * rowsPer * marksPer)
            throw Exception(QStringLiteral("LoadMarksToInInvoices: ") + closing);

        // The reference: the same rows written by a prepared statement, one transaction per invoice.
        struct TFound {
            int64_t Invoice, Row;
            QString Barcode, Sgtin;
        };
        std::vector<TFound> found;
        // Reads back exactly what the run wrote, so that the reference inserts the same values.
        // The order by id matters: the loop below starts a transaction whenever the invoice
        // changes, and rows of one invoice lying apart would raise the number of commits.
        for (const TLkRow& r : LkRows(d, nullptr,
                                      QStringLiteral("select r.id_in_invoices, m.id_in_invoices_rows, m.barcode, m.sgtin from "
                                                     "in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows "
                                                     "where m.id > :l order by m.id"),
                                      {{QStringLiteral("l"), Variant(lastBefore)}}))
            found.push_back({LkInt64(r.Values[0]), LkInt64(r.Values[1]), LkStr(r.Values[2]), LkStr(r.Values[3])});
        // Makes room for writing the same marks a second time. It stands before the timer starts
        // and is not part of the reference.
        LkExec(d, nullptr, QStringLiteral("delete from in_invoices_marks where id > :l"), {{QStringLiteral("l"), Variant(lastBefore)}});
        t.start();
        {
            TFbTransaction tr(nullptr, d);
            tr.SetParams(true, false, true);
            TFbQuery ins(nullptr, &tr);
            ins.SetSQL(QStringLiteral("insert into in_invoices_marks (ID_IN_INVOICES_ROWS,BARCODE,SGTIN) values "
                                      "(:ID_IN_INVOICES_ROWS,:BARCODE,:SGTIN)"));
            // No generated id is -1, so the first mark already counts as a change of invoice and
            // opens the first transaction.
            int64_t current = -1;
            for (const TFound& f : found) {
                if (f.Invoice != current) {
                    // Nothing is active on the first pass. For marks of invoices 7, 7, 8 the loop
                    // starts a transaction, inserts twice, commits, starts the next one and
                    // inserts once.
                    if (tr.Active()) tr.Commit();
                    tr.StartTransaction();
                    current = f.Invoice;
                }
                ins.SetParamByName(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(f.Row));
                ins.SetParamByName(QStringLiteral("BARCODE"), Variant(f.Barcode));
                ins.SetParamByName(QStringLiteral("SGTIN"), Variant(f.Sgtin));
                ins.ExecQuery();
            }
            // Commits the last invoice, which no change of id follows; with no marks found there
            // is nothing to commit.
            if (tr.Active()) tr.Commit();
        }
        // Taken after the block closes, so ending the query and the transaction is included, as is
        // preparing the insert.
        const double refMs = double(t.nsecsElapsed()) / 1e6;

        std::printf("bench_row_marks\n");
        std::printf("1. %d marks scanned into one outgoing row, status look-ups on (not ready: %d)\n", marks, notReady);
        std::printf("   p95 per scan, first 500: %8.3f ms\n", first);
        std::printf("   p95 per scan, last 500:  %8.3f ms\n", last);
        std::printf("   mean per scan:           %8.3f ms\n", mean);
        std::printf("   last/first = %.2f (goal <= 1.5)\n", last / first);
        // Zero means that isql-fb was not found, as the measured value is never below 0.0001.
        if (statement > 0) {
            std::printf("   mark-status statement alone (isql-fb, per statement): %.3f ms\n", statement);
            std::printf("   scan p95 (last 500) / statement = %.1f, mean scan / statement = %.1f\n", last / statement, mean / statement);
        } else {
            std::printf("   isql-fb not found: no outside reference\n");
        }
        std::printf("2. LoadMarksToInInvoices: %d invoices x %d rows, %d marks in later documents\n", invoices, rowsPer,
                    invoices * rowsPer * marksPer);
        std::printf("   run: %.0f ms (%s)\n", loadMs, qPrintable(closing));
        std::printf("   reference (prepared inserts, one transaction per invoice): %.0f ms\n", refMs);
        // The reference takes its rows ready from memory, so the ratio also carries whatever the
        // run spends besides inserting.
        std::printf("   ratio: %.2f (goal <= 2)\n", loadMs / refMs);
    } catch (const Exception& e) {
        // The figures are printed after both parts have finished, so a failure in either gives
        // this message and exit code 1 without partial results.
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    // The goals are printed for the reader but not enforced: a ratio above its goal still ends
    // with 0.
    return 0;
}
