/*
 * Turns barcode content into a libzint vector symbol and paints it. QRBarcodeText prepares the
 * content, Encode maps the element's settings to libzint options, and QRBarcodeDraw scales the
 * resulting rectangles and strings to the page rectangle. RegisterQRBarcodePainter joins these
 * steps for the band engine. QRBarcodeHumanText and QRBarcodeDraw expect content that is already
 * formatted, since Encode does not pad or cut it.
 */
#include "reports/printed_forms/QRBarcode.h"

#include "core/Encoding.h"
#include "core/LogFile.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPrinter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <memory>
#include <zint.h>

using namespace gdi_compat;

// For "1234567" the weighted sum from the right is 21+6+15+4+9+2+3 = 60, so the digit is 0. The
// outer remainder in the result turns the 10 of such a sum into 0. An empty text gives -1 like a
// text with other characters.
int GS1CheckDigit(const QString& Digits)
{
    if (Digits.isEmpty()) return -1;
    int sum = 0;
    // Weights 3 and 1 from the rightmost digit.
    for (int i = int(Digits.size()) - 1, w = 3; i >= 0; --i, w = 4 - w) {
        const QChar c = Digits[i];
        if (c < u'0' || c > u'9') return -1;
        sum += (c.unicode() - u'0') * w;
    }
    return (10 - sum % 10) % 10;
}

QString QRBarcodeText(int BarcodeType, bool CheckFormat, bool NullsBefore, const QString& Content)
{
    // A two-dimensional symbol takes its content as it is.
    if (IsQRBarcode2D(BarcodeType)) return Content;
    QString t = Content.trimmed();
    if (CheckFormat && BarcodeType >= bcUPC_A && BarcodeType <= bcEAN_13) {
        // Indexed by the barcode type itself, so the four UPC and EAN types must stay the first
        // four of the enum, in this order.
        static const int lengths[] = {11, 6, 7, 12};
        const int len = lengths[BarcodeType];
        t = t.left(len);
        const QString zeros(len - int(t.size()), u'0');
        // For EAN-8 the content "12" becomes "0000012" with NullsBefore and "1200000" without; the
        // check digits are 3 and 5, giving "00000123" and "12000005". The cut above keeps the
        // number of zeros from going negative.
        t = NullsBefore ? zeros + t : t + zeros;
        if (BarcodeType != bcUPC_E) {
            // A text that is not all digits has no check digit and stays as it is.
            const int check = GS1CheckDigit(t);
            if (check >= 0) t += QString::number(check);
        }
    }
    t = t.trimmed();
    return t.isEmpty() ? QStringLiteral("0") : t;
}

// 2.5 gives "2" and 3.5 gives "4" in the default rounding mode.
QString QRBarcodeNumberText(double Value) { return QString::number(std::nearbyint(Value), 'f', 0); }

namespace {

// Owns one libzint symbol for the length of a call. It is handed on by reference, because a copy
// would delete the same symbol a second time.
struct TZintSymbol {
    zint_symbol* S = ZBarcode_Create();
    ~TZintSymbol() { ZBarcode_Delete(S); }
};

bool IsUpcEan(int Type) { return Type >= bcUPC_A && Type <= bcEAN_13; }

// Sets up and encodes; false with the message of libzint.
bool Encode(TZintSymbol& Z, const TQRElement& E, const QString& Code, const QString& AddOn, QString* Error)
{
    zint_symbol* s = Z.S;
    if (!s) {
        if (Error) *Error = QStringLiteral("libzint: нет памяти");
        return false;
    }
    QString data = Code;
    const bool check = E.AddCheckChar;
    switch (E.BarcodeType) {
    case bcUPC_A: s->symbology = BARCODE_UPCA; break;
    case bcUPC_E: s->symbology = BARCODE_UPCE; break;
    case bcEAN_8:
    case bcEAN_13:
        // A code that carries its check digit (8 or 13 digits) is encoded as it is.
        s->symbology = data.size() == (E.BarcodeType == bcEAN_8 ? 8 : 13) ? BARCODE_EANX_CHK : BARCODE_EANX;
        break;
    case bcInterleaved2of5:
        s->symbology = BARCODE_C25INTER;
        s->option_2 = check ? 1 : 0;
        break;
    case bcCodabar:
        s->symbology = BARCODE_CODABAR;
        s->option_2 = check ? 1 : 0;
        // Codabar needs its start and stop characters.
        if (!data.isEmpty() && !QStringLiteral("ABCDabcd").contains(data[0])) data = u'A' + data + u'A';
        break;
    case bcCode11:
        // The published rule: one check digit C, and K as well from ten characters on.
        s->symbology = BARCODE_CODE11;
        // For libzint 2 means no check digit, 1 means C alone and 0 means both C and K.
        s->option_2 = !check ? 2 : data.size() >= 10 ? 0 : 1;
        break;
    case bcCode39:
        s->symbology = BARCODE_CODE39;
        s->option_2 = check ? 1 : 0;
        break;
    case bcCode93: s->symbology = BARCODE_CODE93; break;
    case bcQRCode:
        s->symbology = BARCODE_QRCODE;
        if (E.SymbolLevel >= 1 && E.SymbolLevel <= 4) s->option_1 = E.SymbolLevel;
        break;
    case bcDataMatrix:
        s->symbology = BARCODE_DATAMATRIX;
        s->option_3 = DM_SQUARE;
        break;
    case bcPDF417: s->symbology = BARCODE_PDF417; break;
    case bcAztec: s->symbology = BARCODE_AZTEC; break;
    case bcCode128:
    default:
        // Subset B can be forced; A and C are chosen by libzint for the same data.
        s->symbology = E.Code128Subset == csCodeB ? BARCODE_CODE128B : BARCODE_CODE128;
        break;
    }
    // Joined only after the switch, because the EAN cases decide by the length of the bare code
    // whether it already holds its check digit. The "+" is how libzint separates an add-on.
    if (IsUpcEan(E.BarcodeType) && !AddOn.trimmed().isEmpty()) data += u'+' + AddOn.trimmed();
    s->show_hrt = E.ShowCode ? 1 : 0;
    if (E.BearerBars && (E.BarcodeType == bcInterleaved2of5 || E.BarcodeType == bcCode128)) {
        s->output_options |= BARCODE_BIND;
        s->border_width = 2;
    }
    s->input_mode = UNICODE_MODE;
    QByteArray bytes = data.toUtf8();
    if (IsQRBarcode2D(E.BarcodeType)) {
        // The bytes as they stand, without a character-set mark: UTF-8, or
        // the code page a payment slip's header names.
        s->input_mode = DATA_MODE;
        s->show_hrt = 0;
        if (data.startsWith(QLatin1String("ST00011"))) bytes = EncodeCodePage(data, TCodePage::cp1251);
        else if (data.startsWith(QLatin1String("ST00013"))) bytes = EncodeCodePage(data, TCodePage::koi8r);
    }
    const int rc = ZBarcode_Encode_and_Buffer_Vector(s, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                     int(bytes.size()), 0);
    // Warnings have codes below ZINT_ERROR and still give a symbol, so they count as success.
    if (rc >= ZINT_ERROR || !s->vector) {
        if (Error) *Error = QString::fromLatin1(s->errtxt);
        return false;
    }
    return true;
}

}  // namespace

