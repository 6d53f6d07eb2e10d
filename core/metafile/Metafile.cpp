/*
 * Recognises a metafile by its first bytes, checks it while the object is being built, and derives
 * two measures: the natural size in pixels at 96 dpi and the frame in the player's own units.
 * Drawing passes the stored bytes and that frame to the WMF or EMF player, which stretches the
 * frame over the target. A TMetafile therefore either holds data that passed the checks or is null
 * and draws nothing. The free functions at the end turn bitmaps, pen styles and text into Qt's
 * terms for a player to use while it walks the records.
 */
#include "core/metafile/Metafile.h"

#include "core/AnsiCodec.h"
#include "core/metafile/MetafilePlayers.h"

#include <QPainter>
#include <QtEndian>

void MetafileDamaged(const QString& What) { throw EInvalidMetafile(QStringLiteral("Повреждённый метафайл: ") + What); }

namespace {

// These readers check no bounds, so the caller must first prove that the bytes are there. The
// offsets need not be aligned.
quint16 U16(const QByteArray& D, qsizetype At) { return qFromLittleEndian<quint16>(D.constData() + At); }
qint16 S16(const QByteArray& D, qsizetype At) { return qFromLittleEndian<qint16>(D.constData() + At); }
quint32 U32(const QByteArray& D, qsizetype At) { return qFromLittleEndian<quint32>(D.constData() + At); }
qint32 S32(const QByteArray& D, qsizetype At) { return qFromLittleEndian<qint32>(D.constData() + At); }

// The records of a Windows metafile lie within the file and end with the
// end record; the header's sizes agree.
void CheckWmf(const QByteArray& D, qsizetype& HeaderAt)
{
    HeaderAt = 0;
    if (D.size() >= 4 && U32(D, 0) == 0x9AC6CDD7u) {
        if (D.size() < 22) MetafileDamaged(QStringLiteral("заголовок обрезан"));
        quint16 sum = 0;
        // The check word at offset 20 is the exclusive-or of the ten words before it, bytes 0 to
        // 19.
        for (int i = 0; i < 10; ++i) sum ^= U16(D, i * 2);
        if (sum != U16(D, 20)) MetafileDamaged(QStringLiteral("контрольная сумма заголовка не сходится"));
        HeaderAt = 22;
    }
    if (D.size() < HeaderAt + 18) MetafileDamaged(QStringLiteral("заголовок обрезан"));
    const quint16 type = U16(D, HeaderAt), words = U16(D, HeaderAt + 2);
    // Nine words are the 18 bytes skipped below to reach the first record.
    if ((type != 1 && type != 2) || words != 9) MetafileDamaged(QStringLiteral("неизвестный заголовок"));
    qsizetype at = HeaderAt + 18;
    for (;;) {
        if (at + 6 > D.size()) MetafileDamaged(QStringLiteral("файл обрезан, нет записи конца"));
        const quint32 size = U32(D, at);
        const quint16 fn = U16(D, at + 4);
        // The size counts 16-bit words and includes the record's own three-word head, so a size of
        // 5 means 10 bytes. Refusing sizes under 3 also keeps the loop moving: a zero size would
        // stay on the same record for ever.
        if (size < 3 || qsizetype(size) * 2 > D.size() - at) MetafileDamaged(QStringLiteral("запись %1 выходит за конец файла").arg(fn, 4, 16, QChar(u'0')));
        // The end record has passed the size check too; bytes after it are not looked at.
        if (fn == 0) break;
        at += qsizetype(size) * 2;
    }
}

}  // namespace

TMetafileKind MetafileKindOf(const QByteArray& D)
{
    // Four bytes are enough to decide here, so a file cut inside this header is reported by
    // CheckWmf as truncated and not as an unknown format.
    if (D.size() >= 4 && U32(D, 0) == 0x9AC6CDD7u) return TMetafileKind::Wmf;
    if (D.size() >= 44 && D.mid(40, 4) == " EMF" && U32(D, 0) == 1) return TMetafileKind::Emf;
    if (D.size() >= 18 && (U16(D, 0) == 1 || U16(D, 0) == 2) && U16(D, 2) == 9) return TMetafileKind::Wmf;
    return TMetafileKind::None;
}

