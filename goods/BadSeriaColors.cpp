/*
 * Reads a match kind's font and background colours from the local settings, leaving both unset
 * without settings or for an unknown kind.
 */
#include "goods/BadSeriaColors.h"

#include "settings/AppIniFile.h"

namespace {
bool ColourSet(TColor C) { return C != 0 && C != TColor(0x1FFFFFFF); }
}  // namespace

TBadSeriaColors GetBadSeriaColors(TAppIniFile* Local, int Kind)
{
    TBadSeriaColors c;
    int k = Kind;
    // 300 becomes 3, while 350 stays 350 and is refused by the range check.
    if (Kind >= 100 && Kind <= 800 && Kind % 100 == 0) k = Kind / 100;
    if (k == 8) k = 7;
    if (!Local || k < 1 || k > 7) return c;
    const TColor font = Local->ColorBadSeriaFactor(k);
    if (ColourSet(font)) {
        c.HasFont = true;
        c.Bold = true;
        c.Font = font;
    }
    const TColor background = Local->ColorBadSeriaFactorBG(k);
    if (ColourSet(background)) {
        c.HasBackground = true;
        c.Background = background;
    }
    return c;
}
