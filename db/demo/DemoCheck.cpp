// The checks orv_demo runs on what it made: every batch's register against
// its saved documents, and the counts of what the database holds.
#include "db/demo/DemoCheck.h"
#include "db/FbClient.h"

#include <QStringList>

namespace {

// A quantity as a number: the numerator over its denominator (none or 0 is 1).
QString Qty(const char* Q, const char* Dnmr)
{
    // 5 over 2 gives 2.5, 5 over 0 or null gives 5, and a null quantity gives 0. The 1e0 factor
    // turns the division into floating point, so no fraction is cut off.
    return QStringLiteral("(coalesce(%1, 0) * 1e0 / coalesce(nullif(%2, 0), 1))").arg(QLatin1String(Q), QLatin1String(Dnmr));
}

}  // namespace

// Returns one readable line per disagreement, and an empty list when all three checks pass. They
// share one transaction and change nothing.
QStringList DemoBalanceMismatches(TFbDatabase* db)
{
    // A document holds its rows while it is ready and shipped, as the balance
    // queue counts them.
    const QString saved = QStringLiteral("%1.doc_status = 1 and %1.date_shipping is not null");
    // The wanted balance is the batch's quantity less what saved outgoing rows took from it: 10
    // received with 3 and 2 shipped must leave 5. A batch whose own document is not saved counts
    // as 0. The left joins keep batches that have no register row or no outgoing rows, with 0 in
    // their place. The tolerance of 1e-9 absorbs floating-point rounding.
    const QString sql =
        QStringLiteral(
            "select x.id, x.code, x.name, x.held, x.wanted from (select r.id, g.code, g.name, %1 held, "
            "iif(%2, %3, 0) - coalesce(s.q, 0) wanted from in_invoices_rows r join in_invoices i on i.id = r.id_in_invoices "
            "join goods g on g.id = r.id_goods left join in_invoices_rows_reg reg on reg.id_in_invoices_rows = r.id "
            "left join (select o.id_in_invoices_rows id, sum(%4) q from out_invoices_rows o join out_invoices oi on "
            "oi.id = o.id_out_invoices where %5 group by 1) s on s.id = r.id) x "
            "where abs(x.held - x.wanted) > 1e-9 order by x.id")
            .arg(Qty("reg.balance", "reg.balance_dnmr"), saved.arg(QLatin1String("i")), Qty("r.quantity", "r.quantity_dnmr"),
                 Qty("o.quantity", "o.quantity_dnmr"), saved.arg(QLatin1String("oi")));
    // The goods' registers of each storage and of all storages are the sums of their batches.
    const QString goods =
        QStringLiteral(
            "select x.id_goods, x.id_storage, x.held, x.wanted from (select gr.id_goods, gr.id_storage, %1 held, "
            "coalesce((select sum(%2) from in_invoices_rows_reg b where b.id_goods = gr.id_goods and (gr.id_storage is null "
            "or b.id_storage = gr.id_storage)), 0) wanted from goods_registries gr) x where abs(x.held - x.wanted) > 1e-9 "
            "order by 1, 2")
            .arg(Qty("gr.balance", "gr.balance_dnmr"), Qty("b.balance", "b.balance_dnmr"));
    QStringList out;
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select count(*) from goods_reg_curr"));
        q.ExecQuery();
        // Looked at first, because entries still queued can themselves explain differences
        // reported below.
        if (const int n = q.FieldValue(0).ToInt(); n > 0)
            out << QStringLiteral("очередь остатков не применена: %1 записей").arg(n);
    }
    {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        // Columns are read by position: id, code, name, held, wanted. The message puts the name
        // before the code, so a change to the select list must be matched here.
        for (q.ExecQuery(); !q.Eof(); q.Next())
            out << QStringLiteral("партия %1 «%2» (%3): остаток %4, по документам %5")
                       .arg(q.FieldValue(0).ToString(), q.FieldValue(2).ToString().trimmed(), q.FieldValue(1).ToString().trimmed(),
                            QString::number(q.FieldValue(3).ToDouble()), QString::number(q.FieldValue(4).ToDouble()));
    }
    {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(goods);
        // A null storage marks the row that totals a product over all storages; it is checked
        // against the sum of all its batches and shown as «все».
        for (q.ExecQuery(); !q.Eof(); q.Next())
            out << QStringLiteral("товар %1, склад %2: остаток %3, по партиям %4")
                       .arg(q.FieldValue(0).ToString(), q.FieldIsNull(1) ? QStringLiteral("все") : q.FieldValue(1).ToString(),
                            QString::number(q.FieldValue(2).ToDouble()), QString::number(q.FieldValue(3).ToDouble()));
    }
    tr.Commit();
    return out;
}

// The select is run for its effect and the count is not read. Counting makes the engine go through
// all the rows set_goods_balances gives before the one result row arrives, and the commit keeps
// the changes made on the way. Call it before DemoBalanceMismatches, which reports a queue that is
// not empty.
void ApplyDemoBalanceQueue(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select count(*) from set_goods_balances"));
    q.ExecQuery();
    q.Close();
    tr.Commit();
}

TDemoCounts CountDemo(TFbDatabase* db)
{
    TDemoCounts c;
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // Each call has its own query, gone before the commit below. A count(*) without grouping
    // returns exactly one row, even for an empty table, so the first field can be read without an
    // Eof check.
    auto count = [&tr](const char* Sql) {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QString::fromLatin1(Sql));
        q.ExecQuery();
        return q.FieldValue(0).ToInt();
    };
    c.Goods = count("select count(*) from goods");
    c.Batches = count("select count(*) from in_invoices_rows");
    c.InInvoices = count("select count(*) from in_invoices");
    c.OutInvoices = count("select count(*) from out_invoices");
    c.OutRows = count("select count(*) from out_invoices_rows");
    tr.Commit();
    return c;
}
