/*
 * Converts colours between packed $00BBGGRR integers, QColor and HLS triples, and draws cell text,
 * bevels and wrapped combo items. ColorToRGB is the hub: ToQColor, ColorBrightness and
 * ColorRGBToHLS pass through it, so system colours follow the application palette of the moment.
 * The dark-style functions go from there to HLS, change the lightness and convert back. In the
 * combo delegate CalcTextRect measures and DrawCellText paints, so their margins have to agree. No
 * state is kept between calls.
 */
#include "core/gui/GraphicsUtils.h"
#include "core/gui/ColorContrast.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/gui/FormUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWidget>

TColor RGBToColor(int R, int G, int B)
{
    // Each channel is masked, not clamped: 256 would become 0. RGBToColor(255, 128, 0) gives
    // 0x0080FF, red in the lowest byte.
    return TColor((R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16));
}

TColor ColorToRGB(TColor Color)
{
    // A top byte of FF marks a system colour whose index is in the low byte. clNone and clDefault
    // do not match and fall through to the mask below, giving 0xFFFFFF and 0.
    if ((uint32_t(Color) & 0xFF000000u) == 0xFF000000u) {
        const QPalette pal = QGuiApplication::palette();
        QColor c;
        switch (uint32_t(Color) & 0xFF) {
        case 5: c = pal.color(QPalette::Base); break;
        case 8: c = pal.color(QPalette::Text); break;
        case 13: c = pal.color(QPalette::Highlight); break;
        case 14: c = pal.color(QPalette::HighlightedText); break;
        case 15: c = pal.color(QPalette::Button); break;
        case 18: c = pal.color(QPalette::ButtonText); break;
        case 26: c = pal.color(QPalette::Link); break;  // hot light: the colour of links
        default: c = pal.color(QPalette::Window); break;
        }
        return RGBToColor(c.red(), c.green(), c.blue());
    }
    return Color & 0xFFFFFF;
}

