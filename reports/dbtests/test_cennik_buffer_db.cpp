// The price-tag list over the demo shop: rows added by incoming and outgoing
// row, the names the grid and the layouts rely on, and the demo's price tags
// and barcode labels printed to PDF, rasterised by pdftoppm and decoded by
// zbarimg, the labels counted by the codes' texts pdftotext reads.
#include "reports/dbtests/ReportsDmFixture.h"
#include "reports/gui/CennikBufferForm.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRBarcode.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QComboBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

class CennikBufferDb : public ReportsDmTest {
protected:
    void SetUp() override
    {
        ReportsDmTest::SetUp();
        RegisterQRBarcodePainter();
        SetRepoChooserFactory([](TRepoManager* M) { return std::make_unique<TExportChooser>(M); });
    }
    void TearDown() override
    {
        SetRepoChooserFactory(nullptr);
        ReportsDmTest::TearDown();
    }
    TVariantDynArray rows(const QString& SQL) { return dm->Statements().QueryValuesRows(SQL); }
    static QSet<QString> keys(const std::map<QString, int>& Map)
    {
        QSet<QString> r;
        for (const auto& [k, v] : Map) r << k;
        return r;
    }
};

TEST_F(CennikBufferDb, RowsComeByIncomingAndOutgoingRowWithTheNamesTheLayoutsUse)
{
    const TVariantDynArray in = rows(QStringLiteral("select first 2 id from in_invoices_rows order by id"));
    ASSERT_EQ(in.size(), 2u);
    TCennikBufferForm* w = GetCennikBufferForm();
    ASSERT_TRUE(w->AddID(in[0].ToInt64(), true));
    for (const char* f : {"NAME_GOODS", "BARCODE_CARDS", "BARCODE_GOODS", "NUMBER_DOC_ORGS_II", "BOX_GA", "BOX_GA_STORAGE",
                          "QUANTITY_STRING", "BALANCE_STRING", "BALANCE", "BALANCE_DNMR", "QUANTITY", "QUANTITY_DNMR",
                          "PRICE_OUT", "NAME_STORAGE", "NAME_ORGS_SUP", "NAME_PRODUCER", "NAME_COUNTRY", "UNITS_GOODS",
                          "SHELF_LIFE_CARDS", "SERIA_CARDS", "CODE_GOODS", "ID_CARDS", "NAME_SOURCE_OF_FINANCE_SUP"})
        EXPECT_NE(w->TaNN.FindField(QLatin1String(f)), nullptr) << f;
    EXPECT_EQ(w->TaNN.FieldByName(QStringLiteral("IsChecked"))->AsInteger(), 1);
    EXPECT_EQ(w->TaNN.FieldByName(QStringLiteral("ID"))->AsLargeInt(), in[0].ToInt64());
    EXPECT_FALSE(w->TaNN.FieldByName(QStringLiteral("NAME_GOODS"))->AsString().isEmpty());
    // An outgoing row is taken as the incoming row it was written off from.
    const Variant out = dm->Statements().QueryValue(QStringLiteral("select first 1 id from out_invoices_rows order by id"));
    ASSERT_FALSE(out.IsEmptyOrNull());
    const int64_t source =
        dm->Statements().QueryValue(QStringLiteral("select id_in_invoices_rows from out_invoices_rows where id = :id"), {out}).ToInt64();
    // A second caller finds the same window and its rows.
    EXPECT_EQ(GetCennikBufferForm(), w);
    ASSERT_TRUE(GetCennikBufferForm()->AddID(out.ToInt64(), false));
    EXPECT_EQ(w->TaNN.RecordCount(), 2);
    w->TaNN.Last();
    EXPECT_EQ(w->TaNN.FieldByName(QStringLiteral("ID"))->AsLargeInt(), source);
    EXPECT_EQ(w->TaNN.FieldByName(QStringLiteral("IsChecked"))->AsInteger(), 1);
    // Rows that are gone add nothing.
    EXPECT_FALSE(w->AddID(987654321, true));
    EXPECT_FALSE(w->AddID(987654321, false));
    EXPECT_EQ(w->TaNN.RecordCount(), 2);
    // Marks, toggling, delete and clearing.
    w->CheckAll(false);
    w->ToggleCurrent();
    int checked = 0;
    for (w->TaNN.First(); !w->TaNN.Eof(); w->TaNN.Next()) checked += w->TaNN.FieldByName(QStringLiteral("IsChecked"))->AsInteger();
    EXPECT_EQ(checked, 1);
    w->DeleteCurrent();
    EXPECT_EQ(w->TaNN.RecordCount(), 1);
    w->Clear();
    EXPECT_TRUE(w->TaNN.IsEmpty());
    delete w;
    EXPECT_EQ(CennikBufferFormIfAny(), nullptr);
}

