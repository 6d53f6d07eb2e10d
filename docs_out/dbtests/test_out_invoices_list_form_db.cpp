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
#include "docs_out/OutInvoiceExporters.h"
#include "settings/MyDBIniFile.h"
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include "cash/gui/CashCommands.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "gridviews/TreeViewHelper.h"
#include "goods/Summary.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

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
        while (f->Busy() && t.elapsed() < kTestEventWaitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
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

TEST_F(OutInvoicesListFormDbTest, TheTillsReceiptListOpensTodaysCashDocuments)
{
    TStatements& st = DM()->Statements();
    const int64_t receipt = st.QueryValue(QStringLiteral("select first 1 o.id from out_invoices o join doc_reasons r on "
                                                         "r.id = o.id_doc_reasons where r.code = 'CASH' order by o.id"))
                                .ToInt64();
    ASSERT_NE(receipt, 0);
    const Variant kept = st.QueryValue(QStringLiteral("select date_doc from out_invoices where id = ?"), {Variant(receipt)});
    st.ExecSQL(QStringLiteral("update out_invoices set date_doc = current_date where id = ?"), {Variant(receipt)});
    const int expected = int(st.QueryValue(QStringLiteral("select count(*) from out_invoices o join doc_reasons r on r.id = "
                                                          "o.id_doc_reasons where r.code = 'CASH' and o.date_doc = current_date"))
                                 .ToInt64());

    // The till's "Спис.чек." command, as the receipt window runs it.
    ASSERT_TRUE(OpenCashJournal(QStringLiteral("TOutInvoicesListForm"), 1, true));
    TOutInvoicesListForm* f = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = dynamic_cast<TOutInvoicesListForm*>(w)) f = l;
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(f->EditMinDate->Value(), Date());
    EXPECT_EQ(f->EditMaxDate->Value(), Date());
    ASSERT_TRUE(f->MainTable()) << alerts.texts.join(u'\n').toStdString();
    EXPECT_EQ(f->MainTable()->RecordCount(), expected);
    EXPECT_TRUE(f->MainTable()->Locate(QStringLiteral("ID"), Variant(receipt), {}));
    EXPECT_TRUE(f->IsOpened());
    f->resize(1200, 600);
    shot(f, QStringLiteral("out_invoices_list_till.png"));

    // A scanned code of a listed document moves the grid to it and is consumed.
    f->activateWindow();
    QApplication::setActiveWindow(f);
    f->MainTable()->First();
    const QString code = TDMLookups(dm()).GetBarcode(idtOutInvoices, receipt);
    EXPECT_TRUE(BarCodeScanerReceived(code));
    EXPECT_EQ(f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), receipt);
    st.ExecSQL(QStringLiteral("update out_invoices set date_doc = ? where id = ?"), {kept, Variant(receipt)});
    f->NotSave = true;
    f->close();
    QApplication::processEvents();
}

TEST_F(OutInvoicesListFormDbTest, ParentOrganisationsAndGoodsGroupsFilterTheList)
{
    auto* f = new TOutInvoicesListForm;
    f->EditMinDate->SetValue(Date() - 7);
    QStringList tabs;
    for (int i = 0; i < f->Pages->count(); ++i) tabs << f->Pages->tabText(i);
    EXPECT_TRUE(tabs.contains(QStringLiteral("Головные предприятия")));
    EXPECT_TRUE(tabs.contains(QStringLiteral("Доп.выборка по группам")));
    // Only the "no parent" node: the demo storages have no parent organisation.
    auto* parents = TTreeViewHelper::GetHelper(f->ListParentOrgs);
    ASSERT_GT(f->ListParentOrgs->topLevelItemCount(), 0);
    parents->SetCheckedAll(false);
    f->ListParentOrgs->topLevelItem(0)->setCheckState(0, Qt::Checked);
    const TOutInvoicesListFilter flt = f->MakeFilter();
    EXPECT_TRUE(flt.ParentOrgsTree.contains(QStringLiteral("id_parent_org")));
    f->Open();
    ASSERT_TRUE(waitIdle(f));
    ASSERT_TRUE(f->MainTable()) << alerts.texts.join(u'\n').toStdString();
    const int withNull = f->MainTable()->RecordCount();
    EXPECT_EQ(withNull, int(DM()->Statements()
                                .QueryValue(QStringLiteral("select count(*) from out_invoices i join orgs s on s.id = i.id_storage "
                                                           "where i.date_doc >= current_date - 7 and s.id_parent_org is null"))
                                .ToInt64()));
    parents->SetCheckedAll(false);

    // Goods groups: the column sums the groups' rows; a minimum above every
    // sum leaves no document.
    auto* groups = TTreeViewHelper::GetHelperOf<TTreeViewHelperGoodsGroups>(f->ListAdvGoodsGroups);
    groups->SetCheckedAll(true);
    EXPECT_FALSE(f->MakeFilter().GoodsGroupsCond.isEmpty());
    f->EditMinGoodsGroupFilterSummary->setText(QStringLiteral("100000000"));
    f->Open();
    ASSERT_TRUE(waitIdle(f));
    ASSERT_TRUE(f->MainTable()) << alerts.texts.join(u'\n').toStdString();
    EXPECT_EQ(f->MainTable()->RecordCount(), 0);
    groups->SetCheckedAll(false);
    f->NotSave = true;
    f->close();
    QApplication::processEvents();
}

