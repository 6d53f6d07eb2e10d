// QR codes of slips: the bitmap's size is Scale × modules with no margin, one
// bit per pixel, and zbarimg (written by others) reads the text back.
#include "cash/CashQRCode.h"
#include "core/Exceptions.h"
#include "scripting/MyFastScript.h"
#include "core/tests/TestEvents.h"
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes QR bitmaps through the script functions and through the direct C++ call, then checks them
// in two ways. The BMP header fields are read from their fixed little-endian offsets with le32,
// and where zbarimg is installed the picture is decoded back to its text. The failure cases are a
// target that cannot be created and bytes that form no bitmap.
int32_t le32(const QByteArray& b, int at)
{
    // The top byte is widened to unsigned before the shift by 24, because a promoted int would
    // overflow from 0x80 up. A width of 84 is stored as 54 00 00 00.
    return int32_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24);
}

// Gives an empty string when the tool is absent, so callers test for it first; trimming removes
// the line end printed after the text.
QString zbar(const QString& file)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (tool.isEmpty())
        return QString();
    TTestProcess p;
    p.start(tool, {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    p.waitForFinished(kTestEventWaitMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(CashQRCode, ScriptFileIsScaledMonochromeAndReadsBack)
{
    QTemporaryDir dir;
    RegisterQRCodeScriptModule();
    const QString file = dir.filePath(QStringLiteral("qr.bmp"));
    TMyFastScript s;
    s.Lines = QStringList{QStringLiteral("begin GenerateQRCodeToFile('ORVCASH', '%1', 4); end.").arg(file)};
    ASSERT_TRUE(s.Run()) << s.GetErrorString().toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // The two headers take 14 + 40 bytes and the two palette entries 8, so more than 62 means
    // there are pixels. The assertion also guards the indexing below.
    ASSERT_GT(b.size(), 62);
    EXPECT_EQ(b.left(2), QByteArray("BM"));
    EXPECT_EQ(le32(b, 18), 84);  // a 21 × 21 code at scale 4
    EXPECT_EQ(le32(b, 22), 84);
    EXPECT_EQ(uint8_t(b[28]), 1);  // one bit per pixel
    // The QR text of a receipt at scale 3.
    const QByteArray slip = QRCodeBitmapFile(QStringLiteral("t=20261214T1200&s=121.00&fn=9999078900001234"), 3);
    const QString slipFile = dir.filePath(QStringLiteral("slip.bmp"));
    QFile out(slipFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(slip);
    // Closing flushes the bytes before another process opens the file.
    out.close();
    if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        EXPECT_EQ(zbar(file), QStringLiteral("ORVCASH"));
        EXPECT_EQ(zbar(slipFile), QStringLiteral("t=20261214T1200&s=121.00&fn=9999078900001234"));
    }
    // A file that cannot be created raises to the script.
    TMyFastScript bad;
    // The scale is left out here, so the script function must accept two arguments.
    bad.Lines = QStringList{QStringLiteral("begin GenerateQRCodeToFile('X', '%1/no/such/dir/x.bmp'); end.").arg(dir.path())};
    EXPECT_FALSE(bad.Run());
    EXPECT_TRUE(bad.GetErrorString().contains(QStringLiteral("Не удалось создать файл"))) << bad.GetErrorString().toStdString();
}

TEST(CashQRCode, ScriptBitmapTakesTheCode)
{
    QTemporaryDir dir;
    RegisterQRCodeScriptModule();
    const QString file = dir.filePath(QStringLiteral("bmp.bmp"));
    TMyFastScript s;
    // The script assigns these five without declaring them, so they are set before it runs and
    // read back afterwards.
    s.SetVariable(QStringLiteral("W"), Variant(0));
    s.SetVariable(QStringLiteral("H"), Variant(0));
    s.SetVariable(QStringLiteral("Dark"), Variant(0));
    s.SetVariable(QStringLiteral("Light"), Variant(0));
    s.SetVariable(QStringLiteral("Mono"), Variant(false));
    s.Lines = QStringList{QStringLiteral("var b: TBitmap;\nbegin\n  b := TBitmap.Create;\n"
                                         "  GenerateQRCodeToBMP('ORVCASH', b, 4);\n"
                                         "  W := b.Width; H := b.Height; Mono := b.Monochrome;\n"
                                         "  Dark := b.Pixels[0, 0]; Light := b.Pixels[4 * 7, 0];\n"
                                         "  b.SaveToFile('%1');\n  b.Free;\nend.")
                              .arg(file)};
    ASSERT_TRUE(s.Run()) << s.GetErrorString().toStdString();
    EXPECT_EQ(s.GetVariable(QStringLiteral("W")).ToInt(), 84);
    EXPECT_EQ(s.GetVariable(QStringLiteral("H")).ToInt(), 84);
    EXPECT_TRUE(s.GetVariable(QStringLiteral("Mono")).ToBool());
    // The finder pattern's corner is dark, the separator beside it light.
    EXPECT_EQ(s.GetVariable(QStringLiteral("Dark")).ToInt64(), 0);
    // The finder pattern is 7 modules wide and covers pixels 0 to 27 at scale 4; x = 28 is the
    // first pixel of the separator.
    EXPECT_EQ(s.GetVariable(QStringLiteral("Light")).ToInt64(), 0xFFFFFF);
    if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        EXPECT_EQ(zbar(file), QStringLiteral("ORVCASH"));
    // Something that is no bitmap is refused.
    TScriptBitmap b;
    // The signature is right but the rest is not; the refused bytes must not stay in Data.
    EXPECT_THROW(b.Assign(QByteArray("BMxx")), Exception);
    EXPECT_TRUE(b.Data.isEmpty());
}
