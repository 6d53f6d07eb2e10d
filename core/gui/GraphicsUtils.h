#pragma once
// Drawing helpers: text measuring and cell text, colours for cells and dark
// styles, a two-ring bevel, the main monitor's work area, wrapping combo items.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>
#include <cstdint>

class QPainter;
class QComboBox;

// Colours as the stored settings keep them: $00BBGGRR, or a system colour
// ($FF0000nn), clNone or clDefault.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clWindow = TColor(0xFF000005u);
constexpr TColor clBtnFace = TColor(0xFF00000Fu);
constexpr TColor clWindowText = TColor(0xFF000008u);

TColor RGBToColor(int R, int G, int B);
// The RGB value of a colour; system colours through the application palette.
TColor ColorToRGB(TColor Color);
QColor ToQColor(TColor Color);
TColor FromQColor(const QColor& Color);

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// (0, 0, Width, height of Text word-wrapped within Width).
QRect CalcTextRect(const QFont& Font, const QString& Text, int Width, TAlignment Alignment = taLeftJustify,
                   bool RightToLeft = false);
// Draws Text into a cell; returns the rectangle the text was drawn into.
QRect DrawCellText(QPainter* Canvas, const QRect& Rect, const QString& Text, TAlignment Alignment = taLeftJustify,
                   bool RightToLeft = false, TTextLayout Layout = tlCenter);

bool IsNoColor(TColor Color, bool BlackIsNone, bool WhiteIsNone);
void ApplyCellColors(TColor& Font, TColor& Background, TColor FontColor, TColor BackColor, bool FontBlackIsNone,
                     bool FontWhiteIsNone, bool BackBlackIsNone, bool BackWhiteIsNone);
// The colour chosen in a colour box (a combo box whose items carry a TColor in
// Qt::UserRole and whose property "DefaultColor" holds its default).
TColor GetColorBoxColor(QComboBox* Box, bool NoneAsDefault);
int ColorBrightness(TColor Color);
bool IsDarkStyle();
TColor AdjustForDarkStyle(TColor Color);
TColor DarkStyleColor(TColor Color);
// The HLS model with values 0..240.
void ColorRGBToHLS(TColor Color, int& H, int& L, int& S);
TColor ColorHLSToRGB(int H, int L, int S);

// Sides: 1 left, 2 top, 4 right, 8 bottom. Rings: 1 outer raised, 2 outer
// lowered, 4 inner raised, 8 inner lowered.
void DrawRectSides(QPainter* Canvas, const QRect& Rect, uint8_t Rings, uint8_t Sides);
// The work area of the monitor of the main window (else the primary screen's).
QRect GetMainMonitorWorkArea();

// Makes a combo box's items wrap within its width, striping even items.
class TComboBoxDrawHelper : public QObject {
    Q_OBJECT
public:
    explicit TComboBoxDrawHelper(QObject* Owner);
};
