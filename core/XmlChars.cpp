/*
 * Decides which characters XML 1.0 accepts, replaces the others in values and explains in Russian
 * why a text is not well-formed. The scanning functions step through UTF-16 text by code point
 * with codeAt, so a surrogate pair is judged as one character and a lone surrogate as a forbidden
 * one. XmlWellFormedError looks for forbidden characters first and then runs Qt's stream reader,
 * whose reason goes through XmlReaderErrorText. Log writes are wrapped so that a failing log
 * cannot change a result.
 */
#include "core/XmlChars.h"

#include "core/LogFile.h"
#include "core/RussianText.h"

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
        // Characters from U+E000 up and surrogates fail this quick test without being wrong; they
        // take the full check below.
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
    // The usual case: nothing to replace, so no warning is made and nothing is logged.
    if (IsXmlText(Text)) return Text.toString();
    QString out;
    out.reserve(Text.size());
    QStringList removed;
    for (qsizetype i = 0; i < Text.size();) {
        int len = 1;
        const char32_t c = codeAt(Text, i, len);
        if (IsXmlChar(c)) out += Text.mid(i, len);
        else {
            // A blank keeps the words apart ("Брак\x1fпересорт" is two words).
            out += u' ';
            // Four hexadecimal digits at least: 0x1F is shown as U+001F, and a lone surrogate
            // under its own code, such as U+D83D.
            const QString code = QStringLiteral("U+") + QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            // A code is listed once, in order of first appearance, however many times it was
            // replaced.
            if (!removed.contains(code)) removed << code;
        }
        i += len;
    }
    const QString warning = QStringLiteral("В поле «") + Field.toString() +
                            QStringLiteral("» символы, недопустимые в XML, заменены пробелами: ") + removed.join(QStringLiteral(", "));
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
    // atEnd also turns true on an error, so the loop stops at the first one.
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) root = true;
    }
    if (r.hasError())
        return QStringLiteral("строка %1, позиция %2: %3").arg(r.lineNumber()).arg(r.columnNumber()).arg(XmlReaderErrorText(r));
    if (!root) return QStringLiteral("нет корневого элемента");
    return QString();
}

namespace {
// Qt's words (a regular expression) and their Russian, %1... the captures.
const TRussianWordsRow kReaderWords[] = {
    {R"(Premature end of document\.?)", "неожиданный конец документа"},
    {R"(Extra content at end of document\.?)", "лишний текст после конца документа"},
    {R"(Opening and ending tag mismatch\.?)", "закрывающий тег не соответствует открытому"},
    {R"(Invalid XML character\.?)", "недопустимый в XML символ"},
    {R"(Invalid entity value\.?)", "неверное значение сущности"},
    {R"(Sequence ']]>' not allowed in content\.?)", "последовательность «]]>» в тексте не допускается"},
    {R"(Encountered incorrectly encoded content\.?)", "текст записан не в той кодировке, что объявлена"},
    {R"(Namespace prefix '(.*)' not declared)", "префикс пространства имен «%1» не объявлен"},
    {R"(Illegal namespace declaration\.?)", "неверное объявление пространства имен"},
    {R"(Attribute '(.*)' redefined\.?)", "атрибут «%1» указан дважды"},
    {R"(Invalid XML version string\.?)", "неверная версия XML"},
    {R"(Unsupported XML version\.?)", "версия XML не поддерживается"},
    {R"((.*) is an invalid encoding name\.?)", "«%1» не является именем кодировки"},
    {R"(Encoding (.*) is unsupported)", "кодировка «%1» не поддерживается"},
    {R"(Standalone accepts only yes or no\.?)", "standalone допускает только yes или no"},
    {R"(Invalid attribute in XML declaration.*)", "неверный атрибут в объявлении XML"},
    {R"(Invalid document\.?)", "документ составлен неверно"},
    {R"(Expected character data\.?)", "ожидается текст"},
    {R"(Recursive entity detected\.?)", "сущность ссылается сама на себя"},
    {R"(Start tag expected\.?)", "ожидается начальный тег"},
    {R"(XML declaration not at start of document\.?)", "объявление XML не в начале документа"},
    {R"((.*) is an invalid processing instruction name\.?)", "«%1» не является именем инструкции обработки"},
    {R"(Invalid processing instruction name\.?)", "неверное имя инструкции обработки"},
    {R"(Entity '(.*)' not declared\.?)", "сущность «%1» не объявлена"},
    {R"(Reference to unparsed entity '(.*)'\.?)", "ссылка на неразбираемую сущность «%1»"},
    {R"(Reference to external entity '(.*)' in attribute value\.?)", "ссылка на внешнюю сущность «%1» в значении атрибута"},
    {R"(Invalid character reference\.?)", "неверная ссылка на символ"},
    {R"(Unexpected '(.*)'\.?)", "неожиданное «%1»"},
    {R"(Expected (.*), but got '(.*)'\.?)", "ожидается %1, а встретилось «%2»"},
};

// One letter from U+0400 to U+04FF is enough to take the message for Russian.
bool hasCyrillic(const QString& Text)
{
    for (QChar c : Text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
    return false;
}
}  // namespace

// Tries three sources in turn: the reader's own text if it is Russian, the table of known English
// messages, then the kind of error. No message gives an empty result and no log entry.
QString XmlReaderErrorText(const QXmlStreamReader& Reader)
{
    const QString said = Reader.errorString().trimmed();
    if (said.isEmpty() || hasCyrillic(said)) return said;
    // Built on the first English message and kept for later calls.
    static const TRussianWords table(kReaderWords, true);
    QString out = table.Say(said);
    if (out.isEmpty()) {
        // Reached when no row of the table fits the words; the default also covers reasons a
        // caller raised in another language.
        switch (Reader.error()) {
        case QXmlStreamReader::PrematureEndOfDocumentError: out = QStringLiteral("неожиданный конец документа"); break;
        case QXmlStreamReader::UnexpectedElementError: out = QStringLiteral("неожиданный элемент"); break;
        default: out = QStringLiteral("разметка XML нарушена"); break;
        }
    }
    try {
        // Keeps the Russian text beside the original words, so a message that fell back to a
        // general phrase can still be traced.
        TLogFile(QStringLiteral("XmlErrors"), int64_t(10000000)).AddStr(out + QStringLiteral(" | ") + said);
    } catch (...) {
    }
    return out;
}
