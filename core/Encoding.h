#pragma once
// Code pages (windows-1251, cp866, KOI8-R on tables of our own), hex, URL and
// HTML text, SHA-256 digests, GUIDs, Base64 and small JSON helpers over
// QJsonObject (kept for the code that uses them; new code uses core/Json.h).
//
// Streams are Qt devices (QIODevice: QFile, QBuffer...). "Bytes held in a
// string" means one character per byte; each function says which code page
// maps bytes to characters.
#include <QByteArray>
#include <QString>
#include <QCryptographicHash>
#include <cstdint>

class QIODevice;
class QJsonObject;

// ---------------------------------------------------------------- code pages

enum ConversionTypes {
    ctAnsi2OEM,
    ctNone,
    ctOem2ANSI,
    ctAnsi2Koi8,
    ctKoi82Ansi,
    ctAnsi2UTF8,
    ctUTF82Ansi,
    ctUTF82String,
    ctString2UTF8
};

// Byte form of FileWriteString. No byte-order mark is ever written.
enum TFileWriteStringTypes {
    wstUnicode,  // UTF-16 little endian
    wstUTF8,
    wstASCII,    // windows-1251
    wst866,
    wstKoi8
};

// The single-byte code pages that have tables of our own.
enum class TCodePage { cp1251, cp866, koi8r };

// Single-byte conversions over our tables. Characters the code page lacks
// become "?" (one per code point, surrogate pairs included).
QByteArray EncodeCodePage(const QString& text, TCodePage cp);
QString DecodeCodePage(const QByteArray& bytes, TCodePage cp);
// The character of one byte in a code page.
char16_t CodePageChar(unsigned char byte, TCodePage cp);
// Looks a code page name up ("windows-1251", "cp1251", "cp866", "ibm866",
// "koi8-r"...), case ignored.
bool CodePageByName(const QString& name, TCodePage& cp);

// A text encoding object: bytes of a text and text of bytes, without a
// byte-order mark. Objects come from the GetEncoding... functions and live for
// the whole process.
class TEncoding {
public:
    enum class Kind { SingleByte, Ansi, UTF8, UTF16LE };
    QByteArray GetBytes(const QString& text) const;
    QString GetString(const QByteArray& bytes) const;
    QString EncodingName() const;
    Kind kind() const { return m_kind; }

    TEncoding(Kind kind, TCodePage cp = TCodePage::cp1251) : m_kind(kind), m_cp(cp) {}

    static const TEncoding* UTF8();
    static const TEncoding* Unicode();  // UTF-16 little endian
    static const TEncoding* ANSI();     // the process-wide ANSI code page

private:
    Kind m_kind;
    TCodePage m_cp;
};

const TEncoding* GetEncoding1251();
const TEncoding* GetEncoding866();
const TEncoding* GetEncodingKoi8R();

QString ConversionString(const QString& Str, ConversionTypes Conversion);
// UTF-8 bytes of the text, held one per character (character code = byte).
QString StringToUTF8(const QString& Source);
// Character codes of Source taken as UTF-8 bytes and decoded. Bad or cut-off
// sequences, and characters above 255 (which are no bytes), give U+FFFD.
QString UTF8ToString(const QString& Source);
QString UTF8ToString(const QByteArray& Source);

uint8_t GetOrdASCII(QChar ch);
uint8_t GetOrd866(QChar ch);
uint8_t GetOrdKoi8(QChar ch);

// Writes Text to an open file descriptor; the byte count written or -1.
int64_t FileWriteString(int Handle, const QString& Text, TFileWriteStringTypes StringType = wstUnicode);
// Writes the bytes of Text in Encoding (nullptr: the ANSI code page) in blocks
// of 1 MiB; the stream is emptied first unless Append. False when the stream
// is missing or a write fails.
bool StringToStream(const QString& Text, QIODevice* Stream, const TEncoding* Encoding = nullptr,
                    bool Append = false);
// The whole stream from position 0. Without Encoding: 7-bit ASCII as ASCII,
// valid UTF-8 as UTF-8 (a leading byte-order mark dropped), anything else
// through the ANSI code page.
QString StreamToString(QIODevice* Stream, const TEncoding* Encoding = nullptr);

// ---------------------------------------------------------------- hex

QString ByteToHex(uint8_t Value);
uint8_t HexToByte(const QString& Value);
QString StringToHex(const QString& Value, bool InsertDelimiter = false);
QString HexToString(const QString& Value);
QString StreamToHex(QIODevice* Stream);
QString UnicodeEscapeChar(QChar ch);
// Chars lists the 8-bit characters to escape; empty escapes everything.
QString EscapeCharsAsUnicode(const QString& Text, const QString& Chars);

// ---------------------------------------------------------------- web text

QString URLString(const QString& Value);
QString URLEncodeForm(const QString& Value);
QString URLToIDNA(const QString& URL);
// Punycode (RFC 3492) of one label, without the "xn--" prefix. False when the
// label cannot be encoded (overflow).
bool PunycodeEncode(const QString& label, QString& out);
QString EncodeXHTML(const QString& ASource);
QString DecodeXHtml(const QString& ASource);

// ---------------------------------------------------------------- hashes, ids, Base64

// SHA-256 of the stream: Size <= 0 hashes the whole stream from position 0,
// Size > 0 that many bytes from the current position. 64 upper-case hex
// digits, or Base64 without line breaks.
QString GetHashSHA256(QIODevice* Stream, int64_t Size = 0, bool UseHexEncoding = true);
// The same over a caller's digest object (any algorithm).
QString CalcStreamHash(QIODevice* Stream, QCryptographicHash& Hash, int64_t Size = 0,
                       bool UseHexEncoding = true);
// Our own 64-bit hash of a text in SectionsCount sections (1 to 7).
int64_t GetHashZN(const QString& Value, int SectionsCount = 3);
QString CreateGUIDString(bool WithBrackets = true);
bool IsValidGUID(const QString& Text);

QString EncodeString(const QString& Value, bool DeleteEOL = true);
QString DecodeString(const QString& ValueBase64);
QString EncodeBytesBase64(const QByteArray& Bytes, bool DeleteEOL = true);
QString EncodeStreamToBase64(QIODevice* Stream, bool DeleteEOL = true);
bool DecodeStringToStream(const QString& ValueBase64, QIODevice* OutStream);
bool IsBase64Str(const QString& Text);

// ---------------------------------------------------------------- JSON

QString GetJSONStrValue(const QString& Text, const QString& Name, bool RaiseErrors);
QString GetJSONPairValue(const QJsonObject* JSONValue, const QString& Name, bool RaiseErrors);
QString EscapeString(const QString& Value);
QString EscapeJSonString(const QString& Value, bool DeleteBrackets = true);

// ---------------------------------------------------------------- characters

QString GetCharDisplayName(int code);

// ---------------------------------------------------------------- UTF-7

// RFC 2152: printable ASCII except "+", "\" and "~", and blanks, tabs and
// line breaks go as they are; "+" alone as "+-"; runs of other characters as
// modified Base64 of their UTF-16 between "+" and "-" (the "-" left out
// before a character that cannot continue the run).
QByteArray EncodeUtf7(const QString& text);
// Reads what EncodeUtf7 and other coders write; a broken run ends the run.
QString DecodeUtf7(const QByteArray& bytes);
