// Templates kept in the demo shop's file catalogue and run through the report
// manager: the form template "Проба формы.dfm" printing with a printed-form
// variant of its own, and Excel variants filled from the catalogue through a
// temporary folder that goes afterwards.
#include "core/FileUtils.h"
#include "datamodule/FileCatalog.h"
#include "db/FbQueryDataSet.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "reports/dbtests/RepoCatalogueTestUtils.h"
#include "reports/manager/RepoManager.h"
#include "reports/manager/XLSReport.h"
#include "reports/printed_forms/FormTemplate.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using namespace printtest;
using namespace repotest;

// A whole form template as text: a title band, a detail band bound to OrgsQuery, and the query
// itself. The query's statement is a delete, so running it would empty orgs; the test that prints
// this template compares the row count before and after to see that it did not run.
const char* kProba = R"(object QuickRep1: TQuickRep
  Left = 0
  Top = 0
  Width = 794
  Height = 1123
  DataSet = OrgsQuery
  Page.Values = (
    100.0
    2970.0
    100.0
    2100.0
    100.0
    100.0
    0.0)
  object TitleBand1: TQRBand
    Left = 38
    Top = 38
    Width = 718
    Height = 30
    BandType = rbTitle
    object TitleLabel: TQRLabel
      Left = 0
      Top = 4
      Width = 400
      Height = 20
      Caption = 'Проба формы'
    end
  end
  object DetailBand1: TQRBand
    Left = 38
    Top = 68
    Width = 718
    Height = 20
    BandType = rbDetail
    object NameText: TQRDBText
      Left = 0
      Top = 2
      Width = 400
      Height = 17
      DataSet = OrgsQuery
      DataField = 'NAME'
    end
  end
  object OrgsQuery: TpFIBDataSet
    SelectSQL.Strings = (
      'delete from orgs')
  end
end
)";

class TemplatesCatalogue : public DbTest {
protected:
    // Runs once for the suite, so the shop is filled once. The base goes first because
    // FillDemoShop works on DB(), and TearDownTestSuite takes the template reader out before the
    // base closes down.
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        SetRepoFormTemplateReader(&ReadFormTemplate);
        RegisterXlsReports();
    }
    static void TearDownTestSuite()
    {
        SetRepoFormTemplateReader(nullptr);
        DbTest::TearDownTestSuite();
    }
    // Each test gets its own folders, catalogue access and open orgs dataset, and the manager is
    // wired to them by plain pointers. m is declared after files and orgs, so it is destroyed
    // before the objects it points to.
    void SetUp() override
    {
        EnsureTestApp();
        ASSERT_TRUE(m_folders.Valid());
        // A temporary folder of the test's own: the copies of catalogue templates are counted there.
        m_temp = m_folders.Path() + QStringLiteral("/tmp");
        QDir().mkpath(m_temp);
        // This setting is not a member of the fixture, so it would outlive the test if TearDown
        // did not reset it.
        SetLocalTempDirSetting(m_temp);
        files = std::make_unique<TDBFiles>(DB());
        InstallTestPrinting(preview, onShow);
        orgs = std::make_unique<TFbQueryDataSet>(DB());
        orgs->SQL = QStringLiteral("select a.code, a.name, a.inn from orgs a order by a.name");
        orgs->Open();
        m.DataSet = orgs.get();
        m.Files = files.get();
        // hints is not cleared between runs: a test that finds it empty after the first Execute
        // can expect exactly one entry after a failing second one.
        m.OnHint = [&](TRepoHintKind, const QString&, const QString& Msg, int) { hints << Msg; };
    }
    void TearDown() override
    {
        SetRepoChooserFactory(nullptr);
        SetQRPreview(nullptr);
        SetLocalTempDirSetting(QString());
    }
    // Lists directories only; a file left directly in m_temp would not show here.
    QStringList TempDirs() const { return QDir(m_temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
    TPrintTestFolders m_folders{QStringLiteral("/shared/")};
    QString m_temp;
    std::unique_ptr<TDBFiles> files;
    std::unique_ptr<TFbQueryDataSet> orgs;
    PagesPreview preview;
    std::function<int(Chooser&)> onShow;
    TRepoManager m;
    QStringList hints;
};

}  // namespace

