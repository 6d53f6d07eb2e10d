#include "core/StrUtils.h"
#include "core/StringList.h"
#include "core/Variant.h"
#include "core/tests/Utf8Text.h"
#include <gtest/gtest.h>

TEST(StrUtils, SplittingNeverMergesSeparators)
{
    struct Case { const char* text; const char* seps; bool trim; QStringList expected; };
    const Case cases[] = {
        {"a;;b;", ";", false, L({"a", "", "b", ""})},
        {"", ";,", false, {}},
        {"abc", ";,", false, L({"abc"})},
        {"a,b;c", ";,", false, L({"a", "b", "c"})},
        {" a ; b\t;", ";", true, L({"a", "b", ""})},
        {";", ";", false, L({"", ""})},
    };
    for (const Case& c : cases) EXPECT_EQ(StringToArray(Q(c.text), Q(c.seps), c.trim), c.expected) << c.text;

    EXPECT_EQ(StringToArrayMulti(QStringLiteral("1 // 2 // 3"), {QStringLiteral(" // ")}), L({"1", "2", "3"}));
    EXPECT_EQ(StringToArrayMulti(QStringLiteral("a<br>b\r\nc"), {QStringLiteral("<br>"), QStringLiteral("\r\n")}),
              L({"a", "b", "c"}));
    EXPECT_EQ(StringToArrayMulti(QStringLiteral("a||b"), {QStringLiteral("|")}, true), L({"a", "", "b"}));

    EXPECT_EQ(StringToIntArray(QStringLiteral("1;x; 3;$10"), QStringLiteral(";")), (QList<int>{1, 0, 3, 16}));
    EXPECT_EQ(StringToInt64Array(QStringLiteral("9000000000,-1"), QStringLiteral(",")),
              (QList<int64_t>{9000000000LL, -1}));
    const std::vector<Variant> v = StringToVariantArray(QStringLiteral("a;1"), QStringLiteral(";"));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].Type(), VarType::String);
    EXPECT_EQ(v[1].ToString(), QStringLiteral("1"));
}

TEST(StrUtils, StringToListClearsUnlessAsked)
{
    TStringList list;
    list.Add(QStringLiteral("old"));
    StringToList(QStringLiteral("a; b"), &list);
    EXPECT_EQ(list.ToStringList(), L({"a", " b"}));
    StringToList(QStringLiteral("c, d"), &list, QStringLiteral(","), true, true);
    EXPECT_EQ(list.ToStringList(), L({"a", " b", "c", "d"}));
    StringToList(QStringLiteral("e;f"), &list, QString());  // empty separators mean ";"
    EXPECT_EQ(list.ToStringList(), L({"e", "f"}));
    StringToListMulti(QStringLiteral("x::y"), &list, {QStringLiteral("::")});
    EXPECT_EQ(list.ToStringList(), L({"x", "y"}));
    StringToList(QString(), &list);
    EXPECT_EQ(list.Count(), 0);
    StringToList(QStringLiteral("a"), nullptr);  // no list: nothing happens
}

TEST(StrUtils, JoiningQuotesEveryItem)
{
    TStringList list;
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    EXPECT_EQ(ListToString(&list, QStringLiteral(","), QStringLiteral("'")), QStringLiteral("'a','b'"));
    EXPECT_EQ(ListToString(&list), QStringLiteral("a;b"));
    TStringList empty;
    EXPECT_EQ(ListToString(&empty, QStringLiteral(","), QStringLiteral("'")), QString());
    EXPECT_EQ(StrArrayToString(L({"x", "", "z"}), QStringLiteral(", ")), QStringLiteral("x, , z"));
    EXPECT_EQ(IntArrayToString({1, -2}, QStringLiteral(","), QStringLiteral("\"")), QStringLiteral("\"1\",\"-2\""));
    EXPECT_EQ(Int64ArrayToString({9000000000LL}, QStringLiteral(",")), QStringLiteral("9000000000"));
    EXPECT_EQ(CheckStringValues(QStringLiteral(" 1 ,2; 3"), QStringLiteral(","), QStringLiteral(",;"), QStringLiteral("'"), true),
              QStringLiteral("'1','2','3'"));
    EXPECT_EQ(CheckStringValues(QString(), QStringLiteral(","), QStringLiteral(";")), QString());
}

