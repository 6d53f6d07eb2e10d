// Документы → Инвентаризация on the demo shop: the command opens the sheet in
// the main window; "ИНВ-1" is made for the sales floor, filled, filtered,
// recounted, cleared and closed in the status box. A stock-take: a sheet's
// counts cleared, codes scanned and typed through "Штрихкод", a quantity
// typed into the counted column, the water's marks counted in "Марки", and
// "Накладная" closing it into a closed write-off and a closed incoming
// invoice with their rows and marks, which open in their windows.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/tests/TypeAhead.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/InventoryClose.h"
#include "inventory/gui/InventarMarksForm.h"
#include "datamodule/DataModule.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "inventory/gui/InventarForm.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <memory>

namespace {
// Takes the stock-take sheet from its menu command through counting to the invoices it closes
// into. The demo database is filled once for the suite, while the program is started and stopped
// around each test. A test opens a sheet, makes a new inventory in it and triggers the form's
// actions; hooks such as ParamsFunc and ExecFunc answer in place of dialogs and have to be set
// before the action that asks. Stored results are read back by SQL tied to the sheet's own ID, and
// messages are gathered by a hint handler for the checks and the failure texts.
class MenuInventoryTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
    }
    // Reads through the program's data module, not the fixture's DB(), so it is for use after
    // SetUp has started the program.
    static Variant value(const QString& Sql, const TVariantDynArray& P = {}) { return DM()->Statements().QueryValue(Sql, P); }
    // Null or empty becomes 0, so a min(id) over no rows reads as "not found". Where null and zero
    // must differ, the SQL itself has to tell them apart. Being static, it can be called from
    // hooks that capture nothing.
    static int64_t num(const QString& Sql, const TVariantDynArray& P = {})
    {
        const Variant v = value(Sql, P);
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    // The demo program, started for each test.
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can use Main without
        // a start check of their own.
        ASSERT_TRUE(Run.Start(Database()->Path()));
        Main = Run.Main;
    }
    void TearDown() override
    {
        // Comes before the stop: a failed ASSERT leaves a test early, past its own reset, and the
        // handler may then still refer to a list local to that test.
        SetHintHandler({});
        Run.Stop();
    }
    TDemoProgramRun Run;
    TMainOrvCashForm* Main = nullptr;
    QStringList Alerts;
    // "Документы → Инвентаризация" with a new sheet of that name, its alerts in Alerts.
    TInventarForm* openSheet(const QString& Name)
    {
        // The handler holds this fixture and writes to its Alerts, so tests that use openSheet
        // read their messages there and not from a local list.
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            Alerts << Msg;
            return nullptr;
        });
        auto* f = dynamic_cast<TInventarForm*>(Main->ExecuteAction(QStringLiteral("ActionInventory")));
        if (!f) return nullptr;
        f->SoundPlayer = [](const QString&) {};
        newSheet(f, Name);
        // Null means either that the command gave no sheet window or that no inventory was opened
        // in it; Alerts may tell which.
        return f->IsOpened() ? f : nullptr;
    }
    // "Открыть/Создать" making a sheet of that name for the sales floor, filled
    // from the book balances.
    static void newSheet(TInventarForm* f, const QString& Name)
    {
        const int64_t storage = num(QStringLiteral("select id from orgs where code = 'ST1'"));
        // ID 0 with a true answer means that no stored inventory was picked, which leads on to the
        // parameters of a new one.
        f->SelectFunc = [](int64_t& ID, int64_t&) {
            ID = 0;
            return true;
        };
        // Storage and name are captured by value because the form keeps this function after
        // newSheet has returned.
        f->ParamsFunc = [storage, Name](int64_t, TInventoryParams& P) {
            P.IDStorage = storage;
            P.Name = Name;
            return true;
        };
        // This answer stays on the form, so later questions asked through Confirm also get 1
        // unless a test replaces the hook.
        f->Confirm = [](const QString&) { return 1; };
        f->BtnOpen->trigger();
    }
};

// The document window of that object name showing ID, among all widgets.
QWidget* documentWindow(const QString& Name, int64_t ID)
{
    for (QWidget* w : QApplication::allWidgets()) {
        // Not every widget has this interface, so the cast may give null and is tested before the
        // ID is asked for.
        auto* i = dynamic_cast<IInterfaceID*>(w);
        // Name and ID are both needed: an incoming and an outgoing invoice come from different
        // tables and may carry the same number.
        if (w->objectName() == Name && i && i->GetActiveID() == ID) return w;
    }
    return nullptr;
}
}  // namespace