// Stores the template and a variant of it, prints the variant, then overwrites the template with a
// damaged one and runs the same manager again.
TEST_F(TemplatesCatalogue, FormTemplatePrintsWithItsOwnVariant)
{
    const QString group = QStringLiteral("Проба формы");
    files->DBFileFromStream(QStringLiteral("RepoEdit\\Проба формы.dfm"), QByteArray(kProba));
    // The variant: the template with its title changed, saved as a layout.
    {
        // edit works on the form through a raw pointer, so form is declared first and outlives it.
        auto form = ReadFormTemplate(QByteArray(kProba), group);
        TRepoEdit edit(form.get());
        edit.ReportName = group;
        edit.VariantName = QStringLiteral("Основной");
        // With IsDBFile set and Files given, the layout goes into the catalogue, under a name made
        // of ReportName and VariantName: RepoEdit\Проба формы[Основной].qrsa.
        edit.IsDBFile = true;
        edit.Files = files.get();
        ASSERT_TRUE(edit.SetQRLabelCaption(QStringLiteral("TitleLabel"), QStringLiteral("Проба формы: вариант")));
        edit.SaveReport();
    }
    ASSERT_TRUE(files->DBFileExists(QStringLiteral("RepoEdit\\Проба формы[Основной].qrsa")));
    const int before = orgs->RecordCount();

    m.GroupName = group;
    onShow = [&](Chooser& C) {
        EXPECT_GE(SelectNode(C, QStringLiteral("Основной")), 0);
        return 202;
    };
    m.Execute(0);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    ASSERT_EQ(preview.Pages.size(), 1);
    EXPECT_TRUE(preview.Pages[0].contains(QStringLiteral("Проба формы: вариант"))) << preview.Pages[0].toStdString();
    EXPECT_TRUE(preview.Pages[0].contains(QStringLiteral("ООО «Протек»"))) << preview.Pages[0].toStdString();
    // The template's own dataset was never opened.
    orgs->Close();
    // Opening again runs the select afresh; the records already held by the open dataset would not
    // show rows deleted meanwhile.
    orgs->Open();
    EXPECT_EQ(orgs->RecordCount(), before);

    // A damaged template is named and nothing prints.
    files->DBFileFromStream(QStringLiteral("RepoEdit\\Проба формы.dfm"), QByteArray("object QuickRep1: TQuickRep\n  Left = \n"));
    // The pages of the first run are dropped, so an empty list after the second run shows that
    // nothing new was printed.
    preview.Pages.clear();
    m.Execute(0);
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].startsWith(QStringLiteral("Ошибка: Шаблон RepoEdit\\Проба формы.dfm не прочитан: "))) << hints[0].toStdString();
    EXPECT_TRUE(preview.Pages.isEmpty());
}

TEST_F(TemplatesCatalogue, ExcelVariantFromTheCatalogue)
{
    // QProcess::execute gives a negative value when the program cannot be started, so a missing
    // python3 skips the test just as a missing openpyxl does.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const QString book = QDir(m_folders.Path()).filePath(QStringLiteral("t.xlsx"));
    QProcess::execute(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook(); ws = wb.active\n"
                                      "ws['A1'] = '<#Заголовок>'; ws['A2'] = '<#Dataset.NAME>'; ws['B2'] = '<#Dataset.INN>'\n"
                                      "wb.save(sys.argv[1])"),
                       book});
    QFile f(book);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // readAll leaves f at its end, hence the seek(0) before the workbook is read again below.
    files->DBFileFromStream(QStringLiteral("RepoEdit\\Организации[Excel].XLS"), f.readAll());
    const QStringList tempBefore = TempDirs();

    m.GroupName = QStringLiteral("Организации");
    m.SetVariable(QStringLiteral("Заголовок"), Variant(QStringLiteral("Организации")));
    m.ExportFileName = QDir(m_folders.Path()).filePath(QStringLiteral("out.xlsx"));
    QStringList nodes;
    onShow = [&](Chooser& C) {
        for (int i = 0; i < C.NodeCount(); ++i) nodes << C.Node(i).Text;
        SelectNode(C, QStringLiteral("Excel"));
        return 201;
    };
    m.Execute(0);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    EXPECT_EQ(nodes, QStringList{QStringLiteral("Excel")});
    const QString out = printtest::Tool(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
                        "print(ws['A1'].value); print(ws.max_row); print(any(c.value == 'ООО «Протек»' for c in ws['A']))"),
         m.ExportFileName});
    const QStringList lines = out.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 3) << out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Организации"));
    // The title takes row 1 and the records start at row 2, where the Dataset tags stand: 5
    // organisations give a max_row of 6.
    EXPECT_EQ(lines[1].toInt(), orgs->RecordCount() + 1);
    EXPECT_EQ(lines[2], QStringLiteral("True"));
    // The catalogue copy went with its folder.
    EXPECT_EQ(TempDirs(), tempBefore);

    // A tag naming an unknown field: the error, no file.
    QFile::remove(m.ExportFileName);
    ASSERT_TRUE(f.seek(0));
    QByteArray bytes = f.readAll();
    files->DBFileFromStream(QStringLiteral("RepoEdit\\Организации[Excel].XLS"), bytes);
    // INN drops out of the select while cell B2 of the template still names it, which is what the
    // second run has to report. The export file was removed above, so its absence afterwards means
    // that this run wrote none.
    orgs->Close();
    orgs->SQL = QStringLiteral("select a.name from orgs a");
    orgs->Open();
    m.Execute(0);
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0], QStringLiteral("Ошибка: В шаблоне Организации[Excel].XLS нет поля Dataset.INN"));
    EXPECT_FALSE(QFile::exists(m.ExportFileName));
    EXPECT_EQ(TempDirs(), tempBefore);
}
