/*
 * Supplies what a benchmark needs to save an invoice without a person at the screen, and a raw
 * insert run to compare the result with. TSilentPrompt and BenchUser stand in for the dialogs and
 * the signed-in user that the invoice document asks. Plan carries the references and goods, which
 * the caller must fill before CeilingInsert writes an invoice from them and returns the elapsed
 * milliseconds.
 */
#pragma once
// What the incoming invoice benchmarks share: a prompt that answers "no" and
// prints alerts, a user with every right, and the database helpers of
// db/bench/BenchDb.h.
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "docs_in/InInvoiceDoc.h"

#include <QElapsedTimer>
#include <QList>
#include <cstdio>

class TSilentPrompt : public IInInvoicePrompt {
public:
    // Every question is declined, so a step that needs a "yes" is not carried out.
    bool Confirm(const QString&) override { return false; }
    void Alert(const QString& Msg, const QString& Header, TMsgDlgType) override
    {
        // Alerts go to stderr, which keeps them out of the results printed on stdout.
        std::fprintf(stderr, "%s: %s\n", qPrintable(Header), qPrintable(Msg));
    }
};

inline TInInvoiceUser BenchUser()
{
    TInInvoiceUser user;
    user.GetAccess = [](const QString&) { return true; };
    user.IsAdmin = [] { return true; };
    user.ID = [] { return int64_t(1); };
    return user;
}

// The invoice a benchmark saves: its header and the goods of its rows.
struct Plan {
    int64_t Storage = 0, Supplier = 0, Reason = 0;
    // Must not be empty when Rows is above 0, because CeilingInsert takes the row number modulo
    // its size. With fewer goods than rows, the goods repeat in turn.
    QList<int64_t> Goods;
    int Rows = 1000;
};

// Row 7 with k 2 ends in BENCH000007X2. The padded row number and k keep the codes of one invoice
// distinct.
inline QString MarkCode(int row, int k) { return QStringLiteral("0104601234567890215BENCH%1X%2").arg(row, 6, 10, QLatin1Char('0')).arg(k); }

// Our layer alone: the new invoice as prepared inserts in one transaction.
inline double CeilingInsert(TFbDatabase& db, const Plan& p, int run)
{
    // The clock covers preparing the statements and the commit as well as the inserts.
    QElapsedTimer t;
    t.start();
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    TFbQuery h(nullptr, &tr);
    h.SetSQL(QStringLiteral("insert into in_invoices (number_doc, date_doc, id_storage, id_doc_reasons, id_orgs, time_doc, doc_status) "
                            "values (?, current_date, ?, ?, ?, current_time, 0) returning id"));
    // run also goes into the series and mark codes, so runs with different numbers do not repeat
    // them.
    h.SetParam(0, Variant(900000 + run));
    h.SetParam(1, Variant(p.Storage));
    h.SetParam(2, Variant(p.Reason));
    h.SetParam(3, Variant(p.Supplier));
    h.ExecQuery();
    const int64_t doc = h.FieldValue(0).ToInt64();
    h.Close();
    // The statements are prepared once and executed again with new parameters; each returned id is
    // read before its query is closed.
    TFbQuery row(nullptr, &tr), card(nullptr, &tr), link(nullptr, &tr), price(nullptr, &tr), mark(nullptr, &tr);
    row.SetSQL(QStringLiteral("insert into in_invoices_rows (id_in_invoices, id_goods, quantity, quantity_dnmr, price, price_out, nds, "
                              "nds_out, summary_price, summary_nds, summary_price_out, summary_nds_out, summary_price_manual, "
                              "summary_nds_manual) values (?, ?, 10, 1, ?, ?, 10, 10, ?, ?, ?, ?, 1, 1) returning id"));
    card.SetSQL(QStringLiteral("insert into cards (id_in_invoices_rows, seria, price_first, ismarking, isosu, individual_order) "
                               "values (?, ?, ?, 0, 0, 0) returning id"));
    link.SetSQL(QStringLiteral("update in_invoices_rows set id_cards = ? where id = ?"));
    price.SetSQL(QStringLiteral("insert into cards_prices_in (id_cards, price) values (?, ?) returning id"));
    mark.SetSQL(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode, sgtin, boxnumber) values (?, ?, ?, ?) returning id"));
    for (int i = 0; i < p.Rows; ++i) {
        const Currency pr = Currency::FromInt(100 + i % 50), po = Currency::FromInt(130 + i % 50);
        row.SetParam(0, Variant(doc));
        row.SetParam(1, Variant(p.Goods[i % p.Goods.size()]));
        row.SetParam(2, Variant(pr));
        row.SetParam(3, Variant(po));
        // The quantity is fixed at 10 in the statement. The raw value is multiplied as an integer,
        // so the sum does not pass through floating point.
        row.SetParam(4, Variant(Currency::FromRaw(pr.Raw() * 10)));
        // The tax contained in the sum at 10 percent is price * 10 * 10 / 110, that is price * 10
        // / 11: a price of 110 gives a sum of 1100 and a tax of 100.
        row.SetParam(5, Variant(Currency::FromDouble(pr.ToDouble() * 10 / 11)));
        row.SetParam(6, Variant(Currency::FromRaw(po.Raw() * 10)));
        row.SetParam(7, Variant(Currency::FromDouble(po.ToDouble() * 10 / 11)));
        row.ExecQuery();
        const int64_t r = row.FieldValue(0).ToInt64();
        row.Close();
        card.SetParam(0, Variant(r));
        card.SetParam(1, Variant(QStringLiteral("C%1-%2").arg(run).arg(i)));
        card.SetParam(2, Variant(pr));
        card.ExecQuery();
        const int64_t c = card.FieldValue(0).ToInt64();
        card.Close();
        // The row and its batch refer to each other, so the row is inserted without a batch and
        // linked once the batch has an id.
        link.SetParam(0, Variant(c));
        link.SetParam(1, Variant(r));
        link.ExecQuery();
        // 1000 rows get 400 prices here (200 rows, two each) and 300 marks below (100 rows, three
        // each).
        if (i % 5 == 0)
            for (int k = 0; k < 2; ++k) {
                price.SetParam(0, Variant(c));
                price.SetParam(1, Variant(pr + Currency::FromInt(k + 1)));
                price.ExecQuery();
                price.Close();
            }
        if (i % 10 == 0)
            for (int k = 0; k < 3; ++k) {
                mark.SetParam(0, Variant(r));
                mark.SetParam(1, Variant(MarkCode(i, k) + QStringLiteral("C%1").arg(run)));
                mark.SetParam(2, Variant(QStringLiteral("SG%1").arg(k)));
                mark.SetParam(3, Variant(QStringLiteral("BOX%1").arg(i)));
                mark.ExecQuery();
                mark.Close();
            }
    }
    TFbQuery st(nullptr, &tr);
    // The header goes in with status 0 and is raised to 1 only after its rows, in the same
    // transaction.
    st.SetSQL(QStringLiteral("update in_invoices set doc_status = 1 where id = ?"));
    st.SetParam(0, Variant(doc));
    st.ExecQuery();
    tr.Commit();
    return double(t.nsecsElapsed()) / 1e6;
}
