// Returns at the till on the demo shop: rows from sold rows, the devices
// (a recording register and card terminal), the stored incoming document,
// its links and marks, the day journal and the retry after a failure.
#include "cash/CashJournal.h"
#include "cash/CashReturn.h"
#include "cash/dbtests/CashRegisterTestShop.h"
#include "cash/gui/CashReturnForm.h"
#include "datamodule/Balances.h"
#include "datamodule/LookupSql.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/manager/RepoManager.h"

#include <QDir>
#include <QFile>
#include <cmath>

namespace {

// The card script of a return: answers a card and puts the refund and the
// discount it was given into the terminal details.
constexpr const char kReturnCard[] = R"(
var Summary, DiscountSummary: Currency; ClientCard, CardName, TermNum, MerchantTSN, MerchantBatchNum: string;
procedure RTLCC_ExecuteReturn;
begin
  ClientCard := '1234'; CardName := 'VISA';
  TermNum := FormatFloat('0', Summary * 100); MerchantTSN := FormatFloat('0', DiscountSummary * 100); MerchantBatchNum := '9';
end;
begin end.
)";

// Every test starts with a return already opened by New() on a model that uses the base fixture's
// settings, dialogs and temporary folder. Tests may therefore add rows at once, and only those
// that need a closed or second model build their own.
class CashReturnTest : public CashRegisterShopTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first: the model below is built on ini and local, which it
        // receives as plain pointers.
        CashRegisterShopTest::SetUp();
        local->SetRTLCreditCardScript(write("return_card.pas", kReturnCard));
        ret = std::make_unique<TCashReturnModel>(DB(), ini.get(), local.get(), &dialogs);
        // The state file and the day journal go into the test's own folder, so a printed return
        // left by one test cannot be recovered by another.
        ret->StateFolder = dir.filePath("cashtmp");
        ret->JournalFolder = dir.filePath("journal");
        ret->User = {QStringLiteral("Кассир"), 2};
        // The clock is fixed because the day journal's file is looked up by this date, 14.12.2026.
        ret->Clock = [] { return EncodeDate(2026, 12, 14) + EncodeTime(15, 0, 0, 0); };
        // Without an open return, adding a row throws "Накладная возврата не открыта!".
        ret->New();
    }
    void TearDown() override
    {
        // The model holds pointers into the base fixture, so it is destroyed before the base takes
        // its own objects down.
        ret.reset();
        CashRegisterShopTest::TearDown();
    }
    // A sold row of a demo till receipt: the first one with the given denominator.
    static int64_t soldRow(int Dnmr)
    {
        // A missing denominator counts as 1, so soldRow(1) also finds whole rows stored with null.
        // Taking the smallest id gives the same row on each call while the data stays as it is.
        return count(QStringLiteral("select min(r.id) from out_invoices_rows r join out_invoices o on o.id = r.id_out_invoices "
                                    "join doc_reasons d on d.id = o.id_doc_reasons where d.code = 'CASH' and "
                                    "coalesce(r.quantity_dnmr, 1) = ") + QString::number(Dnmr));
    }
    // Counts stored incoming documents with the reason code CASHRET. Tests compare the number
    // before and after a save instead of expecting an absolute value, as the shop may already hold
    // returns.
    static int64_t returns() { return count(QStringLiteral("select count(*) from in_invoices i join doc_reasons d on d.id = i.id_doc_reasons where d.code = 'CASHRET'")); }
    std::unique_ptr<TCashReturnModel> ret;
};

