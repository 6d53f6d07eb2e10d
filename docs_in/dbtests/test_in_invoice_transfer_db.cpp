// Passing the goods of a saved incoming invoice on (the demo shop): to an
// outgoing invoice a row per row with its ready marks, to a receipt a row of
// one unit per ready mark; the row choices (all, the column, the batch
// balance) and the warning for a row with too few marks.
#include "docs_in/InInvoiceTransfer.h"
#include "docs_in/dbtests/InInvoiceDbFixture.h"

#include <gtest/gtest.h>

namespace {

using docs_in_TransferDb = InInvoiceDemoTest;

struct RecordingTarget : ITransferTarget {
    bool Receipt = false;
    std::vector<TTransferRow> Rows;
    std::vector<std::vector<QString>> Marks;  // per row
    int Updates = 0;
    bool IsReceipt() const override { return Receipt; }
    void BeginUpdate() override { ++Updates; }
    void EndUpdate() override { --Updates; }
    void AddRow(const TTransferRow& R) override
    {
        Rows.push_back(R);
        Marks.emplace_back();
    }
    void AddMark(const QString& Barcode, const QString&, const QString&) override { Marks.back().push_back(Barcode); }
};

class Transfer : public docs_in_TransferDb {
protected:
    static void SetUpTestSuite()
    {
        docs_in_TransferDb::SetUpTestSuite();
        // Ten marks on the Aspirin row (20 units) of the first demo invoice.
        const int64_t row = MarkedRow();
        for (int i = 0; i < 10; ++i)
            Value(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode) values (%1, '%2')")
                      .arg(row)
                      .arg(QStringLiteral("01046012345678902150000%1").arg(i)));
    }
    static int64_t MarkedRow()
    {
        return Id(QStringLiteral("select min(r.id) from in_invoices_rows r join goods g on g.id = r.id_goods "
                                 "where g.code = '0101003' and r.id_in_invoices = (select min(id) from in_invoices)"));
    }
    std::unique_ptr<TInInvoiceDoc> Open()
    {
        auto d = NewDoc();
        EXPECT_TRUE(d->OpenInvoice(0, Id(QStringLiteral("select min(id) from in_invoices"))));
        return d;
    }
    // Marks ending in 0, 1 or 2 are "already sold".
    static bool Ready(int64_t, const QString& B, const QString&, const QString&)
    {
        return !(B.endsWith(QLatin1Char('0')) || B.endsWith(QLatin1Char('1')) || B.endsWith(QLatin1Char('2')));
    }
    static const TTransferRow* RowOf(const RecordingTarget& T, int64_t id, size_t* index = nullptr)
    {
        for (size_t i = 0; i < T.Rows.size(); ++i)
            if (T.Rows[i].IDInInvoicesRows == id) {
                if (index) *index = i;
                return &T.Rows[i];
            }
        return nullptr;
    }
};

TEST_F(Transfer, OutgoingInvoiceGetsEveryRowWithItsReadyMarks)
{
    auto d = Open();
    ASSERT_EQ(d->CDSMarks.RecordCount(), 10);
    RecordingTarget t;
    // The data module's mark status: the marks of a shipped, unsold row are ready.
    TTransferResult r = TransferInInvoiceRows(*d, trAll, t);
    EXPECT_EQ(t.Updates, 0);
    ASSERT_EQ(t.Rows.size(), 7u);
    EXPECT_EQ(r.Marks, 10);
    size_t i = 0;
    const TTransferRow* a = RowOf(t, MarkedRow(), &i);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Quantity, TRational(20));
    EXPECT_EQ(a->Price, Currency::FromDouble(139.00));
    EXPECT_EQ(a->NDS, 10);
    EXPECT_NE(a->IDCards, 0);
    EXPECT_EQ(t.Marks[i].size(), 10u);
    EXPECT_EQ(r.Warnings.size(), 1);  // 20 units, 10 marks

    // Three of the marks already sold: the row keeps its quantity, seven marks go, with the warning.
    RecordingTarget t2;
    r = TransferInInvoiceRows(*d, trAll, t2, &Ready);
    a = RowOf(t2, MarkedRow(), &i);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Quantity, TRational(20));
    EXPECT_EQ(t2.Marks[i].size(), 7u);
    ASSERT_EQ(r.Warnings.size(), 1);
    EXPECT_TRUE(r.Warnings[0].startsWith(QStringLiteral("Товар Аспирин")));
    EXPECT_TRUE(r.Warnings[0].endsWith(QStringLiteral(" отгружен не в полном объеме, так как некоторые марки уже в расходе")));
}

