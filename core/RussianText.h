#pragma once
// Russian text: amounts and numbers in words, plural forms, month names,
// look-alike and transliterated letters, keyboard-layout fixes and the
// keyboard state (layout language, Caps Lock).
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>
#include "core/DateTime.h"

// Amount in Russian words: "Одна тысяча  двести тридцать четыре рубля 56
// копеек." Pol is the gender of the units word (1 masculine, 2 feminine,
// 3 neuter). A negative amount starts with "Минус".
QString MoneyText(double Value, bool OkPunct = true, bool OkDigits = true, bool OkNullKop = false,
                  bool OkCurrText = true, int Pol = 1, const QString& Separator = QString());
// Words for 0..999, each preceded by one blank; empty for 0. ERangeError
// outside 0..999.
QString TriadToWords(int Gender, int Value);
// The noun form that the count selects: FormOne for 1, 21, 101...; FormFew
// for 2-4, 22-24...; FormMany otherwise (11-20 included).
QString PluralStr(int64_t Count, const QString& FormMany, const QString& FormOne, const QString& FormFew);
QString DaysCountText(int64_t N);
// Kind 1: genitive ("Марта"), otherwise nominative. ERangeError for a month
// outside 1..12.
QString GetMonthName(int Month, int Kind, bool FirstUpper, bool AllUpper);
QString GetMonthNameOfDate(TDateTime Date, int Kind, bool FirstUpper, bool AllUpper);

QString TransToRusChars(const QString& Value, bool toUpper);
QString TransToLatChars(const QString& Value, bool toUpper);
// Characters typed in the Russian layout turned into those the same keys give
// in the US layout ("фыв" -> "asd").
QString FixKeyboardLayoutChars(const QString& Text);
bool ContainsCyrillic(const QString& Text);

// ---- keyboard state
// A layout handle: the low word is the Windows language identifier (0x0419
// Russian, 0x0409 US English).
using TKeyboardLayout = uint32_t;

// The windowing layer sets these at start-up (the current layout of the
// input method, the Caps Lock state). Without them the layout follows the
// process locale and Caps Lock is read from the keyboard LEDs.
void SetKeyboardStateProviders(std::function<bool()> capsLock, std::function<TKeyboardLayout()> layout);

bool IsCapsLockOn();
TKeyboardLayout GetKeyboardLayoutId();
TKeyboardLayout LayoutToLocale(TKeyboardLayout Layout);

// Locale items (the Windows LCTYPE numbers) that GetLocaleInfoStr answers.
enum : uint32_t {
    LOCALE_ILANGUAGE = 0x0001,
    LOCALE_SLANGUAGE = 0x0002,                // "Русский (Россия)"
    LOCALE_SABBREVLANGNAME = 0x0003,
    LOCALE_SNATIVELANGNAME = 0x0004,
    LOCALE_SCOUNTRY = 0x0006,
    LOCALE_SNATIVECTRYNAME = 0x0008,
    LOCALE_SLIST = 0x000C,
    LOCALE_SDECIMAL = 0x000E,
    LOCALE_STHOUSAND = 0x000F,
    LOCALE_SCURRENCY = 0x0014,
    LOCALE_SSHORTDATE = 0x001F,
    LOCALE_SLONGDATE = 0x0020,
    LOCALE_SISO639LANGNAME = 0x0059,
    LOCALE_SISO3166CTRYNAME = 0x005A,
    LOCALE_SNAME = 0x005C,
    LOCALE_SLOCALIZEDLANGUAGENAME = 0x006F,   // "Русский"
    LOCALE_SENGLANGUAGE = 0x1001,
    LOCALE_SENGCOUNTRY = 0x1002,
};

// The locale's text for an item; empty when unknown. Names come in Russian,
// the language of the program.
QString GetLocaleInfoStr(uint32_t Locale, uint32_t LCType);
QString GetLayoutLocaleInfo(uint32_t LCType);
QString GetLayoutLangAbbrev();
QString GetLayoutLanguageName();
QString GetLocaleLanguageName(uint32_t Locale);
// The language identifier of a locale name such as "ru_RU" or "en-US"; 0 when
// unknown.
uint32_t LocaleNameToLangId(const QString& name);

// A library's words said in Russian by a table: each row a regular
// expression and its Russian, %1, %2... standing for the captures. The first
// row that matches (the whole text, or anywhere in it) gives the text; ''
// when none does.
struct TRussianWordsRow {
    const char* Pattern;
    const char* Russian;
};
class TRussianWords {
public:
    template <size_t N>
    TRussianWords(const TRussianWordsRow (&Rows)[N], bool Whole) : TRussianWords(Rows, N, Whole) {}
    TRussianWords(const TRussianWordsRow* Rows, size_t Count, bool Whole);
    QString Say(const QString& Words) const;

private:
    std::vector<std::pair<QRegularExpression, const char*>> m_rows;
};
