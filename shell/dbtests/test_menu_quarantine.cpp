// Marks and quarantine from the main window's menus on the demo shop:
// "Документы → Приходная накладная" takes a typed medicine mark onto its row
// and the buffered marks through "Из буфера", which "Марки" lists; "Забракованные серии по всему
// документу" reports the demo's rejected series; a saved row blocked there
// is listed by "Документы → Заблокированные для продажи приходы (Карантин)",
// and lifting it in the register clears it in the invoice.
#include "core/ClientDataSet.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/gui/InInvoicesRowsBlockForm.h"
#include "marking/gui/EditMarksListForm.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {
class MenuQuarantineTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
    }
    static int64_t num(const QString& Sql, const TVariantDynArray& P = {})
    {
        const Variant v = DM()->Statements().QueryValue(Sql, P);
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
};

class Prompt : public IInInvoicePrompt {
public:
    QStringList Alerts, Questions;
    bool Confirm(const QString& Q) override
    {
        Questions << Q;
        return true;
    }
    void Alert(const QString& Msg, const QString&, TMsgDlgType) override { Alerts << Msg; }
};
}  // namespace

TEST_F(MenuQuarantineTest, MarksOnReceiptAndTheQuarantineRegisterFromTheMenus)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    DM()->OnSetLoginParams = nullptr;

    // A new receipt of the medicine: its barcode typed makes the row, a mark
    // typed joins it, "Из буфера" adds the demo's three buffered packs.
    auto* f = qobject_cast<TInInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionInInvoice")));
    ASSERT_NE(f, nullptr);
    Prompt prompt;
    f->SetPrompt(&prompt);
    f->AskSaveChanges = [](const QString&) { return 2; };  // leaving an invoice drops its unsaved changes
    f->SetIDStorage(num(QStringLiteral("select id from orgs where code = 'ST1'")));
    f->Action(QStringLiteral("ActionNew"))->trigger();
    ASSERT_TRUE(f->IsOpened()) << prompt.Alerts.join('\n').toStdString();
    f->SetIDDocReason(num(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    f->SetIDOrg(num(QStringLiteral("select id from orgs where code = 'SUP3'")));
    QString typed = DemoMarkGtin(0).mid(1);
    f->AskCode = [&](QString& c) {
        c = typed;
        return true;
    };
    f->Action(QStringLiteral("ActionBarcodeByHand"))->trigger();
    TDataSet& rows = f->Doc().TaThis;
    ASSERT_EQ(rows.RecordCount(), 1) << prompt.Alerts.join('\n').toStdString();
    rows.Edit();
    rows.FieldByName(QStringLiteral("QUANTITY_STRING"))->SetAsString(QStringLiteral("4"));
    rows.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(180));
    f->Doc().PostRow();
    typed = DemoMark(0, 9, true);
    f->Action(QStringLiteral("ActionBarcodeByHand"))->trigger();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 1) << prompt.Alerts.join('\n').toStdString();
    f->Action(QStringLiteral("ActionMarksFromBuf"))->trigger();
    EXPECT_TRUE(prompt.Alerts.contains(QStringLiteral("Расставлено марок: 3"))) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 4);
    // "Марки" shows the row's four marks in the mark list.
    f->Action(QStringLiteral("ActionMarks"))->trigger();
    TEditMarksListForm* list = MarksListFormOf(f);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Marks().List.RecordCount(), 4);
    list->close();
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t row = rows.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = ?"), {Variant(row)}), 4);

    // The invoice that brought the demo's rejected batch: the scan reports its series.
    const int64_t badDoc = num(QStringLiteral(
        "select first 1 r.id_in_invoices from bad_series b join cards c on c.seria = b.seria and c.barcode = b.barcode "
        "join in_invoices_rows r on r.id_cards = c.id order by r.id"));
    ASSERT_NE(badDoc, 0);
    f->Open(badDoc, 0);
    ASSERT_TRUE(f->IsOpened());
    f->Action(QStringLiteral("ActionBadSeriesAll"))->trigger();
    ASSERT_FALSE(prompt.Alerts.isEmpty());
    EXPECT_TRUE(prompt.Alerts.last().contains(QStringLiteral(", Всего : 1 позиций."))) << prompt.Alerts.last().toStdString();

    // "Заблокировать/снять блок (Карантин)" on the saved first row.
    rows.First();
    const int64_t blocked = rows.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->Action(QStringLiteral("ActionInInvoicesRowsBlock"))->trigger();
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Установить блокировку для указанного товара?"));
    EXPECT_EQ(num(QStringLiteral("select isenabled from in_invoices_rows_block where id = ?"), {Variant(blocked)}), 1);

    // The register lists it, and lifts it.
    QAction* a = main->Action(QStringLiteral("ActionInInvoicesRowsBlock"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->text(), QStringLiteral("Заблокированные для продажи приходы (Карантин)"));
    auto* reg = dynamic_cast<TInInvoicesRowsBlockForm*>(main->ExecuteAction(QStringLiteral("ActionInInvoicesRowsBlock")));
    ASSERT_NE(reg, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(reg->parentWidget()) != nullptr);
    reg->ActionRefresh->trigger();
    QElapsedTimer t;
    t.start();
    while (reg->IsRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(reg->Table(), nullptr);
    ASSERT_TRUE(reg->Table()->Locate(QStringLiteral("ID"), Variant(blocked)));
    EXPECT_EQ(reg->Table()->FieldByName(QStringLiteral("ISENABLED"))->AsInteger(), 1);
    reg->Confirm = [](const QString&) { return true; };
    reg->ActionChange->trigger();
    EXPECT_EQ(num(QStringLiteral("select isenabled from in_invoices_rows_block where id = ?"), {Variant(blocked)}), 0);

    // The invoice shows it lifted once read again.
    f->Open(badDoc, blocked);
    ASSERT_TRUE(f->IsOpened());
    EXPECT_EQ(rows.FieldByName(QStringLiteral("ID"))->AsLargeInt(), blocked);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("BlockIsEnabled"))->AsInteger(), 0);
    f->Doc().DocIsChanged = false;
    f->SetPrompt(nullptr);
    reg->close();
    f->close();
}