TEST(StrUtils, PartsOfDelimitedText)
{
    const QString v = QStringLiteral("a|b|c");
    const QString bar = QStringLiteral("|");
    EXPECT_EQ(GetSubstring(v, 1, bar), QStringLiteral("a"));
    EXPECT_EQ(GetSubstring(v, 2, bar), QStringLiteral("b"));
    EXPECT_EQ(GetSubstring(v, 3, bar), QStringLiteral("c"));
    EXPECT_EQ(GetSubstring(v, 4, bar), QString());
    EXPECT_EQ(GetSubstring(v, 0, bar), QString());
    EXPECT_EQ(GetSubstring(QStringLiteral("l1\r\nl2"), 2), QStringLiteral("l2"));
    EXPECT_EQ(GetSubstring(QStringLiteral("a::b"), 2, QStringLiteral("::")), QStringLiteral("b"));

    QString s;
    SetSubstring(s, 3, QStringLiteral("x"), bar);
    EXPECT_EQ(s, QStringLiteral("||x"));
    SetSubstring(s, 1, QStringLiteral("a"), bar);
    EXPECT_EQ(s, QStringLiteral("a||x"));
    SetSubstring(s, 0, QStringLiteral("zzz"), bar);
    EXPECT_EQ(s, QStringLiteral("a||x"));
    EXPECT_EQ(SetSubstring1(QStringLiteral("l1\r\nl2"), 2, QStringLiteral("L2")), QStringLiteral("l1\r\nL2"));

    struct Case { const char* text; const char* name; const char* value; const char* expected; };
    const Case cases[] = {
        {"a=1;b=2", "b", "", "a=1"}, {"a=1;b=2", "B", "3", "a=1;B=3"}, {"a=1", "c", "x", "a=1;c=x"},
        {"", "a", "1", "a=1"}, {"a=1", "z", "", "a=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetStrListValue(Q(c.text), Q(c.name), Q(c.value), QStringLiteral(";")), Q(c.expected)) << c.text;
}

TEST(StrUtils, Membership)
{
    EXPECT_TRUE(StringInList(QStringLiteral("b"), QStringLiteral("a; b ;c"), QStringLiteral(";")));
    EXPECT_FALSE(StringInList(QStringLiteral("b"), QStringLiteral("a; b ;c"), QStringLiteral(";"), false));
    EXPECT_FALSE(StringInList(QStringLiteral("Б"), QStringLiteral("а,б"), QStringLiteral(",")));
    EXPECT_TRUE(StringInList(QStringLiteral("Б"), QStringLiteral("а,б"), QStringLiteral(","), true, true));
    EXPECT_TRUE(StringInList1(QStringLiteral("two"), QStringLiteral("one -> two"), {QStringLiteral("->")}));
    EXPECT_EQ(IndexOfString(QStringLiteral("ЁЖ"), L({"еж", "ёж"}), true), 1);
    EXPECT_EQ(IndexOfString(QStringLiteral("ЁЖ"), L({"еж", "ёж"}), false), -1);
    EXPECT_FALSE(StringInArray(QStringLiteral("x"), {}, false));

    const QStringList items = L({"ab", "abc", "X"});
    EXPECT_EQ(StartsWithAnyAt(QStringLiteral("zabc"), items, false, 2), 0);
    EXPECT_EQ(StartsWithAnyAt(QStringLiteral("zx"), items, true, 2), 2);
    EXPECT_EQ(StartsWithAnyAt(QStringLiteral("zx"), items, false, 2), -1);
    EXPECT_EQ(StartsWithAnyAt(QStringLiteral("za"), items, false, 2), -1);  // "ab" runs past the end
    EXPECT_EQ(StartsWithAnyAt(QStringLiteral("zab"), items, false, 4), -1);
    EXPECT_EQ(StartsWithAnyAt(QStringLiteral("zab"), {}, false, 1), -1);

    EXPECT_TRUE(IsEmptyList(QString(), QStringLiteral(";")));
    EXPECT_TRUE(IsEmptyList(QStringLiteral(";;"), QStringLiteral(";")));
    EXPECT_FALSE(IsEmptyList(QStringLiteral("; ;"), QStringLiteral(";")));
    EXPECT_TRUE(IsEmptyList(QStringLiteral("; ;"), QStringLiteral(";"), true));
    EXPECT_TRUE(IsAllEmpty({}));
    EXPECT_FALSE(IsAllEmpty(L({"", " "})));
    EXPECT_TRUE(IsAllEmpty(L({"", " "}), true));
}

TEST(StrUtils, AppendingAndChoosing)
{
    QString v;
    AddString(v, QStringLiteral("x"), QStringLiteral(", "));
    EXPECT_EQ(v, QStringLiteral("x"));
    AddString(v, QString(), QStringLiteral(", "));
    EXPECT_EQ(v, QStringLiteral("x"));
    AddString(v, QStringLiteral("y"), QStringLiteral(", "));
    EXPECT_EQ(v, QStringLiteral("x, y"));
    EXPECT_EQ(CoalesceStr(QString(), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(CoalesceStr(QStringLiteral(" "), QStringLiteral("b")), QStringLiteral(" "));
    EXPECT_EQ(Coalesce_String(L({"", "", "c", "d"})), QStringLiteral("c"));
    EXPECT_EQ(Coalesce_String(L({"", ""})), QString());
    EXPECT_EQ(EnsureEndsWith(QStringLiteral("dir/"), QStringLiteral("/")), QStringLiteral("dir/"));
    EXPECT_EQ(EnsureEndsWith(QStringLiteral("file.TXT"), QStringLiteral(".txt"), true), QStringLiteral("file.TXT"));
    EXPECT_EQ(EnsureEndsWith(QStringLiteral("file.TXT"), QStringLiteral(".txt")), QStringLiteral("file.TXT.txt"));
}

TEST(StrUtils, Replacing)
{
    const QStringList olds = L({"a", "b", "c"});
    EXPECT_EQ(StringReplaceMulti(QStringLiteral("abcABC"), olds, L({"1", "2"}), rfReplaceAll), QStringLiteral("122ABC"));
    EXPECT_EQ(StringReplaceMulti(QStringLiteral("abcABC"), olds, L({"1", "2"}), rfReplaceAll | rfIgnoreCase),
              QStringLiteral("122122"));
    EXPECT_EQ(ReplaceStrings(QStringLiteral("aa"), L({"a"}), L({"b"}), 0), QStringLiteral("ba"));
    // No replacement given: the patterns are removed (no read outside the list).
    EXPECT_EQ(StringReplaceMulti(QStringLiteral("a-b-c"), L({"-"}), {}, rfReplaceAll), QStringLiteral("abc"));
    // Patterns apply in order, each over the previous result.
    EXPECT_EQ(StringReplaceMulti(QStringLiteral("ab"), L({"a", "b"}), L({"b", "c"}), rfReplaceAll), QStringLiteral("cc"));

    EXPECT_EQ(ReplaceChars(QStringLiteral("a;;b"), QStringLiteral(";"), QChar(0)), QStringLiteral("ab"));
    EXPECT_EQ(ReplaceChars(QStringLiteral("a;,b"), QStringLiteral(",;"), QLatin1Char('_')), QStringLiteral("a__b"));

    const QString multi = QStringLiteral("line1\r\nline2\r\n");
    const QString one = ReplaceCRLF(multi, QStringLiteral("#BR#"));
    EXPECT_EQ(one, QStringLiteral("line1#BR#line2#BR#"));
    EXPECT_EQ(RestoreCRLF(QStringLiteral("line1#br#line2#BR#"), QStringLiteral("#BR#")), multi);
    EXPECT_EQ(RestoreCRLF(QStringLiteral("x"), QString()), QStringLiteral("x"));
}

TEST(StrUtils, TrimmingAndQuoting)
{
    EXPECT_EQ(DeleteSpaces(QStringLiteral("  a \t\r\n b  ")), QStringLiteral("a b"));
    EXPECT_EQ(DeleteSpaces(QStringLiteral("\t")), QString());
    EXPECT_EQ(Trim(QString::fromUtf8("\x01 a\xC2\xA0")), QString::fromUtf8("a\xC2\xA0"));  // code 32 and below only

    EXPECT_EQ(StrTrimChar(QStringLiteral("00120"), QLatin1Char('0'), true, false), QStringLiteral("120"));
    EXPECT_EQ(StrTrimChar(QStringLiteral("00120"), QLatin1Char('0'), true, true), QStringLiteral("12"));
    EXPECT_EQ(StrTrimChar(QStringLiteral("000"), QLatin1Char('0'), true, true), QString());

    const QChar lb('['), rb(']');
    EXPECT_EQ(StripEnclosingChars(QStringLiteral(" [ x ] "), lb, rb), QStringLiteral("x"));
    EXPECT_EQ(StripEnclosingChars(QStringLiteral("[x"), lb, rb), QStringLiteral("x"));
    EXPECT_EQ(StripEnclosingChars(QStringLiteral("[]"), lb, rb), QStringLiteral("]"));
    EXPECT_EQ(StripEnclosingChars(QStringLiteral("["), lb, rb), QStringLiteral("["));
    EXPECT_EQ(EncloseInChars(QStringLiteral(" x "), lb, rb), QStringLiteral("[x]"));
    EXPECT_EQ(EncloseInChars(QStringLiteral("[x]"), lb, rb), QStringLiteral("[x]"));
    EXPECT_EQ(EncloseInChars(QString(), lb, rb), QStringLiteral("[]"));

    struct QCase { const char* text; bool quoted; const char* unquoted; const char* csv; };
    const QCase cases[] = {
        {"'abc\"", true, "'abc\"", "'abc\""},
        {" \"a\"\"b\" ", true, " \"a\"\"b\" ", "a\"b"},
        {"\"a\"\"b\"", true, "a\"\"b", "a\"b"},
        {"'x'", true, "x", "'x'"},
        {"\"", false, "\"", "\""},
        {"''", true, "", "''"},
        {"abc", false, "abc", "abc"},
    };
    for (const QCase& c : cases) {
        EXPECT_EQ(IsQuotedStr(Q(c.text)), c.quoted) << c.text;
        EXPECT_EQ(UnquoteString(Q(c.text)), Q(c.unquoted)) << c.text;
        EXPECT_EQ(DequoteCSVField(Q(c.text)), Q(c.csv)) << c.text;
    }
    EXPECT_EQ(QuotedStr(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    EXPECT_EQ(AnsiQuotedStr(QStringLiteral("a\"b"), QLatin1Char('"')), QStringLiteral("\"a\"\"b\""));
}

TEST(StrUtils, PaddingAndCase)
{
    struct Case { const char* text; int len; const char* pad; bool left; const char* expected; };
    const Case cases[] = {
        {"abc", 6, "xy", true, "xyxabc"}, {"abcdef", 4, "", true, "abcd"}, {"abc", 3, "x", true, "abc"},
        {"abc", 5, "", false, "abc  "}, {"7", 3, "0", true, "007"}, {"abc", -1, "", true, ""}, {"", 2, "ab", false, "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(StrPad(Q(c.text), c.len, Q(c.pad), c.left), Q(c.expected)) << c.text;
    EXPECT_EQ(StrLPad(QStringLiteral("1"), 3, QStringLiteral("0")), QStringLiteral("001"));
    EXPECT_EQ(StrRPad(QStringLiteral("1"), 3, QStringLiteral("0")), QStringLiteral("100"));

    EXPECT_EQ(StrToChar(QStringLiteral("xyz")), QLatin1Char('x'));
    EXPECT_EQ(StrToChar(QString()), QChar(0));
    EXPECT_EQ(FirstUpperCase(Q("ёлка ёлка")), Q("Ёлка ёлка"));
    EXPECT_EQ(FirstUpperCase(QString()), QString());
    EXPECT_EQ(ReverseCase(Q("Привет, World 1")), Q("пРИВЕТ, wORLD 1"));
    EXPECT_EQ(LastPos(QStringLiteral("ab"), QStringLiteral("abxab")), 4);
    EXPECT_EQ(LastPos(QStringLiteral("q"), QStringLiteral("abxab")), 0);
    EXPECT_EQ(LastPos(QString(), QStringLiteral("abxab")), 0);
}

TEST(StrUtils, MatchWildcard)
{
    struct Case { const char* text; const char* mask; bool ignoreCase; bool match; };
    const Case cases[] = {
        {"report.pdf", "*.pdf", false, true}, {"report.PDF", "*.pdf", false, false}, {"report.PDF", "*.pdf", true, true},
        {"abc", "a?c", false, true}, {"ac", "a?c", false, false}, {"abc", "a**c", false, true}, {"", "*", false, true},
        {"anything", "*", false, true}, {"a*b", "a*b", false, true}, {"abcbd", "a*bd", false, true},
        {"abcbe", "a*bd", false, false}, {"Счёт-2024", "сч?т-*", true, true}, {"x", "", false, false}, {"", "", false, true},
        {"aaa", "a*a*a", false, true}, {"aa", "a*a*a", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchWildcard(Q(c.text), Q(c.mask), c.ignoreCase), c.match) << c.text << " " << c.mask;
}

TEST(StrUtils, LocaleComparison)
{
    // Russian collation: Ё sorts with Е (code points would put it before А).
    EXPECT_LT(AnsiCompareText(Q("Ёлка"), Q("Жук")), 0);
    EXPECT_GT(AnsiCompareText(Q("Ёлка"), Q("Арбуз")), 0);
    EXPECT_EQ(AnsiCompareText(Q("ЁЛКА"), Q("ёлка")), 0);
    EXPECT_NE(AnsiCompareStr(Q("ЁЛКА"), Q("ёлка")), 0);
    EXPECT_LT(AnsiCompareStr(Q("a"), Q("B")), 0);
    EXPECT_NE(AnsiCompareText(Q("a\x01"), Q("a")), 0);  // equal only when the text is
    EXPECT_TRUE(AnsiSameText(Q("Мир"), Q("мИР")));
}