// Checks that a return row takes its goods, card, batch, name and series from the database, then
// how a fraction, a whole quantity and a deletion change the row and the total.
TEST_F(CashReturnTest, RowsComeFromTheSoldRowAndItsBatch)
{
    const int64_t id = soldRow(2);
    ret->SetRowFromOutJournalGoods(id, TRational(1, 2));
    TClientDataSet& t = ret->TableMain;
    ASSERT_EQ(t.RecordCount(), 1);
    // The expected values are read by a separate query: a is the sold row and b the incoming row
    // it was sold from. The card is left-joined, so a batch without one still gives a row and
    // LkStr handles its series.
    const TLkRow sold = LkRows(DB(), nullptr,
                               QStringLiteral("select a.price, a.id_goods, b.id_cards, b.price_out, b.id as id_in, g.name, c.seria "
                                              "from out_invoices_rows a join in_invoices_rows b on b.id = a.id_in_invoices_rows "
                                              "join goods g on g.id = a.id_goods left join cards c on c.id = b.id_cards where a.id = :id"),
                               {{QStringLiteral("id"), Variant(id)}})
                            .front();
    EXPECT_EQ(t.FieldByName("ID_GOODS")->AsLargeInt(), sold["id_goods"].ToInt64());
    EXPECT_EQ(t.FieldByName("ID_CARDS")->AsLargeInt(), sold["id_cards"].ToInt64());
    EXPECT_EQ(t.FieldByName("ID_IN_INVOICES_ROWS")->AsLargeInt(), sold["id_in"].ToInt64());
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), sold["name"].ToString());
    EXPECT_EQ(t.FieldByName("SERIA")->AsString(), LkStr(sold["seria"]));
    // A fraction is kept as two integers: 1/2 becomes QUANTITY 1 and QUANTITY_DNMR 2.
    EXPECT_EQ(t.FieldByName("QUANTITY")->AsLargeInt(), 1);
    EXPECT_EQ(t.FieldByName("QUANTITY_DNMR")->AsInteger(), 2);
    EXPECT_EQ(t.FieldByName("QUANTITY_STRING")->AsString(), TRational(1, 2).AsNormString());
    // The sold price is for a whole unit, so half a unit costs half of it: at a price of 100 the
    // row and the total would both be 50.
    const Currency half = Currency::FromDouble(sold["price"].ToDouble() / 2);
    EXPECT_EQ(t.FieldByName("SUMMARY")->AsCurrency(), half);
    EXPECT_EQ(ret->Summary, half);

    // The quantity editor keeps the denominator; a whole row has none.
    ret->SetCurrentQuantity(2);
    EXPECT_EQ(t.FieldByName("QUANTITY_DNMR")->AsInteger(), 2);
    // Only the numerator was replaced, so 2 over 2 is one whole unit and the total is the full
    // price.
    EXPECT_EQ(ret->Summary, Currency::FromDouble(sold["price"].ToDouble()));
    ret->SetRowFromOutJournalGoods(soldRow(1), TRational(2, 1));
    // A quantity of 2/1 is stored with a null denominator, not with 1, so code reading this field
    // must treat null as whole.
    EXPECT_TRUE(t.FieldByName("QUANTITY_DNMR")->IsNull());
    // The row just added is the current one, so it is the one deleted and the half-unit row stays.
    EXPECT_TRUE(ret->DeleteCurrentRow());
    EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(CashReturnTest, BadRowsAreRefusedWithTheirMessages)
{
    try {
        // No sold row has this id, and the message must repeat it. FAIL() ends the test if nothing
        // is thrown.
        ret->SetRowFromOutJournalGoods(987654321, TRational(1));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Не найдена строка расхода с ID = 987654321");
    }
    // This model never gets New(), so even a valid sold row must be refused.
    TCashReturnModel closed(DB(), ini.get(), local.get(), &dialogs);
    try {
        closed.SetRowFromOutJournalGoods(soldRow(1), TRational(1));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Накладная возврата не открыта!");
    }
}

