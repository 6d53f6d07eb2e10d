// Справочники → Организации → print, as the demo merchandiser, with the
// chooser window itself: it lists the printed form, the Excel and the
// FastReport variants of the demo catalogue; the FastReport variant prints
// and shows in the preview window; the Excel one is filled and opened in
// the spreadsheet program; "Редактор" on the FastReport variant opens the
// printed-form editor and keeps a printed-form variant of the same name.
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/FileCatalog.h"
#include "db/demo/DemoData.h"
#include "refbooks/gui/OrgsForms.h"
#include "reports/gui/QREditorForm.h"
#include "reports/gui/RepoManagerForms.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/RepoManager.h"
#include "reports/manager/XLSReport.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printed_forms/QRModel.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <QAction>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

struct PagesOutput : IQRPrintOutput {
    QStringList Pages;
    QStringList PrinterNames() override { return {}; }
    bool Print(TQRPrinter& Printer, const TQRPrintJob&, TMyWait* Wait) override
    {
        return QRStreamPages(Printer, [&](const TQRPage& P) { Pages << P.Text(); }, Wait);
    }
};

class FastReportMenuTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void SetUp() override
    {
        ASSERT_TRUE(StartDemoProgram(start, program, Database()->Path(), QStringLiteral("Товаровед")));
        main = start.MainWindow();
        ASSERT_NE(main, nullptr);
        main->UpdateActions();
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Msg;
            return nullptr;
        });
        previous = QRPrintOutput();
        SetQRPrintOutput(&output);
        SetXlsSaveDialog([this](const QString&, const QString&) { return out.filePath(QStringLiteral("Организации")); });
        SetXlsOpenDocument([this](const QString& F) { opened << F; });
    }
    void TearDown() override
    {
        SetHintHandler(nullptr);
        SetQRPrintOutput(previous);
        SetXlsOpenDocument(nullptr);
        SetXlsSaveDialog(nullptr);
        TQREditorInterface::OnOpened = nullptr;
    }
    // Prints through the chooser window: the node of that kind and name, then Result.
    void Choose(QAction* Print, TReportTypes Type, const QString& Name, int Result, const QString& Shot = QString())
    {
        demotest::OnModal<TznRepoManagerForm>([=, this](TznRepoManagerForm* C) {
            for (int i = 0; i < C->NodeCount(); ++i) {
                kinds << ReportTypeExt(C->Node(i).Type()) + u' ' + C->Node(i).Text;
                if (C->Node(i).Type() == Type && C->Node(i).Text == Name) C->SetSelected(i);
            }
            if (!Shot.isEmpty()) demotest::Shot(C, Shot);
            C->done(Result);
        });
        Print->trigger();
    }
    QTemporaryDir program, out;
    TOrvCashStartup start;
    TMainOrvCashForm* main = nullptr;
    PagesOutput output;
    IQRPrintOutput* previous = nullptr;
    QStringList hints, opened, kinds;
};

}  // namespace

TEST_F(FastReportMenuTest, TheOrganisationsListPrintsItsFastReportVariant)
{
    auto* orgs = qobject_cast<tK5RefOrgsForm*>(main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
    ASSERT_NE(orgs, nullptr) << hints.join(u'|').toStdString();
    ASSERT_TRUE(demotest::WaitFor([&] { return orgs->ReadCount() > 0 && !orgs->IsOpening(); }));
    QAction* print = nullptr;
    for (QAction* a : orgs->findChildren<QAction*>())
        if (a->objectName() == QLatin1String("ActionPrint")) print = a;
    ASSERT_TRUE(print && print->isEnabled());
    const QString fr = QStringLiteral("Организации FastReport");

    // Print: every page reaches the printer.
    Choose(print, rtFR, fr, 201, QStringLiteral("fr3_chooser.png"));
    for (const char* k : {".qrsa Список организаций", ".XLS Организации в Excel", ".FR3 Организации FastReport"})
        EXPECT_TRUE(kinds.contains(QString::fromUtf8(k))) << k << " " << kinds.join(u'|').toStdString();
    ASSERT_FALSE(output.Pages.isEmpty()) << hints.join(u'|').toStdString();
    EXPECT_TRUE(output.Pages[0].contains(QStringLiteral("Список организаций (FastReport)")));
    EXPECT_TRUE(output.Pages[0].contains(QStringLiteral("ООО «Протек»"))) << output.Pages[0].toStdString();

    // "На экран": the preview window, closed by the user.
    bool previewed = false;
    auto* poll = new QTimer(orgs);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* p = qobject_cast<TRepoEditPreview*>(w); p && p->isVisible()) {
                poll->stop();
                QTest::qWait(500);
                demotest::Shot(p, QStringLiteral("fr3_preview.png"));
                previewed = true;
                p->window()->close();
                return;
            }
    });
    poll->start();
    Choose(print, rtFR, fr, 202);
    delete poll;
    EXPECT_TRUE(previewed);

    // The Excel variant is filled and opened in the spreadsheet program.
    Choose(print, rtXLS, QStringLiteral("Организации в Excel"), 202);
    EXPECT_EQ(opened, QStringList{out.filePath(QStringLiteral("Организации.xlsx"))}) << hints.join(u'|').toStdString();

    // "Редактор" on the FastReport variant: the printed-form editor on the
    // template itself; closed unsaved, it leaves no printed-form variant.
    int elements = 0;
    TQREditorInterface::OnOpened = [&](TQREditPanelForm* E) {
        QTimer::singleShot(300, E, [&elements, E] {
            elements = E->Owner.MainWin()->ComponentCount();
            demotest::Shot(E, QStringLiteral("fr3_editor.png"));
            E->CannotSave = true;
            E->close();
        });
    };
    hints.clear();
    Choose(print, rtFR, fr, 200);
    EXPECT_GT(elements, 10);
    TDBFiles files(DB());
    EXPECT_FALSE(files.DBFileExists(QStringLiteral("RepoEdit\\tK5RefOrgsForm[Организации FastReport].qrsa")));
    orgs->close();
}
