#pragma once
// The two players behind TMetafile (internal to the metafile library).
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRectF>

class QPainter;

// Raises EInvalidMetafile "Повреждённый метафайл: <What>".
[[noreturn]] void MetafileDamaged(const QString& What);

// WMF through libwmf: the box its records draw in (raises EInvalidMetafile
// when libwmf cannot read them), and the playing onto Target.
void WmfScan(const QByteArray& Data, QRectF& Box);
void WmfPlay(const QByteArray& Data, const QRectF& Box, QPainter& Painter, const QRectF& Target);
// EMF: every record checked (sizes, and libUEMF's check of its contents),
// and the playing of the frame (0.01 mm) onto Target.
void EmfCheck(const QByteArray& Data);
void EmfPlay(const QByteArray& Data, const QRectF& Frame, QPainter& Painter, const QRectF& Target);

// A device-independent bitmap (its info header, colours and bits) as an image.
QImage MetafileDib(const char* Info, qsizetype InfoSize, const char* Bits, qsizetype BitsSize);
// The dashes, caps and joins of a Windows pen style onto Pen.
void MetafilePenShape(QPen& Pen, unsigned Style);
// Text of the metafile's 8-bit strings by the font's character set.
QString MetafileAnsiText(const QByteArray& Bytes, int CharSet);
// Draws Text with its reference point at Origin (the baseline's start after
// alignment), the em height Height and the angle in degrees (counter-clockwise).
void MetafileText(QPainter& P, const QFont& Font, double Height, const QPointF& Origin, double Angle, const QString& Text,
                  const QColor& Color);
