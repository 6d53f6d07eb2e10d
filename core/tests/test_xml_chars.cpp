// The characters a value may carry into an XML document, and the check that
// a text is well-formed XML.
#include "core/XmlChars.h"

#include <gtest/gtest.h>

TEST(XmlChars, ValuesLoseWhatXmlDoesNotAllowWithAWarning)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x92\x8A");  // a pair of surrogates
    const struct {
        const char* name;
        QString in, out, warning;
    } cases[] = {
        {"plain", "КТ-88517 & <1>", "КТ-88517 & <1>", ""},
        {"tab, line feed, return", "a\tb\nc\rd", "a\tb\nc\rd", ""},
        {"unit separator and vertical tab", QString("КТ") + QChar(31) + "-1" + QChar(11) + QChar(31),
         "КТ -1  ", "В поле «doc_num» символы, недопустимые в XML, заменены пробелами: U+001F, U+000B"},
        {"words stay apart", QString("Брак") + QChar(0x1F) + "пересорт" + QChar(0x0B) + "конец", "Брак пересорт конец",
         "В поле «doc_num» символы, недопустимые в XML, заменены пробелами: U+001F, U+000B"},
        {"nul", QString("a") + QChar(0) + "b", "a b", "В поле «doc_num» символы, недопустимые в XML, заменены пробелами: U+0000"},
        {"non-characters", QString("a") + QChar(0xFFFE) + QChar(0xFFFF) + "b", "a  b",
         "В поле «doc_num» символы, недопустимые в XML, заменены пробелами: U+FFFE, U+FFFF"},
        {"surrogate pair kept", "a" + emoji, "a" + emoji, ""},
        {"unpaired surrogate", QString("a") + QChar(0xD83D) + "b", "a b",
         "В поле «doc_num» символы, недопустимые в XML, заменены пробелами: U+D83D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList warnings;
        EXPECT_EQ(IsXmlText(c.in), c.warning.isEmpty());
        EXPECT_EQ(XmlCleanText(c.in, u"doc_num", &warnings), c.out);
        EXPECT_EQ(warnings.join('|'), c.warning);
    }
}

TEST(XmlChars, WellFormedCheckNamesThePlace)
{
    EXPECT_EQ(XmlWellFormedError("<?xml version=\"1.0\"?><a><b/></a>"), "");
    EXPECT_TRUE(XmlWellFormedError("OK").startsWith("строка 1, позиция ")) << XmlWellFormedError("OK").toStdString();
    EXPECT_EQ(XmlWellFormedError(QString("<a>\nx") + QChar(31) + "</a>"), "строка 2, позиция 2: недопустимый в XML символ U+001F");
    EXPECT_TRUE(XmlWellFormedError("<a>\n<b></a>").startsWith("строка 2, позиция "));
    EXPECT_FALSE(XmlWellFormedError("").isEmpty());
}
