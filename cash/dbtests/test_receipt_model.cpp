// The receipt model on the demo shop: goods by barcode with the one-batch
// path and the scripted choice, quantities and their checks, balances
// against the database's own procedures, totals, the session file.
#include "cash/CashModel.h"
#include "cash/CashQueryChoice.h"
#include "core/UserErrors.h"
#include "core/AnsiCodec.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "db/DbVars.h"
#include "db/demo/DemoData.h"
#include "cash/dbtests/CashTestShop.h"
#include "db/testing/DbTestFixture.h"
#include "goods/CardsQuery.h"
#include "scripting/EventScripts.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

namespace {

// Replaces the message boxes: keeps what the model says and answers its questions from Answer,
// which is true by default, so an offer to restore a session is accepted unless a test changes it.
struct RecordingDialogs : ICashDialogs {
    QStringList Alerts;
    QStringList Questions;
    bool Answer = true;
    // The header goes first, so one string can match both parts, such as a prefix like
    // "Забракованные серии | ". The kind and the last number are dropped.
    void Alert(TKind, const QString& Msg, const QString& Header, int) override { Alerts << Header + " | " + Msg; }
    bool Confirm(const QString& Q) override
    {
        Questions << Q;
        return Answer;
    }
    // Searches everything recorded since the list was last cleared, so a text from an earlier step
    // still counts. A test that expects the same alert twice has to clear Alerts in between.
    bool Saw(const QString& part) const
    {
        for (const QString& a : Alerts)
            if (a.contains(part))
                return true;
        return false;
    }
};

// Gives each test its own settings objects, temporary folder and model over the demo shop. Changes
// to goods, letters and settings go through DB() or ini, so the tests put them back themselves,
// apart from the two settings reset in TearDown.
class ReceiptTest : public CashShopTest {
protected:
    void SetUp() override
    {
        ini = std::make_unique<TMyDBIniFile>(DB());
        local = std::make_unique<TAppIniFile>(dir.filePath("orvcash.ini"));
        // Has to come before newModel(), which calls ReadStorage() on the model it makes; the
        // balance checks later compare against that storage through CurrStorage.
        local->SetCurrentStorage(Int(QStringLiteral("select id from orgs where code = 'ST1'")));
        model = newModel();
    }
    void TearDown() override
    {
        // The model holds plain pointers to ini, local and dialogs, and its callbacks capture the
        // fixture, so it goes first, while all of these still exist.
        model.reset();
        ini->SetCannotMinusOstat(false);
        ini->SetFloatBarcodePredicate(QString());
    }
    // Builds a model wired like the program's. Models made here share the session folder, settings
    // and recorded dialogs, so a second one acts as the next program start or as another window on
    // the same workstation.
    std::unique_ptr<TCashModel> newModel()
    {
        auto m = std::make_unique<TCashModel>(DB(), ini.get(), local.get(), &dialogs);
        m->SessionFolder = dir.filePath("cashtmp");
        m->UserLogFileName = dir.filePath("cashuserlog");
        // Every right is granted, so a refusal in these tests comes from the receipt's own rules
        // and not from missing permissions.
        m->HasRight = [](const QString&) { return true; };
        // The batch choice is the real query class, with only the cashier's part scripted: the
        // model still runs its query, and the test's choose function then fills in quantities on
        // the rows offered.
        m->NewBatchChoice = [this]() -> std::unique_ptr<ICashBatchChoice> {
            auto c = std::make_unique<TCashQueryChoice>(DB());
            c->OnChoose = [this](TDataSet& rows) {
                ++choices;
                // With no script set the choice counts as cancelled, but it is still counted in
                // choices, so a test can tell that the model asked.
                return choose ? choose(rows) : false;
            };
            return c;
        };
        m->ReadStorage();
        return m;
    }
    static int64_t Int(const QString& sql) { return LkInt64(LkValue(DB(), nullptr, sql)); }
    static QString Str(const QString& sql) { return LkStr(LkValue(DB(), nullptr, sql)); }
    // The goods of the demo with one batch (Но-шпа) and with two (Анальгин).
    static QString OneBatchBarcode() { return Str("select g.barcode from goods g where g.code = (select code from goods where name starting 'Но-шпа')"); }
    static QString TwoBatchBarcode() { return Str("select barcode from goods where name = 'Анальгин табл. 500мг №20'"); }
    // Reads from the row TaThis stands on, so the caller positions the dataset first. After
    // SetBarCode or SetQuantity the tests rely on staying on the row just handled.
    int64_t Field(const char* name) { return LkInt64(model->TaThis.FieldByName(QLatin1String(name))->Value()); }

    QTemporaryDir dir;
    RecordingDialogs dialogs;
    std::unique_ptr<TMyDBIniFile> ini;
    std::unique_ptr<TAppIniFile> local;
    // Declared after the settings and dialogs it points to, because members are destroyed in
    // reverse order and the model must not outlive them.
    std::unique_ptr<TCashModel> model;
    // Returns true to accept the quantities written into the offered rows, false to cancel. A test
    // may replace it between two scans, since the callback looks it up at the moment of the
    // choice.
    std::function<bool(TDataSet&)> choose;
    int choices = 0;
};

}  // namespace

