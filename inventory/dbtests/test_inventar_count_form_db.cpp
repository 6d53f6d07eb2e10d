// Counting in the sheet window offscreen: codes handed to the scanner
// receiver and typed through "Штрихкод", a barcode of two rows through the
// alternatives dialog, a quantity typed into the counted column, an unknown
// code's sound through the injected player, the marks window of a row
// counting a typed mark, and "Накладная" closing the sheet into a write-off.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "core/SettingsHooks.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/Prompts.h"
#include "gridviews/ZnDBGrid.h"
#include "db/OwnConnection.h"
#include "inventory/InventoryClose.h"
#include "inventory/InventoryCount.h"
#include "inventory/InventoryMarks.h"
#include "inventory/gui/InventarCountForms.h"
#include "inventory/gui/InventarForm.h"
#include "settings/AppIniFile.h"
#include "inventory/gui/InventarMarksForm.h"
#include "goods/gui/GoodsRefForm.h"
#include "core/gui/FormUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QTest>

// Runs the inventory sheet window against the test database and compares what the window shows
// with what is stored. Each test opens a new sheet of its own through openSheet, then feeds it
// codes, keys or actions and checks the rows by SQL, often with real(). Dialogs don't wait for a
// user: callbacks such as ExecFunc, ParamsFunc and NaklParamsFunc answer for them and have to be
// set before the action that needs them. Rows changed by SQL behind the window's back need
// RefreshRow before the window can work with them. Messages gather in alerts, which some tests
// clear to look at one step alone.
class InventarCountFormTest : public InventoryFixture {
public:
    static void SetUpTestSuite()
    {
        InventoryFixture::SetUpTestSuite();
        RegisterInventoryForms();
        // The goods forms are needed as well, since the last test opens the goods directory from
        // the sheet.
        RegisterGoodsRefForms();
    }

protected:
    // Opens a new sheet without any dialog: SelectFunc gives ID 0 for a new document, then
    // ParamsFunc supplies storage, name and whether it starts empty. With Empty false the sheet
    // comes with rows already in it. The sheet may fail to open, so callers check IsOpened().
    TInventarForm* openSheet(const QString& Name, bool Empty = true)
    {
        auto* f = new TInventarForm;
        f->resize(1100, 600);
        f->show();
        f->SelectFunc = [](int64_t& ID, int64_t&) {
            ID = 0;
            return true;
        };
        // Name and Empty are captured by value because the form keeps the callback after this
        // method has returned.
        f->ParamsFunc = [Name, Empty](int64_t, TInventoryParams& P) {
            P.IDStorage = storage("ST1");
            P.Name = Name;
            P.CreateEmpty = Empty;
            return true;
        };
        f->Confirm = [](const QString&) { return 1; };
        f->Open(0);
        QApplication::setActiveWindow(f);
        return f;
    }
    // Inserts the row by SQL, past the window, and then has the window load it. Real is a Variant
    // so that Null can mean "not counted yet", which differs from a count of 0. The rows share one
    // goods item and the name 'Товар', so tests tell them apart by barcode or ID.
    int64_t addRow(TInventarForm* f, const QString& Barcode, int Book, const Variant& Real)
    {
        const int64_t id = DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_rows (id_inventories, id_goods, barcode, name, balance, balance_real)"
                                                " values (:i, (select min(id) from goods), :b, 'Товар', :bal, :r) returning id"),
                                 {Variant(f->ID()), Variant(Barcode), Variant(int64_t(Book)), Real})
                                 .ToInt64();
        f->RefreshRow(id);
        return id;
    }
    // Reads the stored count, not the one on screen, and returns "null" for a row not counted yet,
    // so that it can't be mistaken for "0".
    QString real(int64_t Row)
    {
        const Variant v = value(QStringLiteral("select balance_real from inventories_rows where id = :id"), {Variant(Row)});
        return v.IsEmptyOrNull() ? QStringLiteral("null") : QString::number(v.ToInt64());
    }
    // GoogleTest builds a new fixture object for each test, so the messages of one test don't
    // reach the next.
    Alerts alerts;
};

