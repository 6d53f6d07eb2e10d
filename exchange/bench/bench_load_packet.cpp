// bench_load_packet: a trade point's packet on the scale shop, generated as
// dBase tables by python3-dbf and zipped by Python's zipfile: N incoming and
// N outgoing documents (2,000 each by default) of 10 rows, a tenth of the rows
// with two marks, the rows on the centre's batches and the outgoing rows
// linked to them. Prints, in the same run:
//   (R) the same headers, rows and marks inserted by prepared statements in
//       one transaction through our layer (then deleted again);
//   (L) the first load of the packet, closing and balances included;
//   (A) the same packet loaded again (nothing to write);
// documents per second of R and L with L / R (goal >= 0.4) and L / A in time
// (goal >= 3), and the load average.
//
//   bench_load_packet [--db <database>] [--scale <factor>] [--docs N]
#include "core/Exceptions.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/DemoData.h"
#include "db/znFib.h"
#include "exchange/BdePacketLoad.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>

namespace {
// The script that makes the packet. It takes the plan, a folder for the tables and the path of the
// zip file. Row k of document d has the number r = d * 10 + k on both sides, and the outgoing row
// names the incoming one through ID_PR = r. Document numbers start above 800000, which is how main
// finds and deletes them again.
const char kGenerate[] = R"py(
import dbf, json, sys, datetime, os, zipfile
plan = json.load(open(sys.argv[1]))
out = sys.argv[2]
os.makedirs(out, exist_ok=True)
n, sklad, agent, lines = plan["docs"], plan["sklad"], plan["agent"], plan["lines"]
day0 = datetime.date(2026, 1, 1)
def table(name, fields):
    t = dbf.Table(os.path.join(out, name + '.dbf'), fields, codepage='cp1251')
    t.open(dbf.READ_WRITE)
    return t
head = 'ID N(10,0); OSNOV C(20); SKLAD N(18,0); NOMER N(10,0); DATA D; OTGRUSKA D; SROK D; AGENT N(18,0)'
pn = table('pr_nakl', head)
pt = table('pr_tovar', 'ID N(10,0); ID_NAKL N(10,0); NN C(30); KOL N(15,6); CENA N(15,4); RS_CENA N(15,4); NDS N(3,0); '
           'NDSOUT N(3,0); EM N(10,2); KART N(18,0); ID_EXTERN N(10,0); ID_EXTERN_ N(18,0)')
pm = table('pr_t_m', 'ID N(10,0); ID_PR_TOVA N(10,0); BARCODE C(200); SGTIN C(50)')
rn = table('rs_nakl', head)
rt = table('rs_tovar', 'ID N(10,0); ID_NAKL N(10,0); NN C(30); KOL N(15,6); CENA N(15,4); NDS N(3,0); EM N(10,2); ID_PR N(10,0)')
rm = table('rs_t_m', 'ID N(10,0); ID_RS_TOVA N(10,0); BARCODE C(200); SGTIN C(50)')
mark = 0
for d in range(1, n + 1):
    day = day0 + datetime.timedelta(days=d % 300)
    pn.append((d, 'ПЕР', sklad, 800000 + d, day, datetime.date(1000, 1, 1), day, agent))
    rn.append((d, 'OUT', sklad, 800000 + d, day, None, day, agent))
    for k in range(10):
        r = d * 10 + k
        code, kart, ext = lines[r % len(lines)]
        pt.append((r, d, code, 2 + k % 3, 10 + k * 0.25, 14 + k * 0.25, 10, 20, 1, kart, r, ext))
        rt.append((r, d, code, 1, 15 + k * 0.25, 10, 1, r))
        if k == 0:
            for j in range(2):
                mark += 1
                pm.append((mark, r, '', 'P%09d%04d' % (r, j)))
                rm.append((mark, r, '', 'R%09d%04d' % (r, j)))
for t in (pn, pt, pm, rn, rt, rm):
    t.close()
z = zipfile.ZipFile(sys.argv[3], 'w', zipfile.ZIP_DEFLATED)
for f in os.listdir(out):
    z.write(os.path.join(out, f), f)
z.close()
)py";

