#include "core/XmlChars.h"

#include "core/LogFile.h"

#include <QXmlStreamReader>

bool IsXmlChar(char32_t C)
{
    if (C < 0x20) return C == 0x09 || C == 0x0A || C == 0x0D;
    if (C <= 0xD7FF) return true;
    if (C < 0xE000) return false;  // surrogates are not characters
    if (C <= 0xFFFD) return true;
    return C >= 0x10000 && C <= 0x10FFFF;
}

namespace {
// The code point at I and its length in UTF-16 units; an unpaired surrogate
// is returned as itself (not an XML character).
char32_t codeAt(QStringView T, qsizetype I, int& Len)
{
    const char16_t c = T[I].unicode();
    Len = 1;
    if (QChar::isHighSurrogate(c) && I + 1 < T.size() && QChar::isLowSurrogate(T[I + 1].unicode())) {
        Len = 2;
        return QChar::surrogateToUcs4(c, T[I + 1].unicode());
    }
    return c;
}
// The fast test: most values hold nothing below a blank and no surrogate.
bool plainChar(char16_t C) { return (C >= 0x20 && C < 0xD800) || C == 0x09 || C == 0x0A || C == 0x0D; }
}  // namespace

bool IsXmlText(QStringView Text)
{
    for (qsizetype i = 0; i < Text.size();) {
        if (plainChar(Text[i].unicode())) {
            ++i;
            continue;
        }
        int len = 1;
        if (!IsXmlChar(codeAt(Text, i, len))) return false;
        i += len;
    }
    return true;
}

QString XmlCleanText(QStringView Text, QStringView Field, QStringList* Warnings)
{
    if (IsXmlText(Text)) return Text.toString();
    QString out;
    out.reserve(Text.size());
    QStringList removed;
    for (qsizetype i = 0; i < Text.size();) {
        int len = 1;
        const char32_t c = codeAt(Text, i, len);
        if (IsXmlChar(c)) out += Text.mid(i, len);
        else {
            const QString code = QStringLiteral("U+") + QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            if (!removed.contains(code)) removed << code;
        }
        i += len;
    }
    const QString warning = QStringLiteral("В поле «") + Field.toString() + QStringLiteral("» удалены символы, недопустимые в XML: ") +
                            removed.join(QStringLiteral(", "));
    if (Warnings) *Warnings << warning;
    try {
        TLogFile(QStringLiteral("XmlValues"), int64_t(10000000)).AddStr(warning);
    } catch (...) {
    }
    return out;
}

QString XmlWellFormedError(const QString& Text)
{
    // A character XML does not allow is named here: the reader's own text
    // would carry the character itself.
    if (!IsXmlText(Text)) {
        int line = 1, column = 1;
        for (qsizetype i = 0; i < Text.size();) {
            int len = 1;
            const char32_t c = codeAt(Text, i, len);
            if (!IsXmlChar(c))
                return QStringLiteral("строка %1, позиция %2: недопустимый в XML символ U+%3")
                    .arg(line)
                    .arg(column)
                    .arg(QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
            if (c == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            i += len;
        }
    }
    QXmlStreamReader r(Text);
    bool root = false;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) root = true;
    }
    if (r.hasError())
        return QStringLiteral("строка %1, позиция %2: %3").arg(r.lineNumber()).arg(r.columnNumber()).arg(r.errorString());
    if (!root) return QStringLiteral("нет корневого элемента");
    return QString();
}
