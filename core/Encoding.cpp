/*
 * Converts text between QString and bytes in windows-1251, cp866, KOI8-R, UTF-8, UTF-16LE, UTF-7
 * and the ANSI page, and writes it in escaped forms for URLs, XHTML, JSON, hex and Base64. Three
 * tables of upper halves serve both directions: decoding looks a byte up, encoding uses reverse
 * tables built from them at first use. TEncoding chooses the conversion by its kind, and the text
 * stream functions take such an object or settle on an encoding themselves when given none. Stream
 * input for text, hashes, hex and Base64 passes through one block reader.
 */
#include "core/Encoding.h"
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <unistd.h>
#include <cerrno>

namespace {

// The name stands without "&" and ";" and in its exact case: "Dagger" and "dagger" are two
// characters. An entity gives a single code point.
struct HtmlEntity {
    const char* name;
    char32_t code;
};

// Upper halves (bytes 0x80 to 0xFF) of the single-byte code pages; the
// lower halves are ASCII.
const char16_t kHigh1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// The small letters lie in two stretches here, а to п from 0xA0 and р to я from 0xE0, with
// line-drawing characters between them. One offset cannot turn a letter's code into its byte, so
// the table is needed both ways.
const char16_t kHigh866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Letters follow the Latin ones they resemble, small before capital: 0xC1 is а and 0xE1 is А.
// Sorting the bytes therefore does not give the order of the Russian alphabet.
const char16_t kHighKoi8R[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A};

// Named character references of HTML 4 and XHTML 1, sorted by name.
const HtmlEntity kHtmlEntities[] = {
    {"AElig", 0x00C6}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2}, {"Agrave", 0x00C0}, {"Alpha", 0x0391},
    {"Aring", 0x00C5}, {"Atilde", 0x00C3}, {"Auml", 0x00C4}, {"Beta", 0x0392}, {"Ccedil", 0x00C7},
    {"Chi", 0x03A7}, {"Dagger", 0x2021}, {"Delta", 0x0394}, {"ETH", 0x00D0}, {"Eacute", 0x00C9},
    {"Ecirc", 0x00CA}, {"Egrave", 0x00C8}, {"Epsilon", 0x0395}, {"Eta", 0x0397}, {"Euml", 0x00CB},
    {"Gamma", 0x0393}, {"Iacute", 0x00CD}, {"Icirc", 0x00CE}, {"Igrave", 0x00CC}, {"Iota", 0x0399},
    {"Iuml", 0x00CF}, {"Kappa", 0x039A}, {"Lambda", 0x039B}, {"Mu", 0x039C}, {"Ntilde", 0x00D1}, {"Nu",
    0x039D}, {"OElig", 0x0152}, {"Oacute", 0x00D3}, {"Ocirc", 0x00D4}, {"Ograve", 0x00D2}, {"Omega",
    0x03A9}, {"Omicron", 0x039F}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"Ouml", 0x00D6}, {"Phi",
    0x03A6}, {"Pi", 0x03A0}, {"Prime", 0x2033}, {"Psi", 0x03A8}, {"Rho", 0x03A1}, {"Scaron", 0x0160},
    {"Sigma", 0x03A3}, {"THORN", 0x00DE}, {"Tau", 0x03A4}, {"Theta", 0x0398}, {"Uacute", 0x00DA},
    {"Ucirc", 0x00DB}, {"Ugrave", 0x00D9}, {"Upsilon", 0x03A5}, {"Uuml", 0x00DC}, {"Xi", 0x039E},
    {"Yacute", 0x00DD}, {"Yuml", 0x0178}, {"Zeta", 0x0396}, {"aacute", 0x00E1}, {"acirc", 0x00E2},
    {"acute", 0x00B4}, {"aelig", 0x00E6}, {"agrave", 0x00E0}, {"alefsym", 0x2135}, {"alpha", 0x03B1},
    {"amp", 0x0026}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x0027}, {"aring", 0x00E5}, {"asymp",
    0x2248}, {"atilde", 0x00E3}, {"auml", 0x00E4}, {"bdquo", 0x201E}, {"beta", 0x03B2}, {"brvbar",
    0x00A6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0x00E7}, {"cedil", 0x00B8}, {"cent", 0x00A2},
    {"chi", 0x03C7}, {"circ", 0x02C6}, {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0x00A9}, {"crarr",
    0x21B5}, {"cup", 0x222A}, {"curren", 0x00A4}, {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr",
    0x2193}, {"deg", 0x00B0}, {"delta", 0x03B4}, {"diams", 0x2666}, {"divide", 0x00F7}, {"eacute",
    0x00E9}, {"ecirc", 0x00EA}, {"egrave", 0x00E8}, {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp",
    0x2002}, {"epsilon", 0x03B5}, {"equiv", 0x2261}, {"eta", 0x03B7}, {"eth", 0x00F0}, {"euml", 0x00EB},
    {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x0192}, {"forall", 0x2200}, {"frac12", 0x00BD},
    {"frac14", 0x00BC}, {"frac34", 0x00BE}, {"frasl", 0x2044}, {"gamma", 0x03B3}, {"ge", 0x2265}, {"gt",
    0x003E}, {"hArr", 0x21D4}, {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute",
    0x00ED}, {"icirc", 0x00EE}, {"iexcl", 0x00A1}, {"igrave", 0x00EC}, {"image", 0x2111}, {"infin",
    0x221E}, {"int", 0x222B}, {"iota", 0x03B9}, {"iquest", 0x00BF}, {"isin", 0x2208}, {"iuml", 0x00EF},
    {"kappa", 0x03BA}, {"lArr", 0x21D0}, {"lambda", 0x03BB}, {"lang", 0x2329}, {"laquo", 0x00AB},
    {"larr", 0x2190}, {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A},
    {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt",
    0x003C}, {"macr", 0x00AF}, {"mdash", 0x2014}, {"micro", 0x00B5}, {"middot", 0x00B7}, {"minus",
    0x2212}, {"mu", 0x03BC}, {"nabla", 0x2207}, {"nbsp", 0x00A0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220B}, {"not", 0x00AC}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0x00F1}, {"nu",
    0x03BD}, {"oacute", 0x00F3}, {"ocirc", 0x00F4}, {"oelig", 0x0153}, {"ograve", 0x00F2}, {"oline",
    0x203E}, {"omega", 0x03C9}, {"omicron", 0x03BF}, {"oplus", 0x2295}, {"or", 0x2228}, {"ordf",
    0x00AA}, {"ordm", 0x00BA}, {"oslash", 0x00F8}, {"otilde", 0x00F5}, {"otimes", 0x2297}, {"ouml",
    0x00F6}, {"para", 0x00B6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x03C6},
    {"pi", 0x03C0}, {"piv", 0x03D6}, {"plusmn", 0x00B1}, {"pound", 0x00A3}, {"prime", 0x2032}, {"prod",
    0x220F}, {"prop", 0x221D}, {"psi", 0x03C8}, {"quot", 0x0022}, {"rArr", 0x21D2}, {"radic", 0x221A},
    {"rang", 0x232A}, {"raquo", 0x00BB}, {"rarr", 0x2192}, {"rceil", 0x2309}, {"rdquo", 0x201D},
    {"real", 0x211C}, {"reg", 0x00AE}, {"rfloor", 0x230B}, {"rho", 0x03C1}, {"rlm", 0x200F}, {"rsaquo",
    0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"scaron", 0x0161}, {"sdot", 0x22C5}, {"sect",
    0x00A7}, {"shy", 0x00AD}, {"sigma", 0x03C3}, {"sigmaf", 0x03C2}, {"sim", 0x223C}, {"spades",
    0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0x00B9},
    {"sup2", 0x00B2}, {"sup3", 0x00B3}, {"supe", 0x2287}, {"szlig", 0x00DF}, {"tau", 0x03C4}, {"there4",
    0x2234}, {"theta", 0x03B8}, {"thetasym", 0x03D1}, {"thinsp", 0x2009}, {"thorn", 0x00FE}, {"tilde",
    0x02DC}, {"times", 0x00D7}, {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0x00FA}, {"uarr",
    0x2191}, {"ucirc", 0x00FB}, {"ugrave", 0x00F9}, {"uml", 0x00A8}, {"upsih", 0x03D2}, {"upsilon",
    0x03C5}, {"uuml", 0x00FC}, {"weierp", 0x2118}, {"xi", 0x03BE}, {"yacute", 0x00FD}, {"yen", 0x00A5},
    {"yuml", 0x00FF}, {"zeta", 0x03B6}, {"zwj", 0x200D}, {"zwnj", 0x200C}};

