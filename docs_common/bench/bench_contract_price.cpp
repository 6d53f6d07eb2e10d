// bench_contract_price: the contract price of a buyer's goods, as the outgoing
// invoice asks it for every row it adds, on the scale shop. A buyer gets
// --contracts contracts (default 50, the newest first, all current) of
// --lines goods-list lines each (default 2,000: seven in ten name goods
// alone, the others goods with producer, goods with producer and bar code,
// and, in the oldest contract only, a producer alone or a bar code alone),
// drawn from the shop's batches; a tenth of the goods are in no contract.
// --lookups batches (goods, producer and bar code; default 1,000, one in
// five of goods in no contract, which walk every contract) are priced
// through GetPriceFromSpecByOrg on the data module's connection, the best
// of three passes. In the same run isql-fb
// runs the statements the lookups ran, their values written in, as one
// script (best of three, less an empty script's start and attachment).
// Prints both times and the ratio.
//
//   bench_contract_price [--db <database>] [--scale <factor>] [--contracts <n>] [--lines <n>] [--lookups <n>]
//
// Goal: within 1.5x isql-fb.
#include "datamodule/Statements.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/DBThread.h"
#include "db/bench/BenchDb.h"
#include "db/demo/BenchTimes.h"
#include "docs_common/ContractPrices.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <random>