TEST_F(CashReturnTest, AutonomousSaveStoresTheDocumentLinksMarksAndBalances)
{
    // An autonomous save goes without the register, which is why the header's register fields are
    // expected to be null further down.
    ret->CashAutonomous = true;
    const int64_t id = soldRow(2);
    ret->SetRowFromOutJournalGoods(id, TRational(1, 2));
    ret->TableMain.Edit();
    // The field holds one mark per line. The two lines here must become two rows in
    // in_invoices_marks.
    ret->TableMain.FieldByName("MARKS_BARCODES")->SetValue(QStringLiteral("0104600000000001215abc\r\n0104600000000001215abd"));
    ret->TableMain.Post();
    // The batch is read before Save(), because a successful save empties the table.
    const int64_t batch = ret->TableMain.FieldByName("ID_IN_INVOICES_ROWS")->AsLargeInt();
    SetGoodsBalances(DB(), {});
    const TRational before = GetBalances(DB(), batch);
    ASSERT_TRUE(ret->Save()) << dialogs.Alerts.join("\n").toStdString();
    EXPECT_TRUE(ret->TableMain.IsEmpty());  // a new return starts
    // The table has already moved on to a new return, so the stored document can only be found
    // through LastInvoice.
    const int64_t doc = ret->LastInvoice;
    const TLkRow h = LkRows(DB(), nullptr, QStringLiteral("select * from in_invoices where id = :id"), {{QStringLiteral("id"), Variant(doc)}}).front();
    EXPECT_EQ(h["doc_status"].ToInt(), 1);
    EXPECT_EQ(h["id_orgs"].ToInt64(), ret->CurrStorage);  // no counterparty: the storage
    EXPECT_TRUE(h["cash_serial_num"].IsNull());
    EXPECT_TRUE(h["cash_number_doc"].IsNull());
    // The join row ties the returned row to the sold row it came from. If it were missing, this
    // query would find nothing.
    const TLkRow r = LkRows(DB(), nullptr,
                            QStringLiteral("select r.id, r.quantity, r.quantity_dnmr, j.id_out_invoices_rows from in_invoices_rows r "
                                           "join in_invoices_rows_join j on j.id_in_invoices_rows = r.id where r.id_in_invoices = :id"),
                            {{QStringLiteral("id"), Variant(doc)}})
                         .front();
    EXPECT_EQ(r["quantity"].ToInt64(), 1);
    EXPECT_EQ(r["quantity_dnmr"].ToInt64(), 2);
    EXPECT_EQ(r["id_out_invoices_rows"].ToInt64(), id);
    EXPECT_EQ(count(QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = ") + r["id"].ToString()), 2);
    // The sold batch is unchanged; the stock comes back on the return's own row.
    EXPECT_EQ(GetBalances(DB(), batch), before);
    EXPECT_EQ(GetBalances(DB(), r["id"].ToInt64()), TRational(1, 2));
}

// Each case spoils one thing in a fresh return. Save() must then refuse with its own message,
// store no document, keep the rows and leave the register untouched.
TEST_F(CashReturnTest, ChecksComeBeforeAnyDevice)
{
    // Prepare brings an open return into the faulty state. Alert is compared with the end of the
    // last message only, so a title in front of it does not matter.
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        QString Alert;
    };
    const Case cases[] = {
        {"empty", [] {}, "Ошибка при сохранении накладной!\rЧек пуст!"},
        {"no reason",
         [this] {
             ret->SetRowFromOutJournalGoods(soldRow(1), TRational(1));
             ret->PayKind = 3;  // certificates: no return reason in the demo
         },
         "Ошибка при сохранении накладной!\rНе найдено или не указано основание возврата"},
        {"zero sum",
         [this] {
             ret->SetRowFromOutJournalGoods(soldRow(1), TRational(1));
             ret->TableMain.Edit();
             // With the link to the sold row cleared, the row cannot be refilled from the
             // database, so the zero price typed next is still there when Save() adds up the sum.
             ret->TableMain.FieldByName("ID_OUT_INVOICES_ROWS")->Clear();
             ret->TableMain.FieldByName("PRICE")->SetValue(Currency());
             ret->TableMain.Post();
         },
         "Вы пытаетесь пробить чек с нулевой суммой. Это недопустимо."},
        {"no storage",
         [this] {
             ret->SetRowFromOutJournalGoods(soldRow(1), TRational(1));
             ret->CurrStorage = 0;  // a workstation without its storage
         },
         "Ошибка при сохранении накладной!\rНе указан склад возврата (текущий склад рабочего места)"},
    };
    // The last case sets the storage to 0, so the real value is kept here and put back before each
    // case.
    const int64_t storage = ret->CurrStorage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ret->New();
        ret->CurrStorage = storage;
        // The "no reason" case switches to kind 3. Without this reset the later cases would be
        // stopped by the missing reason and not by their own fault.
        ret->PayKind = 2;
        dialogs.Alerts.clear();
        c.Prepare();
        const int64_t before = returns();
        // Counted after Prepare: 0 for the empty receipt and 1 for the others. A refused save must
        // leave that number as it is.
        const int rows = ret->TableMain.RecordCount();
        EXPECT_FALSE(ret->Save());
        ASSERT_FALSE(dialogs.Alerts.isEmpty());
        EXPECT_TRUE(dialogs.Alerts.last().endsWith(c.Alert)) << dialogs.Alerts.last().toStdString();
        EXPECT_EQ(returns(), before);
        EXPECT_EQ(ret->TableMain.RecordCount(), rows);
        EXPECT_EQ(registerLog(), "");
    }
}