TEST_F(ReceiptTest, BarcodeTwiceGivesOneRowOfTwoWithPriceBalancesAndTotal)
{
    model->OpenNaklad();
    const QString code = OneBatchBarcode();
    ASSERT_FALSE(code.isEmpty());
    model->SetBarCode(code);
    model->SetBarCode(code);
    // The goods has one batch, so both scans take it directly; the second raises the quantity of
    // the existing row to 2 instead of adding a row.
    EXPECT_EQ(choices, 0);
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    model->TaThis.First();
    EXPECT_EQ(Field("QUANTITY"), 2);
    // The row's ID is the batch, a row of in_invoices_rows, while ID_GOODS is the goods item. The
    // price and the card balance go by the first, the shop balance by the second.
    const int64_t batch = Field("ID");
    const int64_t goods = Field("ID_GOODS");
    EXPECT_GT(batch, 0);
    // The batch's sale price, no discount.
    const Currency price = model->TaThis.FieldByName("PRICE")->Value().ToCurrency();
    EXPECT_EQ(price, LkValue(DB(), nullptr, "select price_out from in_invoices_rows where id = :id", {{"id", Variant(batch)}}).ToCurrency());
    // Doubled on the raw integer value, so the expected sum is exact and no floating-point
    // rounding enters the comparison.
    EXPECT_EQ(model->ShowSumma(true), Currency::FromRaw(price.Raw() * 2));
    EXPECT_EQ(model->TaThis.FieldByName("SUMMA")->Value().ToCurrency(), Currency::FromRaw(price.Raw() * 2));
    // Balances before and after the receipt, against the database's procedures.
    const int64_t storage = model->CurrStorage;
    // Two different balances: this one is the goods item's in the current storage, over its
    // batches, and the next is that of the single batch. The receipt is not saved yet, so the
    // database still shows both without the two units.
    const int64_t bal = LkInt64(LkValue(DB(), nullptr, "select balance from get_balances1(:g, :s)",
                                        {{"g", Variant(goods)}, {"s", Variant(storage)}}));
    const int64_t balCard = LkInt64(LkValue(DB(), nullptr, "select balance from get_balances(:id)", {{"id", Variant(batch)}}));
    EXPECT_EQ(Field("BALANCE"), bal);
    EXPECT_EQ(Field("BALANCE_CARD"), balCard);
    EXPECT_EQ(Field("BALANCE_FUTURE"), bal - 2);
    EXPECT_EQ(Field("BALANCE_FUTURE_CARD"), balCard - 2);
    // The quantities kept per batch and per goods must agree with the rows; they are what further
    // stock checks on the same receipt rest on.
    EXPECT_EQ(model->GetCardQuantity(batch), TRational(2));
    EXPECT_EQ(model->GetGoodsQuantity(goods), TRational(2));
    EXPECT_EQ(model->TaThis.FieldByName("ARTICLE")->AsString(), model->TaThis.FieldByName("CODE")->AsString());
}

TEST_F(ReceiptTest, SeveralBatchesGoThroughTheChoiceAndEachChosenBatchBecomesARow)
{
    model->OpenNaklad();
    // Asks for 1 from the first batch offered and 2 from the second, so a different quantity lands
    // on each row and the receipt's total is 3.
    choose = [](TDataSet& rows) {
        int n = 0;
        for (rows.First(); !rows.Eof(); rows.Next())
            SetChoiceQuantity(rows, TRational(++n));
        return true;
    };
    model->SetBarCode(TwoBatchBarcode());
    EXPECT_EQ(choices, 1);
    ASSERT_EQ(model->TaThis.RecordCount(), 2);
    TRational total(0);
    for (model->TaThis.First(); !model->TaThis.Eof(); model->TaThis.Next())
        total += TRational(Field("QUANTITY"));
    EXPECT_EQ(total, TRational(3));
    // Cancelled choice: nothing changes.
    choose = [](TDataSet&) { return false; };
    // A cancelled choice must leave the rows of the first scan alone, hence still two.
    model->SetBarCode(TwoBatchBarcode());
    EXPECT_EQ(model->TaThis.RecordCount(), 2);
}

TEST_F(ReceiptTest, NegativeStockIsRefusedAndTheRowKeepsItsQuantity)
{
    ini->SetCannotMinusOstat(true);
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    const int64_t balCard = Field("BALANCE_CARD");
    // One more than the batch holds, the smallest quantity that must be refused.
    model->SetQuantity(TRational(balCard + 1));
    // The refusal names the goods and what is left of it.
    const QString name = model->TaThis.FieldByName("NAME")->AsString().trimmed();
    EXPECT_TRUE(dialogs.Saw(QStringLiteral("Запрещены отрицательные остатки!\r\nТовар «%1»: остаток %2").arg(name).arg(balCard)))
        << dialogs.Alerts.join(u'\n').toStdString();
    // The old quantity stays, and the row is back in browse state: a refusal must not leave an
    // edit open, which a later Post would write.
    EXPECT_EQ(Field("QUANTITY"), 1);
    EXPECT_EQ(model->TaThis.State(), dsBrowse);
    // The whole balance is allowed; lowering always is.
    model->SetQuantity(TRational(balCard));
    EXPECT_EQ(Field("QUANTITY"), balCard);
    // Taking the whole batch leaves exactly zero, the lowest future balance the setting permits.
    EXPECT_EQ(Field("BALANCE_FUTURE_CARD"), 0);
    // A fraction is stored in two fields: one half becomes QUANTITY 1 and QUANTITY_DNMR 2. Reading
    // QUANTITY alone would make it look like a whole unit.
    model->SetQuantity(TRational(1, 2));
    EXPECT_EQ(Field("QUANTITY"), 1);
    EXPECT_EQ(Field("QUANTITY_DNMR"), 2);
}

