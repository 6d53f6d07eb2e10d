// The demo catalogue's FastReport variant of the organisations list (kept
// packed with zlib) run through the report manager: listed beside the other
// kinds, previewed with the organisations, and "Редактор" saving the edited
// template back in its place in the catalogue (no other file appears), which
// prints the same list.
#include "datamodule/FileCatalog.h"
#include "db/FbQueryDataSet.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "reports/dbtests/RepoCatalogueTestUtils.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"

#include <gtest/gtest.h>

namespace {

using namespace printtest;
using namespace repotest;

// Moves the first memo of the title down by 2 pixels and saves.
struct MoveEditor : IQREditor {
    int Count = 0;
    void Edit(TRepoEdit& Owner) override
    {
        ++Count;
        TQRForm& f = *Owner.MainWin();
        for (int i = 0; i < f.ComponentCount(); ++i)
            if (f.Component(i)->IsLabelFamily()) {
                f.Component(i)->Top += 2;
                break;
            }
        Owner.SaveReport();
    }
};

class FR3Catalogue : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        RegisterFR3Reports();
    }
    static void TearDownTestSuite()
    {
        RegisterRepoEngine(rtFR, nullptr);
        DbTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        EnsureTestApp();
        ASSERT_TRUE(m_folders.Valid());
        files = std::make_unique<TDBFiles>(DB());
        InstallTestPrinting(preview, onShow);
        orgs = std::make_unique<TFbQueryDataSet>(DB());
        orgs->SQL = QStringLiteral("select a.code, a.name, a.inn, cast('Москва' as varchar(20)) as name_city from orgs a order by a.name");
        orgs->Open();
        m.GroupName = QStringLiteral("tK5RefOrgsForm");
        m.DataSet = orgs.get();
        m.Files = files.get();
        m.OnHint = [&](TRepoHintKind K, const QString&, const QString& Msg, int) {
            hints << (K == TRepoHintKind::Error ? QStringLiteral("E:") : QStringLiteral("W:")) + Msg;
        };
    }
    void TearDown() override
    {
        SetRepoChooserFactory(nullptr);
        SetQRPreview(nullptr);
        SetQREditor(nullptr);
    }
    TPrintTestFolders m_folders{QStringLiteral("/shared/")};
    std::unique_ptr<TDBFiles> files;
    std::unique_ptr<TFbQueryDataSet> orgs;
    PagesPreview preview;
    std::function<int(Chooser&)> onShow;
    TRepoManager m;
    QStringList hints;
};

}  // namespace

TEST_F(FR3Catalogue, DemoVariantPreviewsAndTheEditorSavesTheTemplateBack)
{
    const QString name = QStringLiteral("Организации FastReport");
    QList<int> kinds;
    onShow = [&](Chooser& C) {
        for (int i = 0; i < C.NodeCount(); ++i) kinds << C.Node(i).Type();
        EXPECT_GE(SelectNode(C, name, rtFR), 0);
        return 202;
    };
    m.Execute(0);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    EXPECT_TRUE(kinds.contains(rtFR) && kinds.contains(rtXLS));
    ASSERT_EQ(preview.Pages.size(), 1);
    const QString page = preview.Pages[0];
    for (const QString& s : {QStringLiteral("Список организаций (FastReport)"), QStringLiteral("ООО «Протек»"), QStringLiteral("Москва"),
                             QStringLiteral("Всего организаций: %1").arg(orgs->RecordCount()), QStringLiteral("Страница 1")})
        EXPECT_TRUE(page.contains(s)) << s.toStdString() << "\n" << page.toStdString();

    // "Редактор": the printed-form editor, then the template saved back in its place.
    const QString tmpl = QStringLiteral("RepoEdit\\tK5RefOrgsForm[Организации FastReport].FR3");
    QByteArray original;
    files->DBFileToStream(tmpl, original);
    MoveEditor editor;
    SetQREditor(&editor);
    QStringList before;
    files->DBFileList(QStringLiteral("RepoEdit\\*"), before);
    onShow = [&](Chooser& C) {
        SelectNode(C, name, rtFR);
        return 200;
    };
    m.Execute(0);
    SetQREditor(nullptr);
    EXPECT_EQ(editor.Count, 1);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    QByteArray saved;
    files->DBFileToStream(tmpl, saved);
    EXPECT_NE(saved, original);
    QStringList after;
    files->DBFileList(QStringLiteral("RepoEdit\\*"), after);
    EXPECT_EQ(after.size(), before.size());

    // The saved template prints the same list.
    hints.clear();
    preview.Pages.clear();
    onShow = [&](Chooser& C) {
        EXPECT_GE(SelectNode(C, name, rtFR), 0);
        return 202;
    };
    m.Execute(0);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    ASSERT_EQ(preview.Pages.size(), 1);
    EXPECT_TRUE(preview.Pages[0].contains(QStringLiteral("ООО «Протек»"))) << preview.Pages[0].toStdString();
    EXPECT_TRUE(preview.Pages[0].contains(QStringLiteral("Список организаций (FastReport)"))) << preview.Pages[0].toStdString();
    files->DBFileFromStream(tmpl, original, 0, ptZLib);
}

TEST_F(FR3Catalogue, DamagedTemplateIsNamedAndAMissingOneIsEmpty)
{
    files->DBFileFromStream(QStringLiteral("RepoEdit\\tK5RefOrgsForm[Плохой].FR3"), QByteArray("<TfrxReport><TfrxReportPage>"), 0, ptZLib);
    onShow = [&](Chooser& C) {
        SelectNode(C, QStringLiteral("Плохой"), rtFR);
        return 202;
    };
    m.Execute(0);
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].startsWith(QStringLiteral("E:Ошибка: Шаблон tK5RefOrgsForm[Плохой].FR3 не прочитан: "))) << hints[0].toStdString();
    EXPECT_TRUE(preview.Pages.isEmpty());
    files->DBFileDelete(QStringLiteral("RepoEdit\\tK5RefOrgsForm[Плохой].FR3"));

    // A template that is gone from the catalogue: an empty report.
    hints.clear();
    TFR3Manager fr;
    fr.Files = files.get();
    fr.InitReport(QStringLiteral("RepoEdit\\"), QStringLiteral("tK5RefOrgsForm[Нет такого]"));
    ASSERT_NE(fr.Report(), nullptr);
    EXPECT_EQ(fr.Report()->ComponentCount(), 0);
}