// Follows one card return through a save that fails after the devices have run, recovery in a
// second model and a successful second save. The money and the receipt must go through once,
// however often the save is tried.
TEST_F(CashReturnTest, CardRefundAndRegisterThenRetryOnlySaves)
{
    // Payment kind 2 uses the card terminal only with mode 1, so both settings are needed for the
    // script to run.
    local->SetRTLCreditCardMode(1);
    ret->PayKind = 2;  // bank card
    // One row sold below its batch's retail price: the card gets the discount.
    const int64_t id = soldRow(1);
    ret->SetRowFromOutJournalGoods(id, TRational(1));
    ret->TableMain.Edit();
    ret->TableMain.FieldByName("PRICE")->SetValue(Currency::FromInt(20));
    ret->TableMain.Post();
    // FillReturnRow refreshes the row from the database, so set the sold price there.
    const Variant sold = LkValue(DB(), nullptr, QStringLiteral("select price from out_invoices_rows where id = :id"), {{QStringLiteral("id"), Variant(id)}});
    LkExec(DB(), nullptr, QStringLiteral("update out_invoices_rows set price = 20 where id = :id"), {{QStringLiteral("id"), Variant(id)}});
    // Puts the sold price back in its destructor, so the shop's data is restored even when an
    // ASSERT leaves the test early.
    struct Restore {
        int64_t id;
        Variant price;
        ~Restore()
        {
            LkExec(DB(), nullptr, QStringLiteral("update out_invoices_rows set price = :p where id = :id"),
                   {{QStringLiteral("id"), Variant(id)}, {QStringLiteral("p"), price}});
        }
    } restore{id, sold};
    // The quantity stays 1. The call is made so that the row is filled again and takes the price
    // of 20 from the database.
    ret->SetCurrentQuantity(1);
    const Currency out = ret->TableMain.FieldByName("PRICE_OUT")->AsCurrency();

    // The database refuses the first save: the devices ran once and the state file keeps their answers.
    LkExec(DB(), nullptr, QStringLiteral("create exception e_test_refuse 'склад закрыт'"));
    // The trigger refuses any insert into in_invoices, which Save() reaches only after the card
    // terminal and the register have answered.
    LkExec(DB(), nullptr,
           QStringLiteral("create trigger t_test_refuse for in_invoices before insert as begin exception e_test_refuse; end"));
    EXPECT_FALSE(ret->Save());
    EXPECT_TRUE(ret->State().Registered);
    EXPECT_TRUE(QFile::exists(ret->StateFileName()));
    EXPECT_EQ(ret->OrgAdvInfo, "1234:VISA");
    // The card got the refund and the discount against the batch's retail price.
    EXPECT_EQ(ret->AdvInfo, QStringLiteral("2000:") + QString::number(std::llround((out - Currency::FromInt(20)).ToDouble() * 100)) + ":9");
    EXPECT_EQ(registerLog(), "20/1;");
    // Rows cannot change under a printed return.
    EXPECT_THROW(ret->SetCurrentQuantity(5), Exception);

    // A new window of the same till finds the printed return.
    TCashReturnModel again(DB(), ini.get(), local.get(), &dialogs);
    again.StateFolder = ret->StateFolder;
    again.JournalFolder = ret->JournalFolder;
    ASSERT_TRUE(again.Recover());
    EXPECT_EQ(again.TableMain.RecordCount(), 1);
    EXPECT_EQ(again.Summary, Currency::FromInt(20));

    // The trigger uses the exception, so it has to be dropped first.
    LkExec(DB(), nullptr, QStringLiteral("drop trigger t_test_refuse"));
    LkExec(DB(), nullptr, QStringLiteral("drop exception e_test_refuse"));
    ASSERT_TRUE(again.Save()) << dialogs.Alerts.join("\n").toStdString();
    EXPECT_EQ(registerLog(), "20/1;");  // not printed again
    // The state file goes once the document is stored. If it stayed, the next window would recover
    // a return that is already saved.
    EXPECT_FALSE(QFile::exists(again.StateFileName()));
    const TLkRow h = LkRows(DB(), nullptr, QStringLiteral("select * from in_invoices where id = :id"),
                            {{QStringLiteral("id"), Variant(again.LastInvoice)}})
                         .front();
    // The second save printed nothing, so these register details come from the answers kept after
    // the first one.
    EXPECT_EQ(h["cash_serial_num"].ToString(), "SN1");
    EXPECT_EQ(h["cash_session"].ToString(), "3");
    EXPECT_EQ(h["cash_number_doc"].ToString(), "1");
    EXPECT_EQ(h["info_org"].ToString(), "1234:VISA");  // the card details once
    EXPECT_EQ(h["cash_sign_doc_fn"].ToString(), "FP1");
    // Both models report to the same dialogs, so a single alert means that only the first save
    // failed.
    EXPECT_EQ(dialogs.Alerts.filter("Не могу сохранить документ!").size(), 1);
}

