/*
 * Translates the Windows measures and codes of printed-form layouts into millimetres and Qt
 * values. Lengths go through millimetres, with the pixel conversions at 96 dpi as the base for
 * character units. Papers, bins, system colours, styles and pen modes are looked up in constant
 * tables by position, so the order of entries is part of their meaning. Numbers outside a table
 * are caught before indexing and give -1, nullptr or a plain default. Nothing is kept between
 * calls, so they can come in any order.
 */
#include "reports/printed_forms/gdi_compat.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <cmath>

namespace gdi_compat {

int MulDiv(int A, int B, int C)
{
    if (C == 0) return -1;
    // The product is formed in 64 bits, since two int factors can exceed 32 bits before the
    // division brings the value down again.
    const int64_t p = int64_t(A) * B;
    int64_t q = p / C;
    // Division truncates toward zero, and the remainder decides whether to step one further. The
    // direction comes from the signs of p and C, not from q, which may be 0: MulDiv(-1, 1, 2) has
    // q = 0 and r = -1 and gives -1.
    const int64_t r = p % C;
    // Half away from zero.
    if (2 * std::llabs(r) >= std::llabs(int64_t(C))) q += ((p < 0) != (C < 0)) ? -1 : 1;
    return int(q);
}

double PixelsToMm(double Pixels, int Zoom)
{
    // A zero or negative zoom counts as 100 percent, which also prevents a division by zero. At
    // zoom 100, 96 pixels are 25.4 mm; at zoom 200 they are 12.7 mm.
    const double z = Zoom > 0 ? Zoom : 100;
    return Pixels * 25.4 / ScreenDpi * 100.0 / z;
}

double MmToPixels(double Mm, int Zoom)
{
    // The fallback must match the one in PixelsToMm, or a length would change on its way there and
    // back.
    const double z = Zoom > 0 ? Zoom : 100;
    return Mm / 25.4 * ScreenDpi * z / 100.0;
}

double MmToDevice(double Mm, double Dpi) { return Mm / 25.4 * Dpi; }
double DeviceToMm(double Device, double Dpi) { return Dpi > 0 ? Device * 25.4 / Dpi : 0; }

QSizeF AverageCharCell(const QFont& Font)
{
    // Qt reports a pixel size of -1 for a font set in points, so the size is then derived from 72
    // points to the inch: 12 points give 16 pixels.
    double px = Font.pixelSize() > 0 ? Font.pixelSize() : Font.pointSizeF() * ScreenDpi / 72.0;
    if (px <= 0) px = 11;
    // Font metrics need a running QGuiApplication. The cast yields null when there is no
    // application or only a console one, and the estimate below is used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont f(Font);
        // Fixing the size in pixels makes the metrics follow the 96 dpi of the layouts instead of
        // the screen's own resolution. Qt refuses a pixel size of 0, hence the minimum of 1.
        f.setPixelSize(qMax(1, qRound(px)));
        const QFontMetricsF fm(f);
        if (fm.averageCharWidth() > 0 && fm.height() > 0) return {fm.averageCharWidth(), fm.height()};
    }
    // For 16 pixels the estimate is a cell 8 wide and 18.4 high.
    return {px * 0.5, px * 1.15};
}

double UnitsToMm(double Value, TUnits Units, int Zoom, QSizeF CharCell, TAxis Axis)
{
    switch (Units) {
    case Millimetres: return Value;
    case Inches: return Value * 25.4;
    case Pixels: return PixelsToMm(Value, Zoom);
    // CharCell is measured without zoom, so 100 is passed and Zoom has no effect on characters.
    // Ten characters across a cell 8 pixels wide are 80 pixels, about 21.17 mm.
    case Characters: return PixelsToMm(Value * (Axis == Horizontal ? CharCell.width() : CharCell.height()), 100);
    case Native: return Value / 10.0;
    }
    // A number outside the enumeration, possible when a layout's value is cast to TUnits, is
    // treated as millimetres.
    return Value;
}

double MmToUnits(double Mm, TUnits Units, int Zoom, QSizeF CharCell, TAxis Axis)
{
    switch (Units) {
    case Millimetres: return Mm;
    case Inches: return Mm / 25.4;
    case Pixels: return MmToPixels(Mm, Zoom);
    case Characters: {
        const double cell = Axis == Horizontal ? CharCell.width() : CharCell.height();
        // An empty cell gives 0 instead of a division by zero.
        return cell > 0 ? MmToPixels(Mm, 100) / cell : 0;
    }
    case Native: return Mm * 10.0;
    }
    return Mm;
}

// The minus turns the negative character height into positive points: -13 gives 9.75, rounded to
// 10.
int FontHeightToPoints(int Height) { return -MulDiv(Height, 72, ScreenDpi); }
// Rounding means that not every height survives both conversions: 10 points give -13 and come back
// as 10, but a height of -14 gives 11 points, which give -15.
int PointsToFontHeight(int Points) { return -MulDiv(Points, ScreenDpi, 72); }

