// The outgoing invoice window's commands on the demo shop: "Создать", the
// buyer's pay period, contract and account, "Сохранить"; the cell editor;
// the selection and "Раздробить"; the contract dialog.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "db/demo/DemoData.h"
#include "docs_common/EmptyDateEdit.h"
#include "core/gui/ToolbarHelper.h"
#include "docs_out/OutInvoiceExporters.h"
#include "docs_out/gui/ContractsOutForm.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "marking/gui/EditMarksListForm.h"
#include "goods/gui/GetNNKartForm.h"
#include "goods/gui/GetNNKolForm.h"
#include "goods/gui/GoodsRefForm.h"
#include "goods/gui/SearchInBadSeriesForm.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/UserProgram.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

// Drives the outgoing invoice window as a user would, through its actions, cell editors, menus and
// buttons, and checks the outcome in the window, its row table and the demo database. Modal
// dialogs are answered by a WhenModal handler, which has to be set before the call that opens the
// dialog, because that call returns only once the dialog has closed. Other questions go to
// functions assigned to the window. Several tests change program-wide state, such as the logged-on
// user, the main form or the exporters, and set it back themselves.
class OutInvoiceCommandsFormDbTest : public OutInvoiceFormFixture {
protected:
    // A window holding a new saved invoice of the hospital with one unit of the first two batches.
    TOutInvoiceForm* savedInvoiceWindow()
    {
        auto* f = newInvoiceWindow();
        f->SetIDORG(id(QStringLiteral("select id from orgs where code = 'CL1'")));
        // Both %1 marks take the same number, so "rows 1 to 1" and then "rows 2 to 2" each give
        // exactly one batch.
        for (int n : {1, 2})
            f->AddIDInInvoicesRows(id(QStringLiteral("select id from in_invoices_rows order by id rows %1 to %1").arg(n)), TRational(1),
                                   Currency::FromInt(10));
        // Saving here gives the invoice an ID and leaves the window without pending changes, which
        // the tests that start from it rely on.
        f->ActionSave->trigger();
        return f;
    }
    // Gives the position of the field's column among the grid's columns, or -1 when there is none.
    // The tests use the result both for SetSelectedIndex() and as a model column.
    int column(TOutInvoiceForm* f, const char* Field)
    {
        for (int i = 0; i < f->GridRSNakl->Columns().Count(); ++i)
            if (f->GridRSNakl->Columns()[i]->FieldName() == QLatin1String(Field)) return i;
        return -1;
    }
};

