// Marking codes scanned into the receipt window of the demo shop with its
// marked goods: a mark adds the row of its batch or completes the row that
// waits for it; duplicates, short codes, marks sold whole and marks of an
// unsuitable exchange state are refused; what is left of a pack sold in
// parts is offered; a GIS MT mark unknown to the stock is taken on the row's
// own batch, and a mark of a batch received without marks finds the oldest
// shipped batch with a free unit.
#include "cash/dbtests/CashFormTest.h"
#include "cash/gui/CashForm.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "gridviews/ZnDBGrid.h"
#include "datamodule/LookupSql.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

class CashMarksTest : public CashOpenReceiptTest {
public:
    static void SetUpTestSuite()
    {
        CashOpenReceiptTest::SetUpTestSuite();
        FillDemoMarks(DB());
    }

protected:
    void TearDown() override
    {
        LkExec(DB(), nullptr, "delete from out_invoices_marks where gtin = :g or gtin = :w",
               {{"g", DemoMarkGtin(0)}, {"w", DemoMarkGtin(1)}});
        CashOpenReceiptTest::TearDown();
    }
    TClientDataSet& rows() { return f->MainDS(); }
    QString field(const char* Name) { return rows().FieldByName(QLatin1String(Name))->AsString(); }
    int64_t batchOf(int Goods)
    {
        return LkInt64(LkValue(DB(), nullptr, "select first 1 id_in_invoices_rows from in_invoices_marks where gtin = :g",
                               {{"g", DemoMarkGtin(Goods)}}));
    }
    QString dump() const { return alerts.join('|').toStdString().c_str(); }
    // A sale of the mark recorded with the quantity Num/Dnmr.
    void sold(const QString& Mark, int Num, int Dnmr)
    {
        LkExec(DB(), nullptr,
               "insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin, gtin, quantity, quantity_dnmr) "
               "values ((select min(id) from out_invoices_rows), :b, :s, :g, :q, :d)",
               {{"b", Mark}, {"s", Mark.mid(2, 14) + Mark.mid(18, 13)}, {"g", Mark.mid(2, 14)}, {"q", Num}, {"d", Dnmr}});
    }
};

}  // namespace

TEST_F(CashMarksTest, AMarkAddsItsBatchRowOnceAndShortCodesAreRefused)
{
    const QString mark = DemoMark(0, 1, true);
    ASSERT_TRUE(BarCodeScanerReceived(mark));
    ASSERT_EQ(rows().RecordCount(), 1) << dump().toStdString();
    EXPECT_EQ(rows().State(), dsBrowse);
    EXPECT_EQ(rows().FieldByName("ID")->AsLargeInt(), batchOf(0));
    EXPECT_EQ(field("MARKS_BARCODES"), mark);
    EXPECT_EQ(field("MARKS_SGTIN"), DemoMarkGtin(0) + mark.mid(18, 13));
    EXPECT_EQ(field("QUANTITY_STRING"), "1");

    // The same mark again, and its bare GTIN + serial: duplicates.
    for (const QString& again : {mark, DemoMark(0, 1, false)}) {
        alerts.clear();
        BarCodeScanerReceived(again);
        EXPECT_TRUE(saw("Внимание! | Данная марка уже присутствует в чеке")) << dump().toStdString();
        EXPECT_EQ(rows().RecordCount(), 1);
    }
    // 19 characters are no mark; 20 reach the stock of marks.
    alerts.clear();
    EXPECT_FALSE(f->Model().SetMark(QString(19, QLatin1Char('7')), false));
    EXPECT_TRUE(saw("Требуется марка. Введенный код 7777777777777777777 слишком короткий")) << dump().toStdString();
    alerts.clear();
    EXPECT_FALSE(f->Model().SetMark(QString(20, QLatin1Char('7')), false));
    EXPECT_TRUE(saw("Не найдена выбранная марка в списке актуальных на складе марок")) << dump().toStdString();
    EXPECT_EQ(rows().RecordCount(), 1);
}