TEST_F(MenuInventoryTest, DocumentsMenuOpensTheSheetThatMakesAndClosesAnInventory)
{
    TMainOrvCashForm* main = Main;
    QAction* a = main->Action(QStringLiteral("ActionInventory"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->text(), QStringLiteral("Инвентаризация"));
    auto* f = dynamic_cast<TInventarForm*>(main->ExecuteAction(QStringLiteral("ActionInventory")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(f->parentWidget()) != nullptr);
    EXPECT_FALSE(f->IsOpened());
    // A new window on each command.
    auto* second = dynamic_cast<TInventarForm*>(main->ExecuteAction(QStringLiteral("ActionInventory")));
    EXPECT_NE(second, f);
    if (second) second->close();

    QStringList alerts;
    SetHintHandler([&alerts](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    newSheet(f, QStringLiteral("ИНВ-1"));
    ASSERT_TRUE(f->IsOpened()) << alerts.join('\n').toStdString();
    // The full row count is the measure for the filter and recount steps that follow.
    const int all = f->Table()->RecordCount();
    EXPECT_GT(all, 0);
    // Nothing is left under this filter right after the fill; the second click lifts it again.
    f->CheckIslish->click();
    EXPECT_EQ(f->Table()->RecordCount(), 0);
    f->CheckIslish->click();
    f->BtnCheckBalances->trigger();
    // Equal to the first count only if the filter is really off and the recount has neither added
    // nor dropped rows.
    EXPECT_EQ(f->Table()->RecordCount(), all);
    f->ClearParamsFunc = [](int& Choice, TDateTime& From, TDateTime& To) {
        Choice = 1;
        From = To = 0;
        return true;
    };
    f->SpButtonNULLRealOstat->trigger();
    EXPECT_TRUE(alerts.contains(QStringLiteral("Процедура очистки остатков завершена")));
    // The position in the box is not the stored value: index 2 is stored as status 1, as the next
    // check shows.
    f->EditStatusDoc->setCurrentIndex(2);
    EXPECT_EQ(InventoryStoredStatus(f->ID()), 1);
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral("Статус: Закрыто")));
    SetHintHandler({});
    f->close();
}

TEST_F(MenuInventoryTest, CountingFromTheMenuClosesIntoInvoicesThatOpenInTheirWindows)
{
    TMainOrvCashForm* main = Main;
    QStringList alerts;
    SetHintHandler([&alerts](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    auto* f = dynamic_cast<TInventarForm*>(main->ExecuteAction(QStringLiteral("ActionInventory")));
    ASSERT_NE(f, nullptr);
    f->SoundPlayer = [](const QString&) {};
    newSheet(f, QStringLiteral("ИНВ-СЧЕТ"));
    ASSERT_TRUE(f->IsOpened()) << alerts.join('\n').toStdString();
    const int64_t inv = f->ID();
    // Counting starts from nothing.
    f->ClearParamsFunc = [](int& Choice, TDateTime& From, TDateTime& To) {
        Choice = 1;
        From = To = 0;
        return true;
    };
    f->SpButtonNULLRealOstat->trigger();
    // Cleared means null, not zero: a row counted as 0 would still be found by this query.
    ASSERT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i and balance_real is not null"), {Variant(inv)}), 0);
    // The scan below is passed only a code and no window, so the sheet is made the active
    // subwindow first.
    QApplication::setActiveWindow(main);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(f->parentWidget()));

    // A plain goods row alone with its barcode: one scan, one code typed.
    const int64_t scanned = num(QStringLiteral("select min(r.id) from inventories_rows r where r.id_inventories = :i and coalesce(r.ismarking, 0) = 0"
                                               " and coalesce(r.balance_dnmr, 1) = 1 and r.balance >= 2 and r.barcode is not null and char_length(r.barcode) = 13"
                                               " and (select count(*) from inventories_rows x where x.id_inventories = r.id_inventories and x.barcode = r.barcode) = 1"),
                                {Variant(inv)});
    // Zero would mean that no row fits. The barcode belongs to one row of the sheet, so the code
    // leaves no choice between rows, and a book balance of at least 2 keeps both counts below
    // within it.
    ASSERT_NE(scanned, 0);
    const QString barcode = value(QStringLiteral("select barcode from inventories_rows where id = :r"), {Variant(scanned)}).ToString();
    EXPECT_TRUE(BarCodeScanerReceived(barcode));
    f->InputBarcodeFunc = [&](QString& Code) {
        Code = barcode;
        return true;
    };
    f->BtnInputBarcode->trigger();
    // From the cleared state the scan makes 1 and the typed code makes 2, so both ways of entry
    // add to the same row.
    EXPECT_EQ(num(QStringLiteral("select balance_real from inventories_rows where id = :r"), {Variant(scanned)}), 2);

    // A quantity typed into the counted column of another row: 3 above its book.
    const int64_t typed = num(QStringLiteral("select min(id) from inventories_rows where id_inventories = :i and coalesce(ismarking, 0) = 0"
                                             " and coalesce(balance_dnmr, 1) = 1 and balance >= 1 and id <> :r"),
                              {Variant(inv), Variant(scanned)});
    const int64_t book = num(QStringLiteral("select balance from inventories_rows where id = :r"), {Variant(typed)});
    // Typing works on the grid's current cell, so both the row and the column are set before the
    // key is sent.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(typed)));
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL_STRING")));
    // Runs in place of the dialog: it fills the count editor and accepts it, while a dialog of
    // another kind is refused.
    f->ExecFunc = [&](QDialog* d) {
        auto* e = dynamic_cast<TGetValStringForm*>(d);
        if (!e) return false;
        e->Edit->setText(QString::number(book + 3));
        return true;
    };
    // The key only opens the editor. The hook then replaces its whole text, so with a book balance
    // of 10 the count becomes 13, not 1.
    QTest::keyClick(f->ThGrid, Qt::Key_1);
    EXPECT_EQ(num(QStringLiteral("select balance_real from inventories_rows where id = :r"), {Variant(typed)}), book + 3);

    // The water's marks: two of its five packs found in "Марки".
    const int64_t water = num(QStringLiteral("select min(r.id) from inventories_rows r join goods g on g.id = r.id_goods"
                                             " where r.id_inventories = :i and g.code = '0201004'"),
                              {Variant(inv)});
    ASSERT_NE(water, 0);
    // The starting number of marks matters for the closing: 5 in the book less 2 found leaves the
    // 3 written off.
    ASSERT_EQ(num(QStringLiteral("select count(*) from inventories_marks where id_inventories_rows = :r"), {Variant(water)}), 5);
    // The previous step left the sheet on another row, and the marks window has to open for the
    // water.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(water)));
    f->ActionMarks->trigger();
    auto marks = f->findChildren<TInventarMarksForm*>();
    // Fatal on purpose, since the list is indexed at 0 from here on.
    ASSERT_EQ(marks.size(), 1);
    // The counter moves with each question, so the two scans give marks 1 and 2 and the second is
    // not a repeat of the first.
    int next = 1;
    marks[0]->AskText = [&](const QString&, bool, QString& Text) {
        Text = DemoMark(1, next++, true);
        return true;
    };
    marks[0]->Confirm = [](const QString&, const QString&, const QString&) { return 1; };
    marks[0]->BtnScan->trigger();
    marks[0]->BtnScan->trigger();
    // Marks found in the other window are carried into the counted quantity of the sheet's row:
    // two scans, a count of 2.
    EXPECT_EQ(num(QStringLiteral("select balance_real from inventories_rows where id = :r"), {Variant(water)}), 2)
        << alerts.join('\n').toStdString();
    marks[0]->close();
    QCoreApplication::processEvents();

    // "Накладная": a write-off for the shortages, a receipt for the surplus.
    f->NaklParamsFunc = [](TInventoryClosing& C) {
        // Both documents are asked for, since this sheet has shortages and one surplus; the
        // reasons are looked up by code because their IDs belong to the database.
        C.CheckOut = C.CheckIn = true;
        C.DocReasonOut = num(QStringLiteral("select id from doc_reasons where code = 'OFF'"));
        C.DocReasonIn = num(QStringLiteral("select id from doc_reasons where code = 'IN'"));
        return true;
    };
    f->SpButtonDoNaklad->trigger();
    // Making the invoices also closes the inventory, with the same stored status 1 that the status
    // box gives.
    EXPECT_EQ(InventoryStoredStatus(inv), 1);
    const int64_t out = num(QStringLiteral("select id_out_invoices from inventories where id = :i"), {Variant(inv)});
    const int64_t in = num(QStringLiteral("select id_in_invoices from inventories where id = :i"), {Variant(inv)});
    // An unset link is read as 0, so this stops the test before the invoice queries run with no
    // document.
    ASSERT_NE(out, 0) << alerts.join('\n').toStdString();
    ASSERT_NE(in, 0) << alerts.join('\n').toStdString();
    EXPECT_EQ(num(QStringLiteral("select doc_status from out_invoices where id = :i"), {Variant(out)}), 1);
    EXPECT_EQ(num(QStringLiteral("select doc_status from in_invoices where id = :i"), {Variant(in)}), 1);
    // Every row but the two counted in full is short; the water by its three packs and marks.
    EXPECT_EQ(num(QStringLiteral("select quantity from out_invoices_rows where id_out_invoices = :o and id_in_invoices_rows ="
                                 " (select id_in_invoices_rows from inventories_rows where id = :r)"),
                  {Variant(out), Variant(water)}),
              3);
    // The marks come as one string joined by spaces and are counted by splitting it. An empty
    // string still splits into one part, so a missing list would give 1, not 3.
    EXPECT_EQ(value(QStringLiteral("select list(m.sgtin, ' ') from out_invoices_marks m join out_invoices_rows r on r.id = m.id_out_invoices_rows"
                                   " where r.id_out_invoices = :o and r.id_in_invoices_rows = (select id_in_invoices_rows from inventories_rows where id = :r)"),
                    {Variant(out), Variant(water)})
                  .ToString()
                  .split(QLatin1Char(' '))
                  .size(),
              3);
    // The stored number is built from the full mark by taking 14 characters from position 2 and 13
    // from position 18, 27 in all. Marks 1 and 2 were found, so neither may be written off.
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_invoices_marks m join out_invoices_rows r on r.id = m.id_out_invoices_rows"
                                 " where r.id_out_invoices = :o and m.sgtin in (:a, :b)"),
                  {Variant(out), Variant(DemoMark(1, 1, false).mid(2, 14) + DemoMark(1, 1, false).mid(18, 13)),
                   Variant(DemoMark(1, 2, false).mid(2, 14) + DemoMark(1, 2, false).mid(18, 13))}),
              0);
    // This row was counted above its book balance, so it belongs to the receipt and must not be in
    // the write-off.
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = :o and id_in_invoices_rows ="
                                 " (select id_in_invoices_rows from inventories_rows where id = :r)"),
                  {Variant(out), Variant(typed)}),
              0);
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = :i"), {Variant(in)}), 1);
    // The surplus alone is received: a count of book + 3 less the book gives 3.
    EXPECT_EQ(num(QStringLiteral("select quantity from in_invoices_rows where id_in_invoices = :i"), {Variant(in)}), 3);
    // Both open in their windows, the write-off first.
    QWidget* outForm = documentWindow(QStringLiteral("OutInvoiceForm"), out);
    QWidget* inForm = documentWindow(QStringLiteral("InInvoiceForm"), in);
    EXPECT_NE(outForm, nullptr);
    EXPECT_NE(inForm, nullptr);
    for (QWidget* w : {outForm, inForm})
        if (w) w->close();
    SetHintHandler({});
    f->close();
    QCoreApplication::processEvents();
    // Plain event processing leaves objects waiting after deleteLater(), so their deletion is
    // forced here, before TearDown stops the program.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A count typed as a user types it on a real keyboard: every key queued for