TEST_F(OutInvoiceCommandsFormDbTest, NewInvoiceTakesTheBuyersTermsContractAndAccountAndSaves)
{
    auto* f = new TOutInvoiceForm;
    f->show();
    f->SetIDStorage(id(QStringLiteral("select id from orgs where code = 'ST1'")));
    f->EditDocReason->setCurrentIndex(f->EditDocReason->findText(QStringLiteral("Оптовая продажа")));
    f->ActionNew->trigger();
    ASSERT_TRUE(f->IsOpened()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    // The ID stays 0 until the first save; the same test checks after ActionSave that it is no
    // longer 0.
    EXPECT_EQ(f->GetActiveID(), 0);
    EXPECT_FALSE(f->EditNumberDoc->text().isEmpty());
    EXPECT_EQ(f->EditDateDoc->date(), QDate::currentDate());

    // The buyer: summer all year without season dates, so 30 days.
    const int64_t hospital = id(QStringLiteral("select id from orgs where code = 'CL1'"));
    f->SetIDORG(hospital);
    EXPECT_EQ(f->editSrokDays->text(), QStringLiteral("30"));
    EXPECT_EQ(DateTimeToQDate(f->SROKEdit->Value()), QDate::currentDate().addDays(30));
    EXPECT_EQ(f->LabSentTypeORG->text(), QStringLiteral("Прямой"));
    // The term and its date are tied together: without days there is no date, and 0 stands for the
    // empty date.
    f->editSrokDays->clear();
    EXPECT_EQ(f->SROKEdit->Value(), 0);

    // The contract names an account: the document had none, so it takes it.
    const int64_t contract = id(QStringLiteral("select id from out_orgs_contracts where number_doc = 'Д-17/26'"));
    // Stands in for the contract dialog and checks what the window hands over: no editing, no
    // current contract yet, and the buyer just set.
    f->SelectContract = [&](bool editable, int64_t current, int64_t org) {
        EXPECT_FALSE(editable);
        EXPECT_EQ(current, 0);
        EXPECT_EQ(org, hospital);
        return contract;
    };
    f->EditContractsButtonClick();
    EXPECT_EQ(f->EditContracts->text(), QStringLiteral("Д-17/26 (поставка лекарственных средств) от 12.01.2026"));
    // The expected account is read from the database, so the test does not depend on the number in
    // the demo data.
    const QString account = value(QStringLiteral("select account from orgs_accounts where id_orgs = :o"), {Variant(hospital)}).ToString();
    EXPECT_EQ(f->EditOrgsAccounts->text(), account);  // no comments: the number alone
    // Another account chosen stays when the contract is chosen again.
    f->SelectAccount = [](int64_t, int64_t) { return int64_t(0); };
    // The replaced choice returned 0, meaning no account, so the field has to become empty rather
    // than keep the old number.
    f->EditOrgsAccountsButtonClick();
    EXPECT_TRUE(f->EditOrgsAccounts->text().isEmpty());

    // "+1" and the shipping date follow the document date.
    f->SetInvoiceDateShipping(0);
    EXPECT_FALSE(f->CheckShipping->isChecked());
    // Checking the box takes over the document date, which is still today at this point.
    f->CheckShipping->click();
    EXPECT_EQ(DateTimeToQDate(f->InvoiceDateShipping()), QDate::currentDate());
    f->ActionAddDay->trigger();
    EXPECT_EQ(f->EditDateDoc->date(), QDate::currentDate().addDays(1));
    // Both dates move together: the document date goes from today to tomorrow, and the shipping
    // date goes with it because it is set.
    EXPECT_EQ(DateTimeToQDate(f->InvoiceDateShipping()), QDate::currentDate().addDays(1));
    EXPECT_TRUE(f->CheckShipping->isChecked());
    // The second click unchecks the box, and the shipping date goes back to 0.
    f->CheckShipping->click();
    EXPECT_EQ(f->InvoiceDateShipping(), 0);
    f->SetDateDoc(QDateToDateTime(QDate::currentDate()));

    f->AddIDInInvoicesRows(id(QStringLiteral("select id from in_invoices_rows order by id rows 1")), TRational(2), Currency::FromInt(10));
    // Emptied so that the check below sees only what the save reports.
    alerts.texts.clear();
    f->ActionSave->trigger();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Расходная накладная: Накладная сохранена"))) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(f->GetActiveID(), 0);
    EXPECT_FALSE(f->DocIsChanged());
    // Read from the stored invoice, not from the window: the contract chosen earlier must have
    // reached the database.
    EXPECT_EQ(id(QStringLiteral("select id_out_orgs_contracts from out_invoices where id = :id"), {Variant(f->GetActiveID())}), contract);
    EXPECT_TRUE(f->ActionSave->isEnabled());

    // "Создать" while a changed document is open and the user cancels the question: nothing else happens.
    const int64_t saved = f->GetActiveID();
    // Raised by hand, since the invoice has just been saved and ActionNew would otherwise have
    // nothing to ask about.
    f->SetDocIsChanged(true);
    WhenModal<TConfirmForm1>([](TConfirmForm1* w) { w->BtnIgnore->click(); });
    f->ActionNew->trigger();
    EXPECT_EQ(f->GetActiveID(), saved);
    // The flag was raised only for the question above; nothing in the invoice was really changed.
    f->SetDocIsChanged(false);
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, NewSaleOffersOutgoingReasonsBuyersAndShowsTheLoggedOnUser)
{
    TFBUserProgram& user = CurrentUser();
    // CurrentUser() gives a reference to the program's one user, so the old names are copied
    // before they are overwritten.
    const QString oldName = user.UserName, oldLogin = user.FUserName;
    user.UserName = QStringLiteral("Кассир");
    user.FUserName = QStringLiteral("SYSDBA");
    auto* f = newSaleWindow(false);
    // The names are put back as soon as the window is built, before the first ASSERT could leave
    // the test. The label checked below must therefore have taken its text during construction.
    user.UserName = oldName;
    user.FUserName = oldLogin;
    ASSERT_TRUE(f->IsOpened()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    // The program's user, not the database login.
    EXPECT_EQ(f->LabUserName->text(), QStringLiteral("Кассир"));
    // The buyer's long name shows from its beginning.
    f->SetIDORG(id(QStringLiteral("select id from orgs where code = 'CL1'")));
    EXPECT_EQ(f->EditOrg->cursorPosition(), 0);

    // Only reasons of outgoing documents.
    EXPECT_GE(f->EditDocReason->findText(QStringLiteral("Перемещение")), 0);
    // findText() gives -1 for a text that is not in the list, so this proves the reason is not
    // offered at all.
    EXPECT_EQ(f->EditDocReason->findText(QStringLiteral("Поступление от поставщика")), -1);
    EXPECT_EQ(f->EditDocReason->findText(QStringLiteral("Возврат от покупателя")), -1);

    // The recipient's list follows the reason: buyers for a sale, storages
    // for a transfer, suppliers for a return.
    auto* org = f->EditOrg->findChild<TznRefElement*>();
    // The reference element is a child of the recipient's edit field; its default filter actions
    // tell which organisations the user will be offered.
    ASSERT_NE(org, nullptr);
    for (auto [reason, filter] : {std::pair{"Оптовая продажа", "FilterIsOutOrgs"}, std::pair{"Перемещение", "FilterIsStorage"},
                                  std::pair{"Возврат поставщику", "FilterIsInOrgs"}}) {
        f->EditDocReason->setCurrentIndex(f->EditDocReason->findText(QString::fromUtf8(reason)));
        // Both sides are upper-cased, so the comparison does not depend on how the action names
        // are spelled in letter case.
        EXPECT_EQ(org->GetDefaultSelectFilterActions().join(u',').toUpper(), QString::fromLatin1(filter).toUpper()) << reason;
    }
    f->SetDocIsChanged(false);

    // A stored document keeps a reason that is not an outgoing one.
    const int64_t receipt = id(QStringLiteral("select id from out_invoices order by id rows 2 to 2"));
    // Remembered because the next statements change the reason of a stored demo invoice, which has
    // to be put back.
    const int64_t oldReason = id(QStringLiteral("select id_doc_reasons from out_invoices where id = :id"), {Variant(receipt)});
    const int64_t in = id(QStringLiteral("select id from doc_reasons where code = 'RETIN'"));
    DM()->ExecSQL(QStringLiteral("update out_invoices set id_doc_reasons = :r where id = :id"), {Variant(in), Variant(receipt)});
    // The document is loaded only after the update, so the window meets a reason that its own list
    // does not offer.
    f->SetActiveID(receipt);
    ASSERT_TRUE(f->IsOpened());
    EXPECT_EQ(f->EditDocReason->currentText(), QStringLiteral("Возврат от покупателя"));
    // The window has already read the document, so the old reason can be restored before the
    // layout checks.
    DM()->ExecSQL(QStringLiteral("update out_invoices set id_doc_reasons = :r where id = :id"), {Variant(oldReason), Variant(receipt)});

    // At its own size every header field shows (none is pushed behind a bar's extension button).
    f->resize(f->sizeHint());
    // Lets the tool bars lay themselves out for the new size; before that the visibility of their
    // fields would still be that of the old size.
    QCoreApplication::processEvents();
    for (QWidget* w : std::initializer_list<QWidget*>{f->EditOrg, f->EditDocReason, f->EditConsignee, f->EditContracts,
                                                       f->EditOrgsAccounts, f->EditManager, f->EditInfoPreq})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();

    // Every column title fits its column.
    const QHeaderView* h = f->GridRSNakl->horizontalHeader();
    // The header keeps a margin on both sides of a title, hence the factor of 2.
    const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int i = 0; i < f->GridRSNakl->Columns().Count(); ++i) {
        const TznColumn* c = f->GridRSNakl->Columns()[i];
        // A column with a lower caption is measured by that one; otherwise its ordinary caption
        // counts.
        const QString title = c->Title.LowerCaption().isEmpty() ? c->Title.Caption : c->Title.LowerCaption();
        // The text's width and both margins must not exceed the column's width, otherwise the
        // title would be cut.
        EXPECT_LE(h->fontMetrics().horizontalAdvance(title) + margins, f->GridRSNakl->columnWidth(i)) << title.toStdString();
    }
    f->SetNoDialog(true);
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, CellEditorChangesQuantityAndPriceAndRefusesText)
{
    auto* f = savedInvoiceWindow();
    ASSERT_TRUE(f->IsOpened());
    TClientDataSet& t = f->Document().TaThis;
    t.First();
    const int qcol = column(f, "QUANTITY_STRING");
    ASSERT_GE(qcol, 0);
    // The selected column decides which editor a typed key opens: here the text editor, further
    // down the percent and price dialogs.
    f->GridRSNakl->SetSelectedIndex(qcol);
    // Text that is not a number leaves the row as it was.
    WhenModal<TGetValStringForm>([](TGetValStringForm* w) {
        // The key that opened the editor is already in it as its first character.
        EXPECT_EQ(w->Edit->text(), QStringLiteral("x"));
        w->Edit->setText(QStringLiteral("два"));
        QTest::keyClick(w->Edit, Qt::Key_Return);
    });
    // This call returns only after the handler above has closed the editor, so the row can be
    // checked straight after it.
    QTest::keyClick(f->GridRSNakl, Qt::Key_X);
    EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 1);
    EXPECT_FALSE(f->DocIsChanged());
    WhenModal<TGetValStringForm>([this, f](TGetValStringForm* w) {
        EXPECT_EQ(w->Edit->text(), QStringLiteral("2"));
        // Gives the windows time to paint before the picture is taken.
        QTest::qWait(300);
        shot(f, QStringLiteral("out_invoice_cell_editor.png"));
        QTest::keyClick(w->Edit, Qt::Key_Return);
    });
    // The 2 typed over the cell is at once the editor's text, and Return accepts it: the quantity
    // goes from 1 to 2.
    QTest::keyClick(f->GridRSNakl, Qt::Key_2);
    EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 2);
    EXPECT_TRUE(f->DocIsChanged());

    // 5% on the price 10.00 without rounding: 10.50 for the retail price.
    const int pcol = column(f, "PERCENT");
    ASSERT_GE(pcol, 0);
    f->GridRSNakl->SetSelectedIndex(pcol);
    WhenModal<TGetValForm>([](TGetValForm* w) {
        EXPECT_EQ(w->EditValue->text(), QStringLiteral("5"));
        // Index 0 is the mode without rounding. It is chosen explicitly because the dialog may
        // start with a remembered mode.
        w->EditRovn->setCurrentIndex(0);
        QTest::keyClick(w->EditValue, Qt::Key_Return);
    });
    QTest::keyClick(f->GridRSNakl, Qt::Key_5);
    // 10.00 plus 5% is 10.00 + 0.50 = 10.50.
    EXPECT_EQ(t.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency(), Currency::FromDouble(10.5));
    // The mode is remembered for the column.
    EXPECT_EQ(AppIniFile()->ReadInteger(QStringLiteral("TOutInvoiceForm"), QStringLiteral("GetValEditRovnPERCENT"), -1), 0);

    // The price typed over its cell; the sum follows (2 × 12.50).
    f->GridRSNakl->SetSelectedIndex(column(f, "PRICE"));
    WhenModal<TGetVal1Form>([](TGetVal1Form* w) {
        EXPECT_EQ(w->EditValue->text(), QStringLiteral("1"));
        // Replaces the typed 1 as a whole; the price is entered with a decimal comma.
        w->EditValue->setText(QStringLiteral("12,5"));
        QTest::keyClick(w->EditValue, Qt::Key_Return);
    });
    QTest::keyClick(f->GridRSNakl, Qt::Key_1);
    EXPECT_EQ(t.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromDouble(12.5));
    EXPECT_EQ(t.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency(), Currency::FromInt(25));
    f->SetDocIsChanged(false);
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, DigitInTheCodeOfAnEmptyInvoiceTypesTheGoodsCodeAndPicksABatch)
{
    auto* f = newInvoiceWindow();
    ASSERT_TRUE(f->IsOpened());
    f->SetIDORG(id(QStringLiteral("select id from orgs where code = 'CL1'")));
    // The code is taken from the goods of the first received batch, so there is something to pick
    // in the batch dialog.
    const QString code = value(QStringLiteral("select g.code from in_invoices_rows r join goods g on g.id = r.id_goods order by r.id rows 1")).ToString();
    f->GridRSNakl->SetSelectedIndex(column(f, "CODE_GOODS"));
    // Set only inside the batch dialog's handler, so it shows that the second dialog really
    // opened.
    bool picked = false;
    WhenModal<TGetValStringForm>([&](TGetValStringForm* w) {
        EXPECT_EQ(w->Edit->text(), code.left(1));
        w->Edit->setText(code);
        // This handler is set from within the first one, because the batch dialog opens while
        // Return in the code editor is still being handled. The captured locals stay valid, as the
        // key press that starts it all has not yet returned.
        WhenModal<TGetNNKolForm>([&](TGetNNKolForm* k) {
            picked = true;
            ASSERT_FALSE(k->TaThis.IsEmpty());
            k->TaThis.First();
            // The quantity is written into the dialog's table as if typed there, 1 over 1. Post()
            // has to come before accept(), or the edit would still be pending when the dialog
            // closes.
            k->TaThis.Edit();
            k->TaThis.FieldByName(QStringLiteral("THQUANTITY"))->SetAsLargeInt(1);
            k->TaThis.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->SetAsInteger(1);
            k->TaThis.Post();
            k->accept();
        });
        QTest::keyClick(w->Edit, Qt::Key_Return);
    });
    // Only the first character of the code is typed into the cell; the handler then replaces it
    // with the full code.
    QTest::keyClick(f->GridRSNakl, code.at(0).toLatin1());
    EXPECT_TRUE(picked);
    // One row proves that the code led to goods, the goods to a batch, and the batch to the
    // invoice.
    ASSERT_EQ(f->Document().TaThis.RecordCount(), 1) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f->GetCODEGoods(), code);
    // "2" in "Кол-во", then "Сохранить".
    f->GridRSNakl->SetSelectedIndex(column(f, "QUANTITY_STRING"));
    WhenModal<TGetValStringForm>([](TGetValStringForm* w) { QTest::keyClick(w->Edit, Qt::Key_Return); });
    QTest::keyClick(f->GridRSNakl, Qt::Key_2);
    EXPECT_EQ(f->Document().TaThis.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 2);
    alerts.texts.clear();
    f->ActionSave->trigger();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Расходная накладная: Накладная сохранена"))) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, SelectedRowGoesIntoANewInvoiceWindow)
{
    // The program's main window with its work area.
    QMainWindow main;
    main.setCentralWidget(new QMdiArea(&main));
    main.resize(1280, 800);
    main.show();
    SetMainForm(&main);
    // Declared after main, so it is destroyed before it: the program lets go of the main form
    // before that window dies, even when an ASSERT leaves the test early.
    struct Unset {
        ~Unset() { SetMainForm(nullptr); }
    } unset;
    auto* f = savedInvoiceWindow();
    // Places the source in the work area, so that its parent widget below is the frame whose
    // position is compared.
    ApplyChildFormStyle(f);
    ASSERT_TRUE(f->IsOpened());
    const int64_t source = f->GetActiveID();
    ASSERT_NE(source, 0);
    // Unsaved changes refuse the division.
    f->SetDocIsChanged(true);
    alerts.texts.clear();
    // The refusal shows twice, as the false result and as the message.
    EXPECT_FALSE(f->DivNakl(0, {}, false));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Сначала накладную необходимо сохранить")));
    f->SetDocIsChanged(false);

    // Selects one of the two rows. The division then leaves one row in the source and puts one in
    // the new invoice.
    f->Document().TaThis.Last();
    f->NSelectClick();
    EXPECT_EQ(f->SelectedCount(), 1);
    ASSERT_TRUE(f->DivNakl(0, {}, false)) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    // The window made by the division is reached through this list, as DivNakl() itself returns
    // only success or failure.
    ASSERT_EQ(f->DividedForms.size(), 1);
    TOutInvoiceForm* made = f->DividedForms[0];
    EXPECT_TRUE(made->IsOpened());
    EXPECT_NE(made->GetActiveID(), source);
    EXPECT_EQ(made->Document().TaThis.RecordCount(), 1);
    EXPECT_EQ(f->Document().TaThis.RecordCount(), 1);
    EXPECT_EQ(f->SelectedCount(), 0);  // the reopened source marks none of its rows
    // A window of the work area beside the source, not a loose one.
    ASSERT_TRUE(IsMDIChild(made));
    // The frames are compared, not the forms inside them: the new one lies 40 pixels to the right
    // of the source.
    EXPECT_EQ(made->parentWidget()->geometry().x(), f->parentWidget()->geometry().x() + 40);
    made->close();
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, RowAndBarCommandsRefuseWhatTheyCannotDo)
{
    auto* f = new TOutInvoiceForm;
    f->show();
    // No document is open yet, so each of these three commands can only give its message.
    f->ActionBadSeriesAllExecute();
    f->NDvigNNClick(false);
    f->SpButtonDivNaklClick();
    // The whole list is compared, so the order of the messages counts and a further one would fail
    // the test.
    EXPECT_EQ(alerts.texts, (QStringList{QStringLiteral("Необходимо сначала открыть данные, по которым будет проходить запрос"),
                                         QStringLiteral("Таблица не активна"), QStringLiteral("Накладная не открыта!")}));
    f->close();
    f = savedInvoiceWindow();
    alerts.texts.clear();
    f->NDvigNNClick(false);  // no movement window in this program
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Неизвестная форма TDvigNNForm\r\nОбратитесь в техподдержку!")});
    // The whole-document scan of rows without rejected series (the demo
    // shop's letter names the first batch: taken away here).
    DM()->Statements().ExecSQLByName(QStringLiteral("delete from bad_series"), {}, {});
    alerts.texts.clear();
    f->ActionBadSeriesAllExecute();
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("!: Забракованных серий не найдено")});
    // The tool-bar menu lists the bars but the fixed one.
    QMenu m;
    // The menu is filled without being shown, so its entries can be read without a popup waiting
    // for the user.
    f->PopupMenuToolBarsPopup(&m);
    QStringList items;
    for (QAction* a : m.actions()) items << a->text();
    EXPECT_TRUE(items.contains(QStringLiteral("Договор")));
    EXPECT_FALSE(items.contains(QStringLiteral("Накладная")));
    EXPECT_EQ(f->LabWaybillInfoNum->text(), QStringLiteral("-"));
    // No exporter is registered in this program: the export button stays hidden.
    auto* exportButton = f->findChild<QWidget*>(QStringLiteral("SpButtonExport"));
    // Checked first because a renamed button would otherwise be read through a null pointer in the
    // next line.
    ASSERT_NE(exportButton, nullptr);
    EXPECT_FALSE(exportButton->isVisible());
    // Sorting by name, and again by name, keeps one index.
    f->SetSortedIndex(3);
    f->SetSortedIndex(3);
    EXPECT_EQ(f->Document().TaThis.IndexName(), QStringLiteral("NAME"));
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, ContractDialogListsTheBuyersContractsAndKeepsAnEmptyList)
{
    const int64_t hospital = id(QStringLiteral("select id from orgs where code = 'CL1'"));
    const int64_t newest = id(QStringLiteral("select id from out_orgs_contracts where number_doc = 'Д-17/26'"));
    const int64_t older = id(QStringLiteral("select id from out_orgs_contracts where number_doc = 'Д-4/25'"));
    auto* f = new TOutInvoiceForm;
    f->resize(1100, 500);
    f->show();
    WhenModal<TGetContractsOutForm>([&](TGetContractsOutForm* w) {
        // With the first argument false the organisation is fixed: the list stays with the buyer
        // passed in.
        EXPECT_FALSE(w->EditOrg->isEnabled());
        EXPECT_EQ(w->Query.RecordCount(), 2);
        // The dialog opens on the contract passed as the current one, although the list itself
        // begins with the newest.
        EXPECT_EQ(w->Query.FieldByName(QStringLiteral("ID"))->AsLargeInt(), older);  // the current one
        w->Query.First();
        EXPECT_EQ(w->Query.FieldByName(QStringLiteral("ID"))->AsLargeInt(), newest);  // newest first
        w->BtnOK->click();
    });
    // The handler moved to the first row before pressing OK, so the result is the newest contract
    // and not the one passed in.
    EXPECT_EQ(SelectContractOut(false, older, hospital), newest);
    // The invoice window with its contract dialog.
    f->close();
    f = savedInvoiceWindow();
    WhenModal<TGetContractsOutForm>([&](TGetContractsOutForm* w) {
        w->move(f->x() + 200, f->y() + 150);
        // The picture waits until the dialog has been drawn. The handler returns at once and the
        // dialog stays open until the timer presses OK; with w as its context, the timer cannot
        // fire after the dialog is gone.
        QTimer::singleShot(300, w, [this, w] {
            shot(w, QStringLiteral("out_invoice_contracts.png"));
            w->BtnOK->click();
        });
    });
    f->EditContractsButtonClick();
    // The field goes on with the subject and the date; the first seven characters are exactly the
    // number.
    EXPECT_EQ(f->EditContracts->text().left(7), QStringLiteral("Д-17/26"));
    f->SetDocIsChanged(false);

    // A buyer without contracts: "Выбрать" warns and keeps the dialog; "Без выбора" gives none.
    const int64_t other = id(QStringLiteral("select id from orgs where code = 'ST2'"));
    WhenModal<TGetContractsOutForm>([&](TGetContractsOutForm* w) {
        EXPECT_TRUE(w->Query.IsEmpty());
        // OK on an empty list must not close the dialog, so the handler goes on with the same
        // window and has to leave it by another button.
        w->BtnOK->click();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Таблица договоров пуста")));
        w->BtnNone->click();
    });
    // The result is 0 although a current contract was passed: choosing none is an answer and
    // differs from cancelling.
    EXPECT_EQ(SelectContractOut(true, newest, other), 0);
    // Cancel keeps the current contract; no organisation lists every contract.
    WhenModal<TGetContractsOutForm>([&](TGetContractsOutForm* w) {
        EXPECT_EQ(w->Query.RecordCount(), 2);
        w->BtnCancel->click();
    });
    // Cancelling gives back the contract that was passed in, here the older one, whatever row the
    // list stands on.
    EXPECT_EQ(SelectContractOut(true, older, 0), older);
    f->close();
}