// The caller subtracts 128 from the byte before indexing. windows-1251 leaves the switch and is
// returned at the end, so a value outside the enumeration gets that table too.
const char16_t* highTable(TCodePage cp)
{
    switch (cp) {
    case TCodePage::cp866: return kHigh866;
    case TCodePage::koi8r: return kHighKoi8R;
    case TCodePage::cp1251: break;
    }
    return kHigh1251;
}

// Reverse table: UTF-16 code unit -> byte, 0 meaning "not in the code page"
// (byte 0 itself is handled apart).
struct ReverseTable {
    // One byte for each UTF-16 unit, so any char16_t is a valid index. The braces zero the array,
    // and a unit that neither loop of the constructor reaches stays 0.
    std::array<uint8_t, 65536> bytes{};
    explicit ReverseTable(const char16_t* high)
    {
        for (int b = 1; b < 128; ++b) bytes[b] = uint8_t(b);
        // Inverts the upper half: in cp866 byte 0x80 holds U+0410, so bytes[0x0410] becomes 0x80.
        // A character entered twice in a table would keep the later byte.
        for (int b = 128; b < 256; ++b) bytes[high[b - 128]] = uint8_t(b);
    }
};

// All three tables are built at the first call, whichever page it asks for, and live until the
// program ends. C++ initialises such statics thread-safely, and they are read-only afterwards, so
// the reference may be kept.
const ReverseTable& reverseTable(TCodePage cp)
{
    static const ReverseTable t1251(kHigh1251);
    static const ReverseTable t866(kHigh866);
    static const ReverseTable tKoi(kHighKoi8R);
    switch (cp) {
    case TCodePage::cp866: return t866;
    case TCodePage::koi8r: return tKoi;
    case TCodePage::cp1251: break;
    }
    return t1251;
}

// Byte of one character, -1 when the code page lacks it.
int byteOf(char16_t ch, TCodePage cp)
{
    // Character 0 has to be answered here; the table gives 0 for it, which would come out as -1.
    if (ch == 0) return 0;
    const uint8_t b = reverseTable(cp).bytes[ch];
    return b ? b : -1;
}

QString latin1Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

constexpr const char* kHexDigits = "0123456789ABCDEF";

// Takes both cases of the letters. Callers must test for -1 before they combine two digits into a
// byte.
int encodingHexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Reads a stream: Size <= 0 the whole stream from position 0, else up to Size
// bytes from the current position; each block goes to sink.
template <class Sink>
bool readStream(QIODevice* stream, int64_t size, Sink&& sink)
{
    if (!stream) return false;
    constexpr int64_t kBlock = 1048576;
    if (size <= 0) {
        // A sequential device such as a pipe or socket cannot be rewound and is read from where it
        // stands.
        if (!stream->isSequential()) stream->seek(0);
        for (;;) {
            const QByteArray block = stream->read(kBlock);
            // An empty block stands for the end of the data and for a read error alike.
            if (block.isEmpty()) break;
            sink(block);
        }
    } else {
        int64_t left = size;
        while (left > 0) {
            const QByteArray block = stream->read(std::min(left, kBlock));
            // The stream may end before size bytes have come. What was read has already gone to
            // sink, and the result is still true: it tells only that there was a stream.
            if (block.isEmpty()) break;
            sink(block);
            // A read may give fewer bytes than asked for, so the size received is what counts.
            left -= block.size();
        }
    }
    return true;
}

// Size 0 makes readStream rewind a seekable stream, so a position set by the caller is not
// respected. A null stream gives an empty array.
QByteArray readAll(QIODevice* stream)
{
    QByteArray all;
    readStream(stream, 0, [&](const QByteArray& b) { all += b; });
    return all;
}