TEST_F(CennikBufferDb, DemoPriceTagsAndLabelsPrintToPdfWithTheBatchesBarcodes)
{
    if (!HaveTool(QStringLiteral("zbarimg")) || !HaveTool(QStringLiteral("pdftoppm")) || !HaveTool(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "poppler-utils and zbar-tools are needed";
    // The rows of the demo's first incoming invoice.
    const TVariantDynArray ids = rows(QStringLiteral(
        "select r.id from in_invoices_rows r where r.id_in_invoices = (select first 1 id from in_invoices order by id) order by r.id"));
    ASSERT_GE(ids.size(), 2u);
    TCennikBufferForm* w = GetCennikBufferForm();
    for (const Variant& id : ids) ASSERT_TRUE(w->AddID(id.ToInt64(), true));
    w->BarCodesToStr->setValue(3);
    w->EditPrintKOlOrOstat->setCurrentIndex(0);
    // The labels each batch should get: its quantity, three a line.
    std::map<QString, int> expected;
    std::map<QString, int> tagged;
    for (w->TaNN.First(); !w->TaNN.Eof(); w->TaNN.Next()) {
        const QString bc = w->TaNN.FieldByName(QStringLiteral("BARCODE_CARDS"))->AsString().trimmed();
        const int n = CennikLabelCount(w->TaNN.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(),
                                       w->TaNN.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsLargeInt());
        if (n > 0) expected[bc] += CennikLabelLines(n, 3) * 3;
        ++tagged[bc];
    }
    QTemporaryDir dir;
    QString pdf;
    w->BeforeExecute = [&](TRepoManager& M) { M.ExportFileName = pdf; };
    pdf = dir.filePath(QStringLiteral("labels.pdf"));
    w->PrintBarcode();
    ASSERT_TRUE(QFile::exists(pdf)) << hints.join(u'\n').toStdString();
    EXPECT_EQ(PdfEanTexts(pdf), expected);
    EXPECT_EQ(PdfDecodedCodes(pdf), keys(expected));
    // Price tags: one a ticked row; the unticked last row gets none.
    w->TaNN.Last();
    const QString last = w->TaNN.FieldByName(QStringLiteral("BARCODE_CARDS"))->AsString().trimmed();
    w->ToggleCurrent();
    if (--tagged[last] == 0) tagged.erase(last);
    pdf = dir.filePath(QStringLiteral("tags.pdf"));
    w->PrintCennik();
    ASSERT_TRUE(QFile::exists(pdf)) << hints.join(u'\n').toStdString();
    EXPECT_EQ(PdfEanTexts(pdf), tagged);
    EXPECT_EQ(PdfDecodedCodes(pdf), keys(tagged));
    // Shelf cards print from the same copy.
    pdf = dir.filePath(QStringLiteral("cards.pdf"));
    w->PrintStellazh();
    EXPECT_TRUE(QFile::exists(pdf)) << hints.join(u'\n').toStdString();
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    delete w;
}

}  // namespace