namespace {
// Destroys the windows closed so far (they free themselves later).
void freeClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
// Finds an entry by its text without regard to case, or gives nullptr, which the tests also use to
// prove that an entry is not offered.
QAction* menuItem(QMenu* Menu, const QString& Text)
{
    for (QAction* a : Menu->actions())
        if (a->text().compare(Text, Qt::CaseInsensitive) == 0) return a;  // the shop's settings keep keys upper-cased
    return nullptr;
}
}  // namespace

TEST_F(OutInvoiceCommandsFormDbTest, HeaderBarsKeepTheUsersLayoutAcrossReasonsAndWindows)
{
    // A layout file of this test's own (the other tests' windows write theirs meanwhile).
    QTemporaryDir folder;
    SetAppFileName(folder.path() + QStringLiteral("/orvcash"));
    auto* f = new TOutInvoiceForm;
    f->resize(1100, 500);
    f->show();
    // Looks a bar up by object name in the given window, so that the same check can be put to the
    // first and the second window.
    auto bar = [](TOutInvoiceForm* w, const char* name) { return w->findChild<QToolBar*>(QString::fromLatin1(name)); };
    ASSERT_NE(GetToolBarHelper(bar(f, "ToolBarButtons")), nullptr);
    QMenu m;
    f->PopupMenuToolBarsPopup(&m);
    for (const char* fixed : {"Накладная", "Дата накладной", "Номер накладной", "От кого", "Кому", "Дата отгрузки"})
        EXPECT_EQ(menuItem(&m, QString::fromUtf8(fixed)), nullptr) << fixed;
    QAction* contract = menuItem(&m, QStringLiteral("Договор"));
    ASSERT_NE(contract, nullptr);
    EXPECT_TRUE(contract->isChecked());
    // Unchecking the entry hides its bar at once, and this is the user's choice that has to last.
    contract->trigger();
    EXPECT_TRUE(bar(f, "ToolBarContract")->isHidden());
    // A fixed bar hidden by other means comes back in the next window.
    bar(f, "ToolBarKomu")->hide();
    // A new reason rebuilds its bars and keeps the user's.
    f->EditDocReason->setCurrentIndex(f->EditDocReason->findText(QStringLiteral("Перемещение")));
    // The new reason was chosen after the bar was hidden, so showing it again would mean the
    // user's layout had been lost.
    EXPECT_TRUE(bar(f, "ToolBarContract")->isHidden());
    f->close();
    // The first window is destroyed before the second is built, so what the second one shows comes
    // from the stored layout.
    freeClosedWindows();

    auto* g = new TOutInvoiceForm;
    g->show();
    EXPECT_TRUE(bar(g, "ToolBarContract")->isHidden());
    // This bar was also hidden when the first window closed, but it is a fixed one and must be
    // shown again.
    EXPECT_FALSE(bar(g, "ToolBarKomu")->isHidden());
    QMenu m2;
    g->PopupMenuToolBarsPopup(&m2);
    ASSERT_NE(menuItem(&m2, QStringLiteral("Договор")), nullptr);
    // The menu has to agree with the bar: hidden means unchecked, otherwise the next click would
    // do the opposite of what the user expects.
    EXPECT_FALSE(menuItem(&m2, QStringLiteral("Договор"))->isChecked());
    g->close();
    freeClosedWindows();
    // The folder is removed at the end of this test, so the program must no longer take it as its
    // own place.
    SetAppFileName(QString());
}

