// The barcode image window and its choice dialog: the format control of EAN
// and UPC values, the options each symbology enables, images that zbarimg
// (not ours) reads back with value and check digit, a value the encoder
// refuses keeping the previous image, and the dialog's results.
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/BarCodeForm.h"
#include "core/DataFolder.h"
#include "reports/manager/RepoManager.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class BarCodeFormTest : public ::testing::Test {
public:
    // A data folder of this process: the windows' settings file is not shared
    // with the test programs running beside it.
    static void SetUpTestSuite()
    {
        StartOffscreenApplication();
        s_dir = new QTemporaryDir;
        s_app = AppFileName();
        SetAppFileName(s_dir->filePath(QStringLiteral("cash_db_tests")));
    }
    static void TearDownTestSuite()
    {
        SetAppFileName(s_app);
        delete s_dir;
        s_dir = nullptr;
    }
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_app;

protected:
    // Each test starts from the windows' design settings and leaves none.
    void SetUp() override { QFile::remove(settingsFile()); }
    void TearDown() override { QFile::remove(settingsFile()); }
    static QString settingsFile() { return QDir(GetAppDataFolder()).filePath(QStringLiteral("barcode_form1.ini")); }
};

// Values of each kind and what zbarimg reads from their images.
const struct {
    int Kind;
    const char* Value;
    const char* Read;
} kReadBack[] = {
    {bkEAN_13, "460123450021", "EAN-13:4601234500210"},
    {bkEAN_8, "9638507", "EAN-8:96385074"},
    // zbarimg gives UPC codes as their EAN-13 (UPC-E expanded).
    {bkUPC_A, "03600029145", "EAN-13:0036000291452"},
    {bkUPC_E, "123456", "EAN-13:0012345000065"},
    {bkCode39, "ORV-2026", "CODE-39:ORV-2026"},
    {bkCode128, "Orv cash 1", "CODE-128:Orv cash 1"},
    {bkInterleaved2of5, "12345678", "I2/5:12345678"},
};

QString zbar(const QString& File)
{
    TTestProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), File});
    p.waitForFinished(kTestEventWaitMs);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST_F(BarCodeFormTest, FormatControlOfEanAndUpcValues)
{
    const struct {
        int Kind;
        const char* Text;
        bool FirstNull, Control;
        const char* Cut;
        const char* Formatted;
    } cases[] = {
        {bkEAN_13, "590123412345", false, true, "590123412345", "5901234123457"},
        {bkEAN_13, "59012341234599", false, true, "590123412345", "5901234123457"},
        {bkEAN_8, "123", true, true, "123", "00001236"},
        {bkEAN_8, "123", false, true, "123", "12300006"},
        {bkUPC_A, "03600029145", false, true, "03600029145", "036000291452"},
        {bkUPC_E, "123", false, true, "123", "123000"},
        {bkEAN_13, "4601234", false, false, "4601234", "460123400000"},
    };
    for (const auto& c : cases) {
        QString cut, formatted;
        ASSERT_TRUE(BarCodeFormatValue(c.Kind, QString::fromLatin1(c.Text), c.FirstNull, c.Control, cut, formatted)) << c.Text;
        EXPECT_EQ(cut, QString::fromLatin1(c.Cut)) << c.Text;
        EXPECT_EQ(formatted, QString::fromLatin1(c.Formatted)) << c.Text;
    }
    QString cut, formatted;
    EXPECT_FALSE(BarCodeFormatValue(bkCode128, "ABC", false, true, cut, formatted));
}

TEST_F(BarCodeFormTest, TheWindowFormatsEnablesAndKeepsItsImageOnRefusal)
{
    TBarCodeForm f;
    f.CheckFormatEdit->setChecked(true);
    f.EditBAR->setText(QStringLiteral("590123412345"));
    EXPECT_EQ(f.ImageValue(), "5901234123457");
    EXPECT_EQ(f.EditBAR->text(), "5901234123457");
    EXPECT_FALSE(f.Image().isNull());
    EXPECT_TRUE(f.EditDopBar->isEnabled());
    EXPECT_FALSE(f.ButtonA->isEnabled());

    f.EditType->setCurrentIndex(bkCode128);
    EXPECT_TRUE(f.ButtonA->isEnabled());
    EXPECT_TRUE(f.ButtonB->isEnabled());
    EXPECT_FALSE(f.EditDopBar->isEnabled());
    EXPECT_FALSE(f.CheckFormat->isEnabled());
    EXPECT_FALSE(f.EditFirstNULL->isEnabled());
    EXPECT_FALSE(f.CheckControlCheck->isEnabled());

    // Interleaved 2 of 5 takes digits only: letters leave the last image.
    f.EditType->setCurrentIndex(bkInterleaved2of5);
    f.EditBAR->setText(QStringLiteral("12345678"));
    EXPECT_EQ(f.ImageValue(), "12345678");
    const QImage before = f.Image();
    f.EditBAR->setText(QStringLiteral("12AB"));
    EXPECT_EQ(f.ImageValue(), "12345678");
    EXPECT_EQ(f.Image(), before);
}

