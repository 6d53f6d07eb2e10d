// The till's commands on the demo shop: quantities step by one, the stock
// question, bare-sum rows, the gift promotion and related goods of the demo,
// the notices for the cashier, and the receipt window's grid editor, bare-sum
// receipt on the virtual register, storage switch and hidden commands.
#include "cash/CashInvoiceLoad.h"
#include "cash/CashMessages.h"
#include "cash/CashQueryChoice.h"
#include "cash/CashTill.h"
#include "cash/gui/CashCommands.h"
#include "cash/gui/CashForm.h"
#include "core/gui/Prompts.h"
#include "cash/gui/CashMessagesForm.h"
#include "cash/gui/LoadCashDocFromInInvoiceForm.h"
#include "cash/dbtests/CashTestShop.h"
#include "cash/CashPrint.h"
#include "cash/CashRegister.h"
#include "core/DateTime.h"
#include "core/StringList.h"
#include "datamodule/LookupSql.h"
#include "db/FbQueryDataSet.h"
#include "gridviews/ZnDBGrid.h"
#include "scripting/EventScripts.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QCheckBox>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Alerts are kept as "Header | Msg", so tests can match a heading with startsWith. The window
// tests compare alert text in the same shape. The size of Questions shows whether the cashier was
// asked and how many times, and Answer is what each Confirm returns until a test changes it.
struct Dialogs : ICashDialogs {
    QStringList Alerts, Questions;
    bool Answer = true;
    void Alert(TKind, const QString& Msg, const QString& Header, int) override { Alerts << Header + " | " + Msg; }
    bool Confirm(const QString& Q) override
    {
        Questions << Q;
        return Answer;
    }
};

// The suite's database for the helpers below.
struct TSuiteDB : CashShopTest {
    using CashShopTest::DB;
};
int64_t Int(const QString& sql, const TLkParams& p = {}) { return LkInt64(LkValue(TSuiteDB::DB(), nullptr, sql, p)); }
QString Str(const QString& sql, const TLkParams& p = {}) { return LkStr(LkValue(TSuiteDB::DB(), nullptr, sql, p)); }
QString Barcode(const char* code) { return Str("select barcode from goods where code = :c", {{"c", QString::fromLatin1(code)}}); }

// Runs the till's model without a window. The model is given raw pointers to ini, local and
// dialogs, so these members are declared before it: C++ destroys members in reverse order, and the
// model goes first.
class TillModelTest : public CashShopTest {
protected:
    void SetUp() override
    {
        ini = std::make_unique<TMyDBIniFile>(DB());
        local = std::make_unique<TAppIniFile>(dir.filePath("orvcash.ini"));
        local->SetCurrentStorage(Int("select id from orgs where code = 'ST1'"));
        model = NewTestCashModel(DB(), ini.get(), local.get(), &dialogs, dir);
        // The batch choice is built on demand and looks at the choose member only when it is
        // called, so a test may assign choose after SetUp has run. With choose left empty the
        // answer is false.
        model->NewBatchChoice = [this]() -> std::unique_ptr<ICashBatchChoice> {
            auto c = std::make_unique<TCashQueryChoice>(DB());
            c->OnChoose = [this](TDataSet& rows) { return choose ? choose(rows) : false; };
            return c;
        };
        InstallCashGiftHooks(*model);
    }
    // Reads the field of the current row of TaThis. After First, Last or Next the same call gives
    // another row's value, so the tests copy a value to a local before they move.
    TField* F(const char* n) { return model->TaThis.FieldByName(QLatin1String(n)); }
    // The quantity is a fraction kept in two fields. A stored denominator of 0 is raised to 1, so
    // QUANTITY 3 with QUANTITY_DNMR 0 reads as 3/1 and not as a division by zero.
    TRational Q() { return TRational(F("QUANTITY")->AsLargeInt(), int32_t(std::max(1, F("QUANTITY_DNMR")->AsInteger()))); }

    QTemporaryDir dir;
    Dialogs dialogs;
    std::unique_ptr<TMyDBIniFile> ini;
    std::unique_ptr<TAppIniFile> local;
    std::unique_ptr<TCashModel> model;
    std::function<bool(TDataSet&)> choose;
};

}  // namespace

