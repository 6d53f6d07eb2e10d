// The Windows measures against the platform headers of Debian's
// mingw-w64-common (parsed here) and Qt's page sizes.
#include "reports/printed_forms/gdi_compat.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace gdi_compat;

namespace {
// "#define NAME number" lines of a header.
QHash<QString, int> Defines(const char* Header)
{
    // A header that cannot be opened gives an empty table, which the caller takes as "not
    // installed".
    QHash<QString, int> r;
    QFile f(QStringLiteral("/usr/share/mingw-w64/include/") + QLatin1String(Header));
    if (!f.open(QIODevice::ReadOnly)) return r;
    // Numbers, and names defined as another name ("#define DMBIN_FIRST DMBIN_UPPER").
    static const QRegularExpression re(QStringLiteral("^#define\\s+(\\w+)\\s+(-?\\d+|[A-Z_][A-Z0-9_]*)\\s*$"));
    // Names defined as other names wait here, because the header may give the target its number
    // further down.
    QHash<QString, QString> aliases;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The pattern covers the whole line, so a define with a bracketed value or a trailing
        // comment is passed over.
        const auto m = re.match(QString::fromLatin1(line).trimmed());
        if (!m.hasMatch()) continue;
        bool ok = false;
        const int v = m.captured(2).toInt(&ok);
        if (ok) r.insert(m.captured(1), v);
        else aliases.insert(m.captured(1), m.captured(2));
    }
    // An alias gets a number only when its target already has one in the table; otherwise it stays
    // absent and value() returns the caller's default.
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it)
        if (r.contains(it.value())) r.insert(it.key(), r.value(it.value()));
    return r;
}
}  // namespace

TEST(GdiCompat, CodesMatchTheWindowsHeaders)
{
    // Paper, bin, pen and raster codes come from the first header, the system colours from the
    // second.
    const QHash<QString, int> gdi = Defines("wingdi.h");
    const QHash<QString, int> user = Defines("winuser.h");
    if (gdi.isEmpty() || user.isEmpty()) GTEST_SKIP() << "mingw-w64-common is not installed";
    for (int code = 1; code <= 68; ++code) {
        // These two codes lie inside the range but have no paper, so the table must return null
        // for them.
        if (code == 48 || code == 49) {
            EXPECT_EQ(PaperInfo(code), nullptr);
            continue;
        }
        const TPaperInfo* p = PaperInfo(code);
        ASSERT_TRUE(p) << code;
        // The default of -1 can equal no code in the loop, so a name absent from the header fails
        // here.
        EXPECT_EQ(gdi.value(QStringLiteral("DMPAPER_") + QLatin1String(p->WinName), -1), code) << p->WinName;
    }
    // The default is -2 because BinToWinBin itself answers -1 for an unknown bin; with -1 a
    // missing name could pass as a match.
    for (int bin = 0; bin < 14; ++bin)
        EXPECT_EQ(gdi.value(QStringLiteral("DMBIN_") + QLatin1String(BinWinName(bin)), -2), BinToWinBin(bin)) << bin;
    EXPECT_EQ(BinToWinBin(14), -1);
    for (int mode = 0; mode < PenModeCount; ++mode)
        EXPECT_EQ(gdi.value(QStringLiteral("R2_") + QLatin1String(PenModeWinName(mode)), -2), PenModeToRop2(mode)) << mode;
    // Pen styles have no mapping function: the index itself must be the PS_ number.
    for (int style = 0; style < 9; ++style)
        EXPECT_EQ(gdi.value(QStringLiteral("PS_") + QLatin1String(PenStyleWinName(style)), -2), style) << style;
    for (int i = 0; i < SysColorCount; ++i) {
        // Some indexes have no Windows name and leave nothing to compare.
        if (!SysColorWinName(i)) continue;
        EXPECT_EQ(user.value(QStringLiteral("COLOR_") + QLatin1String(SysColorWinName(i)), -2), i) << i;
    }
}

