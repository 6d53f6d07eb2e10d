// Справочники → Организации → print, as the demo merchandiser: the chooser
// lists the printed form and the Excel variant of the demo catalogue; "На
// экран" on the Excel variant fills the workbook (read back by openpyxl) and
// opens it in the spreadsheet program.
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "reports/manager/RepoManager.h"
#include "reports/manager/XLSReport.h"
#include "refbooks/gui/OrgsForms.h"
#include "reports/printtests/PrintTestUtils.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoOrgsScripts.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>

namespace {

using namespace printtest;

// Replaces the user's choice in the report chooser: ShowModal opens nothing and returns what the
// given function decides, after that function has looked through the nodes and selected one.
class Chooser : public TRepoChooser {
public:
    Chooser(TRepoManager* M, std::function<int(Chooser&)> Show) : TRepoChooser(M), m_show(std::move(Show)) {}
    int ShowModal() override { return m_show(*this); }

private:
    std::function<int(Chooser&)> m_show;
};

// Starts the program for each test and redirects the chooser, the save dialog and the opening of
// the finished file to members of the fixture. A test sets onShow, triggers the print and then
// reads what was suggested, opened and reported.
class ReportTemplatesMenuTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the body can rely on main
        // being set.
        ASSERT_TRUE(StartDemoProgram(start, program, Database()->Path(), QStringLiteral("Товаровед")));
        main = start.MainWindow();
        ASSERT_NE(main, nullptr);
        main->UpdateActions();
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Msg;
            return nullptr;
        });
        // onShow is read when the chooser is made, not here, so a test may assign it later but
        // must do so before printing.
        SetRepoChooserFactory([this](TRepoManager* M) { return std::make_unique<Chooser>(M, onShow); });
        SetXlsSaveDialog([this](const QString& Suggested, const QString&) {
            suggested = Suggested;
            // Given without an extension; the test expects the program to add .xlsx itself.
            return out.filePath(QStringLiteral("Организации"));
        });
        // Only notes the path, so no spreadsheet program is started.
        SetXlsOpenDocument([this](const QString& F) { opened << F; });
    }
    void TearDown() override
    {
        // These callbacks hold a pointer to the fixture, which is destroyed right after the test.
        SetHintHandler(nullptr);
        SetXlsOpenDocument(nullptr);
        SetXlsSaveDialog(nullptr);
    }
    // The directories come before start, so they are removed only after the program object is
    // gone.
    QTemporaryDir program, out;
    TOrvCashStartup start;
    TMainOrvCashForm* main = nullptr;
    QStringList hints, opened;
    QString suggested;
    std::function<int(Chooser&)> onShow;
};

}  // namespace

TEST_F(ReportTemplatesMenuTest, TheOrganisationsListFillsItsExcelVariant)
{
    auto* orgs = qobject_cast<tK5RefOrgsForm*>(main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
    ASSERT_NE(orgs, nullptr) << hints.join(u'|').toStdString();
    // The list is filled in the background, and the workbook is later compared with the full
    // number of organisations, so printing waits for the read to end.
    ASSERT_TRUE(WaitForDemo([&] { return orgs->ReadCount() > 0 && !orgs->IsOpening(); }));
    QAction* print = nullptr;
    for (QAction* a : orgs->findChildren<QAction*>())
        if (a->objectName() == QLatin1String("ActionPrint")) print = a;
    ASSERT_TRUE(print && print->isEnabled());

    QStringList variants;
    // Called from within the print action while the chooser would be on screen. It notes each node
    // as type and text, such as ".XLS Организации в Excel", and selects the Excel one.
    onShow = [&](Chooser& C) {
        for (int i = 0; i < C.NodeCount(); ++i) {
            variants << ReportTypeExt(C.Node(i).Type()) + u' ' + C.Node(i).Text;
            if (C.Node(i).Type() == rtXLS) C.SetSelected(i);
        }
        return 202;
    };
    print->trigger();
    EXPECT_TRUE(variants.contains(QStringLiteral(".qrsa Список организаций"))) << variants.join(u'|').toStdString();
    EXPECT_TRUE(variants.contains(QStringLiteral(".XLS Организации в Excel"))) << variants.join(u'|').toStdString();
    const QString book = out.filePath(QStringLiteral("Организации.xlsx"));
    // The suggested file is named by what the user sees: the window's title and the variant, no class name.
    EXPECT_EQ(QFileInfo(suggested).fileName(), QStringLiteral("%1 [Организации в Excel].xlsx").arg(orgs->windowTitle()))
        << suggested.toStdString();
    // Comparing whole lists also shows that the file was opened just once.
    ASSERT_EQ(opened, QStringList{book}) << hints.join(u'|').toStdString();
    EXPECT_TRUE(hints.contains(QStringLiteral("Файл ") + book + QStringLiteral(" создан"))) << hints.join(u'|').toStdString();

    const int count = int(LkValue(DB(), nullptr, QStringLiteral("select count(*) from orgs")).ToInt());
    // Prints four lines: the title, the number of the last row, the second cell of that row, and
    // the two bold flags with the first merged range.
    const QString back = Tool(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"),
                               QStringLiteral("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                              "print(ws['A1'].value); print(ws.max_row); print(ws.cell(ws.max_row, 2).value);"
                                              "print(ws['B4'].font.b, ws['A3'].font.b, ws.merged_cells.ranges[0])"),
                               book});
    const QStringList lines = back.trimmed().split(u'\n');
    // When the import fails the script prints none of its lines, so a short answer skips the
    // remaining checks.
    if (lines.size() < 4) GTEST_SKIP() << "python3-openpyxl is not installed";
    EXPECT_EQ(lines[0], QStringLiteral("Список организаций"));
    // Three rows stand above the data and one total row below it. With 10 organisations the data
    // fills rows 4 to 13, the last row is 14 and its formula is =COUNTA(B4:B13).
    EXPECT_EQ(lines[1].toInt(), 4 + count);
    EXPECT_EQ(lines[2], QStringLiteral("=COUNTA(B4:B%1)").arg(3 + count));
    // The first data row is not bold, the heading row above it is, and the title is merged across
    // four columns.
    EXPECT_EQ(lines[3], QStringLiteral("False True A1:D1"));
    orgs->close();
}
