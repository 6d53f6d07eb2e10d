/*
 * Reads .xlsx and .xls workbooks into cell values and the texts shown for them, and loads one
 * sheet into a dataset. An .xlsx goes through a zip reader with limits and a streaming XML parser;
 * an .xls gets its values from freexl and its number formats from a second pass over its records.
 * Both paths turn numbers into text with FormatExcelValue, which splits the format code into
 * tokens and then formats a date or a number. LoadExcelWorkbook chooses the path by the first
 * bytes of the file. ReadXLS keeps just the texts of one sheet in a compact store, going over them
 * once to size the fields and once to fill the records.
 */
#include "core/ExcelImport.h"
#include "core/XmlChars.h"
#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/DateTime.h"
#include "core/Dbf.h"
#include "core/FileUtils.h"
#include "core/FormatSettings.h"
#include "core/Paradox.h"
#include "core/StrUtils.h"
#include "core/TextScan.h"
#include "core/Wait.h"
#include "core/XmlUtils.h"
#include "core/Zip.h"
#include "core/ZipItemReader.h"
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <freexl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// ParseCellRef refuses references past these bounds, and ReadSheet ignores a row number past
// kMaxRows. LoadXlsx sizes its vectors by the positions it is given, so a huge number in the file
// must not get that far.
constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;

// Being noreturn, it can end a function that has to give a value, as in LoadExcelWorkbook, without
// a return after it.
[[noreturn]] void ExcelImportFail(const QString& file, const QString& what) {
    throw EXLSError(QStringLiteral("Ошибка чтения книги Excel «%1»: %2").arg(file, what));
}

// Asked anew at each call; nothing here keeps a separator of its own.
QChar Dec() { return FormatSettings().DecimalSeparator; }
QChar Thousand() { return FormatSettings().ThousandSeparator; }

// Replaces each point, so the text must not be grouped yet: a point used for thousands would turn
// into a decimal separator too.
QString WithDecimal(QString s) {
    s.replace(QLatin1Char('.'), Dec());
    return s;
}

// The digits of |a| rounded half up to dec decimals, taken from its first
// fifteen significant digits (as Excel does): "ip.fp".
QString FixedDigits(double a, int dec) {
    // The sign is dropped here; FormatExcelValue puts the minus in front of the finished text.
    a = std::fabs(a);
    // Zero and non-finite values leave early, since the code below needs a mantissa and an
    // exponent to take apart. With dec = 2 they give "0.00".
    if (a == 0 || !std::isfinite(a)) return dec > 0 ? QStringLiteral("0.") + QString(dec, QLatin1Char('0')) : QStringLiteral("0");
    // Fourteen digits after the point make fifteen significant ones, which hides the binary error
    // before rounding: 1.005, stored slightly below that, becomes "1.00500000000000e+00" and
    // rounds to 1.01 instead of 1.00.
    QString e = QString::number(a, 'e', 14);
    int ePos = int(e.indexOf(QLatin1Char('e')));
    QString digits = e.left(ePos).remove(QLatin1Char('.'));
    int exp = e.mid(ePos + 1).toInt();
    // May be zero or negative: 123.4 has exponent 2 and gives 3, while 0.05 has exponent -2 and
    // gives -1, that is, one zero between the point and the first digit.
    int intLen = exp + 1;  // digits before the point
    int keep = intLen + dec;
    std::vector<int> d;
    for (QChar c : digits) d.push_back(c.unicode() - '0');
    std::vector<int> out;
    // The value is then less than a tenth of the last decimal asked for, so it rounds to zero
    // whatever its digits are.
    if (keep < 0) {
        out.clear();
    } else {
        // Positions past the fifteen known digits are filled with zeros.
        for (int i = 0; i < keep; ++i) out.push_back(i < int(d.size()) ? d[size_t(i)] : 0);
        // Rounds half up with a carry through the nines. 9.995 to two decimals keeps 999, meets a
        // 5, turns into 000 and gets a leading 1, so intLen grows to 2 and the result is "10.00".
        // With keep = 0 the list is empty and the carry alone makes the digit: 0.05 to one decimal
        // gives "0.1".
        if (keep < int(d.size()) && d[size_t(keep)] >= 5) {
            int i = keep - 1;
            while (i >= 0 && out[size_t(i)] == 9) out[size_t(i--)] = 0;
            if (i >= 0) ++out[size_t(i)];
            else { out.insert(out.begin(), 1); ++intLen; }
        }
    }
    // Digits now stand for a number with intLen digits before the point.
    QString ip, fp;
    const int total = int(out.size());
    for (int i = 0; i < total; ++i) {
        if (i < intLen) ip += QChar(u'0' + out[size_t(i)]);
        else fp += QChar(u'0' + out[size_t(i)]);
    }
    // Puts back the zeros between the point and the first digit: 0.05 to two decimals has out = 5
    // and intLen = -1, hence "05". The min keeps a tiny value from getting more zeros than dec.
    if (intLen <= 0) {
        fp = QString(std::min(-intLen, dec), QLatin1Char('0')) + fp;
        ip = QStringLiteral("0");
    }
    if (ip.isEmpty()) ip = QStringLiteral("0");
    while (ip.size() > 1 && ip[0] == QLatin1Char('0')) ip.remove(0, 1);
    fp = fp.left(dec);
    while (fp.size() < dec) fp += QLatin1Char('0');
    return dec > 0 ? ip + QLatin1Char('.') + fp : ip;
}