// ---- paper

namespace {
// Sizes of the Windows paper codes, tenths of a millimetre (inch sizes
// rounded to the nearest tenth).
const TPaperInfo kPapers[] = {
    {1, "LETTER", 2159, 2794}, {2, "LETTERSMALL", 2159, 2794}, {3, "TABLOID", 2794, 4318},
    {4, "LEDGER", 4318, 2794}, {5, "LEGAL", 2159, 3556}, {6, "STATEMENT", 1397, 2159},
    {7, "EXECUTIVE", 1842, 2667}, {8, "A3", 2970, 4200}, {9, "A4", 2100, 2970},
    {10, "A4SMALL", 2100, 2970}, {11, "A5", 1480, 2100}, {12, "B4", 2500, 3540},
    {13, "B5", 1820, 2570}, {14, "FOLIO", 2159, 3302}, {15, "QUARTO", 2150, 2750},
    {16, "10X14", 2540, 3556}, {17, "11X17", 2794, 4318}, {18, "NOTE", 2159, 2794},
    {19, "ENV_9", 984, 2254}, {20, "ENV_10", 1048, 2413}, {21, "ENV_11", 1143, 2635},
    {22, "ENV_12", 1207, 2794}, {23, "ENV_14", 1270, 2921}, {24, "CSHEET", 4318, 5588},
    {25, "DSHEET", 5588, 8636}, {26, "ESHEET", 8636, 11176}, {27, "ENV_DL", 1100, 2200},
    {28, "ENV_C5", 1620, 2290}, {29, "ENV_C3", 3240, 4580}, {30, "ENV_C4", 2290, 3240},
    {31, "ENV_C6", 1140, 1620}, {32, "ENV_C65", 1140, 2290}, {33, "ENV_B4", 2500, 3530},
    {34, "ENV_B5", 1760, 2500}, {35, "ENV_B6", 1760, 1250}, {36, "ENV_ITALY", 1100, 2300},
    {37, "ENV_MONARCH", 984, 1905}, {38, "ENV_PERSONAL", 921, 1651}, {39, "FANFOLD_US", 3778, 2794},
    {40, "FANFOLD_STD_GERMAN", 2159, 3048}, {41, "FANFOLD_LGL_GERMAN", 2159, 3302},
    {42, "ISO_B4", 2500, 3530}, {43, "JAPANESE_POSTCARD", 1000, 1480}, {44, "9X11", 2286, 2794},
    {45, "10X11", 2540, 2794}, {46, "15X11", 3810, 2794}, {47, "ENV_INVITE", 2200, 2200},
    {48, "RESERVED_48", 0, 0}, {49, "RESERVED_49", 0, 0}, {50, "LETTER_EXTRA", 2413, 3048},
    {51, "LEGAL_EXTRA", 2413, 3810}, {52, "TABLOID_EXTRA", 2969, 4572}, {53, "A4_EXTRA", 2355, 3223},
    {54, "LETTER_TRANSVERSE", 2159, 2794}, {55, "A4_TRANSVERSE", 2100, 2970},
    {56, "LETTER_EXTRA_TRANSVERSE", 2413, 3048}, {57, "A_PLUS", 2270, 3560}, {58, "B_PLUS", 3050, 4870},
    {59, "LETTER_PLUS", 2159, 3223}, {60, "A4_PLUS", 2100, 3300}, {61, "A5_TRANSVERSE", 1480, 2100},
    {62, "B5_TRANSVERSE", 1820, 2570}, {63, "A3_EXTRA", 3220, 4450}, {64, "A5_EXTRA", 1740, 2350},
    {65, "B5_EXTRA", 2010, 2760}, {66, "A2", 4200, 5940}, {67, "A3_TRANSVERSE", 2970, 4200},
    {68, "A3_EXTRA_TRANSVERSE", 3220, 4450},
};
}  // namespace

const TPaperInfo* PaperInfo(int Code)
{
    if (Code < 1 || Code > 68) return nullptr;
    // The table is indexed by Code - 1, so its codes must run from 1 without gaps; the reserved
    // codes keep their rows for that reason, with a width of 0. The result points into the
    // constant table and must not be freed.
    const TPaperInfo* p = &kPapers[Code - 1];
    return p->Width > 0 ? p : nullptr;
}