TEST_F(OutInvoiceCommandsFormDbTest, ExportScriptsRunOnASavedInvoiceAndTheButtonRepeatsTheLastExport)
{
    // One record for each call of the script exporter. Rows is -1 when no data set was passed, to
    // tell that from an empty one with 0 rows.
    struct Call {
        int64_t Invoice;
        QString File, Name;
        int Rows;
    };
    QList<Call> calls;
    // This and reopen are captured by reference, so changing them between two exports changes what
    // the next export answers.
    QString scriptError;
    bool reopen = false;
    SetOutInvoiceScriptExporter([&](int64_t Invoice, const QString& File, const QString& Name, TDataSet* Rows, bool& NeedReopen) {
        calls << Call{Invoice, File, Name, Rows ? Rows->RecordCount() : -1};
        NeedReopen = reopen;
        return scriptError;
    });
    QList<QList<int64_t>> autos;
    SetOutInvoicesAutoExporter([&](const QList<int64_t>& IDs) {
        // An empty answer from the exporter means success; the window then reports that the
        // invoice was saved.
        autos << IDs;
        return QString();
    });
    // Written before the window is made, whose export menu is expected to list it: the key is the
    // entry's text, the value the script's file name.
    DM()->Ini()->WriteString(QStringLiteral("export_invoice_scripts"), QStringLiteral("В аптеку"), QStringLiteral("pharmacy.pas"));
    auto* f = savedInvoiceWindow();
    // Wide enough for the whole toolbar (an earlier test closed the window narrow, and it comes back so).
    f->resize(1600, 700);
    QCoreApplication::processEvents();
    ASSERT_NE(f->SpButtonExport, nullptr);
    EXPECT_TRUE(f->SpButtonExport->isVisibleTo(f));
    QAction* script = menuItem(f->ExportPopup, QStringLiteral("В аптеку"));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->toolTip(), QStringLiteral("pharmacy.pas"));
    // A changed invoice only warns, yet the item becomes the button's.
    f->SetDocIsChanged(true);
    alerts.texts.clear();
    // The refused export still counts as the last one chosen, which the click on the button shows
    // further down.
    script->trigger();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(alerts.texts,
              QStringList{QStringLiteral("Накладная должна быть предварительно сохранена\rСохраните накладную и повторите операцию.")});
    f->SetDocIsChanged(false);
    alerts.texts.clear();
    // The button was never given a script directly; it repeats the entry triggered while the
    // invoice was still marked as changed.
    f->SpButtonExport->click();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Invoice, f->GetActiveID());
    EXPECT_EQ(calls[0].File, QStringLiteral("pharmacy.pas"));
    // Compared with the entry's own text, because the settings may have changed the letter case of
    // the key.
    EXPECT_EQ(calls[0].Name, script->text());
    // The exporter gets both rows of the invoice that savedInvoiceWindow() made.
    EXPECT_EQ(calls[0].Rows, 2);
    EXPECT_TRUE(alerts.texts.isEmpty());
    // The script's error is shown; its wish to reopen reopens the invoice.
    scriptError = QStringLiteral("Файл не найден");
    // Only the error text is expected: the list was just found empty, and the exporter's answer is
    // shown behind a fixed beginning.
    script->trigger();
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Ошибка при выполнении скрипта: Файл не найден")});
    scriptError.clear();
    reopen = true;
    // Moves off the first row on purpose. Reopening puts the table back on row 1, so RecNo() shows
    // that it took place.
    f->Document().TaThis.Last();
    script->trigger();
    // One call from the button, one with the error and one with the reopening; the refused attempt
    // is not among them.
    EXPECT_EQ(calls.size(), 3);
    EXPECT_EQ(f->Document().TaThis.RecNo(), 1);
    // The automatic export of the invoice.
    alerts.texts.clear();
    f->NExportAuto->trigger();
    // One call with a list of one ID: the exporter takes several invoices, the window passes its
    // own.
    EXPECT_EQ(autos, (QList<QList<int64_t>>{{f->GetActiveID()}}));
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Накладная сохранена")});
    // The next window's button repeats the automatic export.
    f->close();
    freeClosedWindows();
    auto* g = new TOutInvoiceForm;
    // A new window has not exported anything yet, so its default entry can only come from what the
    // previous window stored.
    ASSERT_NE(g->ExportPopup->defaultAction(), nullptr);
    EXPECT_EQ(g->ExportPopup->defaultAction()->text(), QStringLiteral("Автоэкспорт накладной"));
    g->close();
    freeClosedWindows();
    DM()->Ini()->DeleteKey(QStringLiteral("export_invoice_scripts"), QStringLiteral("В аптеку"));
    // The exporters are program-wide and capture this test's local variables, so they have to be
    // removed before those go out of scope.
    SetOutInvoiceScriptExporter({});
    SetOutInvoicesAutoExporter({});
}