// The order matters: the records are checked before a player sees them, and the header fields are
// read after the length is known to cover them.
TMetafile::TMetafile(const QByteArray& Data)
{
    const TMetafileKind kind = MetafileKindOf(Data);
    if (kind == TMetafileKind::None) MetafileDamaged(QStringLiteral("неизвестный формат"));
    if (kind == TMetafileKind::Wmf) {
        qsizetype header = 0;
        CheckWmf(Data, header);
        QRectF box;
        // Run for a placeable file as well, although its box is then unused: the scan raises when
        // libwmf cannot read the records or they draw nothing.
        WmfScan(Data, box);
        if (header == 22) {
            // The header's box: libwmf plays in points.
            const int inch = U16(Data, 14) ? U16(Data, 14) : 1440;
            // The corners may come in either order; normalized() makes width and height positive.
            const QRectF units = QRectF(QPointF(S16(Data, 6), S16(Data, 8)), QPointF(S16(Data, 10), S16(Data, 12))).normalized();
            if (units.isEmpty()) MetafileDamaged(QStringLiteral("пустая рамка рисунка"));
            // With 1440 units an inch, a box of 2880 by 1440 gives 192 by 96 pixels here and a
            // frame of 144 by 72 points below.
            m_size = units.size() * 96 / inch;
            m_frame = QRectF(units.topLeft() * 72 / inch, units.size() * 72 / inch);
        } else {
            // No header: the box its records draw in, a point a pixel.
            m_size = box.size() * 96 / 72;
            m_frame = box;
        }
    } else {
        // The last header field read below ends at byte 88.
        if (Data.size() < 88) MetafileDamaged(QStringLiteral("заголовок обрезан"));
        EmfCheck(Data);
        const QRectF frame(QPointF(S32(Data, 24), S32(Data, 28)), QPointF(S32(Data, 32), S32(Data, 36)));
        if (frame.width() > 0 && frame.height() > 0) {
            m_frame = frame;
        } else {
            // No frame: the bounds in device pixels, turned into 0.01 mm.
            const double mmx = S32(Data, 80) > 0 && S32(Data, 72) > 0 ? 100.0 * S32(Data, 80) / S32(Data, 72) : 26.4583;
            // The fallback 26.4583 is 2540 / 96, one pixel at 96 dpi in 0.01 mm. A device of 1080
            // pixels over 270 mm gives 25 instead.
            const double mmy = S32(Data, 84) > 0 && S32(Data, 76) > 0 ? 100.0 * S32(Data, 84) / S32(Data, 76) : 26.4583;
            // The bounds include their last pixel, hence the + 1: 0 to 99 is 100 pixels, or 2500
            // units at 25 a pixel.
            m_frame = QRectF(QPointF(S32(Data, 8) * mmx, S32(Data, 12) * mmy), QPointF((S32(Data, 16) + 1) * mmx, (S32(Data, 20) + 1) * mmy));
        }
        if (m_frame.width() <= 0 || m_frame.height() <= 0) MetafileDamaged(QStringLiteral("пустая рамка рисунка"));
        m_size = QSizeF(m_frame.width() * 96 / 2540, m_frame.height() * 96 / 2540);
    }
    m_kind = kind;
    m_data = Data;
}

void TMetafile::Draw(QPainter& Painter, const QRectF& Target) const
{
    // An empty target would also give the players a zero scale.
    if (IsNull() || Target.isEmpty()) return;
    Painter.save();
    // Intersecting narrows the clip the caller has set instead of replacing it.
    Painter.setClipRect(Target, Qt::IntersectClip);
    if (m_kind == TMetafileKind::Wmf) WmfPlay(m_data, m_frame, Painter, Target);
    else EmfPlay(m_data, m_frame, Painter, Target);
    Painter.restore();
}