TEST_F(ReceiptTest, RejectedSeriesAlertNamesTheGoodsTheSeriesAndTheLetter)
{
    const QString barcode = OneBatchBarcode();
    // The series is taken from the shop's own data, so the bad_series row inserted below matches
    // the batch that the barcode brings in, by series and by barcode.
    const QString seria = Str(QStringLiteral("select first 1 c.seria from in_invoices_rows r join cards c on c.id = r.id_cards "
                                             "join goods g on g.id = r.id_goods where g.barcode = '%1'").arg(barcode));
    ASSERT_FALSE(seria.isEmpty());
    // A regulator's letter rejecting the batch's series by its barcode, for this test only.
    const int64_t letter = LkInt64(LkExec(DB(), nullptr,
                                          "insert into bad_s_letters (code, name, date_doc, date_reg, organ_type) values "
                                          "('T-1', '02И-118/26', '2026-11-30', '2026-12-01', 4) returning id"));
    LkExec(DB(), nullptr,
           "insert into bad_series (id_bad_s_letters, code, name, seria, barcode, param) values (:l, 'T-1', 'Тест', :s, :b, "
           "'Несоответствие по показателю \"Описание\"')",
           {{"l", Variant(letter)}, {"s", seria}, {"b", barcode}});
    model->OpenNaklad();
    model->SetBarCode(barcode);
    // Removed right after the scan and before the checks, so a failed assertion cannot leave the
    // rejection for later tests. The series row goes before the letter it refers to.
    LkExec(DB(), nullptr, "delete from bad_series where id_bad_s_letters = :l", {{"l", Variant(letter)}});
    LkExec(DB(), nullptr, "delete from bad_s_letters where id = :l", {{"l", Variant(letter)}});
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    const QString name = model->TaThis.FieldByName("NAME")->AsString().trimmed();
    // The checks sit inside a loop over the alerts and would pass if no such alert came, so the
    // flag proves that at least one did.
    bool seen = false;
    for (const QString& a : dialogs.Alerts)
        if (a.startsWith(QStringLiteral("Забракованные серии | "))) {
            seen = true;
            // The date shown is the letter's date_doc, 2026-11-30 written day first, and not its
            // date_reg of the following day.
            EXPECT_TRUE(a.contains(QStringLiteral("«%1»").arg(name)) && a.contains(QStringLiteral("серия ") + seria) &&
                        a.contains(QStringLiteral("Письмо: 02И-118/26 от 30.11.2026")) && a.contains(QStringLiteral("Описание")))
                << a.toStdString();
        }
    EXPECT_TRUE(seen) << dialogs.Alerts.join(u'\n').toStdString();
}

TEST_F(ReceiptTest, TwoRowsOfOneBatchCannotTogetherExceedItsBalance)
{
    ini->SetCannotMinusOstat(true);
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    const int64_t batch = Field("ID");
    const int64_t balCard = Field("BALANCE_CARD");
    // Leaves one unit of the batch free. The second row below asks for 2, which would make balCard
    // + 1 in all although 2 alone may well be in stock.
    model->SetQuantity(TRational(balCard - 1));
    // A second row of the same batch (a derived row may repeat a batch).
    model->TaThis.Append();
    model->TaThis.FieldByName("ID")->SetValue(Variant(batch));
    model->TaThis.FieldByName("IDPRIMARY_PARENT")->SetValue(1);
    // Fills the appended row from its batch ID while the row is still being inserted; the quantity
    // is set next and the row posted last.
    model->SetRecord();
    model->SetQuantity(TRational(2));
    model->TaThis.Post();
    EXPECT_TRUE(dialogs.Saw("Запрещены отрицательные остатки!"));
    // The refused row stays at 0 and the book still counts only the first row. The check therefore
    // has to add up the rows of a batch instead of looking at one row.
    EXPECT_EQ(Field("QUANTITY"), 0);
    EXPECT_EQ(model->GetCardQuantity(batch), TRational(balCard - 1));
}

TEST_F(ReceiptTest, DeletingKeepsTheBookAndTheSessionRestoresTheSameDay)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    model->SetBarCode(TwoBatchBarcode());  // no choice made: nothing added
    // Still the single row of the first scan: the second scan went to a choice with no script,
    // which cancels it.
    const int64_t batch = Field("ID");
    model->SetQuantity(TRational(3));
    // Asking for the name also brings the file up to date, so its existence can be tested straight
    // after the change.
    const QString file = model->GetSessionFileName();
    ASSERT_TRUE(QFile::exists(file));

    // The program ends without saving; the next window of that name offers the rows back.
    model.reset();
    model = newModel();
    model->OpenNaklad();
    // One question, answered yes by the recorded dialogs, which puts the rows back.
    ASSERT_EQ(dialogs.Questions.size(), 1);
    EXPECT_EQ(dialogs.Questions.front(), QStringLiteral("Восстановить не сохраненные данные из последней сессии?"));
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    model->TaThis.First();
    EXPECT_EQ(Field("QUANTITY"), 3);
    // The quantities per batch must be rebuilt from the restored rows. If they stayed at zero, the
    // stock checks would let the same units be sold again.
    EXPECT_EQ(model->GetCardQuantity(batch), TRational(3));
    EXPECT_GT(model->ShowSumma(true), Currency());

    // Deleting the row empties the book; the empty session is not offered.
    model->DelRecord();
    EXPECT_EQ(model->TaThis.RecordCount(), 0);
    EXPECT_EQ(model->GetCardQuantity(batch), TRational(0));
    dialogs.Questions.clear();
    // The new model is built before the assignment destroys the old one, so for a moment two
    // exist; the session is looked at only in OpenNaklad, after the old one is gone.
    model = newModel();
    model->OpenNaklad();
    EXPECT_TRUE(dialogs.Questions.isEmpty());
}

TEST_F(ReceiptTest, TheUnsavedReceiptIsOfferedOnlyOnTheDatabaseItWasMadeOn)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    const QString file = model->GetSessionFileName();
    ASSERT_TRUE(QFile::exists(file));
    model.reset();

    // The same workstation on another database (its batches are not these),
    // then on a copy of this one (a restored backup keeps the database's
    // identity but lives elsewhere): nothing is offered and the rows stay
    // where they are.
    TestDatabase other;
    TMyDBIniFile otherIni(other.DB());
    // The order matters: the first pass needs the second database's own identity, and the second
    // pass overwrites it with the first database's to make a copy.
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "other database");
        if (copy) SET_DB_VARS(other.DB(), QStringLiteral("DATABASE_GUID"), Variant(DatabaseIdentity(DB())));
        // Built by hand because newModel() binds to the fixture's database. The settings come from
        // the other database, while the local ini and session folder are the same, as on one
        // workstation.
        TCashModel m(other.DB(), &otherIni, local.get(), &dialogs);
        m.SessionFolder = dir.filePath("cashtmp");
        m.HasRight = [](const QString&) { return true; };
        m.OpenNaklad();
        EXPECT_TRUE(dialogs.Questions.isEmpty());
        EXPECT_EQ(m.TaThis.RecordCount(), 0);
        const QString its = m.GetSessionFileName();
        EXPECT_NE(its, file);
        // The copy's folder lies beside the original's, under the identity both share.
        const auto identityFolder = [](const QString& f) { return QFileInfo(QFileInfo(f).absolutePath()).absolutePath(); };
        // The path is session folder, identity, place, file name, so going up twice gives the
        // identity folder. It must be equal for the copy and different for the other database,
        // while the full names differ in both cases.
        EXPECT_EQ(identityFolder(its) == identityFolder(file), copy) << its.toStdString();
    }
    EXPECT_TRUE(QFile::exists(file));

    // Back on its own database the receipt is offered again.
    model = newModel();
    model->OpenNaklad();
    // The list was never cleared, so a count of one also confirms that neither pass above asked
    // anything.
    EXPECT_EQ(dialogs.Questions.size(), 1);
    EXPECT_EQ(model->TaThis.RecordCount(), 1);
    EXPECT_EQ(model->GetSessionFileName(), file);
}