TEST_F(OutInvoiceCommandsFormDbTest, CellButtonsOpenTheRowsMarksWhichTheSaveWritesTheGoodsAndTheRejectedSeries)
{
    auto* empty = new TOutInvoiceForm;
    // No document was opened in this window, so there is no row whose marks could be edited.
    empty->ActionMarksExecute();
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Таблица пуста!\r\nРедактирование марок невозможно.")});
    empty->close();
    auto* f = savedInvoiceWindow();
    const int marksColumn = column(f, "MARKS_COUNT");
    ASSERT_GE(marksColumn, 0);
    // The shortcut acts on the current cell, so the grid needs the focus and the marks column of
    // the first row.
    f->GridRSNakl->setFocus();
    f->GridRSNakl->setCurrentIndex(f->GridRSNakl->model()->index(0, marksColumn));
    // Kept for the query after the save, when the table may stand on another row.
    const int64_t row = f->Document().TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    QTest::keyClick(f->GridRSNakl, Qt::Key_Return, Qt::ControlModifier);  // the cell's button
    TEditMarksListForm* w = MarksListFormOf(f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->LabDoc->text(), QStringLiteral("Расход"));
    auto env = std::make_unique<TRecordingMarksEnv>();
    // The plain pointer is taken before ownership passes to the marks window. It is good only as
    // long as that window keeps this object.
    TRecordingMarksEnv* log = env.get();
    w->SetEnv(std::move(env));
    // The first and third code consist of 01 with 14 digits and 21 with a serial number; the
    // second is 00 with an 18-digit box number. These leading digits are GS1 prefixes and are left
    // out of the stored values.
    QStringList typed{QStringLiteral("010460123456789021ABCDEFGHIJKLM"), QStringLiteral("00123456789012345678"),
                      QStringLiteral("0104601234567890215NOMORE")};
    w->AskCode = [&typed](QString& Code) {
        // Each ActionAdd takes one code from the list, so there must be at least as many codes as
        // additions.
        Code = typed.takeFirst();
        return true;
    };
    for (int i = 0; i < 3; ++i) w->ActionAdd->trigger();
    // Stands on the third mark, which is then deleted. Two marks are left, one of goods and one of
    // a box.
    w->Marks().List.Last();
    w->ActionDelete->trigger();
    // The question went to the recording object instead of a dialog, so the deletion runs without
    // a user.
    EXPECT_TRUE(log->Log.contains(QStringLiteral("confirm: Вы хотите удалить марку из списка?")));
    QStringList listed;
    TClientDataSet& l = w->Marks().List;
    // The list is copied into text now, because the marks window and its table are gone by the
    // time it is compared.
    for (l.First(); !l.Eof(); l.Next())
        listed << l.FieldByName(QStringLiteral("BARCODE"))->AsString() + QLatin1Char('|') + l.FieldByName(QStringLiteral("SGTIN"))->AsString() +
                      QLatin1Char('|') + l.FieldByName(QStringLiteral("BOXNUMBER"))->AsString();
    shot(w, QStringLiteral("out_row_marks.png"));
    w->BtnSave->click();
    // Saving closes the marks window, but it is destroyed only here; after that the invoice window
    // must no longer know it.
    freeClosedWindows();
    EXPECT_EQ(MarksListFormOf(f), nullptr);
    // The name's and the series' buttons: the goods directory and the rejected-series search.
    RegisterGoodsRefForms();
    // A form that is not registered gives only a message, as the movement window does in
    // RowAndBarCommandsRefuseWhatTheyCannotDo.
    RegisterSearchInBadSeriesForm();
    // The windows opened by the cell buttons are not handed back, so they are looked for by object
    // name among all widgets.
    auto opened = [](const char* name) {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String(name)) return true;
        return false;
    };
    for (const char* field : {"NAME", "SERIA"}) {
        f->GridRSNakl->setCurrentIndex(f->GridRSNakl->model()->index(0, column(f, field)));
        QTest::keyClick(f->GridRSNakl, Qt::Key_Return, Qt::ControlModifier);
    }
    EXPECT_TRUE(opened("tK5RefGoodsForm"));
    EXPECT_TRUE(opened("TSearchInBadSeriesForm")) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    // From the first code 01 and 21 are dropped: 04601234567890 and ABCDEFGHIJKLM join into one
    // SGTIN. The box keeps its 18 digits and has neither bar code nor SGTIN.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("010460123456789021ABCDEFGHIJKLM|04601234567890ABCDEFGHIJKLM|"),
                                   QStringLiteral("||123456789012345678")}));
    // The marks window has only passed its list to the invoice: the count is new and the invoice
    // changed, but the database follows with ActionSave.
    EXPECT_EQ(f->Document().TaThis.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 2);
    EXPECT_TRUE(f->DocIsChanged());
    EXPECT_EQ(f->LabCntMarks->text(), QStringLiteral("2"));
    f->ActionSave->trigger();
    // coalesce() gives the SGTIN or else the box number, so a box must be stored with a null
    // SGTIN. Ordering by id also checks that the marks keep the order in which they were typed.
    EXPECT_EQ(value(QStringLiteral("select list(coalesce(sgtin, boxnumber), ',') from (select sgtin, boxnumber from "
                                   "out_invoices_marks where id_out_invoices_rows = :id order by id)"),
                    {Variant(row)})
                  .ToString(),
              QStringLiteral("04601234567890ABCDEFGHIJKLM,123456789012345678"));
    // A cash-desk reason takes typed marks only from users with the right to.
    DM()->Statements().ExecSQLByName(QStringLiteral("update doc_reasons set is_cash_reason = 1 where name = 'Оптовая продажа'"), {}, {});
    f->ActionMarksExecute();
    w = MarksListFormOf(f);
    ASSERT_NE(w, nullptr);
    // The window is a new one, so both marks come from the invoice and not from an earlier list.
    EXPECT_EQ(w->Marks().List.RecordCount(), 2);
    // The first recording object went with the first marks window; the new window needs its own,
    // and log has to point to it.
    env = std::make_unique<TRecordingMarksEnv>();
    log = env.get();
    w->SetEnv(std::move(env));
    typed = QStringList{QStringLiteral("00123456789012345679")};
    w->AskCode = [&typed](QString& Code) {
        Code = typed.takeFirst();
        return true;
    };
    // Refuses this one right and grants every other, so the warning can only come from the ban on
    // typing marks.
    SetAccessRightCheck([](const QString& Key) { return Key != QLatin1String("OPER:OUT_INVOICES:EDIT:BODY:MANUAL_MARKS_FOR_TZ"); });
    w->ActionAdd->trigger();
    EXPECT_EQ(log->Log, QStringList{QStringLiteral("warning: Для данного рабочего места запрещен ручной ввод марки")});
    SetAccessRightCheck([](const QString&) { return true; });
    // There is only one code to take. It is still there for this second attempt, so the refused
    // one must have stopped before asking for a code.
    w->ActionAdd->trigger();
    EXPECT_EQ(w->Marks().List.RecordCount(), 3);
    // Answers the question about the third mark, which has been added but not saved, so that no
    // dialog waits for a user.
    w->AskSaveOnClose = [] { return 2; };
    w->close();
    freeClosedWindows();
    // Put back, because other tests sell with the same reason and expect an ordinary sale.
    DM()->Statements().ExecSQLByName(QStringLiteral("update doc_reasons set is_cash_reason = 0 where name = 'Оптовая продажа'"), {}, {});
    f->SetNoDialog(true);
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, GoodsOfTheBuyersContractPriceListTakeItsPrice)
{
    auto* f = newInvoiceWindow();
    ASSERT_TRUE(f->IsOpened());
    // Neither a buyer nor a contract is set yet, so there is no price list to look in.
    f->NNacFromSpecClick();
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Необходимо указать контрагента или договор")});
    // The buyer is chosen after "Создать"; his newest current contract lists the goods.
    const int64_t hospital = id(QStringLiteral("select id from orgs where code = 'CL1'"));
    f->SetIDORG(hospital);
    // The goods of the first received batch, so that the batch dialog has something to offer.
    const int64_t goods = id(QStringLiteral("select id_goods from in_invoices_rows order by id rows 1"));
    DM()->Statements().ExecSQLByName(QStringLiteral("insert into out_orgs_spec (id_out_orgs_contracts, id_goods, price) select id, :g, 31.5 "
                                                    "from out_orgs_contracts where number_doc = 'Д-4/25'"),
                                     {QStringLiteral("g")}, {Variant(goods)});
    // With this setting on, goods take the contract's price as soon as they are added.
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("censfromspec"), QStringLiteral("1"));
    WhenModal<TGetNNKolForm>([&](TGetNNKolForm* k) {
        k->TaThis.First();
        k->TaThis.Edit();
        k->TaThis.FieldByName(QStringLiteral("THQUANTITY"))->SetAsLargeInt(2);
        k->TaThis.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->SetAsInteger(1);
        k->TaThis.Post();
        k->accept();
    });
    f->SetIDGoods(goods);
    ASSERT_EQ(f->Document().TaThis.RecordCount(), 1) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f->Document().TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromDouble(31.5));
    // 2 units at 31.50 make 63.00.
    EXPECT_EQ(f->LabSumma->text(), QStringLiteral("63,00"));
    // A price changed by hand goes back to the price list's with the menu command.
    f->Document().SetPrice(Currency::FromInt(40));
    // Turned off again, so that the price can only come back through the menu command and not
    // through the setting.
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("censfromspec"), QStringLiteral("0"));
    f->NNacFromSpecClick();
    EXPECT_EQ(f->Document().TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromDouble(31.5));
    // The row also keeps which line of the price list its price came from.
    EXPECT_NE(f->Document().TaThis.FieldByName(QStringLiteral("ID_SPEC"))->AsLargeInt(), 0);
    // The table is emptied, or the price would turn up in other tests that use the same buyer.
    DM()->Statements().ExecSQLByName(QStringLiteral("delete from out_orgs_spec"), {}, {});
    f->SetNoDialog(true);
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, RejectedSeriesKindsFilterTheRowsAndTheReportTakesTheChosenRows)
{
    auto* f = savedInvoiceWindow();
    TClientDataSet& t = f->Document().TaThis;
    ASSERT_EQ(t.RecordCount(), 2);
    ASSERT_GE(f->BadSeriesKindItems.size(), 1);
    // The first row is of the first kind.
    t.First();
    // The row's own key, used below to find the row again after filtering and to select it.
    const int64_t marked = t.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    t.Edit();
    // The kind is written into the row by hand, so no rejected series has to be in the database.
    // Kind 1 belongs to the entry at index 0.
    t.FieldByName(QStringLiteral("TYPE_BS"))->SetAsInteger(1);
    t.Post();
    f->BadSeriesKindItems[0]->trigger();
    // The record count follows the filter: two rows before, one now.
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt(), marked);
    // Unchecking the kind through "Фильтровать все с браком" shows every row again.
    f->NFilterAll->trigger();
    // The first trigger checks every kind, which still leaves the one marked row; the second
    // unchecks them all and lifts the filter.
    EXPECT_EQ(t.RecordCount(), 1);
    f->NFilterAll->trigger();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_FALSE(f->BadSeriesKindItems[0]->isChecked());

    // The checks below compare with this number, so reports already in the table do not matter.
    const int before = int(value(QStringLiteral("select count(*) from bad_series_report")).ToInt64());
    bool cancel = true;
    int choice = 1;
    // Replaces the question about the report. It reads choice and cancel anew at each call, so the
    // test sets them just before N32Click().
    f->AskBadSeriesReportParams = [&](int& Choice, TDateTime& Date, QString& Comment) {
        Choice = choice;
        Date = 0;
        Comment.clear();
        return !cancel;
    };
    f->N32Click();
    // Cancelling writes nothing.
    EXPECT_EQ(value(QStringLiteral("select count(*) from bad_series_report")).ToInt64(), before);
    cancel = false;
    // Choice 1 reports the current row, so the table is put on the marked one first.
    t.Locate(QStringLiteral("IDPRIMARY"), Variant(marked));
    const int64_t batch = t.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    f->N32Click();
    EXPECT_EQ(alerts.texts.last(), QStringLiteral("Операция завершена"));
    // The report written last has the highest id. The values come in the order of the select:
    // comment, quantity out, quantity in, goods.
    const TVariantDynArray r = DM()->Statements().QueryValues(
        QStringLiteral("select first 1 comments, quantity_out, quantity_in, id_goods from bad_series_report order by id desc"));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].ToString().startsWith(QStringLiteral("Накладная № ") + f->EditNumberDoc->text() + QStringLiteral(" от ")));
    EXPECT_TRUE(r[0].ToString().endsWith(QStringLiteral(", осн: Оптовая продажа"))) << r[0].ToString().toStdString();
    // The quantity out is the 1 unit of this invoice row, while the quantity in is what the whole
    // batch brought in.
    EXPECT_EQ(r[1].ToInt64(), 1);
    EXPECT_EQ(r[2].ToInt64(), value(QStringLiteral("select quantity from in_invoices_rows where id = :id"), {Variant(batch)}).ToInt64());
    EXPECT_EQ(r[3].ToInt64(), t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    // All rows: two more; the selected ones: only the selected row.
    choice = 3;
    f->N32Click();
    // The first report and one for each of the two rows: 1 + 2 = 3.
    EXPECT_EQ(value(QStringLiteral("select count(*) from bad_series_report")).ToInt64(), before + 3);
    choice = 2;
    // The selection is kept by the row's key as text. Choice 2 then adds a single report: 3 + 1 =
    // 4.
    f->Selection->SetIsSelected(QString::number(marked), true);
    f->N32Click();
    EXPECT_EQ(value(QStringLiteral("select count(*) from bad_series_report")).ToInt64(), before + 4);
    f->SetNoDialog(true);
    f->close();
}

