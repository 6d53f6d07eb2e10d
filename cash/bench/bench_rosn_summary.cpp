// bench_rosn_summary: the till's takings for a month as "Итого по кассе:"
// asks them, beside a hand-written aggregate of the same receipts by isql-fb.
//
//   bench_rosn_summary [--db <database>] [--scale <factor>]
//
// Without --db a scale shop is made (OpenScaleDatabase; factor 1 holds
// 10,000,000 movement rows). Four option sets run on the last 30 days:
// no detail; dates and users; the after-noon and contract parts; the same
// again with every hundredth goods named in a supplier's contract with its
// batches' barcode (written in a transaction that is rolled back, so the
// database is left as it was). Each is timed to the last fetched row (best
// of three). In the same run isql-fb
// sums the receipts of the same days with a hand-written statement (best of
// three, less the best of three empty runs: its start and attachment). Prints both and ours/isql (goal <= 2
// without details, <= 3 with them).
#include "cash/RosnSummary.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/demo/BenchTimes.h"
#include "db/demo/DemoData.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>


int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 1.0;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size())
            factor = args[++i].toDouble();
        else {
            std::fprintf(stderr, "usage: bench_rosn_summary [--db <database>] [--scale <factor>]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        OpenScaleDatabase(&db, path, dir.path(), factor, true);
        const TDateTime today = DateOf(Now());
        TRosnSummaryOptions base;
        base.MinDate = Variant::FromDateTime(today - 30);
        base.MaxDate = Variant::FromDateTime(today);
        TMyDBIniFile* ini = nullptr;
        RosnPaymentReasons(ini, base);
        struct Case {
            const char* Name;
            TRosnSummaryOptions Options;
            double Goal;
            bool Contracts = false;  // with goods under a contract
        };
        TRosnSummaryOptions dates = base;
        dates.DetailDates = dates.DetailUsers = true;
        TRosnSummaryOptions parts = base;
        parts.CallSummPM = parts.CallSummContracts = true;
        const Case cases[] = {{"без детализации", base, 2},
                              {"даты и пользователи", dates, 3},
                              {"после полудня и контракты", parts, 3},
                              {"то же, 1% товаров в контракте", parts, 3, true}};
        std::vector<double> ours;
        double receipts = 0, contracts = 0;
        for (const Case& c : cases) {
            const TRosnSummaryQuery q = BuildRosnSummaryQuery(c.Options);
            TLkParams p;
            for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it)
                p.push_back({it.key(), it.value()});
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            if (c.Contracts) {
                const Variant k = LkExec(&db, &tr,
                                         QStringLiteral("insert into in_orgs_contracts (id_orgs, date_doc, bonus_percent) "
                                                        "values ((select min(id) from orgs), current_date - 400, 5) returning id"));
                LkExec(&db, &tr,
                       QStringLiteral("insert into in_orgs_spec (id_in_orgs_contracts, id_goods, barcode) "
                                      "select :k, g.id, (select first 1 c.barcode from in_invoices_rows b join cards c on c.id = b.id_cards "
                                      "where b.id_goods = g.id) from goods g where mod(g.id, 100) = 0"),
                       {{QStringLiteral("k"), k}});
            }
            double sum = 0, underContracts = 0;
            ours.push_back(BestOf3Ms([&] {
                sum = underContracts = 0;
                for (const TLkRow& r : LkRows(&db, &tr, q.SQL, p)) {
                    sum += LkDouble(r[QStringLiteral("SUMMARY")]);
                    underContracts += LkDouble(r[QStringLiteral("SUMMARY_CONTRACTS")]);
                }
            }));
            tr.Rollback();
            if (receipts == 0)
                receipts = sum;
            if (c.Contracts)
                contracts = underContracts;
        }
        db.Close();

        QString theirSum;
        const double theirs = IsqlBestOf3Ms(
            path,
            QStringLiteral("set list on;\nselect count(distinct a.id) as docs, sum(r.summary_price) as summary "
                           "from out_invoices a join doc_reasons o on o.id = a.id_doc_reasons "
                           "join out_invoices_rows r on r.id_out_invoices = a.id "
                           "where o.is_cash_reason = 1 and a.date_doc between '%1' and '%2';\n")
                .arg(DateTimeToQDate(today - 30).toString(Qt::ISODate), DateTimeToQDate(today).toString(Qt::ISODate)),
            dir.path(), theirSum);
        std::printf("Итого по кассе за 30 дней (%s)\n", qPrintable(path));
        std::printf("isql-fb, сумма чеков вручную: %.1f мс  [%s]\n", theirs, qPrintable(theirSum));
        for (size_t i = 0; i < ours.size(); ++i)
            std::printf("%-28s %.1f мс  наш/isql = %.2f (цель <= %.0f)\n", cases[i].Name, ours[i], theirs > 0 ? ours[i] / theirs : 0.0,
                        cases[i].Goal);
        std::printf("сумма чеков по нашему запросу: %.4f, по контрактам (1%% товаров): %.4f\n", receipts, contracts);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
