// Word and field readers, templates, mask lists, distances, code increments
// and barcodes.
#include "core/TextScan.h"
#include "core/StringList.h"
#include "core/tests/Utf8Text.h"

#include <gtest/gtest.h>
#include <thread>

TEST(TextScan, CharacterClasses)
{
    EXPECT_TRUE(IsDigit(QLatin1Char('7')));
    EXPECT_TRUE(IsDigit(QChar(0x0663)));  // Arabic-Indic three
    // One half is a numeric character but not a decimal digit, so it is refused.
    EXPECT_FALSE(IsDigit(QChar(0x00BD)));
    EXPECT_TRUE(IsAlphaDigit(QLatin1Char('5')));
    EXPECT_FALSE(IsAlphaDigit(QLatin1Char('5'), true));
    EXPECT_TRUE(IsAlphaDigit(QChar(0x0436)));
    // With the third argument true a small letter is refused, while the next check accepts its
    // capital.
    EXPECT_FALSE(IsAlphaDigit(QChar(0x0436), false, true));
    EXPECT_TRUE(IsAlphaDigit(QChar(0x0416), true, true));
    EXPECT_FALSE(IsAlphaDigit(QLatin1Char('_')));

    // The two lists meet at their edges: 122 is accepted and 123 is not, and 187 is refused
    // between 186 and 188.
    for (int key : {32, 48, 65, 90, 96, 97, 105, 122, 186, 188, 190, 219, 221, 222}) EXPECT_TRUE(IsTypingChar(key)) << key;
    for (int key : {8, 9, 13, 16, 17, 18, 27, 33, 37, 46, 123, 187, -1, 70000}) EXPECT_FALSE(IsTypingChar(key)) << key;
}

TEST(TextScan, FieldAndWordReaders)
{
    // Positions count from 1 and point past the leading spaces: two spaces before "abc" give 3,
    // and three spaces alone give an empty field at 4. A delimiter inside quotes does not end the
    // field, the quotes stay in the result, and an unclosed quote runs to the end of the text.
    struct {
        const char* text;
        bool ignoreQuotes;
        const char* field;
        int position;
    } const fields[] = {
        {"  abc;def", false, "abc", 3},
        {"\"a;\"\"b\"\";c\" x;next", false, "\"a;\"\"b\"\";c\" x", 1},
        {"\"a;b", false, "\"a;b", 1},
        {"\"a;b\";c", true, "\"a", 1},
        {";x", false, "", 1},
        {"   ", false, "", 4},
        {"", false, "", 1},
    };
    for (const auto& f : fields) {
        PositionRecord rec;
        GetNextDelimited(Q(f.text), Q(";,"), f.ignoreQuotes, rec);
        EXPECT_EQ(rec.Text, Q(f.field)) << f.text;
        EXPECT_EQ(rec.Position, f.position) << f.text;
    }

    PositionRecord rec;
    const QStringList tokens{Q("<="), Q("<"), Q("and")};
    // A token ends a word without any separator, so "a<=b" gives "a"; at the start of the text the
    // token itself is the word.
    GetWord(Q("  a<=b"), Q(" "), true, rec, tokens, false);
    EXPECT_EQ(rec.Text, Q("a"));
    EXPECT_EQ(rec.Position, 3);
    GetWord(Q("<=b"), Q(" "), true, rec, tokens, false);
    EXPECT_EQ(rec.Text, Q("<="));  // the longest token
    GetWord(Q("  AND x"), Q(" "), true, rec, tokens, true);
    EXPECT_EQ(rec.Text, Q("AND"));
    EXPECT_EQ(rec.Position, 3);
    // With the last argument true the found word also comes back in capitals.
    GetWord(Q("  цена x"), Q(" "), true, rec, tokens, true);
    EXPECT_EQ(rec.Text, Q("ЦЕНА"));
    GetWord(Q(" \t "), Q(" \t"), true, rec);
    EXPECT_EQ(rec.Position, -1);
    EXPECT_EQ(rec.Text, QString());

    int first = 0;
    EXPECT_EQ(GetWord(Q("\t word\rnext"), first), Q("word"));
    EXPECT_EQ(first, 3);
    // With the last argument false leading separators are not skipped: the word is empty at
    // position 1, which differs from the -1 of an empty text.
    EXPECT_EQ(GetWord(Q(" word"), first, Q(" "), false), QString());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(GetWord(QString(), first), QString());
    EXPECT_EQ(first, -1);

    // Digits may stand inside an identifier but not begin it, and the leading underscore is passed
    // over, so the word starts at the seventh character.
    GetFirstIdent(Q("12 + _x9y.z"), rec);
    EXPECT_EQ(rec.Text, Q("x9y"));
    EXPECT_EQ(rec.Position, 7);
    GetFirstIdent(Q("12 + 3"), rec);
    EXPECT_EQ(rec.Position, -1);

    // The search runs backwards: separators before the position are skipped first, then the word,
    // whose "c" is character 4. A position past the end, such as 99, acts like the end.
    EXPECT_EQ(GetWordStartPos(Q("ab cd  "), 7, Q(" ")), 4);
    EXPECT_EQ(GetWordStartPos(Q("ab cd"), 5, Q(" ")), 4);
    EXPECT_EQ(GetWordStartPos(Q("ab cd"), 99, Q(" ")), 4);
    EXPECT_EQ(GetWordStartPos(Q("ab cd"), 2, Q(" ")), 0);  // the word begins the text
    EXPECT_EQ(GetWordStartPos(Q("   "), 3, Q(" ")), 0);
}