TEST_F(OutInvoiceCommandsFormDbTest, RowMenuOpensTheGoodsEditorTheBatchCardsAndRefusesARegistryWithoutBarCode)
{
    auto* f = newInvoiceWindow();
    QList<int64_t> edited;
    // Takes the place of the goods editor and only notes which goods it was asked for.
    f->EditGoodsCard = [&edited](int64_t Goods) { edited << Goods; };
    // The invoice has no rows yet, so both commands refuse; last() is used because the messages
    // are not cleared in between.
    f->NEditNNClick();
    EXPECT_EQ(alerts.texts.last(), QStringLiteral("Накладная не открыта, либо пуста."));
    f->NShowRegistryClick();
    EXPECT_EQ(alerts.texts.last(), QStringLiteral("Таблица пуста"));
    const int64_t batch = id(QStringLiteral("select id from in_invoices_rows order by id rows 1"));
    f->AddIDInInvoicesRows(batch, TRational(1), Currency::FromInt(10));
    TClientDataSet& t = f->Document().TaThis;
    ASSERT_EQ(t.RecordCount(), 1);
    f->NEditNNClick();
    // The list holds exactly one entry, so the refused call on the empty invoice did not reach the
    // editor.
    EXPECT_EQ(edited, QList<int64_t>{t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()});
    t.Edit();
    // Emptied in the window's table only, to bring about the refusal that follows.
    t.FieldByName(QStringLiteral("BarCode"))->SetAsString(QString());
    t.Post();
    f->NShowRegistryClick();
    EXPECT_EQ(alerts.texts.last(), QStringLiteral("Не указан штрихкод в таблице"));
    f->NF12Click(false);
    // The batch cards live in one shared window, which is reached through Instance() and not
    // through the invoice window.
    TGetNNKartForm* cards = TGetNNKartForm::Instance();
    ASSERT_NE(cards, nullptr);
    // The cards must show the storage the invoice ships from and the goods of its current row.
    EXPECT_EQ(cards->thID_STORAGE, id(QStringLiteral("select id from orgs where code = 'ST1'")));
    EXPECT_EQ(cards->GetIDGoods(), t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    cards->close();
    f->SetNoDialog(true);
    f->close();
}
