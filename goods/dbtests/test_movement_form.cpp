// The movement window on the demo shop: the rows of one goods item, the
// running balances, the period's figures and the moves between linked rows.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "db/znFib.h"
#include "goods/gui/DvigNNForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

class MovementFormTest : public GoodsWindowTest {
protected:
    static int64_t Analgin() { return Int(QStringLiteral("select id from goods where code = '0101001'")); }
    static TDateTime FirstSaleDate()
    {
        return One(QStringLiteral("select min(i.date_doc) from out_invoices i join out_invoices_rows r on r.id_out_invoices = i.id"
                                  " where r.id_goods = (select id from goods where code = '0101001')"))
            .ToDateTime();
    }
    TDvigNNForm* Make()
    {
        auto* f = qobject_cast<TDvigNNForm*>(FindProjectFormClass(QStringLiteral("TDvigNNForm"))->Create(nullptr));
        f->OnOpened = [this] { ++opened; };
        return f;
    }
    bool Load(TDvigNNForm* f)
    {
        const int before = opened;
        f->Open(0, 0);
        return WaitFor([&] { return opened > before; }, 20000) && f->IsOpened();
    }
    // The rows as "po id: cards/storage/overall" in the overall order.
    static QStringList Rows(TDvigNNForm* f)
    {
        QStringList r;
        TClientDataSet* t = f->MainDS();
        t->SetIndexFieldNames(QStringLiteral("DATE_DOC;Time_Doc;PO;NUMBER_DOC;ID_STORAGE;ID"));
        for (t->First(); !t->Eof(); t->Next())
            r << QStringLiteral("%1%2 %3/%4/%5")
                     .arg(t->FieldByName(QStringLiteral("PO"))->AsInteger() ? QStringLiteral("-") : QStringLiteral("+"))
                     .arg(t->FieldByName(QStringLiteral("OTHER_CARD"))->AsInteger() ? QStringLiteral("*") : QString())
                     .arg(t->FieldByName(QStringLiteral("BALANCE_CARDS_STRING"))->AsString(),
                          t->FieldByName(QStringLiteral("BALANCE_STORAGE_STRING"))->AsString(),
                          t->FieldByName(QStringLiteral("BALANCE_STRING"))->AsString());
        return r;
    }
    int opened = 0;
};

TEST_F(MovementFormTest, WholeHistoryRunsFromZero)
{
    TDvigNNForm* f = Make();
    f->SetIDGoods(Analgin());
    ASSERT_TRUE(Load(f));
    // Two receipts of 40 and 30, two sales of 2 and 1/2.
    EXPECT_EQ(Rows(f), (QStringList{"+ 40/40/40", "+ 30/70/70", "- 38/68/68", "- 29 (1/2)/67 (1/2)/67 (1/2)"}));
    EXPECT_EQ(f->LabQuantity1->text(), QStringLiteral("0"));
    EXPECT_EQ(f->LabIn->text(), QStringLiteral("70"));
    EXPECT_EQ(f->LabOut->text(), QStringLiteral("2 (1/2)"));
    EXPECT_EQ(f->LabQuantity2->text(), QStringLiteral("67 (1/2)"));
    // No start date: only the closing balance is asked for.
    EXPECT_EQ(f->LastBalanceQueries, 1);

    // F4 on a sale goes to the receipt it wrote off, and a reload keeps the row.
    TClientDataSet* t = f->MainDS();
    ASSERT_TRUE(t->Locate(QStringLiteral("PO;QUANTITY"), Variant::ArrayOf({Variant(1), Variant(2)}), {}));
    const int64_t batch = t->FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    ASSERT_TRUE(f->GoToRelated());
    EXPECT_EQ(t->FieldByName(QStringLiteral("PO"))->AsInteger(), 0);
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID"))->AsLargeInt(), batch);
    EXPECT_FALSE(f->GoToRelated());  // a receipt from a supplier came from no other row
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(f->MainDS()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), batch);
    EXPECT_EQ(f->MainDS()->FieldByName(QStringLiteral("PO"))->AsInteger(), 0);
    delete f;
}

