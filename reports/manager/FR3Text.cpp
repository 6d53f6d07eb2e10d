/*
 * Turns a template's bytes into text and restores attribute values that hold UTF-8 bytes as
 * characters. FR3TemplateText goes by a byte order mark first, then by the declared encoding, and
 * falls back to the code page from FR3TemplateCodePage when text taken for UTF-8 does not decode.
 * FR3Utf8AttributeText uses the same strict decoder and the same code page.
 */
#include "reports/manager/FR3Text.h"

#include "core/AnsiCodec.h"
#include "core/Encoding.h"
#include "core/Exceptions.h"
#include "settings/AppIniFile.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace {

// The decoder replaces bad bytes without failing, so hasError is the real test. Stateless makes a
// sequence cut off at the end count as an error instead of waiting for more bytes.
std::optional<QString> FR3StrictUtf8(QByteArrayView Bytes)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = d.decode(Bytes);
    if (d.hasError()) return std::nullopt;
    return s;
}

// Bytes in a single-byte code page; nullopt for a name the program does not know.
std::optional<QString> FR3DecodeCodePage(const QByteArray& Bytes, const QString& CodePage)
{
    // The program's own code pages come first; Qt's converters serve the names those do not know.
    TCodePage cp;
    if (CodePageByName(CodePage, cp)) return DecodeCodePage(Bytes, cp);
    QStringDecoder d(CodePage.toLatin1().constData());
    if (!d.isValid()) return std::nullopt;
    return d.decode(Bytes);
}

std::optional<QByteArray> FR3EncodeCodePage(const QString& Text, const QString& CodePage)
{
    TCodePage cp;
    if (CodePageByName(CodePage, cp)) return EncodeCodePage(Text, cp);
    QStringEncoder e(CodePage.toLatin1().constData());
    if (!e.isValid()) return std::nullopt;
    return e.encode(Text);
}

bool FR3IsUtf8Name(const QString& Name)
{
    const QString n = Name.trimmed().toLower();
    // A template without a declaration gives an empty name here and is tried as UTF-8.
    return n.isEmpty() || n == u"utf-8" || n == u"utf8";
}

}  // namespace

QString FR3TemplateCodePage()
{
    QString cp;
    if (TAppIniFile* ini = AppIniFile()) cp = ini->ReadString(QStringLiteral("FastReport"), QStringLiteral("TemplateCodePage"), QString()).trimmed();
    return cp.isEmpty() ? AnsiCodecName() : cp;
}

QString FR3TemplateText(const QByteArray& Xml, const QString& Name)
{
    const auto refused = [&](const QString& Why) { return Exception(QStringLiteral("Шаблон %1 не прочитан: %2").arg(Name, Why)); };
    QString text;
    // A byte order mark outranks whatever the declaration says.
    if (Xml.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(Xml.mid(3));
    } else if (Xml.startsWith("\xFF\xFE") || Xml.startsWith("\xFE\xFF")) {
        QStringDecoder d(Xml.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = d.decode(Xml.mid(2));
    } else {
        // The declaration is ASCII in every encoding a template may have.
        static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        // Latin-1 maps each byte to one character, so this search cannot fail on bytes of an
        // unknown encoding.
        const QString head = QString::fromLatin1(Xml.left(400));
        const QRegularExpressionMatch m = decl.match(head);
        const QString declared = m.hasMatch() ? m.captured(1) : QString();
        if (FR3IsUtf8Name(declared)) {
            if (auto s = FR3StrictUtf8(Xml)) {
                text = *s;
            } else {
                // Typical for windows-1251 text: the letter "А" is byte C0, which UTF-8 does not
                // allow, so the strict decoding fails and the code page is used.
                const QString cp = FR3TemplateCodePage();
                auto a = FR3DecodeCodePage(Xml, cp);
                if (!a) throw refused(QStringLiteral("текст записан не в UTF-8, а кодовая страница шаблонов «%1» неизвестна").arg(cp));
                text = *a;
            }
        } else {
            auto a = FR3DecodeCodePage(Xml, declared);
            if (!a) throw refused(QStringLiteral("кодировка «%1», объявленная в шаблоне, не поддерживается").arg(declared));
            text = *a;
        }
    }
    // The declaration says what the text is now.
    static const QRegularExpression encoding(QStringLiteral("^(\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"'])([^\"']*)([\"'])"));
    text.replace(encoding, QStringLiteral("\\1utf-8\\3"));
    // Nothing after the root element.
    const qsizetype end = text.lastIndexOf(QLatin1String("</TfrxReport>"));
    // 13 is the length of the end tag. Trailing white space alone is left in place.
    if (end >= 0 && !QStringView(text).mid(end + 13).trimmed().isEmpty()) text.truncate(end + 13);
    return text;
}

// The letter "Ж" is D0 96 in UTF-8. It may stand here as the characters U+00D0 U+0096, or as "Р–"
// when the bytes were read as windows-1251; both come back as "Ж".
QString FR3Utf8AttributeText(const QString& Value)
{
    bool wide = false;
    for (QChar c : Value) wide = wide || c.unicode() > 0x7F;
    if (!wide) return Value;
    // The bytes as Latin-1 characters, or as characters of the template code page.
    bool latin1 = true;
    for (QChar c : Value) latin1 = latin1 && c.unicode() < 0x100;
    if (latin1)
        if (auto s = FR3StrictUtf8(Value.toLatin1())) return *s;
    const QString cp = FR3TemplateCodePage();
    // The value must survive the way to bytes and back, or characters missing from the code page
    // would be replaced unnoticed.
    if (auto bytes = FR3EncodeCodePage(Value, cp); bytes && FR3DecodeCodePage(*bytes, cp) == Value)
        if (auto s = FR3StrictUtf8(*bytes)) return *s;
    return Value;
}