TEST(TextScan, Templates)
{
    // Case and the outer spaces of the text do not count here, and a template that is empty or
    // made of wildcards alone matches nothing. A wildcard may stand for no characters at the start
    // or between two pieces, but the closing one in "%A%" needs a character: "AB" matches and "BA"
    // does not.
    struct {
        const char* tmpl;
        const char* text;
        bool match;
    } const cases[] = {
        {"%", "abc", false},     {"%%%", "abc", false},  {"", "abc", false},     {"ABC", "abc", true},
        {"ABC", "abcd", false},  {"abc", " ABC ", true}, {"ABC%", "ABCD", true},  {"ABC%", "XABC", false},
        {"%BC", "ABC", true},    {"%BC", "ABCD", false}, {"%A%", "BA", false},    {"%A%", "AB", true},
        {"%AB%", "XXABX", true}, {"A%B%C", "AXBYC", true}, {"A%B%C", "ABC", true}, {"A%B%C", "AC", false},
        {"%B%A%", "BA", false},  {"%A%B%", "ABX", true},  {"%A%B%", "BAX", false}, {"ABC%", "", false},
        // An end longer than the text is no match; "%%" is one wildcard.
        {"%XABC", "ABC", false}, {"A%%C", "ABC", true},
        {"%1%2%3%4%5%6%", "0123456", true},  // seven wildcards: the template ends at the seventh
        {"%1%2%3%4%5%6%7", "0123456", true},
    };
    for (const auto& c : cases) EXPECT_EQ(StrInTemplate(Q(c.tmpl), Q(c.text)), c.match) << c.tmpl << " / " << c.text;

    EXPECT_FALSE(StrInTemplate(Q("ABC"), Q("abc"), true));
    EXPECT_TRUE(StrInTemplate(Q("ab*"), Q("abc"), true, QLatin1Char('*')));
    EXPECT_TRUE(StrInTemplate(Q("Аспир%"), Q("аспирин")));
    // With a delimiter one matching template is enough, and the space before "%CD" is not part of
    // it.
    EXPECT_TRUE(StrInTemplate(Q("AB%; %CD"), Q("ABX"), false, QLatin1Char('%'), QLatin1Char(';')));
    EXPECT_TRUE(StrInTemplate(Q("AB%; %CD"), Q("XCD"), false, QLatin1Char('%'), QLatin1Char(';')));
    EXPECT_FALSE(StrInTemplate(Q("AB%; %CD"), Q("XCDX"), false, QLatin1Char('%'), QLatin1Char(';')));
    // Without a delimiter the ";" is part of the one template.
    EXPECT_FALSE(StrInTemplate(Q("AB%;%CD"), Q("ABX")));

    TStringList list(QStringList{Q("X%"), Q("%Y")});
    EXPECT_TRUE(StrInTemplateList(&list, Q("aY")));
    EXPECT_FALSE(StrInTemplateList(&list, Q("aZ")));
    EXPECT_FALSE(StrInTemplateList(nullptr, Q("aY")));

    // Masks compare case, and index is the 1-based character the name is read from: "b*" fits
    // "abc" from 2, as "bc". An empty mask text accepts the name, but a text of delimiters alone
    // does not.
    struct {
        const char* masks;
        const char* name;
        int index;
        bool match;
    } const masks[] = {
        {"*.txt;*.csv", "a.csv", 1, true}, {"*.txt;*.csv", "a.CSV", 1, false}, {"", "any", 1, true},
        {"*", "any", 1, true},             {"a?c", "abc", 1, true},           {"a?c", "abbc", 1, false},
        {"*.txt;;", "a.txt", 1, true},     {";;", "a.txt", 1, false},         {"b*", "abc", 2, true},
        {"b*", "abc", 1, false},
    };
    for (const auto& m : masks)
        EXPECT_EQ(MatchesMaskList(Q(m.masks), Q(m.name), m.index), m.match) << m.masks << " / " << m.name;
}