// the sheet's window before the first (which opens the editor over the cell)
// is handled.
TEST_F(MenuInventoryTest, CountTypedIntoTheSheetKeepsEveryKey)
{
    TMainOrvCashForm* main = Main;
    // Refers to the fixture's list, because that is where the handler set by openSheet writes.
    QStringList& alerts = Alerts;
    TInventarForm* f = openSheet(QStringLiteral("ИНВ-КЛАВ"));
    ASSERT_NE(f, nullptr) << alerts.join('\n').toStdString();
    // The editor really runs here, unlike in the tests that set its text from the hook, because
    // the queued keys have to reach it.
    f->ExecFunc = [](QDialog* d) { return d->exec() == QDialog::Accepted; };
    main->show();
    QApplication::setActiveWindow(main);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(f->parentWidget()));
    const int64_t row = num(QStringLiteral("select min(id) from inventories_rows where id_inventories = :i and coalesce(ismarking, 0) = 0"),
                            {Variant(f->ID())});
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(row)));
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL_STRING")));
    // Turns the stored balance back into the number typed. This row is chosen without regard to
    // balance_dnmr: with 10 there, a typed 24 is stored as 240 and read as 24. A null or zero
    // divisor counts as 1.
    const auto counted = [&] {
        return num(QStringLiteral("select balance_real / coalesce(nullif(balance_dnmr, 0), 1) from inventories_rows where id = :r"),
                   {Variant(row)});
    };
    // Two things are checked: the text that reached the editor, and on the next line the count
    // that was saved.
    EXPECT_EQ(typeahead::TypeIntoCell(f->ThGrid, QStringLiteral("24")), QStringLiteral("24"));
    EXPECT_EQ(counted(), 24) << alerts.join('\n').toStdString();
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(row)));
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL_STRING")));
    // Escape drops the entry, but the text must still have arrived whole, comma included.
    EXPECT_EQ(typeahead::TypeIntoCell(f->ThGrid, QStringLiteral("123,5"), Qt::Key_Escape), QStringLiteral("123,5"));
    // A minus opens no count: the count stays.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(row)));
    f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL_STRING")));
    typeahead::TypeIntoCell(f->ThGrid, QStringLiteral("-"));
    // Still 24 covers both entries above: the one left with Escape and the minus.
    EXPECT_EQ(counted(), 24) << alerts.join('\n').toStdString();
    SetHintHandler({});
    f->close();
}