// One incoming row already in the database on which the packet's rows stand: its goods code, its
// id_cards in Kart and its own id in Ext.
struct TLine {
    QString Code;
    int64_t Kart = 0, Ext = 0;
};

// The reference: every header, row and mark of the packet inserted by
// prepared statements in one transaction, under numbers of its own.
double Reference(TFbDatabase* db, int Docs, int64_t Storage, int64_t Org, int64_t InReason, int64_t OutReason,
                 const std::vector<TLine>& Lines, const QHash<QString, int64_t>& GoodsOf) {
    // One transaction covers all the inserts, so the reference pays for a single commit.
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // Prepares a statement and hands it to the caller. This is done for all six before the clock
    // starts, so the measured time holds only execution.
    auto prep = [&](const char* Sql) {
        auto q = std::make_unique<TFbQuery>(nullptr, &tr);
        q->SetSQL(QString::fromLatin1(Sql));
        q->Prepare();
        return q;
    };
    auto inHead = prep("insert into in_invoices (DOC_STATUS,DATE_DOC,NUMBER_DOC,ID_STORAGE,ID_DOC_REASONS,DATE_SHIPPING,"
                       "PAY_DEADLINE,ID_ORGS) values (0,?,?,?,?,?,?,?) returning(ID)");
    auto inRow = prep("insert into in_invoices_rows (ID_IN_INVOICES,ID_CARDS,ID_GOODS,QUANTITY,QUANTITY_DNMR,PLACE_CAP,PRICE,"
                      "PRICE_OUT,NDS,NDS_OUT,ID_EXTERN_BDE) values (?,?,?,?,?,?,?,?,?,?,?) returning(ID)");
    auto inMark = prep("insert into in_invoices_marks (ID_IN_INVOICES_ROWS,BARCODE,SGTIN) values (?,?,?) returning(ID)");
    auto outHead = prep("insert into out_invoices (DOC_STATUS,DATE_DOC,NUMBER_DOC,ID_STORAGE,ID_DOC_REASONS,PAY_DEADLINE,ID_ORGS) "
                        "values (0,?,?,?,?,?,?) returning(ID)");
    auto outRow = prep("insert into out_invoices_rows (ID_OUT_INVOICES,ID_IN_INVOICES_ROWS,ID_GOODS,QUANTITY,QUANTITY_DNMR,"
                       "PLACE_CAP,PRICE,NDS) values (?,?,?,?,?,?,?,?) returning(ID)");
    auto outMark = prep("insert into out_invoices_marks (ID_OUT_INVOICES_ROWS,BARCODE,SGTIN) values (?,?,?) returning(ID)");
    // Fills the parameters by position, runs the insert and returns the new row's id, or 0 if none
    // came back. Closing the query lets the same prepared statement run again for the next row.
    auto run = [](TFbQuery& q, std::initializer_list<Variant> Values) {
        int i = 0;
        for (const Variant& v : Values) q.SetParam(i++, v);
        q.ExecQuery();
        const int64_t id = q.Eof() ? 0 : q.FieldValue(0).ToInt64();
        q.Close();
        return id;
    };
    QElapsedTimer t;
    t.start();
    const TDateTime day0 = EncodeDate(2026, 1, 1);
    for (int d = 1; d <= Docs; ++d) {
        // The dates run through 300 days and start over: document 299 gets the last one and
        // document 300 is back on the first of January. The script uses the same rule.
        const Variant day = Variant::FromDateTime(day0 + d % 300);
        // The numbers above 900000 keep the reference's documents apart from the packet's, which
        // lie above 800000. The returned id is needed by the rows below.
        const int64_t in = run(*inHead, {day, Variant(900000 + d), Variant(Storage), Variant(InReason), Variant::Null(), day, Variant(Org)});
        const int64_t out = run(*outHead, {day, Variant(900000 + d), Variant(Storage), Variant(OutReason), day, Variant(Org)});
        for (int k = 0; k < 10; ++k) {
            // The same numbering as in the script, so each row here meets the same goods and
            // quantities as its twin in the packet. Document 1 begins with row 10.
            const int r = d * 10 + k;
            // Wraps around when the packet has more rows than there are lines. The list must not
            // be empty, or this would divide by zero; main checks that before the call.
            const TLine& l = Lines[size_t(r) % Lines.size()];
            const int64_t goods = GoodsOf.value(l.Code);
            // The raw amounts are in ten-thousandths and repeat the script's prices: for k = 3 the
            // raw 107500 is 10.75, the same as 10 + 3 * 0.25.
            const int64_t ir = run(*inRow, {Variant(in), Variant(l.Kart), Variant(goods), Variant(int64_t(2 + k % 3)), Variant::Null(),
                                             Variant(1), Variant(Currency::FromRaw(100000 + k * 2500)),
                                             Variant(Currency::FromRaw(140000 + k * 2500)), Variant(10), Variant(20), Variant(r)});
            // The outgoing row is linked to the existing row in Ext, not to the incoming row
            // inserted just above.
            const int64_t orow = run(*outRow, {Variant(out), Variant(l.Ext), Variant(goods), Variant(int64_t(1)), Variant::Null(), Variant(1),
                                               Variant(Currency::FromRaw(150000 + k * 2500)), Variant(10)});
            // Only the first of ten rows carries marks, two on each side, which makes 2 * Docs
            // marks per side.
            if (k == 0)
                for (int j = 0; j < 2; ++j) {
                    // The row is padded to nine digits and the mark's index to four, so row 10
                    // gives P0000000100000 and P0000000100001.
                    run(*inMark, {Variant(ir), Variant::Null(), Variant(QStringLiteral("P%1%2").arg(r, 9, 10, QChar(u'0')).arg(j, 4, 10, QChar(u'0')))});
                    run(*outMark, {Variant(orow), Variant::Null(), Variant(QStringLiteral("R%1%2").arg(r, 9, 10, QChar(u'0')).arg(j, 4, 10, QChar(u'0')))});
                }
        }
    }
    // The commit belongs to the measured work, so the clock is read after it.
    tr.Commit();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // The cleanup is outside the measured time. It removes only the reference's own number range,
    // so the loads that follow do not meet these documents.
    db->ExecuteImmediate(QStringLiteral("delete from out_invoices where number_doc > 900000"));
    db->ExecuteImmediate(QStringLiteral("delete from in_invoices where number_doc > 900000"));
    return ms;
}

