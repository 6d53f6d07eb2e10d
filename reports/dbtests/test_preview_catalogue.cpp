// The preview of printed forms reading saved pages from the database file
// catalogue of the connected data module: a packed file found by its
// catalogue name, a name the catalogue does not hold, and a damaged file.
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "reports/gui/RepoManagerForms.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QApplication>
#include <QFile>
#include <memory>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

class PreviewCatalogue : public DbTest {
protected:
    void SetUp() override
    {
        EnsureTestApp<QApplication>();
        ASSERT_TRUE(m_folders.Valid());
        // The data module on the suite's database: its catalogue is the one
        // the preview reads.
        dm = std::make_unique<TDM>();
        Database()->Configure(dm->FibDB());
        Database()->Configure(dm->UIBDB());
        dm->Connect(false);
        SetDM(dm.get());
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        SetHintHandler(nullptr);
        SetDM(nullptr);
        dm.reset();
    }

    std::unique_ptr<TDM> dm;
    TPrintTestFolders m_folders;
    QStringList hints;
};

}  // namespace

TEST_F(PreviewCatalogue, LoadFileReadsSavedPagesFromTheCatalogue)
{
    ASSERT_TRUE(dm->Connected());
    // Saved pages of a run, stored in the catalogue packed.
    Batches data(60, 10);
    BatchReport rep;
    TQRPrinter printer(rep.form, data.Run());
    printer.Run();
    std::vector<const TQRPage*> pages;
    for (int i = 0; i < printer.Pages().Count(); ++i) pages.push_back(&printer.Pages().Page(i));
    const QString disk = m_folders.Path() + QStringLiteral("/batches.qrp");
    SaveQRPagesFile(disk, pages, printer.PageLayout(), QStringLiteral("Партии"));
    QFile f(disk);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString name = QStringLiteral("Отчеты\\Партии за декабрь.qrp");
    dm->Files().DBFileFromStream(name, f.readAll(), 0, ptZLib);
    ASSERT_TRUE(dm->Files().DBFileExists(name));

    TRepoEditPreview w(nullptr, nullptr);
    ASSERT_TRUE(w.LoadFile(name)) << hints.join(u'\n').toStdString();
    EXPECT_TRUE(hints.isEmpty());
    EXPECT_EQ(w.PageCount(), int(pages.size()));
    EXPECT_TRUE(w.Finished());
    EXPECT_EQ(w.CurrentPage(), 1);
    EXPECT_EQ(w.Page(0)->Text(), pages[0]->Text());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Предварительный просмотр: ") + name);
    EXPECT_TRUE(w.Search(QStringLiteral("Товар 60"), true));
    EXPECT_EQ(w.CurrentPage(), printer.Pages().Find(QStringLiteral("Товар 60")) + 1);

    // A name the catalogue does not hold; a damaged file in it.
    TRepoEditPreview other(nullptr, nullptr);
    EXPECT_FALSE(other.LoadFile(QStringLiteral("Отчеты\\Нет такого.qrp")));
    EXPECT_EQ(hints, QStringList{QStringLiteral("Файл не найден!")});
    hints.clear();
    const QString bad = QStringLiteral("Отчеты\\bad.qrp");
    dm->Files().DBFileFromStream(bad, QByteArray("PK\x03\x04garbage", 11));
    EXPECT_FALSE(other.LoadFile(bad));
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].contains(QStringLiteral("bad.qrp"))) << hints[0].toStdString();
    EXPECT_TRUE(hints[0].endsWith(QStringLiteral("поврежден"))) << hints[0].toStdString();
    EXPECT_EQ(other.PageCount(), 0);
}
