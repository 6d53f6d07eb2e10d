// Layouts kept in the database file catalogue of the demo shop.
#include "core/DateTime.h"
#include "core/SettingsHooks.h"
#include "core/Variant.h"
#include "core/Zip.h"
#include "datamodule/FileCatalog.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Saves a form with one band and one label through TRepoEdit into the file catalogue of the demo
// database, then checks the entry's name, time, packing type and unpacked text. A second form that
// has the band but no label restores the same entry, so the label and the left margin can only
// come from the stored layout. The report and variant names, IsDBFile and Files are set before
// each save or restore, because they decide which entry is used.
TEST(LayoutCatalogue, StoredWithZlibPackingAndRestored)
{
    TestDatabase base;
    FillDemoShop(base.DB());
    QTemporaryDir shared;
    ApplySharedDir(shared.path() + QStringLiteral("/"));
    TDBFiles files(base.DB());

    TQRForm form;
    auto band = CreateQRElementOfClass(QStringLiteral("TQRBand"));
    band->Name = QStringLiteral("DetailBand1");
    TQRElement* b = form.Add(std::move(band), form.Report());
    auto label = CreateQRElementOfClass(QStringLiteral("TQRLabel"));
    label->Name = QStringLiteral("New_Label1");
    label->Caption = QStringLiteral("Цена:\r\nруб.");
    label->Left = 120;
    form.Add(std::move(label), b);
    form.Report()->LeftMarginMm = 20.5;

    TRepoEdit re(&form);
    re.ReportName = QStringLiteral("TPriceTag");
    re.VariantName = QStringLiteral("Мой/вариант");
    re.IsDBFile = true;
    re.Files = &files;
    // The slash of the variant name becomes an underscore in the catalogue name: "Мой/вариант"
    // gives "Мой_вариант".
    EXPECT_EQ(re.FileName(), QStringLiteral("RepoEdit\\TPriceTag[Мой_вариант].qrsa"));
    const TDateTime before = Now();
    re.SaveReport();
    ASSERT_TRUE(files.DBFileExists(re.FileName()));
    // TDateTime counts in days, so 1.0 / 86400 is one second; the allowance covers a stored time
    // that has lost its fraction of a second.
    EXPECT_GE(files.DBFileDT(re.FileName()), before - 1.0 / 86400);
    const Variant packType = FibQueryValueDBByName(QStringLiteral("select packed_type from DB_FILES where filename = :N"),
                                                   {QStringLiteral("N")}, {Variant(re.FileName())}, base.DB());
    EXPECT_EQ(packType.ToInt64(), 2);
    // The entry holds the layout's own zlib stream.
    QByteArray stream, text;
    files.DBFileToStream(re.FileName(), stream);
    DecompressStream(stream, text);
    EXPECT_TRUE(text.startsWith("[QuickRep1]\r\nENABLED=1\r\n"));

    // Another workstation lays it over the designed form.
    TQRForm other;
    auto band2 = CreateQRElementOfClass(QStringLiteral("TQRBand"));
    band2->Name = QStringLiteral("DetailBand1");
    other.Add(std::move(band2), other.Report());
    TRepoEdit re2(&other);
    re2.ReportName = re.ReportName;
    re2.VariantName = re.VariantName;
    re2.IsDBFile = true;
    re2.Files = &files;
    re2.RestoreReport();
    TQRElement* l = other.FindComponent(QStringLiteral("New_Label1"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Caption, QStringLiteral("Цена:\r\nруб."));
    EXPECT_EQ(l->Left, 120);
    EXPECT_DOUBLE_EQ(other.Report()->LeftMarginMm, 20.5);
    // The shared folder set at the top is deleted together with the QTemporaryDir, so the setting
    // is taken back before the test ends.
    ApplySharedDir(QString());
}