// A setting saved in "Сервис → Установки" holds for a sheet already open:
// surpluses refused when it opened, allowed once the setting allows them.
TEST_F(MenuInventoryTest, SurplusSettingSavedReachesTheOpenSheet)
{
    QStringList& alerts = Alerts;
    // Set before the sheet opens, so that it starts under the refusal; the test later changes the
    // value while the same form stays open.
    AppIniFile()->SetInventarIndex(2);
    TInventarForm* f = openSheet(QStringLiteral("ИНВ-УСТ"));
    ASSERT_NE(f, nullptr) << alerts.join('\n').toStdString();
    const int64_t row = num(QStringLiteral("select min(id) from inventories_rows where id_inventories = :i and coalesce(ismarking, 0) = 0 "
                                           "and coalesce(balance_dnmr, 1) = 1"),
                            {Variant(f->ID())});
    const int64_t book = num(QStringLiteral("select balance from inventories_rows where id = :r"), {Variant(row)});
    // An ASSERT inside this lambda leaves only the lambda, not the test, so the checks after each
    // call still run.
    const auto type = [&](int64_t Count) {
        ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(row)));
        f->ThGrid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("BALANCE_REAL_STRING")));
        // Count is captured by value because the hook stays on the form after the lambda has
        // returned.
        f->ExecFunc = [Count](QDialog* d) {
            auto* e = dynamic_cast<TGetValStringForm*>(d);
            if (!e) return false;
            e->Edit->setText(QString::number(Count));
            return true;
        };
        // The "1" only starts the entry; the hook puts the real count into the editor.
        f->EnterCount(QStringLiteral("1"), false);
    };
    // With a book balance of 10 this enters 15, a surplus of 5.
    type(book + 5);
    EXPECT_TRUE(alerts.contains(QStringLiteral("Настройки Вашей программы запрещают ввод излишков"))) << alerts.join('\n').toStdString();
    // An uncounted row is read as -1 here, which keeps it apart from a row counted as 0.
    EXPECT_NE(num(QStringLiteral("select coalesce(balance_real, -1) from inventories_rows where id = :r"), {Variant(row)}), book + 5);
    // The settings window saves the reaction "surpluses allowed".
    AppIniFile()->SetInventarIndex(0);
    // Emptied so that a failure below prints only the messages of the second attempt.
    alerts.clear();
    type(book + 5);
    EXPECT_EQ(num(QStringLiteral("select balance_real from inventories_rows where id = :r"), {Variant(row)}), book + 5)
        << alerts.join('\n').toStdString();
    SetHintHandler({});
    f->close();
}

