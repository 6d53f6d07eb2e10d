// Code pages, UTF-8, hex, web text, hashes, Base64 and JSON helpers.
#include "core/Encoding.h"
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QJsonObject>
#include <QTemporaryFile>
#include <iconv.h>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// One conversion through glibc's iconv; false when iconv rejects the input.
bool iconvConvert(const char* to, const char* from, const QByteArray& in, QByteArray& out)
{
    // The target encoding comes first in iconv_open, and failure is reported as (iconv_t)-1, not
    // as null.
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return false;
    // Enough for the single characters converted here. Longer output would make iconv return -1
    // and look like rejected input.
    char buf[64];
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = size_t(in.size());
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    // iconv moves the pointers and counts down what is left, so the output length is the buffer
    // size minus outLeft: one UTF-16 unit leaves 62 of 64, giving 2 bytes.
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Unread input counts as a failure too, so a true result means that the whole input was
    // converted.
    if (rc == size_t(-1) || inLeft != 0) return false;
    out = QByteArray(buf, int(sizeof buf - outLeft));
    return true;
}

// One code page reached by each route that must agree: iconv's name for it, the enum value, the
// encoding object and the function for a single character.
struct CodePageCase {
    const char* iconvName;
    TCodePage cp;
    // Held as a function, so the encoding object is fetched when the test runs and not while
    // static data is being set up.
    const TEncoding* (*encoding)();
    uint8_t (*getOrd)(QChar);
};

const CodePageCase kCodePages[] = {
    {"CP1251", TCodePage::cp1251, GetEncoding1251, GetOrdASCII},
    {"CP866", TCodePage::cp866, GetEncoding866, GetOrd866},
    {"KOI8-R", TCodePage::koi8r, GetEncodingKoi8R, GetOrdKoi8},
};

}  // namespace

// The check is exhaustive, 256 bytes and every BMP character except U+0000 and the surrogates for
// each page, with iconv as the independent reference.
TEST(Encoding, CodePageTablesMatchIconvBothWays)
{
    for (const CodePageCase& c : kCodePages) {
        SCOPED_TRACE(c.iconvName);
        // Every byte decodes as iconv decodes it (windows-1251 leaves 0x98
        // undefined; we give it U+0098 as Windows does).
        for (int b = 0; b < 256; ++b) {
            const QByteArray byte(1, char(b));
            QByteArray utf16;
            const QString ours = c.encoding()->GetString(byte);
            ASSERT_EQ(ours.size(), 1);
            if (iconvConvert("UTF-16LE", c.iconvName, byte, utf16)) {
                // UTF-16LE puts the low byte first and adds no byte-order mark. Byte 0xDF of
                // windows-1251 gives 2F 04, that is 0x042F, "Я". The uint8_t casts keep bytes from
                // 0x80 up from being sign-extended.
                EXPECT_EQ(ours.at(0).unicode(), char16_t(uint8_t(utf16[0]) | (uint8_t(utf16[1]) << 8))) << "byte " << b;
            } else {
                // This is the one gap allowed; cp866 and KOI8-R must decode all 256 bytes.
                EXPECT_TRUE(c.cp == TCodePage::cp1251 && b == 0x98) << "byte " << b;
                EXPECT_EQ(ours.at(0).unicode(), 0x98);
            }
        }
        // Every BMP character encodes as iconv encodes it, or to "?" when
        // the code page lacks it.
        for (int u = 1; u < 0x10000; ++u) {
            // Surrogates are halves of a pair and no characters on their own, so there is nothing
            // to compare.
            if (u >= 0xD800 && u <= 0xDFFF) continue;
            const QString s = QString(QChar(char16_t(u)));
            // The character is laid out by hand as UTF-16LE, low byte first: U+042F becomes 2F 04.
            QByteArray in(2, '\0'), want;
            in[0] = char(u & 0xFF);
            in[1] = char(u >> 8);
            const QByteArray ours = EncodeCodePage(s, c.cp);
            ASSERT_EQ(ours.size(), 1);
            if (iconvConvert(c.iconvName, "UTF-16LE", in, want)) {
                ASSERT_EQ(want.size(), 1);
                EXPECT_EQ(ours, want) << "U+" << std::hex << u;
                // Checked only for characters that the page contains, since want is filled only
                // when iconv succeeds.
                EXPECT_EQ(c.getOrd(QChar(char16_t(u))), uint8_t(want[0]));
            } else if (!(c.cp == TCodePage::cp1251 && u == 0x98)) {
                // U+0098 in windows-1251 is left out of this check: iconv rejects it, but we map
                // it both from and to byte 0x98 on purpose, so "?" is not expected.
                EXPECT_EQ(ours, QByteArray("?")) << "U+" << std::hex << u;
            }
        }
    }
    // A character outside the BMP is one "?", not two.
    EXPECT_EQ(EncodeCodePage(QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), TCodePage::cp1251), QByteArray("a?b"));
}