TEST_F(MovementFormTest, PeriodOpensAtTheBalancesBeforeIt)
{
    TDvigNNForm* f = Make();
    f->SetIDGoods(Analgin());
    f->SetMinDate(FirstSaleDate());
    ASSERT_TRUE(Load(f));
    // Each batch opens at what it held the day before; the storage and the
    // overall balance at the goods item's 70.
    EXPECT_EQ(Rows(f), (QStringList{"- 38/68/68", "- 29 (1/2)/67 (1/2)/67 (1/2)"}));
    EXPECT_EQ(f->LabQuantity1->text(), QStringLiteral("70"));
    EXPECT_EQ(f->LabIn->text(), QStringLiteral("0"));
    EXPECT_EQ(f->LabOut->text(), QStringLiteral("2 (1/2)"));
    // Opening, closing, two batches, one storage, overall.
    EXPECT_EQ(f->LastBalanceQueries, 6);

    // The earlier cards come in grey and change no balance.
    f->CheckFullDvig->setChecked(true);
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(Rows(f), (QStringList{"+* //", "+* //", "- 38/68/68", "- 29 (1/2)/67 (1/2)/67 (1/2)"}));
    delete f;
}

TEST_F(MovementFormTest, ChoosingAnotherItemClosesTheResultAndNoItemIsRefused)
{
    TDvigNNForm* f = Make();
    f->SetIDGoods(Analgin());
    ASSERT_TRUE(Load(f));
    f->SetIDStorage(Int(QStringLiteral("select min(id) from orgs where is_storage = 1")));
    EXPECT_FALSE(f->IsOpened());
    f->SetIDGoods(0);
    g_alerts.clear();
    f->Open(0, 0);
    EXPECT_FALSE(f->IsOpening());
    EXPECT_EQ(g_alerts, QStringList{QStringLiteral(" |Не указан товар, движение по которому отображается")});
    delete f;
}

