// The invoice export from the main window's menus on the demo shop: the
// hospital's export settings in "Справочники → Организации" → "Автомат.",
// the product family's packet from "Документы → Расходная накладная" →
// "Экспорт", and the batch export of the journal "Реестр расходных
// накладных", where the second invoice goes to a consignee that takes the
// 1C table.
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/OutInvoicesListForm.h"
#include "exchange/gui/NaklExportForms.h"
#include "gridviews/SelectionRows.h"
#include "refbooks/gui/OrgsForms.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {
// Each test gets a fresh object, so the temporary export folder, the running demo program and the
// list of caught hints are its own, while the demo data is filled in once for the suite. SetUp
// points the export settings at the folder before the program starts, and TearDown stops the
// program before the members are destroyed.
class MenuInvoiceExportTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoInvoiceExport(DB());
    }
    // An empty or null result becomes 0, so an id that was not found shows up later as a failed
    // Locate. Settings kept as text are compared as numbers: a stored '1' comes back as 1.
    static int64_t num(const QString& Sql)
    {
        const Variant v = DM()->Statements().QueryValue(Sql, {});
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    void SetUp() override
    {
        // A failed assertion here skips the test body, but GoogleTest still calls TearDown.
        ASSERT_TRUE(Out.isValid());
        // There is no condition on id_orgs, so every counterparty that has this setting exports
        // into the temporary folder. A counterparty without the row gets none.
        Exec(QStringLiteral("update orgs_adv set fvalue = '%1' where name = 'EXPORTINVOICESDIR'").arg(Out.path()));
        ASSERT_TRUE(Run.Start(Database()->Path()));
        // Hints are recorded as text and no object is returned for them, which lets the test check
        // messages by their wording.
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            Alerts << Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it must be gone before the object is destroyed.
        SetHintHandler({});
        Run.Stop();
    }
    // Only files directly in the folder are listed, sorted by name; subfolders and their contents
    // are left out.
    QStringList Files() const { return QDir(Out.path()).entryList(QDir::Files, QDir::Name); }
    TDemoProgramRun Run;
    QTemporaryDir Out;
    QStringList Alerts;
};
}  // namespace