// UTF-8 is held here in a QString with one character per byte, each from 0 to 255. fromLatin1
// builds such a string and toLatin1 gives the bytes back.
TEST(Encoding, Utf8ConvertsDirectlyAndMarksBadInput)
{
    const QString bytesPi = QString::fromLatin1("\xD0\x9F\xD0\xB8");
    EXPECT_EQ(UTF8ToString(bytesPi), QStringLiteral("Пи"));
    // A cut-off sequence is marked, never dropped silently with what follows.
    EXPECT_EQ(UTF8ToString(QString::fromLatin1("\xD0\x9F\xD0")), QStringLiteral("П\uFFFD"));
    // 0xFF cannot occur in UTF-8, so it alone is replaced and the text after it is kept. The
    // literal is split because "b" would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(UTF8ToString(QString::fromLatin1("a\xFF" "b\xD0\x9F")), QStringLiteral("a\uFFFDbП"));
    // Characters above 255 are no bytes.
    EXPECT_EQ(UTF8ToString(QStringLiteral("aЖb")), QStringLiteral("a\uFFFDb"));

    // Four-byte sequences both ways, and text the ANSI code page lacks.
    const QString text = QStringLiteral("Цена ½ € 😀 日本");
    // held is not readable text but the UTF-8 bytes, one to a character.
    const QString held = StringToUTF8(text);
    EXPECT_EQ(held.toLatin1(), text.toUtf8());
    EXPECT_EQ(UTF8ToString(held), text);
    EXPECT_EQ(StringToUTF8(QStringLiteral("😀")), QString::fromLatin1("\xF0\x9F\x98\x80"));
    EXPECT_EQ(ConversionString(text, ctString2UTF8), held);
    EXPECT_EQ(ConversionString(held, ctUTF82String), text);
}

TEST(Encoding, ConversionString)
{
    // The result is the KOI8-R bytes read as windows-1251: "А" is 0xE1 in KOI8-R, and 0xE1 is "б"
    // in windows-1251.
    EXPECT_EQ(ConversionString(QStringLiteral("А"), ctAnsi2Koi8), QStringLiteral("б"));
    EXPECT_EQ(ConversionString(QStringLiteral("б"), ctKoi82Ansi), QStringLiteral("А"));
    QString letters;
    // The range runs from "А" to "я"; "Ё" and "ё" lie outside it and are added by hand.
    for (char16_t c = 0x410; c <= 0x44F; ++c) letters += QChar(c);
    letters += QStringLiteral("Ёё, 12 abc");
    const QString koi = ConversionString(letters, ctAnsi2Koi8);
    EXPECT_EQ(EncodeCodePage(koi, TCodePage::cp1251), EncodeCodePage(letters, TCodePage::koi8r));
    EXPECT_EQ(ConversionString(koi, ctKoi82Ansi), letters);

    // ANSI to OEM: the cp866 bytes read back through windows-1251.
    const QString oem = ConversionString(QStringLiteral("Привет, мир"), ctAnsi2OEM);
    EXPECT_EQ(StringToAnsi(oem), EncodeCodePage(QStringLiteral("Привет, мир"), TCodePage::cp866));
    EXPECT_EQ(ConversionString(oem, ctOem2ANSI), QStringLiteral("Привет, мир"));

    // UTF-8 text that was read as ANSI.
    EXPECT_EQ(ConversionString(QStringLiteral("РџСЂРёРІРµС‚"), ctUTF82Ansi), QStringLiteral("Привет"));
    // These two conversions leave the text as it is.
    for (ConversionTypes t : {ctNone, ctAnsi2UTF8})
        EXPECT_EQ(ConversionString(QStringLiteral("Щ x"), t), QStringLiteral("Щ x"));
}