QColor ToQColor(TColor Color)
{
    // Must come before ColorToRGB, which would turn clNone into opaque white.
    if (Color == clNone)
        return QColor(Qt::transparent);
    const TColor c = ColorToRGB(Color);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor FromQColor(const QColor& Color)
{
    // Alpha is dropped, so clNone does not survive a round trip: transparent comes back as 0,
    // which is clBlack.
    return RGBToColor(Color.red(), Color.green(), Color.blue());
}

namespace {
int alignFlag(TAlignment a)
{
    switch (a) {
    case taLeftJustify: return Qt::AlignLeft;
    case taRightJustify: return Qt::AlignRight;
    case taCenter: return Qt::AlignHCenter;
    }
    return 0;
}
}  // namespace

QRect CalcTextRect(const QFont& Font, const QString& Text, int Width, TAlignment Alignment, bool RightToLeft)
{
    const QFontMetrics fm(Font);
    int flags = Qt::TextWordWrap | alignFlag(Alignment);
    if (RightToLeft)
        flags |= Qt::AlignAbsolute;
    // The minimum of 1 keeps the layout rectangle valid for zero or negative widths, and the large
    // height leaves room for any number of wrapped lines.
    const QRect r = fm.boundingRect(QRect(0, 0, qMax(1, Width), 100000), flags, Text);
    return QRect(0, 0, Width, Text.isEmpty() ? 0 : r.height());
}

QRect DrawCellText(QPainter* Canvas, const QRect& Rect, const QString& Text, TAlignment Alignment, bool RightToLeft,
                   TTextLayout Layout)
{
    // A right-to-left painter mirrors left and right alignment by itself. Swapping them first
    // cancels that, so left stays left unless the caller asked for right-to-left.
    if (Canvas->layoutDirection() == Qt::RightToLeft && !RightToLeft) {
        if (Alignment == taLeftJustify)
            Alignment = taRightJustify;
        else if (Alignment == taRightJustify)
            Alignment = taLeftJustify;
    }
    // Delphi-style edges: right and bottom exclusive.
    int left = Rect.left() + 2, right = Rect.left() + Rect.width() - 2;
    int top = Rect.top(), bottom = Rect.top() + Rect.height();
    const QFontMetrics fm(Canvas->font());
    const int lineH = fm.boundingRect(QStringLiteral("Hg")).height();
    int flags = Qt::TextExpandTabs | alignFlag(Alignment);
    const int width = qMax(0, right - left);
    QRect target;
    // Wrapping needs both text that is too wide and room for two lines. With a line height of 16,
    // a cell 30 high keeps long text on one line and clips it.
    if (fm.horizontalAdvance(Text) > width && Rect.height() >= 2 * lineH) {
        flags |= Qt::TextWordWrap | Qt::AlignTop;
        const int h = fm.boundingRect(QRect(0, 0, qMax(1, width), 100000), flags, Text).height();
        // Text taller than the cell keeps the cell's top, so its beginning stays visible and its
        // end is clipped. Otherwise, with top 0, bottom 60 and h 32, centring gives top 14 and
        // bottom layout 26.
        if (h < bottom - top) {
            if (Layout == tlCenter)
                top = (top + bottom - h) / 2;
            else if (Layout == tlBottom)
                top = bottom - h - 2;
        }
        target = QRect(left, top, width, bottom - top);
    } else {
        flags |= Qt::TextSingleLine | (Layout == tlTop ? Qt::AlignTop : Layout == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter);
        target = QRect(left, top, width, bottom - top);
    }
    Canvas->save();
    // Intersecting respects a clip the caller has already set; save and restore undo both the clip
    // and the layout direction.
    Canvas->setClipRect(target, Qt::IntersectClip);
    if (RightToLeft)
        Canvas->setLayoutDirection(Qt::RightToLeft);
    Canvas->drawText(target, flags, Text);
    Canvas->restore();
    return target;
}

bool IsNoColor(TColor Color, bool BlackIsNone, bool WhiteIsNone)
{
    // The raw values are compared, so a system colour that resolves to black or white still counts
    // as a colour.
    return Color == clNone || (BlackIsNone && Color == clBlack) || (WhiteIsNone && Color == clWhite);
}

void ApplyCellColors(TColor& Font, TColor& Background, TColor FontColor, TColor BackColor, bool FontBlackIsNone,
                     bool FontWhiteIsNone, bool BackBlackIsNone, bool BackWhiteIsNone)
{
    // A colour that counts as none leaves the caller's incoming value untouched, for the font and
    // the background independently.
    if (!IsNoColor(FontColor, FontBlackIsNone, FontWhiteIsNone))
        Font = FontColor;
    if (!IsNoColor(BackColor, BackBlackIsNone, BackWhiteIsNone))
        Background = BackColor;
}

TColor GetColorBoxColor(QComboBox* Box, bool NoneAsDefault)
{
    if (!Box)
        return clNone;
    const QVariant data = Box->currentData(Qt::UserRole);
    TColor c = data.isValid() ? TColor(data.toInt()) : clNone;
    // clDefault is always replaced by the box's default, clNone only on request. Without the
    // property the default is black.
    if (c == clDefault || (NoneAsDefault && c == clNone)) {
        const QVariant def = Box->property("DefaultColor");
        c = def.isValid() ? TColor(def.toInt()) : clBlack;
    }
    return c;
}

int ColorBrightness(TColor Color)
{
    const TColor c = ColorToRGB(Color);
    // The weights add up to 1000, so the result stays within 0..255. Pure green gives 255 * 587 /
    // 1000 = 149.
    return ((c & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + ((c >> 16) & 0xFF) * 114) / 1000;
}

namespace {
double relativeLuminance(const QColor& C)
{
    // Undoes the sRGB gamma of a channel, because the weights below apply to linear light. Black
    // yields 0 and white 1.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(C.redF()) + 0.7152 * channel(C.greenF()) + 0.0722 * channel(C.blueF());
}
double minContrast(const QColor& Text, const QList<QColor>& Backgrounds)
{
    // 21 is the highest ratio possible, black against white (1.05 / 0.05), so any real background
    // can only lower it.
    double m = 21;
    for (const QColor& b : Backgrounds)
        m = std::min(m, ColorContrast(Text, b));
    return m;
}
}  // namespace

double ColorContrast(const QColor& A, const QColor& B)
{
    double la = relativeLuminance(A), lb = relativeLuminance(B);
    // The lighter colour goes on top, so the ratio is at least 1 and the argument order does not
    // matter.
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

QColor ReadableTextColor(const QColor& Text, const QList<QColor>& Backgrounds, double MinRatio)
{
    if (Backgrounds.isEmpty() || minContrast(Text, Backgrounds) >= MinRatio)
        return Text;
    const QColor black(Qt::black), white(Qt::white);
    // The choice goes by the worst background, and a tie gives black. The result may still miss
    // MinRatio: over both black and white backgrounds either choice has a worst ratio of 1.
    return minContrast(black, Backgrounds) >= minContrast(white, Backgrounds) ? black : white;
}

bool IsDarkStyle()
{
    const QColor w = QGuiApplication::palette().color(QPalette::Base);
    return ColorBrightness(FromQColor(w)) < 128;
}

namespace {
// 240 divides evenly by 6 and 3, so the sextants (40) and thirds (80) of the hue circle are exact
// integers.
constexpr int HLSMAX = 240;
constexpr int RGBMAX = 255;

// One channel as a function of hue: it rises from n1 to n2 over 0..40, holds n2 up to 120, falls
// back by 160 and stays at n1. Adding HLSMAX / 12 rounds the division: n1 60, n2 180, hue 20 gives
// 60 + 2420 / 40 = 120. The hue is wrapped once only, so it must lie within one turn of the range.
int hueToRGB(int n1, int n2, int hue)
{
    if (hue < 0)
        hue += HLSMAX;
    if (hue > HLSMAX)
        hue -= HLSMAX;
    if (hue < HLSMAX / 6)
        return n1 + (((n2 - n1) * hue + (HLSMAX / 12)) / (HLSMAX / 6));
    if (hue < HLSMAX / 2)
        return n2;
    if (hue < (HLSMAX * 2) / 3)
        return n1 + (((n2 - n1) * (((HLSMAX * 2) / 3) - hue) + (HLSMAX / 12)) / (HLSMAX / 6));
    return n1;
}
}  // namespace

void ColorRGBToHLS(TColor Color, int& H, int& L, int& S)
{
    const TColor c = ColorToRGB(Color);
    const int R = c & 0xFF, G = (c >> 8) & 0xFF, B = (c >> 16) & 0xFF;
    const int cMax = std::max({R, G, B}), cMin = std::min({R, G, B});
    L = (((cMax + cMin) * HLSMAX) + RGBMAX) / (2 * RGBMAX);
    // Greys have no hue. The fixed 160 is a placeholder that ColorHLSToRGB ignores when S is 0,
    // and returning here avoids dividing by d = 0.
    if (cMax == cMin) {
        S = 0;
        H = HLSMAX * 2 / 3;
        return;
    }
    if (L <= HLSMAX / 2)
        S = (((cMax - cMin) * HLSMAX) + ((cMax + cMin) / 2)) / (cMax + cMin);
    else
        S = (((cMax - cMin) * HLSMAX) + ((2 * RGBMAX - cMax - cMin) / 2)) / (2 * RGBMAX - cMax - cMin);
    const int d = cMax - cMin;
    // Each channel's distance from the maximum, scaled so that the full spread is one sextant
    // (40). For R 255, G 128, B 0, Gd is 20 and Bd 40, so H = 20, halfway from red to yellow.
    const int Rd = (((cMax - R) * (HLSMAX / 6)) + (d / 2)) / d;
    const int Gd = (((cMax - G) * (HLSMAX / 6)) + (d / 2)) / d;
    const int Bd = (((cMax - B) * (HLSMAX / 6)) + (d / 2)) / d;
    if (R == cMax)
        H = Bd - Gd;
    else if (G == cMax)
        H = (HLSMAX / 3) + Rd - Bd;
    else
        H = ((2 * HLSMAX) / 3) + Gd - Rd;
    // Negative when red is the maximum and blue exceeds green: R 255, G 0, B 128 gives -20, which
    // becomes 220.
    if (H < 0)
        H += HLSMAX;
    if (H > HLSMAX)
        H -= HLSMAX;
}

TColor ColorHLSToRGB(int H, int L, int S)
{
    int R, G, B;
    if (S == 0) {
        R = G = B = (L * RGBMAX) / HLSMAX;
    } else {
        // m2 is the highest channel level and m1 the lowest, placed so that their mean is L. H 0,
        // L 120, S 240 gives 240 and 0; red then samples hue 80 and gets 255, while green and blue
        // get 0.
        const int m2 = L <= HLSMAX / 2 ? (L * (HLSMAX + S) + (HLSMAX / 2)) / HLSMAX : L + S - ((L * S) + (HLSMAX / 2)) / HLSMAX;
        const int m1 = 2 * L - m2;
        R = (hueToRGB(m1, m2, H + (HLSMAX / 3)) * RGBMAX + (HLSMAX / 2)) / HLSMAX;
        G = (hueToRGB(m1, m2, H) * RGBMAX + (HLSMAX / 2)) / HLSMAX;
        B = (hueToRGB(m1, m2, H - (HLSMAX / 3)) * RGBMAX + (HLSMAX / 2)) / HLSMAX;
    }
    // Clamping is needed because RGBToColor would wrap a value outside 0..255.
    return RGBToColor(std::clamp(R, 0, 255), std::clamp(G, 0, 255), std::clamp(B, 0, 255));
}

TColor AdjustForDarkStyle(TColor Color)
{
    if (!IsDarkStyle())
        return Color;
    int H, L, S;
    ColorRGBToHLS(Color, H, L, S);
    // Moves the lightness into 96..192: 200 becomes 144, 100 becomes 124 and 30 becomes 96. Hue
    // and saturation are kept.
    if (L >= 169)
        L = 144;
    else if (L >= 72)
        L += 24;
    else
        L = 96;
    return ColorHLSToRGB(H, L, S);
}

TColor DarkStyleColor(TColor Color)
{
    // The listed colours are replaced whatever the current style is; only the default branch asks
    // IsDarkStyle. The results are in BGR order too, so clRed turns into R CC, G 66, B 00.
    switch (Color) {
    case clBlack: return 0xCCCCCC;
    case clRed: return 0x0066CC;
    case clGreen: return 0x66CC66;
    case clYellow: return 0x66CCFF;
    case clGray: return 0x888888;
    case clBlue: return 0xCC9966;
    case clWhite: return 0x333333;
    case clWindow: return 0x111111;
    case clBtnFace: return 0x222222;
    default: return AdjustForDarkStyle(Color);
    }
}

void DrawRectSides(QPainter* Canvas, const QRect& Rect, uint8_t Rings, uint8_t Sides)
{
    const QPen oldPen = Canvas->pen();
    int l = Rect.left(), t = Rect.top(), r = Rect.left() + Rect.width(), b = Rect.top() + Rect.height();
    auto ring = [&](TColor light, TColor dark, bool raised) {
        const QColor lc = ToQColor(raised ? light : dark), dc = ToQColor(raised ? dark : light);
        if (Sides & 1) {
            Canvas->setPen(QPen(lc, 1));
            Canvas->drawLine(l, b - 1, l, t);
        }
        if (Sides & 2) {
            Canvas->setPen(QPen(lc, 1));
            Canvas->drawLine(l, t, r - 1, t);
        }
        if (Sides & 4) {
            Canvas->setPen(QPen(dc, 1));
            Canvas->drawLine(r - 1, t, r - 1, b - 1);
        }
        if (Sides & 8) {
            Canvas->setPen(QPen(dc, 1));
            Canvas->drawLine(r - 1, b - 1, l, b - 1);
        }
        // Only a side that was drawn moves inwards, so the second ring stays flush with the edge
        // where a side is left out. For a 10 by 10 rectangle at 0 with all sides, the rings lie at
        // 0 and 9, then at 1 and 8.
        if (Sides & 1) ++l;
        if (Sides & 2) ++t;
        if (Sides & 4) --r;
        if (Sides & 8) --b;
    };
    // If both bits of a ring are set, raised wins. Without outer bits nothing has moved yet, so
    // the inner ring is drawn on the outer edge.
    if (Rings & 3)
        ring(0x666666, 0x222222, (Rings & 1) != 0);
    if (Rings & 12)
        ring(0x888888, 0x111111, (Rings & 4) != 0);
    Canvas->setPen(oldPen);
}

QRect GetMainMonitorWorkArea()
{
    QWidget* main = MainForm();
    QScreen* screen = main ? main->screen() : nullptr;
    QRect r = screen ? screen->availableGeometry() : QRect();
    // Covers a missing main form, a form without a screen and an empty geometry. With no screen at
    // all the result is an empty rectangle.
    if (r.isEmpty() && QGuiApplication::primaryScreen())
        r = QGuiApplication::primaryScreen()->availableGeometry();
    return r;
}

namespace {
class WrapDelegate : public QStyledItemDelegate {
public:
    WrapDelegate(QComboBox* box) : QStyledItemDelegate(box), m_box(box) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        // An open popup can differ in width from the box, for instance because of a scroll bar, so
        // its viewport is measured when visible.
        const int w = m_box->view() && m_box->view()->isVisible() ? m_box->view()->viewport()->width() : m_box->width();
        // The 4 pixels are the two 2-pixel side margins of DrawCellText; change both together or
        // the measured wrapping will differ from the painted one.
        const int h = CalcTextRect(option.font, index.data().toString(), w - 4).height() + 1;
        return QSize(base.width(), qMax(base.height(), h));
    }
    // Replaces the base painting altogether: only the background and the display text are drawn,
    // not an item's icon. Selection takes precedence over the striping.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QColor back = option.palette.color(QPalette::Base);
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            back = option.palette.color(QPalette::Highlight);
        else if (index.row() % 2 == 0)
            back = option.palette.color(QPalette::Button);
        p->fillRect(option.rect, back);
        p->save();
        p->setFont(option.font);
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        DrawCellText(p, option.rect, index.data().toString(), taLeftJustify, false, tlCenter);
        p->restore();
    }

private:
    QComboBox* m_box;
};
}  // namespace

TComboBoxDrawHelper::TComboBoxDrawHelper(QObject* Owner) : QObject(nullptr)
{
    auto* box = qobject_cast<QComboBox*>(Owner);
    if (!box)
        throw Exception(QStringLiteral("Только для TCombobox"));
    // The parent is set only after the type check. From then on the box owns both the helper and
    // the delegate, and the delegate's m_box stays valid for as long as it is in use.
    setParent(box);
    box->setItemDelegate(new WrapDelegate(box));
}