// A program that kept its state files straight in "cashtmp" left a receipt:
// the next start offers it (from the database's own folder, where the files
// are moved); a file of the same name already there is kept and the older
// one stays where it was; files of other kinds are not touched.
TEST_F(ReceiptTest, StateFilesOfTheOlderLayoutAreOfferedOnceAndMoved)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    const QString file = model->GetSessionFileName();
    model.reset();
    const QDir root(dir.filePath("cashtmp"));
    // Recreates the oldest layout by moving a genuine session file up into the root under its own
    // name, which works because the model that wrote it has already been destroyed.
    const QString oldRows = root.filePath(QFileInfo(file).fileName());
    ASSERT_TRUE(QFile::rename(file, oldRows));
    const QString ownState = QFileInfo(file).dir().filePath(QStringLiteral("Other_cashstate"));
    for (const QString& name : {root.filePath(QStringLiteral("Other_cashstate")), ownState,
                                root.filePath(QStringLiteral("notes.txt"))}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The two files of one name get different content, so that the check below can tell
        // whether the move kept the database's own file or overwrote it.
        f.write(name == ownState ? "{\"PendingCheque\":\"own\"}" : "{}");
    }

    dialogs.Questions.clear();
    model = newModel();
    model->OpenNaklad();
    EXPECT_EQ(dialogs.Questions.size(), 1);
    EXPECT_EQ(model->TaThis.RecordCount(), 1);
    EXPECT_EQ(model->GetSessionFileName(), file);
    // Moved and not copied: a file left at the old place could be offered again at a later start.
    EXPECT_FALSE(QFile::exists(oldRows));
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("Other_cashstate"))));
    QFile own(ownState);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_TRUE(own.readAll().contains("own"));
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("notes.txt"))));

    // One that kept a folder per database but none per place left it in the
    // identity's folder: offered once as well, and moved.
    model.reset();
    // One level above the place folder, the identity folder itself, which is the layout between
    // the oldest and the present one.
    const QString identityRows = QDir(QFileInfo(QFileInfo(file).absolutePath()).absolutePath()).filePath(QFileInfo(file).fileName());
    ASSERT_TRUE(QFile::rename(file, identityRows));
    dialogs.Questions.clear();
    model = newModel();
    model->OpenNaklad();
    EXPECT_EQ(dialogs.Questions.size(), 1);
    EXPECT_EQ(model->TaThis.RecordCount(), 1);
    EXPECT_FALSE(QFile::exists(identityRows));
    EXPECT_EQ(model->GetSessionFileName(), file);
}

TEST_F(ReceiptTest, BadSessionFilesOpenAnEmptyReceipt)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    const QString file = model->GetSessionFileName();
    model.reset();

    // Yesterday's file is ignored.
    {
        // Setting a file time needs an open file. ReadWrite keeps the content, so the file stays
        // valid in everything but its age.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    }
    model = newModel();
    model->OpenNaklad();
    // An old file is passed over in silence, without a question, while the damaged ones below
    // raise an alert.
    EXPECT_TRUE(dialogs.Questions.isEmpty());
    EXPECT_EQ(model->TaThis.RecordCount(), 0);

    // A file lacking a field.
    model->SetBarCode(OneBatchBarcode());
    model.reset();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray data = f.readAll();
        f.close();
        const int at = data.indexOf("attrname=\"GTIN\"");
        ASSERT_GT(at, 0);
        // The replacement has the same 15 characters, so the packet keeps its length and stays
        // readable and only the field GTIN goes missing. The check on the position above keeps a
        // failed search from reaching replace with -1.
        data.replace(at, 15, "attrname=\"GTIX\"");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    model = newModel();
    model->OpenNaklad();
    EXPECT_TRUE(dialogs.Saw("Восстановление данных предыдущей сессии | Список полей изменился, восстановление невозможно."));
    // A failed restore must not stop the sale: the receipt opens anyway, with no rows.
    EXPECT_TRUE(model->IsOpen());
    EXPECT_EQ(model->TaThis.RecordCount(), 0);

    // An unreadable file.
    model.reset();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a data packet");
    }
    // The previous case recorded an alert under the same header, which would satisfy the check
    // below without a new one.
    dialogs.Alerts.clear();
    model = newModel();
    model->OpenNaklad();
    EXPECT_TRUE(dialogs.Saw("Восстановление данных предыдущей сессии"));
    EXPECT_TRUE(model->IsOpen());
    EXPECT_EQ(model->TaThis.RecordCount(), 0);

    // With the restore stopped nothing is asked.
    model->SetBarCode(OneBatchBarcode());
    model.reset();
    dialogs.Questions.clear();
    model = newModel();
    // Has to be set before OpenNaklad, where the restore is offered. The scan above left a good
    // file of today, so the flag alone explains the missing question.
    model->StopRestoreCashSession = true;
    model->OpenNaklad();
    EXPECT_TRUE(dialogs.Questions.isEmpty());
}

