#pragma once
// The report objects of FastReport templates besides memos, lines, shapes
// and pictures, as the template reader lays them into the printed-form
// model (FR3Import.h):
//   - barcodes, the 2D ones (TfrxBarcode2DView: QR code, DataMatrix,
//     PDF417, Aztec) among them, drawn by libzint;
//   - the table object (TfrxTableObject): each cell a memo at its column's
//     and row's place, spanning the columns and rows it joins;
//   - gradients (TfrxGradientView): a picture of the two colours in the
//     object's style (horizontal, vertical, elliptic, rectangle, from the
//     middle across or down);
//   - check boxes (TfrxCheckBoxView): the mark of its style when checked
//     (a value, or an expression or data field giving a Boolean);
//   - formatted text (TfrxRichView): its RTF text;
//   - the memos of dot-matrix pages: a fixed-pitch font.
// Subreports (TfrxSubreport) are laid out by the reader itself: the page
// they name prints inside them.
#include "reports/printed_forms/QRModel.h"

#include <QImage>
#include <QString>
#include <QXmlStreamAttributes>
#include <vector>

class QXmlStreamReader;

// The barcode kind of a FastReport bar type ("bcCode128", "bcCodeQR"…);
// -1 when the program draws no such kind.
int FR3BarcodeType(const QString& BarType);
// A QR code's error correction level ("ecL".."ecH") as 1..4; 0 when none is named.
int FR3QRErrorLevel(const QString& Level);

// The picture of a gradient object at its size.
QImage FR3GradientImage(TColor Begin, TColor End, const QString& Style, int Width, int Height);

// The cells of a table object (the reader at the object's start: its
// columns, rows and cells are read): each cell's attributes with its
// Left, Top, Width and Height on the band.
std::vector<QXmlStreamAttributes> FR3TableCells(QXmlStreamReader& X, const QXmlStreamAttributes& Table);

// A check box object's text: "[…]" of its value as a memo prints it, the
// mark of its style when true, the unchecked mark (none by default) when false.
QString FR3CheckBoxText(const QXmlStreamAttributes& A);

// The RTF text a rich-text object keeps in its property data; empty when none.
QString FR3RichText(const QXmlStreamAttributes& A);

// A dot-matrix memo's font: fixed pitch, ten characters to the inch; its
// style ("fsxBold", "fsxItalic", "fsxUnderline").
void FR3DotMatrixFont(TQRFont& Font, const QString& FontStyle);
