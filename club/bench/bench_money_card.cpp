// bench_money_card: the money card of one counterparty for a year, beside the
// bare ordered union of the same nine sources through isql-fb.
//
//   bench_money_card [--db <database>] [--scale <factor>]
//
// Without --db a scale shop is made (OpenScaleDatabase). A counterparty is
// added with 20,000 outgoing invoices of a money reason (one row each, dated
// over the last 400 days), 5,000 incoming payments and 50,000 joins of the
// payments to the invoices' rows written as the till writes them (quantity,
// denominator and price). The card of the last 365 days is read to its last
// row (best of three); in the same run isql-fb reads the plain union of the
// nine sources for the same period with no joined amounts or balances (best
// of three, less isql's start and attachment). Prints both and the ratio
// (goal <= 2) with the load average.
#include "club/MoneyCard.h"
#include "core/DateTime.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/demo/BenchTimes.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TScaleBenchArgs a;
    a.Factor = 1.0;
    if (!ParseScaleBenchArgs(app.arguments(), a, "bench_money_card")) return 2;
    QString path = a.Path;
    const double factor = a.Factor;
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        OpenScaleDatabase(&db, path, dir.path(), factor, true);
        int64_t org = 0;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            org = LkExec(&db, &tr, QStringLiteral("insert into orgs (name, is_out_orgs) values ('Контрагент карточки', 1) returning id")).ToInt64();
            const Variant storage = LkExec(&db, &tr, QStringLiteral("select min(id) from orgs where is_storage = 1"));
            const Variant reason = LkExec(&db, &tr,
                                          QStringLiteral("insert into doc_reasons (name, is_money_client, invoice_type) "
                                                         "values ('Продажа с расчетами', 1, 0) returning id"));
            LkExec(&db, &tr,
                   QStringLiteral("execute block (org bigint = :org, st bigint = :st, reason bigint = :reason) as\n"
                                  "declare i integer = 0; declare inv bigint; declare p0 bigint; declare r bigint; declare n integer = 0;\n"
                                  "begin\n"
                                  "  while (i < 20000) do begin\n"
                                  "    insert into out_invoices (id_orgs, id_storage, date_doc, time_doc, id_doc_reasons, date_shipping, pay_deadline)\n"
                                  "      values (:org, :st, current_date - mod(:i, 400), '10:00', :reason, current_date - mod(:i, 400),\n"
                                  "      current_date - mod(:i, 400) + 30) returning id into :inv;\n"
                                  "    insert into out_invoices_rows (id_out_invoices) values (:inv);\n"
                                  "    i = i + 1;\n"
                                  "  end\n"
                                  "  update out_invoices set summary_price = 1000 + mod(id, 97) where id_orgs = :org;\n"
                                  "  i = 0;\n"
                                  "  while (i < 5000) do begin\n"
                                  "    insert into in_payments (id_orgs, date_doc, time_doc, summary, type_doc)\n"
                                  "      values (:org, current_date - mod(:i * 7, 400), '12:00', 10000, 1) returning id into :r;\n"
                                  "    if (p0 is null) then p0 = r;\n"
                                  "    i = i + 1;\n"
                                  "  end\n"
                                  "  for select r.id from out_invoices_rows r join out_invoices a on a.id = r.id_out_invoices\n"
                                  "    where a.id_orgs = :org into :r do begin\n"
                                  "    insert into in_payment_joins (id_in_payments, id_out_invoices_rows, quantity, quantity_dnmr, price)\n"
                                  "      values (:p0 + mod(:n, 5000), :r, 1, 2, 700);\n"
                                  "    insert into in_payment_joins (id_in_payments, id_out_invoices_rows, quantity, quantity_dnmr, price)\n"
                                  "      values (:p0 + mod(:n + 1, 5000), :r, 1, 1, 150);\n"
                                  "    if (mod(n, 2) = 0) then\n"
                                  "      insert into in_payment_joins (id_in_payments, id_out_invoices_rows, summary) values (:p0 + mod(:n + 2, 5000), :r, 10);\n"
                                  "    n = n + 1;\n"
                                  "  end\n"
                                  "end"),
                   {{QStringLiteral("org"), Variant(org)}, {QStringLiteral("st"), storage}, {QStringLiteral("reason"), reason}});
            tr.Commit();
        }
        const QDate max = QDate::currentDate(), min = max.addDays(-365);
        const QString card = MoneyCardStatement(true, true);
        const TLkParams params{{QStringLiteral("ID_ORG"), Variant(org)},
                               {QStringLiteral("MIN_DATE"), Variant::FromDateTime(QDateToDateTime(min))},
                               {QStringLiteral("MAX_DATE"), Variant::FromDateTime(QDateToDateTime(max))}};
        size_t rows = 0;
        double closing = 0;
        const double ours = BestOf3Ms([&] {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            const std::vector<TLkRow> r = LkRows(&db, &tr, card, params);
            rows = r.size();
            if (!r.empty()) closing = LkDouble(r.back()[QStringLiteral("DEBET_DOC_BALANCE")]);
            tr.Commit();
        });
        const int64_t joins = LkExec(&db, nullptr, QStringLiteral("select count(*) from in_payment_joins j join in_payments p on p.id = j.id_in_payments "
                                                                   "where p.id_orgs = :o"), {{QStringLiteral("o"), Variant(org)}}).ToInt64();
        db.Close();

        QString plain = MoneyCardPlainUnion(true, true);
        plain.replace(QStringLiteral(":ID_ORG"), QString::number(org))
            .replace(QStringLiteral(":MIN_DATE"), QStringLiteral("'%1'").arg(min.toString(Qt::ISODate)))
            .replace(QStringLiteral(":MAX_DATE"), QStringLiteral("'%1'").arg(max.toString(Qt::ISODate)));
        // The ordered rows, counted and summed so that isql prints one line.
        plain.replace(QStringLiteral("select * from ("), QStringLiteral("select first 100000000 * from ("));
        plain.replace(QStringLiteral(") order by 5,6,2,4"),
                      QStringLiteral(") as u (TD, FS, NM, ID_, DT, TM, SH, NUM, RS, IDR, DS, KS, STG, CM, PD, DJ, PJ, WJ) order by DT, TM, FS, ID_"));
        QString answer;
        const double theirs = IsqlBestOf3Ms(path,
                                            QStringLiteral("set list on;\nselect count(*) as cnt, sum(DS) as d from (") + plain +
                                                QStringLiteral(") as o;\n"),
                                            dir.path(), answer);
        std::printf("Карточка контрагента за год (%s): 20000 накладных, 5000 оплат, %lld привязок\n", qPrintable(path),
                    static_cast<long long>(joins));
        std::printf("карточка (execute block): %.1f мс, строк %zu, остаток к оплате %.2f\n", ours, rows, closing);
        std::printf("isql-fb, объединение тех же девяти источников без остатков: %.1f мс  [%s]\n", theirs, qPrintable(answer.simplified()));
        std::printf("наш/isql = %.2f (цель <= 2)\n", theirs > 0 ? ours / theirs : 0.0);
        std::printf("загрузка: %s\n", BenchLoadAverage().constData());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