TEST_F(CashReturnTest, CardTerminalFollowsThePaymentKindAndMode)
{
    struct Case {
        int Kind, Mode;
        bool Used;
    };
    // Kind 2 uses the terminal in mode 1 and kind 1 in mode 0. The opposite pairs, and kind 0 with
    // mode 1, do not.
    for (const Case& c : {Case{2, 1, true}, Case{2, 0, false}, Case{1, 0, true}, Case{1, 1, false}, Case{0, 1, false}}) {
        local->SetRTLCreditCardMode(c.Mode);
        ret->PayKind = c.Kind;
        EXPECT_EQ(ret->CardTerminalUsed(), c.Used) << c.Kind << "/" << c.Mode;
    }
    ret->PayKind = 2;
    local->SetRTLCreditCardMode(1);
    // The same kind and mode gave true above, so it is the autonomous cards setting alone that
    // turns the terminal off.
    ret->CardsAutonomous = true;
    EXPECT_FALSE(ret->CardTerminalUsed());
}

TEST_F(CashReturnTest, DayJournalModes)
{
    ret->CashAutonomous = true;
    for (int mode : {3, 1}) {
        SCOPED_TRACE(mode);
        // The folder is emptied for each mode, otherwise the second pass would find the first
        // pass's row and the count of two lines would fail.
        QDir(ret->JournalFolder).removeRecursively();
        local->SetCheckRosnJournal(mode);
        // No New() is needed on the second pass, since a successful save opens the next return
        // itself.
        ret->SetRowFromOutJournalGoods(soldRow(1), TRational(1));
        ASSERT_TRUE(ret->Save());
        QFile f(DayJournalFileName(ret->JournalFolder, EncodeDate(2026, 12, 14)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);  // the header and the row
        const QString doc = QString::number(ret->LastInvoice);
        // Mode 1 writes the document's id as a column of its own and mode 3 leaves it out.
        // Splitting by tabs compares whole columns, so an id inside a longer number does not
        // count.
        EXPECT_EQ(lines[1].split('\t').contains(doc), mode == 1) << lines[1].toStdString();
    }
}

}  // namespace

