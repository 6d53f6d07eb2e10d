// The outgoing invoice window on the demo shop: finding the wholesale sale by
// date, number and storage, its rows and totals, the save question on
// closing, and the partner interfaces.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "core/CommandLine.h"
#include "core/gui/MessageForms.h"
#include "db/demo/DemoData.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "goods/gui/CardsForm.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "core/tests/TestEvents.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// Drives the invoice window through its own actions, editors and interfaces on the demo sale
// number 3, then checks the window state, the collected alerts and, after a save, the database
// itself. Each test creates its own window and looks up keys by number or code, so nothing depends
// on generated ids. Questions are modal, so an answer has to be armed with WhenModal before the
// call that raises the question. Tests that leave a changed document behind switch the dialogs off
// before closing, since no answer is armed by then.
class OutInvoiceFormDbTest : public OutInvoiceFormFixture {
protected:
    static int64_t value(const QString& sql) { return DM()->Statements().QueryValue(sql).ToInt64(); }
};

TEST_F(OutInvoiceFormDbTest, FindsTheSaleChangesThePayByDateAndSavesOnClose)
{
    const int64_t id = value(QStringLiteral("select id from out_invoices where number_doc = 3"));
    // The search needs the exact date of the sale, so it is read from the stored document rather
    // than written into the test.
    const TDateTime date = DM()->Statements().QueryValue(QStringLiteral("select date_doc from out_invoices where number_doc = 3")).ToDateTime();
    auto* f = new TOutInvoiceForm;
    f->resize(1100, 500);
    f->show();
    EXPECT_FALSE(f->IsOpened());
    // Before an invoice is open there is no current row, and the getters answer with 0 and an
    // empty string instead of failing.
    EXPECT_EQ(f->GetIDGoods(), 0);
    EXPECT_TRUE(f->GetBarcode().isEmpty());

    // Without a number the search refuses.
    f->FindAndOpen();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Нельзя найти накладную без указания даты, номера, склада")));

    // These three fields are what the refused search above was missing; setting the storage by key
    // also fills its name in the editor, which is checked before the search runs.
    f->SetDateDoc(date);
    f->SetNumberDoc(3);
    f->SetIDStorage(value(QStringLiteral("select id from orgs where code = 'ST1'")));
    EXPECT_EQ(f->EditStorage->text(), QStringLiteral("Аптека №1 — торговый зал"));
    f->ActionOpen->trigger();
    ASSERT_TRUE(f->IsOpened()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f->GetActiveID(), id);
    EXPECT_EQ(f->GridRSNakl->DataSet()->RecordCount(), 3);
    EXPECT_FALSE(f->LabSumma->text().isEmpty());
    EXPECT_EQ(f->LabSummaKol->text(), QStringLiteral("19"));
    EXPECT_TRUE(f->windowTitle().startsWith(QStringLiteral("Расходная накладная:  от ")));
    // The storage by its name, not its key.
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral(" Склад: Аптека №1 — торговый зал"))) << f->windowTitle().toStdString();
    EXPECT_FALSE(f->GetCODEGoods().isEmpty());
    EXPECT_TRUE(f->FindRecord(QStringLiteral("CODE_GOODS"), f->GetCODEGoods()));
    QCoreApplication::processEvents();
    shot(f, QStringLiteral("out_invoice.png"));

    // The pay-by date changes; closing asks and "Да" saves.
    f->SROKEdit->SetValue(Date() + 10);
    EXPECT_TRUE(f->DocIsChanged());
    bool asked = false;
    // Armed before close(), because the question is modal and close() would otherwise wait for an
    // answer nobody gives. The flag proves that the question really appeared, as a silent save
    // would leave the same date in the table.
    WhenModal<TConfirmForm1>([&](TConfirmForm1* w) {
        asked = true;
        QTest::keyClick(w, Qt::Key_Return);
    });
    f->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked);
    // Read back by SQL and not from the window, so it shows that the save reached the table.
    // DateOf on both sides leaves only the day to compare.
    EXPECT_EQ(DateOf(DM()->Statements().QueryValue(QStringLiteral("select pay_deadline from out_invoices where number_doc = 3")).ToDateTime()),
              DateOf(Date() + 10));

    // Reopened by key from another window, the change is there.
    auto* g = new TOutInvoiceForm;
    // Setting the key through the interface is enough to open the invoice; no separate call to
    // Open is made.
    IInterfaceID* intf = nullptr;
    ASSERT_TRUE(SupportsInterface<IInterfaceID>(g, intf));
    intf->SetActiveID(id);
    ASSERT_TRUE(g->IsOpened());
    EXPECT_EQ(DateOf(g->SROKEdit->Value()), DateOf(Date() + 10));
    // Opening from another window asks about the changed document first;
    // "Нет" drops the change.
    g->SROKEdit->SetValue(Date() + 20);
    ASSERT_TRUE(g->DocIsChanged());
    asked = false;
    // Escape stands for "Нет" here, so the same invoice is read again and the date returns from
    // +20 to the +10 days saved by the first window.
    WhenModal<TConfirmForm1>([&](TConfirmForm1* w) {
        asked = true;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    IInterfaceOpen* open = nullptr;
    ASSERT_TRUE(SupportsInterface<IInterfaceOpen>(g, open));
    open->Open(0, id);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(g->DocIsChanged());
    EXPECT_EQ(DateOf(g->SROKEdit->Value()), DateOf(Date() + 10));
    g->SetNoDialog(true);
    g->close();
}

TEST_F(OutInvoiceFormDbTest, AnUnknownNumberAndAnUnknownKeyAreReported)
{
    // Has to be written before the window is created: the preset reason is expected in the combo
    // box with no invoice opened.
    ini()->WriteString(QStringLiteral("TOutInvoiceForm"), QStringLiteral("LastOsnov"),
                       QString::number(value(QStringLiteral("select id from doc_reasons where code = 'OUT'"))));
    auto* f = new TOutInvoiceForm;
    f->SetDateDoc(Date());
    f->SetNumberDoc(777);
    f->SetIDStorage(value(QStringLiteral("select id from orgs where code = 'ST1'")));
    // The reason saved last is preset, and narrows the search.
    EXPECT_GT(f->EditDocReason->currentIndex(), 0);
    f->FindAndOpen();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Не найден документ с указанными датой,номером, складом, основанием")))
        << alerts.texts.join(QLatin1Char('\n')).toStdString();
    // Opening by key goes past the search fields, so the failure is reported with the key itself
    // and the window stays without a document.
    f->Open(0, 99999999);
    EXPECT_FALSE(f->IsOpened());
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Возникла ошибка при открытии накладной!: Не найдена накладная с ID=99999999")))
        << alerts.texts.join(QLatin1Char('\n')).toStdString();
    f->close();
}

TEST_F(OutInvoiceFormDbTest, DeletingAsksForTheCurrentRowOrTheMarkedRows)
{
    auto* f = new TOutInvoiceForm;
    f->resize(1100, 500);
    f->show();
    f->Open(0, value(QStringLiteral("select id from out_invoices where number_doc = 3")));
    ASSERT_TRUE(f->IsOpened());
    TDataSet* rows = f->GridRSNakl->DataSet();
    ASSERT_EQ(rows->RecordCount(), 3);
    // Arms one answer for the next question, so it is called again before each DelRecord. The text
    // goes out through the pointer, and the string it points to must outlive the dialog.
    auto answer = [](Qt::Key key, QString* question) {
        WhenModal<TConfirmForm1>([key, question](TConfirmForm1* w) {
            *question = w->LabelText->text();
            // The question is copied before this key press, since the press ends the dialog.
            QTest::keyClick(w, key);
        });
    };
    QString question;
    answer(Qt::Key_Escape, &question);
    f->DelRecord();
    EXPECT_EQ(question, QStringLiteral("Удалить запись?"));
    EXPECT_EQ(rows->RecordCount(), 3);
    EXPECT_FALSE(f->DocIsChanged());

    // Only the current row goes, 3 rows to 2, and the document counts as changed only now; the
    // refused deletion left it unchanged.
    answer(Qt::Key_Return, &question);
    f->DelRecord();
    EXPECT_EQ(rows->RecordCount(), 2);
    EXPECT_TRUE(f->DocIsChanged());

    // The marked rows go together, whichever row is current.
    rows->First();
    // Marks are kept by the row's IDPRIMARY as text, not by its position. Both remaining rows get
    // marked, so one confirmed deletion takes the count from 2 to 0, and the question changes to
    // the plural.
    f->Selection->SetIsSelected(rows->FieldByName(QStringLiteral("IDPRIMARY"))->AsString(), true);
    rows->Next();
    f->Selection->SetIsSelected(rows->FieldByName(QStringLiteral("IDPRIMARY"))->AsString(), true);
    answer(Qt::Key_Return, &question);
    f->DelRecord();
    EXPECT_EQ(question, QStringLiteral("Удалить записи?"));
    EXPECT_EQ(rows->RecordCount(), 0);
    // The marks have to go with their rows, otherwise the selection would still hold keys of rows
    // that no longer exist.
    EXPECT_EQ(f->Selection->SelectionCount(), 0);
    // The document is still changed and no answer is armed, so a question on closing would have
    // nobody to answer it.
    f->SetNoDialog(true);
    f->close();
}

TEST_F(OutInvoiceFormDbTest, TheCardIndexOpensOnceLockedToTheInvoicesStorage)
{
    auto* f = new TOutInvoiceForm;
    // The card index is locked to the invoice's storage, so its action stays disabled until an
    // invoice is open.
    EXPECT_FALSE(f->ActionKart->isEnabled());
    f->Open(0, value(QStringLiteral("select id from out_invoices where number_doc = 3")));
    ASSERT_TRUE(f->IsOpened());
    ASSERT_TRUE(f->ActionKart->isEnabled());
    f->ActionKart->trigger();
    TCardsForm* cards = f->CardsForm();
    ASSERT_NE(cards, nullptr);
    cards->NoSave = true;
    // The card window is still loading when trigger() returns, so events are pumped in slices of
    // up to 20 ms until it stops running. The time limit turns a load that never ends into a
    // failed check below instead of a hang.
    QElapsedTimer waited;
    waited.start();
    while (cards->IsRunning() && waited.elapsed() < kTestEventWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(cards->IsRunning());
    EXPECT_TRUE(cards->isVisible());
    EXPECT_EQ(cards->GetIDStorage(), value(QStringLiteral("select id from orgs where code = 'ST1'")));
    // Only the storage is locked; the organisation filter stays usable.
    EXPECT_FALSE(cards->EditStorage->isEnabled());
    EXPECT_TRUE(cards->EditOrgFirst->isEnabled());
    EXPECT_TRUE(cards->ActionChoose->isVisible());
    EXPECT_TRUE(cards->IsOpened());
    // Pressed again, the same window comes up.
    f->ActionKart->trigger();
    EXPECT_EQ(f->CardsForm(), cards);
    cards->close();
    f->SetNoDialog(true);
    f->close();
}

TEST_F(OutInvoiceFormDbTest, TheVatControlPaintsRowsOfTheCheckedRatesWhiteOnRed)
{
    auto* f = new TOutInvoiceForm;
    f->Open(0, value(QStringLiteral("select id from out_invoices where number_doc = 3")));
    ASSERT_TRUE(f->IsOpened());
    TDataSet* rows = f->GridRSNakl->DataSet();
    rows->First();
    // Puts a known 10% rate in place, so the colours below don't depend on the rates of the demo
    // goods.
    f->Document().SetNDS(10);
    auto action = [f](const char* name) { return f->MenuNDSControl->findChild<QAction*>(QLatin1String(name)); };
    // Checked up front because the lambda returns null for an unknown name and the lines below
    // dereference its result directly.
    for (const char* name : {"NNdsControlNone", "NNDSControl0", "NNDSControl10", "NNDSControl18"}) ASSERT_NE(action(name), nullptr);
    EXPECT_TRUE(action("NNdsControlNone")->isChecked());
    // Calls the grid's colour handler directly for the NAME cell of the current row, starting from
    // the window colour and a default font. It returns background and font colour, so nothing has
    // to be drawn or compared as pixels.
    auto paint = [f, rows] {
        TCellFont font;
        TColor bg = clWindow;
        f->GridRSNakl->OnGetCellParams(f->GridRSNakl, rows->FieldByName(QStringLiteral("NAME")), font, bg, false);
        return std::pair{bg, font.Color};
    };
    // The row's ordinary look is taken as the baseline instead of assuming plain window colours;
    // it only must not already be white on red, or the checks below would prove nothing.
    const auto plain = paint();
    ASSERT_NE(plain, (std::pair{TColor(clRed), TColor(clWhite)}));
    // Other rates leave a 10% row alone; 10% paints it.
    action("NNDSControl0")->setChecked(true);
    action("NNDSControl18")->setChecked(true);
    // Checking a rate unchecks "Нет", while several rates may stay checked together.
    EXPECT_FALSE(action("NNdsControlNone")->isChecked());
    EXPECT_EQ(paint(), plain);
    action("NNDSControl10")->setChecked(true);
    EXPECT_EQ(paint(), (std::pair{TColor(clRed), TColor(clWhite)}));
    // "Нет" clears the rates.
    action("NNdsControlNone")->setChecked(true);
    // The exclusion works the other way as well: all three rates are cleared, and the row gets its
    // baseline colours back.
    for (const char* name : {"NNDSControl0", "NNDSControl10", "NNDSControl18"}) EXPECT_FALSE(action(name)->isChecked());
    EXPECT_EQ(paint(), plain);
    f->SetNoDialog(true);
    f->close();
}