TEST_F(BarCodeFormTest, ZbarimgReadsTheImages)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    QTemporaryDir dir;
    TBarCodeForm f;
    for (const auto& c : kReadBack) {
        f.EditType->setCurrentIndex(c.Kind);
        f.EditBAR->setText(QString::fromLatin1(c.Value));
        const QString file = dir.filePath(QStringLiteral("code%1.bmp").arg(c.Kind));
        ASSERT_TRUE(f.SaveImage(file)) << c.Value;
        EXPECT_EQ(zbar(file), QString::fromLatin1(c.Read)) << c.Value;
    }
}

// The bar-to-space ratio widens the bars against the spaces of the encoded
// symbol (dark over light width along a line through the bars follows it)
// and the codes still read back.
TEST_F(BarCodeFormTest, TheBarToSpaceRatioWidensBarsAgainstSpaces)
{
    // Dark over light pixels between the first and the last bar, a third down.
    const auto darkOverLight = [](const QImage& img) {
        const int y = img.height() / 3;
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                if (first < 0) first = x;
                last = x;
            }
        int dark = 0, light = 0;
        for (int x = first; x <= last; ++x) (qGray(img.pixel(x, y)) < 128 ? dark : light)++;
        return light ? double(dark) / light : 0.0;
    };
    const bool zbarHere = !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty();
    QTemporaryDir dir;
    TBarCodeForm f;
    f.EditWidth->setValue(36);  // six pixels a module
    for (const auto& c : kReadBack) {
        f.EditSpaceRatio->setValue(1);
        f.EditType->setCurrentIndex(c.Kind);
        f.EditBAR->setText(QString::fromLatin1(c.Value));
        const double plain = darkOverLight(f.Image());
        for (double ratio : {0.85, 1.2}) {
            f.EditSpaceRatio->setValue(ratio);
            EXPECT_NEAR(darkOverLight(f.Image()) / plain, ratio, ratio * 0.08) << c.Value << " " << ratio;
            if (!zbarHere) continue;
            const QString file = dir.filePath(QStringLiteral("ratio%1_%2.bmp").arg(c.Kind).arg(ratio));
            ASSERT_TRUE(f.SaveImage(file));
            EXPECT_EQ(zbar(file), QString::fromLatin1(c.Read)) << c.Value << " " << ratio;
        }
    }
}

// "Печатать" runs the report manager's built-in printed form of the image;
// exported to PDF and rasterised by pdftoppm, zbarimg reads the printed
// code back with its check digit.
TEST_F(BarCodeFormTest, PrintingPutsTheImageOnThePrintedForm)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "zbarimg and pdftoppm are needed";
    RegisterBarCodeForms();
    QTemporaryDir dir;
    TBarCodeForm f;
    auto* print = f.findChild<QToolButton*>(QStringLiteral("BtnPrint"));
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->isVisibleTo(&f));
    QStringList hints;
    f.OnPrintHint = [&](TRepoHintKind, const QString& Header, const QString& Message, int) { hints << Header + Message; };
    f.EditType->setCurrentIndex(bkEAN_13);
    f.EditBAR->setText(QStringLiteral("460123450021"));
    const QString pdf = dir.filePath(QStringLiteral("code.pdf"));
    f.Print(5, pdf);
    ASSERT_TRUE(QFile::exists(pdf)) << hints.join(u'|').toStdString();
    TTestProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(zbar(dir.filePath(QStringLiteral("page.png"))), QStringLiteral("EAN-13:4601234500210"));
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'|').toStdString();
}

TEST_F(BarCodeFormTest, TheChoiceDialogGivesOneOnChoiceAndTwoOnEscape)
{
    {
        TBarCodeDialogForm d;
        d.EditBAR->setText(QStringLiteral("4601234500210"));
        QTimer::singleShot(0, &d, [&d] { QTest::keyClick(&d, Qt::Key_Escape); });
        EXPECT_EQ(d.exec(), 2);
    }
    {
        TBarCodeDialogForm d;
        QTimer::singleShot(0, &d, [&d] { d.SpButtonDo->click(); });
        EXPECT_EQ(d.exec(), 1);
    }
    {
        TBarCodeDialogForm d;
        QTimer::singleShot(0, &d, [&d] { d.BtnExit->click(); });
        EXPECT_EQ(d.exec(), 2);
    }
}

TEST_F(BarCodeFormTest, TheImageTakesTheSlidersShareOfThePanelAndStaysCentred)
{
    TBarCodeForm f;
    f.show();
    QTest::qWait(50);
    EXPECT_EQ(f.EditWidthImage->value(), 80);
    EXPECT_EQ(f.EditHeightImage->value(), 60);
    EXPECT_NEAR(f.BarCodeImage->width(), f.PanelClient->width() * 0.8, 1);
    EXPECT_NEAR(f.BarCodeImage->height(), f.PanelClient->height() * 0.6, 1);
    f.EditWidthImage->setValue(50);
    EXPECT_NEAR(f.BarCodeImage->width(), f.PanelClient->width() * 0.5, 1);
    EXPECT_NEAR(f.BarCodeImage->x(), (f.PanelClient->width() - f.BarCodeImage->width()) / 2, 1);
}
