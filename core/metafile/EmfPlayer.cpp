// Enhanced metafiles played record by record onto a QPainter. libUEMF gives
// the records' layouts and checks each record's contents against its size
// before it is played; what this player does not draw (palettes, raster
// operations other than copying, EMF+ comments) is passed over.
#include "core/metafile/Metafile.h"
#include "core/metafile/MetafilePlayers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <QtMath>

#include <map>
#include <vector>

#include <uemf.h>
#include <uemf_safe.h>

namespace {

// The reserved byte of the record's colour is left out, so the resulting colour is fully opaque.
QColor ColorOf(const U_COLORREF& C) { return QColor(C.Red, C.Green, C.Blue); }

// A slot of the object table. Kind tells which one of Pen, Brush and Font holds a value; the other
// members stay at their defaults and must not be selected.
struct TObject {
    enum { KNone, KPen, KBrush, KFont } Kind = KNone;
    QPen Pen;
    QBrush Brush;
    U_LOGFONT Font{};
};

// The struct starts zeroed, so the name copied below is terminated without writing an end mark.
// Serves both as the font before anything is selected and as the replacement for stock fonts.
U_LOGFONT DefaultFont()
{
    U_LOGFONT f{};
    // Negative means the em height rather than the height of the whole line; Text() scales the two
    // differently.
    f.lfHeight = -12;
    f.lfWeight = 400;
    const char* name = "Arial";
    for (int i = 0; name[i]; ++i) f.lfFaceName[i] = uint16_t(name[i]);
    return f;
}

// What a SAVEDC record pushes and a RESTOREDC record brings back, copied as a whole. The clip is
// not here because the painter's own save() keeps it; the object table and the path being gathered
// are not here either, so a restore leaves them as they are.
struct TState {
    uint32_t MapMode = U_MM_TEXT;
    QPointF WinOrg, VpOrg;
    // Equal extents give a scale of 1 until the metafile sets its own, so switching to an
    // isotropic or anisotropic mode alone does not change sizes.
    QSizeF WinExt{1, 1}, VpExt{1, 1};
    QTransform World;
    // Width 0 makes a cosmetic pen in Qt: one pixel wide under whatever transform is set.
    QPen Pen = QPen(Qt::black, 0);
    QBrush Brush = QBrush(Qt::white);
    U_LOGFONT Font = DefaultFont();
    QColor TextColor = Qt::black, BkColor = Qt::white;
    uint32_t BkMode = 2;  // opaque
    uint32_t TextAlign = 0;
    Qt::FillRule Fill = Qt::OddEvenFill;
    // Current position in logical units, under the transform of the moment it was set; it is not
    // remapped when the mapping changes later.
    QPointF Cur;
};

// Plays one metafile. Records that set something only change m_s; nothing reaches the painter
// until a drawing or clipping record calls Apply() or paints through m_base. Coordinates pass from
// logical units through the world transform, the page mapping and the device-to-target mapping,
// and last through the transform the painter came with. Sizes and counts in the records are taken
// as given, so EmfCheck() must have accepted the data first.
class TPlayer {
public:
    // Data is kept by reference and must outlive the player. The painter's transform is read here,
    // once, so the caller has to set it before constructing. Frame is in 0.01 mm and its sides are
    // divisors, so neither may be zero.
    TPlayer(const QByteArray& Data, const QRectF& Frame, QPainter& P, const QRectF& Target)
        : m_data(Data), m_p(P), m_base(P.transform()), m_target(Target)
    {
        const char* h = Data.constData();
        const auto* hdr = reinterpret_cast<const U_EMRHEADER*>(h);
        double devW = hdr->szlDevice.cx, devH = hdr->szlDevice.cy;
        double mmW = hdr->szlMillimeters.cx, mmH = hdr->szlMillimeters.cy;
        // Only a header of 108 bytes or more reaches as far as the size in micrometres; it is
        // preferred because whole millimetres round the resolution.
        if (hdr->emr.nSize >= 108 && hdr->szlMicrometers.cx > 0 && hdr->szlMicrometers.cy > 0) {
            mmW = hdr->szlMicrometers.cx / 1000.0;
            mmH = hdr->szlMicrometers.cy / 1000.0;
        }
        // A header without a usable device size falls back to 96 pixels per 25.4 mm, that is 96
        // dots per inch, which also keeps the divisions below away from zero.
        if (devW <= 0 || devH <= 0 || mmW <= 0 || mmH <= 0) devW = devH = 96, mmW = mmH = 25.4;
        // For example 1920 pixels over 508 mm give 3.78 pixels per mm, and the last scale of the
        // constructor then makes one pixel 100 / 3.78 = 26.46 units of 0.01 mm.
        m_pxPerMmX = devW / mmW;
        m_pxPerMmY = devH / mmH;
        // Device pixels to 0.01 mm, the frame onto the target.
        m_device.translate(Target.left(), Target.top());
        m_device.scale(Target.width() / Frame.width(), Target.height() / Frame.height());
        // QTransform's translate() and scale() put the new step in front, so points meet them in
        // reverse order: the frame's corner is taken off first, then the scale is applied, then
        // the target's corner is added.
        m_device.translate(-Frame.left(), -Frame.top());
        // With Qt's row vectors the left factor acts first, so pixels become 0.01 mm before the
        // frame mapping sees them.
        m_device = QTransform::fromScale(100 / m_pxPerMmX, 100 / m_pxPerMmY) * m_device;
    }

    // Walks from the header record to the end record by the sizes in the records. A size of zero
    // would keep the loop in place; EmfCheck() refuses sizes under 8.
    void Play()
    {
        const char* d = m_data.constData();
        const qsizetype n = m_data.size();
        for (qsizetype at = 0; at + 8 <= n;) {
            const auto* emr = reinterpret_cast<const U_EMR*>(d + at);
            if (emr->iType == U_EMR_EOF) break;
            Record(d + at, emr->iType, emr->nSize);
            at += emr->nSize;
        }
        // A metafile may save more often than it restores. The leftover levels are undone here so
        // that the restore() in EmfPlay() meets its own save() and not one of these.
        while (!m_saved.empty()) {
            m_saved.pop_back();
            m_p.restore();
        }
    }

private:
    const QByteArray& m_data;
    QPainter& m_p;
    // m_base leads from the target's coordinates to the painter's device as it was at
    // construction; m_device leads from the metafile's device pixels to the target's coordinates.
    QTransform m_base, m_device;
    QRectF m_target;
    double m_pxPerMmX = 1, m_pxPerMmY = 1;
    TState m_s;
    // Grows and shrinks in step with the painter's save stack: one entry here for one save()
    // there. Changing only one of the two would restore the wrong clip or take away the caller's
    // level.
    std::vector<TState> m_saved;
    // Keyed by the index the creating record gives. Creating at an index in use replaces the
    // object there.
    std::map<uint32_t, TObject> m_objects;
    // True between BEGINPATH and the record that ends the path. Meanwhile outlines go into m_path
    // instead of onto the painter.
    bool m_inPath = false;
    // Holds logical coordinates and is mapped when it is drawn or made a clip. It stays after
    // ENDPATH, since the records that use it come later.
    QPainterPath m_path;