TEST_F(TillModelTest, QuantityStepsByOneAndNeverBelowZero)
{
    model->SetBarCode(Barcode("0103001"));  // Но-шпа, one batch
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    EXPECT_TRUE(CashStepQuantity(*model, 1));
    EXPECT_EQ(Q(), TRational(2));
    // The quantity summed by batch ID equals the row's own quantity here, because the receipt has
    // one row.
    EXPECT_EQ(model->GetCardQuantity(F("ID")->AsLargeInt()), TRational(2));
    EXPECT_TRUE(CashStepQuantity(*model, -1));
    EXPECT_TRUE(CashStepQuantity(*model, -1));
    EXPECT_EQ(Q(), TRational(0));
    // The scan gave 1, the steps made it 2, 1 and 0. A step below zero returns false and leaves
    // the quantity at 0.
    EXPECT_FALSE(CashStepQuantity(*model, -1));
    EXPECT_EQ(Q(), TRational(0));
    // A refused step must not leave the row in edit or insert state, or the next operation on the
    // table would start with an unposted row.
    EXPECT_EQ(model->TaThis.State(), dsBrowse);
}

TEST_F(TillModelTest, NegativeStockIsAskedOnceForTwoRows)
{
    model->SetBarCode(Barcode("0103001"));
    model->SetQuantity(TRational(1000));
    model->SetBarCode(Barcode("0101002"));
    model->SetQuantity(TRational(1000));
    ASSERT_EQ(model->TaThis.RecordCount(), 2);
    // The return value of CashCheckOstat follows the cashier's reply: false stops, true goes on.
    // Both rows ask for 1000 packs, yet one question covers them.
    dialogs.Answer = false;
    EXPECT_FALSE(CashCheckOstat(*model));
    EXPECT_EQ(dialogs.Questions.size(), 1);
    EXPECT_EQ(dialogs.Questions[0], QStringLiteral("Появятся отрицательные остатки! Вы хотите продолжить?"));
    dialogs.Answer = true;
    EXPECT_TRUE(CashCheckOstat(*model));
    // Rows are there: the storage stays.
    EXPECT_TRUE(CashStorageSwitchRefusal(*model).startsWith(QStringLiteral("Нельзя переключать склады")));
}

TEST_F(TillModelTest, BareSumRowTakesTheWorkstationsName)
{
    local->SetKKMNullCheckName(QStringLiteral("Услуги аптеки"));
    // The default tax type is 3 while the bare sum below carries TaxKind 1. The two differ on
    // purpose in the data, so the TAXTYPE check shows that the workstation's setting reaches the
    // row.
    local->SetCashTaxTypeDefault(3);
    TCashBareSum s;
    s.Sum = Currency::FromDouble(100);
    s.Section = 2;
    s.CheckType = 1;
    s.TaxKind = 1;
    CashAddBareSumRow(*model, s);
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    EXPECT_EQ(F("CODE")->AsString(), QStringLiteral("---"));
    EXPECT_EQ(F("NAME")->AsString(), QStringLiteral("Услуги аптеки"));
    // A bare sum belongs to no batch: ID is 0 and CODE is three dashes. Code that looks up a batch
    // by ID has nothing to find for such a row.
    EXPECT_EQ(F("ID")->AsLargeInt(), 0);
    EXPECT_EQ(Q(), TRational(1));
    EXPECT_EQ(F("PRICE")->Value().ToCurrency(), Currency::FromDouble(100));
    EXPECT_EQ(F("SECTION")->AsInteger(), 2);
    EXPECT_EQ(F("TAXTYPE")->AsInteger(), 3);
    // CheckType 1 in the bare sum switches the model's Beznal flag, so the row changes the state
    // of the whole receipt and not just its own fields.
    EXPECT_TRUE(model->Beznal);
    EXPECT_EQ(model->ShowSumma(true), Currency::FromDouble(100));
}

TEST_F(TillModelTest, DemoGiftIsOfferedAtThreePacksAndLinkedToItsRows)
{
    const QString paracetamol = Barcode("0101002");
    model->SetBarCode(paracetamol);
    model->SetBarCode(paracetamol);
    // Two packs are below the promotion's threshold, so no question may have been asked yet. The
    // third scan reaches it.
    EXPECT_TRUE(dialogs.Questions.isEmpty());
    model->SetBarCode(paracetamol);
    ASSERT_EQ(dialogs.Questions.size(), 1);
    EXPECT_EQ(dialogs.Questions[0], QStringLiteral("Для данного товара действует подарочная акция, выбрать в чек подарок?"));
    // Three scans of one goods make a single row, so the count of 2 is that row plus the gift.
    ASSERT_EQ(model->TaThis.RecordCount(), 2) << dialogs.Alerts.join('\n').toStdString();
    model->TaThis.First();
    // The link goes both ways: the gift's IDPRIMARY_PARENT holds the buying row's IDPRIMARY, and
    // the buying row's IDPRIMARY_GIFT holds the gift's. Each key is saved before the cursor moves
    // to the other row.
    const int64_t buying = F("IDPRIMARY")->AsLargeInt();
    model->TaThis.Last();
    EXPECT_EQ(F("ID_GOODS")->AsLargeInt(), Int("select id from goods where code = '0301002'"));
    EXPECT_EQ(F("IDPRIMARY_PARENT")->AsLargeInt(), buying);
    // The query has no condition, so it relies on the demo shop having exactly one gift promotion.
    // A second one would make the result ambiguous.
    EXPECT_EQ(F("ID_GOODS_GIFTS")->AsLargeInt(), Int("select id from goods_gifts"));
    EXPECT_EQ(F("PRICE")->Value().ToCurrency(), Currency::FromDouble(1));
    EXPECT_EQ(Q(), TRational(1));
    const int64_t gift = F("IDPRIMARY")->AsLargeInt();
    model->TaThis.First();
    EXPECT_EQ(F("IDPRIMARY_GIFT")->AsLargeInt(), gift);
    EXPECT_TRUE(dialogs.Alerts.last().startsWith(QStringLiteral("Добавлен подарок | ")));
    // The linked rows earn nothing more.
    model->SetBarCode(paracetamol);
    // The fourth pack goes into the row that already has its gift, so the number of questions
    // stays at 1 and no second gift row appears.
    EXPECT_EQ(dialogs.Questions.size(), 1);
    EXPECT_EQ(model->TaThis.RecordCount(), 2);
}