// The session file is written behind the cashier's back: whoever asks for
// its name (another window restoring it, a closing that removes it) finds
// the rows put last, and a write that failed is told.
TEST_F(ReceiptTest, SessionFileHoldsTheLastChangeForWhoeverAsksItsName)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    // Twenty-nine changes in a row, faster than a cashier makes them, so that writes can overlap
    // or wait. The file must end up with 30 and not with an intermediate value.
    for (int q = 2; q <= 30; ++q)
        model->SetQuantity(TRational(q));

    // A second window of that name restores the rows while the first is open.
    auto other = newModel();
    other->OpenNaklad();
    ASSERT_EQ(dialogs.Questions.size(), 1);
    ASSERT_EQ(other->TaThis.RecordCount(), 1);
    other->TaThis.First();
    EXPECT_EQ(LkInt64(other->TaThis.FieldByName(QStringLiteral("QUANTITY"))->Value()), 30);
    other.reset();

    // A change, then the file removed by its name: nothing written later brings it back.
    model->SetQuantity(TRational(31));
    // The name is asked before the removal because that brings out the waiting write of 31. With a
    // name remembered from earlier, the write could come after the removal and recreate the file.
    const QString file = model->GetSessionFileName();
    ASSERT_TRUE(QFile::remove(file));
    // Asking again must not write the file anew when nothing has changed since.
    EXPECT_FALSE(QFile::exists(model->GetSessionFileName()));

    // A folder that cannot be made: the save says so.
    QFile blocker(dir.filePath("not_a_folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of this path is an ordinary file, so creating the folder fails on every platform
    // and for any user.
    model->SessionFolder = dir.filePath("not_a_folder/cashtmp");
    EXPECT_THROW(model->SaveSession(), Exception);
    model->SessionFolder = dir.filePath("cashtmp");
    // A failure does not block later saves: with a usable folder the rows are written again,
    // although the file was removed by hand above.
    EXPECT_NO_THROW(model->SaveSession());
    EXPECT_TRUE(QFile::exists(model->GetSessionFileName()));
}

TEST_F(ReceiptTest, UnknownCodesGiveTheirWarnings)
{
    model->OpenNaklad();
    model->SetBarCode("0000000000000");
    // A goods item the shop knows but has no stock of.
    LkExec(DB(), nullptr, "insert into goods (name, barcode) values ('Без остатка', '4600000000017')");
    model->SetBarCode("4600000000017");
    // Deleted once the scan is done, so the lookups below and other tests see the goods table as
    // it was.
    LkExec(DB(), nullptr, "delete from goods where barcode = '4600000000017'");
    model->SetCard("nonsense");
    model->SetCodeGoods("ZZZ");
    model->SetIDGOODS(987654321);
    model->SetNameLike("НЕТ ТАКОГО");
    model->SetSeria("НЕТ-СЕРИИ");
    model->SetPrice(false, Currency::FromDouble(0.01));
    // A code no goods item carries is not found; a known one is out of stock.
    EXPECT_TRUE(dialogs.Saw("Нет в справочнике товаров такого штрихкода: 0000000000000"));
    // Exactly one such alert: the known barcode causes it, while the unknown one gets the message
    // about the directory. The other lookups use other wordings.
    EXPECT_EQ(dialogs.Alerts.filter("Нет в наличии такого товара!").size(), 1) << dialogs.Alerts.join('\n').toStdString();
    EXPECT_TRUE(dialogs.Saw("Нет в наличии товаров с данной карточкой"));
    EXPECT_TRUE(dialogs.Saw("Нет в наличии товара с симв. кодами, похожими на : ZZZ"));
    EXPECT_TRUE(dialogs.Saw("Нет в справочнике товаров такого кода: 987654321"));
    EXPECT_TRUE(dialogs.Saw("Нет в наличии товаров с похожими наименованиями!"));
    EXPECT_TRUE(dialogs.Saw("Нет в наличии товаров с такими сериями!"));
    EXPECT_TRUE(dialogs.Saw("Нет в наличии товаров с такими ценами!"));
    EXPECT_EQ(model->TaThis.RecordCount(), 0);
}

TEST_F(ReceiptTest, TypedQuantityIsAboveZeroAndInWholePartsOfThePack)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    const int64_t goods = Field("ID_GOODS"), batch = Field("ID");
    // Sets into how many parts the goods and its batch divide and whether it is sold by weight. A
    // batch divisor of 1 is written as null, meaning the batch has no division of its own.
    const auto parts = [&](int Goods, int Batch, int Weighed) {
        LkExec(DB(), nullptr, "update goods set dnmr = :d, isfloatbarcode = :w where id = :id",
               {{"d", Variant(Goods)}, {"w", Variant(Weighed)}, {"id", Variant(goods)}});
        LkExec(DB(), nullptr, "update in_invoices_rows set quantity_dnmr = :d where id = :id",
               {{"d", Batch > 1 ? Variant(Batch) : Variant::Null()}, {"id", Variant(batch)}});
    };
    // Both divisors are read before the first case changes them and written back after the last.
    const Variant goodsParts = LkValue(DB(), nullptr, "select dnmr from goods where id = :id", {{"id", Variant(goods)}});
    const Variant batchParts = LkValue(DB(), nullptr, "select quantity_dnmr from in_invoices_rows where id = :id", {{"id", Variant(batch)}});
    // A fraction is taken when it makes whole parts: 5/2 with a divisor of 10 is 25 parts, while
    // 1/3 would be 3.33 and is refused. The batch's divisor can permit what the goods' does not,
    // and weighed goods take any fraction. IntegerOnly forbids fractions even on divisible goods;
    // DivNum lifts that again, but only for those.
    const struct {
        int Goods, Batch, Weighed;
        bool IntegerOnly, DivNum;
        TRational Q;
        const char* Refusal;  // nullptr: taken
    } cases[] = {
        {1, 1, 0, false, false, TRational(-1), "Необходимо выбрать положительное значение"},
        {1, 1, 0, false, false, TRational(0), "Необходимо выбрать положительное значение"},
        {1, 1, 0, false, false, TRational(5, 2), "Нельзя выбрать дробное количество на товарах, которые не фасуются!"},
        {1, 1, 0, false, false, TRational(2), nullptr},
        {10, 1, 0, false, false, TRational(5, 2), nullptr},  // 25 of 10 parts
        {10, 1, 0, false, false, TRational(1, 3), "кратно 1/10"},
        {1, 4, 0, false, false, TRational(3, 4), nullptr},   // the batch came in quarters
        {1, 1, 1, false, false, TRational(5, 2), nullptr},   // weighed
        {10, 1, 0, true, false, TRational(5, 2), "Нельзя выбирать дробное количество!"},
        {10, 1, 0, true, true, TRational(5, 2), nullptr},
        {1, 1, 0, true, true, TRational(5, 2), "Нельзя выбрать дробное количество на товарах, которые не фасуются!"},
    };
    for (const auto& c : cases) {
        parts(c.Goods, c.Batch, c.Weighed);
        ini->SetRosnOnlyIntegerKOL(c.IntegerOnly);
        ini->SetRosnOnlyIntegerDivNum(c.DivNum);
        // Every case starts from 1, so a refused quantity can be recognised by the row still
        // holding 1. Alerts are cleared after this, so only those of the typed quantity are
        // examined.
        model->SetQuantity(TRational(1));
        dialogs.Alerts.clear();
        const bool taken = model->SetTypedQuantity(c.Q);
        const QString what = c.Q.AsNormString() + " " + QString::number(c.Goods) + "/" + QString::number(c.Batch);
        EXPECT_EQ(taken, c.Refusal == nullptr) << what.toStdString() << dialogs.Alerts.join('|').toStdString();
        if (c.Refusal) {
            EXPECT_TRUE(dialogs.Saw(QString::fromUtf8(c.Refusal))) << what.toStdString() << dialogs.Alerts.join('|').toStdString();
            // The quantity is rebuilt from its two fields. A denominator below 1 is taken as 1,
            // because a fraction cannot have zero there.
            EXPECT_EQ(TRational(Field("QUANTITY"), int(std::max<int64_t>(1, Field("QUANTITY_DNMR")))), TRational(1));
        } else {
            EXPECT_EQ(TRational(Field("QUANTITY"), int(std::max<int64_t>(1, Field("QUANTITY_DNMR")))), c.Q) << what.toStdString();
        }
        EXPECT_EQ(model->TaThis.State(), dsBrowse);
    }
    ini->SetRosnOnlyIntegerKOL(false);
    ini->SetRosnOnlyIntegerDivNum(false);
    LkExec(DB(), nullptr, "update goods set dnmr = :d, isfloatbarcode = 0 where id = :id", {{"d", goodsParts}, {"id", Variant(goods)}});
    LkExec(DB(), nullptr, "update in_invoices_rows set quantity_dnmr = :d where id = :id", {{"d", batchParts}, {"id", Variant(batch)}});
}