// Breaks stand between lines, with none after the last: 100 characters become 76, a CR LF and 24.
// The Base64 text of 57 bytes has just 76 characters and stays on one line.
QString withLineBreaks(const QByteArray& base64, bool deleteEOL)
{
    if (deleteEOL || base64.size() <= 76) return QString::fromLatin1(base64);
    QString out;
    out.reserve(base64.size() + base64.size() / 76 * 2);
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i) out += QLatin1String("\r\n");
        out += QLatin1String(base64.constData() + i, std::min<qsizetype>(76, base64.size() - i));
    }
    return out;
}

bool isValidUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error; a decoder with state would
    // hold it back for the next block.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns an object that converts when it is turned into a QString. Without this
    // variable hasError would be asked before a single byte had been looked at.
    const QString s = dec.decode(bytes);
    Q_UNUSED(s);
    return !dec.hasError();
}

// The Russian letters А..я with Ё and ё.
bool isRussianLetter(char16_t c)
{
    // Ё and ё lie outside the run from А to я in Unicode and need tests of their own.
    return (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;
}

}  // namespace

// ---------------------------------------------------------------- code pages

char16_t CodePageChar(unsigned char byte, TCodePage cp)
{
    return byte < 128 ? char16_t(byte) : highTable(cp)[byte - 128];
}

QByteArray EncodeCodePage(const QString& text, TCodePage cp)
{
    // One byte for each UTF-16 unit at most: written in place, cut to size at the end.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    qsizetype n = 0;
    // Fetched once before the loop; calling byteOf would go through the statics and the switch
    // again for each character.
    const ReverseTable& rev = reverseTable(cp);
    const QChar* src = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = src[i].unicode();
        if (c == 0) {
            d[n++] = '\0';
            continue;
        }
        // c is not 0 here, so a 0 from the table can only mean that the code page lacks the
        // character.
        const uint8_t b = rev.bytes[c];
        if (b) {
            d[n++] = char(b);
        } else {
            d[n++] = '?';
            // One "?" for a whole surrogate pair.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && src[i + 1].isLowSurrogate()) ++i;
        }
    }
    out.truncate(n);
    return out;
}

QString DecodeCodePage(const QByteArray& bytes, TCodePage cp)
{
    // One look-up per byte over the whole byte range: no branch between the
    // Latin and the national letters, which alternate in Russian text.
    struct Full {
        std::array<char16_t, 256> chars{};
        explicit Full(const char16_t* high)
        {
            for (int b = 0; b < 128; ++b) chars[b] = char16_t(b);
            for (int b = 128; b < 256; ++b) chars[b] = high[b - 128];
        }
    };
    // Built at the first call and shared by later ones. The upper halves come from the same tables
    // that ReverseTable inverts, so the two directions agree.
    static const Full f1251(kHigh1251), f866(kHigh866), fKoi(kHighKoi8R);
    const char16_t* table = cp == TCodePage::cp866 ? f866.chars.data() : cp == TCodePage::koi8r ? fKoi.chars.data() : f1251.chars.data();
    const qsizetype n = bytes.size();
    QString out(n, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    // The bytes must be read as unsigned: plain char may be signed, and 0xC0 would then index
    // before the start of the table.
    const unsigned char* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < n; ++i) d[i] = table[src[i]];
    return out;
}

// Names are compared trimmed and without regard to case. cp is written only on success, so a
// caller may set a default beforehand and ignore the result.
bool CodePageByName(const QString& name, TCodePage& cp)
{
    const QString n = name.trimmed().toLower();
    if (n == u"windows-1251" || n == u"cp1251" || n == u"1251" || n == u"win1251" || n == u"x-cp1251") {
        cp = TCodePage::cp1251;
        return true;
    }
    if (n == u"cp866" || n == u"ibm866" || n == u"866" || n == u"dos-866" || n == u"csibm866") {
        cp = TCodePage::cp866;
        return true;
    }
    if (n == u"koi8-r" || n == u"koi8r" || n == u"koi8_r" || n == u"cskoi8r" || n == u"20866") {
        cp = TCodePage::koi8r;
        return true;
    }
    return false;
}

QByteArray TEncoding::GetBytes(const QString& text) const
{
    switch (m_kind) {
    case Kind::SingleByte: return EncodeCodePage(text, m_cp);
    case Kind::Ansi: return StringToAnsi(text);
    case Kind::UTF8: return text.toUtf8();
    case Kind::UTF16LE: {
        QByteArray out(text.size() * 2, Qt::Uninitialized);
        // The byte order is little-endian on any host, and no byte order mark is put in front.
        qToLittleEndian<char16_t>(text.utf16(), text.size(), out.data());
        return out;
    }
    }
    return {};
}

QString TEncoding::GetString(const QByteArray& bytes) const
{
    switch (m_kind) {
    case Kind::SingleByte: return DecodeCodePage(bytes, m_cp);
    case Kind::Ansi: return AnsiToString(bytes);
    case Kind::UTF8: return QString::fromUtf8(bytes);
    case Kind::UTF16LE: {
        // Two bytes make one unit, so an odd last byte is dropped. A byte order mark, if present,
        // stays in the text as U+FEFF.
        QString out(bytes.size() / 2, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(bytes.constData(), out.size(), out.data());
        return out;
    }
    }
    return {};
}

// The ANSI name is asked from the codec; the others are fixed. Those of the three code pages are
// among the names CodePageByName accepts, so a name can be turned back into its page.
QString TEncoding::EncodingName() const
{
    switch (m_kind) {
    case Kind::SingleByte:
        switch (m_cp) {
        case TCodePage::cp866: return QStringLiteral("cp866");
        case TCodePage::koi8r: return QStringLiteral("koi8-r");
        case TCodePage::cp1251: break;
        }
        return QStringLiteral("windows-1251");
    case Kind::Ansi: return AnsiCodecName();
    case Kind::UTF8: return QStringLiteral("utf-8");
    case Kind::UTF16LE: return QStringLiteral("utf-16le");
    }
    return {};
}

// The object is a function-level static: the pointer is never null, is the same at each call,
// stays valid until the program ends and must not be deleted. The same holds for the accessors
// that follow.
const TEncoding* TEncoding::UTF8()
{
    static const TEncoding e(Kind::UTF8);
    return &e;
}

const TEncoding* TEncoding::Unicode()
{
    static const TEncoding e(Kind::UTF16LE);
    return &e;
}

const TEncoding* TEncoding::ANSI()
{
    static const TEncoding e(Kind::Ansi);
    return &e;
}

// The page is fixed here and served by the tables above, while ANSI() hands the work to the ANSI
// codec.
const TEncoding* GetEncoding1251()
{
    static const TEncoding e(TEncoding::Kind::SingleByte, TCodePage::cp1251);
    return &e;
}

const TEncoding* GetEncoding866()
{
    static const TEncoding e(TEncoding::Kind::SingleByte, TCodePage::cp866);
    return &e;
}

const TEncoding* GetEncodingKoi8R()
{
    static const TEncoding e(TEncoding::Kind::SingleByte, TCodePage::koi8r);
    return &e;
}

// Each UTF-8 byte becomes one character from U+0000 to U+00FF: "я" turns into U+00D1 U+008F. The
// result is bytes carried in a string, and UTF8ToString takes it back.
QString StringToUTF8(const QString& Source)
{
    return QString::fromLatin1(Source.toUtf8());
}

// ConvertInitialBom keeps a leading byte order mark as U+FEFF instead of swallowing it. Stateless
// turns a sequence cut off at the end into a replacement character.
QString UTF8ToString(const QByteArray& Source)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return dec.decode(Source);
}

