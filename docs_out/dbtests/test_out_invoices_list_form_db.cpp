// The journal window on the demo shop: the last week lists the three demo
// documents with their sums by rate, the totals follow the selection made
// with the space bar, a bad time keeps the rows shown, and "Накладная" opens
// the current document.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "datamodule/DataModuleLookups.h"
#include "db/demo/DemoData.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/OutInvoicesListForm.h"
#include "goods/Summary.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

class OutInvoicesListFormDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
        SetAccessRightCheck([](const QString&) { return true; });
        RegisterOutInvoiceForm();
        RegisterOutInvoicesListForm();
    }
    static void TearDownTestSuite()
    {
        SetAccessRightCheck({});
        DocsDmTest::TearDownTestSuite();
    }

protected:
    static bool waitIdle(TOutInvoicesListForm* f)
    {
        QElapsedTimer t;
        t.start();
        while (f->Busy() && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        return !f->Busy();
    }
    static void shot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        w->grab().save(dir + QLatin1Char('/') + name);
    }
    Alerts alerts;
};

TEST_F(OutInvoicesListFormDbTest, LastWeekSelectionTotalsAndOpeningADocument)
{
    auto* f = new TOutInvoicesListForm;
    f->resize(1200, 600);
    f->show();
    f->EditMinDate->SetValue(Date() - 7);
    f->EditMaxDate->SetValue(Date());
    f->ActionRefresh->trigger();
    ASSERT_TRUE(waitIdle(f));
    ASSERT_TRUE(f->MainTable()) << alerts.texts.join(u'\n').toStdString();
    ASSERT_EQ(f->MainTable()->RecordCount(), 3) << alerts.texts.join(u'\n').toStdString();
    EXPECT_EQ(f->LabQNTDocs->text(), QStringLiteral("3"));
    const QString all = f->LabSummary->text();
    EXPECT_NE(all, QStringLiteral("0,00"));
    EXPECT_TRUE(f->Grid->Columns().ColumnByFieldName(QStringLiteral("SUMMARY_GOODS_NDS10")));
    EXPECT_EQ(f->Grid->Columns().ColumnByFieldName(QStringLiteral("SUMMARY_GOODS_NDS20"))->Title.Caption,
              QStringLiteral("НДС 20%|Стоимость итого|Продажная"));
    EXPECT_TRUE(f->ActionOpenDoc->isEnabled());
    shot(f, QStringLiteral("out_invoices_list.png"));

    // Two rows selected with the space bar: the totals follow.
    const Currency total = f->thSummary->GetSummaryOut();
    f->Grid->setFocus();
    f->MainTable()->First();
    QTest::keyClick(f->Grid, Qt::Key_Space);
    QTest::keyClick(f->Grid, Qt::Key_Down);
    QTest::keyClick(f->Grid, Qt::Key_Space);
    ASSERT_EQ(f->Selection->SelectionCount(), 2);
    EXPECT_EQ(f->LabQNTDocs->text(), QStringLiteral("2"));
    EXPECT_LT(f->thSummary->GetSummaryOut(), total);
    EXPECT_GT(f->thSummary->GetSummaryOut(), Currency());
    shot(f, QStringLiteral("out_invoices_list_selected.png"));

    // A bad time: its message, the rows stay.
    f->CheckMinTime->setChecked(true);
    f->EditMinTime->setText(QStringLiteral("77:99"));
    alerts.texts.clear();
    f->Open();
    EXPECT_FALSE(f->Busy());
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_TRUE(alerts.texts[0].contains(QStringLiteral("Указано уточняющее мин.время в недопустимом формате.")));
    ASSERT_TRUE(f->MainTable());
    EXPECT_EQ(f->MainTable()->RecordCount(), 3);
    f->CheckMinTime->setChecked(false);

    // A scanned document code finds its row; another code warns and stays.
    f->MainTable()->Last();
    const int64_t last = f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->MainTable()->First();
    const QString code = TDMLookups(dm()).GetBarcode(idtOutInvoices, last);
    ASSERT_FALSE(code.isEmpty());
    EXPECT_TRUE(f->FindByBarcode(code));
    EXPECT_EQ(f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), last);
    alerts.texts.clear();
    EXPECT_FALSE(f->FindByBarcode(QStringLiteral("4600000000000")));
    EXPECT_TRUE(alerts.texts.join(u'\n').contains(QStringLiteral("Нет документов с подходящим штрихкодом: 4600000000000")));
    EXPECT_EQ(f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), last);

    // "Накладная" opens the current document in its window.
    f->MainTable()->First();
    const int64_t id = f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->ActionOpenDoc->trigger();
    TOutInvoiceForm* doc = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<TOutInvoiceForm*>(w)) doc = d;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetActiveID(), id);
    doc->SetNoDialog(true);
    doc->close();
    f->NotSave = true;
    f->close();
    QApplication::processEvents();
}