TEST_F(CashMarksTest, AMarkCompletesTheRowThatWaitsForIt)
{
    // The pack scanned by its EAN-13 waits for its mark.
    ASSERT_TRUE(BarCodeScanerReceived(DemoMarkGtin(0).mid(1)));
    ASSERT_EQ(rows().RecordCount(), 1) << dump().toStdString();
    EXPECT_TRUE(rows().FieldByName("NeedMark")->AsBoolean());
    EXPECT_TRUE(saw("Требуется ввод марки для данной позиции")) << dump().toStdString();
    const QString mark = DemoMark(0, 2, true);
    ASSERT_TRUE(BarCodeScanerReceived(mark));
    EXPECT_EQ(rows().RecordCount(), 1) << dump().toStdString();
    EXPECT_EQ(field("MARKS_BARCODES"), mark);
    EXPECT_EQ(field("MARKS_SGTIN"), DemoMarkGtin(0) + mark.mid(18, 13));
    // A second mark for a row that has one makes a row of its own.
    ASSERT_TRUE(BarCodeScanerReceived(DemoMark(0, 3, true)));
    EXPECT_EQ(rows().RecordCount(), 2) << dump().toStdString();
}

TEST_F(CashMarksTest, PacksSoldInPartsOfferWhatIsLeft)
{
    struct Case {
        int Number, SoldNum, SoldDnmr;
        const char* Quantity;  // the row's quantity, "" when refused
        const char* Alert;
    };
    const Case cases[] = {
        {2, 1, 2, "1/2", "Данная марка отгружалась частично, выбрано оставшееся количество"},
        {3, 2, 2, "1/2", "Данная марка отгружалась частично, выбрано оставшееся количество"},
        {4, 1, 1, "", "Данная марка на складе найдена, но она уже отгружена. Продажа невозможна!"},
    };
    // Packs may be divided here.
    ini->WriteBool("mdlp", "nodivide", false);
    for (const Case& c : cases) {
        f->Model().CloseNaklad();
        f->Model().StopRestoreCashSession = true;
        ASSERT_TRUE(f->NewOpen());
        const QString mark = DemoMark(0, c.Number, true);
        sold(mark, c.SoldNum, c.SoldDnmr);
        ASSERT_TRUE(BarCodeScanerReceived(DemoMarkGtin(0).mid(1)));
        alerts.clear();
        BarCodeScanerReceived(mark);
        EXPECT_TRUE(saw(QString::fromUtf8(c.Alert))) << c.Number << ": " << dump().toStdString();
        EXPECT_EQ(rows().RecordCount(), 1);
        EXPECT_EQ(field("MARKS_BARCODES"), *c.Quantity ? mark : QString()) << c.Number;
        if (*c.Quantity)
            EXPECT_EQ(rows().FieldByName("QUANTITY")->AsLargeInt() * 2 / rows().FieldByName("QUANTITY_DNMR")->AsLargeInt(), 1)
                << c.Number << " " << field("QUANTITY_STRING").toStdString();
    }
}

TEST_F(CashMarksTest, MarksOfAnUnsuitableExchangeStateAreRefusedWhenTheShopAsks)
{
    const QString mark = DemoMark(0, 5, true);
    LkExec(DB(), nullptr, "update in_invoices_marks set io_status = 1 where barcode = :b", {{"b", mark}});
    ini->WriteBool("mdlp", "MDLPCashOnlyOurMarks", true);
    EXPECT_FALSE(f->Model().SetMark(mark, false));
    EXPECT_TRUE(saw("Запрещено отпускать марки, имеющие неподходящий статус: 1: Запрос получен")) << dump().toStdString();
    EXPECT_EQ(rows().RecordCount(), 0);
    ini->WriteBool("mdlp", "MDLPCashOnlyOurMarks", false);
    EXPECT_TRUE(f->Model().SetMark(mark, false)) << dump().toStdString();
    LkExec(DB(), nullptr, "update in_invoices_marks set io_status = 6 where barcode = :b", {{"b", mark}});
}