// Undoes StringToUTF8. Characters up to U+00FF are gathered in run and decoded together, because a
// UTF-8 sequence may span several of them.
QString UTF8ToString(const QString& Source)
{
    QString out;
    QByteArray run;
    for (QChar c : Source) {
        if (c.unicode() <= 0xFF) {
            run.append(char(c.unicode()));
        } else {
            // Not a byte: the pending bytes end here and the character counts
            // as one bad unit.
            out += UTF8ToString(run);
            run.clear();
            out += QChar(QChar::ReplacementCharacter);
        }
    }
    // The last run has no character after it to close it, so it is decoded here.
    out += UTF8ToString(run);
    return out;
}

QString ConversionString(const QString& Str, ConversionTypes Conversion)
{
    switch (Conversion) {
    // The text goes through the ANSI page first, is then encoded as cp866, and those bytes are
    // read as if they were ANSI. With windows-1251 as the ANSI page, "А" has the cp866 byte 0x80
    // and comes out as "Ђ".
    case ctAnsi2OEM: {
        const QString ansi = AnsiToString(StringToAnsi(Str));
        return AnsiToString(EncodeCodePage(ansi, TCodePage::cp866));
    }
    // The opposite way: the ANSI bytes of the text are taken for cp866, and the result is passed
    // through the ANSI page once more.
    case ctOem2ANSI: {
        const QString oem = DecodeCodePage(StringToAnsi(Str), TCodePage::cp866);
        return AnsiToString(StringToAnsi(oem));
    }
    // Changes Russian letters alone. "А" has the KOI8-R byte 0xE1, which in windows-1251 is "б",
    // so "б" is written. KOI8-R holds every letter that passes the test, so byteOf cannot give -1
    // before the cast.
    case ctAnsi2Koi8: {
        QString out = Str;
        for (QChar& c : out)
            if (isRussianLetter(c.unicode()))
                c = QChar(CodePageChar(static_cast<unsigned char>(byteOf(c.unicode(), TCodePage::koi8r)),
                                       TCodePage::cp1251));
        return out;
    }
    case ctKoi82Ansi: {
        // The reverse: the character whose windows-1251 byte is a letter's
        // KOI8-R byte becomes that letter.
        static const std::array<char16_t, 256> back = [] {
            std::array<char16_t, 256> t{};
            for (int b = 128; b < 256; ++b) {
                const char16_t letter = CodePageChar(uint8_t(b), TCodePage::koi8r);
                if (isRussianLetter(letter)) t[b] = letter;
            }
            return t;
        }();
        QString out = Str;
        for (QChar& c : out) {
            // For "б" the byte is 0xE1, and back[0xE1] is "А". Bytes whose KOI8-R character is no
            // Russian letter have 0 in back and leave the character alone; the test for 128 keeps
            // -1 from being used as an index.
            const int b = byteOf(c.unicode(), TCodePage::cp1251);
            if (b >= 128 && back[b]) c = QChar(back[b]);
        }
        return out;
    }
    case ctAnsi2UTF8: return Str;
    // Str holds UTF-8 bytes that were read as ANSI text: encoding it to ANSI recovers the bytes,
    // which are then decoded as UTF-8.
    case ctUTF82Ansi: return QString::fromUtf8(StringToAnsi(Str));
    // Takes the characters themselves as byte values, where the case above goes through the ANSI
    // page.
    case ctUTF82String: return UTF8ToString(Str);
    case ctString2UTF8: return StringToUTF8(Str);
    case ctNone: break;
    }
    return Str;
}

// The page is windows-1251, in spite of the name: "А" gives 0xC0. A character missing from it
// gives the code of "?", which the caller cannot tell from a real question mark.
uint8_t GetOrdASCII(QChar ch)
{
    const int b = byteOf(ch.unicode(), TCodePage::cp1251);
    return b < 0 ? uint8_t('?') : uint8_t(b);
}

uint8_t GetOrd866(QChar ch)
{
    const int b = byteOf(ch.unicode(), TCodePage::cp866);
    return b < 0 ? uint8_t('?') : uint8_t(b);
}

uint8_t GetOrdKoi8(QChar ch)
{
    const int b = byteOf(ch.unicode(), TCodePage::koi8r);
    return b < 0 ? uint8_t('?') : uint8_t(b);
}

// Gives the number of bytes written, which may differ from the number of characters, or -1.
// Writing starts at the descriptor's current position, and the descriptor stays open. An unknown
// type is written as windows-1251.
int64_t FileWriteString(int Handle, const QString& Text, TFileWriteStringTypes StringType)
{
    QByteArray bytes;
    switch (StringType) {
    case wstUnicode: bytes = TEncoding::Unicode()->GetBytes(Text); break;
    case wstUTF8: bytes = Text.toUtf8(); break;
    case wst866: bytes = EncodeCodePage(Text, TCodePage::cp866); break;
    case wstKoi8: bytes = EncodeCodePage(Text, TCodePage::koi8r); break;
    case wstASCII:
    default: bytes = EncodeCodePage(Text, TCodePage::cp1251); break;
    }
    if (Handle < 0) return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each turn goes on from done.
        const ssize_t n = ::write(Handle, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A signal broke in before anything was written, so the same piece is tried again. Any
            // other error gives up, though earlier pieces may already have been written.
            if (errno == EINTR) continue;
            return -1;
        }
        done += n;
    }
    return done;
}