// "General": integers in full below 1e11, else ten significant digits.
QString FormatGeneral(double v) {
    // The cell gets this error text, as infinity and NaN have no digits to show.
    if (std::isnan(v) || std::isinf(v)) return QStringLiteral("#ЧИСЛО!");
    // The bound of 1e11 also keeps the cast to qint64 exact.
    if (v == std::floor(v) && std::fabs(v) < 1e11) return QString::number(qint64(v));
    QString s = QString::number(v, 'g', 10);
    // Rewrites the exponent with a capital E, a sign and at least two digits: 1e11 is too large
    // for the branch above, comes as "1e+11" and leaves as "1E+11".
    if (s.contains(QLatin1Char('e'))) {
        int e = s.indexOf(QLatin1Char('e'));
        QString mant = s.left(e), exp = s.mid(e + 1);
        int ex = exp.toInt();
        s = mant + QStringLiteral("E") + (ex < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
            QStringLiteral("%1").arg(std::abs(ex), 2, 10, QLatin1Char('0'));
    }
    return WithDecimal(s);
}

// One section of a format code split into tokens.
struct ExcelImportTok {
    // Lit is text to show as it stands; Code holds placeholders and date letters still to be read.
    // Neighbours of one kind are merged, so one Code token may hold several codes, such as
    // "dd.mm.yyyy".
    enum Kind { Lit, Code } kind;
    QString text;
};

// Walks the section once and sorts its characters into the two kinds. elapsedHours is set to true
// but not reset, so the caller must pass it in as false.
std::vector<ExcelImportTok> Tokenize(const QString& sec, bool& elapsedHours) {
    std::vector<ExcelImportTok> out;
    auto lit = [&](const QString& t) {
        if (!out.empty() && out.back().kind == ExcelImportTok::Lit) out.back().text += t;
        else out.push_back({ExcelImportTok::Lit, t});
    };
    auto code = [&](QChar c) {
        if (!out.empty() && out.back().kind == ExcelImportTok::Code) out.back().text += c;
        else out.push_back({ExcelImportTok::Code, QString(c)});
    };
    for (int i = 0; i < sec.size(); ++i) {
        QChar c = sec[i];
        // A quoted text without a closing quote runs to the end of the section. Setting i to the
        // closing quote lets the loop step past it.
        if (c == QLatin1Char('"')) {
            int j = sec.indexOf(QLatin1Char('"'), i + 1);
            if (j < 0) j = int(sec.size());
            lit(sec.mid(i + 1, j - i - 1));
            i = j;
        } else if (c == QLatin1Char('\\')) {
            // The escaped character is literal even if it is a placeholder; a backslash at the
            // very end is dropped.
            if (i + 1 < sec.size()) lit(QString(sec[++i]));
        } else if (c == QLatin1Char('_')) {
            // The character after "_" gives just a width, so it is skipped and one space stands
            // for it.
            ++i;
            lit(QStringLiteral(" "));
        } else if (c == QLatin1Char('*')) {
            // The character after "*" is a filler for the width of the column, which plain text
            // does not have; both are dropped.
            ++i;
        } else if (c == QLatin1Char('[')) {
            // Three cases: "[$₽-419]" gives the literal "₽", a run of one letter h, m or s such as
            // "[h]" passes as a code, and the rest, such as "[Red]", is dropped. Without a closing
            // bracket the rest of the section is taken.
            int j = sec.indexOf(QLatin1Char(']'), i + 1);
            if (j < 0) j = int(sec.size());
            QString in = sec.mid(i + 1, j - i - 1);
            if (in.startsWith(QLatin1Char('$'))) {
                QString sym = in.mid(1).section(QLatin1Char('-'), 0, 0);
                if (!sym.isEmpty()) lit(sym);
            } else if (!in.isEmpty() && QStringLiteral("hms").contains(in[0].toLower()) &&
                       in.count(in[0]) == in.size()) {
                if (in[0].toLower() == QLatin1Char('h')) elapsedHours = true;
                for (QChar x : in) code(x.toLower());
            }
            i = j;
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && i > 0 && (sec[i - 1] == QLatin1Char('E') || sec[i - 1] == QLatin1Char('e'))) {
            // The sign after E stays in the code, so "0.00E+00" remains one token and
            // ExcelImportFormatNumber gets the exponent with its pattern.
            code(c);
        } else if (QStringLiteral("$-+/():!^&'~{}<>=  ").contains(c) || c.unicode() == 0xA0 || c.unicode() == 0x20BD) {
            // Signs, brackets and blanks, the no-break space and the rouble sign among them, are
            // shown unchanged even without quotes.
            lit(QString(c));
        } else {
            // Whatever is left is a code: digit placeholders, the point, the comma, "%" and
            // letters. The point stays here even in dates, where FormatDate turns it back into
            // text.
            code(c);
        }
    }
    return out;
}

// One date letter in a code token is enough. Literals are not looked at, so a quoted word with
// such a letter does not turn a number format into a date, and "General" has none of these
// letters.
bool IsDateCode(const std::vector<ExcelImportTok>& toks) {
    for (const ExcelImportTok& t : toks)
        if (t.kind == ExcelImportTok::Code)
            for (QChar c : t.text)
                if (QStringLiteral("ymdhsYMDHS").contains(c)) return true;
    return false;
}

// Expects v >= 0 and below the limit tested in FormatExcelValue. Serial 1 is 1 January 1900, which
// is day 2 for TDateTime, hence the extra day below 60.
QString FormatDate(double v, const std::vector<ExcelImportTok>& toks, bool elapsedHours) {
    // Serial numbers of the 1900 system: below 60 one day apart from TDateTime.
    double dt = v < 60 ? v + 1 : v;
    int y, mo, d, h, mi, s, ms;
    // Rounds to a whole second first, or a noon stored a hair below 0.5 would show as 11:59:59.
    double rounded = std::round(dt * 86400.0) / 86400.0;
    DecodeDateTime(rounded, y, mo, d, h, mi, s, ms);
    bool ampm = false;
    for (const ExcelImportTok& t : toks)
        if (t.kind == ExcelImportTok::Code && (t.text.contains(QStringLiteral("AM/PM"), Qt::CaseInsensitive) ||
                                    t.text.contains(QStringLiteral("A/P"), Qt::CaseInsensitive)))
            ampm = true;
    // Full month names are in the genitive, as they stand after a day: "d mmmm" gives "5 марта".
    static const char* monthsGen[] = {"января", "февраля", "марта", "апреля", "мая", "июня",
                                      "июля", "августа", "сентября", "октября", "ноября", "декабря"};
    static const char* monthsShort[] = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
    // Sunday comes first in both tables of days, to match the dow computed for the code "d".
    static const char* days[] = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};
    static const char* daysShort[] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
    // Split codes into runs of one letter.
    struct Run { QChar c; int n; QString lit; };
    // A flat list of letter runs and literals, so that the meaning of "m" can be settled by
    // looking at its neighbours across token borders.
    std::vector<Run> runs;
    for (const ExcelImportTok& t : toks) {
        if (t.kind == ExcelImportTok::Lit) { runs.push_back({QChar(), 0, t.text}); continue; }
        QString x = t.text;
        for (int i = 0; i < x.size();) {
            if (x.mid(i, 5).compare(QStringLiteral("AM/PM"), Qt::CaseInsensitive) == 0) {
                runs.push_back({QLatin1Char('A'), 5, QString()}); i += 5; continue;
            }
            if (x.mid(i, 3).compare(QStringLiteral("A/P"), Qt::CaseInsensitive) == 0) {
                runs.push_back({QLatin1Char('a'), 3, QString()}); i += 3; continue;
            }
            QChar c = x[i].toLower();
            int j = i;
            while (j < x.size() && x[j].toLower() == c) ++j;
            // Other characters of a code token, such as the points in "dd.mm.yyyy", go out as
            // text. A run of zeros is kept apart for fractions of a second.
            if (QStringLiteral("ymdhs0").contains(c)) runs.push_back({c, j - i, QString()});
            else runs.push_back({QChar(), 0, x.mid(i, j - i)});
            i = j;
        }
    }
    QString out;
    int hour12 = h % 12 == 0 ? 12 : h % 12;
    for (size_t k = 0; k < runs.size(); ++k) {
        const Run& r = runs[k];
        if (r.c.isNull()) { out += r.lit; continue; }
        // The nearest code before this one, passing over literals and zeros; a null character when
        // there is none.
        auto prevCode = [&]() -> QChar {
            for (size_t j = k; j-- > 0;) if (!runs[j].c.isNull() && runs[j].c != QLatin1Char('0')) return runs[j].c;
            return QChar();
        };
        auto nextCode = [&]() -> QChar {
            for (size_t j = k + 1; j < runs.size(); ++j) if (!runs[j].c.isNull() && runs[j].c != QLatin1Char('0')) return runs[j].c;
            return QChar();
        };
        switch (r.c.unicode()) {
        // One or two letters give two digits, more give the full year: 2024 is "24" for "yy" and
        // "2024" for "yyyy".
        case 'y': out += r.n <= 2 ? QStringLiteral("%1").arg(y % 100, 2, 10, QLatin1Char('0')) : QString::number(y); break;
        case 'm':
            // "m" means minutes right after hours or right before seconds, otherwise months. In
            // "dd.mm.yyyy h:mm" the first "mm" stands between d and y and gives the month; the
            // second follows h and gives minutes. Three or more letters are a month name
            // regardless of the neighbours.
            if (r.n <= 2 && (prevCode() == QLatin1Char('h') || nextCode() == QLatin1Char('s')))
                out += r.n == 1 ? QString::number(mi) : QStringLiteral("%1").arg(mi, 2, 10, QLatin1Char('0'));
            else if (r.n == 1) out += QString::number(mo);
            else if (r.n == 2) out += QStringLiteral("%1").arg(mo, 2, 10, QLatin1Char('0'));
            else if (r.n == 3) out += QString::fromUtf8(monthsShort[mo - 1]);
            else out += QString::fromUtf8(monthsGen[mo - 1]);
            break;
        case 'd': {
            // Day 2, 1 January 1900, gives (2 + 6) % 7 = 1, Monday.
            int dow = (int(std::floor(dt)) + 6) % 7;  // 1899-12-30 was a Saturday
            if (dow < 0) dow += 7;
            if (r.n == 1) out += QString::number(d);
            else if (r.n == 2) out += QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0'));
            else if (r.n == 3) out += QString::fromUtf8(daysShort[dow]);
            else out += QString::fromUtf8(days[dow]);
            break;
        }
        case 'h': {
            // Elapsed hours are counted from v and not from dt, whose extra day below 60 would add
            // 24 hours: 1.5 gives 36. Rounding to seconds comes first, so that a value a hair
            // below a full hour does not lose that hour.
            int hv = elapsedHours ? int(std::floor(std::round(v * 86400.0) / 3600.0 + 1e-9)) : ampm ? hour12 : h;
            out += r.n == 1 ? QString::number(hv) : QStringLiteral("%1").arg(hv, 2, 10, QLatin1Char('0'));
            break;
        }
        case 's': out += r.n == 1 ? QString::number(s) : QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0')); break;
        // The time was rounded to whole seconds, so the fraction is zeros: "mm:ss.0" ends in a
        // zero.
        case '0': out += QString(r.n, QLatin1Char('0')); break;
        case 'A': out += h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"); break;
        case 'a': out += h < 12 ? QStringLiteral("A") : QStringLiteral("P"); break;
        default: break;
        }
    }
    return out;
}

QString ExcelImportFormatNumber(double v, const std::vector<ExcelImportTok>& toks) {
    // Prefix literals, the numeric pattern, then suffix literals.
    QString prefix, pattern, suffix;
    // Turns true at the first digit placeholder or point. From then on literals go to the suffix,
    // and "," and "E" count as parts of the pattern.
    bool started = false;
    int percent = 0;
    for (const ExcelImportTok& t : toks) {
        if (t.kind == ExcelImportTok::Lit) { (started ? suffix : prefix) += t.text; continue; }
        for (QChar c : t.text) {
            // Each "%" is shown where it stands and multiplies the value by 100: 0.256 under
            // "0.0%" becomes 25.6 and then the text with "%" behind it.
            if (c == QLatin1Char('%')) { ++percent; (started ? suffix : prefix) += c; continue; }
            if (QStringLiteral("0#?.,Ee+-").contains(c) && (started || QStringLiteral("0#?.").contains(c))) {
                if (!suffix.isEmpty() && started && QStringLiteral("0#?").contains(c)) { suffix += c; continue; }
                started = true;
                pattern += c;
            } else if (c == QLatin1Char('@')) {
                (started ? suffix : prefix) += QString();
            } else {
                (started ? suffix : prefix) += c;
            }
        }
    }
    for (int i = 0; i < percent; ++i) v *= 100;
    // A section of mere text shows that text and not the value.
    if (pattern.isEmpty()) return prefix + suffix;
    int ePos = pattern.indexOf(QLatin1Char('E'), 0, Qt::CaseInsensitive);
    QString mant = ePos >= 0 ? pattern.left(ePos) : pattern;
    int dot = mant.indexOf(QLatin1Char('.'));
    QString intPart = dot >= 0 ? mant.left(dot) : mant;
    QString fracPart = dot >= 0 ? mant.mid(dot + 1) : QString();
    fracPart.remove(QLatin1Char(','));
    // Trailing commas scale by thousands.
    while (intPart.endsWith(QLatin1Char(','))) { intPart.chop(1); v /= 1000.0; }
    // Commas at the end are gone by now, so one that is left asks for grouping. Under "#,##0," the
    // value 1234567 is first divided to 1234.567 and then shown as 1235 with a separator after the
    // 1.
    bool group = intPart.contains(QLatin1Char(','));
    intPart.remove(QLatin1Char(','));
    // All placeholders after the point set the most decimals, zeros alone the least: "0.0#" shows
    // 1.5 with one decimal and 2 as 2 with one zero.
    int maxDec = int(fracPart.size());
    int minDec = int(fracPart.count(QLatin1Char('0')));
    int minInt = int(intPart.count(QLatin1Char('0')));
    QString num;
    if (ePos >= 0) {
        double a = std::fabs(v);
        // The logarithm of zero is not finite, so zero gets exponent 0 directly.
        int ex = a == 0 ? 0 : int(std::floor(std::log10(a)));
        int intDigits = std::max<int>(1, int(intPart.size()));
        // Several integer placeholders ask for an exponent that is a multiple of their number.
        // Under "##0.0E+0" 12345 has ex = 4, lowered to 3, and shows mantissa 12.3. The floor
        // matters for small values: 0.12 has ex = -1, which must go to -3, giving mantissa 120.0.
        if (intDigits > 1) ex = int(std::floor(double(ex) / intDigits)) * intDigits;
        double m = a / std::pow(10.0, ex);
        QString ms = QString::number(m, 'f', maxDec);
        // Rounding can push the mantissa to 10: 9.996 under "0.00E+00" would show 10.00, so the
        // exponent goes up by one and the mantissa is made again as 1.00.
        if (ms.startsWith(QStringLiteral("10")) && intDigits == 1 && m >= 9.5) { ++ex; ms = QString::number(a / std::pow(10.0, ex), 'f', maxDec); }
        // Skips the E and its sign; the number of characters left is the least width of the
        // exponent.
        QString es = pattern.mid(ePos + 2);
        int eDigits = std::max<int>(1, int(es.size()));
        num = WithDecimal(ms) + QStringLiteral("E") + (ex < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
              QStringLiteral("%1").arg(std::abs(ex), eDigits, 10, QLatin1Char('0'));
    } else {
        // Formatted with the most decimals first; zeros past the least number are then cut from
        // the end.
        QString s = FixedDigits(v, maxDec);
        QString ip = s.section(QLatin1Char('.'), 0, 0), fp = s.section(QLatin1Char('.'), 1);
        while (fp.size() > minDec && fp.endsWith(QLatin1Char('0'))) fp.chop(1);
        // With no zero placeholder before the point a lone zero is left out, so 0.5 under "#.##"
        // starts with the separator. Under "000" the loop after this pads 7 to "007".
        if (ip == QLatin1String("0") && minInt == 0) ip.clear();
        while (ip.size() < minInt) ip.prepend(QLatin1Char('0'));
        // A separator goes before each digit whose distance from the end is a multiple of three:
        // 1234567 is split after 1 and after 4.
        if (group && ip.size() > 3) {
            QString g;
            int n = int(ip.size());
            for (int i = 0; i < n; ++i) {
                if (i > 0 && (n - i) % 3 == 0) g += Thousand();
                g += ip[i];
            }
            ip = g;
        }
        num = ip;
        // The separator stays while decimals follow it; 5 under "0.##" has lost its decimals and
        // is shown without one. The pattern "0." keeps the separator, as its point is its last
        // character.
        if (maxDec > 0 && (!fp.isEmpty() || minDec > 0 || mant.endsWith(QLatin1Char('.')))) num += Dec() + fp;
        else if (maxDec == 0 && mant.endsWith(QLatin1Char('.'))) num += Dec();
    }
    return prefix + num + suffix;
}

// Semicolons in quotes or after a backslash do not split. Quotes and backslashes stay in the parts
// for Tokenize to read. The result has at least one part, even for an empty code, so callers may
// take the first without a check.
QStringList SplitSections(const QString& code) {
    QStringList out;
    QString cur;
    bool q = false;
    for (int i = 0; i < code.size(); ++i) {
        QChar c = code[i];
        if (c == QLatin1Char('"')) q = !q;
        if (c == QLatin1Char('\\') && i + 1 < code.size()) { cur += c; cur += code[++i]; continue; }
        if (c == QLatin1Char(';') && !q) { out << cur; cur.clear(); continue; }
        cur += c;
    }
    out << cur;
    return out;
}

}  // namespace