    // Logical to device pixels.
    QTransform Page() const
    {
        // The window's origin is moved to zero, the scale is applied, then the viewport's origin
        // is added. A logical point equal to WinOrg therefore lands on VpOrg whatever the scale.
        QTransform t = QTransform::fromTranslate(-m_s.WinOrg.x(), -m_s.WinOrg.y());
        double sx = 1, sy = 1;
        switch (m_s.MapMode) {
        // In the five fixed modes sx first holds millimetres per logical unit, such as 0.254 for a
        // hundredth of an inch or 25.4 / 1440 for a twip; it becomes pixels further down.
        case U_MM_LOMETRIC: sx = 0.1; break;
        case U_MM_HIMETRIC: sx = 0.01; break;
        case U_MM_LOENGLISH: sx = 0.254; break;
        case U_MM_HIENGLISH: sx = 0.0254; break;
        case U_MM_TWIPS: sx = 25.4 / 1440; break;
        case U_MM_ISOTROPIC:
        case U_MM_ANISOTROPIC:
            // A zero extent would divide by zero, so the scale then stays 1.
            if (m_s.WinExt.width() != 0 && m_s.WinExt.height() != 0) {
                sx = m_s.VpExt.width() / m_s.WinExt.width();
                sy = m_s.VpExt.height() / m_s.WinExt.height();
                // The smaller scale is used on both axes, each keeping its own sign. A window of
                // 1000 by 1000 and a viewport of 400 by -300 give 0.4 and -0.3, which become 0.3
                // and -0.3.
                if (m_s.MapMode == U_MM_ISOTROPIC) {
                    const double m = std::min(std::abs(sx), std::abs(sy));
                    sx = std::copysign(m, sx);
                    sy = std::copysign(m, sy);
                }
            }
            break;
        default: break;
        }
        // The range test relies on the constants of the fixed modes being consecutive numbers.
        if (m_s.MapMode >= U_MM_LOMETRIC && m_s.MapMode <= U_MM_TWIPS) {
            // Fixed units: millimetres to device pixels, y upwards.
            sy = -sx * m_pxPerMmY;
            // Has to come after sy is set, which is taken from sx while that is still in
            // millimetres.
            sx *= m_pxPerMmX;
        }
        t *= QTransform::fromScale(sx, sy);
        t *= QTransform::fromTranslate(m_s.VpOrg.x(), m_s.VpOrg.y());
        return t;
    }
    // Logical units to the target's coordinates, without m_base. Text() uses this form, as it
    // works out positions itself and paints under m_base alone.
    QTransform Full() const { return m_s.World * Page() * m_device; }
    // Needed before any painting or clipping in logical units: the painter may still carry an
    // older mapping, or the bare m_base that Text() and the clip reset leave behind.
    void Apply() { m_p.setTransform(Full() * m_base); }

    // A plain cast without a check. The record must be known to hold the fields read through the
    // result, which is what EmfCheck() establishes beforehand.
    template <class T>
    const T* As(const char* R) const { return reinterpret_cast<const T*>(R); }

    // Copies the object into the state, so deleting it or reusing its index afterwards does not
    // change what is selected. An index that names nothing leaves the present selection in place.
    void Select(uint32_t Index)
    {
        // The top bit marks a stock object; the remaining bits are its number and not a key of
        // m_objects.
        if (Index & U_STOCK_OBJECT) {
            switch (Index & 0x7fffffff) {
            case 0: m_s.Brush = QBrush(Qt::white); break;
            case 1: m_s.Brush = QBrush(QColor(0xC0, 0xC0, 0xC0)); break;
            case 2: m_s.Brush = QBrush(QColor(0x80, 0x80, 0x80)); break;
            case 3: m_s.Brush = QBrush(QColor(0x40, 0x40, 0x40)); break;
            case 4: m_s.Brush = QBrush(Qt::black); break;
            case 5: m_s.Brush = Qt::NoBrush; break;
            case 6: m_s.Pen = QPen(Qt::white, 0); break;
            case 7: m_s.Pen = QPen(Qt::black, 0); break;
            case 8: m_s.Pen = Qt::NoPen; break;
            default:
                // Numbers 10 to 17 share the one default font; other numbers not listed here
                // change nothing.
                if ((Index & 0x7fffffff) >= 10 && (Index & 0x7fffffff) <= 17) m_s.Font = DefaultFont();
                break;
            }
            return;
        }
        auto it = m_objects.find(Index);
        if (it == m_objects.end()) return;
        switch (it->second.Kind) {
        case TObject::KPen: m_s.Pen = it->second.Pen; break;
        case TObject::KBrush: m_s.Brush = it->second.Brush; break;
        case TObject::KFont: m_s.Font = it->second.Font; break;
        default: break;
        }
    }

    // A geometric pen has its width in logical units and scales with the picture. Any other gets
    // width 0, so it stays one pixel wide however far the picture is enlarged.
    static QPen PenOf(uint32_t Style, double Width, const QColor& Color, bool Geometric)
    {
        if ((Style & U_PS_STYLE_MASK) == U_PS_NULL) return Qt::NoPen;
        QPen pen(Color, Geometric ? Width : 0);
        MetafilePenShape(pen, Style);
        return pen;
    }

    static QBrush BrushOf(const U_LOGBRUSH& B)
    {
        // The order is that of the hatch numbers 0 to 5, as lbHatch is used directly as the index.
        static const Qt::BrushStyle hatch[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern,
                                               Qt::DiagCrossPattern};
        if (B.lbStyle == U_BS_NULL) return Qt::NoBrush;
        // A hatch number past the table falls back to a solid fill of the same colour instead of
        // reading beyond it.
        if (B.lbStyle == U_BS_HATCHED) return QBrush(ColorOf(B.lbColor), B.lbHatch < 6 ? hatch[B.lbHatch] : Qt::SolidPattern);
        return QBrush(ColorOf(B.lbColor));
    }