TEST_F(Transfer, ReceiptGetsAUnitPerReadyMarkAndTheColumnChoicePassesOnlyItsQuantity)
{
    auto d = Open();
    TDataSet& ds = d->TaThis;
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(MarkedRow())));
    // 10 units of the marked row: 7 ready marks give 7 rows of one unit.
    ds.Edit();
    ds.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(10);
    ds.Post();
    RecordingTarget t;
    t.Receipt = true;
    TTransferResult r = TransferInInvoiceRows(*d, trAll, t, &Ready);
    int marked = 0;
    for (const TTransferRow& row : t.Rows)
        if (row.IDInInvoicesRows == MarkedRow()) {
            ++marked;
            EXPECT_EQ(row.Quantity, TRational(1));
            EXPECT_FALSE(row.MarkBarcode.isEmpty());
        }
    EXPECT_EQ(marked, 7);
    EXPECT_EQ(int(t.Rows.size()), 6 + 7);
    EXPECT_EQ(r.Warnings.size(), 1);

    // The column: 3 of the marked row, 5 of an unmarked one; the others stay.
    ds.Edit();
    ds.FieldByName(QStringLiteral("QUANTITY_RS"))->SetAsLargeInt(3);
    ds.Post();
    ds.First();
    if (ds.FieldByName(QStringLiteral("ID"))->AsLargeInt() == MarkedRow()) ds.Next();
    const int64_t plain = ds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    ds.Edit();
    ds.FieldByName(QStringLiteral("QUANTITY_RS"))->SetAsLargeInt(5);
    ds.Post();
    RecordingTarget t2;
    t2.Receipt = true;
    r = TransferInInvoiceRows(*d, trColumn, t2, &Ready);
    EXPECT_EQ(t2.Rows.size(), 3u + 1u);
    EXPECT_TRUE(r.Warnings.isEmpty());
    ASSERT_NE(RowOf(t2, plain), nullptr);
    EXPECT_EQ(RowOf(t2, plain)->Quantity, TRational(5));
    // Emptied in the unmarked row, kept in the marked one; the invoice is left changed.
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(plain)));
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("QUANTITY_RS"))->IsNull());
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(MarkedRow())));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("QUANTITY_RS"))->AsLargeInt(), 3);
    EXPECT_TRUE(d->DocIsChanged);
    // A changed invoice passes nothing.
    RecordingTarget t3;
    EXPECT_THROW(TransferInInvoiceRows(*d, trAll, t3), Exception);
    EXPECT_TRUE(t3.Rows.empty());
}

TEST_F(Transfer, BalanceChoicePassesTheBatchBalance)
{
    auto d = Open();
    d->RefreshBalancesGoodsAll();
    d->DocIsChanged = false;
    RecordingTarget t;
    TransferInInvoiceRows(*d, trBalance, t, &Ready);
    ASSERT_FALSE(t.Rows.empty());
    // The first demo receipt sold 2 of the first row's 40 units.
    const int64_t first = Id(QStringLiteral("select min(id) from in_invoices_rows"));
    ASSERT_NE(RowOf(t, first), nullptr);
    EXPECT_EQ(RowOf(t, first)->Quantity, TRational(38));
}

}  // namespace