// Codes for format numbers that a workbook uses without defining them. Dates are given with the
// day first. A number not listed gives "General".
QString BuiltInExcelFormat(int Id) {
    switch (Id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    // The second section has a minus of its own, because FormatExcelValue hands it the value
    // without a sign.
    case 5: case 37: return QStringLiteral("#,##0 ;-#,##0 ");
    case 6: case 38: return QStringLiteral("#,##0 ;[Red]-#,##0 ");
    case 7: case 39: return QStringLiteral("#,##0.00;-#,##0.00");
    case 8: case 40: return QStringLiteral("#,##0.00;[Red]-#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 14: return QStringLiteral("dd.mm.yyyy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("dd.mm.yyyy h:mm");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mm:ss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default: return QStringLiteral("General");
    }
}

// Gives the text of a number under a format code. An empty code, "General" and "@" skip the
// sections and use FormatGeneral.
QString FormatExcelValue(double Value, const QString& FormatCode) {
    QString code = FormatCode.trimmed();
    if (code.isEmpty() || code.compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0 || code == QLatin1String("@"))
        return FormatGeneral(Value);
    QStringList secs = SplitSections(code);
    QString sec;
    bool autoMinus = false;
    double v = Value;
    // A single section serves all numbers, and its minus is added here. With two, the first also
    // takes zero; with three or more, zero has the third. A negative value under the second
    // section loses its sign, so -5 under "0.00;(0.00)" shows brackets and no minus.
    if (secs.size() == 1 || (Value > 0) || (Value == 0 && secs.size() < 3)) {
        sec = secs[0];
        autoMinus = Value < 0 && secs.size() == 1;
    } else if (Value < 0) {
        sec = secs[1];
        v = -Value;
    } else {
        sec = secs[2];
    }
    if (Value > 0 || (Value == 0 && secs.size() < 3)) v = std::fabs(Value);
    if (autoMinus) v = -Value;
    // A section may itself be "General", as in a code that changes just the negative numbers.
    if (sec.compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0) return (autoMinus ? QStringLiteral("-") : QString()) + FormatGeneral(v);
    bool elapsed = false;
    std::vector<ExcelImportTok> toks = Tokenize(sec, elapsed);
    QString text;
    if (IsDateCode(toks)) {
        // Serial 2958465 is 31 December 9999, the last day that can be shown; beyond it the cell
        // is filled with "#". The condition is written as a negation so that NaN ends here too.
        if (!(v >= 0 && v < 2958466)) return QString(11, QLatin1Char('#'));
        text = FormatDate(v, toks, elapsed);
    } else {
        text = ExcelImportFormatNumber(v, toks);
        // No minus for a value that rounds to zero.
        bool zero = true;
        // -0.004 under "0.00" gives nothing but zeros and so loses its minus, while -0.005 rounds
        // to a hundredth and keeps it.
        for (QChar c : text) if (c.isDigit() && c != QLatin1Char('0')) zero = false;
        if (autoMinus && zero) autoMinus = false;
    }
    return (autoMinus ? QStringLiteral("-") : QString()) + text;
}

// The value without its number format, for imports that ask for unformatted cells. The numeric
// kinds all go through double, and an empty cell gives an empty string.
QString TXLSCell::Raw() const {
    switch (Value.Type()) {
    case VarType::Empty: case VarType::Null: return QString();
    case VarType::Boolean: return Value.ToBool() ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Double: case VarType::Integer: case VarType::Int64: return VarFloatToStr(Value.ToDouble());
    default: return Value.ToString();
    }
}

// Rows differ in length, so this goes over all of them at each call; keep the result when looping.
int TXLSSheet::ColCount() const {
    int n = 0;
    for (const auto& r : Rows) n = std::max(n, int(r.size()));
    return n;
}
// The column is checked against the length of its own row, since short rows are not filled up. The
// pointer leads into Rows and does not outlive a change of them.
const TXLSCell* TXLSSheet::Cell(int row, int col) const {
    if (row < 0 || row >= int(Rows.size()) || col < 0 || col >= int(Rows[size_t(row)].size())) return nullptr;
    return &Rows[size_t(row)][size_t(col)];
}
// A position outside the rows reads as an empty cell and is no error.
QString TXLSSheet::CellText(int row, int col, bool formatted) const {
    const TXLSCell* c = Cell(row, col);
    if (!c) return QString();
    return formatted ? c->Text : c->Raw();
}

// ---------------------------------------------------------------- .xlsx

namespace {

// Turns "AB12" into row 11 and column 27, both counted from zero: A and B give 1 * 26 + 2 = 28,
// less one. row and col are written only on success.
bool ParseCellRef(QStringView ref, int& row, int& col) {
    int i = 0, c = 0, r = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Tested inside the loop, so that a long run of letters cannot overflow the int; the row
        // below is held the same way.
        if (c > kMaxCols) return false;
        ++i;
    }
    // A reference needs letters and digits: "AB" and "12" are both refused.
    if (i == 0 || i == ref.size()) return false;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit()) return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > kMaxRows) return false;
    }
    if (r < 1) return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// Makes a relationship target into a name inside the package. Against "xl/workbook.xml",
// "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml"; a target with a leading slash counts
// from the root. A ".." above the root is ignored.
QString ResolvePart(const QString& base, const QString& target) {
    QString t = target;
    if (t.startsWith(QLatin1Char('/'))) return t.mid(1);
    QStringList parts = base.split(QLatin1Char('/'));
    // Drops the file name of base, leaving its folder.
    parts.removeLast();
    for (const QString& p : t.split(QLatin1Char('/'))) {
        if (p == QLatin1String("..")) { if (!parts.isEmpty()) parts.removeLast(); }
        else if (p != QLatin1String(".")) parts << p;
    }
    return parts.join(QLatin1Char('/'));
}

// The text of every <t> inside the current element (phonetic runs left out).
QString ReadRichText(QXmlStreamReader& x) {
    QString out;
    // The reader must stand on the start of the element; the loop ends on its matching end tag.
    // readElementText consumes the end tag of <t> itself, so its level is taken back at once.
    int depth = 1;
    bool phonetic = false;
    while (depth > 0 && !x.atEnd()) {
        auto tk = x.readNext();
        if (tk == QXmlStreamReader::StartElement) {
            ++depth;
            if (x.name() == QLatin1String("rPh")) phonetic = true;
            else if (x.name() == QLatin1String("t") && !phonetic) { out += x.readElementText(); --depth; }
        } else if (tk == QXmlStreamReader::EndElement) {
            --depth;
            if (x.name() == QLatin1String("rPh")) phonetic = false;
        }
    }
    return out;
}

// What an .xlsx package may unpack (its parts count as archive items).
TArchiveLimits XlsxLimits() {
    // Four GiB in all, two GiB for one part and at most 10000 parts. The cast comes before the
    // shift, as these numbers do not fit an int.
    TArchiveLimits l;
    l.TotalBytes = int64_t(4) << 30;
    l.EntryBytes = int64_t(2) << 30;
    l.Entries = 10000;
    return l;
}

// No run of text between two marks of markup is longer: the XML reader
// would hold such a run whole, while a cell holds at most 32767 characters.
constexpr int64_t kMaxXmlRun = int64_t(4) << 20;

