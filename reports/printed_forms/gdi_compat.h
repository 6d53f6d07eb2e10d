#pragma once
// The Windows measures that printed-form layouts are written in, and their
// Qt counterparts. This is the only code of the printed forms that knows them:
// screen pixels at 96 dpi and a zoom, paper codes and bins of the printer
// settings, colours 0x00BBGGRR with the negative system colours, brush and pen
// styles, pen modes and font heights.
#include <QColor>
#include <QPageSize>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <Qt>
#include <cstdint>

class QFont;

namespace gdi_compat {

// ---- lengths
// Screen pixels per inch of the layouts.
inline constexpr int ScreenDpi = 96;

// Units of measure of a report, as the layouts number them.
enum TUnits { Millimetres = 0, Inches = 1, Pixels = 2, Characters = 3, Native = 4 };
// The axis a length runs along (characters are wider than they are tall).
enum TAxis { Horizontal, Vertical };

// Integer arithmetic of the platform: A * B / C rounded half away from zero
// (-1 when C is 0).
int MulDiv(int A, int B, int C);

// Layout pixels at a zoom in percent and millimetres.
double PixelsToMm(double Pixels, int Zoom);
double MmToPixels(double Mm, int Zoom);
// Millimetres and the device units of a device of Dpi dots per inch.
double MmToDevice(double Mm, double Dpi);
double DeviceToMm(double Device, double Dpi);

// The average character cell of a font in screen pixels at 96 dpi (width,
// height). Uses the font's metrics when a GUI application runs, else an
// estimate from the font size.
QSizeF AverageCharCell(const QFont& Font);
// A length in a report's units to millimetres and back. Pixels are screen
// pixels at the zoom, "native" units tenths of a millimetre, characters the
// average cell of CharCell (pixels at 96 dpi) along the axis.
double UnitsToMm(double Value, TUnits Units, int Zoom, QSizeF CharCell, TAxis Axis);
double MmToUnits(double Mm, TUnits Units, int Zoom, QSizeF CharCell, TAxis Axis);

// ---- fonts
// Font.Height (pixels, negative for the character height) and points at 96 dpi.
int FontHeightToPoints(int Height);
int PointsToFontHeight(int Points);

// ---- paper and bins
// Paper codes: 0 the printer's default, 1..68 the Windows paper codes, 69 a
// custom size.
inline constexpr int PaperDefault = 0;
inline constexpr int PaperCustom = 69;
struct TPaperInfo {
    int Code;
    const char* WinName;  // the DMPAPER_ name without its prefix
    int Width;            // tenths of a millimetre, portrait
    int Length;
};
// The paper of a code 1..68; nullptr for other codes and the two reserved ones.
const TPaperInfo* PaperInfo(int Code);
// The Qt page size of a code (a custom size for codes Qt does not name);
// an invalid page size for codes without a size.
QPageSize PaperToPageSize(int Code);
// The paper code of a size in tenths of a millimetre (portrait or not), or 69.
int PaperCodeOfSize(int Width, int Length);

// Bins 0..13 (First, Upper, Lower, Middle, Manual, Envelope, EnvManual, Auto,
// Tractor, SmallFormat, LargeFormat, LargeCapacity, Cassette, Last) and the
// Windows bin numbers (DMBIN_*); -1 outside the list.
int BinToWinBin(int Bin);
const char* BinWinName(int Bin);

// ---- colours
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBtnFace = TColor(0xFF00000Fu);
inline constexpr TColor clWindow = TColor(0xFF000005u);
inline constexpr TColor clWindowText = TColor(0xFF000008u);
// System colour indexes 0..30 (COLOR_SCROLLBAR .. COLOR_MENUBAR).
inline constexpr int SysColorCount = 31;
bool IsSystemColor(TColor Color);
// The Windows name of a system colour index without "COLOR_"; nullptr outside.
const char* SysColorWinName(int Index);
// The default RGB (0x00BBGGRR) of a system colour index of a classic desktop.
TColor SysColorDefault(int Index);
// Any colour to 0x00BBGGRR (system colours to their defaults; clNone and
// clDefault to white).
TColor ColorToRGB(TColor Color);
// clNone gives a transparent colour.
QColor ToQColor(TColor Color);
TColor FromQColor(const QColor& Color);

// ---- brushes, pens, pen modes
// Brush styles 0..7: solid, clear, horizontal, vertical, forward diagonal,
// backward diagonal, cross, diagonal cross.
Qt::BrushStyle ToQtBrushStyle(int Style);
// Pen styles 0..8: solid, dash, dot, dash-dot, dash-dot-dot, clear, inside
// frame, user style, alternate (their numbers are the PS_* values).
Qt::PenStyle ToQtPenStyle(int Style);
const char* PenStyleWinName(int Style);
// The sixteen pen modes 0..15 (black, white, nop, not, copy, not copy, merge
// pen not, mask pen not, merge not pen, mask not pen, merge, not merge, mask,
// not mask, xor, not xor) and their raster operations R2_* (-1 outside).
inline constexpr int PenModeCount = 16;
int PenModeToRop2(int Mode);
const char* PenModeWinName(int Mode);
// The nearest composition of a painter.
QPainter::CompositionMode ToQtComposition(int Mode);

}  // namespace gdi_compat
