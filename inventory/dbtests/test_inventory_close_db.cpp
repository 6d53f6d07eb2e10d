// Closing an inventory into invoices: shortages into one write-off with the
// marks counted short, surpluses into one incoming invoice (a new batch for
// a row added by hand) with the marks found over, status and links in one
// transaction; a failure stores nothing and keeps the status.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "datamodule/DocStamp.h"
#include "inventory/InventoryClose.h"
#include "inventory/InventoryDoc.h"
#include "inventory/InventoryGenerate.h"

class InventoryCloseTest : public InventoryFixture {
protected:
    // A sheet filled from the book balances with one shortage of 1 (its
    // mark not found), one surplus of 2 and a hand row of 3 without batch.
    int64_t sheet(const QString& Name)
    {
        const int64_t inv = newInventory(Name, "ST1", false);
        GenerateInventory(0, nullptr, inv);
        const int64_t first = num(QStringLiteral("select min(id) from inventories_rows where id_inventories = :i and coalesce(balance_dnmr,1) = 1 and balance > 1"),
                                  {Variant(inv)});
        const int64_t last = num(QStringLiteral("select max(id) from inventories_rows where id_inventories = :i and coalesce(balance_dnmr,1) = 1"),
                                 {Variant(inv)});
        exec(QStringLiteral("update inventories_rows set balance_real = coalesce(balance,0) - 1 where id = :id"), {Variant(first)});
        exec(QStringLiteral("update inventories_rows set balance_real = coalesce(balance,0) + 2 where id = :id"), {Variant(last)});
        exec(QStringLiteral("update inventories_rows set balance_real = balance, balance_real_dnmr = balance_dnmr"
                            " where id_inventories = :i and balance_real is null"),
             {Variant(inv)});
        exec(QStringLiteral("delete from inventories_marks where id_inventories_rows in (select id from inventories_rows where id_inventories = :i)"),
             {Variant(inv)});
        shortMark = DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows, sgtin, balance_part, balance_real_part)"
                                         " values (:r, '04600000000011SHORT00000001', 1, null) returning id"),
                          {Variant(first)})
                        .ToInt64();
        // A split pack of that row counted 3/10: 7/10 of it goes with the write-off.
        DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows, sgtin, balance_part, balance_real_part, balance_real_part_dnmr)"
                                                  " values (:r, '04600000000011SPLIT0000001', 1, 3, 10) returning id"),
                                   {Variant(first)});
        // A mark counted over on the surplus row goes in; one on an even row is only named.
        DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows, sgtin, balance_part, balance_real_part)"
                             " values (:r, '04600000000011OVER000000001', null, 1) returning id"),
              {Variant(last)});
        const int64_t even = num(QStringLiteral("select min(id) from inventories_rows where id_inventories = :i and id not in (:a, :b)"),
                                 {Variant(inv), Variant(first), Variant(last)});
        DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows, sgtin, balance_part, balance_real_part)"
                             " values (:r, '04600000000011EVEN000000001', 1, null) returning id"),
              {Variant(even)});
        exec(QStringLiteral("insert into inventories_rows (id_inventories, id_goods, name, balance, balance_real, price, price_in, nds, nds_in,"
                            " id_producers, seria, ismarking) select :i, min(g.id), 'Найдено', 0, 3, 50, 30, 10, 10,"
                            " (select min(id) from producers), 'СЕР-1', 0 from goods g"),
             {Variant(inv)});
        shortRow = first;
        surplusRow = last;
        return inv;
    }
    // A plain write-off and a plain receipt reason of the shop.
    static void reasons(TInventoryClosing& C)
    {
        const QString plain = QStringLiteral(" = 1 and coalesce(invoice_type, 0) = 0 and coalesce(is_cash_reason, 0) = 0 and coalesce(isdisabled, 0) = 0");
        C.DocReasonOut = num(QStringLiteral("select min(id) from doc_reasons where coalesce(is_invoice_cl_n_ag, 0) = 0 and is_out") + plain);
        C.DocReasonIn = num(QStringLiteral("select min(id) from doc_reasons where is_in") + plain);
    }
    int64_t shortMark = 0, shortRow = 0, surplusRow = 0;
    Alerts alerts;
};