// A part of the package as the XML reader reads it: the zip item, streamed
// within the package's limits, and stopped at a run of text (blanks, say)
// longer than kMaxXmlRun.
class XmlPartDevice : public QIODevice {
public:
    XmlPartDevice(std::unique_ptr<TZipItemDevice> Item, const QString& File, const QString& Part)
        : m_item(std::move(Item)), m_file(File), m_part(Part) {
        // Opened by the constructor, so the XML reader can use the device at once.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Reports the end after a failure too, so that a loop testing atEnd stops.
    bool atEnd() const override { return m_failed || m_item->atEnd(); }
    bool Failed() const { return m_failed; }
    // A failure during a read is just noted, because the XML reader takes an error code and not an
    // exception. Whoever drives the reader asks Failed() afterwards and then calls this to raise
    // the real cause.
    void RethrowFailure() const {
        if (m_tooLong)
            throw EArchiveLimit(QStringLiteral("Архив «%1» отклонён: в части %2 текст без разметки длиннее %3 МБ")
                                    .arg(m_file, m_part).arg(kMaxXmlRun >> 20));
        m_item->RethrowFailure();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_failed) return -1;
        const qint64 got = m_item->read(data, maxSize);
        if (got < 0) {
            m_failed = true;
            setErrorString(m_item->errorString());
            return -1;
        }
        for (qint64 i = 0; i < got; ++i) {
            // The run is counted in bytes and goes on from one call to the next, as m_run is a
            // member; a long text split over many reads is still noticed.
            if (data[i] == '<' || data[i] == '>') m_run = 0;
            else if (++m_run > kMaxXmlRun) {
                // The whole block is given up, and further reads return -1.
                m_failed = m_tooLong = true;
                setErrorString(QStringLiteral("слишком длинный текст"));
                return -1;
            }
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<TZipItemDevice> m_item;
    QString m_file, m_part;
    int64_t m_run = 0;
    bool m_failed = false, m_tooLong = false;
};

// An .xlsx package opened for reading: its sheets, cell formats and date
// system read at once; the shared strings and each sheet's cells are read
// from the package as they are asked for, a piece at a time.
class XlsxPackage {
public:
    struct SheetRef { QString name, path; };

    // With Bytes the package is read from memory and FileName serves for messages; without them
    // the file is opened by name.
    XlsxPackage(const QString& FileName, const QByteArray* Bytes) : m_file(FileName) {
        try {
            m_zip = std::make_unique<TZipItemReader>(Bytes ? QString() : FileName, Bytes, XlsxLimits(), FileName);
        } catch (const EArchiveLimit&) {
            // Passed on unchanged, so a caller can tell an exceeded limit from a damaged file,
            // which becomes an EXLSError.
            throw;
        } catch (const Exception& e) {
            ExcelImportFail(FileName, QStringLiteral("файл повреждён или не является книгой Excel (%1)").arg(e.Message()));
        }
        const QByteArray wb = Part(QStringLiteral("xl/workbook.xml"));
        if (wb.isEmpty()) ExcelImportFail(FileName, QStringLiteral("нет части xl/workbook.xml"));
        // Sheets and their parts.
        std::vector<std::pair<QString, QString>> refs;  // name, relationship
        {
            QXmlStreamReader x(RefuseXmlEntities<EXLSError>(wb, PartName(QStringLiteral("xl/workbook.xml"))));
            while (!x.atEnd()) {
                if (x.readNext() != QXmlStreamReader::StartElement) continue;
                if (x.name() == QLatin1String("sheet")) {
                    QString rid;
                    // Compared by local name, since the attribute comes with a namespace prefix,
                    // as in "r:id".
                    for (const auto& a : x.attributes())
                        if (a.name() == QLatin1String("id")) rid = a.value().toString();
                    refs.emplace_back(x.attributes().value(QStringLiteral("name")).toString(), rid);
                } else if (x.name() == QLatin1String("workbookPr")) {
                    QString d = x.attributes().value(QStringLiteral("date1904")).toString();
                    m_date1904 = d == QLatin1String("1") || d.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
                }
            }
            if (x.hasError()) XmlFail(QStringLiteral("xl/workbook.xml"), x);
        }
        // Relationship id to part name; the workbook names its sheets by such ids and not by their
        // paths.
        QHash<QString, QString> targets;
        {
            const QString rels = QStringLiteral("xl/_rels/workbook.xml.rels");
            QXmlStreamReader x(RefuseXmlEntities<EXLSError>(Part(rels), PartName(rels)));
            while (!x.atEnd()) {
                if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Relationship"))
                    targets.insert(x.attributes().value(QStringLiteral("Id")).toString(),
                                   ResolvePart(QStringLiteral("xl/workbook.xml"), x.attributes().value(QStringLiteral("Target")).toString()));
            }
        }
        // The order of the workbook is kept. An id without a relationship gives an empty path,
        // which is an error only when ReadSheet is asked for that sheet.
        for (const auto& r : refs) m_sheets.push_back({r.first, targets.value(r.second)});
        // Number formats of the cell styles.
        {
            QByteArray b = Part(QStringLiteral("xl/styles.xml"));
            QXmlStreamReader x(RefuseXmlEntities<EXLSError>(b, PartName(QStringLiteral("xl/styles.xml"))));
            // <xf> elements also occur outside <cellXfs>, but the style number of a cell counts
            // those inside it. Taking the others would shift all the styles.
            bool inXfs = false;
            // Without a styles part nothing is read and m_xfFmt stays empty, so cells are shown as
            // "General".
            while (!b.isEmpty() && !x.atEnd()) {
                auto tk = x.readNext();
                if (tk == QXmlStreamReader::StartElement) {
                    if (x.name() == QLatin1String("numFmt"))
                        m_numFmts.insert(x.attributes().value(QStringLiteral("numFmtId")).toInt(),
                                         x.attributes().value(QStringLiteral("formatCode")).toString());
                    else if (x.name() == QLatin1String("cellXfs")) inXfs = true;
                    else if (inXfs && x.name() == QLatin1String("xf"))
                        m_xfFmt.push_back(x.attributes().value(QStringLiteral("numFmtId")).toInt());
                } else if (tk == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) {
                    inXfs = false;
                }
            }
            if (x.hasError()) XmlFail(QStringLiteral("xl/styles.xml"), x);
        }
        // Each style's format once: its code and whether it shows a date.
        for (size_t i = 0; i < m_xfFmt.size(); ++i) m_styleFormats.push_back(MakeFormat(int(i)));
        m_general = {QStringLiteral("General"), false};
    }

    const std::vector<SheetRef>& Sheets() const { return m_sheets; }

    // Hands each shared string to Take, in order; returns their number.
    int ReadSharedStrings(const std::function<void(QString&&)>& Take) const {
        const auto dev = OpenPart(QStringLiteral("xl/sharedStrings.xml"));
        // A workbook without shared strings is valid; a cell that still refers to one is refused
        // in ReadSheet.
        if (!dev) return 0;
        QXmlStreamReader x(RefuseXmlEntities<EXLSError>(dev.get(), PartName(QStringLiteral("xl/sharedStrings.xml"))));
        int n = 0;
        while (!x.atEnd()) {
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("si")) {
                Take(ReadRichText(x));
                ++n;
            }
        }
        // The device is asked first: a part broken off by a limit also looks like bad XML to the
        // reader, and that message would hide the cause.
        if (dev->Failed()) dev->RethrowFailure();
        if (x.hasError()) XmlFail(QStringLiteral("xl/sharedStrings.xml"), x);
        return n;
    }

    // Reads the cells of a sheet in the order the part holds them. Take gets
    // the row, the column, the index of a shared string (-1 for any other
    // cell) and the cell itself (empty for a shared string).
    void ReadSheet(const SheetRef& Sheet, int SharedCount,
                   const std::function<void(int, int, int, TXLSCell&&)>& Take) const {
        const auto dev = Sheet.path.isEmpty() ? nullptr : OpenPart(Sheet.path);
        if (!dev) ExcelImportFail(m_file, QStringLiteral("нет листа «%1»").arg(Sheet.name));
        QXmlStreamReader x(RefuseXmlEntities<EXLSError>(dev.get(), PartName(Sheet.path)));
        // Positions for rows and cells that do not state their own: a row follows the previous row
        // and a cell the previous cell. After row 5 a row without a number is row 6.
        int nextRow = 0, curRow = -1, nextCol = 0;
        QString v, inl;
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement) continue;
            if (x.name() == QLatin1String("row")) {
                int rr = x.attributes().value(QStringLiteral("r")).toInt();
                curRow = rr >= 1 && rr <= kMaxRows ? rr - 1 : nextRow;
                nextRow = curRow + 1;
                nextCol = 0;
                continue;
            }
            if (x.name() != QLatin1String("c")) continue;
            // A cell found before the first row element counts as being in row 0.
            int row = curRow < 0 ? 0 : curRow, col = nextCol;
            const QXmlStreamAttributes attrs = x.attributes();
            QStringView ref = attrs.value(QStringLiteral("r"));
            // A reference replaces both the row and the column worked out above, and later cells
            // of the row go on from its column.
            if (!ref.isEmpty() && !ParseCellRef(ref, row, col)) ExcelImportFail(m_file, QStringLiteral("неверная ссылка на ячейку %1").arg(ref.toString()));
            if (col >= kMaxCols) ExcelImportFail(m_file, QStringLiteral("слишком много колонок"));
            nextCol = col + 1;
            const QStringView t = attrs.value(QStringLiteral("t"));
            const QStringView styleText = attrs.value(QStringLiteral("s"));
            // -1 stands for no style and leads FormatOf to the general format.
            const int style = styleText.isNull() ? -1 : styleText.toInt();
            v.clear();
            inl.clear();
            bool hasV = false;
            // Reads on to the end tag of the cell. Both <v> and <is> are consumed together with
            // their end tags, so they leave depth as it is; other children, such as a formula, are
            // passed over.
            int depth = 1;
            while (depth > 0 && !x.atEnd()) {
                auto tk = x.readNext();
                if (tk == QXmlStreamReader::StartElement) {
                    if (x.name() == QLatin1String("v")) { v = x.readElementText(); hasV = true; }
                    else if (x.name() == QLatin1String("is")) { inl = ReadRichText(x); hasV = true; }
                    else ++depth;
                } else if (tk == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
            // A cell with a style but no value is not handed on, so it does not enlarge the sheet.
            if (!hasV) continue;
            TXLSCell cell;
            if (t == QLatin1String("s")) {
                bool ok = false;
                int i = v.toInt(&ok);
                // The callbacks use the index without a test of their own, so it must be checked
                // here.
                if (!ok || i < 0 || i >= SharedCount) ExcelImportFail(m_file, QStringLiteral("неверный номер строки %1").arg(v));
                Take(row, col, i, std::move(cell));
                continue;
            }
            if (t == QLatin1String("inlineStr")) {
                cell.Value = Variant(inl);
                cell.Text = inl;
            } else if (t == QLatin1String("str") || t == QLatin1String("e")) {
                // Results of text formulas and error codes such as "#N/A" are kept as text.
                cell.Value = Variant(v);
                cell.Text = v;
            } else if (t == QLatin1String("b")) {
                cell.Value = Variant(v.trimmed() == QLatin1String("1"));
                cell.Text = cell.Value.ToBool() ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
            } else {
                bool ok = false;
                double d = v.trimmed().toDouble(&ok);
                // A number that does not parse is kept as text and does not stop the import.
                if (!ok) { cell.Value = Variant(v); cell.Text = v; }
                else {
                    const Format& f = FormatOf(style);
                    // In the 1904 system day 0 is 1 January 1904, which is serial 1462 in the 1900
                    // system. Only cells with a date format are shifted, since a plain quantity
                    // must stay what it is.
                    if (m_date1904 && f.date) d += 1462;
                    cell.Value = Variant(d);
                    cell.Text = FormatExcelValue(d, f.code);
                }
            }
            Take(row, col, -1, std::move(cell));
        }
        if (dev->Failed()) dev->RethrowFailure();
        if (x.hasError()) XmlFail(Sheet.path, x);
    }

private:
    struct Format { QString code; bool date = false; };

    // The part streamed through the package's limits; null when missing.
    std::unique_ptr<XmlPartDevice> OpenPart(const QString& Name) const {
        std::unique_ptr<TZipItemDevice> item = m_zip->Open(Name);
        return item ? std::make_unique<XmlPartDevice>(std::move(item), m_file, Name) : nullptr;
    }
    // Reads a whole part into memory; used for the workbook, relationship and style parts, while
    // strings and sheets are streamed. A part that is not there gives an empty array, so the
    // caller decides whether it is required.
    QByteArray Part(const QString& Name) const {
        try {
            const auto dev = OpenPart(Name);
            if (!dev) return QByteArray();
            QByteArray out;
            char buf[65536];
            // Zero ends the part. A negative result is a failure, and RethrowFailure raises its
            // cause.
            for (qint64 n; (n = dev->read(buf, sizeof buf)) != 0;) {
                if (n < 0) dev->RethrowFailure();
                out.append(buf, n);
            }
            return out;
        } catch (const EArchiveLimit&) {
            throw;
        } catch (const std::bad_alloc&) {
            ExcelImportFail(m_file, QStringLiteral("недостаточно памяти"));
        } catch (const Exception& e) {
            ExcelImportFail(m_file, QStringLiteral("файл повреждён или не является книгой Excel (%1)").arg(e.Message()));
        }
    }
    // The name of a part in what the reader says about it.
    QString PartName(const QString& Name) const { return m_file + QStringLiteral(", ") + Name; }
    [[noreturn]] void XmlFail(const QString& Name, const QXmlStreamReader& x) const {
        ExcelImportFail(m_file, QStringLiteral("%1, строка %2: %3").arg(Name).arg(x.lineNumber()).arg(XmlReaderErrorText(x)));
    }
    Format MakeFormat(int Style) const {
        const int id = m_xfFmt[size_t(Style)];
        auto it = m_numFmts.find(id);
        // A code defined in the workbook goes before the built-in one of the same number.
        Format f{it != m_numFmts.end() ? it.value() : BuiltInExcelFormat(id)};
        bool elapsed = false;
        // The first section alone decides whether the format is a date. The flag is used for the
        // shift of 1904 dates.
        f.date = IsDateCode(Tokenize(SplitSections(f.code)[0], elapsed));
        return f;
    }
    const Format& FormatOf(int Style) const {
        // Style numbers outside the table are taken as "General" and raise no error.
        return Style < 0 || Style >= int(m_styleFormats.size()) ? m_general : m_styleFormats[size_t(Style)];
    }

    QString m_file;
    std::unique_ptr<TZipItemReader> m_zip;
    bool m_date1904 = false;
    std::vector<SheetRef> m_sheets;
    QHash<int, QString> m_numFmts;
    // Format number of each style, indexed by style number; m_styleFormats is built from it in the
    // same order.
    std::vector<int> m_xfFmt;
    std::vector<Format> m_styleFormats;
    Format m_general;
};

TXLSWorkbook LoadXlsx(const QString& FileName, const QByteArray* Bytes) {
    const XlsxPackage pkg(FileName, Bytes);
    QStringList sst;
    // Must come before the sheets, as their cells carry just indexes into this list.
    const int shared = pkg.ReadSharedStrings([&](QString&& s) { sst << std::move(s); });
    TXLSWorkbook book;
    for (const XlsxPackage::SheetRef& r : pkg.Sheets()) {
        TXLSSheet sheet;
        sheet.Name = r.name;
        pkg.ReadSheet(r, shared, [&](int row, int col, int sstIndex, TXLSCell&& cell) {
            if (sstIndex >= 0) {
                cell.Value = Variant(sst[sstIndex]);
                cell.Text = sst[sstIndex];
            }
            // Rows and cells are made as they are met, in whatever order the part holds them. The
            // positions skipped become empty cells, and a cell given twice keeps its last value.
            if (row >= int(sheet.Rows.size())) sheet.Rows.resize(size_t(row) + 1);
            auto& rv = sheet.Rows[size_t(row)];
            if (col >= int(rv.size())) rv.resize(size_t(col) + 1);
            rv[size_t(col)] = std::move(cell);
        });
        book.Sheets.push_back(std::move(sheet));
    }
    if (book.Sheets.empty()) ExcelImportFail(FileName, QStringLiteral("в книге нет листов"));
    return book;
}

}  // namespace