TEST_F(ReceiptTest, CodesLongerThanTheirColumnAreRefusedBeforeTheQuery)
{
    model->OpenNaklad();
    // goods.code takes 30 characters, cards.seria 100, goods.name 300 (with "%" around it).
    for (const auto& [lookup, field] : std::initializer_list<std::pair<std::function<void()>, const char*>>{
             {[&] { model->SetCodeGoods(QString(31, u'7')); }, "Поле \"Код товара\": введено 31 символ, а допускается не больше 30"},
             {[&] { model->SetSeria(QString(101, u'S')); }, "Поле \"Серия\""},
             {[&] { model->SetNameLike(QString(299, u'N')); }, "Поле \"Наименование\""}}) {
        // The length is refused by an exception and not by an alert, so the caller learns of it
        // before any query runs. Each value is one too long: 31 against 30, 101 against 100, and
        // 299 plus two percent signs against 300.
        try {
            lookup();
            ADD_FAILURE() << field;
        } catch (const EInputError& e) {
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(field))) << e.Message().toStdString();
        }
    }
    EXPECT_EQ(model->TaThis.RecordCount(), 0);
    // A code of the column's full length still reaches the query.
    model->SetCodeGoods(QString(30, u'7'));
    EXPECT_TRUE(dialogs.Saw("Нет в наличии товара с симв. кодами, похожими на"));
}

TEST_F(ReceiptTest, WeightedBarcodeWritesOffThroughTheBatches)
{
    // Prefix 22, five goods-code digits: goods 00123 ... is looked up by its
    // barcode; a demo barcode is used as the goods code here.
    ini->SetFloatBarcodePredicate("22");
    // With the two-digit prefix and five code digits, 2200123012500 splits into 22, 00123 and
    // 01250, plus a last digit that is not part of the weight. The code loses its leading zeros
    // and matches the barcode '123'; 01250 thousandths is 1.25.
    ini->SetFloatBarcodeLength(5);
    LkExec(DB(), nullptr, "update goods set barcode = '123' where name = 'Анальгин табл. 500мг №20'");
    model->OpenNaklad();
    model->SetBarCode("2200123012500");  // 1.25
    LkExec(DB(), nullptr, "update goods set barcode = :b where name = 'Анальгин табл. 500мг №20'",
           {{"b", Variant(Str("select barcode from producers_barcodes where id_goods = (select id from goods where name = 'Анальгин табл. 500мг №20')"))}});
    // This goods has two batches and no choice is scripted, so a cancelled choice would have added
    // nothing. One row shows that the weight was written off without asking.
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    model->TaThis.First();
    EXPECT_EQ(TRational(Field("QUANTITY"), int(Field("QUANTITY_DNMR"))), TRational(5, 4));
}