// Whether the tool bar offers the button (its action may sit in the overflow).
static bool offered(QMainWindow* w, QWidget* button)
{
    for (QToolBar* bar : w->findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (bar->widgetForAction(a) == button) return a->isVisible();
    return false;
}

TEST_F(OutInvoicesListFormDbTest, ExportScriptsWalkTheSelectedDocumentsWhenAnExporterIsSet)
{
    // No exporter set: no "Экспорт" button.
    {
        TOutInvoicesListForm bare;
        EXPECT_FALSE(offered(&bare, bare.BtnExport));
        bare.NotSave = true;
    }
    DM()->Ini()->WriteString(QStringLiteral("export_invoice_scripts"), QStringLiteral("В банк"), QStringLiteral("bank.pas"));
    QList<int64_t> exported;
    SetOutInvoiceScriptExporter([&](int64_t id, const QString& file, const QString& name, TDataSet*, bool&) {
        EXPECT_EQ(file, QStringLiteral("bank.pas"));
        EXPECT_EQ(name.toUpper(), QStringLiteral("В БАНК"));  // the shop's settings keep keys upper-cased
        exported << id;
        return exported.size() == 1 ? QStringLiteral("нет адреса") : QString();  // the walk goes on after an error
    });
    auto* f = new TOutInvoicesListForm;
    f->EditMinDate->SetValue(Date() - 7);
    f->Open();
    ASSERT_TRUE(waitIdle(f));
    ASSERT_TRUE(f->MainTable());
    EXPECT_TRUE(offered(f, f->BtnExport));
    EXPECT_FALSE(f->NAutoExport->isVisible());
    QAction* item = nullptr;
    for (QAction* a : f->pmExportInvoice->actions())
        if (a->text().toUpper() == QStringLiteral("В БАНК")) item = a;
    ASSERT_NE(item, nullptr);

    // Two selected rows: both, in the rows' order; the error is shown.
    f->MainTable()->First();
    const int64_t first = f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->Selection->InvertCurrent();
    f->MainTable()->Last();
    const int64_t last = f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->Selection->InvertCurrent();
    alerts.texts.clear();
    item->trigger();
    EXPECT_EQ(exported, (QList<int64_t>{first, last}));
    EXPECT_TRUE(alerts.texts.join(u'\n').contains(QStringLiteral("нет адреса")));
    EXPECT_TRUE(alerts.texts.join(u'\n').contains(QStringLiteral("Операция завершена.")));
    // No selection: the current document only.
    f->Selection->Clear();
    exported.clear();
    f->MainTable()->First();
    item->trigger();
    EXPECT_EQ(exported, QList<int64_t>{first});
    SetOutInvoiceScriptExporter({});
    DM()->Ini()->DeleteKey(QStringLiteral("export_invoice_scripts"), QStringLiteral("В банк"));
    f->NotSave = true;
    f->close();
    QApplication::processEvents();
}