// Goes straight to the .xlsx reader, without the test of the first bytes made in
// LoadExcelWorkbook. FileName appears in messages.
TXLSWorkbook LoadXlsxBytes(const QByteArray& Bytes, const QString& FileName) {
    return LoadXlsx(FileName, &Bytes);
}

// ---------------------------------------------------------------- .xls

namespace {

// Number formats of the cells of an .xls workbook, read from its records
// (freexl gives the values only): per worksheet, (row << 16 | column) -> format code.
struct XlsFormats {
    std::vector<QHash<quint64, QString>> sheets;
};

// Little-endian. A position outside the data reads as 0, so the parsers below may follow offsets
// taken from the file without a test before each read.
uint16_t U16(const QByteArray& b, qint64 at) {
    if (at < 0 || at + 2 > b.size()) return 0;
    return uint16_t(uchar(b[at]) | uchar(b[at + 1]) << 8);
}
uint32_t U32(const QByteArray& b, qint64 at) {
    if (at < 0 || at + 4 > b.size()) return 0;
    return uint32_t(U16(b, at)) | uint32_t(U16(b, at + 2)) << 16;
}

// The "Workbook" stream of a compound file; empty when it cannot be found.
QByteArray WorkbookStream(const QByteArray& f) {
    if (f.size() < 512) return QByteArray();
    const int shift = U16(f, 0x1E), miniShift = U16(f, 0x20);
    // Both numbers are used as shift counts and block sizes below, so they are limited before use.
    if (shift < 7 || shift > 16 || miniShift < 2 || miniShift > shift) return QByteArray();
    const qint64 sector = qint64(1) << shift;
    // More sectors than the file can hold; it bounds the walk along the extra table, which would
    // never end if its links formed a ring.
    const qint64 maxSectors = f.size() / sector + 1;
    // The header takes the place of one sector, so sector 0 starts at 512 when sectors have 512
    // bytes.
    auto at = [&](uint32_t n) { return (qint64(n) + 1) * sector; };
    // Sectors of the allocation table, from the header and the extra table chain.
    std::vector<uint32_t> fatSectors;
    const uint32_t nFat = U32(f, 0x2C);
    // The header holds the first 109 sector numbers of the table; larger files go on in the chain
    // below.
    for (int i = 0; i < 109 && fatSectors.size() < nFat; ++i) fatSectors.push_back(U32(f, 0x4C + 4 * i));
    uint32_t difat = U32(f, 0x44);
    for (int guard = 0; difat < 0xFFFFFFFA && fatSectors.size() < nFat && guard < maxSectors; ++guard) {
        // The last number of such a sector is the link to the next one, so a sector of 512 bytes
        // gives 127 entries.
        for (qint64 i = 0; i < sector / 4 - 1 && fatSectors.size() < nFat; ++i) fatSectors.push_back(U32(f, at(difat) + 4 * i));
        difat = U32(f, at(difat) + sector - 4);
    }
    std::vector<uint32_t> fat;
    for (uint32_t s : fatSectors) {
        // With the table incomplete the chains cannot be trusted to lead anywhere, so the result
        // is empty and the cells later fall back to general texts.
        if (at(s) + sector > f.size()) return QByteArray();
        for (qint64 i = 0; i < sector / 4; ++i) fat.push_back(U32(f, at(s) + 4 * i));
    }
    // Joins the blocks of one chain, each table entry naming the next block. Numbers from
    // 0xFFFFFFFA up end it, and so do a link outside the table or a block outside src; what was
    // gathered until then is returned. The guard stops a chain that runs in a ring.
    auto chain = [&](uint32_t start, const std::vector<uint32_t>& table, qint64 unit, const std::function<qint64(uint32_t)>& pos,
                     const QByteArray& src) {
        QByteArray out;
        for (qint64 guard = 0; start < 0xFFFFFFFA && start < table.size() && guard <= qint64(table.size()); ++guard) {
            qint64 p = pos(start);
            if (p < 0 || p + unit > src.size()) break;
            out.append(src.constData() + p, unit);
            start = table[start];
        }
        return out;
    };
    QByteArray dir = chain(U32(f, 0x30), fat, sector, at, f);
    qint64 wbStart = -1, wbSize = 0;
    uint32_t rootStart = 0xFFFFFFFE;
    qint64 rootSize = 0;
    for (qint64 e = 0; e + 128 <= dir.size(); e += 128) {
        const int nameLen = U16(dir, e + 0x40);
        const int type = uchar(dir[e + 0x42]);
        QString name;
        // nameLen counts bytes with the closing zero character: "Workbook" has 18, so i runs from
        // 0 to 14.
        for (int i = 0; i + 2 < nameLen && i < 64; i += 2) name += QChar(U16(dir, e + i));
        // The stream of the root entry holds the small blocks used by short streams.
        if (type == 5) { rootStart = U32(dir, e + 0x74); rootSize = U32(dir, e + 0x78); }
        if (type == 2 && (name == QLatin1String("Workbook") || name == QLatin1String("Book"))) {
            wbStart = U32(dir, e + 0x74);
            wbSize = U32(dir, e + 0x78);
        }
    }
    if (wbStart < 0) return QByteArray();
    QByteArray data;
    // Streams shorter than the limit in the header lie in small blocks inside the root's stream
    // and have a table of their own. That stream has no header, so block n starts at n * mini and
    // not one block later.
    if (wbSize < qint64(U32(f, 0x38))) {
        std::vector<uint32_t> miniFat;
        QByteArray mf = chain(U32(f, 0x3C), fat, sector, at, f);
        for (qint64 i = 0; i + 4 <= mf.size(); i += 4) miniFat.push_back(U32(mf, i));
        QByteArray ministream = chain(rootStart, fat, sector, at, f).left(rootSize);
        const qint64 mini = qint64(1) << miniShift;
        data = chain(uint32_t(wbStart), miniFat, mini, [&](uint32_t n) { return qint64(n) * mini; }, ministream);
    } else {
        data = chain(uint32_t(wbStart), fat, sector, at, f);
    }
    // A chain gives whole blocks; the tail after the real size is cut off.
    return data.left(wbSize);
}

// A file that cannot be opened or parsed gives empty lists and no error, because the values come
// from freexl and only the look of the cells depends on this.
XlsFormats ReadXlsFormats(const QString& FileName, bool& date1904) {
    XlsFormats out;
    date1904 = false;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QByteArray wb = WorkbookStream(file.readAll());
    QHash<int, QString> formats;
    std::vector<int> xfFormat;
    std::vector<uint32_t> sheetOffsets;
    qint64 p = 0;
    // Each record is a type, a length and that many bytes of data. One that would run past the end
    // stops the reading.
    while (p + 4 <= wb.size()) {
        const int type = U16(wb, p), len = U16(wb, p + 2);
        const qint64 d = p + 4;
        if (d + len > wb.size()) break;
        if (type == 0x000A) break;  // end of the workbook globals
        if (type == 0x041E && len >= 5) {
            const int id = U16(wb, d), cch = U16(wb, d + 2);
            const bool wide = uchar(wb[d + 4]) & 1;
            QString code;
            // Stops at the end of the record as well as at the stated length, so a wrong length
            // does not read into the next record. A wide text takes two bytes for a character, the
            // other kind one.
            for (int i = 0; i < cch && d + 5 + (wide ? 2 * i + 1 : i) < d + len; ++i)
                code += wide ? QChar(U16(wb, d + 5 + 2 * i)) : QChar(uchar(wb[d + 5 + i]));
            formats.insert(id, code);
        } else if (type == 0x00E0 && len >= 4) {
            // Kept in file order, because cells name their style by its position in this list.
            xfFormat.push_back(U16(wb, d + 2));
        } else if (type == 0x0085 && len >= 6) {
            // Other kinds of sheets are left out. LoadXls pairs entry s with sheet s of freexl, so
            // both must list the same sheets in the same order.
            if (uchar(wb[d + 5]) == 0) sheetOffsets.push_back(U32(wb, d));
        } else if (type == 0x0022 && len >= 2) {
            date1904 = U16(wb, d) != 0;
        }
        p = d + len;
    }
    // An unknown style gives an empty code, which makes LoadXls use its fallback text.
    auto codeOf = [&](int xf) -> QString {
        if (xf < 0 || xf >= int(xfFormat.size())) return QString();
        const int id = xfFormat[size_t(xf)];
        return formats.contains(id) ? formats.value(id) : BuiltInExcelFormat(id);
    };
    for (uint32_t off : sheetOffsets) {
        QHash<quint64, QString> cells;
        qint64 q = off;
        for (int guard = 0; q + 4 <= wb.size() && guard < 10000000; ++guard) {
            const int type = U16(wb, q), len = U16(wb, q + 2);
            const qint64 d = q + 4;
            if (d + len > wb.size()) break;
            if (type == 0x000A) break;
            // The column takes the low 16 bits and the row those above; LoadXls must build its key
            // in the same way.
            auto put = [&](int row, int col, int xf) { cells.insert(quint64(row) << 16 | quint64(col), codeOf(xf)); };
            // These three kinds of record start alike: row, column and style number.
            if ((type == 0x0203 || type == 0x027E || type == 0x0006) && len >= 6) {
                put(U16(wb, d), U16(wb, d + 2), U16(wb, d + 4));
            } else if (type == 0x00BD && len >= 6) {
                const int row = U16(wb, d), first = U16(wb, d + 2);
                // One record for neighbouring cells of a row: four bytes of row and first column,
                // six for each cell and two at the end. A length of 24 gives (24 - 6) / 6 = 3
                // cells.
                const int n = (len - 6) / 6;
                for (int i = 0; i < n; ++i) put(row, first + i, U16(wb, d + 4 + 6 * i));
            }
            q = d + len;
        }
        out.sheets.push_back(std::move(cells));
    }
    return out;
}

TXLSWorkbook LoadXls(const QString& FileName) {
    const void* h = nullptr;
    QByteArray path = QFile::encodeName(FileName);
    int rc = freexl_open(path.constData(), &h);
    if (rc != FREEXL_OK) {
        // A failed open may still have set the handle, which then has to be closed here, as the
        // guard does not exist yet.
        if (h) freexl_close(h);
        ExcelImportFail(FileName, QStringLiteral("файл повреждён или не является книгой Excel (код %1)").arg(rc));
    }
    // Closes the workbook on each way out, including the errors raised below.
    std::unique_ptr<const void, int (*)(const void*)> guard(h, freexl_close);
    unsigned int count = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) ExcelImportFail(FileName, QStringLiteral("не читается список листов"));
    bool date1904 = false;
    const XlsFormats fmts = ReadXlsFormats(FileName, date1904);
    TXLSWorkbook book;
    for (unsigned int s = 0; s < count; ++s) {
        TXLSSheet sheet;
        // Null when the record pass found fewer sheets than freexl; the texts are then made
        // without the cells' own formats.
        const QHash<quint64, QString>* cellFmt = s < fmts.sheets.size() ? &fmts.sheets[s] : nullptr;
        auto formatted = [&](unsigned int r, unsigned short c, double v, const QString& fallback) {
            QString code = cellFmt ? cellFmt->value(quint64(r) << 16 | c) : QString();
            return code.isEmpty() ? fallback : FormatExcelValue(v, code);
        };
        const char* name = nullptr;
        if (freexl_get_worksheet_name(h, uint16_t(s), &name) == FREEXL_OK && name) sheet.Name = QString::fromUtf8(name);
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_select_active_worksheet(h, uint16_t(s)) != FREEXL_OK || freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK)
            ExcelImportFail(FileName, QStringLiteral("не читается лист %1").arg(s + 1));
        sheet.Rows.resize(rows);
        for (unsigned int r = 0; r < rows; ++r) {
            auto& rv = sheet.Rows[r];
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cv;
                if (freexl_get_cell_value(h, r, c, &cv) != FREEXL_OK) ExcelImportFail(FileName, QStringLiteral("не читается ячейка %1:%2").arg(r + 1).arg(c + 1));
                TXLSCell cell;
                switch (cv.type) {
                case FREEXL_CELL_INT:
                    // Stored as double like the other numbers, so both kinds of workbook give the
                    // same type of value.
                    cell.Value = Variant(double(cv.value.int_value));
                    cell.Text = formatted(r, c, cv.value.int_value, FormatGeneral(cv.value.int_value));
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.Value = Variant(cv.value.double_value);
                    cell.Text = formatted(r, c, cv.value.double_value, FormatGeneral(cv.value.double_value));
                    break;
                case FREEXL_CELL_TEXT: case FREEXL_CELL_SST_TEXT:
                    cell.Value = Variant(QString::fromUtf8(cv.value.text_value));
                    cell.Text = cell.Value.ToString();
                    break;
                case FREEXL_CELL_DATE: case FREEXL_CELL_DATETIME: case FREEXL_CELL_TIME: {
                    QString t = QString::fromUtf8(cv.value.text_value);
                    int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
                    double serial = 0;
                    // freexl gives dates and times as text, cut up here by position: "2024-01-15
                    // 06:00:00" becomes 45306 + 6 / 24 = 45306.25. A date that does not exist
                    // leaves the day part at 0.
                    if (cv.type != FREEXL_CELL_TIME) {
                        y = t.mid(0, 4).toInt(); mo = t.mid(5, 2).toInt(); d = t.mid(8, 2).toInt();
                        TDateTime dd;
                        if (TryEncodeDate(y, mo, d, dd)) serial = dd;
                    }
                    QString tp = cv.type == FREEXL_CELL_DATETIME ? t.mid(11) : cv.type == FREEXL_CELL_TIME ? t : QString();
                    if (!tp.isEmpty()) {
                        hh = tp.mid(0, 2).toInt(); mi = tp.mid(3, 2).toInt(); ss = tp.mid(6, 2).toInt();
                        serial += (hh * 3600 + mi * 60 + ss) / 86400.0;
                    }
                    cell.Value = Variant(serial);
                    // The cell's own format wins; the three patterns below serve cells for which
                    // no code was found.
                    if (cellFmt && !cellFmt->value(quint64(r) << 16 | c).isEmpty()) {
                        cell.Text = FormatExcelValue(serial, cellFmt->value(quint64(r) << 16 | c));
                        break;
                    }
                    cell.Text = cv.type == FREEXL_CELL_DATE ? FormatExcelValue(serial, QStringLiteral("dd.mm.yyyy"))
                              : cv.type == FREEXL_CELL_TIME ? FormatExcelValue(serial, QStringLiteral("hh:mm:ss"))
                                                            : FormatExcelValue(serial, QStringLiteral("dd.mm.yyyy hh:mm:ss"));
                    break;
                }
                // This continues the loop over the columns, so a cell of another kind is not
                // stored and its row is not lengthened for it.
                default: continue;
                }
                // A row grows just to its last filled cell, hence rows of different length.
                if (c >= rv.size()) rv.resize(size_t(c) + 1);
                rv[c] = std::move(cell);
            }
        }
        book.Sheets.push_back(std::move(sheet));
    }
    if (book.Sheets.empty()) ExcelImportFail(FileName, QStringLiteral("в книге нет листов"));
    return book;
}

}  // namespace