    // Gives a null image when the record carries no bitmap or when its header or bits would reach
    // past the record, so callers have to expect one.
    QImage Dib(const char* R, uint32_t OffBmi, uint32_t CbBmi, uint32_t OffBits, uint32_t CbBits, uint32_t Size) const
    {
        // Added in 64 bits because the 32-bit sum can wrap: an offset of 0xFFFFFFF0 with a length
        // of 0x20 would come out as 0x10 and pass.
        if (!CbBmi || OffBmi + uint64_t(CbBmi) > Size || OffBits + uint64_t(CbBits) > Size) return {};
        return MetafileDib(R + OffBmi, CbBmi, R + OffBits, CbBits);
    }

    // Serves the 32-bit and 16-bit point types alike. Count is not checked here; FitsItsSize() has
    // compared it with the record's size.
    template <class P>
    QPolygonF Points(const P* Pts, uint32_t Count) const
    {
        QPolygonF poly;
        poly.reserve(int(Count));
        for (uint32_t i = 0; i < Count; ++i) poly << QPointF(Pts[i].x, Pts[i].y);
        return poly;
    }

    // The common end of the outline records. Inside a path bracket the outline is only gathered
    // and Fill has no effect, as the record that later uses the path decides between filling and
    // stroking.
    void Shape(const QPainterPath& Path, bool Fill)
    {
        if (m_inPath) {
            m_path.addPath(Path);
            return;
        }
        Apply();
        m_p.setPen(m_s.Pen);
        // QPainter fills open paths too, closing them implicitly, so lines and arcs need the brush
        // taken away.
        m_p.setBrush(Fill ? m_s.Brush : QBrush(Qt::NoBrush));
        m_p.drawPath(Path);
    }

    // Builds a path of its own and hands it to Shape(). Only kinds 3 and 4 read and move the
    // current position; the others leave it alone.
    void Poly(const QPolygonF& Pts, int Kind)  // 0 polygon, 1 polyline, 2 bezier, 3 polyline-to, 4 bezier-to
    {
        if (Pts.isEmpty()) return;
        QPainterPath path;
        path.setFillRule(m_s.Fill);
        if (Kind == 0) {
            path.addPolygon(Pts);
            // addPolygon() leaves the figure open; closing it joins the last corner to the first
            // and draws the final side.
            path.closeSubpath();
        } else if (Kind == 1 || Kind == 3) {
            // Inside a bracket this local path is not the one kept, so it needs no starting point.
            if (Kind == 3 && !m_inPath) path.moveTo(m_s.Cur);
            for (int i = 0; i < Pts.size(); ++i) {
                if (i == 0 && Kind == 1) path.moveTo(Pts[0]);
                else path.lineTo(Pts[i]);
            }
            if (Kind == 3) m_s.Cur = Pts.back();
        } else {
            int i = 0;
            if (Kind == 2) path.moveTo(Pts[i++]);
            else if (!m_inPath) path.moveTo(m_s.Cur);
            // A curve takes three points, two controls and an end, and an incomplete group is
            // dropped. With kind 2 and 8 points, the first is the start, two curves use the next
            // six, and the eighth is ignored.
            for (; i + 2 < Pts.size() + 0; i += 3) path.cubicTo(Pts[i], Pts[i + 1], Pts[i + 2]);
            if (Kind == 4) m_s.Cur = Pts.back();
        }
        if (m_inPath && (Kind == 3 || Kind == 4)) {
            // Continues the figure from the current point.
            if (m_path.elementCount() == 0) m_path.moveTo(m_s.Cur);
            if (Kind == 3) {
                for (const QPointF& p : Pts) m_path.lineTo(p);
            } else {
                for (int j = 0; j + 2 < Pts.size(); j += 3) m_path.cubicTo(Pts[j], Pts[j + 1], Pts[j + 2]);
            }
            return;
        }
        Shape(path, Kind == 0);
    }

    // The polygons go into one path and not out one by one, so that the fill rule works across
    // them: under the odd-even rule a polygon inside another becomes a hole.
    template <class P>
    void PolyPoly(const char* R, uint32_t NPolys, const uint32_t* Counts, const P* Pts, uint32_t Total, bool Closed)
    {
        QPainterPath path;
        path.setFillRule(m_s.Fill);
        uint32_t at = 0;
        for (uint32_t i = 0; i < NPolys; ++i) {
            const uint32_t c = Counts[i];
            // Written as a subtraction so that it cannot overflow; at never exceeds Total. With 10
            // points and counts of 4 and 7, the second asks for more than the 6 left, so the loop
            // ends and only the first is drawn.
            if (c > Total - at) break;
            const QPolygonF poly = Points(Pts + at, c);
            at += c;
            // Skipped before closeSubpath(), which would otherwise act on the polygon added before
            // it.
            if (poly.isEmpty()) continue;
            path.addPolygon(poly);
            if (Closed) path.closeSubpath();
        }
        Q_UNUSED(R);
        Shape(path, Closed);
    }

    // The arc runs counterclockwise from the ray through ptlStart to the ray through ptlEnd. These
    // points need not lie on the ellipse; only their direction from the centre counts.
    void ArcRecord(const U_EMRARC* A, int Kind)  // 0 arc, 1 chord, 2 pie, 3 arc-to
    {
        const QRectF box(QPointF(A->rclBox.left, A->rclBox.top), QPointF(A->rclBox.right, A->rclBox.bottom));
        auto angle = [&](const U_POINTL& P) {
            const QPointF c = box.center();
            const double rx = box.width() / 2, ry = box.height() / 2;
            // Dividing by the radii turns the ellipse into a circle, and the minus sign turns
            // downward y into Qt's counterclockwise angles. In a box of 200 by 100 at the origin,
            // the point (200, 50) gives 0 degrees and (100, 0) gives 90. A box without width or
            // height gives 0 instead of a division by zero.
            return rx && ry ? qRadiansToDegrees(std::atan2(-(P.y - c.y()) / ry, (P.x - c.x()) / rx)) : 0.0;
        };
        const double a0 = angle(A->ptlStart);
        double span = angle(A->ptlEnd) - a0;
        // Keeps the sweep positive. From 90 to 0 degrees the difference of -90 becomes 270, and
        // equal directions become 360, the full ellipse.
        if (span <= 0) span += 360;
        QPainterPath path;
        if (Kind == 2) {
            path.moveTo(box.center());
            path.arcTo(box, a0, span);
            path.closeSubpath();
        } else {
            path.arcMoveTo(box, a0);
            // An arc-to is joined to the current position by a straight line. The helper path
            // serves only to find the arc's first point, and the arc's end becomes the new current
            // position.
            if (Kind == 3) {
                path = QPainterPath(m_s.Cur);
                QPainterPath start;
                start.arcMoveTo(box, a0);
                path.lineTo(start.currentPosition());
            }
            path.arcTo(box, a0, span);
            if (Kind == 1) path.closeSubpath();
            if (Kind == 3) m_s.Cur = path.currentPosition();
        }
        Shape(path, Kind == 1 || Kind == 2);
    }