TEST_F(InventoryCloseTest, ShortagesAndSurplusesBecomeTwoClosedInvoicesWithTheirMarks)
{
    const int64_t inv = sheet(QStringLiteral("ЗАКР-1"));
    TInventoryClosing c;
    c.InventoryID = inv;
    reasons(c);
    TInventoryCloser closer(c);
    ASSERT_EQ(closer.Prepare().toStdString(), std::string());
    try {
        closer.Run(nullptr);
    } catch (const Exception& e) {
        FAIL() << e.Message().toStdString();
    }
    closer.Finish();
    ASSERT_NE(c.IDOutInvoice, 0);
    ASSERT_NE(c.IDInInvoice, 0);
    EXPECT_EQ(InventoryStoredStatus(inv), 1);
    EXPECT_EQ(num(QStringLiteral("select id_out_invoices from inventories where id = :i"), {Variant(inv)}), c.IDOutInvoice);
    EXPECT_EQ(num(QStringLiteral("select id_in_invoices from inventories where id = :i"), {Variant(inv)}), c.IDInInvoice);
    EXPECT_EQ(num(QStringLiteral("select doc_status from out_invoices where id = :i"), {Variant(c.IDOutInvoice)}), 1);
    EXPECT_EQ(num(QStringLiteral("select doc_status from in_invoices where id = :i"), {Variant(c.IDInInvoice)}), 1);

    // The write-off: the short batch, 1 unit, with the mark not found.
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = :i"), {Variant(c.IDOutInvoice)}), 1);
    EXPECT_EQ(num(QStringLiteral("select r.id_in_invoices_rows from out_invoices_rows r where r.id_out_invoices = :i"), {Variant(c.IDOutInvoice)}),
              num(QStringLiteral("select id_in_invoices_rows from inventories_rows where id = :r"), {Variant(shortRow)}));
    EXPECT_EQ(num(QStringLiteral("select quantity from out_invoices_rows where id_out_invoices = :i"), {Variant(c.IDOutInvoice)}), 1);
    EXPECT_EQ(value(QStringLiteral("select list(sgtin) from (select m.sgtin from out_invoices_marks m join out_invoices_rows r on r.id = m.id_out_invoices_rows"
                                   " where r.id_out_invoices = :i order by m.id)"),
                    {Variant(c.IDOutInvoice)})
                  .ToString(),
              QStringLiteral("04600000000011SHORT00000001,04600000000011SPLIT0000001"));
    // Each mark with the share of its pack that went: the whole one 1, the split one 7/10.
    EXPECT_EQ(value(QStringLiteral("select list(q, ' ') from (select m.quantity || '/' || coalesce(m.quantity_dnmr, 1) q from out_invoices_marks m"
                                   " join out_invoices_rows r on r.id = m.id_out_invoices_rows where r.id_out_invoices = :i order by m.id)"),
                    {Variant(c.IDOutInvoice)})
                  .ToString(),
              QStringLiteral("1/1 7/10"));

    // The incoming invoice: the surplus of 2 on its batch's card and 3 on a new card.
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = :i"), {Variant(c.IDInInvoice)}), 2);
    EXPECT_EQ(num(QStringLiteral("select sum(quantity) from in_invoices_rows where id_in_invoices = :i"), {Variant(c.IDInInvoice)}), 5);
    EXPECT_EQ(value(QStringLiteral("select c.seria from in_invoices_rows r join cards c on c.id = r.id_cards"
                                   " where r.id_in_invoices = :i and r.quantity = 3"),
                    {Variant(c.IDInInvoice)})
                  .ToString(),
              QStringLiteral("СЕР-1"));
    EXPECT_EQ(value(QStringLiteral("select r.price from in_invoices_rows r where r.id_in_invoices = :i and r.quantity = 3"), {Variant(c.IDInInvoice)})
                  .ToDouble(),
              30.0);
    EXPECT_EQ(value(QStringLiteral("select list(m.sgtin) from in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows"
                                   " where r.id_in_invoices = :i"),
                    {Variant(c.IDInInvoice)})
                  .ToString(),
              QStringLiteral("04600000000011OVER000000001"));
    ASSERT_EQ(c.UnplacedMarks.size(), 1);
    EXPECT_TRUE(c.UnplacedMarks[0].endsWith(QStringLiteral("04600000000011EVEN000000001")));

    // A second closing is asked about.
    EXPECT_EQ(InventoryEarlierInvoicesQuestion(c),
              QStringLiteral("Расходная накладная уже генерировалась.\r\nПриходная накладная уже генерировалась.\r\n"
                             "Вы уверены, что хотите сгенерировать их заново?"));
}

