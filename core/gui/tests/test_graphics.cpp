/*
 * Pins down the drawing helpers by their results: colour arithmetic and system colours as numbers,
 * borders and cell text as pixels, combo box rows as sizes. The painting tests draw into a QImage
 * and read it back, so no window has to be shown. Each test makes sure of the application object
 * first, because fonts, palettes and widgets depend on it.
 */
#include "core/gui/GraphicsUtils.h"
#include "core/Exceptions.h"
#include "gui_test_app.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPalette>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

TEST(Graphics, ColoursAndDarkStyle)
{
    EnsureGuiApp();
    EXPECT_EQ(ColorBrightness(clWhite), 255);
    // The usual weight of green, 0.587, gives 0.587 * 255 = 149.685, cut down to 149.
    EXPECT_EQ(ColorBrightness(clLime), 149);
    // White and black are exchanged for greys even though the style is not dark, as the check
    // below states; another colour such as 0x123456 then comes back unchanged.
    EXPECT_EQ(DarkStyleColor(clWhite), 0x333333);
    EXPECT_EQ(DarkStyleColor(clBlack), 0xCCCCCC);
    ASSERT_FALSE(IsDarkStyle());
    EXPECT_EQ(DarkStyleColor(0x123456), 0x123456);
    for (TColor c : {TColor(0x123456), TColor(0xFF8000), TColor(0x00C0C0), clGray}) {
        int h, l, s;
        ColorRGBToHLS(c, h, l, s);
        const TColor back = ColorHLSToRGB(h, l, s);
        // Compares the three bytes one by one. HLS values are whole numbers, so a round trip may
        // shift a channel slightly; 2 steps are allowed.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR((back >> shift) & 0xFF, (c >> shift) & 0xFF, 2) << std::hex << c;
    }
    int h, l, s;
    ColorRGBToHLS(clRed, h, l, s);
    // Pure red shows the scale: hue 0, lightness 120 as the middle of 0 to 240, and full
    // saturation 240.
    EXPECT_EQ(h, 0);
    EXPECT_EQ(l, 120);
    EXPECT_EQ(s, 240);

    // clNone is no colour under either setting. Black counts as none only with the first flag; the
    // second does not affect it.
    EXPECT_TRUE(IsNoColor(clNone, false, false));
    EXPECT_TRUE(IsNoColor(clBlack, true, false));
    EXPECT_FALSE(IsNoColor(clBlack, false, true));
    TColor font = clRed, back = clYellow;
    // Black text and white background count as "not set" here, so both colours passed in stay. The
    // second call gives real colours, which replace them.
    ApplyCellColors(font, back, clBlack, clWhite, true, false, false, true);
    EXPECT_EQ(font, clRed);
    EXPECT_EQ(back, clYellow);
    ApplyCellColors(font, back, clBlue, clGreen, true, true, true, true);
    EXPECT_EQ(font, clBlue);
    EXPECT_EQ(back, clGreen);
}

TEST(Graphics, SystemColoursTakeThePalettesRoles)
{
    // Settings keep system colours as 0xFF0000nn (nn the system colour's
    // number); text colours among them must not fall back to the window's.
    EnsureGuiApp();
    // Comparing with the current palette instead of fixed values keeps the test independent of the
    // desktop's theme.
    const QPalette p = QGuiApplication::palette();
    const struct { TColor System; QPalette::ColorRole Role; } cases[] = {
        {TColor(0xFF000005), QPalette::Base},      {TColor(0xFF000008), QPalette::Text},
        {TColor(0xFF00000D), QPalette::Highlight}, {TColor(0xFF00000E), QPalette::HighlightedText},
        {TColor(0xFF00000F), QPalette::Button},    {TColor(0xFF000012), QPalette::ButtonText},
        {TColor(0xFF00001A), QPalette::Link},
    };
    for (const auto& c : cases) EXPECT_EQ(ToQColor(c.System), p.color(c.Role)) << std::hex << c.System;
}