TEST_F(MovementFormTest, TransferChainIsFollowedBackAndLinkedBothWays)
{
    // A transfer of 5 from the first receipt's batch to the warehouse, and
    // the warehouse's receipt generated from it.
    const int64_t goods = Analgin();
    const int64_t hall = Int(QStringLiteral("select min(id) from orgs where is_storage = 1"));
    const int64_t store = Int(QStringLiteral("select max(id) from orgs where is_storage = 1"));
    ASSERT_NE(hall, store);
    const int64_t batch = Int(QStringLiteral("select min(r.id) from in_invoices_rows r where r.id_goods = %1").arg(goods));
    const int64_t card = Int(QStringLiteral("select id_cards from in_invoices_rows where id = %1").arg(batch));
    // Each insert, then the key it was given.
    auto exec = [](const QString& sql) { FibExecSQLDB(sql, {}, DB()); };
    auto add = [&](const QString& sql, const char* table) {
        exec(sql);
        return Int(QStringLiteral("select max(id) from %1").arg(QString::fromLatin1(table)));
    };
    const int64_t out = add(QStringLiteral("insert into out_invoices (date_doc, number_doc, id_storage, id_doc_reasons, date_shipping)"
                                            " values (current_date, 77, %1, 4, current_date)").arg(hall), "out_invoices");
    const int64_t outRow = add(QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity,"
                                               " quantity_dnmr) values (%1, %2, %3, 5, 1)").arg(out).arg(batch).arg(goods), "out_invoices_rows");
    const int64_t in = add(QStringLiteral("insert into in_invoices (date_doc, number_doc, id_storage, id_doc_reasons, date_shipping)"
                                           " values (current_date, 77, %1, 4, current_date)").arg(store), "in_invoices");
    const int64_t inRow = add(QStringLiteral("insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr)"
                                              " values (%1, %2, %3, 5, 1)").arg(in).arg(goods).arg(card), "in_invoices_rows");
    exec(QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (%1, %2)").arg(inRow).arg(outRow));

    TDvigNNForm* f = Make();
    f->SetIDGoods(goods);
    f->SetIDStorage(store);
    f->CheckFullDvig->setChecked(true);
    ASSERT_TRUE(Load(f));
    TClientDataSet* t = f->MainDS();
    // The warehouse receipt, the transfer it came from and the batch the
    // transfer wrote off; only the first is this storage's own movement.
    EXPECT_EQ(t->RecordCount(), 3);
    auto other = [&](int po, int64_t id) {
        EXPECT_TRUE(t->Locate(QStringLiteral("PO;ID"), Variant::ArrayOf({Variant(po), Variant(id)}), {})) << po << " " << id;
        return t->FieldByName(QStringLiteral("OTHER_CARD"))->AsInteger();
    };
    EXPECT_EQ(other(0, inRow), 0);
    EXPECT_EQ(t->FieldByName(QStringLiteral("BALANCE_STORAGE_STRING"))->AsString(), QStringLiteral("5"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID_OUT_INVOICES_ROWS"))->AsString(), QString::number(outRow));
    EXPECT_EQ(other(1, outRow), 1);
    EXPECT_TRUE(t->FieldByName(QStringLiteral("BALANCE_STRING"))->AsString().isEmpty());
    EXPECT_EQ(other(0, batch), 1);
    EXPECT_EQ(f->LabIn->text(), QStringLiteral("5"));
    EXPECT_EQ(f->LabOut->text(), QStringLiteral("0"));

    // The rows of earlier cards are grey in the grid.
    f->ApplySort();
    for (int row = 0; row < t->RecordCount(); ++row) {
        TCellFont font;
        TColor bg = 0;
        bool hl = false;
        f->DBGrid1->GetCellParams(row, 5, font, bg, hl);
        t->SetRecNo(row + 1);
        EXPECT_EQ(bg == 12632256, t->FieldByName(QStringLiteral("OTHER_CARD"))->AsInteger() == 1) << row;
    }

    // F4 on the warehouse receipt goes to the transfer, and from there to the batch.
    ASSERT_TRUE(t->Locate(QStringLiteral("PO;ID"), Variant::ArrayOf({Variant(0), Variant(inRow)}), {}));
    ASSERT_TRUE(f->GoToRelated());
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID"))->AsLargeInt(), outRow);
    ASSERT_TRUE(f->GoToRelated());
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID"))->AsLargeInt(), batch);
    delete f;
    for (const QString& sql : {QStringLiteral("delete from in_invoices_rows_join where id_in_invoices_rows = %1").arg(inRow),
                               QStringLiteral("delete from in_invoices_rows where id = %1").arg(inRow),
                               QStringLiteral("delete from in_invoices where id = %1").arg(in),
                               QStringLiteral("delete from out_invoices_rows where id = %1").arg(outRow),
                               QStringLiteral("delete from out_invoices where id = %1").arg(out)})
        exec(sql);
}

TEST_F(MovementFormTest, CardSeriesAndBarcodeFilters)
{
    TDvigNNForm* f = Make();
    f->SetIDGoods(Analgin());
    const int64_t card = Int(QStringLiteral("select min(id_cards) from in_invoices_rows where id_goods = %1").arg(Analgin()));
    const QString seria = Str(QStringLiteral("select seria from cards where id = %1").arg(card));
    ASSERT_FALSE(seria.isEmpty());
    struct Case {
        const char* Name;
        QString Card, Seria, Barcode;
        bool Like;
        int Rows;
    };
    const Case cases[] = {
        {"exact card: its receipt and its sale", QString::number(card), {}, {}, false, 2},
        {"exact series", {}, seria, {}, false, 2},
        {"similar series", {}, seria.left(3), {}, true, 4},
        // A "%" typed into a similar match stands for itself, not for any text.
        {"similar series with a percent sign", {}, QStringLiteral("%"), {}, true, 0},
        {"similar series with an underscore", {}, seria.left(3) + u'_', {}, true, 0},
        {"barcode", {}, {}, Str(QStringLiteral("select barcode from cards where id = %1").arg(card)), false, 4},
    };
    for (const Case& c : cases) {
        f->EditCard->setText(c.Card);
        f->EditSeria->setText(c.Seria);
        f->EditBarCode->setText(c.Barcode);
        f->CheckSeriaLike->setChecked(c.Like);
        ASSERT_TRUE(Load(f)) << c.Name;
        EXPECT_EQ(f->MainDS()->RecordCount(), c.Rows) << c.Name;
    }
    delete f;
}

}  // namespace