// Loads the packet once and returns the milliseconds. The loader gets an attachment of its own,
// opened before the clock starts. L.DB points to a local object that is gone after the return, so
// the caller may read only the loader's counters.
double Load(TFbDatabase* Main, const QString& Zip, const QString& Temp, TBDEPacketLoader& L) {
    TFbDatabase own;
    own.AssignConnectionParams(*Main);
    own.Open();
    L.DB = &own;
    L.TempFolder = Temp;
    QElapsedTimer t;
    t.start();
    L.Run(1, Zip);
    return double(t.nsecsElapsed()) / 1e6;
}
}  // namespace

int main(int argc, char** argv)
{
    // The default, which --docs replaces through the pointer handed over below.
    int docs = 2000;
    return RunScaleBench(argc, argv, "bench_load_packet", 0.1, {{"docs", &docs}}, [&](TScaleBenchRun& Run) {
        TFbDatabase* db = Run.DB;
        FillDemoTradePoint(db);
        // Matching on the code makes this repeatable: an existing reason is updated and not added
        // twice. The packet's incoming documents carry this code.
        db->ExecuteImmediate(QStringLiteral("update or insert into doc_reasons (code, name, invoice_type, is_in, is_out) values "
                                            "('ПЕР', 'Перемещение с точки', 1, 1, 0) matching (code)"));
        // Removes what an interrupted run left, the reference's numbers above 900000 included.
        // Outgoing documents go first, because their rows may stand on incoming rows of the same
        // packet.
        db->ExecuteImmediate(QStringLiteral("delete from out_invoices where number_doc > 800000"));
        db->ExecuteImmediate(QStringLiteral("delete from in_invoices where number_doc > 800000"));
        // Together with stid this describes how ids are shared out: an id belongs here when its
        // remainder by cnt equals stid, which is what the queries and the check below rely on.
        const int64_t cnt = BenchValue(*db, QStringLiteral("select cnt_storages from db_vars")).ToInt64();
        const int64_t stid = BenchValue(*db, QStringLiteral("select stid from db_vars")).ToInt64();
        const int64_t storage = BenchValue(*db, QStringLiteral("select first 1 id from orgs where is_storage = 1 order by id")).ToInt64();
        const int64_t org = BenchValue(*db, QStringLiteral("select first 1 id from orgs where is_storage = 0 and mod(id, %1) = %2 order by id")
                                                .arg(cnt)
                                                .arg(stid))
                                .ToInt64();
        const int64_t inReason = BenchValue(*db, QStringLiteral("select id from doc_reasons where code = 'ПЕР'")).ToInt64();
        const int64_t outReason = BenchValue(*db, QStringLiteral("select id from doc_reasons where code = 'OUT'")).ToInt64();
        // The centre's incoming rows the packet's rows stand on.
        std::vector<TLine> lines;
        // The goods id for each code. The reference needs it for its inserts, while the packet
        // names goods by code only.
        QHash<QString, int64_t> goodsOf;
        QJsonArray jl;
        {
            TFbTransaction tr(nullptr, db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            // Ordering by id makes repeated runs on the same database use the same rows.
            q.SetSQL(QStringLiteral("select first 500 r.id, r.id_cards, g.code, g.id from in_invoices_rows r join goods g on g.id = "
                                    "r.id_goods where r.id_cards is not null and g.code is not null order by r.id"));
            // Codes a cp1251 dBase file holds: ASCII and the Russian letters.
            auto fits = [](const QString& Code) {
                // The range 0x410 to 0x44F is the Russian alphabet without Ё and ё, which lie
                // outside it in Unicode and are therefore tested by themselves.
                for (QChar c : Code)
                    if (c.unicode() >= 128 && !(c.unicode() >= 0x410 && c.unicode() <= 0x44F) && c != u'Ё' && c != u'ё') return false;
                return true;
            };
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                // A skipped row shortens the list, so there may be fewer than 500 lines. The
                // modulo in the script and in Reference copes with that.
                if (!fits(q.FieldValue(2).ToString())) continue;
                lines.push_back({q.FieldValue(2).ToString(), q.FieldValue(1).ToInt64(), q.FieldValue(0).ToInt64()});
                goodsOf.insert(lines.back().Code, q.FieldValue(3).ToInt64());
                // Appended in step with lines, so that the script and Reference pick the same
                // entry for the same row number. JSON numbers are doubles, which hold whole
                // numbers exactly up to 2 to the 53rd.
                jl.append(QJsonArray{lines.back().Code, double(lines.back().Kart), double(lines.back().Ext)});
            }
            q.Close();
            tr.Commit();
        }
        // Stops before anything is generated. An empty list would make the row choice divide by
        // zero, and a storage with another remainder would not fit the division by cnt used for
        // the plan.
        if (lines.empty() || org == 0 || storage % cnt != stid) throw Exception(QStringLiteral("в базе нет строк приходов с партиями"));

        // The packet.
        const QString plan = Run.Dir.filePath(QStringLiteral("plan.json")), zip = Run.Dir.filePath(QStringLiteral("packet.zip"));
        {
            // The file object ends with this block, which closes the file, so the script finds it
            // fully written.
            QFile f(plan);
            if (!f.open(QIODevice::WriteOnly)) throw Exception(QStringLiteral("не записать ") + plan);
            // The plan holds the ids divided by cnt, without the remainder. With cnt = 100 and
            // stid = 1 the storage 501 is written as 5.
            f.write(QJsonDocument(QJsonObject{{QStringLiteral("docs"), docs},
                                              {QStringLiteral("sklad"), double(storage / cnt)},
                                              {QStringLiteral("agent"), double(org / cnt)},
                                              {QStringLiteral("lines"), jl}})
                        .toJson());
        }
        QElapsedTimer gen;
        gen.start();
        QProcess py;
        // Debian's python3, where python3-dbf is installed.
        py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kGenerate), plan, Run.Dir.filePath(QStringLiteral("tables")), zip});
        // Waits up to ten minutes. A python3 that could not be started ends up here too, and the
        // script's error text goes into the message.
        if (!py.waitForFinished(600000) || py.exitCode() != 0)
            throw Exception(QStringLiteral("пакет не создан: ") + QString::fromLocal8Bit(py.readAllStandardError()));
        std::printf("bench_load_packet: %d incoming and %d outgoing documents of 10 rows, %d marks each side; packet made in %.1f s\n",
                    docs, docs, docs * 2, double(gen.elapsed()) / 1000.0);

        // Runs before the loads and deletes its documents again, so the packet goes into the same
        // data the reference started from.
        const double refMs = Reference(db, docs, storage, org, inReason, outReason, lines, goodsOf);
        // A loader for each run, so that the counters of the two can be compared afterwards.
        TBDEPacketLoader first, again;
        const QString temp = Run.Dir.filePath(QStringLiteral("work"));
        QDir().mkpath(temp);
        const double firstMs = Load(db, zip, temp, first);
        // Has to follow the first load directly: it measures a packet whose documents are all
        // there already.
        const double againMs = Load(db, zip, temp, again);
        // The figures are worth printing only if the first load wrote every document and the
        // second wrote none. Otherwise a load that skipped its work would look fast.
        if (first.InDocs.Changed != docs || first.OutDocs.Changed != docs || again.InDocs.Changed + again.OutDocs.Changed != 0)
            throw Exception(QStringLiteral("загружено не то: приходов %1, расходов %2, повторно записано %3")
                                .arg(first.InDocs.Changed)
                                .arg(first.OutDocs.Changed)
                                .arg(again.InDocs.Changed + again.OutDocs.Changed));
        // Incoming and outgoing documents together: 2000 of each make 4000, and at 2000 ms that is
        // 2000 documents per second.
        const double all = 2.0 * docs;
        std::printf("%-52s %10s %10s\n", "", "ms", "docs/s");
        std::printf("%-52s %10.1f %10.1f\n", "R prepared inserts, one transaction (reference)", refMs, all * 1000.0 / refMs);
        std::printf("%-52s %10.1f %10.1f\n", "L first load (closing and balances included)", firstMs, all * 1000.0 / firstMs);
        std::printf("%-52s %10.1f %10.1f\n", "A the same packet again", againMs, all * 1000.0 / againMs);
        // The ratio of speeds is the inverse of the times: 1000 ms for the reference against 2500
        // ms for the load gives 0.40.
        std::printf("L / R speed: %.2f (goal >= 0.4)\n", refMs / firstMs);
        // Here the times are divided directly: 3000 ms for the first load against 1000 ms for the
        // repeat gives 3.
        std::printf("L / A time:  %.2f (goal >= 3)\n", firstMs / againMs);
        std::printf("load average %s\n", BenchLoadAverage().constData());
        // Leaves the database without the packet's documents, in the same order as the cleanup at
        // the start.
        db->ExecuteImmediate(QStringLiteral("delete from out_invoices where number_doc > 800000"));
        db->ExecuteImmediate(QStringLiteral("delete from in_invoices where number_doc > 800000"));
    });
}
