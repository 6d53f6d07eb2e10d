// Amounts in words, plural forms, month names, letter tables and the
// keyboard helpers.
#include "core/RussianText.h"
#include "core/Exceptions.h"
#include "core/tests/Utf8Text.h"

#include <gtest/gtest.h>

TEST(RussianText, MoneyText)
{
    // punct adds the final full stop, digits writes kopecks as figures instead of words, nullKop
    // keeps "00 копеек" for whole amounts, and currText adds the currency words. pol is the gender
    // of the last number word: 1 masculine, 2 feminine, 3 neuter. separator goes right after the
    // rouble part, as in "Три рубля, 10 копеек."
    struct {
        double value;
        bool punct, digits, nullKop, currText;
        int pol;
        const char* separator;
        const char* text;
    } const cases[] = {
        {1234.56, true, true, false, true, 1, "", "Одна тысяча  двести тридцать четыре рубля 56 копеек."},
        {21, true, true, false, true, 1, "", "Двадцать один рубль."},
        {21, true, true, true, true, 1, "", "Двадцать один рубль 00 копеек."},
        {2.5, true, false, false, true, 1, "", "Два рубля  пятьдесят копеек."},
        {1000000, true, true, false, true, 1, "", "Один миллион  рублей."},
        {0.5, true, true, false, true, 1, "", "50 копеек."},
        {0, true, true, false, true, 1, "", "."},
        {0, false, true, false, true, 1, "", ""},
        {2, true, true, false, false, 2, "", "Две."},
        {0.01, true, false, false, true, 1, "", "Одна копейка."},
        {111.11, false, true, false, true, 1, "", "Сто одиннадцать рублей 11 копеек"},
        {3.1, true, true, false, true, 1, ",", "Три рубля, 10 копеек."},
        {1.01, true, true, false, true, 1, "", "Один рубль 01 копейка."},
        {22012312.04, true, true, false, true, 1, "",
         "Двадцать два миллиона  двенадцать тысяч  триста двенадцать рублей 04 копейки."},
        {2000000000000.0, true, true, false, true, 1, "", "Два триллиона  рублей."},
        {5021, true, true, false, true, 3, "", "Пять тысяч  двадцать одно рубль."},
        // A negative amount is spelled with "минус".
        {-1234.5, true, true, false, true, 1, "", "Минус одна тысяча  двести тридцать четыре рубля 50 копеек."},
        {-0.5, true, true, false, true, 1, "", "Минус 50 копеек."},
        {-0.001, true, true, false, true, 1, "", "."},
    };
    // The comparison covers spacing too, so the double spaces after thousands and millions in the
    // table are part of the expected output. A zero amount yields no words at all, just the full
    // stop if punct is set, and -0.001 loses its minus because no kopeck remains.
    for (const auto& c : cases) {
        EXPECT_EQ(MoneyText(c.value, c.punct, c.digits, c.nullKop, c.currText, c.pol, Q(c.separator)), Q(c.text))
            << c.value;
    }
    // The upper limit raises an exception instead of giving partial text; two trillion in the
    // table is still accepted.
    EXPECT_THROW(MoneyText(1e15), ERangeError);
}

TEST(RussianText, TriadsAndPlurals)
{
    // The first argument is the gender, which matters for a final one or two. The value 7 matches
    // no gender, so 21 comes out as "twenty" without its unit. Non-empty results start with a
    // space, ready to be joined, and values outside 0 to 999 throw.
    EXPECT_EQ(TriadToWords(1, 0), QString());
    EXPECT_EQ(TriadToWords(2, 512), Q(" пятьсот двенадцать"));
    EXPECT_EQ(TriadToWords(3, 941), Q(" девятьсот сорок одно"));
    EXPECT_EQ(TriadToWords(2, 2), Q(" две"));
    EXPECT_EQ(TriadToWords(7, 21), Q(" двадцать"));
    EXPECT_EQ(TriadToWords(1, 100), Q(" сто"));
    EXPECT_THROW(TriadToWords(1, 1000), ERangeError);
    EXPECT_THROW(TriadToWords(1, -1), ERangeError);

    // The last two digits are judged first: 11 to 14 take the "many" form, so 112 gives "штук".
    // Otherwise the last digit decides, so 1001 gives "штука". The sign is ignored, and INT64_MIN
    // is included because its absolute value does not fit in int64_t.
    const std::pair<int64_t, const char*> plurals[] = {
        {0, "штук"},  {1, "штука"},  {2, "штуки"},  {4, "штуки"},   {5, "штук"},   {11, "штук"},
        {14, "штук"}, {20, "штук"},  {21, "штука"}, {22, "штуки"},  {100, "штук"}, {101, "штука"},
        {111, "штук"}, {112, "штук"}, {1001, "штука"}, {-1, "штука"}, {-3, "штуки"}, {INT64_MIN, "штук"}};
    for (const auto& [n, form] : plurals)
        EXPECT_EQ(PluralStr(n, Q("штук"), Q("штука"), Q("штуки")), Q(form)) << n;

    const std::pair<int64_t, const char*> days[] = {{1, "1 день"},     {3, "3 дня"},      {11, "11 дней"},
                                                    {21, "21 день"},   {112, "112 дней"}, {0, "0 дней"},
                                                    {-2, "-2 дня"},    {1020, "1020 дней"}, {104, "104 дня"}};
    for (const auto& [n, text] : days) EXPECT_EQ(DaysCountText(n), Q(text)) << n;
}