TEST_F(InventarCountFormTest, ScansTypedCodesAlternativesGridEntryAndSounds)
{
    TInventarForm* f = openSheet(QStringLiteral("СЧЕТ-окно"));
    ASSERT_TRUE(f->IsOpened()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    const int64_t a = addRow(f, QStringLiteral("4600000000073"), 5, Variant::Null());
    const int64_t b = addRow(f, QStringLiteral("4600000000080"), 5, Variant::Null());
    // Shares its barcode with b on purpose. It starts at 1, so the 4 entered later shows that the
    // dialog's value replaces the count; adding would give 5.
    const int64_t c = addRow(f, QStringLiteral("4600000000080"), 5, Variant(int64_t(1)));

    // Through the scanner receiver, then typed through "Штрихкод".
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("4600000000073")));
    // A code adds one, and a row not counted yet starts from nothing: null becomes 1 here, and the
    // typed code below makes it 2.
    EXPECT_EQ(real(a), QStringLiteral("1"));
    f->InputBarcodeFunc = [](QString& Code) {
        Code = QStringLiteral("4600000000073");
        return true;
    };
    f->BtnInputBarcode->trigger();
    EXPECT_EQ(real(a), QStringLiteral("2"));
    f->Table()->Locate(QStringLiteral("ID"), Variant(a));
    // The stored count is already checked; this shows that the window's own row followed it.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL"))->AsLargeInt(), 2);

    // Two rows of one barcode: the dialog lists both; the second gets 4.
    int listed = 0;
    // Receives the dialogs the form wants to run. False counts as a cancelled dialog, so one of
    // another class changes nothing and leaves listed at 0.
    f->ExecFunc = [&](QDialog* d) {
        auto* alt = dynamic_cast<TGetInventarQuantityForm*>(d);
        if (!alt) return false;
        listed = alt->CDS()->RecordCount();
        EXPECT_EQ(alt->windowTitle(), QStringLiteral("Выбор из альтернативных вариантов"));
        alt->CDS()->Locate(QStringLiteral("ID"), Variant(c));
        alt->CDS()->Edit();
        alt->CDS()->FieldByName(QStringLiteral("BALANCE_REAL"))->SetAsLargeInt(4);
        // The edit is still pending here, with no Post before it; accepting the dialog has to take
        // it over.
        alt->accept();
        return true;
    };
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("4600000000080")));
    EXPECT_EQ(listed, 2);
    // b was listed too but left untouched, so it must stay uncounted.
    EXPECT_EQ(real(b), QStringLiteral("null"));
    EXPECT_EQ(real(c), QStringLiteral("4"));

    // A digit typed into the counted column opens the editor over the cell:
    // a bad text is refused with the parser's message and asked again.
    f->Table()->Locate(QStringLiteral("ID"), Variant(b));
    // The cell being edited is the text column BALANCE_REAL_STRING, while the number lands in
    // balance_real.
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL_STRING")));
    QStringList texts{QStringLiteral("3x"), QStringLiteral("3")};
    int shown = 0;
    f->ExecFunc = [&](QDialog* d) {
        auto* e = dynamic_cast<TGetValStringForm*>(d);
        if (!e) return false;
        // The key that opened the editor must not be lost: pressing 3 in the grid opens it with
        // "3" already in place.
        if (shown == 0) {
            EXPECT_EQ(e->Edit->text(), QStringLiteral("3"));
        }
        // The counter moves on with each opening: the first gets "3x" and is refused, the second
        // gets "3" and is stored. That makes exactly two openings.
        e->Edit->setText(texts.value(shown++));
        return true;
    };
    QTest::keyClick(f->ThGrid, Qt::Key_3);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(real(b), QStringLiteral("3"));
    bool refused = false;
    for (const QString& t : alerts.texts) refused = refused || t.startsWith(QStringLiteral("Неверно введено количество: '3x'"));
    EXPECT_TRUE(refused) << alerts.texts.join(QLatin1Char('\n')).toStdString();

    // An unknown code: the speaker's tone through the player, and the alert.
    QStringList played;
    f->SoundPlayer = [&](const QString& File) { played << File; };
    // The sound as the settings hold it when the code comes.
    f->SoundIndex = 0;
    f->SoundSpeakerhz = 880;
    f->SoundSpeakerMs = 100;
    // The same values go to the settings and to the form, so they agree whichever is read when the
    // code comes. The settings object may be absent, hence the check.
    if (TAppIniFile* ini = AppIniFile()) {
        ini->SetInventarIndex(0);
        ini->SetInventarSpeakerHz(880);
        ini->SetInventarSpeakerMs(100);
    }
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("4699999999994")));
    ASSERT_EQ(played.size(), 1);
    // The file name carries both values, 880 and 100, so this also proves which settings were
    // used. Only the ending is compared because the folder depends on the machine.
    EXPECT_TRUE(played[0].endsWith(QStringLiteral("orvcash-inventar-880-100.wav")));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Штрих-код 4699999999994 не найден!")));
    f->close();
    // Handles the events queued by close() here, so that they don't run in the middle of the next
    // test.
    QCoreApplication::processEvents();
}