TEST_F(MenuInvoiceExportTest, HospitalSettingsPacketAndBatchFromTheMenus)
{
    TMainOrvCashForm* main = Run.Main;
    const int64_t hospital = num(QStringLiteral("select id from orgs where code = 'CL1'"));
    // Справочники → Организации → "Автомат." → the export settings of the hospital.
    auto* orgs = qobject_cast<tK5RefOrgsForm*>(main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
    ASSERT_NE(orgs, nullptr);
    // The list may still be loading after the action returns, and Locate on a partly read table
    // could miss the hospital.
    ASSERT_TRUE(demotest::WaitFor([&] { return orgs->ReadCount() > 0 && !orgs->IsOpening(); }));
    ASSERT_TRUE(orgs->Table()->Locate(QStringLiteral("ID"), Variant(hospital)));
    QAction* item = nullptr;
    for (QAction* a : orgs->AutomationItems)
        if (a->text() == QStringLiteral("Параметры экспорта накладных данному контрагенту")) item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible() && item->isEnabled());
    QString shownVariant;
    // The callback is set before the trigger, because a modal dialog holds up the caller until it
    // closes. An ASSERT inside leaves only the lambda, not the test.
    demotest::OnModal<QDialog>([&](QDialog* d) {
        auto* p = dynamic_cast<TFormParamsExportInvoices*>(d);
        ASSERT_NE(p, nullptr);
        shownVariant = p->CBVariant->currentText();
        EXPECT_EQ(p->EditDir->text(), Out.path());
        p->CBFileType->setCurrentIndex(1);  // FoxPro for the hospital from now on
        demotest::Shot(p, QStringLiteral("invoice_export_org_params.png"));
        p->BtnOk->click();
    });
    item->trigger();
    EXPECT_EQ(shownVariant, QStringLiteral("Формат Орванта"));
    // The dialog left the variant alone, so 2 must survive the save, while the file type picked at
    // index 1 must be stored as 1.
    EXPECT_EQ(num(QStringLiteral("select fvalue from orgs_adv where id_orgs = %1 and name = 'EXPORTINVOICESVARIANT'").arg(hospital)), 2);
    EXPECT_EQ(num(QStringLiteral("select fvalue from orgs_adv where id_orgs = %1 and name = 'EXPORTINVOICESFILETYPE'").arg(hospital)), 1);
    orgs->close();

    // Документы → Расходная накладная → "Экспорт" → the standard packet, by hand.
    const int64_t sale = num(QStringLiteral("select first 1 id from out_invoices where id_orgs = %1 and id_orgs_consignee is null").arg(hospital));
    const int64_t toPoint = num(QStringLiteral("select first 1 id from out_invoices where id_orgs_consignee = (select id from orgs where code = 'CL3')"));
    auto* f = dynamic_cast<TOutInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionOutInvoice")));
    ASSERT_NE(f, nullptr);
    f->SetActiveID(sale);
    ASSERT_TRUE(f->IsOpened());
    QAction* orv = nullptr;
    for (QAction* a : f->ExportPopup->actions())
        if (a->text() == QStringLiteral("Экспорт накладных в стандартном пакете Orvanta")) orv = a;
    ASSERT_NE(orv, nullptr);
    // A subfolder keeps this packet out of Files(), so the batch check below counts only its own
    // archives.
    const QString hand = Out.path() + QStringLiteral("/hand");
    demotest::OnModal<QDialog>([&](QDialog* d) {
        auto* w = dynamic_cast<TExportNaklToOrvForm*>(d);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Параметры экспорта файла накладной"));
        w->RBDir->setChecked(true);
        w->EditDir->setText(hand);
        w->CBFileType->setCurrentIndex(0);
        w->CheckZip->setChecked(true);
        demotest::Shot(w, QStringLiteral("invoice_export_orvanta.png"));
        w->BtnOk->click();
    });
    // Earlier messages are dropped so that the completion text can come only from this export.
    Alerts.clear();
    orv->trigger();
    EXPECT_TRUE(Alerts.contains(QStringLiteral("Процедура экспорта завершена"))) << Alerts.join(u'\n').toStdString();
    const QStringList handFiles = QDir(hand).entryList(QDir::Files);
    // This has to be fatal, since the next line reads the first element. A folder that was never
    // created lists as empty and fails here too.
    ASSERT_EQ(handFiles.size(), 1);
    EXPECT_TRUE(handFiles[0].endsWith(QStringLiteral(".zip")));
    f->close();

    // Документы → Реестр расходных накладных: both invoices, "Автоэкспорт накладных".
    auto* list = dynamic_cast<TOutInvoicesListForm*>(main->ExecuteAction(QStringLiteral("ActionOutInvoicesList")));
    ASSERT_NE(list, nullptr);
    // The period runs from seven days ago to today; an invoice outside it would fail the Locate
    // checks below.
    list->EditMinDate->SetValue(Date() - 7);
    list->EditMaxDate->SetValue(Date());
    list->ActionRefresh->trigger();
    // The table pointer is tested before Active() is called on it, as it may still be null while
    // the journal loads.
    ASSERT_TRUE(demotest::WaitFor([&] { return !list->Busy() && list->MainTable() && list->MainTable()->Active(); }, 30000));
    ASSERT_TRUE(list->MainTable()->Locate(QStringLiteral("ID"), Variant(sale)));
    ASSERT_TRUE(list->MainTable()->Locate(QStringLiteral("ID"), Variant(toPoint)));
    // Rows are selected by id as text, not by cursor position, so both were located first to prove
    // they are in the journal.
    for (int64_t id : {sale, toPoint}) list->Selection->SetIsSelected(QString::number(id), true);
    // The action is triggered directly, without opening the menu, so its visibility needs a check
    // of its own.
    ASSERT_TRUE(list->NAutoExport->isVisible());
    Alerts.clear();
    list->NAutoExport->trigger();
    EXPECT_TRUE(Alerts.contains(QStringLiteral("Операция завершена."))) << Alerts.join(u'\n').toStdString();
    const QStringList files = Files();
    const int number = int(num(QStringLiteral("select number_doc from out_invoices where id = %1").arg(toPoint)));
    // The consignee's file is named after the document number: number 125 would give 125.dbf.
    EXPECT_TRUE(files.contains(QStringLiteral("%1.dbf").arg(number))) << files.join(u' ').toStdString();
    int zips = 0;
    for (const QString& n : files) zips += n.endsWith(QStringLiteral(".zip")) ? 1 : 0;
    // Two invoices were selected and one must come out as a zip. Counting the packet made by hand
    // as well would give 2.
    EXPECT_EQ(zips, 1) << files.join(u' ').toStdString();
    demotest::Shot(list, QStringLiteral("invoice_export_journal.png"));
    list->close();
}
