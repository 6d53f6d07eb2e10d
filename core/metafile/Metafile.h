#pragma once
// Windows metafiles drawn with QPainter: a Windows metafile (WMF, placeable
// or plain) is played by libwmf through a device layer of ours, an enhanced
// metafile (EMF) by a record player of ours over libUEMF's record layouts and
// its record checks. The picture is drawn as vectors (lines, fills, text and
// its bitmaps), so a PDF keeps it sharp. One place for every picture of the
// program that may be a metafile: the printed forms' pictures and the
// goods card's picture go through it.
#include "core/Exceptions.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

// A damaged or truncated metafile.
ORV_DECLARE_EXCEPTION(EInvalidMetafile, Exception, "Повреждённый метафайл")

enum class TMetafileKind { None, Wmf, Emf };

// The kind by the first bytes: a placeable metafile (D7 CD C6 9A), an
// enhanced one (" EMF" at offset 40), a plain one (type 1 or 2, header of 9 words).
TMetafileKind MetafileKindOf(const QByteArray& Data);

class TMetafile {
public:
    TMetafile() = default;
    // Reads and checks the whole metafile; raises EInvalidMetafile
    // ("Повреждённый метафайл: " + what is wrong) for damaged data.
    explicit TMetafile(const QByteArray& Data);

    bool IsNull() const { return m_kind == TMetafileKind::None; }
    TMetafileKind Kind() const { return m_kind; }
    const QByteArray& Data() const { return m_data; }
    // The natural size in pixels at 96 dpi (from the header; a plain WMF
    // without one: the extent its records draw in, a pixel per unit).
    QSizeF Size() const { return m_size; }
    // Draws the picture stretched over Target (in the painter's coordinates).
    void Draw(QPainter& Painter, const QRectF& Target) const;
    // The picture on a white background, of the given size (empty: natural).
    QImage ToImage(QSize Size = QSize()) const;

private:
    TMetafileKind m_kind = TMetafileKind::None;
    QByteArray m_data;
    QSizeF m_size;
    QRectF m_frame;  // WMF: the box libwmf plays in; EMF: the frame in 0.01 mm
};