TEST(RussianText, MonthNames)
{
    // The second argument selects the case: 1 is genitive, while 0 and 2 give the nominative here.
    // The two flags act separately, the first on the initial letter and the second on the rest,
    // which is why false with true produces "мАРТ".
    EXPECT_EQ(GetMonthName(3, 1, true, false), Q("Марта"));
    EXPECT_EQ(GetMonthName(3, 0, false, true), Q("мАРТ"));
    EXPECT_EQ(GetMonthName(5, 2, false, false), Q("май"));
    EXPECT_EQ(GetMonthName(12, 1, true, true), Q("ДЕКАБРЯ"));
    EXPECT_THROW(GetMonthName(0, 0, true, false), ERangeError);
    EXPECT_THROW(GetMonthName(13, 1, true, false), ERangeError);
    EXPECT_EQ(GetMonthNameOfDate(EncodeDate(2024, 2, 29), 1, false, false), Q("февраля"));
}

TEST(RussianText, LetterTables)
{
    // Letters are replaced one for one, some by shape, such as H to Н, and others by sound, such
    // as l to л. The flag puts the result in upper case.
    EXPECT_EQ(TransToRusChars(Q("Hello World-5"), false), Q("Нелло Ворлд-5"));
    EXPECT_EQ(TransToRusChars(Q("abcxyz"), true), Q("АВСХУЗ"));
    EXPECT_EQ(TransToRusChars(Q("pq"), false), Q("ро"));

    // One capital may become several, all in upper case: Щ gives SCH. Latin input is raised to
    // upper case even without the flag, and the hard and soft signs turn into a double quote and
    // an apostrophe.
    EXPECT_EQ(TransToLatChars(Q("Щука"), false), Q("SCHuka"));
    EXPECT_EQ(TransToLatChars(Q("abc"), false), Q("ABC"));
    EXPECT_EQ(TransToLatChars(Q("Ёжик съел мышь"), false), Q("JOzhik s\"el mysh'"));
    EXPECT_EQ(TransToLatChars(Q("Юля, Эх!"), true), Q("JULJA, EH!"));

    EXPECT_EQ(FixKeyboardLayoutChars(Q("фыв")), Q("asd"));
    EXPECT_EQ(FixKeyboardLayoutChars(Q("Ю")), Q(">"));
    EXPECT_EQ(FixKeyboardLayoutChars(Q("йцукенгшщзхъфывапролджэячсмитьбюё")), Q("qwertyuiop[]asdfghjkl;'zxcvbnm,.`"));
    // Punctuation is remapped as well, because the two layouts put these signs on different keys:
    // Shift+2 types a double quote in Russian and @ in English.
    EXPECT_EQ(FixKeyboardLayoutChars(Q("ХЪЖЭБЮЁ.\"№;:?,")), Q("{}:\"<>~/@#$^&?"));
    // A scanned code that arrived in the Russian layout.
    EXPECT_EQ(FixKeyboardLayoutChars(Q("ЕУЫЕ-123 abc")), Q("TEST-123 abc"));

    // ё lies outside the contiguous а to я range in Unicode, so it needs its own check. The
    // Ukrainian letters below are Cyrillic script but do not count.
    EXPECT_TRUE(ContainsCyrillic(Q("abc ё")));
    EXPECT_TRUE(ContainsCyrillic(Q("Ъ")));
    EXPECT_FALSE(ContainsCyrillic(Q("abc Ї є")));
}

TEST(RussianText, KeyboardState)
{
    // The providers replace the real keyboard state, which makes the results independent of the
    // machine. The low word of the layout id is the language, here 0x0419 for Russian, and the
    // layout helpers without an id argument follow it.
    SetKeyboardStateProviders([] { return true; }, [] { return TKeyboardLayout(0x04190419); });
    EXPECT_TRUE(IsCapsLockOn());
    EXPECT_EQ(GetKeyboardLayoutId(), 0x04190419u);
    EXPECT_EQ(LayoutToLocale(0x04090409u), 0x04090409u);
    EXPECT_EQ(GetLayoutLangAbbrev(), Q("ru"));
    EXPECT_EQ(GetLayoutLanguageName(), Q("Русский (Россия)"));
    EXPECT_EQ(GetLayoutLocaleInfo(LOCALE_SDECIMAL), Q(","));

    SetKeyboardStateProviders([] { return false; }, [] { return TKeyboardLayout(0x04090409); });
    EXPECT_FALSE(IsCapsLockOn());
    EXPECT_EQ(GetLayoutLangAbbrev(), Q("en"));
    EXPECT_EQ(GetLocaleInfoStr(0x0409, LOCALE_SENGLANGUAGE), Q("English"));
    EXPECT_EQ(GetLocaleInfoStr(0x0409, LOCALE_ILANGUAGE), Q("0409"));
    EXPECT_EQ(GetLocaleInfoStr(0x0419, LOCALE_SNAME), Q("ru-RU"));
    EXPECT_EQ(GetLocaleLanguageName(0x0422), Q("Украинский (Украина)"));
    // An unknown language or an unknown field gives an empty string, not an exception. In the
    // reverse lookup below, an unknown name gives 0, and "uk" resolves without a region.
    EXPECT_EQ(GetLocaleInfoStr(0x7777, LOCALE_SLANGUAGE), QString());
    EXPECT_EQ(GetLocaleInfoStr(0x0419, 0xFFFF), QString());
    EXPECT_EQ(LocaleNameToLangId(Q("ru-RU")), 0x0419u);
    EXPECT_EQ(LocaleNameToLangId(Q("uk")), 0x0422u);
    EXPECT_EQ(LocaleNameToLangId(Q("xx_YY")), 0u);

    // Without providers: the process locale and the keyboard LEDs.
    SetKeyboardStateProviders({}, {});
    // The actual language depends on the machine, so the check merely asks for a nonzero one. The
    // Caps Lock state is equally unpredictable, so its result is not compared.
    EXPECT_NE(GetKeyboardLayoutId() & 0xFFFF, 0u);
    IsCapsLockOn();
}