TEST(GdiCompat, PaperSizesAgreeWithQt)
{
    // Counts the sizes that really matched Qt's, so the test cannot pass by skipping them all.
    int compared = 0;
    for (int code = 1; code <= 68; ++code) {
        const TPaperInfo* p = PaperInfo(code);
        if (!p) continue;
        const QSizeF mm = PaperToPageSize(code).size(QPageSize::Millimeter);
        // The table holds tenths of a millimetre: a width of 2100 is 210 mm.
        EXPECT_NEAR(mm.width(), p->Width / 10.0, 0.5) << code;
        EXPECT_NEAR(mm.height(), p->Length / 10.0, 0.5) << code;
        const QPageSize::PageSizeId id = QPageSize::id(code);
        // Qt has no size of its own for this code, so only the check against the table applies.
        if (id == QPageSize::Custom) continue;
        const QSizeF qt = QPageSize::size(id, QPageSize::Millimeter);
        // Qt names a few codes by a nearby standard size (folio, quarto).
        if (std::abs(qt.width() * 10 - p->Width) <= 5 && std::abs(qt.height() * 10 - p->Length) <= 5) ++compared;
    }
    EXPECT_GE(compared, 40);
    EXPECT_EQ(PaperToPageSize(9).id(), QPageSize::A4);
    EXPECT_EQ(PaperToPageSize(8).id(), QPageSize::A3);
    EXPECT_FALSE(PaperToPageSize(0).isValid());
    EXPECT_FALSE(PaperToPageSize(69).isValid());
    // 148 by 210 mm is A5, code 11; a size outside the table gives PaperCustom.
    EXPECT_EQ(PaperCodeOfSize(1480, 2100), 11);
    EXPECT_EQ(PaperCodeOfSize(1000, 1000), PaperCustom);
}

TEST(GdiCompat, LengthsFontsAndColours)
{
    // 96 pixels are an inch at 100 %, two inches at 50 %.
    EXPECT_DOUBLE_EQ(PixelsToMm(96, 100), 25.4);
    EXPECT_DOUBLE_EQ(PixelsToMm(96, 50), 50.8);
    // One inch is 96 pixels, doubled by the 200 % zoom.
    EXPECT_DOUBLE_EQ(MmToPixels(25.4, 200), 192);
    EXPECT_DOUBLE_EQ(MmToDevice(25.4, 600), 600);
    EXPECT_DOUBLE_EQ(DeviceToMm(300, 600), 12.7);
    // A character is 7 pixels wide and 16 high here, so two of them are 14 pixels across but 32
    // down, and the axis matters.
    const QSizeF cell(7, 16);
    struct U {
        TUnits units;
        double value;
        double mm;
        TAxis axis;
    } const units[] = {{Millimetres, 12.5, 12.5, Horizontal}, {Inches, 0.5, 12.7, Vertical},
                       {Pixels, 48, 12.7, Horizontal},        {Native, 125, 12.5, Vertical},
                       {Characters, 2, 14 * 25.4 / 96, Horizontal}, {Characters, 2, 32 * 25.4 / 96, Vertical}};
    // Each row is converted both ways, so the two functions must stay inverses of each other.
    for (const U& u : units) {
        EXPECT_NEAR(UnitsToMm(u.value, u.units, 100, cell, u.axis), u.mm, 1e-9) << u.units;
        EXPECT_NEAR(MmToUnits(u.mm, u.units, 100, cell, u.axis), u.value, 1e-9) << u.units;
    }
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    // The width depends on the fonts installed, so only its sign is checked.
    EXPECT_GT(AverageCharCell(f).width(), 0);

    // Font.Height and points at 96 dpi, rounded as the platform rounds.
    struct F {
        int height, points;
    } const fonts[] = {{-11, 8}, {-13, 10}, {-16, 12}, {-12, 9}, {-19, 14}};
    // Height -11 is 8.25 points and gives 8; 8 points are 10.67 pixels and give -11 again.
    for (const F& x : fonts) {
        EXPECT_EQ(FontHeightToPoints(x.height), x.points) << x.height;
        EXPECT_EQ(PointsToFontHeight(x.points), x.height) << x.points;
    }
    // -9.75 rounds to -10 and 2.5 rounds to 3, away from zero; a zero divisor gives -1.
    EXPECT_EQ(MulDiv(-13, 72, 96), -10);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);

    // 0x00BBGGRR; negative system colours take their defaults.
    EXPECT_EQ(ToQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(FromQColor(QColor(1, 2, 3)), 0x030201);
    // This is 0xFF00000F as a signed number: the low byte, 15, is the index used for the default
    // colour below.
    EXPECT_EQ(clBtnFace, -16777201);
    EXPECT_TRUE(IsSystemColor(clBtnFace));
    EXPECT_EQ(ColorToRGB(clBtnFace), SysColorDefault(15));
    EXPECT_EQ(ColorToRGB(clWindowText), 0);
    EXPECT_EQ(ToQColor(clNone).alpha(), 0);

    EXPECT_EQ(ToQtBrushStyle(1), Qt::NoBrush);
    EXPECT_EQ(ToQtBrushStyle(7), Qt::DiagCrossPattern);
    EXPECT_EQ(ToQtPenStyle(5), Qt::NoPen);
    EXPECT_EQ(ToQtPenStyle(2), Qt::DotLine);
    EXPECT_EQ(ToQtComposition(14), QPainter::RasterOp_SourceXorDestination);
}