// The ANSI code page is shared by the whole process. It is set back to windows-1251 at the end,
// because other tests expect its bytes, such as DF for "Я".
TEST(Encoding, AnsiCodePageCanBeSwitched)
{
    EXPECT_EQ(StringToAnsi(QStringLiteral("Яя")), QByteArray("\xDF\xFF"));
    ASSERT_TRUE(SetAnsiCodec(QStringLiteral("cp866")));
    EXPECT_EQ(StringToAnsi(QStringLiteral("Яя")), QByteArray("\x9F\xEF"));
    EXPECT_EQ(AnsiToString(QByteArray("\x9F\xEF")), QStringLiteral("Яя"));
    // A refused switch keeps the page set before it, here cp866.
    EXPECT_FALSE(SetAnsiCodec(QStringLiteral("no-such-codepage")));
    EXPECT_EQ(AnsiCodecName(), QStringLiteral("cp866"));
    ASSERT_TRUE(SetAnsiCodec(QStringLiteral("windows-1251")));
    EXPECT_EQ(AnsiToString(QByteArray("\xDF\xFF")), QStringLiteral("Яя"));
}

TEST(Encoding, Hex)
{
    EXPECT_EQ(ByteToHex(0xAF), QStringLiteral("AF"));
    EXPECT_EQ(HexToByte(QStringLiteral("f")), 0x0F);
    // Only the first two digits count. A lone digit is the low half of the byte, and a bad digit
    // gives 0.
    EXPECT_EQ(HexToByte(QStringLiteral("7a9")), 0x7A);
    EXPECT_EQ(HexToByte(QStringLiteral("G1")), 0);
    EXPECT_EQ(StringToHex(QStringLiteral("AB"), true), QStringLiteral("41 42"));
    // The text is turned into ANSI bytes first, so "Я" is the one byte DF and not its Unicode
    // value.
    EXPECT_EQ(StringToHex(QStringLiteral("Яa")), QStringLiteral("DF61"));
    EXPECT_EQ(HexToString(QStringLiteral("41 42")), QStringLiteral("AB"));
    EXPECT_EQ(HexToString(QStringLiteral("DF61")), QStringLiteral("Яa"));
    // Everything from the first bad digit on stays blank; an odd digit is dropped.
    EXPECT_EQ(HexToString(QStringLiteral("41Z24243")), QStringLiteral("A   "));
    EXPECT_EQ(HexToString(QStringLiteral("414")), QStringLiteral("A"));
    QBuffer buf;
    buf.setData(QByteArray("\x00\x7F\xFF", 3));
    buf.open(QIODevice::ReadOnly);
    // The position is moved on purpose: StreamToHex still starts from the first byte.
    buf.seek(2);
    EXPECT_EQ(StreamToHex(&buf), QStringLiteral("007FFF"));
    EXPECT_EQ(UnicodeEscapeChar(QChar(0x42F)), QStringLiteral("\\u042F"));
    // The second argument lists the characters to escape; an empty list means every character.
    EXPECT_EQ(EscapeCharsAsUnicode(QStringLiteral("a<Я"), QString()), QStringLiteral("\\u0061\\u003C\\u042F"));
    EXPECT_EQ(EscapeCharsAsUnicode(QStringLiteral("a<Я>"), QStringLiteral("<>")), QStringLiteral("a\\u003CЯ\\u003E"));
}