TEST(TextScan, LevenshteinDistance)
{
    // Three edits turn kitten into sitting: k to s, e to i, and an added g. A difference in case
    // costs one edit.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"kitten", "sitting", 3}, {"", "abc", 3}, {"abc", "", 3}, {"", "", 0},
        {"flaw", "lawn", 2},      {"Аспирин", "аспирин", 1}, {"abc", "abc", 0}};
    for (const auto& [a, b, d] : cases) {
        EXPECT_EQ(LeveDist(Q(a), Q(b)), d) << a << " / " << b;
        EXPECT_EQ(LeveDist1(Q(a), Q(b)), d) << a << " / " << b;
    }
    const QString long1 = QString(250, QLatin1Char('a'));
    const QString long2 = QString(199, QLatin1Char('a')) + QString(51, QLatin1Char('b'));
    EXPECT_EQ(LeveDist(long1, long2), 51);
    EXPECT_EQ(LeveDist1(long1, long2), 0);  // only the first 199 characters count

    // Each thread has its own work rows.
    int results[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread adds to its own element, so the array needs no lock; 200 rounds of
            // distance 3 make 600.
            for (int i = 0; i < 200; ++i) results[t] += LeveDist1(Q("kitten"), Q("sitting"));
        });
    for (auto& th : threads) th.join();
    for (int r : results) EXPECT_EQ(r, 600);
}

TEST(TextScan, NextStr)
{
    // Counting starts at the 1-based first, and what stands before it is kept. An exhausted last
    // character carries to the left, so "19" gives "20". When no position can step on, the code
    // grows by a "0", as "99" to "990", but at maxLen it comes back unchanged. A code shorter than
    // defLen is filled with zeros and counted on: "12" gives "12001".
    struct {
        const char* value;
        int first, maxLen, defLen;
        LocalizeParams lp;
        const char* next;
    } const cases[] = {
        {"A9", 1, 2, 2, lpALL, "AA"},
        {"AZ", 1, 2, 2, lpALL, "AА"},  // Latin A, then the Cyrillic А
        {"99", 1, 3, 2, lpONlyDigits, "990"},
        {"ZZ", 1, 2, 2, lpOnlyANSI, "ZZ"},
        {"12", 1, 5, 5, lpALL, "12001"},
        {"a1", 1, 2, 2, lpALL, "A2"},
        {"19", 1, 2, 2, lpONlyDigits, "20"},
        {"A9", 1, 2, 2, lpOnlyOEM, "AА"},
        {"1Я", 1, 2, 2, lpOnlyOEM, "2 0"},
        {"Я", 1, 3, 1, lpALL, "Я0"},
        {"X99", 2, 3, 3, lpONlyDigits, "X99"},
        {"X99", 2, 4, 3, lpONlyDigits, "X990"},
        {"", 1, 3, 3, lpALL, "001"},
        {"AB", 3, 4, 0, lpALL, "AB0"},
    };
    for (const auto& c : cases) {
        QString want = Q(c.next);
        // Spaces in the expected column are dropped before comparing, so "2 0" stands for "20".
        want.remove(QLatin1Char(' '));
        EXPECT_EQ(NextStr(Q(c.value), c.first, c.maxLen, c.defLen, c.lp), want) << c.value;
    }
}

TEST(TextScan, Barcodes)
{
    // Real GTIN/EAN-13 codes with their printed check digits.
    for (const char* code : {"4006381333931", "5901234123457", "9780306406157", "9780201633610", "9780131103627",
                             "0036000291452"}) {
        const QString full = Q(code);
        // The digits at even places weigh three: for 400638133393 the sum is 20 + 3 * 23 = 89, and
        // the check digit 1 brings it to 90.
        EXPECT_EQ(BarcodeAdd13(full.left(12)), full) << code;
    }
    // Input that is not exactly twelve digits comes back unchanged: here eleven digits, a letter
    // in the last place and a full code.
    EXPECT_EQ(BarcodeAdd13(Q("40063813339")), Q("40063813339"));
    EXPECT_EQ(BarcodeAdd13(Q("40063813339A")), Q("40063813339A"));
    EXPECT_EQ(BarcodeAdd13(Q("4006381333931")), Q("4006381333931"));

    // A 14-digit code loses a leading zero, while one that begins with 1 stays as it is. trim13
    // drops the thirteenth digit and add13 computes it, so with both set the valid code comes back
    // whole.
    struct {
        const char* code;
        bool trim13, add13, onlyDigits, trimNulls;
        const char* result;
    } const cases[] = {
        {" 04006381333931 ", false, false, false, false, "4006381333931"},
        {"4006381333931", true, false, false, false, "400638133393"},
        {"4006381333931", true, true, false, false, "4006381333931"},
        {"400638133393", false, true, false, false, "4006381333931"},
        {"000123", false, false, false, true, "123"},
        {"12-34 5", false, false, true, false, "12345"},
        {"0-01", false, false, true, true, "01"},  // zeros are trimmed before the other characters go
        {"14000000000000", false, false, false, false, "14000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorrectBarCode(Q(c.code), c.trim13, c.add13, c.onlyDigits, c.trimNulls), Q(c.result)) << c.code;
}