TEST_F(ReceiptTest, DiscountPermissionAndAutomaticDiscount)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    // Far above the price of one pack, so the receipt stays below the minimum sum.
    ini->SetMinRosnSummaryForDiscount(100000);
    EXPECT_FALSE(model->CheckDiscountAllowed(true, true));
    EXPECT_TRUE(dialogs.Saw("Текущими настройками запрещена скидка и модификация чека при сумме меньше "));
    // Plain cash without a modifier passes unless forced.
    EXPECT_TRUE(model->CheckDiscountAllowed(false, false));
    ini->SetMinRosnSummaryForDiscount(0);
    EXPECT_TRUE(model->CheckDiscountAllowed(true, false));
    // An unknown coupon.
    EXPECT_FALSE(model->CheckDiscountAllowed(false, true, 777));

    // The main discount inside its time window.
    ini->SetMainDiscountPercent(5);
    ini->SetTimeMinDiscountFor("MAIN", EncodeTime(8, 0, 0, 0));
    ini->SetTimeMaxDiscountFor("MAIN", EncodeTime(20, 0, 0, 0));
    // The clock is fixed at noon, inside the window from 8 to 20, so the result does not depend on
    // when the test runs.
    model->Clock = [] { return EncodeDate(2026, 12, 14) + EncodeTime(12, 0, 0, 0); };
    model->SetAutoDiscount();
    // A discount is a negative markup: the setting of 5 percent arrives as -5.
    EXPECT_EQ(model->ActiveNakladNacenka, -5);
    model->Clock = [] { return EncodeDate(2026, 12, 14) + EncodeTime(21, 0, 0, 0); };
    model->SetAutoDiscount();
    // Outside the window the discount is taken back to 0 and not just left unapplied, so calling
    // SetAutoDiscount again is enough when the time runs out.
    EXPECT_EQ(model->ActiveNakladNacenka, 0);
    EXPECT_EQ(model->ActiveNakladNacenkaIsLiveneed, 0);
    ini->SetMainDiscountPercent(0);
}

TEST_F(ReceiptTest, CashierLogWritesChangesAndDeletions)
{
    local->SetCheckRosnUserLog(true);
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    model->SetQuantity(TRational(1, 2));
    model->DelRecord();
    // The model adds ".log" to the name it was given.
    QFile f(dir.filePath("cashuserlog.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("\tизменение\t"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\t1/2(1) x "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\tудаление\t"))) << log.toStdString();
    // The counter reads 1 when it has not been written yet, so 3 means that it advanced at least
    // twice, for the change and for the deletion.
    EXPECT_GE(local->ReadInteger("generators", "gencashlogfile", 1), 3);
}

TEST_F(ReceiptTest, DiscountPercentScriptChangesTheRowPrice)
{
    const QString file = dir.filePath("discount.pas");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script sets a discount only when VARNAL is true. The inner block closes the file
        // first, so the text is on disk when the script is loaded.
        f.write("var VARNAL, ResultValue, ResultSummValue: Variant;\n"
                "begin\n  if VARNAL then ResultValue := -10;\nend.\n");
    }
    ini->SetCashDiscountPercentScript(file);
    SetEventScriptNameSource(TEventScript::CashDiscountPercent, [file] { return file; });
    ResetCashDiscountPercentScript();
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    model->TaThis.First();
    // 199 less 10 percent is 179.10.
    EXPECT_EQ(model->TaThis.FieldByName("PRICE")->Value().ToCurrency(), Currency::FromDouble(179.10));
    EXPECT_NEAR(model->TaThis.FieldByName("DISCOUNTPERCENT")->AsFloat(), -10, 1e-9);
    // Paid by card the script sets nothing: the values pass through.
    model->Nal = false;
    // SetRecordPrice writes into the current row, so it is wrapped in Edit and Post. The price
    // returns to 199, which shows that it is worked out from the base price and not from the
    // 179.10 already in the row.
    model->TaThis.Edit();
    model->SetRecordPrice();
    model->TaThis.Post();
    EXPECT_EQ(model->TaThis.FieldByName("PRICE")->Value().ToCurrency(), Currency::FromInt(199));
    ini->SetCashDiscountPercentScript(QString());
    ResetCashDiscountPercentScript();
}

TEST_F(ReceiptTest, ReceiptSumIsSpreadPerUnitButNeverBelowTheMargin)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());  // base 199, supplier 142
    model->SetQuantity(TRational(3));
    // Applies a sum for the whole receipt to its single row and returns the new unit price. Each
    // call starts from the base price, so the calls do not add up.
    const auto spread = [this](double sum) {
        model->TaThis.Edit();
        model->SetRecordPrice(sum);
        model->TaThis.Post();
        return model->TaThis.FieldByName("PRICE")->Value().ToCurrency();
    };
    // -30 over 3 units is -10 each, and 199 - 10 = 189.
    EXPECT_EQ(spread(-30), Currency::FromInt(189));  // -10 a unit
    ini->SetDiscountsPositiveNacen(true);
    ini->SetDiscountsPositiveNacenval(35);  // floor 142 x 1.35 = 191.70
    // The same spread would again give 189, which lies under the floor, so the floor becomes the
    // price.
    EXPECT_EQ(spread(-30), Currency::FromDouble(191.70));
    ini->SetDiscountsPositiveNacen(false);
    // No sum: the percent of the receipt.
    model->ActiveNakladNacenkaIsLiveneed = -5;
    // NAN and 0 both mean that no sum is given, and the percent applies: 199 x 0.95 = 189.05.
    EXPECT_EQ(spread(NAN), Currency::FromDouble(189.05));
    EXPECT_EQ(spread(0), Currency::FromDouble(189.05));
}

