/*
 * Holds one set of grid settings for the whole process, moves it to and from an ini section, and
 * works out colours from it. Reading and writing go through the same keys, so a setting has to be
 * added to both functions under one name. The Effective functions look at the set in memory on
 * every call and replace only clDefault, so a changed setting shows up at the next call without
 * any reload.
 */
#include "gridviews/GlobalGridSettings.h"
#include "core/IniFile.h"
#include <QApplication>
#include <QPalette>

TGlobalGridSettings& GlobalGridSettings() {
    static TGlobalGridSettings s;
    return s;
}

namespace {
const QString kSec = QString::fromLatin1(kGridsSection);

// The present value is passed as the default, so a key absent from the file leaves the setting as
// it was. Colours are stored as plain integers.
void ReadColor(TCustomIniFile& Ini, const char* Key, TColor& V) {
    V = TColor(Ini.ReadInteger(kSec, QString::fromLatin1(Key), V));
}
void ReadInt(TCustomIniFile& Ini, const char* Key, int& V) { V = Ini.ReadInteger(kSec, QString::fromLatin1(Key), V); }
void ReadBool(TCustomIniFile& Ini, const char* Key, bool& V) { V = Ini.ReadBool(kSec, QString::fromLatin1(Key), V); }

TColor SystemHighlight() {
    // The palette is asked only once an application object exists; before that a fixed blue stands
    // in.
    QColor c = qApp ? QApplication::palette().color(QPalette::Active, QPalette::Highlight) : QColor(0x30, 0x8c, 0xc6);
    return FromQColor(c);
}

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
}  // namespace

void ReadGlobalGridSettings(TCustomIniFile& Ini) {
    // The set is not reset first: values from an earlier read or an edit in memory survive
    // wherever the file has no key.
    TGlobalGridSettings& s = GlobalGridSettings();
    ReadBool(Ini, "IsGlobalDrawingStyle", s.IsGlobalDrawingStyle);
    ReadInt(Ini, "GlobalDrawingStyle", s.GlobalDrawingStyle);
    ReadColor(Ini, "GlobalGradientStartColor", s.GlobalGradientStartColor);
    ReadColor(Ini, "GlobalGradientEndColor", s.GlobalGradientEndColor);
    ReadColor(Ini, "GlobalGradientHighlightStartColor", s.GlobalGradientHighlightStartColor);
    ReadColor(Ini, "GlobalGradientHighlightEndColor", s.GlobalGradientHighlightEndColor);
    ReadColor(Ini, "GlobalHighlightColor", s.GlobalHighlightColor);
    ReadColor(Ini, "GlobalHighlightTextColor", s.GlobalHighlightTextColor);
    ReadColor(Ini, "GlobalLineColor", s.GlobalLineColor);
    ReadColor(Ini, "GlobalFixedColor", s.GlobalFixedColor);
    ReadInt(Ini, "GlobalTitleHotTrack", s.GlobalTitleHotTrack);
    ReadInt(Ini, "GlobalAlwaysShowSelection", s.GlobalAlwaysShowSelection);
    ReadInt(Ini, "GlobalStrippedRows", s.GlobalStrippedRows);
    ReadInt(Ini, "GlobalStrippedRowShadowLumi", s.GlobalStrippedRowShadowLumi);
    ReadBool(Ini, "IsGlobalFullRowSelectionColor", s.IsGlobalFullRowSelectionColor);
    ReadColor(Ini, "GlobalFullRowSelectionColor", s.GlobalFullRowSelectionColor);
}

void WriteGlobalGridSettings(TCustomIniFile& Ini) {
    const TGlobalGridSettings& s = GlobalGridSettings();
    auto wi = [&](const char* k, int v) { Ini.WriteInteger(kSec, QString::fromLatin1(k), v); };
    auto wb = [&](const char* k, bool v) { Ini.WriteBool(kSec, QString::fromLatin1(k), v); };
    wb("IsGlobalDrawingStyle", s.IsGlobalDrawingStyle);
    wi("GlobalDrawingStyle", s.GlobalDrawingStyle);
    wi("GlobalGradientStartColor", s.GlobalGradientStartColor);
    wi("GlobalGradientEndColor", s.GlobalGradientEndColor);
    wi("GlobalGradientHighlightStartColor", s.GlobalGradientHighlightStartColor);
    wi("GlobalGradientHighlightEndColor", s.GlobalGradientHighlightEndColor);
    wi("GlobalHighlightColor", s.GlobalHighlightColor);
    wi("GlobalHighlightTextColor", s.GlobalHighlightTextColor);
    wi("GlobalLineColor", s.GlobalLineColor);
    wi("GlobalFixedColor", s.GlobalFixedColor);
    wi("GlobalTitleHotTrack", s.GlobalTitleHotTrack);
    wi("GlobalAlwaysShowSelection", s.GlobalAlwaysShowSelection);
    wi("GlobalStrippedRows", s.GlobalStrippedRows);
    wi("GlobalStrippedRowShadowLumi", s.GlobalStrippedRowShadowLumi);
    wb("IsGlobalFullRowSelectionColor", s.IsGlobalFullRowSelectionColor);
    wi("GlobalFullRowSelectionColor", s.GlobalFullRowSelectionColor);
    // Called once, after all keys have been handed over.
    Ini.UpdateFile();
}

TColor ShadeColor(TColor Color, int Amount) {
    // System colours have no components of their own, so they are resolved before the bytes are
    // taken apart.
    TColor c = ColorToRGB(Color);
    // Red is the lowest byte and blue the third, the reverse of the usual RRGGBB order.
    int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return RGBToColor(Clamp255(r + Amount), Clamp255(g + Amount), Clamp255(b + Amount));
}

TColor DefaultGradientStartColor() { return clWhite; }
// Each component goes from 240 to 215, which gives D7D7D7.
TColor DefaultGradientEndColor() { return ShadeColor(0xF0F0F0, -25); }
// With the fixed blue (48, 140, 198) this gives (123, 215, 255): blue would reach 273 and is held
// at 255.
TColor DefaultGradientHighlightStartColor() { return ShadeColor(SystemHighlight(), 75); }
TColor DefaultGradientHighlightEndColor() { return ShadeColor(SystemHighlight(), 20); }

namespace {
// clNone is not treated as a default and passes through unchanged.
TColor Resolve(TColor v, TColor dflt) { return v == clDefault ? dflt : v; }
}

TColor EffectiveHighlightColor() {
    return Resolve(GlobalGridSettings().GlobalHighlightColor, SystemHighlight());
}
TColor EffectiveHighlightTextColor() { return Resolve(GlobalGridSettings().GlobalHighlightTextColor, clNone); }
TColor EffectiveLineColor() { return Resolve(GlobalGridSettings().GlobalLineColor, clNone); }
TColor EffectiveFixedColor() { return Resolve(GlobalGridSettings().GlobalFixedColor, clNone); }
