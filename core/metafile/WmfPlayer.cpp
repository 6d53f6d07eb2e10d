// Windows metafiles played by libwmf's player through a device layer that
// draws with QPainter. libwmf hands the layer device coordinates (the box of
// wmf_scan), the device context's pen, brush, font and colours.
#include "core/metafile/Metafile.h"
#include "core/metafile/MetafilePlayers.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <QtMath>

#include <cstring>
#include <vector>

extern "C" {
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>
}

namespace {

// The text alignment of each text record, in order: libwmf's player loses
// it over SaveDC and RestoreDC, so the layer reads it from the records.
struct TTextAlign {
    // The alignment flags in force when the record is reached, as the metafile set them.
    quint16 Align;
    quint16 Calls;  // draw_text calls of the record (one a character with advances)
};

// Walks the records without playing them, tracking the current alignment through saves and
// restores, and gives one entry for each text record in file order. The draw_text callback
// consumes the entries in that same order, so a record type added here or dropped would shift the
// alignment of the texts after it.
std::vector<TTextAlign> TextAligns(const QByteArray& D)
{
    std::vector<TTextAlign> out;
    auto u16 = [&D](qsizetype At) { return qFromLittleEndian<quint16>(D.constData() + At); };
    auto s16 = [&D](qsizetype At) { return qFromLittleEndian<qint16>(D.constData() + At); };
    // The records start after the placeable header, if there is one, and the 18-byte standard
    // header.
    qsizetype at = D.size() >= 4 && qFromLittleEndian<quint32>(D.constData()) == 0x9AC6CDD7u ? 22 : 0;
    at += 18;
    // Zero is the default alignment, top left.
    quint16 align = 0;
    std::vector<quint16> saved;
    while (at + 6 <= D.size()) {
        const quint32 size = qFromLittleEndian<quint32>(D.constData() + at);
        const quint16 fn = u16(at + 4);
        // Ends quietly on the end record or a bad size; reporting damage is left to the checks
        // made when the metafile was read.
        if (fn == 0 || size < 3 || qsizetype(size) * 2 > D.size() - at) break;
        // Three words are the record's head, so a fourth is the first parameter.
        const bool param = size >= 4;
        switch (fn) {
        case 0x012E: if (param) align = u16(at + 6); break;
        // A save pushes the current value and keeps it in force.
        case 0x001E: saved.push_back(align); break;
        case 0x0127: {
            int n = param ? s16(at + 6) : -1;
            // A negative number counts back from the latest save, a positive one names a level
            // from the first. With three saves, level 1 becomes 1 - 3 - 1 = -3: three are popped
            // and the first saved value is restored. A record without its parameter is taken as
            // -1.
            if (n >= 0) n = n - int(saved.size()) - 1;
            for (; n < 0 && !saved.empty(); ++n) {
                align = saved.back();
                saved.pop_back();
            }
            break;
        }
        case 0x0521: out.push_back({align, 1}); break;
        case 0x0A32: {
            // y, x, count, options, [rectangle], string, [advances]
            const quint16 count = size >= 7 ? u16(at + 10) : 0, options = size >= 7 ? u16(at + 12) : 0;
            // Four fixed words, four more for the rectangle when an option asks for it, and the
            // string padded to whole words.
            const qsizetype words = 4 + ((options & 0x0006) ? 4 : 0) + (count + 1) / 2;
            // Advances are present when the words left hold one for each character. Five
            // characters without a rectangle need 4 + 3 = 7 words: a record of 15 leaves 12,
            // enough for five advances, so five calls; one of 10 leaves 7, so one call.
            out.push_back({align, quint16(count && qsizetype(size) - 3 >= words + count ? count : 1)});
            break;
        }
        default: break;
        }
        at += qsizetype(size) * 2;
    }
    return out;
}

// The layer's data, kept by libwmf's memory manager.
struct TDev {
    // Null during a scan; the drawing callbacks test it and then do nothing.
    QPainter* P;  // while playing
    // Borrowed from WmfPlay, which sets it for the time of wmf_play.
    const std::vector<TTextAlign>* Aligns;
    // Next is the entry of the text record being drawn, Call the number of draw_text calls already
    // counted for it.
    size_t Next, Call;
};

TDev* Dev(wmfAPI* API) { return static_cast<TDev*>(API->device_data); }

QColor Rgb(const wmfRGB* C) { return C ? QColor(C->r, C->g, C->b) : QColor(Qt::black); }

QPen PenOf(wmfDC* Dc)
{
    wmfPen* p = Dc ? Dc->pen : nullptr;
    // The null style is settled here because MetafilePenShape does not handle it.
    if (!p || WMF_PEN_STYLE(p) == PS_NULL) return Qt::NoPen;
    QPen pen(Rgb(WMF_PEN_COLOR(p)));
    pen.setWidthF(std::max(0.0, WMF_PEN_WIDTH(p)));
    // A pen of one device unit or less keeps its width whatever the painter's scale, so hairlines
    // neither vanish in a small target nor swell in a large one.
    pen.setCosmetic(WMF_PEN_WIDTH(p) <= 1.0);
    MetafilePenShape(pen, p->lopnStyle);
    return pen;
}

QBrush BrushOf(wmfDC* Dc)
{
    wmfBrush* b = Dc ? Dc->brush : nullptr;
    if (!b) return Qt::NoBrush;
    const QColor c = Rgb(WMF_BRUSH_COLOR(b));
    switch (WMF_BRUSH_STYLE(b)) {
    case BS_NULL: return Qt::NoBrush;
    case BS_HATCHED: {
        static const Qt::BrushStyle hatch[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern,
                                               Qt::DiagCrossPattern};
        const unsigned h = WMF_BRUSH_HATCH(b);
        // A hatch number outside the table falls back to a solid fill.
        return QBrush(c, h < 6 ? hatch[h] : Qt::SolidPattern);
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT:
        // A pattern brush paints in its colour: libwmf's pattern bitmap is
        // not always one this layer read.
        return QBrush(c);
    default: return QBrush(c);
    }
}

// Begins drawing with the context's pen and brush; false while scanning.
bool Begin(wmfAPI* API, wmfDC* Dc, bool Fill = true)
{
    TDev* d = Dev(API);
    // This is how the same callbacks serve both the scan and the playing.
    if (!d || !d->P) return false;
    d->P->setPen(PenOf(Dc));
    // Open shapes clear the brush explicitly, since the painter still holds the one from the
    // previous shape and would fill an arc's path with it.
    d->P->setBrush(Fill ? BrushOf(Dc) : QBrush(Qt::NoBrush));
    return true;
}

QPointF Pt(const wmfD_Coord& C) { return QPointF(C.x, C.y); }

QPolygonF Poly(const wmfD_Coord* P, unsigned N)
{
    QPolygonF poly;
    poly.reserve(int(N));
    for (unsigned i = 0; i < N; ++i) poly << Pt(P[i]);
    return poly;
}

// Without a context the alternate rule applies.
Qt::FillRule FillRule(wmfDC* Dc) { return Dc && Dc->polyfillmode == WINDING ? Qt::WindingFill : Qt::OddEvenFill; }

// The angle in degrees as Qt's arcs measure it. Dividing by the radii turns the ellipse into a
// circle, and the minus is there because device y grows downwards. In a box of 200 by 100 at the
// origin, the point (100, 0) gives atan2(1, 0), that is 90. An empty box gives 0 instead of a
// division by zero.
double AngleOf(const QRectF& Box, const QPointF& At)
{
    const QPointF c = Box.center();
    const double rx = Box.width() / 2, ry = Box.height() / 2;
    if (rx <= 0 || ry <= 0) return 0;
    return qRadiansToDegrees(std::atan2(-(At.y() - c.y()) / ry, (At.x() - c.x()) / rx));
}

// Arcs go counter-clockwise from the start point to the end point.
void ArcPath(wmfDrawArc_t* A, QPainterPath& Path, int Kind)  // 0 arc, 1 pie, 2 chord
{
    const QRectF box(Pt(A->TL), Pt(A->BR));
    const double a0 = AngleOf(box, Pt(A->start));
    double span = AngleOf(box, Pt(A->end)) - a0;
    // Keeps the sweep counter-clockwise: from 90 to 0 is -90, so 270. Equal start and end angles
    // give the whole ellipse.
    if (span <= 0) span += 360;
    if (Kind == 1) {
        // Starting at the centre makes arcTo add the first radius, and closing adds the second.
        Path.moveTo(box.center());
        Path.arcTo(box, a0, span);
        Path.closeSubpath();
    } else {
        // Moves to the arc's start first; arcTo alone would join it to the path's origin with a
        // line.
        Path.arcMoveTo(box, a0);
        Path.arcTo(box, a0, span);
        if (Kind == 2) Path.closeSubpath();
    }
}

void DrawArc(wmfAPI* API, wmfDrawArc_t* A, int Kind)
{
    // A plain arc, kind 0, is stroked without a fill.
    if (!Begin(API, A->dc, Kind != 0)) return;
    QPainterPath path;
    ArcPath(A, path, Kind);
    Dev(API)->P->drawPath(path);
}

// Shared by the region callbacks: Paint fills the rectangles with the context's brush, otherwise
// their outlines are stroked.
void RegionRects(wmfAPI* API, wmfPolyRectangle_t* R, bool Paint)
{
    TDev* d = Dev(API);
    if (!d || !d->P) return;
    QPainterPath path;
    for (unsigned i = 0; i < R->count; ++i) path.addRect(QRectF(Pt(R->TL[i]), Pt(R->BR[i])));
    if (Paint) {
        d->P->fillPath(path, BrushOf(R->dc));
    } else {
        // A region's frame takes the brush's colour, not the pen's.
        QPen pen(Rgb(R->dc && R->dc->brush ? WMF_BRUSH_COLOR(R->dc->brush) : nullptr));
        // QPen has one width for both directions, so the larger is used.
        pen.setWidthF(std::max(R->width, R->height));
        d->P->strokePath(path, pen);
    }
}

// Given to libwmf as the option that fills in the device layer; it runs inside wmf_lite_create,
// before TSession uses the handle. It cannot report an error itself: when memory runs out it
// leaves device_data unset, and the session's constructor tests for that.
void Functions(wmfAPI* API)
{
    auto* f = static_cast<wmfFunctionReference*>(wmf_malloc(API, sizeof(wmfFunctionReference)));
    auto* d = static_cast<TDev*>(wmf_malloc(API, sizeof(TDev)));
    if (!f || !d) return;
    std::memset(f, 0, sizeof *f);
    // Zeroing leaves the painter null, so a new session starts in the scanning state.
    std::memset(d, 0, sizeof *d);
    API->function_reference = f;
    API->device_data = d;
    // There is nothing to open or close: the painter belongs to the caller of WmfPlay.
    f->device_open = [](wmfAPI*) {};
    f->device_close = [](wmfAPI*) {};
    f->device_begin = [](wmfAPI*) {};
    f->device_end = [](wmfAPI*) {};
    f->flood_interior = [](wmfAPI*, wmfFlood_t*) {};
    f->flood_exterior = [](wmfAPI*, wmfFlood_t*) {};
    f->draw_pixel = [](wmfAPI* API, wmfDrawPixel_t* P) {
        if (TDev* d = Dev(API); d && d->P)
            d->P->fillRect(QRectF(Pt(P->pt), QSizeF(P->pixel_width, P->pixel_height)), Rgb(&P->color));
    };
    f->draw_pie = [](wmfAPI* API, wmfDrawArc_t* A) { DrawArc(API, A, 1); };
    f->draw_chord = [](wmfAPI* API, wmfDrawArc_t* A) { DrawArc(API, A, 2); };
    f->draw_arc = [](wmfAPI* API, wmfDrawArc_t* A) { DrawArc(API, A, 0); };
    f->draw_ellipse = [](wmfAPI* API, wmfDrawArc_t* A) {
        if (Begin(API, A->dc)) Dev(API)->P->drawEllipse(QRectF(Pt(A->TL), Pt(A->BR)));
    };
    f->draw_line = [](wmfAPI* API, wmfDrawLine_t* L) {
        if (Begin(API, L->dc, false)) Dev(API)->P->drawLine(Pt(L->from), Pt(L->to));
    };
    f->poly_line = [](wmfAPI* API, wmfPolyLine_t* L) {
        if (L->count > 1 && Begin(API, L->dc, false)) Dev(API)->P->drawPolyline(Poly(L->pt, L->count));
    };
    f->draw_polygon = [](wmfAPI* API, wmfPolyLine_t* L) {
        if (L->count > 1 && Begin(API, L->dc)) Dev(API)->P->drawPolygon(Poly(L->pt, L->count), FillRule(L->dc));
    };
    f->draw_polypolygon = [](wmfAPI* API, wmfPolyPoly_t* L) {
        if (!Begin(API, L->dc)) return;
        QPainterPath path;
        path.setFillRule(FillRule(L->dc));
        // The polygons go into one path so that the fill rule works across them and an inner one
        // can cut a hole.
        for (unsigned i = 0; i < L->npoly; ++i)
            if (L->pt[i] && L->count[i] > 1) {
                path.addPolygon(Poly(L->pt[i], L->count[i]));
                // addPolygon leaves the outline open; closing it lets the pen draw the last side.
                path.closeSubpath();
            }
        Dev(API)->P->drawPath(path);
    };
    f->draw_rectangle = [](wmfAPI* API, wmfDrawRectangle_t* R) {
        if (!Begin(API, R->dc)) return;
        const QRectF r(Pt(R->TL), Pt(R->BR));
        // The record gives the full width and height of the corner ellipse, while Qt wants its
        // radii.
        if (R->width > 0 || R->height > 0) Dev(API)->P->drawRoundedRect(r, R->width / 2, R->height / 2);
        else Dev(API)->P->drawRect(r);
    };
    f->rop_draw = [](wmfAPI* API, wmfROP_Draw_t* R) {
        TDev* d = Dev(API);
        if (!d || !d->P) return;
        const QRectF r(Pt(R->TL), Pt(R->BR));
        // Three raster operations are drawn; the others leave the picture as it is.
        if (R->ROP == BLACKNESS) d->P->fillRect(r, Qt::black);
        else if (R->ROP == WHITENESS) d->P->fillRect(r, Qt::white);
        else if (R->ROP == PATCOPY) d->P->fillRect(r, BrushOf(R->dc));
    };
    f->bmp_draw = [](wmfAPI* API, wmfBMP_Draw_t* B) {
        TDev* d = Dev(API);
        // The image made by bmp_read, or null if the bitmap could not be read, in which case
        // nothing is drawn.
        auto* img = static_cast<QImage*>(B->bmp.data);
        if (!d || !d->P || !img || img->isNull()) return;
        const QRect crop(B->crop.x, B->crop.y, B->crop.w, B->crop.h);
        // Cropping copies pixels, so it is skipped when the whole bitmap is wanted.
        const QImage part = crop == img->rect() ? *img : img->copy(crop);
        const QSizeF size(std::abs(B->pixel_width * B->crop.w), std::abs(B->pixel_height * B->crop.h));
        d->P->drawImage(QRectF(Pt(B->pt), size), part);
    };
    f->bmp_read = [](wmfAPI* API, wmfBMP_Read_t* R) {
        // Cleared first, so that each early return below leaves a bitmap that bmp_draw skips.
        R->bmp.data = nullptr;
        R->bmp.width = R->bmp.height = 0;
        if (!R->buffer || R->length < 40) return;
        const qsizetype info = qFromLittleEndian<quint32>(R->buffer);
        if (info < 12 || info > R->length) return;
        // The buffer holds the header, colours and bits in one piece, hence no separate bits.
        QImage img = MetafileDib(reinterpret_cast<const char*>(R->buffer), R->length, nullptr, 0);
        if (img.isNull()) return;
        // Owned by the libwmf bitmap from here on and deleted in bmp_free.
        R->bmp.data = new QImage(std::move(img));
        R->bmp.width = static_cast<unsigned short>(static_cast<QImage*>(R->bmp.data)->width());
        R->bmp.height = static_cast<unsigned short>(static_cast<QImage*>(R->bmp.data)->height());
    };
    f->bmp_free = [](wmfAPI*, wmfBMP* B) {
        delete static_cast<QImage*>(B->data);
        // Cleared so that a second call deletes nothing.
        B->data = nullptr;
    };
    f->draw_text = [](wmfAPI* API, wmfDrawText_t* T) {
        TDev* d = Dev(API);
        if (!d || !d->P || !T->str || !T->dc || !T->dc->font) return;
        wmfFont* font = T->dc->font;
        QFont qf(QString::fromLatin1(font->lfFaceName ? font->lfFaceName : "Arial"));
        qf.setBold(font->lfWeight >= 600);
        qf.setItalic(font->lfItalic);
        qf.setUnderline(font->lfUnderline);
        qf.setStrikeOut(font->lfStrikeOut);
        const QString text = MetafileAnsiText(QByteArray(T->str), font->lfCharSet);
        // The escapement is in tenths of a degree, counter-clockwise.
        const double angle = font->lfEscapement / 10.0, rad = qDegreesToRadians(angle);
        // Unit vectors of the turned text: along the line and from its top to its bottom. At 90
        // degrees they are (0, -1) and (1, 0), so the text runs up the page and its underside
        // faces right.
        const QPointF along(std::cos(rad), -std::sin(rad)), down(std::sin(rad), std::cos(rad));
        QPointF origin = Pt(T->pt);
        // The record's own alignment, where libwmf took the default (top left:
        // its point is then the reference moved down by the font's height).
        if (d->Aligns && d->Next < d->Aligns->size() && (T->dc->textalign & (TA_BASELINE | TA_CENTER)) == 0) {
            const TTextAlign& a = (*d->Aligns)[d->Next];
            // Undoes libwmf's shift by the font's height to get back to the record's reference
            // point.
            const QPointF ref = origin - down * T->font_height;
            QFont m(qf);
            // The same 100 pixels that MetafileText draws with, so one factor k brings these
            // measures to the drawn size.
            m.setPixelSize(100);
            const QFontMetricsF fm(m);
            const double k = T->font_height / 100;
            origin = ref;
            // TA_BASELINE contains the bit of TA_BOTTOM and TA_CENTER that of TA_RIGHT, so each
            // serves as the mask of its group. Baseline alignment needs no vertical move.
            const unsigned v = a.Align & TA_BASELINE, h = a.Align & TA_CENTER;
            if (v == TA_TOP) origin += down * (fm.ascent() * k);
            else if (v == TA_BOTTOM) origin -= down * (fm.descent() * k);
            // With advances the record arrives a character at a time, each at its own point, and
            // moving one by its own width would break the spacing.
            if (a.Calls == 1 && h == TA_RIGHT) origin -= along * (fm.horizontalAdvance(text) * k);
            else if (a.Calls == 1 && h == TA_CENTER) origin -= along * (fm.horizontalAdvance(text) * k / 2);
        }
        // Counts the call even when the correction above was not applied, or later texts would
        // take the wrong entry. A record of five calls keeps its entry for five draws, then Next
        // moves on.
        if (d->Aligns && d->Next < d->Aligns->size() && ++d->Call >= (*d->Aligns)[d->Next].Calls) {
            ++d->Next;
            d->Call = 0;
        }
        MetafileText(*d->P, qf, T->font_height, origin, angle, text, Rgb(&T->dc->textcolor));
    };
    f->udata_init = [](wmfAPI*, wmfUserData_t*) {};
    f->udata_copy = [](wmfAPI*, wmfUserData_t*) {};
    f->udata_set = [](wmfAPI*, wmfUserData_t*) {};
    f->udata_free = [](wmfAPI*, wmfUserData_t*) {};
    f->region_frame = [](wmfAPI* API, wmfPolyRectangle_t* R) { RegionRects(API, R, false); };
    f->region_paint = [](wmfAPI* API, wmfPolyRectangle_t* R) { RegionRects(API, R, true); };
    f->region_clip = [](wmfAPI* API, wmfPolyRectangle_t* R) {
        TDev* d = Dev(API);
        if (!d || !d->P) return;
        if (R->count == 0) {
            d->P->setClipping(false);
            return;
        }
        QPainterPath path;
        for (unsigned i = 0; i < R->count; ++i) path.addRect(QRectF(Pt(R->TL[i]), Pt(R->BR[i])));
        d->P->setClipPath(path);
    };
}

// libwmflite needs a font map and string widths (in points for a 1 pt font).
void MapFont(wmfAPI*, wmfFont*) {}
float StringWidth(wmfAPI*, wmfFont* Font, char* Str)
{
    if (!Str) return 0;
    // Font metrics need a QGuiApplication; without one, half the font's size is assumed for each
    // byte.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0.5f * float(std::strlen(Str));
    QFont f(QString::fromLatin1(Font && Font->lfFaceName ? Font->lfFaceName : "Arial"));
    f.setPixelSize(100);
    // Measured at 100 pixels and divided back: a text 250 wide gives 2.5.
    return float(QFontMetricsF(f).horizontalAdvance(MetafileAnsiText(QByteArray(Str), Font ? Font->lfCharSet : 0)) / 100);
}

// One libwmf session over the data.
struct TSession {
    // Owned by the session and null once Fail has destroyed it.
    wmfAPI* API = nullptr;
    // libwmf takes a pointer to non-const bytes and reads from them for the whole session, so they
    // are held here; data() detaches them from the caller's array.
    QByteArray Copy;
    explicit TSession(const QByteArray& Data) : Copy(Data)
    {
        wmfAPI_Options options;
        std::memset(&options, 0, sizeof options);
        options.function = Functions;
        const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        if (wmf_lite_create(&API, flags, &options) != wmf_E_None || !API)
            MetafileDamaged(QStringLiteral("библиотека libwmf не запустилась"));
        auto* fonts = static_cast<wmfFontData*>(wmf_malloc(API, sizeof(wmfFontData)));
        // Fail and not a plain throw: the destructor does not run for an object whose constructor
        // throws, so the handle must be released by hand. A null device_data means that Functions
        // got no memory.
        if (!fonts || !API->device_data) Fail(QStringLiteral("нет памяти"));
        std::memset(fonts, 0, sizeof *fonts);
        fonts->map = MapFont;
        fonts->stringwidth = StringWidth;
        // Set before the data is opened, so that the scan finds the font functions in place.
        API->font_data = fonts;
        if (wmf_mem_open(API, reinterpret_cast<unsigned char*>(Copy.data()), long(Copy.size())) != wmf_E_None)
            Fail(QStringLiteral("не открыт"));
    }
    ~TSession()
    {
        if (API) wmf_lite_destroy(API);
    }
    [[noreturn]] void Fail(const QString& Why)
    {
        if (API) wmf_lite_destroy(API);
        // When Fail is called after construction the destructor still runs, and the null keeps it
        // from destroying the handle twice.
        API = nullptr;
        MetafileDamaged(Why);
    }
    // Turns libwmf's error code into the Russian message and ends the session; Step tells whether
    // the scan or the playing failed.
    void Check(wmf_error_t E, const char* Step)
    {
        if (E == wmf_E_None) return;
        QString why;
        switch (E) {
        case wmf_E_EOF: why = QStringLiteral("файл обрезан"); break;
        case wmf_E_BadFormat: why = QStringLiteral("неверная запись"); break;
        case wmf_E_InsMem: why = QStringLiteral("нет памяти"); break;
        default: why = QStringLiteral("ошибка libwmf %1").arg(int(E)); break;
        }
        Fail(why + QStringLiteral(" (") + QLatin1String(Step) + u')');
    }
};

}  // namespace

void WmfScan(const QByteArray& Data, QRectF& Box)
{
    TSession s(Data);
    wmfD_Rect box;
    // No painter has been set, so the callbacks draw nothing and the scan yields just the extent.
    s.Check(wmf_scan(s.API, 0, &box), "scan");
    Box = QRectF(QPointF(box.TL.x, box.TL.y), QPointF(box.BR.x, box.BR.y));
    // The negated comparisons refuse a NaN extent along with a zero or negative one.
    if (!(Box.width() > 0) || !(Box.height() > 0)) s.Fail(QStringLiteral("пустой рисунок"));
}

void WmfPlay(const QByteArray& Data, const QRectF& Box, QPainter& Painter, const QRectF& Target)
{
    TSession s(Data);
    wmfD_Rect box;
    // A new session knows nothing of the earlier scan, and wmf_play needs the scanned box. The
    // mapping below uses the caller's Box, which may come from the file's header instead.
    s.Check(wmf_scan(s.API, 0, &box), "scan");
    QTransform map;
    map.translate(Target.left(), Target.top());
    map.scale(Target.width() / Box.width(), Target.height() / Box.height());
    // The steps apply to a point from last to first: Box's corner goes to zero, then the scale,
    // then the move to Target. For a Box from 0 to 200 and a Target 100 wide at 10, x = 50 becomes
    // 50 * 0.5 + 10 = 35.
    map.translate(-Box.left(), -Box.top());
    Painter.save();
    // Combined with the painter's own transform, so Target stays in the caller's coordinates.
    Painter.setTransform(map, true);
    TDev* d = Dev(s.API);
    const std::vector<TTextAlign> aligns = TextAligns(Data);
    d->P = &Painter;
    d->Aligns = &aligns;
    // The result is kept and tested last: Check may throw, and by then the painter must be
    // restored and the borrowed pointers cleared.
    const wmf_error_t e = wmf_play(s.API, 0, &box);
    d->P = nullptr;
    d->Aligns = nullptr;
    Painter.restore();
    s.Check(e, "play");
}
