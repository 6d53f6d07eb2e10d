// The colours of the rejected-series kinds: each kind's own font and
// background when set (neither 0 nor the empty colour), bold with a font
// colour, 8 as 7, 100...800 as 1...8, anything else none.
#include "goods/BadSeriaColors.h"
#include "settings/AppIniFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(BadSeriaColors, KindsTakeTheirOwnColours)
{
    QTemporaryDir dir;
    TAppIniFile local(dir.filePath(QStringLiteral("orvcash.ini")));
    local.SetColorBadSeriaFactor(1, 0x0000FF);
    local.SetColorBadSeriaFactorBG(3, 0x00FF00);
    local.SetColorBadSeriaFactor(7, 0x123456);
    local.SetColorBadSeriaFactor(4, 0x1FFFFFFF);  // the empty colour: not set
    local.SetColorBadSeriaFactorBG(4, 0);
    const struct {
        int Kind;
        bool Font, Background;
        TColor FontColour, BackgroundColour;
    } cases[] = {
        {1, true, false, 0x0000FF, 0}, {100, true, false, 0x0000FF, 0}, {3, false, true, 0, 0x00FF00},
        {300, false, true, 0, 0x00FF00}, {7, true, false, 0x123456, 0}, {8, true, false, 0x123456, 0},
        {800, true, false, 0x123456, 0}, {2, false, false, 0, 0}, {4, false, false, 0, 0},
        {9, false, false, 0, 0}, {150, false, false, 0, 0}, {900, false, false, 0, 0},
        {0, false, false, 0, 0}, {-1, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        const TBadSeriaColors r = GetBadSeriaColors(&local, c.Kind);
        EXPECT_EQ(r.HasFont, c.Font) << c.Kind;
        EXPECT_EQ(r.Bold, c.Font) << c.Kind;
        EXPECT_EQ(r.HasBackground, c.Background) << c.Kind;
        if (c.Font) EXPECT_EQ(r.Font, c.FontColour) << c.Kind;
        if (c.Background) EXPECT_EQ(r.Background, c.BackgroundColour) << c.Kind;
    }
    EXPECT_FALSE(GetBadSeriaColors(nullptr, 1).HasFont);
}