TEST_F(ReceiptTest, OneBatchOnceAndOrderLabels)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());
    const int64_t batch = Field("ID"), goods = Field("ID_GOODS");
    // A batch may be chosen twice unless the shop forbids it.
    EXPECT_TRUE(model->CanAddCard(true, goods, batch));
    ini->SetNotDoubleKartInNakl(true);
    EXPECT_FALSE(model->CanAddCard(true, goods, batch));
    EXPECT_TRUE(dialogs.Saw("Нельзя выбирать два раза одну карточку\rв один документ!"));
    EXPECT_TRUE(model->CanAddCard(true, goods, batch + 100000));
    // A batch id of zero means no batch is named, so there is nothing to repeat.
    EXPECT_TRUE(model->CanAddCard(true, goods, 0));
    ini->SetNotDoubleKartInNakl(false);

    // FromNot refuses an unlabelled batch on an order receipt, Different refuses a label other
    // than the receipt's but lets an unlabelled batch pass, and NotFrom refuses a labelled batch
    // on a receipt without an order. Preq makes the receipt count as an order even while its label
    // is empty: then "A1" passes NotFrom, and an empty label fails FromNot.
    struct Case {
        bool FromNot, Different, NotFrom;
        const char* Field;  // the receipt's order information
        bool Preq;
        const char* Row;    // the batch's order label
        bool Passes;
    } cases[] = {
        {false, true, false, "A1", false, "B2", false},  {false, true, false, "A1", false, "", true},
        {true, true, false, "A1", false, "", false},     {false, true, false, "A1", false, "A1", true},
        {false, false, true, "", false, "A1", false},    {false, false, true, "", true, "A1", true},
        {true, false, false, "", true, "", false},       {false, false, false, "", false, "A1", true},
    };
    for (const Case& c : cases) {
        // All three settings and both model values are written for every case, so nothing carries
        // over from the one before.
        ini->SetBlockInfoPreqFromNotInfoPreqIn(c.FromNot);
        ini->SetBlockDifferentInfoPreq(c.Different);
        ini->SetBlockNotInfoPreqFromInfoPreqIn(c.NotFrom);
        model->InfoPreq = QString::fromUtf8(c.Field);
        model->Preq = c.Preq;
        EXPECT_EQ(model->CheckInfoPreq(QString::fromUtf8(c.Row), "X", false), c.Passes)
            << c.FromNot << c.Different << c.NotFrom << " " << c.Field << " " << c.Preq << " " << c.Row;
    }
    ini->SetBlockInfoPreqFromNotInfoPreqIn(false);
    ini->SetBlockDifferentInfoPreq(false);
    ini->SetBlockNotInfoPreqFromInfoPreqIn(false);
    model->InfoPreq.clear();
    model->Preq = false;
}

TEST_F(ReceiptTest, TotalsBySelectorAndRoundingToTenKopecks)
{
    model->OpenNaklad();
    model->SetBarCode(OneBatchBarcode());  // 199.00, code 0103001, VAT 10
    // Takes one unit of the first batch only, which gives the receipt exactly two rows with
    // different goods codes.
    choose = [](TDataSet& rows) {
        rows.First();
        SetChoiceQuantity(rows, TRational(1));
        return true;
    };
    model->SetBarCode(TwoBatchBarcode());  // 27.90, code 0101001
    EXPECT_EQ(model->ShowSumma(true), Currency::FromDouble(226.90));
    // A plain selector is matched against the start of the goods code: "0103" takes 0103001 and
    // leaves 0101001 out.
    EXPECT_EQ(model->ShowSumma(true, "0103"), Currency::FromInt(199));
    // The form ":N10" selects by VAT rate instead. Both rows are at 10, so it gives the full sum,
    // and a rate that no row has gives zero.
    EXPECT_EQ(model->ShowSumma(true, ":N10"), Currency::FromDouble(226.90));
    EXPECT_EQ(model->ShowSumma(true, ":N20"), Currency());
    // A 3 % discount: 193.03 + 27.06 = 220.09, the discount amount negative;
    // the ten-kopeck rounding reprices the last row so that the total is 220.10.
    model->ActiveNakladNacenka = model->ActiveNakladNacenkaIsLiveneed = -3;
    // A new percent does not reach rows already in the receipt, so each is opened, repriced and
    // posted in turn.
    for (model->TaThis.First(); !model->TaThis.Eof(); model->TaThis.Next()) {
        model->TaThis.Edit();
        model->SetRecordPrice();
        model->TaThis.Post();
    }
    Currency nacen;
    const Currency total = model->ShowSummaWithNalog(nacen, true);
    EXPECT_LT(nacen, Currency());
    // Subtracting the negative discount adds it back: 220.09 + 6.81 = 226.90, the sum before the
    // discount.
    EXPECT_EQ(total - nacen, Currency::FromDouble(226.90));
    ini->SetDefaultSkRovn(true);
    model->CheckSKRovn();
    const double t = model->ShowSumma(true).ToDouble();
    // This total was taken before CheckSKRovn, so it keeps 220.09 while a fresh ShowSumma gives
    // the rounded sum.
    EXPECT_EQ(total, Currency::FromDouble(220.09));
    EXPECT_NEAR(t, 220.10, 1e-9);
    ini->SetDefaultSkRovn(false);
}

TEST_F(ReceiptTest, AlcoholTradeNoticeOnlyWhenTheWindowChanges)
{
    ini->SetEgaisMinTime(EncodeTime(10, 0, 0, 0));
    ini->SetEgaisMaxTime(EncodeTime(22, 0, 0, 0));
    const TDateTime day = EncodeDate(2026, 12, 14);
    TDateTime now = day + EncodeTime(9, 0, 0, 0);
    // Captures the variable by reference, so assigning to now later in the test moves the model's
    // clock.
    model->Clock = [&now] { return now; };
    model->ShowEgaisTradeNotice();  // still forbidden: no change, no notice
    EXPECT_TRUE(dialogs.Alerts.isEmpty());
    now = day + EncodeTime(12, 0, 0, 0);
    // Called twice on purpose: the first call sees trade change from forbidden to permitted, and
    // the second finds no change and must stay silent.
    model->ShowEgaisTradeNotice();
    model->ShowEgaisTradeNotice();
    ASSERT_EQ(dialogs.Alerts.size(), 1);
    EXPECT_TRUE(dialogs.Saw("Торговля вино-водочными продуктами разрешена"));
    now = day + EncodeTime(22, 30, 0, 0);
    model->ShowEgaisTradeNotice();
    EXPECT_TRUE(dialogs.Saw("Внимание! Торговля вино-водочными продуктами запрещена"));
    // A time window's message is shown when asked for.
    EXPECT_FALSE(model->CheckNowTime(EncodeTime(8, 0, 0, 0), EncodeTime(20, 0, 0, 0), "Скидка не действует"));
    EXPECT_TRUE(dialogs.Saw("Скидка не действует"));
    ini->SetEgaisMinTime(0);
    ini->SetEgaisMaxTime(0);
}
