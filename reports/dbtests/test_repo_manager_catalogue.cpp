// The report manager over the demo shop's file catalogue: variants kept in
// the catalogue and on disk listed together, copies between the two places,
// and the organisations list of the demo printed from the catalogue through
// a query of the directory.
#include "core/DataFolder.h"
#include "core/SettingsHooks.h"
#include "datamodule/FileCatalog.h"
#include "db/FbQueryDataSet.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "reports/dbtests/RepoCatalogueTestUtils.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace printtest;
using namespace repotest;

class RepoManagerCatalogue : public DbTest {
protected:
    void SetUp() override
    {
        EnsureTestApp();
        ASSERT_TRUE(m_folders.Valid());
        FillDemoShop(DB());
        files = std::make_unique<TDBFiles>(DB());
        InstallTestPrinting(preview, onShow);
    }
    void TearDown() override
    {
        SetRepoChooserFactory(nullptr);
        SetQRPreview(nullptr);
    }
    TPrintTestFolders m_folders{QStringLiteral("/shared/")};
    std::unique_ptr<TDBFiles> files;
    PagesPreview preview;
    std::function<int(Chooser&)> onShow;
};

}  // namespace

TEST_F(RepoManagerCatalogue, BothPlacesCopiesAndTheDemoList)
{
    const QString group = QStringLiteral("tK5RefOrgsForm");
    const QString stored = QStringLiteral("RepoEdit\\tK5RefOrgsForm[Список организаций].qrsa");
    ASSERT_TRUE(files->DBFileExists(stored));
    // The same variant on disk, and one only on disk.
    QDir().mkpath(LayoutFolder());
    files->DBFileToFile(stored, LayoutFolder() + QStringLiteral("tK5RefOrgsForm[Список организаций].qrsa"));
    files->DBFileToFile(stored, LayoutFolder() + QStringLiteral("tK5RefOrgsForm[Диск].qrsa"));

    TFbQueryDataSet orgs(DB());
    orgs.SQL = QStringLiteral("select a.code, a.name, a.inn, (select name from cities where id = a.id_cities) as name_city "
                              "from orgs a order by a.name");
    orgs.Open();

    TRepoManager m;
    m.GroupName = group;
    m.DataSet = &orgs;
    m.Files = files.get();
    QStringList hints;
    m.OnHint = [&](TRepoHintKind, const QString&, const QString& Msg, int) { hints << Msg; };
    onShow = [&](Chooser& C) {
        QStringList nodes;
        for (int i = 0; i < C.NodeCount(); ++i)
            nodes << C.Node(i).Text + (C.Node(i).InCatalogue ? QStringLiteral("/db") : QStringLiteral("/disk"));
        nodes.sort();
        EXPECT_EQ(nodes, (QStringList{QStringLiteral("Диск/disk"), QStringLiteral("Организации FastReport/db"), QStringLiteral("Организации в Excel/db"),
                                      QStringLiteral("Список организаций/db"), QStringLiteral("Список организаций/disk")}));
        // A catalogue variant copied to a name that exists only on disk: only
        // the catalogue is asked.
        int db = -1, disk = -1;
        for (int i = 0; i < C.NodeCount(); ++i) {
            if (C.Node(i).Text == QStringLiteral("Список организаций") && C.Node(i).InCatalogue) db = i;
            if (C.Node(i).Text == QStringLiteral("Диск")) disk = i;
        }
        C.SetSelected(db);
        EXPECT_EQ(C.CopySelected(QStringLiteral("Диск")), QString());
        EXPECT_TRUE(files->DBFileExists(QStringLiteral("RepoEdit\\tK5RefOrgsForm[Диск].qrsa")));
        EXPECT_EQ(C.CopySelected(QStringLiteral("Диск")), QStringLiteral("Вариант с таким именем уже существует во внутренней файловой системе базы"));
        // A disk variant goes into the catalogue, packed.
        for (int i = 0; i < C.NodeCount(); ++i)
            if (C.Node(i).Text == QStringLiteral("Диск") && !C.Node(i).InCatalogue) disk = i;
        C.SetSelected(disk);
        EXPECT_EQ(C.CopySelected(QStringLiteral("Копия")), QString());
        EXPECT_TRUE(files->DBFileExists(QStringLiteral("RepoEdit\\tK5RefOrgsForm[Копия].qrsa")));
        // The catalogue variant is previewed.
        for (int i = 0; i < C.NodeCount(); ++i)
            if (C.Node(i).Text == QStringLiteral("Список организаций") && C.Node(i).InCatalogue) C.SetSelected(i);
        return 202;
    };
    m.Execute(0);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    ASSERT_EQ(preview.Pages.size(), 1);
    EXPECT_TRUE(preview.Pages[0].contains(QStringLiteral("ООО «Протек»")));
    EXPECT_TRUE(preview.Pages[0].contains(QStringLiteral("Всего организаций:")));

    // The disk copy is deleted from disk only.
    onShow = [&](Chooser& C) {
        for (int i = 0; i < C.NodeCount(); ++i)
            if (C.Node(i).Text == QStringLiteral("Список организаций") && !C.Node(i).InCatalogue) C.SetSelected(i);
        EXPECT_EQ(C.DeleteSelected([](const QString&) { return true; }), QString());
        return 2;
    };
    m.Execute(0);
    EXPECT_FALSE(QFile::exists(LayoutFolder() + QStringLiteral("tK5RefOrgsForm[Список организаций].qrsa")));
    EXPECT_TRUE(files->DBFileExists(stored));
}