    // Draws one string. The reference point is mapped into the target's coordinates, and the font
    // size, advances and alignment are worked out there, so the glyphs themselves are painted
    // under m_base and not under the logical mapping. A string that does not lie within the record
    // is skipped whole.
    void Text(const char* R, uint32_t Size, bool Wide)
    {
        const auto* t = As<U_EMREXTTEXTOUTW>(R);
        const U_EMRTEXT& et = t->emrtext;
        const uint32_t n = et.nChars;
        if (!n) return;
        QString text;
        // nChars counts characters, two bytes each in the wide record; 64 bits keep the product
        // from wrapping.
        const uint64_t bytes = uint64_t(n) * (Wide ? 2 : 1);
        if (et.offString + bytes > Size) return;
        if (Wide) {
            text.resize(qsizetype(n));
            for (uint32_t i = 0; i < n; ++i) text[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(R + et.offString + 2 * i));
        } else {
            // The bytes are decoded by the character set of the selected font, so the font has to
            // be selected before the text record.
            text = MetafileAnsiText(QByteArray(R + et.offString, qsizetype(n)), m_s.Font.lfCharSet);
        }
        // After the fixed part: the rectangle (unless there is none), then the offset of the advances.
        const char* after = reinterpret_cast<const char*>(&et) + sizeof(U_EMRTEXT);
        QRectF rcl;
        // When the rectangle is absent the offset of the advances moves up into its place, so the
        // two cases read it from different positions.
        if (!(et.fOptions & U_ETO_NO_RECT)) {
            const auto* r = reinterpret_cast<const U_RECTL*>(after);
            rcl = QRectF(QPointF(r->left, r->top), QPointF(r->right, r->bottom));
            after += sizeof(U_RECTL);
        }
        std::vector<double> dx;
        if (after + 4 <= R + Size) {
            const uint32_t offDx = qFromLittleEndian<quint32>(after);
            const uint32_t step = (et.fOptions & 0x2000) ? 2 : 1;  // ETO_PDY: x and y advances
            // The advances are optional: if they are missing or reach past the record, dx stays
            // empty and the font's own widths are used. With pairs the step is 2, so only the x
            // values are taken, at byte offsets 0, 8, 16 and so on.
            if (offDx && offDx + uint64_t(n) * 4 * step <= Size)
                for (uint32_t i = 0; i < n; ++i) dx.push_back(qFromLittleEndian<qint32>(R + offDx + 4 * i * step));
        }
        const QTransform full = Full();
        QPointF ref(et.ptlReference.x, et.ptlReference.y);
        // In this mode the string starts at the current position and the point in the record is
        // ignored.
        if (m_s.TextAlign & U_TA_UPDATECP) ref = m_s.Cur;
        // Sizes in the painter's units along the mapped axes.
        const double sx = std::hypot(full.m11(), full.m12()), sy = std::hypot(full.m21(), full.m22());
        const U_LOGFONT& lf = m_s.Font;
        // The name is bounded by the array's length, since one that fills the field has no
        // terminating zero.
        QFont font(QString::fromUtf16(reinterpret_cast<const char16_t*>(lf.lfFaceName),
                                      std::find(lf.lfFaceName, lf.lfFaceName + U_LF_FACESIZE, 0) - lf.lfFaceName));
        font.setBold(lf.lfWeight >= 600);
        font.setItalic(lf.lfItalic);
        font.setUnderline(lf.lfUnderline);
        font.setStrikeOut(lf.lfStrikeOut);
        // Metrics are taken at a fixed 100 pixels and scaled by k afterwards. Without hinting they
        // grow evenly with the size, and very small text does not lose its widths to rounding.
        font.setPixelSize(100);
        font.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF fm(font);
        // A negative height is the em itself, a positive one the full line of ascent plus descent,
        // and zero counts as 12. A height of 20 at scale 1 with ascent plus descent of 115 gives
        // an em of 20 * 100 / 115 = 17.4. The lower bound of 1 keeps a font without metrics from
        // dividing by zero.
        double em = std::abs(lf.lfHeight ? lf.lfHeight : 12) * sy;
        if (lf.lfHeight > 0) em = em * 100 / std::max(1.0, fm.ascent() + fm.descent());
        const double k = em / 100;
        double width = 0;
        // The recorded advances win over the font's widths, so the line keeps its length even when
        // another font stands in.
        if (!dx.empty())
            for (double a : dx) width += a * sx;
        else
            width = fm.horizontalAdvance(text) * k;
        m_p.setTransform(m_base);
        // The box is mapped as a polygon, since under a rotating or shearing transform it is no
        // longer an upright rectangle. It is filled before the clip is set and before the glyphs,
        // which lie on top.
        if ((et.fOptions & U_ETO_OPAQUE) && !rcl.isEmpty()) m_p.fillPath([&] { QPainterPath p; p.addPolygon(full.map(QPolygonF(rcl))); return p; }(), m_s.BkColor);
        // Confines the clip set below to this one string.
        m_p.save();
        if ((et.fOptions & U_ETO_CLIPPED) && !rcl.isEmpty()) {
            QPainterPath clip;
            clip.addPolygon(full.map(QPolygonF(rcl)));
            m_p.setClipPath(clip, Qt::IntersectClip);
        }
        // The baseline's start from the reference point by the alignment.
        const double angle = lf.lfEscapement / 10.0;
        const double rad = qDegreesToRadians(angle);
        // Unit vectors along the baseline and across it, with y pointing down. An escapement of
        // 900 is 90 degrees: along becomes (0, -1), so the text climbs, and down becomes (1, 0).
        const QPointF along(std::cos(rad), -std::sin(rad)), down(std::sin(rad), std::cos(rad));
        QPointF origin = full.map(ref);
        // Both alignments are fields of several bits, so they are masked and compared as whole
        // values: the value for centre also contains the bit for right.
        const uint32_t h = m_s.TextAlign & 6, v = m_s.TextAlign & 24;
        if (h == U_TA_RIGHT) origin -= along * width;
        else if (h == U_TA_CENTER) origin -= along * (width / 2);
        // Top alignment puts the baseline one ascent below the reference point, bottom alignment
        // one descent above it; with baseline alignment the point is used as it is.
        if (v == U_TA_TOP) origin += down * (fm.ascent() * k);
        else if (v == U_TA_BOTTOM) origin -= down * (fm.descent() * k);
        const QColor color = m_s.TextColor;
        if (dx.empty()) {
            MetafileText(m_p, font, em, origin, angle, text, color);
        } else {
            double pos = 0;
            // Characters are placed singly, each after the sum of the advances before it. Advances
            // of 7, 8 and 6 at scale 2 put three characters at 0, 14 and 30.
            for (qsizetype i = 0; i < text.size(); ++i) {
                MetafileText(m_p, font, em, origin + along * pos, angle, QString(text[i]), color);
                pos += dx[size_t(i)] * sx;
            }
        }
        m_p.restore();
        if (m_s.TextAlign & U_TA_UPDATECP) m_s.Cur = full.inverted().map(origin + along * width);
    }

