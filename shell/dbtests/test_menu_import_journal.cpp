// Документы → Реестр импортируемых накладных on the demo shop: the demo
// supplier's packet imported twice, the first entry saved by the automatic
// maker; the command opens the register in the main window listing both, the
// saved one with its acceptance date; "Просмотр/импорт" opens the import
// window on the entry, "Журн.нак." shows the automatic maker's lines and
// "Исходные данные" writes the packet.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_in/ImportAutoSave.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/ImportModel.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/gui/ImportInvoiceForm.h"
#include "docs_in/gui/ImportInvoicesJournalForm.h"
#include "docs_in/gui/ImportJournalDialogs.h"
#include "docs_common/EmptyDateEdit.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {
class MenuImportJournalTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    static Variant value(const QString& Sql, const TVariantDynArray& P = {}) { return DM()->Statements().QueryValue(Sql, P); }
    static int64_t num(const QString& Sql, const TVariantDynArray& P = {})
    {
        const Variant v = value(Sql, P);
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
};
}  // namespace

TEST_F(MenuImportJournalTest, DocumentsMenuOpensTheRegisterThatImportsShowsTheJournalAndThePacket)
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

    // Two deliveries of the demo supplier's packet, the first saved as an
    // incoming invoice by the automatic maker.
    const int64_t org = num(QStringLiteral("select id from orgs where code = 'SUP3'"));
    const int64_t storage = num(QStringLiteral("select id from orgs where code = 'ST1'"));
    const QString packet = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/docs_in/tests/fixtures/packet_demo.zip");
    TOrgLookups(DM()->GetFibDB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant(1));
    int64_t ids[2] = {};
    for (int i = 0; i < 2; ++i) {
        ids[i] = ImportInvoice(DM()->GetFibDB(), org, packet);
        DM()->Statements().ExecSQL(QStringLiteral("update import_invoices set number_doc = ?, date_doc = current_date where id = ?"),
                                   {Variant(QStringLiteral("МР-%1").arg(i + 1)), Variant(ids[i])});
    }
    TOrgLookups(DM()->GetFibDB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant());
    DM()->Statements().ExecSQL(QStringLiteral("update import_invoices set id_consignee = ? where id = ?"), {Variant(storage), Variant(ids[0])});
    AppIniFile()->WriteInt64(QStringLiteral("TInInvoiceForm"), QStringLiteral("LastOsnov"),
                             num(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    QStringList alerts;
    SetAutoSaveAlert([&alerts](const QString& Text, int) { alerts << Text; });
    ASSERT_EQ(AutoSaveInvoices(QString::number(ids[0]), true), 1) << alerts.join(u'\n').toStdString();
    SetAutoSaveAlert(nullptr);

    QAction* a = main->Action(QStringLiteral("ActionImportInvoicesJournal"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->text(), QStringLiteral("Реестр импортируемых накладных"));
    auto* f = dynamic_cast<TImportInvoicesJournalForm*>(main->ExecuteAction(QStringLiteral("ActionImportInvoicesJournal")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(f->parentWidget()) != nullptr);
    EXPECT_FALSE(f->IsModalChooser());
    f->Confirm = [](const QString&) { return true; };
    while (f->Busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    f->EditMinDate->SetValue(0);
    f->EditNumberDoc->setText(QStringLiteral("МР-"));
    f->Open(0, true);
    TClientDataSet* t = f->Table();
    ASSERT_TRUE(t && t->Active());
    ASSERT_EQ(t->RecordCount(), 2);
    ASSERT_TRUE(t->Locate(QStringLiteral("ID"), Variant(ids[0]), {}));
    EXPECT_FALSE(t->FieldByName(QStringLiteral("CREATE_INVOICE_DT"))->IsNull());

    // "Просмотр/импорт": the import window on the entry.
    QAction* view = f->Action(QStringLiteral("ActionView"));
    ASSERT_TRUE(view && view->isEnabled());
    view->trigger();
    auto* imp = qobject_cast<TImportInvoiceForm*>(FindFormByClassName(QStringLiteral("TImportInvoiceForm")));
    ASSERT_NE(imp, nullptr);
    EXPECT_EQ(imp->Model().IDImportInvoice, ids[0]);
    EXPECT_GT(imp->Model().Table.RecordCount(), 0);
    imp->close();

    // "Журн.нак.": the automatic maker's lines of the entry.
    f->Action(QStringLiteral("ActionJournal"))->trigger();
    TShowSaveJournalForm* j = SaveJournalForm();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->ID(), ids[0]);
    EXPECT_GE(j->Table()->RecordCount(), 1);
    j->close();
    QCoreApplication::processEvents();

    // "Исходные данные": the stored packet written for the user's program.
    QStringList opened;
    f->OpenFile = [&](const QString& File) { opened << File; };
    f->Action(QStringLiteral("ActionSource"))->trigger();
    ASSERT_EQ(opened.size(), 1);
    QFile written(opened[0]);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), value(QStringLiteral("select packdata from import_invoices where id = ?"), {Variant(ids[0])}).ToBytes());
    f->close();
}