// The sheet open on this workstation shows 3; another workstation (its own
// attachment) stores 2; the 1 typed here is refused with the invoices'
// message, the row shows the stored 2, and typed again it goes through.
TEST_F(InventarCountFormTest, ACountTypedOverAnotherWorkstationsIsRefusedAndTheRowShowsIt)
{
    TInventarForm* f = openSheet(QStringLiteral("СЧЕТ-два места"));
    ASSERT_TRUE(f->IsOpened());
    const int64_t a = addRow(f, QStringLiteral("4600000000141"), 5, Variant(int64_t(3)));
    {
        // The block ends the second connection before the window writes. Its change has to be
        // committed first, so that the window meets a finished change and not one still pending.
        TOwnConnection other(nullptr);
        other.TR->SetParams(true, false, true);
        other.TR->StartTransaction();
        InventoryRowSetReal(a, TRational(2), other.TR.get());
        other.TR->Commit();
    }
    // The window has not been refreshed since the other write, so it still holds 3 while the
    // database holds 2. This mismatch is what the entry must detect.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(a)));
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL_STRING")));
    // Accepts the editor as it opened, so the pressed digit alone is the count entered.
    f->ExecFunc = [](QDialog* d) { return dynamic_cast<TGetValStringForm*>(d) != nullptr; };
    // Emptied so that last() below can only be a message of this entry.
    alerts.texts.clear();
    QTest::keyClick(f->ThGrid, Qt::Key_1);
    EXPECT_EQ(real(a), QStringLiteral("2"));
    ASSERT_FALSE(alerts.texts.isEmpty());
    EXPECT_TRUE(alerts.texts.last().startsWith(
        QStringLiteral("Инвентаризация: Документ изменён на другом рабочем месте после того, как вы его открыли: "
                       "инвентарная ведомость «СЧЕТ-два места»")))
        << alerts.texts.last().toStdString();
    EXPECT_TRUE(alerts.texts.last().contains(QStringLiteral("строка «Товар»"))) << alerts.texts.last().toStdString();
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(a)));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL"))->AsLargeInt(), 2);
    // The window now starts from the stored 2, so its value and the database agree and the same
    // key is accepted.
    QTest::keyClick(f->ThGrid, Qt::Key_1);
    EXPECT_EQ(real(a), QStringLiteral("1"));
    f->close();
    QCoreApplication::processEvents();
}