    // A null image draws nothing, so a bitmap that could not be decoded drops out of the picture
    // without stopping the playing.
    void Image(const QImage& Img, const QRectF& Dest, QRectF Src)
    {
        if (Img.isNull()) return;
        Apply();
        m_p.drawImage(Dest, Img, Src);
    }

    // The source rectangle of a bitmap counted from its bottom row when it is stored upside down.
    static QRectF SourceRect(const QImage& Img, const char* Bmi, double X, double Y, double W, double H)
    {
        // The height sits at byte 8 of the bitmap's header, and a positive one means the rows are
        // stored from the bottom up. In an image 100 rows high, Y = 10 and H = 30 become Y = 100 -
        // 10 - 30 = 60 from the top.
        const int32_t height = qFromLittleEndian<qint32>(Bmi + 8);
        if (height > 0 && W > 0 && H > 0) Y = Img.height() - Y - H;
        return QRectF(X, Y, W, H);
    }

    // Plays one record. R points at its start, as the offsets inside it count from there; Size is
    // passed on to the readers that follow such offsets.
    void Record(const char* R, uint32_t Type, uint32_t Size)
    {
        switch (Type) {
        case U_EMR_POLYBEZIER:
        case U_EMR_POLYGON:
        case U_EMR_POLYLINE:
        case U_EMR_POLYBEZIERTO:
        case U_EMR_POLYLINETO: {
            const auto* p = As<U_EMRPOLYGON>(R);
            // The five records have the same layout, so one struct reads them and the type only
            // chooses the kind. The keys match the case labels, so at() finds its entry.
            static const std::map<uint32_t, int> kind = {{U_EMR_POLYBEZIER, 2}, {U_EMR_POLYGON, 0}, {U_EMR_POLYLINE, 1}, {U_EMR_POLYBEZIERTO, 4}, {U_EMR_POLYLINETO, 3}};
            Poly(Points(p->aptl, p->cptl), kind.at(Type));
            break;
        }
        case U_EMR_POLYBEZIER16:
        case U_EMR_POLYGON16:
        case U_EMR_POLYLINE16:
        case U_EMR_POLYBEZIERTO16:
        case U_EMR_POLYLINETO16: {
            const auto* p = As<U_EMRPOLYGON16>(R);
            static const std::map<uint32_t, int> kind = {{U_EMR_POLYBEZIER16, 2}, {U_EMR_POLYGON16, 0}, {U_EMR_POLYLINE16, 1}, {U_EMR_POLYBEZIERTO16, 4}, {U_EMR_POLYLINETO16, 3}};
            Poly(Points(p->apts, p->cpts), kind.at(Type));
            break;
        }
        case U_EMR_POLYPOLYLINE:
        case U_EMR_POLYPOLYGON: {
            const auto* p = As<U_EMRPOLYPOLYGON>(R);
            // The points follow the array of counts, whose length varies, so their place is
            // computed from nPolys and not taken from a struct member.
            const auto* pts = reinterpret_cast<const U_POINTL*>(p->aPolyCounts + p->nPolys);
            PolyPoly(R, p->nPolys, p->aPolyCounts, pts, p->cptl, Type == U_EMR_POLYPOLYGON);
            break;
        }
        case U_EMR_POLYPOLYLINE16:
        case U_EMR_POLYPOLYGON16: {
            const auto* p = As<U_EMRPOLYPOLYGON16>(R);
            const auto* pts = reinterpret_cast<const U_POINT16*>(p->aPolyCounts + p->nPolys);
            PolyPoly(R, p->nPolys, p->aPolyCounts, pts, p->cpts, Type == U_EMR_POLYPOLYGON16);
            break;
        }
        // Extents, origins and mode are only stored. Page() combines them at the next drawing, so
        // the order in which these records arrive does not matter.
        case U_EMR_SETWINDOWEXTEX: m_s.WinExt = QSizeF(As<U_EMRSETWINDOWEXTEX>(R)->szlExtent.cx, As<U_EMRSETWINDOWEXTEX>(R)->szlExtent.cy); break;
        case U_EMR_SETWINDOWORGEX: m_s.WinOrg = QPointF(As<U_EMRSETWINDOWORGEX>(R)->ptlOrigin.x, As<U_EMRSETWINDOWORGEX>(R)->ptlOrigin.y); break;
        case U_EMR_SETVIEWPORTEXTEX: m_s.VpExt = QSizeF(As<U_EMRSETVIEWPORTEXTEX>(R)->szlExtent.cx, As<U_EMRSETVIEWPORTEXTEX>(R)->szlExtent.cy); break;
        case U_EMR_SETVIEWPORTORGEX: m_s.VpOrg = QPointF(As<U_EMRSETVIEWPORTORGEX>(R)->ptlOrigin.x, As<U_EMRSETVIEWPORTORGEX>(R)->ptlOrigin.y); break;
        case U_EMR_SETMAPMODE: m_s.MapMode = As<U_EMRSETMAPMODE>(R)->iMode; break;
        case U_EMR_SETBKMODE: m_s.BkMode = As<U_EMRSETBKMODE>(R)->iMode; break;
        case U_EMR_SETPOLYFILLMODE: m_s.Fill = As<U_EMRSETPOLYFILLMODE>(R)->iMode == U_WINDING ? Qt::WindingFill : Qt::OddEvenFill; break;
        case U_EMR_SETTEXTALIGN: m_s.TextAlign = As<U_EMRSETTEXTALIGN>(R)->iMode; break;
        case U_EMR_SETTEXTCOLOR: m_s.TextColor = ColorOf(As<U_EMRSETTEXTCOLOR>(R)->crColor); break;
        case U_EMR_SETBKCOLOR: m_s.BkColor = ColorOf(As<U_EMRSETBKCOLOR>(R)->crColor); break;
        case U_EMR_MOVETOEX:
            m_s.Cur = QPointF(As<U_EMRMOVETOEX>(R)->ptl.x, As<U_EMRMOVETOEX>(R)->ptl.y);
            // Also starts a new figure in the path, so that the lines that follow do not continue
            // the previous one.
            if (m_inPath) m_path.moveTo(m_s.Cur);
            break;
        case U_EMR_LINETO: {
            const QPointF to(As<U_EMRLINETO>(R)->ptl.x, As<U_EMRLINETO>(R)->ptl.y);
            if (m_inPath) {
                // The first line of a path may come without a MOVETOEX inside the bracket; it then
                // starts at the position from before. Cur must therefore be updated only after
                // this.
                if (m_path.elementCount() == 0) m_path.moveTo(m_s.Cur);
                m_path.lineTo(to);
            } else {
                QPainterPath p(m_s.Cur);
                p.lineTo(to);
                Shape(p, false);
            }
            m_s.Cur = to;
            break;
        }
        case U_EMR_SETPIXELV: {
            const auto* p = As<U_EMRSETPIXELV>(R);
            Apply();
            m_p.fillRect(QRectF(p->ptlPixel.x, p->ptlPixel.y, 1, 1), ColorOf(p->crColor));
            break;
        }
        case U_EMR_SAVEDC:
            // The state and the painter are saved together; the painter's part carries the clip.
            m_saved.push_back(m_s);
            m_p.save();
            break;
        case U_EMR_RESTOREDC: {
            int32_t rel = As<U_EMRRESTOREDC>(R)->iRelative;
            // Turned into a relative count: with 3 saved levels, level 1 gives 1 - 3 - 1 = -3,
            // which pops three and returns to the first saved state.
            if (rel >= 0) rel = rel - int32_t(m_saved.size()) - 1;  // an absolute level
            // Stops when nothing is left, so a count that is too large cannot take away the level
            // saved by EmfPlay().
            for (; rel < 0 && !m_saved.empty(); ++rel) {
                m_s = m_saved.back();
                m_saved.pop_back();
                m_p.restore();
            }
            break;
        }
        case U_EMR_SETWORLDTRANSFORM: {
            const U_XFORM& x = As<U_EMRSETWORLDTRANSFORM>(R)->xform;
            m_s.World = QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
            break;
        }
        case U_EMR_MODIFYWORLDTRANSFORM: {
            const auto* m = As<U_EMRMODIFYWORLDTRANSFORM>(R);
            const U_XFORM& x = m->xform;
            const QTransform t(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
            if (m->iMode == U_MWT_IDENTITY) m_s.World = QTransform();
            else if (m->iMode == U_MWT_LEFTMULTIPLY) m_s.World = t * m_s.World;
            else if (m->iMode == U_MWT_RIGHTMULTIPLY) m_s.World = m_s.World * t;
            break;
        }
        case U_EMR_SELECTOBJECT: Select(As<U_EMRSELECTOBJECT>(R)->ihObject); break;
        case U_EMR_DELETEOBJECT: m_objects.erase(As<U_EMRDELETEOBJECT>(R)->ihObject); break;
        case U_EMR_CREATEPEN: {
            const auto* p = As<U_EMRCREATEPEN>(R);
            TObject o;
            o.Kind = TObject::KPen;
            // Widths of 0 and 1 give the one-pixel pen; from 2 on the width is in logical units
            // and scales.
            o.Pen = PenOf(p->lopn.lopnStyle, p->lopn.lopnWidth.x, ColorOf(p->lopn.lopnColor), p->lopn.lopnWidth.x > 1);
            m_objects[p->ihPen] = o;
            break;
        }
        case U_EMR_EXTCREATEPEN: {
            const auto* p = As<U_EMREXTCREATEPEN>(R);
            TObject o;
            o.Kind = TObject::KPen;
            o.Pen = PenOf(p->elp.elpPenStyle, p->elp.elpWidth, ColorOf(p->elp.elpColor), (p->elp.elpPenStyle & 0x00010000) != 0);
            if (p->elp.elpBrushStyle == U_BS_NULL) o.Pen = Qt::NoPen;
            m_objects[p->ihPen] = o;
            break;
        }
        case U_EMR_CREATEBRUSHINDIRECT: {
            const auto* b = As<U_EMRCREATEBRUSHINDIRECT>(R);
            TObject o;
            o.Kind = TObject::KBrush;
            o.Brush = BrushOf(b->lb);
            m_objects[b->ihBrush] = o;
            break;
        }
        case U_EMR_CREATEDIBPATTERNBRUSHPT: {
            const auto* b = As<U_EMRCREATEDIBPATTERNBRUSHPT>(R);
            TObject o;
            o.Kind = TObject::KBrush;
            const QImage img = Dib(R, b->offBmi, b->cbBmi, b->offBits, b->cbBits, Size);
            // Plain grey stands in for a pattern that cannot be decoded, so the areas it fills do
            // not vanish.
            o.Brush = img.isNull() ? QBrush(Qt::gray) : QBrush(img);
            m_objects[b->ihBrush] = o;
            break;
        }
        case U_EMR_EXTCREATEFONTINDIRECTW: {
            const auto* f = As<U_EMREXTCREATEFONTINDIRECTW>(R);
            TObject o;
            o.Kind = TObject::KFont;
            o.Font = f->elfw.elfLogFont;
            m_objects[f->ihFont] = o;
            break;
        }
        case U_EMR_RECTANGLE:
        case U_EMR_ELLIPSE: {
            const U_RECTL& b = As<U_EMRELLIPSE>(R)->rclBox;
            QPainterPath p;
            const QRectF r(QPointF(b.left, b.top), QPointF(b.right, b.bottom));
            // Corners may come in either order, for instance in the modes where y points up, so
            // the box is normalized first.
            if (Type == U_EMR_RECTANGLE) p.addRect(r.normalized());
            else p.addEllipse(r.normalized());
            Shape(p, true);
            break;
        }
        case U_EMR_ROUNDRECT: {
            const auto* rr = As<U_EMRROUNDRECT>(R);
            QPainterPath p;
            // The record gives the full width and height of the corner's ellipse while Qt wants
            // radii: a corner of 20 becomes a radius of 10.
            p.addRoundedRect(QRectF(QPointF(rr->rclBox.left, rr->rclBox.top), QPointF(rr->rclBox.right, rr->rclBox.bottom)).normalized(),
                             rr->szlCorner.cx / 2.0, rr->szlCorner.cy / 2.0);
            Shape(p, true);
            break;
        }
        case U_EMR_ARC: ArcRecord(As<U_EMRARC>(R), 0); break;
        case U_EMR_CHORD: ArcRecord(As<U_EMRARC>(R), 1); break;
        case U_EMR_PIE: ArcRecord(As<U_EMRARC>(R), 2); break;
        case U_EMR_ARCTO: ArcRecord(As<U_EMRARC>(R), 3); break;
        // Starts an empty path; one gathered earlier and not used is dropped.
        case U_EMR_BEGINPATH:
            m_inPath = true;
            m_path = QPainterPath();
            m_path.setFillRule(m_s.Fill);
            break;
        // Ends only the gathering. m_path is kept for the fill, stroke or clip record that
        // follows.
        case U_EMR_ENDPATH: m_inPath = false; break;
        case U_EMR_ABORTPATH:
            m_inPath = false;
            m_path = QPainterPath();
            break;
        case U_EMR_CLOSEFIGURE:
            if (m_inPath) m_path.closeSubpath();
            break;
        case U_EMR_FILLPATH:
        case U_EMR_STROKEPATH:
        case U_EMR_STROKEANDFILLPATH: {
            // Painting uses the path up, and the records after it draw directly again. The fill
            // rule is set once more because it may have changed since BEGINPATH.
            m_inPath = false;
            Apply();
            m_path.setFillRule(m_s.Fill);
            m_p.setPen(Type == U_EMR_FILLPATH ? QPen(Qt::NoPen) : m_s.Pen);
            m_p.setBrush(Type == U_EMR_STROKEPATH ? QBrush(Qt::NoBrush) : m_s.Brush);
            m_p.drawPath(m_path);
            m_path = QPainterPath();
            break;
        }
        case U_EMR_SELECTCLIPPATH:
            m_inPath = false;
            // The painter takes a clip in its current coordinates, so the logical mapping must be
            // set before the path is handed over.
            Apply();
            m_p.setClipPath(m_path, Qt::IntersectClip);
            m_path = QPainterPath();
            break;
        case U_EMR_INTERSECTCLIPRECT:
        case U_EMR_EXCLUDECLIPRECT: {
            const U_RECTL& c = As<U_EMRINTERSECTCLIPRECT>(R)->rclClip;
            const QRectF r = QRectF(QPointF(c.left, c.top), QPointF(c.right, c.bottom)).normalized();
            Apply();
            if (Type == U_EMR_INTERSECTCLIPRECT) {
                m_p.setClipRect(r, Qt::IntersectClip);
            } else if (m_p.hasClipping()) {
                // clipPath() answers in the painter's current logical coordinates, the same as r,
                // which is why Apply() comes before both.
                QPainterPath keep = m_p.clipPath(), cut;
                cut.addRect(r);
                m_p.setClipPath(keep.subtracted(cut));
            }
            break;
        }
        case U_EMR_EXTSELECTCLIPRGN:
            // Only the reset (no region, copy) is taken: back to the picture's own box.
            if (As<U_EMREXTSELECTCLIPRGN>(R)->cbRgnData == 0) {
                // m_target is in the coordinates of m_base, so the logical mapping has to go
                // before the clip is replaced.
                m_p.setTransform(m_base);
                m_p.setClipRect(m_target);
            }
            break;
        case U_EMR_EXTTEXTOUTW: Text(R, Size, true); break;
        case U_EMR_EXTTEXTOUTA: Text(R, Size, false); break;
        case U_EMR_STRETCHDIBITS: {
            const auto* s = As<U_EMRSTRETCHDIBITS>(R);
            const QImage img = Dib(R, s->offBmiSrc, s->cbBmiSrc, s->offBitsSrc, s->cbBitsSrc, Size);
            if (img.isNull() || s->dwRop == 0x00AA0029) break;  // NOP
            QRectF dest(s->Dest.x, s->Dest.y, s->cDest.x, s->cDest.y);
            QImage shown = img.mirrored(dest.width() < 0, dest.height() < 0);
            Image(shown, dest.normalized(), SourceRect(img, R + s->offBmiSrc, s->Src.x, s->Src.y, s->cSrc.x, s->cSrc.y));
            break;
        }
        case U_EMR_SETDIBITSTODEVICE: {
            const auto* s = As<U_EMRSETDIBITSTODEVICE>(R);
            const QImage img = Dib(R, s->offBmiSrc, s->cbBmiSrc, s->offBitsSrc, s->cbBitsSrc, Size);
            Image(img, QRectF(s->Dest.x, s->Dest.y, s->cSrc.x, s->cSrc.y), SourceRect(img, R + s->offBmiSrc, s->Src.x, s->Src.y, s->cSrc.x, s->cSrc.y));
            break;
        }
        case U_EMR_BITBLT:
        case U_EMR_STRETCHBLT: {
            const auto* b = As<U_EMRBITBLT>(R);
            const QRectF dest(b->Dest.x, b->Dest.y, b->cDest.x, b->cDest.y);
            // Without a bitmap the operation needs no source. Codes other than the three below
            // paint nothing here.
            if (!b->cbBmiSrc) {
                // No source: the brush (or black or white) over the rectangle.
                Apply();
                if (b->dwRop == 0x00000042) m_p.fillRect(dest.normalized(), Qt::black);
                else if (b->dwRop == 0x00FF0062) m_p.fillRect(dest.normalized(), Qt::white);
                else if (b->dwRop == 0x00F00021) m_p.fillRect(dest.normalized(), m_s.Brush);
                break;
            }
            const QImage img = Dib(R, b->offBmiSrc, b->cbBmiSrc, b->offBitsSrc, b->cbBitsSrc, Size);
            // BITBLT does not scale and has no source size, so the destination's is used; only
            // STRETCHBLT carries one of its own.
            QSizeF src(b->cDest.x, b->cDest.y);
            if (Type == U_EMR_STRETCHBLT) src = QSizeF(As<U_EMRSTRETCHBLT>(R)->cSrc.x, As<U_EMRSTRETCHBLT>(R)->cSrc.y);
            if (!img.isNull()) Image(img, dest.normalized(), SourceRect(img, R + b->offBmiSrc, b->Src.x, b->Src.y, src.width(), src.height()));
            break;
        }
        default: break;  // the header, comments, palettes and settings that change no drawing
        }
    }
};

// The fixed part of each record the player reads, and its point counts,
// within the record's size.
bool FitsItsSize(const char* R)
{
    // Complements libUEMF's check. The table comes first: it proves that the fixed part is there,
    // so the counts read at offsets 24 and 28 lie inside the record.
    const auto* emr = reinterpret_cast<const U_EMR*>(R);
    const uint64_t size = emr->nSize;
    // Record type to the least size in bytes; a type not listed passes without further tests.
    static const std::map<uint32_t, uint32_t> least = {
        {2, 28}, {3, 28}, {4, 28}, {5, 28}, {6, 28}, {85, 28}, {86, 28}, {87, 28}, {88, 28}, {89, 28}, {7, 32}, {8, 32}, {90, 32}, {91, 32},
        {9, 16}, {10, 16}, {11, 16}, {12, 16}, {17, 12}, {18, 12}, {19, 12}, {22, 12}, {24, 12}, {25, 12}, {27, 16}, {54, 16}, {15, 20},
        {34, 12}, {35, 32}, {36, 36}, {37, 12}, {40, 12}, {38, 28}, {95, 52}, {39, 24}, {94, 32}, {82, 104}, {42, 24}, {43, 24}, {44, 32},
        {45, 40}, {46, 40}, {47, 40}, {55, 40}, {29, 24}, {30, 24}, {75, 16}, {83, 56}, {84, 56}, {81, 80}, {80, 76}, {76, 100}, {77, 108}};
    const auto it = least.find(emr->iType);
    if (it == least.end()) return true;
    if (size < it->second) return false;
    // Widened to 64 bits so that the products below cannot wrap: 0x20000000 points of 8 bytes
    // would be 0 in 32 bits.
    auto u32 = [R](int At) { return uint64_t(qFromLittleEndian<quint32>(R + At)); };
    switch (emr->iType) {
    // The count is at byte 24 and the points start at byte 28, 8 bytes each, or 4 in the 16-bit
    // records of the next case. Three 32-bit points need 28 + 24 = 52 bytes.
    case 2: case 3: case 4: case 5: case 6: return 28 + u32(24) * 8 <= size;
    case 85: case 86: case 87: case 88: case 89: return 28 + u32(24) * 4 <= size;
    // Counts of 4 bytes come before the points: 2 polygons with 7 points in all need 32 + 8 + 56 =
    // 96 bytes. Whether the single counts add up to the total is left to PolyPoly().
    case 7: case 8: return 32 + u32(24) * 4 + u32(28) * 8 <= size;
    case 90: case 91: return 32 + u32(24) * 4 + u32(28) * 4 <= size;
    default: return true;
    }
}

}  // namespace

// Has to accept the data before EmfPlay() gets it, since the player reads the header and follows
// record sizes without testing them. Failures go to MetafileDamaged(), and the code after those
// calls counts on it not returning.
void EmfCheck(const QByteArray& Data)
{
    const char* d = Data.constData();
    const qsizetype n = Data.size();
    const auto* hdr = reinterpret_cast<const U_EMRHEADER*>(d);
    // At least 88 bytes of header, all within the data, cover the device sizes that the player's
    // constructor reads.
    if (hdr->emr.iType != U_EMR_HEADER || hdr->emr.nSize < 88 || hdr->emr.nSize > quint32(n)) MetafileDamaged(QStringLiteral("неверный заголовок"));
    // Only a file shorter than its header states is refused; extra bytes after the metafile are
    // allowed.
    if (hdr->nBytes > quint64(n)) MetafileDamaged(QStringLiteral("файл обрезан (%1 из %2 байт)").arg(n).arg(hdr->nBytes));
    qsizetype at = 0;
    int index = 0;
    for (;;) {
        if (at + 8 > n) MetafileDamaged(QStringLiteral("файл обрезан, нет записи конца"));
        const auto* emr = reinterpret_cast<const U_EMR*>(d + at);
        // A size under 8 could not hold the type and size fields, and zero would stop the walk
        // from advancing. Multiples of 4 keep the following records aligned for the structs laid
        // over them.
        if (emr->nSize < 8 || emr->nSize % 4 || emr->nSize > quint64(n - at))
            MetafileDamaged(QStringLiteral("запись %1 (тип %2) выходит за конец файла").arg(index).arg(emr->iType));
        // Comes after the size test, so both checks look at a record known to lie within the data.
        // Types outside libUEMF's range skip its check and rest on FitsItsSize() alone.
        if ((emr->iType >= U_EMR_MIN && emr->iType <= U_EMR_MAX && !U_emf_record_safe(d + at)) || !FitsItsSize(d + at))
            MetafileDamaged(QStringLiteral("запись %1 (тип %2) повреждена").arg(index).arg(emr->iType));
        // The only way to succeed is to reach the end record. Play() stops at the same one, so
        // what follows it is neither checked nor played.
        if (emr->iType == U_EMR_EOF) return;
        at += emr->nSize;
        ++index;
    }
}

// Maps Frame, in 0.01 mm, onto Target, in the painter's coordinates at the call. The outer save()
// and restore() give the caller back the pen, brush, clip and transform; the player undoes its own
// saves before it returns, so the two calls match.
void EmfPlay(const QByteArray& Data, const QRectF& Frame, QPainter& Painter, const QRectF& Target)
{
    Painter.save();
    TPlayer(Data, Frame, Painter, Target).Play();
    Painter.restore();
}