namespace {
struct TBatchKeys {
    int64_t Goods = 0, Producer = 0;
    QString Barcode;
};

// A bound value as isql-fb reads it in the statement's text.
QString Literal(const Variant& V)
{
    if (V.IsEmptyOrNull()) return QStringLiteral("null");
    if (V.IsNumeric()) return V.ToString();
    return QLatin1Char('\'') + V.ToString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The statement with its values written in.
QString WithValues(const TContractPriceStatement& S)
{
    QString sql = S.SQL;
    for (int i = 0; i < S.Names.size() && size_t(i) < S.Values.size(); ++i)
        sql.replace(QRegularExpression(QLatin1Char(':') + S.Names[i] + QStringLiteral("\\b"), QRegularExpression::CaseInsensitiveOption),
                    Literal(S.Values[size_t(i)]));
    return sql;
}
}  // namespace

int main(int argc, char** argv)
{
    int contracts = 50, lines = 2000, lookups = 1000;
    return RunScaleBench(argc, argv, "bench_contract_price", 0.1, {{"contracts", &contracts}, {"lines", &lines}, {"lookups", &lookups}},
                         [&](TScaleBenchRun& Run) {
        TStatements& st = Run.DM->get()->Statements();

        // The batches an invoice adds rows from: goods, producer, bar code.
        std::vector<TBatchKeys> listed, unlisted;
        {
            TFbTransaction rd(nullptr, Run.DB);
            rd.StartTransaction();
            TFbQuery q(nullptr, &rd);
            q.SetSQL(QStringLiteral("select first 100000 r.id_goods, c.id_producers, c.barcode from in_invoices_rows r "
                                    "join cards c on c.id = r.id_cards where c.id_producers is not null and c.barcode is not null"));
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                TBatchKeys k{q.FieldValue(0).ToInt64(), q.FieldValue(1).ToInt64(), q.FieldValue(2).ToString()};
                (k.Goods % 10 == 0 ? unlisted : listed).push_back(k);
            }
            rd.Commit();
        }
        if (listed.empty() || unlisted.empty()) throw Exception(QStringLiteral("в базе нет партий с производителем и штрихкодом"));

        // The buyer and its contracts, made once per database.
        const QString mark = QStringLiteral("BENCH-SPEC2-");
        int64_t org =
            BenchScalar(*Run.DB, QStringLiteral("select first 1 id_orgs from out_orgs_contracts where number_doc starting '%1'").arg(mark));
        if (org == 0) {
            org = st.QueryValue(QStringLiteral("select first 1 o.id from orgs o where not exists "
                                               "(select 1 from out_orgs_contracts c where c.id_orgs = o.id) order by o.id"))
                      .ToInt64();
            if (org == 0) throw Exception(QStringLiteral("в базе нет организации без договоров"));
            TFbTransaction wr(nullptr, Run.DB);
            wr.SetParams(true, false, true);
            wr.StartTransaction();
            TFbQuery contract(nullptr, &wr), line(nullptr, &wr);
            contract.SetSQL(QStringLiteral("insert into out_orgs_contracts (id_orgs, date_doc, number_doc, date_end) "
                                           "values (?, ?, ?, ?) returning id"));
            line.SetSQL(QStringLiteral("insert into out_orgs_spec (id_out_orgs_contracts, id_goods, id_producers, barcode, price, quantity) "
                                       "values (?, ?, ?, ?, ?, 1)"));
            std::mt19937 rnd(17);
            for (int c = 0; c < contracts; ++c) {
                contract.SetParam(0, Variant(org));
                contract.SetParam(1, Variant::FromDateTime(Date() - 7 * c));
                contract.SetParam(2, Variant(mark + QString::number(c + 1)));
                // every fifth without an end, the others end in a year
                contract.SetParam(3, c % 5 == 0 ? Variant::Null() : Variant::FromDateTime(Date() + 365));
                contract.ExecQuery();
                const int64_t id = contract.FieldValue(0).ToInt64();
                contract.Close();
                for (int i = 0; i < lines; ++i) {
                    const TBatchKeys& k = listed[rnd() % listed.size()];
                    // producers and bar codes alone only in the oldest contract:
                    // goods in no contract walk all the others
                    int kind = i % 20;
                    if (kind >= 18 && c != contracts - 1) kind -= 4;
                    const bool goods = kind < 18, producer = kind >= 14 && kind != 19, barcode = kind >= 16 && kind != 18;
                    line.SetParam(0, Variant(id));
                    line.SetParam(1, goods ? Variant(k.Goods) : Variant::Null());
                    line.SetParam(2, producer ? Variant(k.Producer) : Variant::Null());
                    line.SetParam(3, barcode ? Variant(k.Barcode) : Variant::Null());
                    line.SetParam(4, Variant(Currency::FromInt(int64_t(10 + rnd() % 990))));
                    line.ExecQuery();
                }
            }
            wr.Commit();
            st.ExecSQL(QStringLiteral("set statistics index OUT_ORGS_SPEC_ID_GOODS"));
            st.ExecSQL(QStringLiteral("set statistics index FK_OUT_ORGS_SPEC_ID_OUT_ORGS_CO"));
            st.ExecSQL(QStringLiteral("set statistics index FK_OUT_ORGS_SPEC_ID_PRODUCERS"));
        }
        std::printf("покупатель %lld: договоров %lld, строк в их списках товаров %lld\n", (long long)org,
                    (long long)st.QueryValue(QStringLiteral("select count(*) from out_orgs_contracts where id_orgs = ?"), {Variant(org)}).ToInt64(),
                    (long long)st.QueryValue(QStringLiteral("select count(*) from out_orgs_spec s join out_orgs_contracts c on "
                                                            "c.id = s.id_out_orgs_contracts where c.id_orgs = ?"),
                                             {Variant(org)})
                        .ToInt64());

        // The rows added: four in five of listed goods, one of goods in no contract.
        std::vector<TBatchKeys> rows;
        std::mt19937 rnd(42);
        for (int i = 0; i < lookups; ++i) rows.push_back(i % 5 == 4 ? unlisted[rnd() % unlisted.size()] : listed[rnd() % listed.size()]);

        // A first pass keeps the statements it ran (and warms the caches).
        const TDateTime today = Date();
        TContractPriceLog log;
        int found = 0;
        for (const TBatchKeys& k : rows)
            if (GetPriceFromSpecByOrg(st, false, org, k.Goods, k.Producer, k.Barcode, today, &log).ID != 0) ++found;
        const double ours = BestOf3Ms([&] {
            for (const TBatchKeys& k : rows) (void)GetPriceFromSpecByOrg(st, false, org, k.Goods, k.Producer, k.Barcode, today);
        });
        QString script;
        for (const TContractPriceStatement& s : log) script += WithValues(s) + QStringLiteral(";\n");

        // isql-fb on the database we no longer hold (the embedded engine keeps it to one process).
        Run.DM->get()->Disconnect();
        Run.DB->Close();
        CloseIdleAttachments();
        QString answer;
        const double theirs = IsqlBestOf3Ms(Run.Path, script, Run.Dir.path(), answer);
        if (answer.contains(QStringLiteral("Statement failed")) || answer.contains(QStringLiteral("SQLSTATE")))
            std::printf("isql-fb: %s\n", qPrintable(answer.left(400)));
        std::printf("%d подборов цены по организации (найдено %d), операторов %zu: наш слой %.1f мс (%.3f мс на подбор); "
                    "isql-fb тот же сценарий %.1f мс; отношение %.2f (цель <= 1.5)\n",
                    lookups, found, log.size(), ours, ours / std::max(1, lookups), theirs, theirs > 0 ? ours / theirs : 0.0);
    });
}
