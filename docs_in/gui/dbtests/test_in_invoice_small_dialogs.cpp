// The small questions of the incoming invoice on the demo shop: the supplier
// contract, the source of financing and the additional purchase prices.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"

#include "core/ClientDataSet.h"
#include "core/Parsers.h"
#include "docs_common/ContractsForm.h"
#include "docs_in/gui/ConfirmCheckPerebrosForm.h"
#include "docs_in/gui/InInvoiceSmallDialogs.h"
#include "docs_in/gui/SelectInvoiceRowForm.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

// Plays the user in the incoming invoice's small dialogs on the demo database and checks what each
// one hands back. The contract and finance helpers take a callback that receives the ready form
// and either clicks its buttons or returns the result code. The price form and the row chooser are
// built directly and driven through their methods. The income generation question takes no
// callback, so a timer finds the modal window and clicks in it while the call is still waiting.
TEST_F(InInvoiceFormTest, ContractDialogListsTheSuppliersContractsAndRefusesAnEmptyList)
{
    const int64_t sup1 = Id(QStringLiteral("select id from orgs where code = 'SUP1'"));
    const int64_t sup2 = Id(QStringLiteral("select id from orgs where code = 'SUP2'"));
    Exec(QStringLiteral("insert into in_orgs_contracts (id_orgs, date_doc, number_doc) values (%1, '2025-01-10', 'Д-1')").arg(sup1));
    Exec(QStringLiteral("insert into in_orgs_contracts (id_orgs, date_doc, number_doc) values (%1, '2026-02-01', 'Д-2')").arg(sup1));
    const int64_t older = Id(QStringLiteral("select id from in_orgs_contracts where number_doc = 'Д-1'"));
    const int64_t newer = Id(QStringLiteral("select id from in_orgs_contracts where number_doc = 'Д-2'"));

    // No contracts: "Выбрать" leaves the dialog open; "Без выбора" gives 0.
    const int64_t none = SelectContractIn(true, sup2, 77, [&](TGetContractsForm& D) {
        // With no row to choose, the OK click must leave Answer and result() at 0 and the dialog
        // running, so that the BtnNone click is the one that ends it. The starting id 77 must not
        // come back: the answer is 0.
        D.BtnOK->click();
        EXPECT_EQ(D.Answer, 0);
        EXPECT_EQ(D.result(), 0);
        D.BtnNone->click();
    });
    EXPECT_EQ(none, 0);

    // Newest first, starting on the given contract; "Отмена" keeps it.
    const int64_t chosen = SelectContractIn(false, sup1, older, [&](TGetContractsForm& D) {
        EXPECT_FALSE(D.EditOrg->isEnabled());
        TClientDataSet& c = D.Query;
        // The expected count is queried, not written as 2, so contracts the supplier already had
        // do not break the check.
        EXPECT_EQ(c.RecordCount(), Id(QStringLiteral("select count(*) from in_orgs_contracts where id_orgs = %1").arg(sup1)));
        // First() moves the cursor off the row the dialog opened on. Going back before BtnOK is
        // what lets the result be compared with `older`; otherwise the newest contract would be
        // current.
        const TBookmark here = c.GetBookmark();
        c.First();
        EXPECT_EQ(c.FieldByName(QStringLiteral("ID"))->AsLargeInt(), newer);
        c.GotoBookmark(here);
        D.BtnOK->click();
    });
    EXPECT_EQ(chosen, older);
    EXPECT_EQ(SelectContractIn(true, sup1, newer, [](TGetContractsForm& D) { D.BtnCancel->click(); }), newer);
}

TEST_F(InInvoiceFormTest, FinanceSourceIsTheChosenOrganisationOrNone)
{
    const int64_t sup1 = Id(QStringLiteral("select id from orgs where code = 'SUP1'"));
    // The returned code stands for the way the dialog was closed. Rejection gives 0 even though
    // sup1 was passed in, unlike the contract dialog, where cancelling keeps the starting id.
    EXPECT_EQ(SelectFinanceSource(sup1, [](TGetFinanceForm& D) { (void)D;
        return int(QDialog::Accepted); }), sup1);
    EXPECT_EQ(SelectFinanceSource(sup1, [](TGetFinanceForm&) { return int(QDialog::Rejected); }), 0);
    EXPECT_EQ(SelectFinanceSource(0, [](TGetFinanceForm&) { return int(QDialog::Accepted); }), 0);
}

