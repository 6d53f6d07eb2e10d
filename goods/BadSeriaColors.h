#pragma once
// The colours of a rejected-series kind of match, for every window that shows
// batches (the card index, the till, the invoices, the journals): kinds 1 to
// 8, or 100, 200, ... 800 for the same kinds; 8 takes 7's colours. A colour is
// set when its stored value is neither 0 nor the empty colour 0x1FFFFFFF; a
// font colour that is set also makes the text bold.
#include "settings/SettingsCatalog.h"

class TAppIniFile;

struct TBadSeriaColors {
    bool Bold = false;
    bool HasFont = false;
    TColor Font = 0;
    bool HasBackground = false;
    TColor Background = 0;
};
TBadSeriaColors GetBadSeriaColors(TAppIniFile* Local, int Kind);