TEST_F(TillModelTest, GiftPricedByPercentOfTheBatch)
{
    LkExec(DB(), nullptr, "update goods_gifts set \"PERCENT\" = 10");
    model->SetBarCode(Barcode("0101002"));
    model->SetQuantity(TRational(3));
    CashCheckGifts(*model);
    // The percent is put back before the first ASSERT, which leaves the test at once when it
    // fails. Done later, the changed promotion could stay in the database for the tests that
    // follow.
    LkExec(DB(), nullptr, "update goods_gifts set \"PERCENT\" = 0");
    ASSERT_EQ(model->TaThis.RecordCount(), 2);
    model->TaThis.Last();
    // The gift row's ID is the id of an in_invoices_rows record, and that record's price_out is
    // the base of the percent. With 10 percent a batch priced at 50.00 gives a gift at 5.00.
    const Currency out = LkValue(DB(), nullptr, "select price_out from in_invoices_rows where id = :id",
                                 {{"id", Variant(F("ID")->AsLargeInt())}})
                             .ToCurrency();
    EXPECT_EQ(F("PRICE")->Value().ToCurrency(), Currency::FromDouble(out.ToDouble() / 10));
}

TEST_F(TillModelTest, RelatedGoodsOfTheReceipt)
{
    // With an empty receipt there is nothing to relate goods to, so the command answers with an
    // alert and opens no choice.
    CashCheckGoodsJoinCash(*model);
    EXPECT_EQ(dialogs.Alerts.last(), QStringLiteral("Допродажи | Нет товаров в чеке"));
    model->SetBarCode(Barcode("0101002"));
    EXPECT_EQ(CashGoodsJoinNames(*model, model->GetIDGoods()), QStringList{QStringLiteral("Термометр электронный")});
    QStringList offered;
    // Plays the cashier in the choice window: notes each name offered, sets quantity 1 on each row
    // and accepts by returning true. Only rows given a quantity are expected to reach the receipt.
    choose = [&](TDataSet& rows) {
        for (rows.First(); !rows.Eof(); rows.Next()) {
            offered << rows.FieldByName("NAME_GOODS")->AsString();
            SetChoiceQuantity(rows, TRational(1));
        }
        return true;
    };
    CashCheckGoodsJoinCash(*model);
    EXPECT_EQ(offered, QStringList{QStringLiteral("Термометр электронный")});
    ASSERT_EQ(model->TaThis.RecordCount(), 2);
    model->TaThis.Last();
    EXPECT_EQ(F("CODE")->AsString(), QStringLiteral("0301003"));
    EXPECT_EQ(Q(), TRational(1));
}

// ---- notices ----------------------------------------------------------------------------------

