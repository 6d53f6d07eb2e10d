#pragma once
// The program's global grid settings (section "GRIDS" of the local
// settings): drawing style, gradient and selection colours, stripes. They
// override each grid's own look; the settings page edits them in memory and
// the settings window writes them after saving.
#include "core/gui/GraphicsUtils.h"

class TCustomIniFile;

enum TGridDrawingStyle { gdsClassic = 0, gdsThemed = 1, gdsGradient = 2 };

struct TGlobalGridSettings {
    bool IsGlobalDrawingStyle = false;
    int GlobalDrawingStyle = gdsClassic;
    TColor GlobalGradientStartColor = clDefault;
    TColor GlobalGradientEndColor = clDefault;
    TColor GlobalGradientHighlightStartColor = clDefault;
    TColor GlobalGradientHighlightEndColor = clDefault;
    TColor GlobalHighlightColor = clDefault;
    TColor GlobalHighlightTextColor = clDefault;
    TColor GlobalLineColor = clDefault;
    TColor GlobalFixedColor = clDefault;
    int GlobalTitleHotTrack = 0;        // 0 not set, 1 off, 2 on
    int GlobalAlwaysShowSelection = 0;  // 0 not set, 1 off, 2 on
    int GlobalStrippedRows = 0;         // every N-th row shaded; 0 and 1 switch stripes off
    int GlobalStrippedRowShadowLumi = 0;  // 0..100, how much a striped row is darkened
    bool IsGlobalFullRowSelectionColor = false;
    TColor GlobalFullRowSelectionColor = clNone;
};

// The values in memory (one set for the process, GUI thread).
TGlobalGridSettings& GlobalGridSettings();

inline constexpr const char* kGridsSection = "GRIDS";
// Reads every key of "GRIDS", each with the value in memory as its default.
void ReadGlobalGridSettings(TCustomIniFile& Ini);
// Writes every key of "GRIDS" from the values in memory.
void WriteGlobalGridSettings(TCustomIniFile& Ini);

// A colour made lighter (Amount > 0) or darker (Amount < 0) by moving each
// RGB component by Amount, kept within 0..255. System colours are resolved.
TColor ShadeColor(TColor Color, int Amount);
TColor DefaultGradientStartColor();           // white
TColor DefaultGradientEndColor();             // F0F0F0 darkened by 25
TColor DefaultGradientHighlightStartColor();  // system highlight lightened by 75
TColor DefaultGradientHighlightEndColor();    // system highlight lightened by 20

// The colours a grid paints with, "default" resolved to its meaning.
TColor EffectiveHighlightColor();      // cell highlight: the system highlight colour by default
TColor EffectiveHighlightTextColor();  // clNone: the style's own
TColor EffectiveLineColor();           // clNone: the style's own
TColor EffectiveFixedColor();          // clNone: the style's own