namespace {

// The window over the model: a row from the sales journal, the totals panel
// and F3 with an autonomous register.
TEST_F(CashReturnTest, WindowTakesARowAndStoresItWithF3)
{
    local->WriteBool("TCashReturnForm", "CheckNotKassa", true);
    auto* w = new TCashReturnForm(nullptr, DB(), ini.get(), local.get());
    // The window owns a separate model, so the folders set in SetUp() do not apply to it.
    w->Model().StateFolder = dir.filePath("cashtmp");
    w->Model().JournalFolder = dir.filePath("journal");
    w->ActionNewExecute();
    EXPECT_TRUE(w->windowTitle().startsWith("Чек возврата (")) << w->windowTitle().toStdString();
    EXPECT_TRUE(w->windowTitle().contains(", Склад: "));
    // The row is handed over through the interface and not through the form's own type, so the
    // test also covers the interface's IsOpened().
    IInterfaceOutJournalGoodsRowDestination* dest = w;
    EXPECT_TRUE(dest->IsOpened());
    dest->SetRowFromOutJournalGoods(soldRow(1), TRational(1));
    EXPECT_EQ(w->PanelSumma->text(), local->MyCurrToStr(w->Model().Summary));
    // "Код" shows the goods' code, not its key.
    TznColumn* code = nullptr;
    // The column is searched by its caption, so the test does not depend on the order of the
    // columns.
    for (int i = 0; i < w->GridNaklad->Columns().Count(); ++i)
        if (w->GridNaklad->Columns()[i]->Title.Caption == QStringLiteral("Код")) code = w->GridNaklad->Columns()[i];
    ASSERT_NE(code, nullptr);
    const QModelIndex cell = w->GridNaklad->model()->index(0, code->Index());
    EXPECT_EQ(cell.data().toString(), LkStr(LkValue(DB(), nullptr, "select code from goods where id = :g",
                                                    {{"g", w->Model().TableMain.FieldByName("ID_GOODS")->Value()}})));
    const int64_t before = returns();
    w->ActionSave->trigger();
    EXPECT_EQ(returns(), before + 1);
    EXPECT_TRUE(w->Model().TableMain.IsEmpty());
    delete w;
}

// "Печать" hands the report group "Чек возврата" the rows, the counterparty
// and the payment kind; without an open return it only warns.
TEST_F(CashReturnTest, PrintGivesTheReturnGroupItsRowsAndVariables)
{
    local->WriteBool("TCashReturnForm", "CheckNotKassa", true);
    auto* w = new TCashReturnForm(nullptr, DB(), ini.get(), local.get());
    w->Model().StateFolder = dir.filePath("cashtmp");
    int runs = 0;
    // The callback stands in for the report run. It must not be called at all while no return is
    // open.
    w->PrintExecute([&](TRepoManager&) { ++runs; });
    EXPECT_EQ(runs, 0);  // no open return
    w->ActionNewExecute();
    w->SetRowFromOutJournalGoods(soldRow(1), TRational(1));
    w->EditBN->setCurrentIndex(2);
    w->PrintExecute([&](TRepoManager& m) {
        ++runs;
        EXPECT_EQ(m.GroupName, QStringLiteral("Чек возврата"));
        // The pointers are compared: the report reads the model's own table and not a copy.
        EXPECT_EQ(m.DataSet, &w->Model().TableMain);
        EXPECT_EQ(m.DataSet->RecordCount(), 1);
        // Only the presence of each variable is checked here, not its value.
        for (const char* v : {"VARORG=", "VARORG_Name=", "VARISBN=", "VARBN="})
            EXPECT_TRUE(m.VarList().Text().contains(QLatin1String(v))) << v;
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(w->ActionPrint->text(), QStringLiteral("Печать"));
    w->Model().TableMain.EmptyDataSet();
    delete w;
}

}  // namespace
