// Отчеты → Журнал приходов on the demo shop: the command opens the journal in
// the main window; the last 30 days list the demo rows with their totals;
// "Накладная" opens the row's invoice; the producer and the reason chosen
// from their directories filter by their IDs; the scan finds the demo's
// rejected series; the row is blocked for sale. Справочники → Справочник
// штрихкодов от производителей, "Из накладных" lists a barcode fixed in an
// invoice and registers it.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/gui/CheckBarcodesInInvoicesForm.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/gui/InJournalGoodsForm.h"
#include "goods/Summary.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QSet>
#include <QTemporaryDir>

namespace {
class MenuInJournalTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    static Variant value(const QString& Sql, const TVariantDynArray& P = {}) { return DM()->Statements().QueryValue(Sql, P); }
    static void waitDone(TInJournalGoodsForm* f)
    {
        QElapsedTimer t;
        t.start();
        while (f->IsRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
    // Every row of the open journal has Value in Field.
    static bool allRows(TDataSet* T, const char* Field, int64_t Value)
    {
        for (T->First(); !T->Eof(); T->Next())
            if (T->FieldByName(QString::fromLatin1(Field))->AsLargeInt() != Value) return false;
        return true;
    }
};

struct HintLog {
    QStringList texts;
    HintLog()
    {
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            texts << (Header.trimmed().isEmpty() ? Msg : Header + QStringLiteral(": ") + Msg);
            return nullptr;
        });
    }
    ~HintLog() { SetHintHandler({}); }
};
}  // namespace

TEST_F(MenuInJournalTest, ReportsMenuOpensTheJournalOfReceiptsWithItsCommands)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    // A program started before in this test process leaves its log-on
    // database in the user's globals: the list threads attach as the main
    // connection does instead.
    DM()->OnSetLoginParams = nullptr;
    HintLog hints;

    QAction* a = main->Action(QStringLiteral("ActionInJournalGoods"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->text(), QStringLiteral("Журнал приходов"));
    auto* f = dynamic_cast<TInJournalGoodsForm*>(main->ExecuteAction(QStringLiteral("ActionInJournalGoods")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(f->parentWidget()) != nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Журнал регистрации приходов"));

    // The last 30 days: the demo rows and their totals.
    f->EditMinDate->SetValue(Date() - 30);
    f->ActionOpen->trigger();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen()) << hints.texts.join(u'\n').toStdString();
    TDataSet* t = f->Table();
    const int all = t->RecordCount();
    // The workstation's storage is preset: at most the rows of every storage.
    EXPECT_LE(all, value(QStringLiteral("select count(*) from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                                        "where h.date_doc >= dateadd(-30 day to current_date) and h.date_doc <= current_date"))
                       .ToInt());
    ASSERT_GT(all, 0);
    EXPECT_NE(f->LabSumma->text(), QStringLiteral("0"));
    EXPECT_GT(f->Summary()->GetSummaryIn().ToDouble(), 0);

    // "Накладная": the row's invoice in the invoice window.
    t->First();
    const int64_t invoice = t->FieldByName(QStringLiteral("ID_IN_INVOICES"))->AsLargeInt();
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::allWidgets()) before.insert(w);
    f->ActionDocument->trigger();
    TInInvoiceForm* doc = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = dynamic_cast<TInInvoiceForm*>(w); d && !before.contains(w)) doc = d;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetActiveID(), invoice);
    doc->CloseInvoice(true);

    // A producer chosen from its directory keeps its rows only; so does a reason.
    t->First();
    const int64_t producer = t->FieldByName(QStringLiteral("ID_PRODUCERS_CARDS"))->AsLargeInt();
    const int64_t reason = t->FieldByName(QStringLiteral("ID_DOC_REASONS_II"))->AsLargeInt();
    ASSERT_NE(producer, 0);
    TznRefElement* producerRef = f->EditProducer->findChild<TznRefElement*>();
    ASSERT_NE(producerRef, nullptr);
    producerRef->SetIDInt(producer);
    EXPECT_FALSE(f->EditProducer->text().isEmpty());
    f->ActionOpen->trigger();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen());
    t = f->Table();
    EXPECT_GT(t->RecordCount(), 0);
    EXPECT_TRUE(allRows(t, "ID_PRODUCERS_CARDS", producer));
    producerRef->SetIDInt(0);
    f->EditProducer->clear();
    TznRefElement* reasonRef = f->EditDocReason->findChild<TznRefElement*>();
    ASSERT_NE(reasonRef, nullptr);
    reasonRef->SetIDInt(reason);
    f->ActionOpen->trigger();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen());
    t = f->Table();
    EXPECT_GT(t->RecordCount(), 0);
    EXPECT_TRUE(allRows(t, "ID_DOC_REASONS_II", reason));
    reasonRef->SetIDInt(0);
    f->EditDocReason->clear();
    f->ActionOpen->trigger();
    waitDone(f);
    ASSERT_EQ(f->Table()->RecordCount(), all);
    t = f->Table();

    // The scan finds the demo letter's rejected series.
    const TBadSeriesScanResult R = f->ScanBadSeries(false);
    int found = 0;
    for (int k : R.KindCounts) found += k;
    EXPECT_GE(found, 1);

    // The row blocked for sale.
    f->Confirm = [](const QString&) { return true; };
    t->First();
    const int64_t row = t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->ToggleBlock();
    EXPECT_EQ(t->FieldByName(QStringLiteral("BLOCKISENABLED"))->AsInteger(), 1);
    EXPECT_EQ(value(QStringLiteral("select isenabled from in_invoices_rows_block where id = ?"), {Variant(row)}).ToInt(), 1);
    f->close();

    // The producers' barcodes fixed in invoices, from their directory.
    QWidget* dir = main->ExecuteAction(QStringLiteral("ActionRefProducerBarcodes"));
    ASSERT_NE(dir, nullptr);
    QAction* from = dir->findChild<QAction*>(QStringLiteral("BtnFromInvoices"));
    ASSERT_NE(from, nullptr);
    from->trigger();
    TCheckBarcodesInInvoicesForm* check = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* c = dynamic_cast<TCheckBarcodesInInvoicesForm*>(w)) check = c;
    ASSERT_NE(check, nullptr);
    check->Refresh();
    ASSERT_GT(check->List()->RecordCount(), 0);
    const QString barcode = check->List()->FieldByName(QStringLiteral("barcode"))->AsString();
    EXPECT_EQ(value(QStringLiteral("select count(*) from producers_barcodes where barcode = ?"), {barcode}).ToInt(), 0);
    check->Confirm = [](const QString&) { return true; };
    check->RegisterBarcodes();
    EXPECT_EQ(value(QStringLiteral("select count(*) from producers_barcodes where barcode = ?"), {barcode}).ToInt(), 1);
    check->close();
    dir->close();
}
