#include "cash/CashQRCode.h"

#include "core/Exceptions.h"
#include "scripting/Script.h"
#include "scripting/SynapseModule.h"
#include <QFile>
#include <QIODevice>
#include <memory>
#include <zint.h>

namespace {

void put16(QByteArray& b, int at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void put32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

QByteArray QRCodeBitmapFile(const QString& Code, int Scale, int Encoding, uint32_t BColor, uint32_t FColor)
{
    if (Scale < 1)
        Scale = 1;
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym)
        throw Exception(QStringLiteral("Не удалось создать QR-код"));
    sym->symbology = BARCODE_QRCODE;
    sym->input_mode = UNICODE_MODE;
    if (Encoding > 0)
        sym->eci = Encoding;
    const QByteArray data = Code.toUtf8();
    const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    if (rc >= ZINT_ERROR)
        throw Exception(QStringLiteral("Ошибка генерации QR-кода: ") + QString::fromLatin1(sym->errtxt));
    const int modules = sym->width, rows = sym->rows;
    const int w = modules * Scale, h = rows * Scale;
    const int stride = ((w + 31) / 32) * 4;  // 1 bit per pixel, rows padded to 4 bytes
    const int offset = 14 + 40 + 8;
    QByteArray b(offset + stride * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, uint32_t(offset));
    put32(b, 14, 40);
    put32(b, 18, uint32_t(w));
    put32(b, 22, uint32_t(h));
    put16(b, 26, 1);
    put16(b, 28, 1);
    put32(b, 34, uint32_t(stride * h));
    put32(b, 38, 2835);
    put32(b, 42, 2835);
    put32(b, 46, 2);
    // Palette: 0 the background, 1 the dark modules (blue, green, red, 0).
    const auto colour = [&b](int at, uint32_t c) {
        b[at] = char((c >> 16) & 0xFF);
        b[at + 1] = char((c >> 8) & 0xFF);
        b[at + 2] = char(c & 0xFF);
    };
    colour(54, BColor);
    colour(58, FColor);
    for (int y = 0; y < h; ++y) {
        const int row = y / Scale;
        char* line = b.data() + offset + (h - 1 - y) * stride;  // bottom-up
        for (int x = 0; x < w; ++x) {
            const int col = x / Scale;
            const bool dark = (sym->encoded_data[row][col / 8] >> (col % 8)) & 1;
            if (dark)
                line[x / 8] = char(line[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return b;
}

namespace {

uint32_t colourArg(TfsMethodHelper& H, int i, uint32_t def)
{
    const Variant v = H.Count() > i ? H.GetVParam(i) : Variant();
    return v.IsEmptyOrNull() ? def : uint32_t(v.ToInt64());
}

class TCallMethodQRCode : public TfsRTTIModule {
public:
    explicit TCallMethodQRCode(TfsScript* s) : TfsRTTIModule(s)
    {
        const QString cat = QStringLiteral("Barcodes /Kelmor");
        s->AddMethod(QStringLiteral("procedure GenerateQRCodeToStream(const Code :string; Stream :TStream; Scale :integer = 1; "
                                    "Encoding:integer=0; BColor :TColor = clWhite; FColor :TColor = clBlack)"),
                     &Methods, cat, QStringLiteral("Генерирует QR-код в Stream"));
        s->AddMethod(QStringLiteral("procedure GenerateQRCodeToFile(const Code :string; const Filename :string; Scale :integer = 1; "
                                    "Encoding:integer=0; BColor :TColor = clWhite; FColor :TColor = clBlack)"),
                     &Methods, cat, QStringLiteral("Генерирует QR-код в файл"));
    }

    static Variant Methods(TObject*, TfsClassVariable*, const QString& Name, TfsMethodHelper& H)
    {
        const QByteArray bmp = QRCodeBitmapFile(H.ParamStr(0), H.GetVParam(2).ToInt(), H.GetVParam(3).ToInt(),
                                                colourArg(H, 4, 0xFFFFFF), colourArg(H, 5, 0));
        if (Name == QLatin1String("GENERATEQRCODETOFILE")) {
            QFile f(H.ParamStr(1));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(H.ParamStr(1), f.errorString()));
            f.write(bmp);
        } else if (Name == QLatin1String("GENERATEQRCODETOSTREAM")) {
            auto* stream = dynamic_cast<IScriptStream*>(H.ParamObject(1));
            if (!stream || !stream->Device())
                throw Exception(QStringLiteral("Не указан поток для QR-кода"));
            stream->Device()->write(bmp);
        }
        return Variant();
    }
};

}  // namespace

void RegisterQRCodeScriptModule() { fsRegisterModule<TCallMethodQRCode>(QStringLiteral("TCallMethodQRCode")); }