// A null Encoding means ANSI. With Append nothing is moved or cleared, and the bytes go in where
// the stream stands.
bool StringToStream(const QString& Text, QIODevice* Stream, const TEncoding* Encoding, bool Append)
{
    if (!Stream) return false;
    const QByteArray bytes = (Encoding ? Encoding : TEncoding::ANSI())->GetBytes(Text);
    if (!Append) {
        if (auto* buf = qobject_cast<QBuffer*>(Stream)) {
            // The array is emptied directly, which does not move the buffer's position; without
            // the seek the new text would start at the old offset.
            buf->buffer().clear();
            buf->seek(0);
        } else if (auto* file = qobject_cast<QFileDevice*>(Stream)) {
            // Cutting the file to nothing keeps the end of a longer old content from staying
            // behind the new text.
            if (!file->resize(0)) return false;
            file->seek(0);
        } else if (!Stream->isSequential()) {
            // QIODevice offers no call that shortens its content, so here the text is written over
            // the start of the old one.
            Stream->seek(0);
        }
    }
    constexpr qsizetype kBlock = 1048576;
    for (qsizetype i = 0; i < bytes.size(); i += kBlock) {
        const qsizetype n = std::min(kBlock, bytes.size() - i);
        // A short write counts as failure; the blocks before it remain in the stream.
        if (Stream->write(bytes.constData() + i, n) != n) return false;
    }
    return true;
}

// A given Encoding is obeyed without looking at the bytes. Otherwise the guess goes from strict to
// loose: plain ASCII, then valid UTF-8, then ANSI. ANSI has to come last, because Russian text in
// a single-byte page is seldom valid UTF-8, while UTF-8 bytes may well be readable in such a page.
QString StreamToString(QIODevice* Stream, const TEncoding* Encoding)
{
    const QByteArray bytes = readAll(Stream);
    if (bytes.isEmpty()) return {};
    if (Encoding) return Encoding->GetString(bytes);
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    // ASCII bytes mean the same in UTF-8, so the trial decoding can be spared.
    if (ascii) return QString::fromLatin1(bytes);
    if (isValidUtf8(bytes)) {
        QString s = QString::fromUtf8(bytes);
        if (s.startsWith(QChar(0xFEFF))) s.remove(0, 1);
        return s;
    }
    return AnsiToString(bytes);
}

// ---------------------------------------------------------------- hex

QString ByteToHex(uint8_t Value)
{
    const QChar d[2] = {QChar(kHexDigits[Value >> 4]), QChar(kHexDigits[Value & 15])};
    return QString(d, 2);
}

// Short text is padded on the left, so "A" gives 10 and an empty one 0. Characters after the
// second are ignored, and a character that is no hex digit gives 0, just as "00" does.
uint8_t HexToByte(const QString& Value)
{
    QString v = Value;
    while (v.size() < 2) v.prepend(QLatin1Char('0'));
    const int hi = encodingHexValue(v.at(0));
    const int lo = encodingHexValue(v.at(1));
    if (hi < 0 || lo < 0) return 0;
    return uint8_t(hi * 16 + lo);
}

// The digits are those of the ANSI bytes, so they depend on that page. The delimiter is one blank
// between bytes, which HexToString takes out again.
QString StringToHex(const QString& Value, bool InsertDelimiter)
{
    const QByteArray bytes = StringToAnsi(Value);
    if (!InsertDelimiter) return latin1Hex(bytes);
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString HexToString(const QString& Value)
{
    QString digits = Value;
    digits.remove(QLatin1Char(' '));
    // The halving leaves out an odd last digit.
    QByteArray bytes(digits.size() / 2, ' ');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = encodingHexValue(digits.at(2 * i));
        const int lo = encodingHexValue(digits.at(2 * i + 1));
        // The first pair that is not hex ends the reading; the bytes from there on keep the blanks
        // they were filled with.
        if (hi < 0 || lo < 0) break;
        bytes[i] = char(hi * 16 + lo);
    }
    return AnsiToString(bytes);
}

QString StreamToHex(QIODevice* Stream)
{
    return latin1Hex(readAll(Stream));
}

QString UnicodeEscapeChar(QChar ch)
{
    const char16_t u = ch.unicode();
    const QChar d[6] = {QLatin1Char('\\'), QLatin1Char('u'), QChar(kHexDigits[(u >> 12) & 15]),
                        QChar(kHexDigits[(u >> 8) & 15]), QChar(kHexDigits[(u >> 4) & 15]), QChar(kHexDigits[u & 15])};
    return QString(d, 6);
}

QString EscapeCharsAsUnicode(const QString& Text, const QString& Chars)
{
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        // An empty Chars escapes the whole text. Otherwise a character above U+00FF goes through
        // as it is, even when Chars lists it.
        const bool escape = Chars.isEmpty() || (c.unicode() <= 0xFF && Chars.contains(c));
        if (escape) out += UnicodeEscapeChar(c);
        else out += c;
    }
    return out;
}

// ---------------------------------------------------------------- web text

QString URLString(const QString& Value)
{
    static const char kKeep[] = "\"@$-_.&+!*'(),;/#?:";
    // Escaping goes byte by byte over UTF-8: "ж" is D0 B6 and gives "%D0%B6". "%" is not among the
    // kept characters, so text that is already escaped is escaped again.
    const QByteArray bytes = Value.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        const bool digit = b >= '0' && b <= '9';
        // b is tested before strchr because strchr also finds the closing zero of kKeep; a zero
        // byte would pass as kept instead of giving "%00".
        if (letter || digit || (b && std::strchr(kKeep, b))) {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += ByteToHex(b);
        }
    }
    return out;
}

