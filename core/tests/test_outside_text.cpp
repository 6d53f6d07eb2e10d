// What a message and a log line keep of a text from outside: a short text
// whole, a long one cut with its size named, control characters as blanks.
#include "core/OutsideText.h"

#include <gtest/gtest.h>

namespace {

TEST(OutsideText, MessagesAndLogLinesKeepOnlyTheBeginning)
{
    const QByteArray huge(10485760, 'x');
    const struct {
        const char* Name;
        QByteArray Body;
        QString Message, Log;
    } cases[] = {
        {"short", "Сервис перегружен", "Сервис перегружен", "Сервис перегружен"},
        {"control characters", "a\x1f" "b\r\nc\td", "a b  c d", "a b  c\td"},
        {"ten megabytes", huge, QString(300, u'x') + " … (всего 10485760 байт)", QString(4032, u'x') + " … (всего 10485760 байт)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(OutsideTextForMessage(c.Body), c.Message);
        EXPECT_EQ(OutsideTextForMessage(QString::fromUtf8(c.Body)), c.Message);
        EXPECT_EQ(OutsideTextForLog(c.Body), c.Log);
        EXPECT_EQ(OutsideTextForLog(QString::fromUtf8(c.Body)), c.Log);
    }
}

// A cut never splits a character: Cyrillic takes two bytes, an emoji four.
TEST(OutsideText, CutsFallBetweenCharacters)
{
    const QString cyr = QString(5000, QChar(0x0436));  // "ж"
    const QString cut = OutsideTextForLog(cyr.toUtf8());
    EXPECT_LE(cut.toUtf8().size(), kOutsideLogBytes);
    EXPECT_EQ(cut, QString(2016, QChar(0x0436)) + " … (всего 10000 байт)");
    EXPECT_EQ(OutsideTextForLog(cyr), cut);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(400);
    const QString shown = OutsideTextForMessage(emoji);
    EXPECT_EQ(shown, QString::fromUtf8("\xF0\x9F\x98\x80").repeated(150) + " … (всего 1600 байт)");
    EXPECT_EQ(OutsideTextForMessage(emoji.toUtf8()), shown);
}

}  // namespace