QPageSize PaperToPageSize(int Code)
{
    const TPaperInfo* p = PaperInfo(Code);
    if (!p) return QPageSize();
    const QPageSize::PageSizeId id = QPageSize::id(Code);
    if (id != QPageSize::Custom) {
        const QSizeF mm = QPageSize::size(id, QPageSize::Millimeter);
        // Qt's size for the code is used only if both sides agree with the table within 0.5 mm.
        // Otherwise the table's size wins and is returned as a custom page under its Windows name.
        if (std::abs(mm.width() * 10 - p->Width) <= 5 && std::abs(mm.height() * 10 - p->Length) <= 5)
            return QPageSize(id);
    }
    // ExactMatch keeps Qt from replacing the size with a standard one that is merely close.
    return QPageSize(QSizeF(p->Width / 10.0, p->Length / 10.0), QPageSize::Millimeter,
                     QString::fromLatin1(p->WinName), QPageSize::ExactMatch);
}

int PaperCodeOfSize(int Width, int Length)
{
    // Sides are compared exactly and in the given order: 2794 x 4318 is code 3, 4318 x 2794 is
    // code 4. Where several papers share a size the lowest code wins, so 2100 x 2970 gives 9, not
    // 10 or 55.
    for (const TPaperInfo& p : kPapers)
        if (p.Width > 0 && p.Width == Width && p.Length == Length) return p.Code;
    return PaperCustom;
}

namespace {
struct TBin {
    int Win;
    const char* Name;
};
// The position is the layout's bin number and Win the Windows one. They differ: bin 12, CASSETTE,
// is Windows bin 14, and bins 0 and 1 both map to 1, so Win alone does not identify a bin.
const TBin kBins[] = {{1, "FIRST"},   {1, "UPPER"},    {2, "LOWER"},     {3, "MIDDLE"},        {4, "MANUAL"},
                      {5, "ENVELOPE"}, {6, "ENVMANUAL"}, {7, "AUTO"},      {8, "TRACTOR"},       {9, "SMALLFMT"},
                      {10, "LARGEFMT"}, {11, "LARGECAPACITY"}, {14, "CASSETTE"}, {15, "LAST"}};
}  // namespace

int BinToWinBin(int Bin) { return Bin >= 0 && Bin < 14 ? kBins[Bin].Win : -1; }
const char* BinWinName(int Bin) { return Bin >= 0 && Bin < 14 ? kBins[Bin].Name : nullptr; }

// ---- colours

namespace {
struct TSysColor {
    const char* Name;
    TColor Rgb;  // 0x00BBGGRR
};
// Red goes into the lowest byte: rgb(0, 120, 215) is 0xD77800.
constexpr TColor rgb(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }
// Index 25 has no colour of its own; its row with a null name keeps the later indexes in place, so
// SysColorWinName can return nullptr inside the range too.
const TSysColor kSysColors[SysColorCount] = {
    {"SCROLLBAR", rgb(200, 200, 200)},     {"BACKGROUND", rgb(0, 0, 0)},
    {"ACTIVECAPTION", rgb(153, 180, 209)}, {"INACTIVECAPTION", rgb(191, 205, 219)},
    {"MENU", rgb(240, 240, 240)},          {"WINDOW", rgb(255, 255, 255)},
    {"WINDOWFRAME", rgb(100, 100, 100)},   {"MENUTEXT", rgb(0, 0, 0)},
    {"WINDOWTEXT", rgb(0, 0, 0)},          {"CAPTIONTEXT", rgb(0, 0, 0)},
    {"ACTIVEBORDER", rgb(180, 180, 180)},  {"INACTIVEBORDER", rgb(244, 247, 252)},
    {"APPWORKSPACE", rgb(171, 171, 171)},  {"HIGHLIGHT", rgb(0, 120, 215)},
    {"HIGHLIGHTTEXT", rgb(255, 255, 255)}, {"BTNFACE", rgb(240, 240, 240)},
    {"BTNSHADOW", rgb(160, 160, 160)},     {"GRAYTEXT", rgb(109, 109, 109)},
    {"BTNTEXT", rgb(0, 0, 0)},             {"INACTIVECAPTIONTEXT", rgb(0, 0, 0)},
    {"BTNHIGHLIGHT", rgb(255, 255, 255)},  {"3DDKSHADOW", rgb(105, 105, 105)},
    {"3DLIGHT", rgb(227, 227, 227)},       {"INFOTEXT", rgb(0, 0, 0)},
    {"INFOBK", rgb(255, 255, 225)},        {nullptr, rgb(0, 0, 0)},
    {"HOTLIGHT", rgb(0, 102, 204)},        {"GRADIENTACTIVECAPTION", rgb(185, 209, 234)},
    {"GRADIENTINACTIVECAPTION", rgb(215, 228, 242)}, {"MENUHILIGHT", rgb(51, 153, 255)},
    {"MENUBAR", rgb(240, 240, 240)},
};
}  // namespace

// The whole top byte must be 0xFF. clNone and clDefault have other top bytes and do not count as
// system colours.
bool IsSystemColor(TColor Color) { return (uint32_t(Color) & 0xFF000000u) == 0xFF000000u; }
const char* SysColorWinName(int Index) { return Index >= 0 && Index < SysColorCount ? kSysColors[Index].Name : nullptr; }
TColor SysColorDefault(int Index) { return Index >= 0 && Index < SysColorCount ? kSysColors[Index].Rgb : 0; }

