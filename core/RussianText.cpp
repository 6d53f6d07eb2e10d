/*
 * Builds Russian wording and answers questions about keyboard and locale. Amounts are split into
 * groups of three digits, each worded by TriadToWords and followed by a noun form chosen from the
 * last digits of the count; PluralStr shares that choice. The character helpers map text through
 * parallel strings or tables in which position is the link. Locale queries find a language id in
 * one fixed table and take the remaining details from QLocale, while keyboard state comes from
 * installed providers, with a system reading as fallback. TRussianWords rewrites phrases by the
 * first pattern that matches.
 */
#include "core/RussianText.h"
#include "core/Exceptions.h"
#include "core/MathUtils.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <cmath>
#include <mutex>

namespace {

const char* const kHundreds[9] = {"сто", "двести", "триста", "четыреста", "пятьсот",
                                  "шестьсот", "семьсот", "восемьсот", "девятьсот"};
const char* const kTeens[10] = {"десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать",
                                "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"};
const char* const kTens[8] = {"двадцать", "тридцать", "сорок", "пятьдесят",
                              "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
// Indexed by Gender - 1: masculine, feminine, neuter. Only the words for one and two change with
// gender.
const char* const kOne[3] = {"один", "одна", "одно"};
const char* const kTwo[3] = {"два", "две", "два"};
const char* const kUnits[7] = {"три", "четыре", "пять", "шесть", "семь", "восемь", "девять"};

struct Scale {
    int64_t value;
    int gender;
    const char* forms[3];  // one, few, many
};
// Must stay in descending order: MoneyText takes each scale out of the remainder before it tries
// the next. Thousands are feminine in Russian, hence gender 2 in the last row.
const Scale kScales[4] = {
    {1000000000000LL, 1, {"триллион", "триллиона", "триллионов"}},
    {1000000000LL, 1, {"миллиард", "миллиарда", "миллиардов"}},
    {1000000LL, 1, {"миллион", "миллиона", "миллионов"}},
    {1000LL, 2, {"тысяча", "тысячи", "тысяч"}},
};

const char* const kMonthsNom[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                    "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
const char* const kMonthsGen[12] = {"Января", "Февраля", "Марта",     "Апреля",  "Мая",    "Июня",
                                    "Июля",   "Августа", "Сентября", "Октября", "Ноября", "Декабря"};

// The position of a letter here is its index in the table of TransToLatChars, so the order and the
// length of 33 must match there.
const QString& russianCapitals()
{
    static const QString s = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    return s;
}

QString word(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The digit that chooses the noun form: 1 -> one, 2..4 -> few, else many.
int decidingDigit(uint64_t n)
{
    // 111 becomes 11, which is neither above 20 nor below 10, so it yields 0 and the "many" form;
    // 121 becomes 21, then 1, and takes the "one" form.
    if (n > 100) n %= 100;
    if (n > 20) n %= 10;
    return n < 10 ? int(n) : 0;
}

uint64_t absCount(int64_t n)
{
    // Negated as unsigned, because the smallest 64-bit value has no positive signed counterpart.
    return n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
}

QString formFor(uint64_t count, const QString& many, const QString& one, const QString& few)
{
    const int d = decidingDigit(count);
    if (d == 1) return one;
    if (d >= 2 && d <= 4) return few;
    return many;
}

}  // namespace

// Puts a blank before every word and returns an empty string for 0, so callers trim the result.
// Gender 1..3 picks the form of a final one or two, and any other value leaves that word out: 21
// with gender 2 gives "двадцать одна", with gender 0 just "двадцать".
QString TriadToWords(int Gender, int Value)
{
    if (Value < 0 || Value > 999)
        throw ERangeError(QStringLiteral("Число %1 вне диапазона 0..999").arg(Value));
    QString r;
    const int h = Value / 100;
    if (h > 0) r += QLatin1Char(' ') + word(kHundreds[h - 1]);
    Value %= 100;
    // Ten to nineteen are single words, so no units may follow.
    if (Value >= 10 && Value <= 19) return r + QLatin1Char(' ') + word(kTeens[Value - 10]);
    if (Value >= 20) {
        r += QLatin1Char(' ') + word(kTens[Value / 10 - 2]);
        Value %= 10;
    }
    const bool genderKnown = Gender >= 1 && Gender <= 3;
    if (Value == 1) {
        if (genderKnown) r += QLatin1Char(' ') + word(kOne[Gender - 1]);
    } else if (Value == 2) {
        if (genderKnown) r += QLatin1Char(' ') + word(kTwo[Gender - 1]);
    } else if (Value >= 3) {
        r += QLatin1Char(' ') + word(kUnits[Value - 3]);
    }
    return r;
}

// Works on whole kopecks: 1234.5 becomes 123450, split into 1234 and 50. The scale loop words one
// thousand and leaves 234, which is worded in the gender Pol and takes the "few" form of the
// currency from its last digit 4. Separator goes between the two parts even when the kopecks are
// left out.
QString MoneyText(double Value, bool OkPunct, bool OkDigits, bool OkNullKop, bool OkCurrText, int Pol,
                  const QString& Separator)
{
    // Rounded before the sign is taken, so -0.001 becomes zero and gets no minus.
    double v = znRoundTo(Value, -2, rpDefault);
    const bool negative = v < 0;
    if (negative) v = -v;
    // Amounts from 10^15 have no words for their top triad (and no exact
    // kopecks in a double).
    if (!(v < 1e15)) throw ERangeError(QStringLiteral("Сумма слишком велика для записи прописью"));
    // Rounds instead of truncating, since the product can land just below the whole number: 1.15 *
    // 100 is 114.99... in a double and has to give 115.
    const int64_t kopecksTotal = std::llround(v * 100.0);
    int64_t rest = kopecksTotal / 100;
    const int K = int(kopecksTotal % 100);

    QString r;
    for (const Scale& s : kScales) {
        // At most 999 for each scale: the limit above bounds the trillions, and the scale before
        // has already taken out everything larger. TriadToWords would raise otherwise.
        const int64_t n = rest / s.value;
        if (n > 0) {
            r += QLatin1Char(' ') + TriadToWords(s.gender, int(n));
            r += QLatin1Char(' ') + formFor(uint64_t(n), word(s.forms[2]), word(s.forms[0]), word(s.forms[1]));
            rest -= n * s.value;
        }
    }
    const int U = int(rest);
    r += QLatin1Char(' ') + TriadToWords(Pol, U);
    if (OkCurrText) {
        // A zero last triad takes the "many" form after larger words, as in a round thousand, but
        // when nothing has been worded yet the currency name is left out too.
        const int d = decidingDigit(uint64_t(U));
        if (d == 1) r += QStringLiteral(" рубль");
        else if (d >= 2 && d <= 4) r += QStringLiteral(" рубля");
        else if (!r.trimmed().isEmpty()) r += QStringLiteral(" рублей");
    }
    r += Separator;
    if (OkNullKop || K != 0) {
        // Digits are padded to two places, so 5 kopecks read "05". In words the gender is 2,
        // because the noun is feminine.
        if (OkDigits) r += QLatin1Char(' ') + QStringLiteral("%1").arg(K, 2, 10, QLatin1Char('0'));
        else r += QLatin1Char(' ') + TriadToWords(2, K);
        if (OkCurrText) {
            r += QLatin1Char(' ') + formFor(uint64_t(K), QStringLiteral("копеек"), QStringLiteral("копейка"),
                                            QStringLiteral("копейки"));
        }
    }
    r = r.trimmed();
    // Added before the first letter is raised, so the capital falls on the minus word and the
    // amount after it stays in lower case.
    if (negative && !r.isEmpty()) r = QStringLiteral("минус ") + r;
    if (OkPunct) r += QLatin1Char('.');
    if (!r.isEmpty()) r[0] = r.at(0).toUpper();
    return r;
}

// The sign of Count does not matter: -21 takes the same form as 21.
QString PluralStr(int64_t Count, const QString& FormMany, const QString& FormOne, const QString& FormFew)
{
    return formFor(absCount(Count), FormMany, FormOne, FormFew);
}

QString DaysCountText(int64_t N)
{
    const uint64_t a = absCount(N);
    const uint64_t m100 = a % 100;
    // Counts ending in 10 to 20 take the "many" form whatever their last digit: 112 gives 12 and
    // "дней", while 122 gives 22 and "дня".
    const bool teen = m100 >= 10 && m100 <= 20;
    QString form = QStringLiteral(" дней");
    if (!teen && a % 10 == 1) form = QStringLiteral(" день");
    else if (!teen && a % 10 >= 2 && a % 10 <= 4) form = QStringLiteral(" дня");
    return QString::number(N) + form;
}

// Kind 1 gives the genitive, as used after a day number, and any other Kind the nominative. The
// tables hold capitalised names, so the case is set afresh here, and FirstUpper decides the first
// letter last, even under AllUpper.
QString GetMonthName(int Month, int Kind, bool FirstUpper, bool AllUpper)
{
    if (Month < 1 || Month > 12) throw ERangeError();
    QString name = word(Kind == 1 ? kMonthsGen[Month - 1] : kMonthsNom[Month - 1]);
    name = AllUpper ? name.toUpper() : name.toLower();
    name[0] = FirstUpper ? name.at(0).toUpper() : name.at(0).toLower();
    return name;
}

QString GetMonthNameOfDate(TDateTime Date, int Kind, bool FirstUpper, bool AllUpper)
{
    int y, m, d;
    DecodeDate(Date, y, m, d);
    return GetMonthName(m, Kind, FirstUpper, AllUpper);
}

QString TransToRusChars(const QString& Value, bool toUpper)
{
    // a..z -> the Cyrillic look-alike of the same case.
    static const QString kLookAlike = QStringLiteral("авсдефгнийклмнорорстуввхуз");
    QString out = Value;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Some letters go by sound instead of shape, such as d to "д", and several share a target:
        // h and n both give "н". The mapping therefore cannot be reversed.
        if (u >= 'a' && u <= 'z') c = kLookAlike.at(u - 'a');
        else if (u >= 'A' && u <= 'Z') c = kLookAlike.at(u - 'A').toUpper();
    }
    return toUpper ? out.toUpper() : out;
}

QString TransToLatChars(const QString& Value, bool toUpper)
{
    // In the order of russianCapitals. One letter may give up to three characters, so the result
    // can be longer than the input.
    static const char* const kLat[33] = {"A", "B", "V",  "G",  "D",   "E", "JO", "ZH", "Z", "I", "J",
                                         "K", "L", "M",  "N",  "O",   "P", "R",  "S",  "T", "U", "F",
                                         "H", "C", "CH", "SH", "SCH", "\"", "Y", "'",  "E", "JU", "JA"};
    QString out;
    out.reserve(Value.size() + 4);
    for (QChar c : Value) {
        const QChar u = c.toUpper();
        // Tells a small letter by its difference from its capital, so "щ" gives "sch" and "Щ"
        // gives "SCH" unless toUpper is set.
        const bool small = c != u;
        const qsizetype idx = russianCapitals().indexOf(u);
        if (idx >= 0) {
            const QString lat = QString::fromLatin1(kLat[idx]);
            out += small && !toUpper ? lat.toLower() : lat;
        } else {
            out += u;
        }
    }
    return out;
}

// Turns text typed in the Russian layout into what the same keys give in the US layout: "руддщ"
// becomes "hello". Characters missing from kRus stay as they are.
QString FixKeyboardLayoutChars(const QString& Text)
{
    static const QString kRus = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюё"
                                               "ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ"
                                               ".\"№;:?,");
    // Must match kRus position by position. The last row pairs the punctuation keys that differ
    // between the layouts.
    static const QString kUs = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,.`"
                                              "QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>~"
                                              "/@#$^&?");
    QString out = Text;
    for (QChar& c : out) {
        // Each character is looked up once, so the comma that "б" turns into is not mapped again
        // to a question mark.
        const qsizetype i = kRus.indexOf(c);
        if (i >= 0) c = kUs.at(i);
    }
    return out;
}

bool ContainsCyrillic(const QString& Text)
{
    // Only the 33 Russian letters count; a text made up solely of other Cyrillic letters, such as
    // "ї", gives false.
    for (QChar c : Text)
        if (russianCapitals().contains(c.toUpper())) return true;
    return false;
}

// ---------------------------------------------------------------- keyboard state

namespace {

struct LocaleEntry {
    uint16_t langId;
    const char* name;        // Qt locale name
    const char* abbrev;      // Windows three-letter abbreviation
    const char* ruLanguage;  // language and country names in Russian
    const char* ruCountry;
};

// The order matters where a language has several rows: LocaleNameToLangId falls back to the first
// one, so English of a country not listed reads as en_US.
const LocaleEntry kLocales[] = {
    {0x0419, "ru_RU", "RUS", "Русский", "Россия"},
    {0x0409, "en_US", "ENU", "Английский", "США"},
    {0x0809, "en_GB", "ENG", "Английский", "Великобритания"},
    {0x0422, "uk_UA", "UKR", "Украинский", "Украина"},
    {0x0423, "be_BY", "BEL", "Белорусский", "Беларусь"},
    {0x043F, "kk_KZ", "KKZ", "Казахский", "Казахстан"},
    {0x0443, "uz_Latn_UZ", "UZB", "Узбекский", "Узбекистан"},
    {0x0440, "ky_KG", "KYR", "Киргизский", "Киргизия"},
    {0x0444, "tt_RU", "TTT", "Татарский", "Россия"},
    {0x042B, "hy_AM", "HYE", "Армянский", "Армения"},
    {0x042C, "az_Latn_AZ", "AZE", "Азербайджанский", "Азербайджан"},
    {0x0437, "ka_GE", "KAT", "Грузинский", "Грузия"},
    {0x0428, "tg_Cyrl_TJ", "TAJ", "Таджикский", "Таджикистан"},
    {0x0407, "de_DE", "DEU", "Немецкий", "Германия"},
    {0x040C, "fr_FR", "FRA", "Французский", "Франция"},
    {0x0415, "pl_PL", "PLK", "Польский", "Польша"},
    {0x0426, "lv_LV", "LVI", "Латышский", "Латвия"},
    {0x0427, "lt_LT", "LTH", "Литовский", "Литва"},
    {0x0425, "et_EE", "ETI", "Эстонский", "Эстония"},
};

const LocaleEntry* entryOf(uint32_t locale)
{
    // Only the low word counts, so a full layout value such as 0x04190419 finds the same row as
    // 0x0419.
    const uint16_t id = uint16_t(locale & 0xFFFF);
    for (const LocaleEntry& e : kLocales)
        if (e.langId == id) return &e;
    return nullptr;
}

// Guards both provider functions below; hold it for reading as well as for replacing them.
std::mutex g_providerMutex;
std::function<bool()> g_capsLock;
std::function<TKeyboardLayout()> g_layout;

// True when at least one Caps Lock LED is lit, as several keyboards may each have their own. With
// no such directory or no readable LED the answer is false.
bool capsLockFromLeds()
{
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names = leds.entryList({QStringLiteral("*capslock*")}, QDir::Dirs | QDir::System);
    for (const QString& n : names) {
        QFile f(leds.filePath(n) + QStringLiteral("/brightness"));
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() > 0) return true;
    }
    return false;
}

}  // namespace

// Replaces both providers together; an empty function brings back the built-in reading for that
// state.
void SetKeyboardStateProviders(std::function<bool()> capsLock, std::function<TKeyboardLayout()> layout)
{
    std::lock_guard lock(g_providerMutex);
    g_capsLock = std::move(capsLock);
    g_layout = std::move(layout);
}

bool IsCapsLockOn()
{
    std::function<bool()> f;
    {
        // Copied under the lock and called outside it, so a provider may itself install providers
        // without a deadlock, and a slow one does not hold up other threads.
        std::lock_guard lock(g_providerMutex);
        f = g_capsLock;
    }
    return f ? f() : capsLockFromLeds();
}

// Accepts "ru-RU" as well as "ru_RU", in any letter case, and returns 0 for an unknown language.
// "uz_UZ" has no exact row, since the table names the script too, and is found by language alone
// in the second pass.
uint32_t LocaleNameToLangId(const QString& name)
{
    const QString n = QString(name).replace(QLatin1Char('-'), QLatin1Char('_'));
    for (const LocaleEntry& e : kLocales)
        if (n.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) return e.langId;
    // A language alone (or with another country): its first entry.
    const QString lang = n.section(QLatin1Char('_'), 0, 0);
    for (const LocaleEntry& e : kLocales)
        if (QString::fromLatin1(e.name).section(QLatin1Char('_'), 0, 0).compare(lang, Qt::CaseInsensitive) == 0)
            return e.langId;
    return 0;
}

TKeyboardLayout GetKeyboardLayoutId()
{
    std::function<TKeyboardLayout()> f;
    {
        std::lock_guard lock(g_providerMutex);
        f = g_layout;
    }
    if (f) return f();
    // With no provider the system locale stands in for the active layout, and US English for a
    // language outside the table. The id fills both halves: 0x0419 gives 0x04190419.
    uint32_t id = LocaleNameToLangId(QLocale::system().name());
    if (!id) id = 0x0409;
    return (id << 16) | id;
}

TKeyboardLayout LayoutToLocale(TKeyboardLayout Layout)
{
    return Layout;
}

// Russian names and abbreviations come from the table, formats and native or English names from
// QLocale. An unknown locale or LCType gives an empty string.
QString GetLocaleInfoStr(uint32_t Locale, uint32_t LCType)
{
    const LocaleEntry* e = entryOf(Locale);
    if (!e) return {};
    const QLocale loc(QString::fromLatin1(e->name));
    const QString name = QString::fromLatin1(e->name);
    switch (LCType) {
    // Four upper-case hex digits with leading zeros, such as "043F".
    case LOCALE_ILANGUAGE: return QStringLiteral("%1").arg(e->langId, 4, 16, QLatin1Char('0')).toUpper();
    case LOCALE_SLANGUAGE: return word(e->ruLanguage) + QStringLiteral(" (") + word(e->ruCountry) + QLatin1Char(')');
    case LOCALE_SLOCALIZEDLANGUAGENAME: return word(e->ruLanguage);
    case LOCALE_SABBREVLANGNAME: return QString::fromLatin1(e->abbrev);
    case LOCALE_SNATIVELANGNAME: return loc.nativeLanguageName();
    case LOCALE_SCOUNTRY: return word(e->ruCountry);
    case LOCALE_SNATIVECTRYNAME: return loc.nativeTerritoryName();
    case LOCALE_SENGLANGUAGE: return QLocale::languageToString(loc.language());
    case LOCALE_SENGCOUNTRY: return QLocale::territoryToString(loc.territory());
    // Derived from the decimal sign: where that is a comma, a comma could not separate list items,
    // so a semicolon is given.
    case LOCALE_SLIST: return loc.decimalPoint() == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",");
    case LOCALE_SDECIMAL: return loc.decimalPoint();
    case LOCALE_STHOUSAND: return loc.groupSeparator();
    case LOCALE_SCURRENCY: return loc.currencySymbol();
    case LOCALE_SSHORTDATE: return loc.dateFormat(QLocale::ShortFormat);
    case LOCALE_SLONGDATE: return loc.dateFormat(QLocale::LongFormat);
    case LOCALE_SISO639LANGNAME: return name.section(QLatin1Char('_'), 0, 0);
    // The last section, not the second, because a name may carry a script: "uz_Latn_UZ" gives
    // "UZ".
    case LOCALE_SISO3166CTRYNAME: return name.section(QLatin1Char('_'), -1);
    case LOCALE_SNAME:
        return name.section(QLatin1Char('_'), 0, 0) + QLatin1Char('-') + name.section(QLatin1Char('_'), -1);
    default: return {};
    }
}

QString GetLayoutLocaleInfo(uint32_t LCType)
{
    return GetLocaleInfoStr(LayoutToLocale(GetKeyboardLayoutId()) & 0xFFFF, LCType);
}

// Returns the ISO 639 language code, such as "ru", not the three-letter abbreviation of the table.
QString GetLayoutLangAbbrev()
{
    return GetLayoutLocaleInfo(LOCALE_SISO639LANGNAME);
}

QString GetLayoutLanguageName()
{
    return GetLayoutLocaleInfo(LOCALE_SLANGUAGE);
}

QString GetLocaleLanguageName(uint32_t Locale)
{
    return GetLocaleInfoStr(Locale, LOCALE_SLANGUAGE);
}

// Compiles the patterns once, in the order given. With Whole a pattern has to cover the entire
// phrase, otherwise a match anywhere in it is enough; a dot also matches line breaks.
TRussianWords::TRussianWords(const TRussianWordsRow* Rows, size_t Count, bool Whole)
{
    for (size_t i = 0; i < Count; ++i) {
        const QString pattern = QString::fromUtf8(Rows[i].Pattern);
        m_rows.emplace_back(QRegularExpression(Whole ? QRegularExpression::anchoredPattern(pattern) : pattern,
                                               QRegularExpression::DotMatchesEverythingOption),
                            Rows[i].Russian);
    }
}

QString TRussianWords::Say(const QString& Words) const
{
    // The first matching row wins, so a specific pattern has to stand before a general one that
    // also fits. With no match the result is a null string, which lets the caller keep its own
    // text.
    for (const auto& [re, russian] : m_rows) {
        const QRegularExpressionMatch m = re.match(Words);
        if (!m.hasMatch()) continue;
        QString out = QString::fromUtf8(russian);
        // Runs from the highest number down, so that "%1" does not eat the start of "%12".
        for (int k = m.lastCapturedIndex(); k >= 1; --k) out.replace(QStringLiteral("%") + QString::number(k), m.captured(k));
        return out;
    }
    return QString();
}