namespace {

class CashMessagesTest : public CashShopTest {
protected:
    void TearDown() override
    {
        // Removes just the notices this test made, links before their notice, so that no link is
        // left pointing at a deleted record and the demo notices stay as they were.
        for (int64_t id : made) {
            LkExec(DB(), nullptr, "delete from cash_messages_links where id_cash_messages = :id", {{"id", Variant(id)}});
            LkExec(DB(), nullptr, "delete from cash_messages where id = :id", {{"id", Variant(id)}});
        }
    }
    // dateEnd is a number of days from today as text: "-1" ends the notice yesterday. Left out, it
    // passes NULL, dateadd then gives NULL, and the notice has no end date.
    int64_t Notice(const QString& text, int order, const char* dateEnd = nullptr)
    {
        LkExec(DB(), nullptr,
               "insert into cash_messages (msg_text, show_order, date_end) values (:t, :o, "
               "dateadd(:d day to current_date))",
               {{"t", text}, {"o", order}, {"d", dateEnd ? Variant(QString::fromLatin1(dateEnd).toInt()) : Variant::Null()}});
        // The insert returns no key, so the newest id is taken as the one just made. This holds
        // while ids grow and nobody else adds notices during the test.
        made << Int("select max(id) from cash_messages");
        return made.last();
    }
    // code_link is text for every kind of link, so ids are passed as strings. As the tests use the
    // types: 1 is a whole goods code, 2 the start of a code, 3 a part of the name, 4 a goods group
    // id, 5 a storage id and 6 a goods id.
    void Link(int64_t notice, int type, const QString& code)
    {
        LkExec(DB(), nullptr, "insert into cash_messages_links (id_cash_messages, type_link, code_link) values (:m, :t, :c)",
               {{"m", Variant(notice)}, {"t", type}, {"c", code}});
    }
    // One receipt row of a goods of the demo.
    static void Row(TClientDataSet& rows, const char* code)
    {
        const auto r = LkRows(DB(), nullptr, "select id, code, name from goods where code = :c", {{"c", QString::fromLatin1(code)}}, 1);
        rows.Append();
        rows.FieldByName("id_goods")->SetValue(r[0]["ID"]);
        rows.FieldByName("code")->SetValue(r[0]["CODE"]);
        rows.FieldByName("name")->SetValue(r[0]["NAME"]);
        rows.Post();
    }
    // Builds an in-memory table with just the three columns filled by Row. After the appends the
    // cursor is on the last row, so a test that cares about the position calls First itself.
    static std::unique_ptr<TClientDataSet> Rows(std::initializer_list<const char*> codes)
    {
        auto t = std::make_unique<TClientDataSet>();
        t->AddField("id_goods", ftLargeint);
        t->AddField("code", ftString, 10);
        t->AddField("name", ftString, 300);
        t->CreateDataSet();
        for (const char* c : codes)
            Row(*t, c);
        return t;
    }
    // Keeps the order in which the notices are returned, so comparing the list also checks the
    // sorting by show_order.
    QStringList Texts(TDataSet& rows, int64_t storage)
    {
        QStringList out;
        for (const TCashMessage& m : CollectCashMessages(DB(), nullptr, rows, storage))
            out << m.Text;
        return out;
    }
    QList<int64_t> made;
};

}  // namespace

TEST_F(CashMessagesTest, DemoNoticesOfAnAntibioticFromTheSeasonalGroup)
{
    // Амоксициллин: code 0102001 (the antibiotics prefix) and in the seasonal group.
    auto rows = Rows({"0102001"});
    const int64_t st1 = Int("select id from orgs where code = 'ST1'");
    const QStringList texts = Texts(*rows, st1);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Антибиотики")));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Сезонный товар")));
    // The same through the database's own procedure, as isql runs it.
    EXPECT_EQ(Int("select count(*) from goods_groups_ref a join GET_GOODS_GROUPS_WITH_CHILD(a.id_goods_groups) b on 1=1 "
                  "join cash_messages_links l on l.type_link = 4 and l.code_link = b.result "
                  "join goods g on g.id = a.id_goods where g.code = '0102001'"),
              1);
    // The temporary table lives until the end of the whole expression, so passing it by reference
    // here is valid. This goods matches none of the demo notices.
    EXPECT_TRUE(Texts(*Rows({"0101002"}), st1).isEmpty());
}