TEST_F(InventarCountFormTest, MarksWindowCountsTypedMarksAndRefreshesTheRow)
{
    TInventarForm* f = openSheet(QStringLiteral("СЧЕТ-марки"));
    ASSERT_TRUE(f->IsOpened());
    const int64_t r = addRow(f, QStringLiteral("4600000000097"), 2, Variant::Null());
    // addRow doesn't set the marking flag, so it is set here, and the row is reloaded before the
    // marks window is asked for.
    exec(QStringLiteral("update inventories_rows set ismarking = 1 where id = :id"), {Variant(r)});
    f->RefreshRow(r);
    f->Table()->Locate(QStringLiteral("ID"), Variant(r));
    f->ActionMarks->trigger();
    // The marks window is a child of the sheet, so it can be found and counted here; the count of
    // 1 after the second trigger proves that it was reused.
    auto marks = f->findChildren<TInventarMarksForm*>();
    ASSERT_EQ(marks.size(), 1);
    TInventarMarksForm* m = marks[0];
    EXPECT_EQ(m->ID(), r);
    EXPECT_TRUE(m->windowTitle().endsWith(QStringLiteral(": Товар")));
    // A mark starts with the goods code in 14 digits, here the row's barcode with a leading zero:
    // 4600000000097 becomes 04600000000097. The serial follows.
    const QString sgtin = QStringLiteral("04600000000097SERIAL0000001");
    m->AskText = [&](const QString& Caption, bool, QString& Text) {
        EXPECT_EQ(Caption, QStringLiteral("Введите марку"));
        Text = sgtin;
        return true;
    };
    m->BtnScan->trigger();
    // The typed mark was not in the sheet before, so it gets a record of its own and raises the
    // row's count from null to 1.
    EXPECT_EQ(m->CDS()->RecordCount(), 1);
    EXPECT_EQ(real(r), QStringLiteral("1"));
    f->Table()->Locate(QStringLiteral("ID"), Variant(r));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL"))->AsLargeInt(), 1);
    // The same row again brings up the same window; a mark the sheet counts
    // from a scan shows counted there too.
    f->ActionMarks->trigger();
    EXPECT_EQ(f->findChildren<TInventarMarksForm*>().size(), 1);
    // This mark is on the books, with balance_part 1, but has no count yet. The scan below must
    // find this record and count it.
    const int64_t booked = DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows, sgtin, balance_part)"
                                                                     " values (:r, '04600000000097SERIAL0000002', 1) returning id"),
                                                      {Variant(r)})
                               .ToInt64();
    // Loads the inserted mark into the open marks window, which knows nothing of the direct
    // insert.
    m->Refresh(false, 0);
    QString scan = QStringLiteral("04600000000097SERIAL0000002");
    // The code goes to the sheet and not to the marks window, yet the open marks window has to
    // show the new count.
    f->ScanerScannerEvent(scan);
    ASSERT_TRUE(m->CDS()->Locate(QStringLiteral("ID"), Variant(booked)));
    EXPECT_EQ(m->CDS()->FieldByName(QStringLiteral("BALANCE_REAL_PART"))->AsLargeInt(), 1);
    m->close();
    QCoreApplication::processEvents();
    f->close();
    QCoreApplication::processEvents();
}

TEST_F(InventarCountFormTest, NakladClosesTheSheetIntoInvoicesAndReloadsIt)
{
    TInventarForm* f = openSheet(QStringLiteral("СЧЕТ-накладная"), false);
    ASSERT_TRUE(f->IsOpened());
    // The balance must be above 1 so that one less is still a positive count: a balance of 5 would
    // be counted as 4, one short.
    const int64_t row = num(QStringLiteral("select min(id) from inventories_rows where id_inventories = :i and coalesce(balance_dnmr,1) = 1 and balance > 1"),
                            {Variant(f->ID())});
    exec(QStringLiteral("update inventories_rows set balance_real = balance - 1 where id = :id"), {Variant(row)});
    // Stands in for the closing dialog: the receipt side is switched off and only a reason for the
    // write-off is given.
    f->NaklParamsFunc = [](TInventoryClosing& C) {
        // Continues the query below: it begins with " = 1" to complete "is_out", then rules out
        // reasons with a special type or flag.
        const QString plain = QStringLiteral(" = 1 and coalesce(invoice_type, 0) = 0 and coalesce(is_cash_reason, 0) = 0 and coalesce(isdisabled, 0) = 0");
        C.CheckIn = false;
        C.DocReasonOut = num(QStringLiteral("select min(id) from doc_reasons where coalesce(is_invoice_cl_n_ag, 0) = 0 and is_out") + plain);
        return true;
    };
    f->DoNaklad();
    EXPECT_EQ(InventoryStoredStatus(f->ID()), 1);
    // The stored status and the list position are numbered differently: status 1 is shown as item
    // 2.
    EXPECT_EQ(f->EditStatusDoc->currentIndex(), 2);
    const int64_t out = num(QStringLiteral("select coalesce(id_out_invoices, 0) from inventories where id = :i"), {Variant(f->ID())});
    ASSERT_NE(out, 0) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    // One row was counted short, so the write-off must hold exactly one row.
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = :i"), {Variant(out)}), 1);
    EXPECT_TRUE(f->IsOpened());
    // Counting a closed sheet is refused.
    alerts.texts.clear();
    QString code = QStringLiteral("4600000000073");
    // Sent straight to the sheet's handler, so the refusal comes from the sheet and not from the
    // way the code got there.
    f->ScanerScannerEvent(code);
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Инвентаризация не в статусе редактирования")));
    f->close();
    QCoreApplication::processEvents();
}