TEST_F(InInvoiceFormTest, AdditionalPricesDropZerosAndWhatIsNoNumber)
{
    TGetAdvPricesInForm d;
    // Of the five parts, "abc" and "0" are dropped. The rest shows that comma and point both work
    // as decimal separator and that spaces are tolerated: "1 000,75" becomes 1000.75.
    d.SetPrices(QStringLiteral("12,5; abc;0;3.25 ;1 000,75"));
    // Parsing the text back to numbers keeps the checks independent of how Prices() spells a
    // value.
    const auto values = [&d] {
        QList<double> v;
        for (const QString& p : d.Prices().split(QLatin1Char(';'), Qt::SkipEmptyParts)) v << StrToFloatProtected(p);
        return v;
    };
    EXPECT_EQ(values(), (QList<double>{12.5, 3.25, 1000.75}));
    // Deleting the first row takes away 12.5, so the rows keep the order of the input and Prices()
    // follows the table.
    d.Table()->First();
    d.DeleteCurrent();
    EXPECT_EQ(values(), (QList<double>{3.25, 1000.75}));
    d.SetPrices(QString());
    EXPECT_TRUE(d.Prices().isEmpty());
}

TEST_F(InInvoiceFormTest, RowOfANotFoundBarcodeIsChosenOnlyAmongAnInvoicesRows)
{
    QWidget stranger;
    {
        // Without an invoice form there is nothing to choose from: TryAccept() refuses, and
        // neither a result nor a row id is set.
        TSelectInvoiceRowForm d(&stranger, nullptr);
        EXPECT_FALSE(d.TryAccept());
        EXPECT_EQ(d.result(), 0);
        EXPECT_EQ(d.IDPrimary(), 0);
    }
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    TDataSet& rows = f->Doc().TaThis;
    rows.First();
    rows.Next();
    const int64_t second = rows.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    // Declared after `f`, so it is destroyed first and does not outlive the form it was given.
    TSelectInvoiceRowForm d(nullptr, f.get());
    EXPECT_TRUE(d.CheckOnlyEmpty->isChecked());
    EXPECT_EQ(d.Rows.RecordCount(), rows.RecordCount());
    // The dialog's own row set is moved to the second row, so an answer that merely took the first
    // row would fail.
    d.Rows.Locate(QStringLiteral("IDPRIMARY"), Variant(second));
    EXPECT_TRUE(d.TryAccept());
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_EQ(d.IDPrimary(), second);
}

// "Генерация прихода": the question by the kind of run, the close box only
// while saving, and both boxes handed back whatever the answer.
TEST_F(InInvoiceFormTest, IncomeGenerationQuestionHandsBackItsChoicesAlsoWhenCancelled)
{
    // One run: the starting values, what the user does, and what is expected. In the third case
    // Save starts true, the click unticks it and the dialog is cancelled: the result is 0, yet
    // Save comes back false, and Close stays true although its box is disabled by then.
    struct Case {
        bool Generate, Save, Close;
        bool ClickSave;  // the user toggles "Автоматически сохранить накладную"
        bool Accept;
        const char* Question;
        bool CloseEnabledAtStart;
        int Result;
        bool SaveAfter, CloseAfter;
    } cases[] = {
        {true, false, false, true, true, "Сформировать приходную накладную?", false, 1, true, false},
        {false, true, true, false, false, "Согласовать соответствующую приходную накладную?", true, 0, true, true},
        {true, true, true, true, false, "Сформировать приходную накладную?", true, 0, false, true},
    };
    for (const Case& c : cases) {
        QString question;
        bool closeEnabled = false, closeEnabledAfter = true, driven = false;
        // ConfirmIncomeGeneration does not return until the dialog is closed, so the timer is
        // started before the call and fires inside the dialog's event loop.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Early ticks may find no modal window or another one, and the cast then gives null.
            // `driven` keeps later ticks from clicking twice.
            auto* f = qobject_cast<TConfirmCheckPerebrosForm*>(QApplication::activeModalWidget());
            if (!f || driven) return;
            driven = true;
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Генерация прихода"));
            question = f->LabelQuestion->text();
            closeEnabled = f->CheckCloseInvoice->isEnabled();
            if (c.ClickSave) f->CheckSaveInvoice->click();
            closeEnabledAfter = f->CheckCloseInvoice->isEnabled();
            EXPECT_EQ(closeEnabledAfter, f->CheckSaveInvoice->isChecked());
            (c.Accept ? f->BtnOk : f->BtnCancel)->click();
        });
        poll.start();
        bool save = c.Save, close = c.Close;
        EXPECT_EQ(ConfirmIncomeGeneration(c.Generate, save, close), c.Result) << c.Question;
        poll.stop();
        EXPECT_EQ(question, QString::fromUtf8(c.Question));
        EXPECT_EQ(closeEnabled, c.CloseEnabledAtStart);
        EXPECT_EQ(save, c.SaveAfter);
        EXPECT_EQ(close, c.CloseAfter);
    }
}
