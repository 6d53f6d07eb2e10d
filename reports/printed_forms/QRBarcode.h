#pragma once
// The barcode element of printed forms, drawn by libzint: the ten
// symbologies (UPC-A, UPC-E, EAN-8, EAN-13, interleaved 2 of 5, Codabar,
// Code 11, Code 39, Code 93, Code 128), and the two-dimensional QR code,
// DataMatrix, PDF417 and Aztec, with add-on codes for the UPC and
// EAN kinds, the format control of UPC and EAN numbers, and the symbol
// drawn as vectors into the element's page rectangle.
#include <QRectF>
#include <QString>

class QPainter;
class TQRElement;

enum TQRBarcodeType {
    bcUPC_A, bcUPC_E, bcEAN_8, bcEAN_13, bcInterleaved2of5, bcCodabar, bcCode11, bcCode39, bcCode93, bcCode128,
    // Two-dimensional symbols of FastReport templates: drawn square (QR,
    // DataMatrix, Aztec) or at the element's proportions (PDF417), the
    // content as bytes in byte mode: UTF-8, or the code page a payment
    // slip's header names (ST00011 Windows-1251, ST00013 KOI8-R).
    bcQRCode, bcDataMatrix, bcPDF417, bcAztec
};
// Whether a type is one of the two-dimensional symbols.
inline bool IsQRBarcode2D(int Type) { return Type >= bcQRCode && Type <= bcAztec; }
enum TQRCode128Subset { csCodeA, csCodeB, csCodeC };

// The GS1 check digit of a text of digits; -1 when it holds anything else.
int GS1CheckDigit(const QString& Digits);

// The content text as the symbol gets it: trimmed; with format control for
// UPC-A, UPC-E, EAN-8 and EAN-13 cut to 11, 6, 7 or 12 characters, filled
// with "0" in front (NullsBefore) or behind, and (not for UPC-E) followed
// by its check digit; an empty text gives "0".
QString QRBarcodeText(int BarcodeType, bool CheckFormat, bool NullsBefore, const QString& Content);

// The text a real result gives: rounded to the nearest integer, ties to even.
QString QRBarcodeNumberText(double Value);

// Encodes the element's symbol for Code (already formatted) and AddOn; the
// text printed under it, or an empty text with Error set.
QString QRBarcodeHumanText(const TQRElement& Element, const QString& Code, const QString& AddOn, QString* Error = nullptr);

// Draws the symbol into Rect (bars in BarColor, digits in the element's
// font when ShowCode); false with Error when libzint refuses the data.
bool QRBarcodeDraw(QPainter& Painter, const TQRElement& Element, const QRectF& Rect, const QString& Code,
                   const QString& AddOn, QString* Error = nullptr);

// What the editor shows before the element has been printed: "123" with the add-on "1".
void QRBarcodeDrawPreview(QPainter& Painter, const TQRElement& Element, const QRectF& Rect);

// Hands the barcode painter to the band engine (format control, then drawing;
// a refused code prints nothing and is logged).
void RegisterQRBarcodePainter();