// Raises an EXLSError for a file that does not exist, cannot be opened or is of neither kind. The
// result has at least one sheet, which callers rely on when they take the first.
TXLSWorkbook LoadExcelWorkbook(const QString& FileName) {
    QFile f(FileName);
    if (!f.exists()) throw EXLSError(QStringLiteral("Не найден файл %1").arg(FileName));
    if (!f.open(QIODevice::ReadOnly)) ExcelImportFail(FileName, f.errorString());
    // The content decides and not the extension, so an .xlsx named .xls is still read. peek leaves
    // the read position alone.
    QByteArray head = f.peek(8);
    if (head.startsWith("PK")) {
        f.close();
        return LoadXlsx(FileName, nullptr);
    }
    if (head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"))) {
        f.close();
        return LoadXls(FileName);
    }
    ExcelImportFail(FileName, QStringLiteral("файл не является книгой Excel"));
}

// ---------------------------------------------------------------- ReadXLS

namespace {

// The texts of one sheet's cells as ReadXLS sees them (formatted or raw),
// kept compactly: the texts in one UTF-8 pool, each behind its length (a
// shared string once, however many cells show it), and the cells as blocks
// of rows of one width, each cell the place of its text. Cells that come out
// of order or far right of their row's others (rare) are kept aside.
class SheetTexts {
public:
    // Marks a cell without text. AddText refuses to let the pool reach this offset, so no real
    // text can have it.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    // A text into the pool; gives its reference. A short text met a moment
    // ago (a unit, a date, a rate) is found again instead of added anew.
    uint32_t AddText(QStringView t) {
        if (t.isEmpty()) return kEmpty;
        const QByteArray u = t.toUtf8();
        uint32_t* seen = nullptr;
        if (u.size() <= kShort) {
            // One slot for each hash value; a new short text simply takes over the slot of an
            // older one. A miss costs just a second copy in the pool.
            seen = &m_recent[qHash(u) & (kRecent - 1)];
            // Texts of at most kShort bytes have a length of one byte, so this compares the
            // lengths directly. It must come before memcmp, which would otherwise read past a
            // shorter text.
            if (*seen != kEmpty && uchar(m_pool[*seen]) == u.size() &&
                std::memcmp(m_pool.constData() + *seen + 1, u.constData(), size_t(u.size())) == 0)
                return *seen;
        }
        // Five bytes are the most that the length can take, at seven bits a byte for 32 bits.
        if (m_pool.size() + u.size() + 5 > qsizetype(kEmpty))
            throw EXLSError(QStringLiteral("Лист слишком велик для чтения"));
        const uint32_t at = uint32_t(m_pool.size());
        if (seen) *seen = at;
        // The length goes out in groups of seven bits, lowest first, the high bit telling that
        // more follow: 300 is written as 0xAC 0x02.
        for (uint32_t n = uint32_t(u.size()); ; n >>= 7) {
            m_pool.append(char(n < 0x80 ? n : (n & 0x7F) | 0x80));
            if (n < 0x80) break;
        }
        m_pool.append(u);
        return at;
    }
    // Cells are expected from left to right and from top to bottom, and such cells gather in
    // m_cur. The sizes grow even for an empty text, so ReadXLS trims them afterwards.
    void AddCell(int Row, int Col, uint32_t Text) {
        m_rows = std::max(m_rows, Row + 1);
        m_cols = std::max(m_cols, Col + 1);
        const uint32_t r = uint32_t(Row), c = uint32_t(Col);
        if (m_curRow >= 0 && r == uint32_t(m_curRow)) {
            const uint32_t next = m_curFirstCol + uint32_t(m_cur.size());
            if (c >= next && c - next <= kMaxGap) {
                // A small gap is filled with empty cells to keep the row in one piece.
                for (uint32_t k = next; k < c; ++k) m_cur.append(kEmpty);
                m_cur.append(Text);
                return;
            }
        } else if (m_curRow < 0 || r > uint32_t(m_curRow)) {
            FlushRow();
            m_curRow = Row;
            m_curFirstCol = c;
            m_cur.append(Text);
            return;
        }
        // Reached by a cell left of the next free column, one more than kMaxGap past it, or one in
        // an earlier row. Text looks here first, so for a cell given twice the later one wins.
        m_aside.insert(Key(Row, Col), Text);
    }
    // Must be called once after the last cell and before Text, since the last row is still in
    // m_cur until then. It also frees the table of recent texts, so AddText must not be called
    // afterwards.
    void Finish() {
        FlushRow();
        m_curRow = -1;
        m_cur = QList<uint32_t>();
        m_recent = std::vector<uint32_t>();
        m_pool.squeeze();
        m_cells.squeeze();
        m_blocks.squeeze();
    }
    int RowCount() const { return m_rows; }
    int ColCount() const { return m_cols; }
    QString Text(int Row, int Col) const {
        uint32_t ref = kEmpty;
        const auto aside = m_aside.isEmpty() ? m_aside.cend() : m_aside.constFind(Key(Row, Col));
        if (aside != m_aside.cend()) {
            ref = aside.value();
        } else {
            // The last block that starts at or before the row.
            const auto it = std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), uint32_t(Row),
                                             [](uint32_t row, const Block& b) { return row < b.firstRow; });
            // The row lies above the first block.
            if (it == m_blocks.cbegin()) return QString();
            const Block& b = *(it - 1);
            // Unsigned on purpose: a column left of the block wraps to a huge number and fails the
            // test against the width as well.
            const uint32_t r = uint32_t(Row) - b.firstRow, c = uint32_t(Col) - b.firstCol;
            if (r >= b.rows || c >= b.width) return QString();
            ref = m_cells[qsizetype(b.firstCell + r * b.width + c)];
        }
        if (ref == kEmpty) return QString();
        const uchar* p = reinterpret_cast<const uchar*>(m_pool.constData()) + ref;
        uint32_t n = 0;
        for (int shift = 0; ; shift += 7, ++p) {
            n |= uint32_t(*p & 0x7F) << shift;
            if (!(*p & 0x80)) break;
        }
        return QString::fromUtf8(reinterpret_cast<const char*>(p + 1), qsizetype(n));
    }