TEST_F(InventoryCloseTest, AFailedClosingStoresNothing)
{
    const int64_t inv = sheet(QStringLiteral("ЗАКР-2"));
    const int64_t outs = num(QStringLiteral("select count(*) from out_invoices"));
    exec(QStringLiteral("create exception e_close_test 'сбой записи'"));
    exec(QStringLiteral("create trigger t_close_test for in_invoices before insert as begin exception e_close_test; end"));
    TInventoryClosing c;
    c.InventoryID = inv;
    reasons(c);
    TInventoryCloser closer(c);
    ASSERT_EQ(closer.Prepare().toStdString(), std::string());
    EXPECT_ANY_THROW(closer.Run(nullptr));
    exec(QStringLiteral("drop trigger t_close_test"));
    exec(QStringLiteral("drop exception e_close_test"));
    EXPECT_EQ(InventoryStoredStatus(inv), 0);
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_invoices")), outs);
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories where id = :i and id_out_invoices is not null"), {Variant(inv)}), 0);

    // Only the incoming invoice wanted: no write-off made, none linked.
    c.CheckOut = false;
    TInventoryCloser in(c);
    ASSERT_EQ(in.Prepare().toStdString(), std::string());
    ASSERT_NO_THROW(in.Run(nullptr));
    EXPECT_EQ(c.IDOutInvoice, 0);
    EXPECT_NE(c.IDInInvoice, 0);
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_invoices")), outs);
    EXPECT_TRUE(value(QStringLiteral("select id_out_invoices from inventories where id = :i"), {Variant(inv)}).IsEmptyOrNull());
}

TEST_F(InventoryCloseTest, AWindowReadBeforeAnotherWorkstationsClosingChangesNothing)
{
    const int64_t inv = sheet(QStringLiteral("ЗАКР-3"));
    QString caption;
    int index = 0;
    int64_t first = 0, second = 0;
    // Two workstations' windows read the sheet; the second closes it into invoices.
    ASSERT_TRUE(InventoryCaption(inv, QStringLiteral("Инвентаризация"), caption, index, &first));
    ASSERT_TRUE(InventoryCaption(inv, QStringLiteral("Инвентаризация"), caption, index, &second));
    TInventoryClosing c2;
    c2.InventoryID = inv;
    c2.Stamp = second;
    reasons(c2);
    TInventoryCloser closer2(c2);
    ASSERT_EQ(closer2.Prepare().toStdString(), std::string());
    ASSERT_NO_THROW(closer2.Run(nullptr));
    const int64_t outs = num(QStringLiteral("select count(*) from out_invoices"));
    const int64_t ins = num(QStringLiteral("select count(*) from in_invoices"));

    // The first window's closing makes no second pair of invoices, its status box changes nothing.
    TInventoryClosing c1;
    c1.InventoryID = inv;
    c1.Stamp = first;
    reasons(c1);
    TInventoryCloser closer1(c1);
    ASSERT_EQ(closer1.Prepare().toStdString(), std::string());
    try {
        closer1.Run(nullptr);
        ADD_FAILURE() << "closed twice";
    } catch (const EDocChangedElsewhere& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: "
                                                          "инвентарная ведомость «ЗАКР-3» от ")))
            << e.Message().toStdString();
    }
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_invoices")), outs);
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_invoices")), ins);
    EXPECT_EQ(num(QStringLiteral("select id_out_invoices from inventories where id = :i"), {Variant(inv)}), c2.IDOutInvoice);
    EXPECT_THROW(SetInventoryStatus(inv, 2, first), EDocChangedElsewhere);
    EXPECT_EQ(InventoryStoredStatus(inv), 1);

    // Read again, the window reopens and closes it, each change taking the stamp the last one left.
    ASSERT_TRUE(InventoryCaption(inv, QStringLiteral("Инвентаризация"), caption, index, &first));
    first = SetInventoryStatus(inv, 2, first);
    EXPECT_EQ(InventoryStoredStatus(inv), 2);
    first = SetInventoryStatus(inv, 1, first);
    EXPECT_EQ(InventoryStoredStatus(inv), 1);
}