QString URLEncodeForm(const QString& Value)
{
    // The search below is given the length 11, which leaves out the closing zero, so U+0000 does
    // not count as listed.
    static const char16_t kEscaped[] = u"\n\r\"#%&'*+<>";
    QString out;
    out.reserve(Value.size() * 3);
    for (QChar c : Value) {
        const char16_t u = c.unicode();
        if (u == ' ') {
            out += QLatin1Char('+');
        } else if (std::char_traits<char16_t>::find(kEscaped, 11, u)) {
            out += QLatin1Char('%');
            // The listed characters are ASCII, so the cast to a byte loses nothing.
            out += ByteToHex(uint8_t(u));
        } else if (u >= 0x402) {
            out += QLatin1Char('%');
            out += QString::number(u, 16).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// The Punycode algorithm of RFC 3492 for one label, without the "xn--" prefix. ASCII characters go
// first, then a "-", then the places and codes of the others as numbers of varying length:
// "bücher" gives "bcher-kva". False means that delta has left 32 bits; out then holds a partial
// text and must not be used.
bool PunycodeEncode(const QString& label, QString& out)
{
    constexpr uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700, initialBias = 72, initialN = 128;
    // Code points are needed, not UTF-16 units: a surrogate pair counts as one character in the
    // places reckoned below.
    const QList<uint> input = label.toUcs4();
    // Sets the bias for the next number from the size of the last, so that numbers of like size
    // take few digits. The first delta is usually far larger than the later ones and is divided by
    // 700: for "bücher" 745 becomes 1, and the bias falls from 72 to 0.
    auto adapt = [](uint64_t delta, uint64_t numPoints, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / numPoints;
        uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return uint32_t(k + (base - tmin + 1) * delta / (delta + skew));
    };
    auto digit = [](uint32_t d) { return QLatin1Char(char(d < 26 ? 'a' + d : '0' + d - 26)); };

    out.clear();
    for (uint c : input)
        if (c < 0x80) out += QLatin1Char(char(c));
    const uint64_t b = out.size();
    uint64_t h = b;
    if (b > 0) out += QLatin1Char('-');
    uint64_t n = initialN, delta = 0;
    uint32_t bias = initialBias;
    while (h < uint64_t(input.size())) {
        // Each round takes the smallest code not yet handled and places all its occurrences in the
        // order of the text.
        uint64_t m = UINT64_MAX;
        for (uint c : input)
            if (c >= n && c < m) m = c;
        // Going from n to m skips whole rounds of h + 1 places. For "bücher" this adds (252 - 128)
        // * 6 = 744, and the "b" before "ü" then makes it 745.
        delta += (m - n) * (h + 1);
        if (delta > 0xFFFFFFFFull) return false;
        n = m;
        for (uint c : input) {
            if (c < n && ++delta > 0xFFFFFFFFull) return false;
            if (c == n) {
                uint64_t q = delta;
                // Digits go out lowest first, and one below its threshold t, which lies between 1
                // and 26, ends the number. With bias 72, 745 gives the digits 10, 21 and 0, that
                // is "kva".
                for (uint32_t k = base;; k += base) {
                    const uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
                    if (q < t) break;
                    out += digit(uint32_t(t + (q - t) % (base - t)));
                    q = (q - t) / (base - t);
                }
                out += digit(uint32_t(q));
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        // The round is done: delta steps past its last place and n to the next code, so the codes
        // in the next round are reckoned from there.
        ++delta;
        ++n;
    }
    return true;
}

// Lower case comes first, because Punycode keeps codes as they are and "Ж" and "ж" would give
// different labels. "ß" and "ς" are replaced and the two joiners dropped, as in IDNA 2003. Each
// part between dots is then encoded by itself.
QString URLToIDNA(const QString& URL)
{
    QString s = URL.toLower();
    s.replace(QChar(0x00DF), QLatin1String("ss"));
    s.replace(QChar(0x03C2), QChar(0x03C3));
    s.remove(QChar(0x200D));
    s.remove(QChar(0x200C));
    QStringList labels = s.split(QLatin1Char('.'));
    for (QString& label : labels) {
        const bool ascii = std::all_of(label.cbegin(), label.cend(), [](QChar c) { return c.unicode() < 0x80; });
        // ASCII labels have to be passed over, since PunycodeEncode would add a "-" to them: "ru"
        // would become "xn--ru-".
        if (ascii) continue;
        QString code;
        // A label that cannot be encoded stays in its own letters.
        if (PunycodeEncode(label, code)) label = QLatin1String("xn--") + code;
    }
    return labels.join(QLatin1Char('.'));
}

QString EncodeXHTML(const QString& ASource)
{
    QString s = ASource;
    // "&" must be replaced first; later it would also hit the entities just written and turn
    // "&lt;" into "&amp;lt;".
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    s.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return s;
}

namespace {

// The search compares bytes with strcmp, so kHtmlEntities must stay in byte order, capitals before
// small letters; a name out of place may not be found. The longest name has 8 characters, and a
// longer one would need a higher limit here.
bool lookupEntity(const QString& name, char32_t& code)
{
    if (name.isEmpty() || name.size() > 8) return false;
    // Characters outside Latin-1 become "?", which no name in the table contains.
    const QByteArray key = name.toLatin1();
    const auto begin = std::begin(kHtmlEntities), end = std::end(kHtmlEntities);
    const auto it = std::lower_bound(begin, end, key, [](const HtmlEntity& e, const QByteArray& k) {
        return std::strcmp(e.name, k.constData()) < 0;
    });
    if (it == end || key != it->name) return false;
    code = it->code;
    return true;
}

// The "#" is required for hex alone: "#65", "#x41" and "65" all give "A". code is written only on
// success.
bool numericEntity(const QString& inside, char32_t& code)
{
    QString s = inside;
    bool hashed = false;
    if (s.startsWith(QLatin1Char('#'))) {
        s.remove(0, 1);
        hashed = true;
    }
    int radix = 10;
    if (hashed && (s.startsWith(QLatin1Char('x')) || s.startsWith(QLatin1Char('X')))) {
        s.remove(0, 1);
        radix = 16;
    }
    // Eight digits fit into 32 bits in either radix; leading zeros count towards the limit.
    if (s.isEmpty() || s.size() > 8) return false;
    for (QChar c : s)
        if (radix == 10 ? !(c >= u'0' && c <= u'9') : encodingHexValue(c) < 0) return false;
    bool ok = false;
    const uint v = s.toUInt(&ok, radix);
    // Zero, the surrogates and values past U+10FFFF are refused, and DecodeXHtml then leaves the
    // source text as it stands.
    if (!ok || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    code = v;
    return true;
}

}  // namespace

QString DecodeXHtml(const QString& ASource)
{
    // One pass: the text an entity stands for is never decoded again, so
    // "&amp;lt;" gives "&lt;" and "&amp;#65;" gives "&#65;".
    QString out;
    out.reserve(ASource.size());
    qsizetype i = 0;
    while (i < ASource.size()) {
        const QChar c = ASource.at(i);
        if (c == u'&') {
            const qsizetype semi = ASource.indexOf(QLatin1Char(';'), i + 1);
            // Between 1 and 11 characters may stand between "&" and ";", so an "&" in running text
            // is not paired with a distant semicolon.
            if (semi > i + 1 && semi - i <= 12) {
                const QString inside = ASource.mid(i + 1, semi - i - 1);
                char32_t code = 0;
                if (lookupEntity(inside, code)) {
                    // The name "nbsp" gives a plain blank, while "&#160;" takes the numeric way
                    // and stays U+00A0.
                    out += code == 0xA0 ? QString(QLatin1Char(' ')) : QString::fromUcs4(&code, 1);
                    i = semi + 1;
                    continue;
                }
                if (numericEntity(inside, code)) {
                    out += QString::fromUcs4(&code, 1);
                    i = semi + 1;
                    continue;
                }
            }
        }
        // Without a match the "&" alone is copied and the scan goes on right after it, so an
        // entity starting there is still found: "&&lt;" gives "&<".
        out += c;
        ++i;
    }
    return out;
}

// ---------------------------------------------------------------- hashes, ids, Base64

QString CalcStreamHash(QIODevice* Stream, QCryptographicHash& Hash, int64_t Size, bool UseHexEncoding)
{
    // Hash may have been used before, and its earlier data would enter the digest without the
    // reset. Blocks are added one by one, so a large stream is not held in memory as a whole.
    Hash.reset();
    readStream(Stream, Size, [&](const QByteArray& b) { Hash.addData(b); });
    const QByteArray digest = Hash.result();
    return UseHexEncoding ? latin1Hex(digest) : QString::fromLatin1(digest.toBase64());
}

QString GetHashSHA256(QIODevice* Stream, int64_t Size, bool UseHexEncoding)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return CalcStreamHash(Stream, hash, Size, UseHexEncoding);
}

// Not a cryptographic digest. The value depends on SectionsCount as well as on the text, so values
// can be compared only for the same count; 0 acts as 1 and 9 as 7.
int64_t GetHashZN(const QString& Value, int SectionsCount)
{
    // Each section is an FNV-1a pass over the UTF-16 text with its own seed;
    // the sections are folded into one 64-bit value at different rotations.
    const int sections = std::clamp(SectionsCount, 1, 7);
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t result = 0;
    for (int s = 0; s < sections; ++s) {
        // s + 1 keeps the factor from being 0, so the first section also starts from a seed other
        // than the usual FNV one.
        uint64_t h = 0xCBF29CE484222325ull ^ (uint64_t(s + 1) * 0x9E3779B97F4A7C15ull);
        for (QChar c : Value) {
            // Both bytes of the unit go in, the low one first, each followed by its own
            // multiplication.
            h ^= c.unicode() & 0xFF;
            h *= kPrime;
            h ^= c.unicode() >> 8;
            h *= kPrime;
        }
        const int rot = (s * 9) % 64;
        // The rotations are 0, 9, 18 and so on up to 54. Zero is taken apart because shifting a
        // 64-bit value by 64 is undefined.
        result ^= rot ? (h << rot) | (h >> (64 - rot)) : h;
    }
    // The top bit becomes the sign, so negative results are normal.
    return int64_t(result);
}

QString CreateGUIDString(bool WithBrackets)
{
    return QUuid::createUuid().toString(WithBrackets ? QUuid::WithBraces : QUuid::WithoutBraces).toUpper();
}

// Blanks around the text are allowed, braces are not: what CreateGUIDString gives with brackets
// does not pass.
bool IsValidGUID(const QString& Text)
{
    static const QRegularExpression re(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return re.match(Text.trimmed()).hasMatch();
}

QString EncodeString(const QString& Value, bool DeleteEOL)
{
    return withLineBreaks(Value.toUtf8().toBase64(), DeleteEOL);
}

// fromBase64 skips characters outside its alphabet by default, so the line breaks of EncodeString
// do no harm. The bytes are taken as UTF-8; for other data DecodeStringToStream hands them over
// undecoded.
QString DecodeString(const QString& ValueBase64)
{
    return QString::fromUtf8(QByteArray::fromBase64(ValueBase64.toLatin1()));
}

QString EncodeBytesBase64(const QByteArray& Bytes, bool DeleteEOL)
{
    return withLineBreaks(Bytes.toBase64(), DeleteEOL);
}

QString EncodeStreamToBase64(QIODevice* Stream, bool DeleteEOL)
{
    return withLineBreaks(readAll(Stream).toBase64(), DeleteEOL);
}

// The bytes go in at the stream's current position, with nothing cleared or rewound. A short write
// gives false.
bool DecodeStringToStream(const QString& ValueBase64, QIODevice* OutStream)
{
    if (!OutStream) return false;
    const QByteArray bytes = QByteArray::fromBase64(ValueBase64.toLatin1());
    return OutStream->write(bytes) == bytes.size();
}

// Looks at length and alphabet and decodes nothing, so a plain word such as "test" passes.
bool IsBase64Str(const QString& Text)
{
    if (Text.isEmpty()) return false;
    const QString t = Text.trimmed();
    if (t.size() % 4 != 0) return false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                        u == '/' || u == '=' || u == ' ' || u == '\t' || u == '\r' || u == '\n';
        if (!ok) return false;
    }
    return true;
}

// ---------------------------------------------------------------- JSON

QString GetJSONPairValue(const QJsonObject* JSONValue, const QString& Name, bool RaiseErrors)
{
    if (!JSONValue) {
        if (RaiseErrors) throw Exception(QStringLiteral("Объект JSON не проинициализирован"));
        return {};
    }
    const auto it = JSONValue->constFind(Name);
    if (it == JSONValue->constEnd()) {
        if (RaiseErrors) throw Exception(QStringLiteral("В выражении JSON не найден элемент ") + Name);
        return {};
    }
    const QJsonValue v = it.value();
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Double: {
        // Whole numbers keep every digit (64-bit identifiers).
        const QVariant var = v.toVariant();
        // Above 2 to the power 53 a double can no longer hold each whole number, so such a value
        // has to be taken out as an integer.
        if (var.typeId() == QMetaType::LongLong) return QString::number(v.toInteger());
        // Gives the fewest digits that read back as the same double, so 0.1 stays "0.1".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Object:
    // Nested values give an empty text and no exception, even with RaiseErrors.
    case QJsonValue::Array: return {};
    case QJsonValue::Undefined: break;
    }
    if (RaiseErrors) throw Exception(QStringLiteral("В выражении JSON неверно прочитан элемент ") + Name);
    return {};
}

// RaiseErrors covers the parsing alone: a name that is not there, or a document that is not an
// object, gives an empty text.
QString GetJSONStrValue(const QString& Text, const QString& Name, bool RaiseErrors)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(Text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError) {
        if (RaiseErrors) throw Exception(QStringLiteral("Ошибка парсинга выражения JSON"));
        return {};
    }
    if (!doc.isObject()) return {};
    const QJsonObject obj = doc.object();
    return GetJSONPairValue(&obj, Name, false);
}

// Gives the inside of a JSON string without the quotes around it. "/" is escaped too, which JSON
// allows but does not require.
QString EscapeString(const QString& Value)
{
    QString out;
    out.reserve(Value.size() + 8);
    for (QChar c : Value) {
        switch (c.unicode()) {
        case '\b': out += QLatin1String("\\b"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '/': out += QLatin1String("\\/"); break;
        case '\\': out += QLatin1String("\\\\"); break;
        default:
            if (c.unicode() < 32) out += UnicodeEscapeChar(c);
            else out += c;
        }
    }
    return out;
}

// Leaves the escaping to Qt's JSON writer. The value is wrapped in an array of one element because
// a QJsonDocument is made from an array or object, not from a bare string.
QString EscapeJSonString(const QString& Value, bool DeleteBrackets)
{
    const QByteArray json = QJsonDocument(QJsonArray{Value}).toJson(QJsonDocument::Compact);
    // ["..."]: the literal sits between the brackets.
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    if (DeleteBrackets) {
        // One quote at most goes from each end, so a quote that belongs to the value stays, with
        // its backslash.
        literal = literal.trimmed();
        if (literal.startsWith(QLatin1Char('"'))) literal.remove(0, 1);
        if (literal.endsWith(QLatin1Char('"'))) literal.chop(1);
    }
    return literal;
}

// ---------------------------------------------------------------- characters

QString GetCharDisplayName(int code)
{
    static const char* const kNames[33] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",
                                           "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1",
                                           "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB",
                                           "ESC", "FS",  "GS",  "RS",  "US",  "SP"};
    if (code >= 0 && code <= 32) return QString::fromLatin1(kNames[code]);
    if (code == 127) return QStringLiteral("DEL");
    // Codes 128 to 255 are taken as Unicode, which here equals Latin-1, and not as bytes of a
    // Russian code page.
    if (code > 32 && code <= 255) return QString(QChar(char16_t(code)));
    return {};
}

// ---------------------------------------------------------------- UTF-7

namespace {
const char kUtf7Base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Tells which characters are written as themselves. "+" opens a Base64 run and so cannot be; "\"
// and "~" are left out as in RFC 2152.
bool utf7Direct(char16_t c)
{
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') return true;
    return c >= 0x21 && c <= 0x7E && c != u'+' && c != u'\\' && c != u'~';
}

// The inverse of kUtf7Base64. The -1 ends a run in DecodeUtf7 and helps EncodeUtf7 decide whether
// a run needs its closing "-".
int utf7Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

QByteArray EncodeUtf7(const QString& text)
{
    QByteArray out;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (utf7Direct(c)) {
            out += char(c);
            ++i;
            continue;
        }
        // A "+" by itself has the short form "+-". Before a character that needs a run anyway it
        // is left to the code below and goes into that run.
        if (c == u'+' && (i + 1 >= n || utf7Direct(text[i + 1].unicode()))) {
            out += "+-";
            ++i;
            continue;
        }
        // A run of characters that do not go directly.
        out += '+';
        uint32_t bits = 0;
        int nbits = 0;
        while (i < n && !utf7Direct(text[i].unicode())) {
            // At most 4 bits are waiting when 16 more come in, so those still needed fit into 32;
            // bits already written are shifted out at the top.
            bits = (bits << 16) | text[i].unicode();
            nbits += 16;
            while (nbits >= 6) {
                nbits -= 6;
                out += kUtf7Base64[(bits >> nbits) & 0x3F];
            }
            ++i;
        }
        // The last bits are filled up with zeros on the right. "я" is 0x044F, in sixes 000001,
        // 000100 and 1111, which becomes 111100: B, E and 8, so the text is "+BE8-".
        if (nbits > 0) out += kUtf7Base64[(bits << (6 - nbits)) & 0x3F];
        // The "-" is needed where the next character would be read as part of the run, or is
        // itself a "-" that the decoder would swallow. It is also written at the end of the text,
        // but left out before a blank, for example.
        if (i >= n || utf7Base64Value(char(text[i].unicode())) >= 0 || text[i] == u'-') out += '-';
    }
    return out;
}

QString DecodeUtf7(const QByteArray& bytes)
{
    QString out;
    const int n = int(bytes.size());
    int i = 0;
    while (i < n) {
        const char c = bytes[i];
        if (c != '+') {
            // Bytes outside a run stand for themselves, those above 0x7F as Latin-1 characters.
            out += QChar(char16_t(uchar(c)));
            ++i;
            continue;
        }
        ++i;
        if (i < n && bytes[i] == '-') {
            out += u'+';
            ++i;
            continue;
        }
        uint32_t bits = 0;
        int nbits = 0;
        while (i < n) {
            const int v = utf7Base64Value(bytes[i]);
            if (v < 0) break;
            bits = (bits << 6) | uint32_t(v);
            nbits += 6;
            // Sixteen bits make one UTF-16 unit, and the rest waits for the next digit. Fill bits
            // left over when the run ends are dropped.
            if (nbits >= 16) {
                nbits -= 16;
                out += QChar(char16_t((bits >> nbits) & 0xFFFF));
            }
            ++i;
        }
        // One "-" closes the run and is not text. Any other character that ends a run is left for
        // the next turn of the loop.
        if (i < n && bytes[i] == '-') ++i;
    }
    return out;
}