TEST_F(CashMessagesTest, MatchingRulesStoragesDatesAndOrder)
{
    const int64_t st1 = Int("select id from orgs where code = 'ST1'");
    const int64_t st2 = Int("select id from orgs where code = 'ST2'");
    const QString goods = QString::number(Int("select id from goods where code = '0101003'"));  // Аспирин Кардио
    // This notice matches the same goods twice, by goods id and by group. Without duplicate
    // removal it would be listed two times.
    const int64_t both = Notice("по товару и по группе", 3);
    Link(both, 6, goods);
    // The goods is put into group 0101 only for this test, so that the group link has something to
    // match.
    LkExec(DB(), nullptr, "insert into goods_groups_ref (id_goods, id_goods_groups) values (:g, (select id from goods_groups "
                          "where code = '0101'))", {{"g", Variant(goods.toLongLong())}});
    Link(both, 4, QString::number(Int("select id from goods_groups where code = '0101'")));
    const int64_t otherStorage = Notice("только на складе", 0);
    Link(otherStorage, 1, QStringLiteral("0101003"));
    // A storage link narrows the notice and does not add a match: the goods code fits, but the
    // notice may show only at ST2. Its show order 0 would put it first at ST1 if the storage were
    // ignored.
    Link(otherStorage, 5, QString::number(st2));
    const int64_t expired = Notice("вчерашняя", 0, "-1");
    Link(expired, 1, QStringLiteral("0101003"));
    const int64_t prefix = Notice("по началу кода", 1);
    Link(prefix, 2, QStringLiteral("01010"));
    const int64_t fragment = Notice("по части названия", 2);
    // The fragment is in lower case while the name has a capital letter, so the match by name must
    // ignore case.
    Link(fragment, 3, QStringLiteral("кардио"));
    auto rows = Rows({"0101003"});
    const QStringList at1 = Texts(*rows, st1);
    // The texts are already in at1, so the extra group membership can be removed before the
    // results are compared.
    LkExec(DB(), nullptr, "delete from goods_groups_ref where id_goods = :g and id_goods_groups = (select id from "
                          "goods_groups where code = '0101')", {{"g", Variant(goods.toLongLong())}});
    // Each notice once, in show order; the other storage's and yesterday's left out.
    EXPECT_EQ(at1, (QStringList{"по началу кода", "по части названия", "по товару и по группе"}));
    rows = Rows({"0101003"});
    EXPECT_TRUE(Texts(*rows, st2).contains(QStringLiteral("только на складе")));
    // The current row is kept.
    auto two = Rows({"0101001", "0101003"});
    // Collecting notices reads all the rows, so the cursor has to be put back. Starting on row 1
    // of two, a walk without that would end on row 2.
    two->First();
    Texts(*two, st1);
    EXPECT_EQ(two->RecNo(), 1);
}

// ---- the window --------------------------------------------------------------------------------

namespace {

class TillWindowTest : public CashWindowTest {
protected:
    // The answer functions are global and capture locals of the test by reference. They are
    // cleared here so that a later window cannot call one whose locals are gone.
    void TearDown() override
    {
        SetCashCellAsk({});
        SetCashBareSumAsk({});
        SetCashMessagesAnswer({});
        CashWindowTest::TearDown();
    }
    TCashForm* Form()
    {
        // The form has no parent, so each test deletes it. Its folders are set before NewOpen
        // opens the receipt, which keeps the session files in the temporary directory.
        auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
        f->Model().SessionFolder = dir.filePath("cashtmp");
        f->Model().UserLogFileName = dir.filePath("cashuserlog");
        // The list is read at each call, so a test can add a right to denied while the form is
        // open and the refusal applies from then on.
        f->Model().HasRight = [this](const QString& k) { return !denied.contains(k); };
        f->show();
        f->NewOpen();
        return f;
    }
    // Selects the cell's column and gives the grid the focus, because a typed key opens the editor
    // of the selected column.
    void Column(TCashForm* f, const char* field)
    {
        f->Grid->SetSelectedIndex(f->Grid->Columns().ColumnByFieldName(QLatin1String(field))->Index());
        f->Grid->setFocus();
    }
    QStringList denied;
};

}  // namespace

TEST_F(TillWindowTest, QuantityTypedIntoTheGridAndStepsAndBadInput)
{
    TCashForm* f = Form();
    TClientDataSet& rows = f->MainDS();
    QTest::keyClicks(f->EditCode, Barcode("0103001"));
    QTest::keyClick(f->EditCode, Qt::Key_Return);
    ASSERT_EQ(rows.RecordCount(), 1);
    // The key 5 opens the editor holding "5", the first answer "abc" is refused with an alert, and
    // the editor opens again holding "abc". The second answer "3" is accepted, so the quantity is
    // 3. An unexpected third opening gets false, which stops the loop.
    QStringList answers{QStringLiteral("abc"), QStringLiteral("3")};
    QStringList prefilled;
    SetCashCellAsk([&](QWidget*, int kind, QString& text, int& lastKey) {
        EXPECT_EQ(kind, ceQuantityString);
        prefilled << text;
        if (answers.isEmpty())
            return false;
        text = answers.takeFirst();
        lastKey = 13;
        return true;
    });
    Column(f, "QUANTITY_STRING");
    QTest::keyClick(f->Grid, Qt::Key_5);
    EXPECT_EQ(prefilled, (QStringList{"5", "abc"}));  // the editor opens again on the bad text
    EXPECT_TRUE(saw(QStringLiteral("Неверно введено количество | ")));
    EXPECT_EQ(rows.FieldByName("QUANTITY")->AsLargeInt(), 3);
    f->Action("ActionIncKol")->trigger();
    EXPECT_EQ(rows.FieldByName("QUANTITY")->AsLargeInt(), 4);
    f->Action("ActionDecKol")->trigger();
    EXPECT_EQ(rows.FieldByName("QUANTITY")->AsLargeInt(), 3);
    // The editor window itself: "7" typed, Enter closes it.
    SetCashCellAsk({});
    // The timer is set before the key is typed because the modal editor holds the call until it
    // closes. Its own event loop then fires the timer, and Enter goes to the focused control.
    QTimer::singleShot(300, [] {
        if (QWidget* w = ActiveModalWindow())
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return);
    });
    Column(f, "QUANTITY_STRING");
    QTest::keyClick(f->Grid, Qt::Key_7);
    EXPECT_EQ(rows.FieldByName("QUANTITY")->AsLargeInt(), 7);

    // A mark typed into the barcode column needs the right.
    denied << QStringLiteral("OPER:CASH_INVOICES:MANUAL_ADD_MARK");
    // The typed text is a full mark, and the right to enter marks by hand was denied just above.
    // The refusal must come with no row added.
    SetCashCellAsk([](QWidget*, int, QString& text, int&) {
        text = QStringLiteral("010460123450001721ABCDEFGHIJKLM");
        return true;
    });
    Column(f, "BARCODE");
    QTest::keyClick(f->Grid, Qt::Key_0);
    EXPECT_TRUE(saw(QStringLiteral("Для данного рабочего места запрещен ручной ввод марки через штрихкоды")));
    EXPECT_EQ(rows.RecordCount(), 1);

    // Rows in the receipt keep the storage.
    const int64_t storage = f->Model().CurrStorage;
    f->Action("ActionAltStorage")->trigger();
    EXPECT_TRUE(saw(QStringLiteral("Нельзя переключать склады, если в чеке набран товар.")));
    EXPECT_EQ(f->Model().CurrStorage, storage);
    // "Отмена чека": a new empty receipt.
    f->Action("ActionCancel")->trigger();
    EXPECT_TRUE(f->Model().IsOpen());
    EXPECT_EQ(rows.RecordCount(), 0);
    delete f;
}

