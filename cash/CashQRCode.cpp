/*
 * Draws QR codes with the Zint library as BMP files held in memory and offers them to scripts.
 * QRCodeBitmapFile does the drawing; the three script procedures send its bytes to a file, a
 * stream or a TBitmap object. TScriptBitmap keeps the BMP bytes as they are: Assign checks them
 * and caches the size, and Pixel decodes a colour on demand from the same bytes. Numbers in the
 * format are little-endian, so they pass through put16, put32 and le.
 */
#include "cash/CashQRCode.h"

#include "core/Exceptions.h"
#include "scripting/Script.h"
#include "scripting/SynapseModule.h"
#include <QFile>
#include <QIODevice>
#include <memory>
#include <zint.h>

namespace {

// Writes the low byte first, whatever the byte order of the machine: 0x1234 becomes 34 12. The
// bytes must already exist in b.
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

// Scale is the side of one module in pixels, raised to 1 if lower. An Encoding above 0 is passed
// on as the ECI number. The colours carry red in the lowest byte, so 0x0000FF is red. Throws when
// Zint cannot encode the text.
QByteArray QRCodeBitmapFile(const QString& Code, int Scale, int Encoding, uint32_t BColor, uint32_t FColor)
{
    if (Scale < 1)
        Scale = 1;
    // The custom deleter releases the symbol on each way out, including the exceptions below.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym)
        throw Exception(QStringLiteral("Не удалось создать QR-код"));
    sym->symbology = BARCODE_QRCODE;
    // In this mode Zint expects UTF-8, which is why the text is converted with toUtf8.
    sym->input_mode = UNICODE_MODE;
    if (Encoding > 0)
        sym->eci = Encoding;
    const QByteArray data = Code.toUtf8();
    const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    // Codes below ZINT_ERROR are warnings that still leave a usable symbol, so they are let
    // through.
    if (rc >= ZINT_ERROR)
        throw Exception(QStringLiteral("Ошибка генерации QR-кода: ") + QString::fromLatin1(sym->errtxt));
    const int modules = sym->width, rows = sym->rows;
    const int w = modules * Scale, h = rows * Scale;
    // Example: 25 modules at scale 3 make 75 pixels, (75 + 31) / 32 = 3 words, so 12 bytes a row.
    const int stride = ((w + 31) / 32) * 4;  // 1 bit per pixel, rows padded to 4 bytes
    // File header, info header and two palette entries of 4 bytes: the pixels begin at byte 62.
    const int offset = 14 + 40 + 8;
    // The zero fill does part of the work: header fields not set below stay 0, which includes "no
    // compression", and each pixel starts as palette index 0, the background.
    QByteArray b(offset + stride * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, uint32_t(offset));
    put32(b, 14, 40);
    put32(b, 18, uint32_t(w));
    // A positive height tells readers that the bottom row comes first, and the drawing loop below
    // relies on it.
    put32(b, 22, uint32_t(h));
    put16(b, 26, 1);
    put16(b, 28, 1);
    put32(b, 34, uint32_t(stride * h));
    // Resolution in pixels per metre, across and then down; 2835 is about 72 dots per inch.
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
            // Zint packs modules from the lowest bit, BMP packs pixels from the highest. At scale
            // 1, column 10 is read from byte 1 with mask 0x04 and written to byte 1 with mask
            // 0x20.
            const bool dark = (sym->encoded_data[row][col / 8] >> (col % 8)) & 1;
            if (dark)
                line[x / 8] = char(line[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return b;
}

namespace {
// Reads n bytes, at most 4, lowest first. The cast to uint8_t keeps a byte above 0x7F from being
// sign-extended. There is no range check, so the caller must know that at + n lies within b.
uint32_t le(const QByteArray& b, int at, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}
}  // namespace

// Takes over a BMP of 1, 8, 24 or 32 bits per pixel. All checks come before the first assignment,
// so a rejected picture leaves the old one in place.
void TScriptBitmap::Assign(const QByteArray& Bmp)
{
    // The two headers take 14 + 40 bytes; with fewer, the reads at fixed positions below would run
    // past the end.
    if (Bmp.size() < 54 || !Bmp.startsWith("BM"))
        throw Exception(QStringLiteral("Неверный формат изображения BMP"));
    const int w = int(le(Bmp, 18, 4)), h = int(le(Bmp, 22, 4)), bits = int(le(Bmp, 28, 2));
    // A negative height is valid and means that the top row is stored first; only 0 is refused.
    if (w <= 0 || h == 0 || (bits != 1 && bits != 8 && bits != 24 && bits != 32))
        throw Exception(QStringLiteral("Неверный формат изображения BMP"));
    const int stride = ((w * bits + 31) / 32) * 4;
    // The pixel rows must fit in the data, because Pixel indexes them without checking again. The
    // sum is done in 64 bits so that large header values do not wrap around.
    if (int64_t(le(Bmp, 10, 4)) + int64_t(stride) * std::abs(h) > Bmp.size())
        throw Exception(QStringLiteral("Неверный формат изображения BMP"));
    Data = Bmp;
    Width = w;
    Height = std::abs(h);
    BitCount = bits;
}

// Gives the colour with red in the lowest byte, or -1 for an empty picture or a point outside it.
int64_t TScriptBitmap::Pixel(int X, int Y) const
{
    if (Data.isEmpty() || X < 0 || Y < 0 || X >= Width || Y >= Height)
        return -1;
    const int stride = ((Width * BitCount + 31) / 32) * 4;
    // Height holds the absolute value, so the direction has to be read from the header again. With
    // 10 rows stored bottom-up, Y = 0 is row 9 of the data.
    const bool bottomUp = int32_t(le(Data, 22, 4)) > 0;
    const int row = bottomUp ? Height - 1 - Y : Y;
    const int at = int(le(Data, 10, 4)) + row * stride;
    // BMP stores blue, green, red. The bytes 00 80 FF come out as 0x0080FF.
    const auto rgb = [this](int p) { return int64_t(uint8_t(Data[p + 2])) | int64_t(uint8_t(Data[p + 1])) << 8 | int64_t(uint8_t(Data[p])) << 16; };
    if (BitCount == 24 || BitCount == 32)
        return rgb(at + X * (BitCount / 8));
    const int index = BitCount == 8 ? uint8_t(Data[at + X]) : (uint8_t(Data[at + X / 8]) >> (7 - X % 8)) & 1;
    // For 1 and 8 bits the value is an index into the palette, which follows the info header in
    // entries of 4 bytes. With a 40-byte header, index 1 is at 58, where QRCodeBitmapFile puts the
    // dark colour.
    return rgb(14 + int(le(Data, 14, 4)) + index * 4);
}

namespace {

// An argument that is left out, empty or null gives the default.
uint32_t colourArg(TfsMethodHelper& H, int i, uint32_t def)
{
    const Variant v = H.Count() > i ? H.GetVParam(i) : Variant();
    return v.IsEmptyOrNull() ? def : uint32_t(v.ToInt64());
}

// Declares the procedures and the TBitmap class to the script given to the constructor. The three
// procedures share one static handler, which tells them apart by name; the names arrive in
// capitals, so a new one must be compared in capitals too.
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
        s->AddMethod(QStringLiteral("procedure GenerateQRCodeToBMP(const Code :string; BMP :tBitmap; Scale :integer =1; "
                                    "Encoding :integer =0; BColor :TColor = clWhite; FColor :TColor = clBlack)"),
                     &Methods, cat, QStringLiteral("Генерирует QR-код в объект класса TBitmap"));
        addBitmapClass(s);
    }

    // TBitmap of scripts: made empty, filled by the QR procedure or loaded,
    // read by size and pixel, saved as a bitmap file.
    static void addBitmapClass(TfsScript* s)
    {
        TfsClassVariable* c = s->AddClass(QStringLiteral("TBitmap"), QStringLiteral("TPersistent"));
        c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TScriptBitmap*>(o) != nullptr; });
        c->AddConstructor(QStringLiteral("constructor Create"),
                          [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper&) -> Variant {
                              return Variant::FromObject(new TScriptBitmap());
                          });
        // Each property and method goes through this check, so a missing or foreign object gives a
        // script error instead of a null access.
        const auto bitmap = [](TObject* o) {
            auto* b = dynamic_cast<TScriptBitmap*>(o);
            if (!b)
                throw Exception(QStringLiteral("Не указано изображение"));
            return b;
        };
        c->AddProperty(QStringLiteral("Width"), QStringLiteral("Integer"),
                       [bitmap](TObject* o, TfsClassVariable*, const QString&) { return Variant(bitmap(o)->Width); });
        c->AddProperty(QStringLiteral("Height"), QStringLiteral("Integer"),
                       [bitmap](TObject* o, TfsClassVariable*, const QString&) { return Variant(bitmap(o)->Height); });
        c->AddProperty(QStringLiteral("Empty"), QStringLiteral("Boolean"),
                       [bitmap](TObject* o, TfsClassVariable*, const QString&) { return Variant(bitmap(o)->Data.isEmpty()); });
        c->AddProperty(QStringLiteral("Monochrome"), QStringLiteral("Boolean"),
                       [bitmap](TObject* o, TfsClassVariable*, const QString&) { return Variant(bitmap(o)->BitCount == 1); });
        c->AddIndexProperty(QStringLiteral("Pixels"), QStringLiteral("Integer, Integer"), QStringLiteral("TColor"),
                            [bitmap](TObject* o, TfsClassVariable*, const QString&, TfsMethodHelper& H) {
                                return Variant(bitmap(o)->Pixel(H.GetVParam(0).ToInt(), H.GetVParam(1).ToInt()));
                            },
                            true);
        // One handler for the four file and stream methods, again chosen by the name in capitals.
        // Saving an empty picture writes no bytes.
        const auto method = [bitmap](TObject* o, TfsClassVariable*, const QString& Name, TfsMethodHelper& H) -> Variant {
            TScriptBitmap* b = bitmap(o);
            if (Name == QLatin1String("SAVETOFILE")) {
                QFile f(H.ParamStr(0));
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(H.ParamStr(0), f.errorString()));
                f.write(b->Data);
            } else if (Name == QLatin1String("LOADFROMFILE")) {
                QFile f(H.ParamStr(0));
                if (!f.open(QIODevice::ReadOnly))
                    throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(H.ParamStr(0), f.errorString()));
                b->Assign(f.readAll());
            } else if (Name == QLatin1String("SAVETOSTREAM") || Name == QLatin1String("LOADFROMSTREAM")) {
                // Loading reads from the stream's current position to its end, so a script that
                // has just written to the stream must move back first.
                auto* stream = dynamic_cast<IScriptStream*>(H.ParamObject(0));
                if (!stream || !stream->Device())
                    throw Exception(QStringLiteral("Не указан поток для изображения"));
                if (Name == QLatin1String("SAVETOSTREAM"))
                    stream->Device()->write(b->Data);
                else
                    b->Assign(stream->Device()->readAll());
            }
            return Variant();
        };
        for (const char* m : {"procedure SaveToFile(const FileName: string)", "procedure LoadFromFile(const FileName: string)",
                              "procedure SaveToStream(Stream: TStream)", "procedure LoadFromStream(Stream: TStream)"})
            c->AddMethod(QString::fromLatin1(m), method);
    }

    // The picture is drawn before the target is opened, so a text that cannot be encoded does not
    // truncate an existing file. Parameter 1 is the target in all three procedures, and the others
    // keep the same positions.
    static Variant Methods(TObject*, TfsClassVariable*, const QString& Name, TfsMethodHelper& H)
    {
        const QByteArray bmp = QRCodeBitmapFile(H.ParamStr(0), H.GetVParam(2).ToInt(), H.GetVParam(3).ToInt(),
                                                colourArg(H, 4, 0xFFFFFF), colourArg(H, 5, 0));
        if (Name == QLatin1String("GENERATEQRCODETOFILE")) {
            QFile f(H.ParamStr(1));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(H.ParamStr(1), f.errorString()));
            f.write(bmp);
        } else if (Name == QLatin1String("GENERATEQRCODETOBMP")) {
            auto* bitmap = dynamic_cast<TScriptBitmap*>(H.ParamObject(1));
            if (!bitmap)
                throw Exception(QStringLiteral("Не указано изображение для QR-кода"));
            bitmap->Assign(bmp);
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

// The module class is private to its unnamed namespace, so this call is how the rest of the
// program makes it known to the script engine.
void RegisterQRCodeScriptModule() { fsRegisterModule<TCallMethodQRCode>(QStringLiteral("TCallMethodQRCode")); }