QImage TMetafile::ToImage(QSize Size) const
{
    // At least one pixel a side, so a null or tiny picture still gives a valid image; a null one
    // comes out as a single white pixel.
    if (Size.isEmpty()) Size = QSize(std::max(1, int(std::lround(m_size.width()))), std::max(1, int(std::lround(m_size.height()))));
    QImage img(Size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    Draw(p, QRectF(QPointF(0, 0), QSizeF(Size)));
    return img;
}

QImage MetafileDib(const char* Info, qsizetype InfoSize, const char* Bits, qsizetype BitsSize)
{
    // A bitmap file made of the info (with the bits after it unless given apart).
    if (!Info || InfoSize < 12) return {};
    const QByteArray info(Info, InfoSize);
    const quint32 hs = U32(info, 0);
    // The info header states its own length, which must fit in the bytes given before its fields
    // are read.
    if (hs < 12 || hs > quint32(InfoSize)) return {};
    qsizetype colours = 0;
    if (hs >= 40) {
        const quint16 bitCount = U16(info, 14);
        const quint32 compression = U32(info, 16);
        const quint32 used = U32(info, 32);
        // Zero colours used means the full palette for the depth: 4 bits give 16 entries, 64
        // bytes, so the bits start at 14 + 40 + 64 = 118.
        colours = used ? qsizetype(used) : bitCount <= 8 ? (qsizetype(1) << bitCount) : 0;
        if (used > 65536) return {};
        // A 40-byte header has its three masks after it; longer headers carry them inside.
        if (compression == 3 && hs == 40) colours += 3;  // the bit-field masks
        colours *= 4;
    } else {
        const quint16 bitCount = U16(info, 10);
        // The old 12-byte header has palette entries of three bytes, not four.
        colours = bitCount <= 8 ? (qsizetype(1) << bitCount) * 3 : 0;
    }
    const qsizetype offBits = 14 + hs + colours;
    QByteArray file("BM", 2);
    file.resize(14);
    const qsizetype total = 14 + InfoSize + (Bits ? BitsSize : 0);
    qToLittleEndian<quint32>(quint32(total), file.data() + 2);
    qToLittleEndian<quint32>(0, file.data() + 6);
    // Bits given apart are appended right after the whole info block, so its full length counts
    // and not the computed palette end.
    qToLittleEndian<quint32>(quint32(Bits ? 14 + InfoSize : offBits), file.data() + 10);
    file += info;
    if (Bits) file += QByteArray(Bits, BitsSize);
    QImage img;
    // A failed load leaves the image null, which is how the caller learns of it.
    img.loadFromData(file, "BMP");
    return img;
}

QString MetafileAnsiText(const QByteArray& Bytes, int CharSet)
{
    // SYMBOL_CHARSET keeps its bytes; the others are the workstation's code page.
    return CharSet == 2 ? QString::fromLatin1(Bytes) : AnsiToString(Bytes);
}

void MetafileText(QPainter& P, const QFont& Font, double Height, const QPointF& Origin, double Angle, const QString& Text,
                  const QColor& Color)
{
    // Written as a negated comparison so that a NaN height is refused too.
    if (Text.isEmpty() || !(std::abs(Height) > 0)) return;
    // The font at a large size, scaled down: the size keeps its fraction.
    QFont f(Font);
    // Pixel sizes are whole numbers, so a height of 12.5 is drawn at 100 and scaled by 0.125.
    f.setPixelSize(100);
    f.setHintingPreference(QFont::PreferNoHinting);
    const double s = std::abs(Height) / 100;
    P.save();
    P.translate(Origin);
    // Qt turns clockwise for positive angles, the metafile counter-clockwise. Translating first
    // keeps Origin itself out of the rotation and scaling.
    if (Angle != 0) P.rotate(-Angle);
    P.scale(s, s);
    P.setFont(f);
    P.setPen(Color);
    P.drawText(QPointF(0, 0), Text);
    P.restore();
}

void MetafilePenShape(QPen& Pen, unsigned Style)
{
    static const Qt::PenStyle dashes[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
    // Other values leave the style Pen came with. As an example, 0x2102 gives dots, square caps
    // and mitred joins.
    if ((Style & 0x0F) < 5) Pen.setStyle(dashes[Style & 0x0F]);
    const unsigned cap = Style & 0x0F00, join = Style & 0xF000;
    Pen.setCapStyle(cap == 0x0100 ? Qt::SquareCap : cap == 0x0200 ? Qt::FlatCap : Qt::RoundCap);
    Pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
}