TEST_F(TillWindowTest, BareSumPrintsOneRowOnTheVirtualRegisterAndSavesNothing)
{
    const QString scripts = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/");
    const QString cwd = QDir::currentPath();
    // The virtual register's journal is looked for in the temporary directory, so the working
    // directory is moved there for this test and put back at the end.
    QDir::setCurrent(dir.path());
    local->SetCashScriptName(scripts + QStringLiteral("virtual_register.pas"));
    local->SetCashPrintDelay(1);
    SetAppIniFile(local.get());
    // The loaded script and the remembered print states are dropped before the form is made and
    // again at the end, so that neither passes between this test and the others.
    ResetCashScript();
    ForgetCashPrintStates();
    TCashForm* f = Form();
    f->Model().CashAutonomous = false;
    const int64_t docs = Int("select count(*) from out_invoices");
    int asked = 0;
    // The first reply has sum 0 and is refused, the second has sum 100 but section 0 and is
    // refused too, and the third has 100 and section 1 and prints. A fourth request would be
    // cancelled, and asked being 3 shows there was none.
    SetCashBareSumAsk([&](TCashForm*, bool isReturn, TCashBareSum& s) {
        EXPECT_FALSE(isReturn);
        ++asked;
        s.Sum = Currency::FromDouble(asked == 1 ? 0 : 100);
        s.Section = asked == 2 ? 0 : 1;
        return asked <= 3;
    });
    CashSummaWithoutTovar(f, false);  // the action itself waits for the right
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(saw(QStringLiteral("Нельзя пробить нулевую сумму")));
    EXPECT_TRUE(saw(QStringLiteral("Необходимо указать отдел")));
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("virtual_register.txt.journal")))) << alerts.join('\n').toStdString();
    TStringList journal;
    journal.LoadFromFile(dir.filePath(QStringLiteral("virtual_register.txt.journal")));
    EXPECT_EQ(journal.Count(), 1) << alerts.join('\n').toStdString();
    EXPECT_TRUE(journal.Text().contains(QStringLiteral("100"))) << journal.Text().toStdString();
    // A bare sum is printed but not stored: the number of out_invoices is the same as before, and
    // the open receipt is empty again.
    EXPECT_EQ(Int("select count(*) from out_invoices"), docs);
    EXPECT_TRUE(f->Model().IsOpen());
    EXPECT_EQ(f->MainDS().RecordCount(), 0);
    delete f;
    ResetCashScript();
    ForgetCashPrintStates();
    SetAppIniFile(nullptr);
    QDir::setCurrent(cwd);
}