namespace {
// Types Text into W key by key (Cyrillic included).
void typeText(QWidget* W, const QString& Text)
{
    for (const QChar c : Text) {
        // The letter travels as the event's text with an unknown key code, so a character needs no
        // key of its own.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers at once and doesn't take ownership, so the events can live on the
        // stack.
        QApplication::sendEvent(W, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(W, &release);
    }
}
}  // namespace

TEST_F(InventarCountFormTest, RowParametersIncrementalSearchAndGoodsList)
{
    TInventarForm* f = openSheet(QStringLiteral("СЧЕТ-параметры"));
    ASSERT_TRUE(f->IsOpened());
    const int64_t a = addRow(f, QStringLiteral("4600000000110"), 1, Variant::Null());
    const int64_t b = addRow(f, QStringLiteral("4600000000127"), 1, Variant::Null());
    const int64_t c = addRow(f, QStringLiteral("4600000000134"), 1, Variant::Null());
    int i = 0;
    // Gives the rows names in alphabetical order and the series S1, S2 and S3, so each search
    // below has one expected row.
    for (auto [row, name] : {std::pair{a, "Анальгин"}, {b, "Бинт стерильный"}, {c, "Валидол"}}) {
        exec(QStringLiteral("update inventories_rows set name = :n, seria = :s where id = :id"),
             {Variant(QString::fromUtf8(name)), Variant(QStringLiteral("S%1").arg(++i)), Variant(row)});
        f->RefreshRow(row);
    }
    // The order is set before the search because the nearest-name lookup needs the rows sorted by
    // name.
    f->EditOrder->setCurrentIndex(2);
    TField* name = f->Table()->FieldByName(QStringLiteral("Name"));

    // The sorted name column goes to the nearest name; any other text column
    // to the first row that starts with the buffer; counted texts clear it.
    f->Table()->First();
    f->ThGrid->SetSelectedField(name);
    typeText(f->ThGrid, QStringLiteral("Ва"));
    EXPECT_EQ(f->ThSearchBuffer(), QStringLiteral("Ва"));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), c);
    // The semicolon empties the buffer. Without it the next letters would be added to the old ones
    // and "ВаБо" would be searched.
    QTest::keyClick(f->ThGrid, Qt::Key_Semicolon);
    EXPECT_EQ(f->ThSearchBuffer(), QString());
    typeText(f->ThGrid, QStringLiteral("Бо"));  // nearest: after "Бинт"
    // "Бо" sorts after "Бинт стерильный" and before "Валидол", so the nearest name is the one that
    // follows, row c.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), c);
    QTest::keyClick(f->ThGrid, Qt::Key_Semicolon);
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("Seria")));
    typeText(f->ThGrid, QStringLiteral("s2"));
    // The typed "s2" finds "S2", so letter case doesn't matter in this search.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), b);
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BALANCE_STRING")));
    QTest::keyClick(f->ThGrid, Qt::Key_A);
    EXPECT_EQ(f->ThSearchBuffer(), QString());

    // "Редактировать параметр" (F2): the editor over the cell writes the row.
    f->Table()->Locate(QStringLiteral("ID"), Variant(a));
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("Seria")));
    EXPECT_TRUE(f->NEditParam->isEnabled());
    f->ExecFunc = [](QDialog* d) {
        auto* e = dynamic_cast<TGetValStringForm*>(d);
        if (!e) return false;
        EXPECT_EQ(e->Edit->text(), QStringLiteral("S1"));
        // The blanks around the text are there to be trimmed: the row must store "С-12".
        e->Edit->setText(QStringLiteral("  С-12 "));
        return true;
    };
    f->NEditParam->trigger();
    EXPECT_EQ(value(QStringLiteral("select seria from inventories_rows where id = :id"), {Variant(a)}).ToString(), QStringLiteral("С-12"));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("Seria"))->AsString(), QStringLiteral("С-12"));
    // A scan while the barcode is edited replaces its text.
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BarCode")));
    f->ExecFunc = [](QDialog* d) {
        auto* e = dynamic_cast<TGetValStringForm*>(d);
        if (!e) return false;
        // The callback runs in place of exec(), so it has to show the dialog itself while the scan
        // arrives. It returns whether the scan was taken, so an unclaimed code would cancel the
        // edit.
        e->setModal(true);
        e->show();
        const bool taken = BarCodeScanerReceived(QStringLiteral("4607777777779"));
        e->hide();
        return taken;
    };
    f->NEditParam->trigger();
    EXPECT_EQ(value(QStringLiteral("select barcode from inventories_rows where id = :id"), {Variant(a)}).ToString(), QStringLiteral("4607777777779"));
    // The price of one part of a pack of 10 is stored for the pack.
    exec(QStringLiteral("update inventories_rows set dnmr = 10 where id = :id"), {Variant(a)});
    // The window needs the new dnmr of 10 before the price is entered, as the conversion depends
    // on it.
    f->RefreshRow(a);
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("PRICE_OUT_DNMR")));
    f->ExecFunc = [](QDialog* d) {
        auto* e = dynamic_cast<TGetVal1Form*>(d);
        if (!e) return false;
        e->EditValue->SetValue(2.5);
        return true;
    };
    f->NEditParam->trigger();
    // 2.5 for one part times dnmr 10 gives the 25 stored in price.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("select price from inventories_rows where id = :id"), {Variant(a)}).ToDouble(), 25.0);
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("SHELF_LIFE")));
    f->ExecFunc = [](QDialog* d) {
        auto* e = dynamic_cast<TGetValDateForm*>(d);
        if (!e) return false;
        e->EditValue->setDate(QDate(2027, 3, 1));
        return true;
    };
    f->NEditParam->trigger();
    // Packs the date into one number: 2027 * 10000 + 3 * 100 + 1 = 20270301.
    EXPECT_EQ(num(QStringLiteral("select extract(year from shelf_life) * 10000 + extract(month from shelf_life) * 100 + extract(day from shelf_life)"
                                 " from inventories_rows where id = :id"),
                  {Variant(a)}),
              20270301);
    // Only a producer with a country will do, because choosing it must fill the row's country name
    // as well.
    const int64_t producer = num(QStringLiteral("select min(id) from producers where id_countries is not null"));
    f->SelectProducerFunc = [producer](int64_t& ID) {
        ID = producer;
        return true;
    };
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("name_producer")));
    f->NEditParam->trigger();
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("name_producer"))->AsString(),
              value(QStringLiteral("select name from producers where id = :id"), {Variant(producer)}).ToString());
    EXPECT_FALSE(f->Table()->FieldByName(QStringLiteral("name_country"))->AsString().isEmpty());
    // Not for other columns, nor for a row with a batch.
    f->ThGrid->SetSelectedField(name);
    // The action follows the selected column: it was enabled on the series and must switch off on
    // the name.
    EXPECT_FALSE(f->NEditParam->isEnabled());
    exec(QStringLiteral("update inventories_rows set id_in_invoices_rows = (select min(id) from in_invoices_rows) where id = :id"), {Variant(a)});
    f->RefreshRow(a);
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("Seria")));
    // The series of this same row could be edited before, so the batch link set above is what
    // disables the action.
    EXPECT_FALSE(f->NEditParam->isEnabled());

    // "Товары" (F6): the goods directory of the sheet's storage.
    f->ActionSpTovar->trigger();
    auto* goods = FindFormByClass<tK5RefGoodsForm>(nullptr, true);
    ASSERT_NE(goods, nullptr);
    // ST1 is the storage that openSheet gave the sheet, so the directory took it over from there.
    EXPECT_EQ(goods->StorageID(), storage("ST1"));
    goods->close();
    f->close();
    QCoreApplication::processEvents();
}