TColor ColorToRGB(TColor Color)
{
    // The low byte is the index: clBtnFace ends in 0x0F, entry 15, and gives 0xF0F0F0. An index
    // beyond the table gives black.
    if (IsSystemColor(Color)) return SysColorDefault(int(Color & 0xFF));
    // This must come before the mask below, which would turn clDefault into 0, black.
    if (Color == clNone || Color == clDefault) return clWhite;
    return Color & 0xFFFFFF;
}

QColor ToQColor(TColor Color)
{
    // Tested first, because ColorToRGB would turn clNone into opaque white.
    if (Color == clNone) return QColor(Qt::transparent);
    const TColor c = ColorToRGB(Color);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor FromQColor(const QColor& Color)
{
    // Only full transparency becomes clNone; any partial transparency is dropped. System colours
    // do not come back as such, only as their plain RGB.
    if (Color.alpha() == 0) return clNone;
    return rgb(Color.red(), Color.green(), Color.blue());
}

// ---- brushes and pens

Qt::BrushStyle ToQtBrushStyle(int Style)
{
    static const Qt::BrushStyle k[] = {Qt::SolidPattern, Qt::NoBrush,     Qt::HorPattern,   Qt::VerPattern,
                                       Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return Style >= 0 && Style < 8 ? k[Style] : Qt::SolidPattern;
}

Qt::PenStyle ToQtPenStyle(int Style)
{
    // Styles 0, 6 and 7 all become solid lines and 2 and 8 both dotted ones, so the layout's style
    // cannot be recovered from the Qt value.
    static const Qt::PenStyle k[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,   Qt::DashDotLine, Qt::DashDotDotLine,
                                     Qt::NoPen,     Qt::SolidLine, Qt::SolidLine, Qt::DotLine};
    return Style >= 0 && Style < 9 ? k[Style] : Qt::SolidLine;
}

const char* PenStyleWinName(int Style)
{
    static const char* const k[] = {"SOLID", "DASH", "DOT", "DASHDOT", "DASHDOTDOT", "NULL", "INSIDEFRAME",
                                    "USERSTYLE", "ALTERNATE"};
    return Style >= 0 && Style < 9 ? k[Style] : nullptr;
}

namespace {
struct TPenMode {
    int Rop2;
    const char* Name;
    QPainter::CompositionMode Mode;
};
// The position is the layout's mode and Rop2 the Windows number: COPYPEN is mode 4 but operation
// 13. It uses SourceOver, which respects the alpha of the pen, while the RasterOp modes combine
// colour bits.
const TPenMode kPenModes[PenModeCount] = {
    {1, "BLACK", QPainter::RasterOp_ClearDestination},
    {16, "WHITE", QPainter::RasterOp_SetDestination},
    {11, "NOP", QPainter::CompositionMode_Destination},
    {6, "NOT", QPainter::RasterOp_NotDestination},
    {13, "COPYPEN", QPainter::CompositionMode_SourceOver},
    {4, "NOTCOPYPEN", QPainter::RasterOp_NotSource},
    {14, "MERGEPENNOT", QPainter::RasterOp_SourceOrNotDestination},
    {5, "MASKPENNOT", QPainter::RasterOp_SourceAndNotDestination},
    {12, "MERGENOTPEN", QPainter::RasterOp_NotSourceOrDestination},
    {3, "MASKNOTPEN", QPainter::RasterOp_NotSourceAndDestination},
    {15, "MERGEPEN", QPainter::RasterOp_SourceOrDestination},
    {2, "NOTMERGEPEN", QPainter::RasterOp_NotSourceAndNotDestination},
    {9, "MASKPEN", QPainter::RasterOp_SourceAndDestination},
    {8, "NOTMASKPEN", QPainter::RasterOp_NotSourceOrNotDestination},
    {7, "XORPEN", QPainter::RasterOp_SourceXorDestination},
    {10, "NOTXORPEN", QPainter::RasterOp_NotSourceXorDestination},
};
}  // namespace

int PenModeToRop2(int Mode) { return Mode >= 0 && Mode < PenModeCount ? kPenModes[Mode].Rop2 : -1; }
const char* PenModeWinName(int Mode) { return Mode >= 0 && Mode < PenModeCount ? kPenModes[Mode].Name : nullptr; }
QPainter::CompositionMode ToQtComposition(int Mode)
{
    // An unknown mode draws like COPYPEN, the ordinary way of painting.
    return Mode >= 0 && Mode < PenModeCount ? kPenModes[Mode].Mode : QPainter::CompositionMode_SourceOver;
}

}  // namespace gdi_compat