TEST_F(TillWindowTest, NoticesCommandAndHiddenCommands)
{
    TCashForm* f = Form();
    // The windows of other units are not in this program: their commands hide.
    int hidden = 0;
    for (const char* a : {"ActionJournal", "ActionJournalVoz", "ActionInJournalGoods", "ActionCashSummary", "Actionvoz",
                          "ActionOutJournalGoods"})
        hidden += f->Action(QLatin1String(a))->isVisible() ? 0 : 1;
    EXPECT_EQ(hidden, 6);
    EXPECT_TRUE(f->Action("ActionCashMessages")->isEnabled());
    // The receipt is empty at this point, so the command gives an alert instead of the notices
    // window.
    f->Action("ActionCashMessages")->trigger();
    EXPECT_TRUE(saw(QStringLiteral("Нет уведомлений по данному набору товаров")));
    QTest::keyClicks(f->EditCode, Barcode("0102001"));
    QTest::keyClick(f->EditCode, Qt::Key_Return);
    QStringList shown;
    SetCashMessagesAnswer([&](TGetCashMessagesForm* d) {
        for (QLabel* l : d->Labels)
            shown << l->text();
        EXPECT_EQ(d->ButtonOk->text(), QStringLiteral("Пробить чек\r(F3)"));
        EXPECT_TRUE(d->ButtonCancel->isDefault());
        Shot(d, "cash_messages.png");
        // With this answer the notices window closes and the receipt stays as it was, which the
        // row count below confirms.
        return 2;
    });
    f->Action("ActionCashMessages")->trigger();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Антибиотики")));
    EXPECT_EQ(f->MainDS().RecordCount(), 1);
    delete f;
}

// ---- receipt from an incoming invoice -----------------------------------------------------------

namespace {

// InvoiceSearchSQL returns the text and fills p with its parameters, so the two must be used
// together.
int Found(const TInvoiceSearch& s)
{
    TLkParams p;
    const QString sql = InvoiceSearchSQL(s, Now(), p);
    return int(LkRows(TSuiteDB::DB(), nullptr, sql, p).size());
}

}  // namespace

TEST_F(TillModelTest, InvoiceSearchByDaysAndCase)
{
    TInvoiceSearch s;
    s.Storage = model->CurrStorage;
    s.NumberDocOrgs = true;
    s.Text = QStringLiteral("ПЛ-5521");  // ten days ago
    // Today counts as the first day, so DayCount N reaches back N-1 days. An invoice from ten days
    // ago is outside 10 and inside 11.
    s.DayCount = 10;
    EXPECT_EQ(Found(s), 0);
    s.DayCount = 11;
    EXPECT_EQ(Found(s), 1);
    s.DayCount = 1;
    EXPECT_EQ(Found(s), 0);
    // A number stored in lower case is found by the exact search too.
    LkExec(DB(), nullptr, "update in_invoices set number_doc_orgs = 'пл-5521' where number_doc_orgs = 'ПЛ-5521'");
    s.DayCount = 31;
    s.Exact = true;
    // Both results are taken before the number is put back and compared only after, so a failed
    // check cannot leave the lower-case number in the database.
    const int exact = Found(s);
    s.Exact = false;
    s.Text = QStringLiteral("5521");
    const int partial = Found(s);
    LkExec(DB(), nullptr, "update in_invoices set number_doc_orgs = 'ПЛ-5521' where number_doc_orgs = 'пл-5521'");
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(partial, 1);
}

TEST_F(TillModelTest, InvoiceRowsMoveUpToTheirBalancesOneRowPerMark)
{
    const int64_t invoice = Int("select id from in_invoices where number_doc_orgs = 'ПР-10452'");
    const int64_t aspirin = Int("select r.id from in_invoices_rows r join goods g on g.id = r.id_goods "
                                "where r.id_in_invoices = :d and g.code = '0101003'", {{"d", Variant(invoice)}});
    const QString gtin = QStringLiteral("04601234500017");
    // Two marks are stored as a full barcode, 01 + gtin + 21 + serial, and the third only as an
    // sgtin, gtin + serial. The transfer has to derive the missing form in both directions.
    for (const char* serial : {"SERIAL0000001", "SERIAL0000002"})
        LkExec(DB(), nullptr, "insert into in_invoices_marks (id_in_invoices_rows, barcode) values (:r, :b)",
               {{"r", Variant(aspirin)}, {"b", QStringLiteral("01") + gtin + QStringLiteral("21") + QLatin1String(serial)}});
    LkExec(DB(), nullptr, "insert into in_invoices_marks (id_in_invoices_rows, sgtin) values (:r, :s)",
           {{"r", Variant(aspirin)}, {"s", gtin + QStringLiteral("SERIAL0000003")}});
    TInvoiceTransfer moved;
    // The marks were added to the suite's database, so they are deleted on both paths. After an
    // exception the cleanup runs first and the exception is passed on.
    try {
        moved = TransferInvoiceRows(*model, invoice);
    } catch (...) {
        LkExec(DB(), nullptr, "delete from in_invoices_marks where id_in_invoices_rows = :r", {{"r", Variant(aspirin)}});
        throw;
    }
    LkExec(DB(), nullptr, "delete from in_invoices_marks where id_in_invoices_rows = :r", {{"r", Variant(aspirin)}});
    // Rows counts the invoice's rows and not those of the receipt: the marked row counts once here
    // but becomes three receipt rows, one pack for each mark.
    EXPECT_EQ(moved.Rows, 7);
    // Six rows of the invoice and three of the marked one.
    ASSERT_EQ(model->TaThis.RecordCount(), 6 + 3) << dialogs.Alerts.join('\n').toStdString();
    QStringList marks, sgtins;
    TRational analgin(0);
    for (model->TaThis.First(); !model->TaThis.Eof(); model->TaThis.Next()) {
        if (F("ID")->AsLargeInt() == aspirin) {
            EXPECT_EQ(Q(), TRational(1));
            marks << F("MARKS_BARCODES")->AsString();
            sgtins << F("MARKS_SGTIN")->AsString();
        }
        if (F("CODE")->AsString() == QLatin1String("0101001"))
            analgin = Q();
    }
    EXPECT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[2], QStringLiteral("01") + gtin + QStringLiteral("21SERIAL0000003"));
    EXPECT_EQ(sgtins[0], gtin + QStringLiteral("SERIAL0000001"));
    // Two of the forty were sold at the till: the row takes the 38 left and is named.
    EXPECT_EQ(analgin, TRational(38));
    EXPECT_TRUE(moved.Cut.contains(QStringLiteral("Анальгин табл. 500мг №20"))) << moved.Cut.join(", ").toStdString();
}