TEST(Encoding, WebText)
{
    // A space becomes "+", while "+" and "/" stay as they are; other characters are written as
    // their UTF-8 bytes, "д" as %D0%B4.
    EXPECT_EQ(URLString(QStringLiteral("a b+c/д?x=1&y=%~")), QStringLiteral("a+b+c/%D0%B4?x%3D1&y%3D%25%7E"));
    EXPECT_EQ(URLEncodeForm(QStringLiteral("a b&c=%\"<>\r\nЖé")), QStringLiteral("a+b%26c=%25%22%3C%3E%0D%0A%416é"));

    // RFC 3492 sample strings, and well-known Russian domains.
    struct {
        const char* label;
        const char* puny;
    } const samples[] = {
        {"почемужеонинеговорятпорусски", "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
        {"他们为什么不说中文", "ihqwcrb4cv8a8dqg056pqjye"},
        {"3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"},
    };
    for (const auto& s : samples) {
        QString out;
        // PunycodeEncode returns the bare label; the "xn--" prefix is added by URLToIDNA.
        ASSERT_TRUE(PunycodeEncode(QString::fromUtf8(s.label), out));
        EXPECT_EQ(out, QString::fromLatin1(s.puny)) << s.label;
    }
    EXPECT_EQ(URLToIDNA(QStringLiteral("Пример.РФ")), QStringLiteral("xn--e1afmkfd.xn--p1ai"));
    // Names are put in lower case and "ß" becomes "ss". The label is then plain ASCII, so it gets
    // no prefix.
    EXPECT_EQ(URLToIDNA(QStringLiteral("Straße.de")), QStringLiteral("strasse.de"));
    EXPECT_EQ(URLToIDNA(QStringLiteral("www.Example.com")), QStringLiteral("www.example.com"));

    // The ampersand is escaped as well, so text that already looks like a reference survives one
    // encoding and decoding unchanged.
    EXPECT_EQ(EncodeXHTML(QStringLiteral("&lt; <a href=\"x\">'")),
              QStringLiteral("&amp;lt; &lt;a href=&quot;x&quot;&gt;&apos;"));
    // Numbers are accepted in decimal, in hex with either case of "x", and without "#": "&68;"
    // gives "D".
    EXPECT_EQ(DecodeXHtml(QStringLiteral("&lt;b&gt;&nbsp;&copy;&euro;&#65;&#x42;&#X43;&68;&apos;")),
              QStringLiteral("<b> ©€ABCD'"));
    // Unknown or broken references stay; decoded text is never decoded again.
    EXPECT_EQ(DecodeXHtml(QStringLiteral("a & b &foo; &#xZZ; &#0; &amp;lt; &amp;#65;")),
              QStringLiteral("a & b &foo; &#xZZ; &#0; &lt; &#65;"));
    // 128512 is above 0xFFFF, so it has to become a surrogate pair in the QString.
    EXPECT_EQ(DecodeXHtml(QStringLiteral("&#128512;")), QStringLiteral("😀"));
}

TEST(Encoding, Sha256FipsVectors)
{
    // Data longer than three bytes is left at position 3. With size 0 the hash must still cover
    // the stream from its start; with a size it covers that many bytes from the position.
    auto hashOf = [](const QByteArray& data, int64_t size = 0, bool hex = true) {
        QBuffer buf;
        buf.setData(data);
        buf.open(QIODevice::ReadOnly);
        buf.seek(data.size() > 3 ? 3 : 0);
        return GetHashSHA256(&buf, size, hex);
    };
    EXPECT_EQ(hashOf("abc"), QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_EQ(hashOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              QStringLiteral("248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"));
    EXPECT_EQ(hashOf(QByteArray(1000000, 'a')),
              QStringLiteral("CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"));
    // Without hex the 32 bytes of the hash are returned as Base64, 44 characters.
    EXPECT_EQ(hashOf("abc", 0, false), QStringLiteral("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
    // With a size: that many bytes from the current position ("xyzabc" from 3).
    EXPECT_EQ(hashOf("xyzabcdef", 3), hashOf("abc"));
    // A null stream hashes like an empty one and does not throw.
    EXPECT_EQ(GetHashSHA256(nullptr), hashOf(""));

    // Only properties are checked, not values: equal input gives an equal hash, while letter case
    // and the second argument change it.
    EXPECT_EQ(GetHashZN(QStringLiteral("Аспирин")), GetHashZN(QStringLiteral("Аспирин")));
    EXPECT_NE(GetHashZN(QStringLiteral("Аспирин")), GetHashZN(QStringLiteral("аспирин")));
    EXPECT_NE(GetHashZN(QStringLiteral("x"), 1), GetHashZN(QStringLiteral("x"), 2));
}

TEST(Encoding, GuidAndBase64)
{
    const QString g = CreateGUIDString();
    EXPECT_TRUE(g.startsWith('{') && g.endsWith('}') && g == g.toUpper());
    // Characters 1 to 36 are the GUID without its braces. IsValidGUID refuses the braces but
    // tolerates leading spaces.
    EXPECT_TRUE(IsValidGUID(g.mid(1, 36)));
    EXPECT_FALSE(IsValidGUID(g));
    EXPECT_TRUE(IsValidGUID(QStringLiteral("  ") + CreateGUIDString(false)));
    EXPECT_NE(CreateGUIDString(false), CreateGUIDString(false));

    // RFC 4648 test vectors.
    const char* const vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},    {"foo", "Zm9v"},
                                      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(EncodeString(QString::fromLatin1(v[0])), QString::fromLatin1(v[1]));
        EXPECT_EQ(EncodeBytesBase64(QByteArray(v[0]), true), QString::fromLatin1(v[1]));
        EXPECT_EQ(DecodeString(QString::fromLatin1(v[1])), QString::fromLatin1(v[0]));
    }
    EXPECT_EQ(DecodeString(EncodeString(QStringLiteral("Товар №1"))), QStringLiteral("Товар №1"));

    // Line breaks after every 76 characters unless deleted.
    const QByteArray data(120, 'x');
    // 120 bytes make 160 characters, so the lines hold 76, 76 and 8, and no break follows the last
    // one.
    const QString broken = EncodeBytesBase64(data, false);
    EXPECT_EQ(broken.size(), 160 + 2 * 2);  // breaks after 76 and 152
    EXPECT_EQ(broken.indexOf(QLatin1String("\r\n")), 76);
    EXPECT_EQ(QString(broken).remove(QLatin1String("\r\n")), EncodeBytesBase64(data, true));
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    // The position is ignored: the result must equal the encoding of all 120 bytes.
    in.seek(50);
    EXPECT_EQ(EncodeStreamToBase64(&in, false), broken);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // broken still has its line breaks, so the decoder has to skip them.
    EXPECT_TRUE(DecodeStringToStream(broken, &out));
    EXPECT_EQ(out.data(), data);

    struct {
        const char* text;
        bool base64;
    } const cases[] = {{"QUJD", true}, {"QUJ", false}, {"", false}, {"  ", true}, {" QU JD\r\n", false},
                       {"QU J\r\n", true}, {"QUJ-", false}, {"QQ==", true}};
    // The results agree with a length check made after outer white space is trimmed, with inner
    // spaces counted: "QU J" has four characters and passes, "QU JD" has five and fails. Blank
    // text passes, but empty text does not.
    for (const auto& c : cases) EXPECT_EQ(IsBase64Str(QString::fromLatin1(c.text)), c.base64) << c.text;
}

TEST(Encoding, Json)
{
    // The id is 2^53 + 1, which a double cannot hold, so it comes back exact only if it does not
    // pass through a double.
    const QString json = QStringLiteral(
        R"({"name":"Аспирин \"УПСА\"","id":9007199254740993,"price":12.5,"ok":true,"none":null,"obj":{"a":1},"arr":[1]})");
    struct {
        const char* name;
        const char* value;
    } const pairs[] = {{"name", "Аспирин \"УПСА\""}, {"id", "9007199254740993"}, {"price", "12.5"}, {"ok", "true"},
                       {"none", "null"},            {"obj", ""},                {"arr", ""},       {"missing", ""},
                       {"Name", ""}};
    // Objects, arrays and missing names give empty text, while a JSON null gives the word "null".
    // Names are case-sensitive, so "Name" is not found.
    for (const auto& p : pairs)
        EXPECT_EQ(GetJSONStrValue(json, QString::fromUtf8(p.name), true), QString::fromUtf8(p.value)) << p.name;

    // The last argument decides what a failure does: false returns an empty string, true throws.
    EXPECT_EQ(GetJSONStrValue(QStringLiteral("{bad"), QStringLiteral("a"), false), QString());
    try {
        GetJSONStrValue(QStringLiteral("{bad"), QStringLiteral("a"), true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ошибка парсинга выражения JSON"));
    }
    const QJsonObject obj{{QStringLiteral("a"), 1}};
    // FAIL() leaves the test at once, so a call that does not throw cannot slip past the check of
    // the message.
    try {
        GetJSONPairValue(&obj, QStringLiteral("b"), true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("В выражении JSON не найден элемент b"));
    }
    try {
        GetJSONPairValue(nullptr, QStringLiteral("b"), true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Объект JSON не проинициализирован"));
    }
    EXPECT_EQ(GetJSONPairValue(nullptr, QStringLiteral("b"), false), QString());

    // EscapeString also escapes "/", while letters outside ASCII stay as they are.
    EXPECT_EQ(EscapeString(QStringLiteral("\t/\x01\"\\\b\f\n\rЯ")),
              QStringLiteral("\\t\\/\\u0001\\\"\\\\\\b\\f\\n\\rЯ"));
    EXPECT_EQ(EscapeJSonString(QStringLiteral("a\"b\n\x01Я")), QStringLiteral("a\\\"b\\n\\u0001Я"));
    // With false as second argument the result is wrapped in quotes, ready to be used as a JSON
    // value.
    EXPECT_EQ(EscapeJSonString(QStringLiteral("x"), false), QStringLiteral("\"x\""));
}

TEST(Encoding, StreamsAndFiles)
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ASSERT_TRUE(StringToStream(QStringLiteral("Привет"), &buf));
    EXPECT_EQ(buf.data(), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"));
    // Without the last argument the old content is replaced: two bytes remain, not six. With true,
    // as in the next call, the text is added at the end.
    ASSERT_TRUE(StringToStream(QStringLiteral("ab"), &buf, TEncoding::UTF8()));
    EXPECT_EQ(buf.data(), QByteArray("ab"));
    ASSERT_TRUE(StringToStream(QStringLiteral("Я"), &buf, TEncoding::UTF8(), true));
    EXPECT_EQ(buf.data(), QByteArray("ab\xD0\xAF"));
    EXPECT_FALSE(StringToStream(QStringLiteral("x"), nullptr));

    // Classification: ASCII, UTF-8 (byte-order mark dropped), else ANSI.
    struct {
        QByteArray bytes;
        QString text;
    } const cases[] = {{QByteArray("plain"), QStringLiteral("plain")},
                       {QByteArray("\xEF\xBB\xBF\xD0\xAF"), QStringLiteral("Я")},
                       {QByteArray("\xD0\xAF"), QStringLiteral("Я")},
                       {QByteArray("\xDF\xFF"), QStringLiteral("Яя")},
                       {QByteArray(), QString()}};
    for (const auto& c : cases) {
        QBuffer b;
        b.setData(c.bytes);
        b.open(QIODevice::ReadOnly);
        // The stream is left at its end to show that StreamToString reads from the beginning.
        b.seek(b.size());
        EXPECT_EQ(StreamToString(&b), c.text);
    }
    QBuffer koi;
    koi.setData(QByteArray("\xF1"));
    koi.open(QIODevice::ReadOnly);
    // A given encoding replaces the guessing: F1 is "Я" in KOI8-R.
    EXPECT_EQ(StreamToString(&koi, GetEncodingKoi8R()), QStringLiteral("Я"));

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const int fd = file.handle();
    // The result is the number of bytes written, not characters: two UTF-16 units make 4. A bad
    // descriptor gives -1.
    EXPECT_EQ(FileWriteString(fd, QStringLiteral("Яa"), wstUnicode), 4);
    EXPECT_EQ(FileWriteString(fd, QStringLiteral("Я"), wstUTF8), 2);
    EXPECT_EQ(FileWriteString(fd, QStringLiteral("Я"), wstASCII), 1);
    EXPECT_EQ(FileWriteString(fd, QStringLiteral("Я"), wst866), 1);
    EXPECT_EQ(FileWriteString(fd, QStringLiteral("Я"), wstKoi8), 1);
    EXPECT_EQ(FileWriteString(-1, QStringLiteral("Я"), wstKoi8), -1);
    // The writes went through the raw descriptor, so the file is rewound before it is read.
    file.seek(0);
    // The explicit length is needed because the bytes contain a zero, which would end the literal
    // early. 4 + 2 + 1 + 1 + 1 makes 9.
    EXPECT_EQ(file.readAll(), QByteArray("\x2F\x04\x61\x00\xD0\xAF\xDF\x9F\xF1", 9));
}

TEST(Encoding, CharDisplayName)
{
    // Control codes and the space have short names, other codes up to 255 give the Latin-1
    // character itself, and codes outside 0 to 255 give empty text.
    const std::pair<int, const char*> cases[] = {{0, "NUL"}, {9, "HT"}, {32, "SP"}, {65, "A"},
                                                 {127, "DEL"}, {255, "\xC3\xBF"}, {256, ""}, {-1, ""}};
    for (const auto& [code, name] : cases) EXPECT_EQ(GetCharDisplayName(code), QString::fromUtf8(name)) << code;
}