TEST(Graphics, BevelRingsAndPen)
{
    EnsureGuiApp();
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QPen pen(Qt::green, 3);
    p.setPen(pen);
    // 1 | 4 draws a raised outer and a raised inner ring, 15 covers all four sides. In a 10 pixel
    // image the outer ring lies at 0 and 9, the inner one at 1 and 8.
    DrawRectSides(&p, QRect(0, 0, 10, 10), 1 | 4, 15);
    // The caller's pen has to survive the drawing; the wide green one makes a change easy to
    // notice.
    EXPECT_EQ(p.pen(), pen);
    // An image takes one painter at a time, so this one has to end before q begins.
    p.end();
    auto at = [&](int x, int y) { return img.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(0, 5), 0x666666u);  // outer raised: light left and top
    EXPECT_EQ(at(5, 0), 0x666666u);
    EXPECT_EQ(at(9, 5), 0x222222u);  // dark right and bottom
    EXPECT_EQ(at(5, 9), 0x222222u);
    EXPECT_EQ(at(1, 5), 0x888888u);  // inner ring inside the outer one
    EXPECT_EQ(at(8, 5), 0x111111u);
    EXPECT_EQ(at(5, 5), 0xFFFFFFu);

    img.fill(Qt::white);
    QPainter q(&img);
    DrawRectSides(&q, QRect(0, 0, 10, 10), 2, 1);  // lowered outer ring, left side only
    q.end();
    EXPECT_EQ(at(0, 5), 0x222222u);
    EXPECT_EQ(at(5, 0), 0xFFFFFFu);
}

TEST(Graphics, CellTextWrapsOnlyInTallCells)
{
    EnsureGuiApp();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QString text = QStringLiteral("один два три четыре пять шесть семь восемь девять десять");
    const QFontMetrics fm(font);
    const int line = fm.boundingRect(QStringLiteral("Hg")).height();
    // Heights are whole pixels, so "more than two lines less one" means at least two lines.
    EXPECT_GT(CalcTextRect(font, text, 80).height(), 2 * fm.height() - 1);
    EXPECT_EQ(CalcTextRect(font, QStringLiteral("x"), 80).height(), fm.height());

    // Returns the first and last row holding a dark pixel, or -1 and -1 for a blank image. One
    // dark pixel settles a row, hence the break.
    auto inkRows = [](const QImage& img) {
        int first = -1, last = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        return std::make_pair(first, last);
    };
    QImage img(120, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setFont(font);
        // The cell is just one line high, so the text must not wrap, and no ink may appear outside
        // these rows.
        DrawCellText(&p, QRect(0, 10, 120, line), text, taLeftJustify, false, tlCenter);
    }
    auto [f1, l1] = inkRows(img);
    EXPECT_GE(f1, 10);
    EXPECT_LT(l1, 10 + line);  // one clipped line

    img.fill(Qt::white);
    const QRect cell(0, 10, 120, 3 * fm.height() + 40);
    {
        QPainter p(&img);
        p.setFont(font);
        const QRect drawn = DrawCellText(&p, cell, text, taLeftJustify, false, tlBottom);
        // Text aligned to the bottom leaves the spare height above it.
        EXPECT_GT(drawn.top(), cell.top());
    }
    auto [f2, l2] = inkRows(img);
    // One past the last row of the cell, unlike QRect::bottom(), which would be one less.
    const int bottom = cell.top() + cell.height();
    EXPECT_GT(l2 - f2, 2 * line);             // wrapped to several lines
    EXPECT_LE(l2, bottom - 3);                // the last line ends 2 pixels above the bottom
    // The letters of the last line need not reach the full descent, so the ink may end that much
    // higher, with 2 pixels to spare.
    EXPECT_GE(l2, bottom - 3 - fm.descent() - 2);
}

TEST(Graphics, ComboHelperOnlyForComboBoxes)
{
    EnsureGuiApp();
    QWidget w;
    try {
        TComboBoxDrawHelper h(&w);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Только для TCombobox"));
    }
    QComboBox box;
    box.resize(80, 24);
    box.addItems({QStringLiteral("короткий"), QStringLiteral("очень длинный пункт списка, который не помещается в одну строку")});
    auto* helper = new TComboBoxDrawHelper(&box);
    // The box owns the helper, so nothing here deletes it.
    EXPECT_EQ(helper->parent(), &box);
    QStyleOptionViewItem opt;
    opt.font = box.font();
    // The size is asked of the box's own delegate, so the check also shows that the helper is in
    // use there. The long item does not fit into 80 pixels and needs a taller row.
    const int h0 = box.itemDelegate()->sizeHint(opt, box.model()->index(0, 0)).height();
    const int h1 = box.itemDelegate()->sizeHint(opt, box.model()->index(1, 0)).height();
    EXPECT_GT(h1, h0);
}