QString QRBarcodeHumanText(const TQRElement& E, const QString& Code, const QString& AddOn, QString* Error)
{
    TZintSymbol z;
    if (!Encode(z, E, Code, AddOn, Error)) return QString();
    // Copied into the QString before z goes out of scope and frees the symbol's text.
    return QString::fromUtf8(reinterpret_cast<const char*>(z.S->text));
}

bool QRBarcodeDraw(QPainter& P, const TQRElement& E, const QRectF& R, const QString& Code, const QString& AddOn,
                   QString* Error)
{
    TZintSymbol z;
    if (!Encode(z, E, Code, AddOn, Error)) return false;
    const zint_vector* v = z.S->vector;
    if (v->width <= 0 || v->height <= 0) return false;
    // Linear symbols are stretched on both axes independently to fill the rectangle.
    double sx = R.width() / v->width, sy = R.height() / v->height;
    QRectF area = R;
    if (IsQRBarcode2D(E.BarcodeType)) {
        // Modules stay square: the symbol at the largest size that fits, centred.
        const double k = std::min(sx, sy);
        sx = sy = k;
        area = QRectF(0, 0, v->width * k, v->height * k);
        area.moveCenter(R.center());
    }
    const QRectF& R0 = area;
    P.save();
    P.setPen(Qt::NoPen);
    P.setBrush(ToQColor(E.BarColor));
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
        if (r->colour == 8) continue;  // white: the background is already there
        P.drawRect(QRectF(R0.x() + r->x * sx, R0.y() + r->y * sy, r->width * sx, r->height * sy));
    }
    // Strings are placed from R, not from the centred area: only linear symbols have them, because
    // Encode turns the text off for two-dimensional ones, and there both rectangles are equal.
    for (const zint_vector_string* s = v->strings; s; s = s->next) {
        QFont f = E.Font.ToQFont();
        // Font size follows the vertical scale and is at least 1, as Qt does not accept a pixel
        // size of zero.
        f.setPixelSize(std::max(1, int(std::lround(s->fsize * sy))));
        P.setFont(f);
        // The bars were drawn without a pen, and text needs one.
        P.setPen(ToQColor(E.Font.Color));
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s->text));
        const QFontMetricsF fm(f);
        const double w = fm.horizontalAdvance(text);
        double x = R.x() + s->x * sx;
        // libzint gives the anchor of the string: 0 is its centre, 2 its right end, and otherwise
        // x is already the left end that drawText expects.
        if (s->halign == 0) x -= w / 2;
        else if (s->halign == 2) x -= w;
        P.drawText(QPointF(x, R.y() + s->y * sy), text);
    }
    P.restore();
    return true;
}

void QRBarcodeDrawPreview(QPainter& Painter, const TQRElement& Element, const QRectF& Rect)
{
    QRBarcodeDraw(Painter, Element, Rect, QStringLiteral("123"), QStringLiteral("1"));
}

void RegisterQRBarcodePainter()
{
    SetQRBarcodePainter([](QPainter& P, const TQRElement& E, const QRectF& R, const QString& Content, const QString& AddOn) {
        const QString code = QRBarcodeText(E.BarcodeType, E.CheckFormat, E.NullsBefore, Content);
        // Only two-dimensional content can be empty here, since QRBarcodeText gives "0" for an
        // empty linear code. Blanks alone are not trimmed for these types and are encoded.
        if (IsQRBarcode2D(E.BarcodeType) && code.isEmpty()) return;  // no content, no symbol
        QString error;
        if (!QRBarcodeDraw(P, E, R, code, AddOn, &error))
            SaveToLog(QStringLiteral("PrintedForms"),
                      QStringLiteral("%1: штрихкод \"%2\" не напечатан: %3").arg(E.Name, code, error));
    });
}