private:
    static constexpr uint32_t kMaxGap = 64;  // empty cells kept inside a row
    static constexpr qsizetype kShort = 24;  // texts looked for among the recent ones
    // Must stay a power of two, because AddText uses kRecent - 1 as a bit mask.
    static constexpr size_t kRecent = 4096;
    std::vector<uint32_t> m_recent = std::vector<uint32_t>(kRecent, kEmpty);
    // firstCell is where the block starts in m_cells; its cells follow row by row, width cells for
    // each row.
    struct Block { uint32_t firstRow, rows, firstCol, width; qsizetype firstCell; };
    static uint64_t Key(int Row, int Col) { return uint64_t(uint32_t(Row)) << 32 | uint32_t(Col); }

    // The row being read joins the last block when it follows it, starts in
    // its column and is not wider (a shorter row is filled up); else it
    // starts a block.
    void FlushRow() {
        if (m_curRow < 0) return;
        const uint32_t w = uint32_t(m_cur.size());
        Block* last = m_blocks.isEmpty() ? nullptr : &m_blocks.back();
        // All rows of a block have one width, so that a cell is found by multiplication. A wider
        // row, another first column, a skipped row or too much filling starts a new block.
        if (last && uint32_t(m_curRow) == last->firstRow + last->rows && m_curFirstCol == last->firstCol && w <= last->width &&
            last->width - w <= kMaxGap) {
            m_cells.append(m_cur);
            for (uint32_t k = w; k < last->width; ++k) m_cells.append(kEmpty);
            ++last->rows;
        } else {
            m_blocks.append({uint32_t(m_curRow), 1, m_curFirstCol, w, m_cells.size()});
            m_cells.append(m_cur);
        }
        m_cur.clear();
    }

    QByteArray m_pool;
    QList<uint32_t> m_cells;
    // In ascending order of firstRow, because AddCell flushes a row only to go on to a lower one;
    // the binary search in Text depends on it.
    QList<Block> m_blocks;
    QHash<uint64_t, uint32_t> m_aside;
    int m_curRow = -1;
    uint32_t m_curFirstCol = 0;
    QList<uint32_t> m_cur;
    int m_rows = 0, m_cols = 0;
};

// The texts of the sheet SheetName (the first when empty) of a workbook.
SheetTexts LoadSheetTexts(const QString& FileName, const QString& SheetName, bool Formatted) {
    auto missing = [&] { return EXLSError(QStringLiteral("Не найдена страница с именем \"%1\"").arg(SheetName)); };
    SheetTexts out;
    QFile f(FileName);
    // An .xlsx is read straight into the store, one sheet only, without building a TXLSWorkbook.
    // Other files, and those that cannot be opened, go to LoadExcelWorkbook, which also raises the
    // errors about them.
    if (f.exists() && f.open(QIODevice::ReadOnly) && f.peek(2) == "PK") {
        f.close();
        const XlsxPackage pkg(FileName, nullptr);
        if (pkg.Sheets().empty()) ExcelImportFail(FileName, QStringLiteral("в книге нет листов"));
        const XlsxPackage::SheetRef* sheet = &pkg.Sheets().front();
        if (!SheetName.isEmpty()) {
            sheet = nullptr;
            for (const XlsxPackage::SheetRef& s : pkg.Sheets())
                if (s.name == SheetName) { sheet = &s; break; }
            if (!sheet) throw missing();
        }
        // Place in the pool for each shared string, so a string shown by many cells is stored once
        // and the cells repeat just its reference.
        QList<uint32_t> shared;
        const int count = pkg.ReadSharedStrings([&](QString&& s) { shared.push_back(out.AddText(s)); });
        pkg.ReadSheet(*sheet, count, [&](int row, int col, int sstIndex, TXLSCell&& cell) {
            out.AddCell(row, col, sstIndex >= 0 ? shared[sstIndex] : out.AddText(Formatted ? cell.Text : cell.Raw()));
        });
    } else {
        f.close();
        const TXLSWorkbook book = LoadExcelWorkbook(FileName);
        // LoadExcelWorkbook raises an error for a workbook without sheets, so the first one
        // exists.
        const TXLSSheet* sheet = &book.Sheets[0];
        if (!SheetName.isEmpty()) {
            sheet = nullptr;
            for (const TXLSSheet& s : book.Sheets)
                if (s.Name == SheetName) { sheet = &s; break; }
            if (!sheet) throw missing();
        }
        for (int r = 0; r < sheet->RowCount(); ++r)
            for (int c = 0; c < int(sheet->Rows[size_t(r)].size()); ++c)
                out.AddCell(r, c, out.AddText(sheet->CellText(r, c, Formatted)));
    }
    out.Finish();
    return out;
}