TEST_F(CashMarksTest, GisMtMarksUnknownToTheStock)
{
    const int64_t waterBatch = batchOf(1);
    // Attached to the waiting row: its batch stays.
    ASSERT_TRUE(BarCodeScanerReceived(DemoMarkGtin(1).mid(1)));
    ASSERT_EQ(rows().RecordCount(), 1) << dump().toStdString();
    const QString unknown = DemoMark(1, 77, true);
    ASSERT_TRUE(BarCodeScanerReceived(unknown));
    EXPECT_EQ(rows().RecordCount(), 1) << dump().toStdString();
    EXPECT_EQ(field("MARKS_BARCODES"), unknown) << dump().toStdString();
    EXPECT_EQ(rows().FieldByName("ID")->AsLargeInt(), waterBatch);

    // A new row: two batches of the water received without marks; the
    // older shipped one is taken.
    const int64_t goods = LkInt64(LkValue(DB(), nullptr, "select id from goods where code = '0201004'"));
    std::vector<int64_t> batches;
    for (int daysAgo : {3, 12}) {
        const int64_t doc = LkInt64(LkExec(DB(), nullptr,
                                           "insert into in_invoices (number_doc, date_doc, id_storage, id_doc_reasons, doc_status) "
                                           "values (:n, dateadd(:d day to current_date), (select id from orgs where code = 'ST1'), "
                                           "(select id from doc_reasons where code = 'IN'), 0) returning id",
                                           {{"n", 900 + daysAgo}, {"d", -daysAgo}}));
        const int64_t card = LkInt64(LkExec(DB(), nullptr,
                                            "insert into cards (barcode, gtin) values (:b, :g) returning id",
                                            {{"b", DemoMarkGtin(1).mid(1)}, {"g", DemoMarkGtin(1)}}));
        batches.push_back(LkInt64(LkExec(DB(), nullptr,
                                         "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                                         "price, price_out, nds, nds_out) values (:d, :g, :c, 2, 1, 28, 45, 20, 20) returning id",
                                         {{"d", doc}, {"g", goods}, {"c", card}})));
        LkExec(DB(), nullptr, "update cards set id_in_invoices_rows = :r where id = :c", {{"r", batches.back()}, {"c", card}});
        LkExec(DB(), nullptr, "update in_invoices set doc_status = 1, date_shipping = date_doc where id = :d", {{"d", doc}});
    }
    LkExec(DB(), nullptr, "select count(*) from set_goods_balances");
    f->Model().CloseNaklad();
    f->Model().StopRestoreCashSession = true;
    ASSERT_TRUE(f->NewOpen());
    // A mark the stock does not know: the unmarked batches are searched.
    ASSERT_TRUE(f->Model().SetMark(DemoMark(1, 78, true), false)) << dump().toStdString();
    EXPECT_EQ(rows().FieldByName("ID")->AsLargeInt(), batches[1]);
    EXPECT_EQ(field("MARKS_SGTIN"), QString());
    // A mark already sold elsewhere is refused.
    const QString gone = DemoMark(1, 79, true);
    sold(gone, 1, 1);
    alerts.clear();
    EXPECT_FALSE(f->Model().SetMark(gone, false));
    EXPECT_TRUE(saw("Списание марки без прихода | Марка уже продавалась! Отгрузка невозможна.")) << dump().toStdString();
}

TEST_F(CashMarksTest, TypedMarksNeedTheRight)
{
    f->Model().HasRight = [](const QString& Key) { return Key != "OPER:CASH_INVOICES:MANUAL_ADD_MARK"; };
    f->EnterCode(DemoMark(0, 4, false));
    EXPECT_TRUE(saw("Для данного рабочего места запрещен ручной ввод марки через штрихкоды")) << dump().toStdString();
    EXPECT_EQ(rows().RecordCount(), 0);
    // A goods barcode typed by hand is fine.
    f->EnterCode(barcodeOf("Но-шпа"));
    EXPECT_EQ(rows().RecordCount(), 1) << dump().toStdString();
}

TEST_F(CashMarksTest, AfterAScanTheCashierGoesOnToTheNextCodeUnlessAMarkIsAwaited)
{
    const QString noshpa = barcodeOf("Но-шпа");
    local->SetRosnEnterAfterScaner(true);
    // Typed by hand: the focus stays where it was.
    f->Grid->setFocus();
    f->EnterCode(noshpa);
    EXPECT_FALSE(f->EditCode->hasFocus());
    // Scanned: on to the next code.
    ASSERT_TRUE(BarCodeScanerReceived(noshpa));
    EXPECT_TRUE(f->EditCode->hasFocus());
    // A pack that waits for its mark keeps the cashier on its row.
    f->Grid->setFocus();
    ASSERT_TRUE(BarCodeScanerReceived(DemoMarkGtin(0).mid(1)));
    EXPECT_FALSE(f->EditCode->hasFocus()) << dump().toStdString();
    // Switched off: never.
    local->SetRosnEnterAfterScaner(false);
    ASSERT_TRUE(BarCodeScanerReceived(noshpa));
    EXPECT_FALSE(f->EditCode->hasFocus());
}
