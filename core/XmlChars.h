#pragma once
// The characters a value may carry into an XML 1.0 document, and whether a
// whole text is well-formed XML. Every value a document builder writes goes
// through XmlCleanText: a control character in a supplier's number must not
// make the whole document unreadable for the service.
#include <QString>
#include <QStringList>
#include <QStringView>

class QXmlStreamReader;

// Whether the character (a whole code point) may appear in XML 1.0: tab, line
// feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
bool IsXmlChar(char32_t C);
// Whether every character of Text may appear (surrogates only in pairs).
bool IsXmlText(QStringView Text);
// Text with a blank in place of each character XML 1.0 does not allow (so
// that the words it separated stay apart). When some were replaced, the
// warning "В поле «Field» символы, недопустимые в XML, заменены пробелами:
// U+001F, ..." goes to the log "XmlValues" and, when given, to Warnings.
QString XmlCleanText(QStringView Text, QStringView Field, QStringList* Warnings = nullptr);
// "" when Text is well-formed XML with one root element; otherwise the place
// and the reader's reason: "строка 3, позиция 7: ...".
QString XmlWellFormedError(const QString& Text);
// The reason Qt's XML reader stopped, in Russian: its own text when that is
// Russian already (the program's Qt catalogue, or a reason a reader raised
// itself), else the Russian of its English words, or of its error's kind;
// the English words then go to the log "XmlErrors".
QString XmlReaderErrorText(const QXmlStreamReader& Reader);