// Wait window of one reading: given, created here, or none.
struct WaitScope {
    TMyWait* w = nullptr;
    std::unique_ptr<TMyWait> own;
    bool canStop = false;
    void Pos(int p) { if (w) w->SetProgressBarPosition(p); }
    void Text(const QString& t) { if (w) w->SetText(t); }
    // A stop counts only if the caller allowed it, even when the window given reports one.
    bool Stop() const { return canStop && w && w->Stopped(); }
};

}  // namespace

// Replaces the structure and contents of Destination with the texts of one sheet. Returns true
// when done and false when the user stopped it; errors are raised. A stop in the analysis pass
// leaves the dataset closed with its new definitions, one in the load pass leaves it open with the
// records added so far.
bool ReadXLS(TDataSet* Destination, const QString& SourceFileName, bool UseOLE, bool UseFirstRowAsFieldNames,
             int MissRows, bool UseOLDMethodForOLE, const QString& MissRowsToString, const QString& StopField,
             bool ShowWait, TMyWait* WaitForm, bool CanStop, TXLSFormatCells UseFormatCells, const QString& SheetName,
             const QString& FieldNames) {
    Q_UNUSED(UseOLE);
    Q_UNUSED(UseOLDMethodForOLE);
    if (!Destination) throw Exception(QStringLiteral("Не задан набор данных для импорта"));
    // 1. Size limit by destination kind.
    auto* dbf = dynamic_cast<TDbf*>(Destination);
    auto* px = dynamic_cast<TParadoxTable*>(Destination);
    auto* cds = dynamic_cast<TClientDataSet*>(Destination);
    // A text of this many characters or more turns its column into a memo in the analysis pass.
    const int limit = (dbf || px) ? 254 : cds ? 8000 : 300;
    // 2. Wait window.
    WaitScope wait;
    wait.canStop = CanStop;
    if (WaitForm) wait.w = WaitForm;
    else if (ShowWait) {
        wait.own = std::make_unique<TMyWait>(QStringLiteral(" Идет анализ данных.."), nullptr, nullptr, CanStop);
        wait.w = wait.own.get();
    }
    if (wait.w) wait.w->SetProgressBounds(0, 100);
    // 3. Destination closed, definitions cleared.
    Destination->DisableControls();
    // Enables the controls again on each way out, whether by return or by exception.
    struct Enable { TDataSet* d; ~Enable() { d->EnableControls(); } } enable{Destination};
    Destination->Close();
    Destination->FieldDefs.Clear();
    // 4. Quotes around the file name.
    QString fileName = SourceFileName.trimmed();
    if (fileName.size() >= 2 && fileName.startsWith(QLatin1Char('"')) && fileName.endsWith(QLatin1Char('"')))
        fileName = fileName.mid(1, fileName.size() - 2);

    // Made by a lambda so that it can be const and a lack of memory still becomes an error naming
    // the file.
    const SheetTexts sheet = [&] {
        try {
            return LoadSheetTexts(fileName, SheetName, UseFormatCells != xfcNoFormat);
        } catch (const std::bad_alloc&) {
            ExcelImportFail(fileName, QStringLiteral("недостаточно памяти"));
        }
    }();
    // Texts of the used range, trailing empty rows and columns removed.
    int rows = sheet.RowCount(), cols = sheet.ColCount();
    auto text = [&](int r, int c) { return sheet.Text(r, c); };
    // Blanks count as empty here. cols is taken by reference, so after the columns are trimmed
    // only the remaining ones are looked at.
    auto rowEmpty = [&](int r) {
        for (int c = 0; c < cols; ++c)
            if (!text(r, c).trimmed().isEmpty()) return false;
        return true;
    };
    while (rows > 0 && rowEmpty(rows - 1)) --rows;
    // Done after the rows, so that just the rows that are left decide whether a column is empty.
    while (cols > 0) {
        bool empty = true;
        for (int r = 0; r < rows && empty; ++r) empty = text(r, cols - 1).trimmed().isEmpty();
        if (!empty) break;
        --cols;
    }
    // Rows to skip and the title row.
    int row = 0;
    if (MissRows <= 0) {
        while (row < rows && rowEmpty(row)) ++row;
    } else {
        // Compared with the number of rows left after trimming, so at least one row remains to be
        // read.
        if (MissRows >= rows) throw EXLSError(QStringLiteral("Количество пропускаемых строк должно быть меньше их количества"));
        // A given number is taken exactly: empty rows after it are not skipped, unlike in the
        // branch above.
        row = MissRows;
    }
    // Goes on from the row reached so far to the first one with a cell equal to the text, ignoring
    // case; that row is kept and becomes the title or first data row. If none matches, row ends at
    // rows and no data is loaded.
    if (!MissRowsToString.isEmpty()) {
        auto hasText = [&](int r) {
            for (int c = 0; c < cols; ++c)
                if (text(r, c).compare(MissRowsToString, Qt::CaseInsensitive) == 0) return true;
            return false;
        };
        while (row < rows && !hasText(row)) ++row;
    }
    const int titleRow = row;
    const int firstData = UseFirstRowAsFieldNames ? row + 1 : row;
    const QStringList wanted = StringToArray(FieldNames, QStringLiteral(",;"), true);
    // Sheet column of each field, by field number. The two numberings differ once FieldNames
    // leaves columns out.
    std::vector<int> colOfField;
    for (int c = 0; c < cols; ++c) {
        QString title = UseFirstRowAsFieldNames && titleRow < rows ? text(titleRow, c) : QString();
        if (!wanted.isEmpty()) {
            bool found = false;
            for (const QString& w : wanted) found = found || w.compare(title.trimmed(), Qt::CaseInsensitive) == 0;
            if (!found) continue;
        }
        QString name;
        if (UseFirstRowAsFieldNames) {
            // Shortened before the characters are made valid. A title with nothing left becomes
            // "F1", and the loop below renames a name that is already taken.
            name = MakeValidFieldName(title.left(31)).trimmed();
            if (name.isEmpty()) name = QStringLiteral("F1");
        } else {
            name = QStringLiteral("F%1").arg(c + 1);
        }
        while (Destination->FieldDefs.IndexOf(name) >= 0) name = NextStr(name, 1, 100, 3);
        // Size 1 is the start; the analysis pass raises it to the longest text plus one. The field
        // and its entry in colOfField must be added together to stay in step.
        Destination->FieldDefs.Add(name, ftString, 1);
        colOfField.push_back(c);
    }
    // Analysis pass: sizes.
    const int nf = int(colOfField.size());
    for (int r = firstData; r < rows; ++r) {
        for (int i = 0; i < nf; ++i) {
            TFieldDef& d = Destination->FieldDefs[i];
            // A memo has no length to find, so the column needs no more looking at.
            if (d.DataType == ftMemo) continue;
            int len = int(text(r, colOfField[size_t(i)]).size());
            // With the limit of 254 a text of 253 characters still gives a string field of size
            // 254, while one of 254 makes the column a memo.
            if (len >= limit) { d.DataType = ftMemo; d.Size = 10; }
            else if (len + 1 > d.Size) d.Size = len + 1;
        }
        // The analysis takes the first quarter of the progress bar, the load the other three.
        if (rows > firstData) wait.Pos(25 * (r - firstData + 1) / (rows - firstData));
        if (wait.Stop()) return false;
    }
    // The destination created and opened.
    if (dbf) {
        dbf->ClearFields();
        // A table with neither a folder nor a full path in its name gets a new unique file name,
        // and the name it had is not used. The Paradox branch does this only when the name is
        // empty.
        if (dbf->FilePath.isEmpty() && !QFileInfo(dbf->TableName).isAbsolute())
            dbf->TableName = GetUniqueFileName1(QString(), QStringLiteral("DEDORAZ"), QStringLiteral("DBF"));
        dbf->CreateTable();
    } else if (px) {
        px->ClearFields();
        if (px->TableName.trimmed().isEmpty())
            px->TableName = GetUniqueFileName1(QString(), QStringLiteral("DEDORAZ"), QStringLiteral("DB"));
        px->CreateTable();
    } else if (cds && cds->ClassName() == QLatin1String("TClientDataSet")) {
        cds->ClearFields();
        // Set before the records are added, so that the load does not fill the change log.
        cds->LogChanges = false;
        cds->CreateDataSet();
    } else {
        // Also reached by a descendant of TClientDataSet that reports another class name, as the
        // test above compares the name exactly.
        throw EXLSError(QStringLiteral("Данный класс %1 не может быть использован в процедуре импорта\rОбратитесь в техподдержку")
                            .arg(Destination->ClassName()));
    }
    // Load pass.
    TField* stop = StopField.isEmpty() ? nullptr : Destination->FindField(StopField);
    // Leads from the field back to its sheet column. -1, for no such field, means that the load
    // does not stop early.
    int stopCol = stop && stop->Index() < nf ? colOfField[size_t(stop->Index())] : -1;
    int pendingEmpty = 0;
    if (px) px->BeginDeferWrites();
    // Ends the deferred writes on early returns and exceptions too. A destructor must not throw,
    // so errors are swallowed here. Being declared after enable, it runs first, and the writes end
    // before the controls are enabled.
    struct Flush { TParadoxTable* p; ~Flush() { if (p) try { p->EndDeferWrites(); } catch (...) {} } } flush{px};
    for (int r = firstData; r < rows; ++r) {
        // The first row with nothing but blanks in the stop column ends the load; that row is not
        // added.
        if (stopCol >= 0 && text(r, stopCol).trimmed().isEmpty()) break;
        bool any = false;
        for (int i = 0; i < nf && !any; ++i) any = !text(r, colOfField[size_t(i)]).isEmpty();
        // Empty rows are counted and not yet written. They become empty records once a filled row
        // follows, so gaps keep their place, while empty rows before the stop row or the end leave
        // nothing behind.
        if (!any) { ++pendingEmpty; continue; }
        for (; pendingEmpty > 0; --pendingEmpty) { Destination->Append(); Destination->Post(); }
        Destination->Append();
        for (int i = 0; i < nf; ++i) {
            const QString t = text(r, colOfField[size_t(i)]);
            // An empty cell leaves its field untouched in the new record.
            if (!t.isEmpty()) Destination->Fields(i)->SetAsString(t);
        }
        Destination->Post();
        if (rows > firstData) wait.Pos(25 + 75 * (r - firstData + 1) / (rows - firstData));
        if (wait.Stop()) return false;
    }
    // Called here, outside the destructor that swallows exceptions, so that an error raised by it
    // reaches the caller.
    if (px) px->FlushBuffers();
    Destination->First();
    return true;
}