// "Открыть/Создать" lists the inventories by what the user reads: no keys
// or raw column names.
TEST_F(MenuInventoryTest, TheChooserShowsNoRawColumnNames)
{
    // Making a sheet first gives the chooser at least one inventory to list.
    TInventarForm* f = openSheet(QStringLiteral("ИНВ-СПИСОК"));
    ASSERT_NE(f, nullptr) << Alerts.join('\n').toStdString();
    TSelectInventoryForm chooser;
    // The list is loaded by triggering the action directly; the chooser is never run as a dialog.
    chooser.ActionOpen->trigger();
    ASSERT_TRUE(chooser.List() && chooser.List()->RecordCount() > 0);
    SetHintHandler({});
    QStringList shown;
    for (int i = 0; i < chooser.Grid->Columns().Count(); ++i)
        if (TznColumn* c = chooser.Grid->Columns()[i]; c->Visible()) shown << c->DisplayCaption();
    shown.sort();
    QStringList wanted{QStringLiteral("Дата"), QStringLiteral("Номер"), QStringLiteral("Склад"), QStringLiteral("Статус"),
                       QStringLiteral("Комментарий"), QStringLiteral("Пользователь")};
    wanted.sort();
    // Both lists are sorted, so the column order is free, but one caption too many or too few
    // fails the test.
    EXPECT_EQ(shown, wanted) << shown.join(u'|').toStdString();
    f->close();
}