namespace {
class InvoiceWindowTest : public CashDMWindowTest {};
}  // namespace

TEST_F(InvoiceWindowTest, SupplierNumberFindsTheInvoiceAndItsRowsGoIntoTheReceipt)
{
    SetAppIniFile(local.get());
    auto* f = new TCashForm(nullptr, DB(), ini.get(), local.get());
    f->Model().SessionFolder = dir.filePath("cashtmp");
    f->Model().HasRight = [](const QString&) { return true; };
    f->show();
    f->NewOpen();
    auto* w = new TLoadCashDocFromInInvoiceForm(f, DB());
    w->SetID_STORAGE(f->Model().CurrStorage);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Выбор из приходной накладной, склад, торг.точка: Аптека №1 — торговый зал"));
    w->show();
    // Nothing typed: refused.
    w->Open();
    EXPECT_TRUE(saw(QStringLiteral("Запрос данных невозможен | Не указан текст для поиска!")));
    w->EditSearchText->setText(QStringLiteral("ПР-10452"));
    w->EditDayCount->setValue(31);
    w->CheckSearchID_DOC->setChecked(true);
    bool opened = false;
    // The callback is set before Open because the data may arrive after Open returns. The wait
    // keeps the event loop running until it is called.
    w->OnOpened = [&] { opened = true; };
    w->Open();
    WaitUntil([&] { return opened; });
    ASSERT_TRUE(opened);
    ASSERT_EQ(w->CDSMain.RecordCount(), 1);
    EXPECT_TRUE(w->BtnChoose->isEnabled());
    ASSERT_TRUE(w->Detail->Active());
    EXPECT_EQ(w->Detail->RecordCount(), 7);
    Shot(w, "cash_invoice_load.png");
    QPointer<TLoadCashDocFromInInvoiceForm> guard(w);
    w->Choose();
    // No marks are added in this test, so each of the seven invoice rows becomes one receipt row.
    EXPECT_EQ(f->MainDS().RecordCount(), 7);
    EXPECT_TRUE(saw(QStringLiteral("Перенесено в чек позиций: 7")));
    EXPECT_TRUE(f->EditAddInfo->text().contains(QStringLiteral("ПР-10452")));
    // A short run of the event loop lets a deferred close or delete take place. The guarded
    // pointer turns null if the window is deleted, so hidden and deleted are both accepted.
    QTest::qWait(10);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    delete f;
    SetAppIniFile(nullptr);
}

TEST_F(TillWindowTest, SecondSumShowsTheShopsPercent)
{
    TSavedSharedSettings saved;
    // The percent belongs to settings shared through the database, so they are saved here and
    // restored at the end. It is set before the form is created.
    saved.Save(DB());
    ini->SetRosnAdvSumPerc(10);
    TCashForm* f = Form();
    QTest::keyClicks(f->EditCode, Barcode("0103001"));  // Но-шпа, 199.00
    QTest::keyClick(f->EditCode, Qt::Key_Return);
    EXPECT_TRUE(f->LabSummaAdv->isVisibleTo(f));
    // One pack at 199.00 plus 10 percent is 199.00 + 19.90 = 218.90, shown with a decimal comma.
    EXPECT_EQ(f->LabSummaAdv->text(), QStringLiteral("cумма +10%: 218,90"));
    delete f;
    saved.Restore(DB());
}
