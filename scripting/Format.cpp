// Format, FormatFloat and the float texts of Write.
#include "scripting/ScriptImpl.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include <cmath>
#include <charconv>
#include <cstring>
#include <limits>

namespace fs {

namespace {

// Turns numbers and argument lists into text. Fixed-point output rests on decimalDigitChars, which
// yields a digit array and the place of the decimal point, working in integers through
// fifteenDigits where it can and through std::to_chars where it can't; DecimalDigits wraps that as
// two strings. DelphiFormat walks a format string, takes arguments by a running index and passes
// float specifiers to fixed, scientific or general. DelphiFormatFloat picks a section from a
// per-thread cache of parsed formats and writes it straight into the result, leaving exponent
// sections and non-finite values to formatFloatGeneral.
[[noreturn]] void fmtError(const QString& fmt) { throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt)); }

// Expects bare digits, no sign. A separator goes in where the count of digits still to come is a
// multiple of three: for 1234567 that is before positions 1 and 4, giving 1,234,567 with a comma
// as separator.
QString groupThousands(const QString& intPart)
{
    const QChar sep = FormatSettings().ThousandSeparator;
    QString out;
    const int n = int(intPart.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += intPart[i];
    }
    return out;
}

}  // namespace

// |v| with 'prec' decimals: the value is taken to 'sig' significant digits
// (15 by default) and halves are rounded away from zero, as the platform's
// text conversions do.
// The 15 significant digits of |v| for 1 <= |v| < 10^15, as the decimal
// conversion gives them, worked out exactly in integers (the binary value
// times a power of ten); false for a value out of that range or exactly
// half way (the conversion decides those).
static bool fifteenDigits(double v, int sig, char (&digits)[400], int& exp)
{
    // Sixteen entries keep powers[e + 1] inside the table up to e = 14. Each is exact as a double,
    // so the comparisons that find e can't be off by one.
    static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // scales[e] is 10^(14 - e): for 2.5, e is 0 and the scaled value is 250000000000000, the 15
    // digits as one integer.
    static const uint64_t scales[] = {100000000000000ULL, 10000000000000ULL, 1000000000000ULL, 100000000000ULL, 10000000000ULL,
                                      1000000000ULL, 100000000ULL, 10000000ULL, 1000000ULL, 100000ULL, 10000ULL, 1000ULL, 100ULL, 10ULL, 1ULL};
    if (sig != 15) return false;
    const double a = std::fabs(v);
    // Written as a negated condition so that NaN is turned away too; zero and values below 1 also
    // go to the slower conversion.
    if (!(a >= 1.0 && a < 1e15)) return false;
    int e = 0;
    while (a >= powers[e + 1]) ++e;
    // a = mantissa * 2^-shift exactly (a normal number below 2^50: 3 <= shift <= 52).
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    // 1075 is the exponent bias 1023 plus the 52 fraction bits. 1.0 has exponent field 1023 and
    // gives shift 52; values just under 10^15 give 3, so the shift by shift - 1 below stays
    // positive.
    const int shift = 1075 - int(bits >> 52);
    // a * 10^(14 - e) lies in [10^14, 10^15): its whole part and what is left.
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * scales[e];
    uint64_t m = static_cast<uint64_t>(product >> shift);
    const unsigned __int128 rest = product & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest == half) return false;
    if (rest > half) ++m;
    if (m >= 1000000000000000ULL) {  // rounded up to the next power of ten
        // 9.999999999999999 comes here as 10^15 and leaves as 100000000000000 with e = 1.
        m /= 10;
        ++e;
    }
    for (int i = 14; i >= 0; --i) {
        digits[i] = char('0' + m % 10);
        m /= 10;
    }
    exp = e;
    return true;
}

// The digits of |v| rounded to 'prec' decimals into 'digits' (no point):
// returns their count; 'point' is the count before the decimal point.
static int decimalDigitChars(double v, int prec, int sig, char (&digits)[400], int& point)
{
    char buf[64];
    if (sig > 15 && v != 0) {
        // Past 15 digits only as far as the decimals asked for reach.
        const int pt = int(std::floor(std::log10(std::fabs(v)))) + 1;
        // 123456789012.5 with 5 decimals asks for 12 + 5 = 17 digits. 1.5 with 2 decimals asks for
        // 3 and stays at 15, so the binary noise past the 15th digit doesn't show unless the
        // decimals reach it.
        sig = std::clamp(pt + prec, 15, sig);
    }
    sig = std::clamp(sig, 1, 18);
    int nd = 0;
    int exp = 0;
    if (!fifteenDigits(v, sig, digits, exp)) {
        // sig - 1 digits after the point make sig in all. to_chars writes no terminator, so one
        // byte of buf is kept for the zero that atoi needs below.
        const auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, sig - 1);
        const int len = int(res.ptr - buf);
        buf[len] = 0;
        // buf: d.ddddde[+-]xx; the digits without the point, then the exponent.
        int e = 0;
        while (e < len && buf[e] != 'e') {
            if (buf[e] != '.') digits[nd++] = buf[e];
            ++e;
        }
        exp = std::atoi(buf + e + 1);
    } else {
        nd = 15;
    }
    // 1234.5 has exponent 3 and point 4; 0.5 has -1 and 0; 0.05 has -2 and -1, which the next step
    // turns into a written zero: 05 with point 0.
    point = exp + 1;  // digits before the decimal point
    if (point < 0) {
        const int shift = std::min(-point, int(sizeof digits) - nd - 1);
        std::memmove(digits + shift, digits, size_t(nd));
        std::memset(digits, '0', size_t(shift));
        nd += shift;
        point = 0;
    }
    // The cap leaves room for the rounding digit at digits[keep] and for the one that a carry may
    // put in front.
    const int keep = std::min(point + prec, int(sizeof digits) - 2);
    while (nd < keep + 1) digits[nd++] = '0';
    // Rounding looks at the decimal digits, not at the binary value: 1.005 is stored slightly low,
    // but its 15 digits are 100500000000000, so two decimals see a 5 and give 1.01.
    const bool up = digits[keep] >= '5';
    nd = keep;
    if (up) {
        int k = keep - 1;
        while (k >= 0 && digits[k] == '9') digits[k--] = '0';
        if (k >= 0) ++digits[k];
        else {
            // The carry ran off the front. 9.996 with 2 decimals has 999 turned to 000, then gets
            // a 1 before it: 1000 with point 2, read as 10.00. With keep 0, 0.6 becomes a lone 1
            // in the same way.
            std::memmove(digits + 1, digits, size_t(nd));
            digits[0] = '1';
            ++nd;
            ++point;
        }
    }
    return nd;
}

// Drops the sign, which callers add themselves. -1234.567 with prec 2 sets ip to 1234 and fp to
// 57; a result below 1 has ip 0, not an empty text. prec must not be negative, as it is added to
// an array index.
void DecimalDigits(double v, int prec, QString& ip, QString& fp, int sig)
{
    char digits[400];
    int point = 0;
    const int nd = decimalDigitChars(v, prec, sig, digits, point);
    int z = 0;
    while (z < point - 1 && digits[z] == '0') ++z;
    ip = point > 0 ? QString::fromLatin1(digits + z, point - z) : QStringLiteral("0");
    fp = QString::fromLatin1(digits + point, nd - point);
}

namespace {

// Fixed notation with 'prec' decimals, halves rounded away from zero.
QString fixed(double v, int prec, bool thousands, int sig = 15)
{
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    prec = std::clamp(prec, 0, 18);
    bool neg = v < 0;
    QString ip, fp;
    DecimalDigits(v, prec, ip, fp, sig);
    // The sign is settled after rounding: -0.001 with 2 decimals has only zeros left and is
    // written 0.00, not -0.00.
    if (neg) {
        bool allZero = true;
        for (QChar c : ip + fp)
            if (c != u'0') allZero = false;
        if (allZero) neg = false;
    }
    // Grouping comes before the minus is added, since groupThousands would count the sign as a
    // digit and turn -123 into -,123.
    if (thousands) ip = groupThousands(ip);
    QString out = neg ? QStringLiteral("-") + ip : ip;
    if (prec > 0) out += FormatSettings().DecimalSeparator + fp;
    return out;
}

// prec counts significant digits, so printf gets one less: 12345.678 with prec 4 and expDigits 3
// gives 1.235E+004.
QString scientific(double v, int prec, int expDigits)
{
    prec = std::clamp(prec, 1, 18);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", prec - 1, v);
    QString s = QString::fromLatin1(buf);
    const int e = int(s.indexOf(u'E'));
    QString mant = s.left(e);
    const int exp = s.mid(e + 1).toInt();
    mant.replace(u'.', FormatSettings().DecimalSeparator);
    QString es = QString::number(std::abs(exp)).rightJustified(expDigits, u'0');
    return mant + u'E' + (exp < 0 ? u'-' : u'+') + es;
}

QString general(double v, int prec)
{
    if (prec <= 0 || prec > 15) prec = 15;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", prec, v);
    QString s = QString::fromLatin1(buf);
    const int e = int(s.indexOf(u'E'));
    if (e >= 0) {
        // The general form writes the exponent bare: 1.5E20, 1.5E-7.
        QString mant = s.left(e);
        const int exp = s.mid(e + 1).toInt();
        s = mant + u'E' + (exp < 0 ? QStringLiteral("-") : QString()) + QString::number(std::abs(exp));
    }
    s.replace(u'.', FormatSettings().DecimalSeparator);
    return s;
}

}  // namespace

// The last two arguments change meaning with format. For 1, precision counts significant digits
// and digits is the exponent's width; for 2 to 4, digits is the number of decimals and precision
// is ignored; other codes use precision alone.
QString FloatToStrF(double v, int format, int precision, int digits)
{
    switch (format) {
    case 1: return scientific(v, precision, std::clamp(digits, 0, 4));
    case 2: return fixed(v, digits, false);
    case 3: return fixed(v, digits, true);
    case 4: return fixed(v, digits, true) + u' ' + FormatSettings().CurrencyString;
    default: return general(v, precision);
    }
}

// Arguments are used up from left to right through argIndex, unless an index moves it. "%5.2f"
// with 3.14159 reads width 5 and prec 2, gets 3.14 from fixed and is padded to five characters.
QString DelphiFormat(const QString& fmt, const Variant& args)
{
    std::vector<Variant> single;
    const VarArray* arr = args.ArrayPtr();
    if (!arr && !args.IsEmpty()) single.push_back(args);
    const std::vector<Variant>& list = arr ? arr->items : single;
    QString out;
    out.reserve(fmt.size() + 16);
    int argIndex = 0;
    const int n = int(fmt.size());
    const QChar* text = fmt.constData();
    for (int i = 0; i < n; ++i) {
        const QChar ch = fmt[i];
        if (ch != u'%') {
            // Literal text up to the next specifier in one piece.
            int j = i + 1;
            while (j < n && text[j] != u'%') ++j;
            out.append(text + i, j - i);
            i = j - 1;
            continue;
        }
        if (i + 1 < n && fmt[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        const int start = i++;
        // Reads digits, or a * that takes the next argument. Returns false with value untouched
        // when neither stands there, so the defaults survive. It moves i and, for *, argIndex,
        // which a caller that only probes has to restore.
        auto readNum = [&](int& value) -> bool {
            if (i < n && fmt[i] == u'*') {
                ++i;
                if (argIndex >= int(list.size())) fmtError(fmt);
                value = int(list[size_t(argIndex++)].ToInt64());
                return true;
            }
            int b = i;
            while (i < n && fmt[i].isDigit()) ++i;
            if (i == b) return false;
            value = fmt.mid(b, i - b).toInt();
            return true;
        };
        int num = -1;
        bool left = false;
        int width = -1, prec = -1;
        // index ":"
        {
            // Digits here may be an index or a width, and only the colon tells. "%1:s" makes
            // argument 1 current and later specifiers go on from 2; "%10d" finds no colon, is
            // rewound and then read as width 10. Without restoring argIndex, "%*d" would use up
            // two arguments for its width.
            const int save = i, saveArg = argIndex;
            int v;
            if (readNum(v) && i < n && fmt[i] == u':') {
                argIndex = v;
                ++i;
            } else {
                i = save;
                argIndex = saveArg;
            }
            (void)num;
        }
        if (i < n && fmt[i] == u'-') {
            left = true;
            ++i;
        }
        readNum(width);
        if (i < n && fmt[i] == u'.') {
            ++i;
            // A point with no number means precision 0, which differs from -1, no precision given:
            // "%.f" writes no decimals, "%f" two.
            if (!readNum(prec)) prec = 0;
        }
        if (i >= n) fmtError(fmt);
        const QChar type = fmt[i].toLower();
        if (argIndex >= int(list.size())) fmtError(fmt.mid(start, i - start + 1));
        const Variant& a = list[size_t(argIndex++)];
        QString s;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            if (!(a.IsOrdinal() && a.Type() != VarType::Boolean) && !(a.IsEmpty())) fmtError(fmt.mid(start, i - start + 1));
            int64_t v = a.ToInt64();
            // A negative number is shown as its low 32 bits: -1 becomes 4294967295.
            if (type == u'u' && v < 0) v = int64_t(uint32_t(v));
            s = QString::number(v < 0 ? -v : v);
            // Precision is the least number of digits, and the sign is added after the padding:
            // "%.5d" with -42 gives -00042.
            if (prec > 0 && s.size() < prec) s = QString(prec - s.size(), u'0') + s;
            if (v < 0) s = u'-' + s;
            break;
        }
        case 'x': {
            if (!(a.IsOrdinal() && a.Type() != VarType::Boolean)) fmtError(fmt.mid(start, i - start + 1));
            const int64_t v = a.ToInt64();
            // The width follows the argument's type: -1 is FFFFFFFF, or sixteen F when it is an
            // Int64.
            s = QString::number(a.Type() == VarType::Int64 ? uint64_t(v) : uint64_t(uint32_t(v)), 16).toUpper();
            if (prec > 0 && s.size() < prec) s = QString(prec - s.size(), u'0') + s;
            break;
        }
        case 'f':
        case 'n':
        case 'm':
        case 'e':
        case 'g': {
            if (!(a.IsNumeric() || a.Type() == VarType::DateTime)) fmtError(fmt.mid(start, i - start + 1));
            const double v = a.ToDouble();
            // Format reaches up to 18 significant digits when the decimals ask
            // for them, as the dialect's extended conversion does.
            if (type == u'f') s = fixed(v, prec < 0 ? 2 : prec, false, 18);
            else if (type == u'n') s = fixed(v, prec < 0 ? 2 : prec, true, 18);
            else if (type == u'm') s = fixed(v, prec < 0 ? FormatSettings().CurrencyDecimals : prec, true, 18) + u' ' + FormatSettings().CurrencyString;
            else if (type == u'e') s = scientific(v, prec < 0 ? 15 : prec, 3);
            else s = general(v, prec);
            break;
        }
        case 's':
            if (a.IsArray() || a.IsObject()) fmtError(fmt.mid(start, i - start + 1));
            // Leaves by continue and so skips the padding below, which would add nothing at this
            // width.
            if (a.Type() == VarType::String && prec < 0 && width <= 0) {
                out += a.StringRef();  // a text as it is: no copy of it first
                continue;
            }
            s = a.ToString();
            if (prec >= 0 && s.size() > prec) s = s.left(prec);
            break;
        case 'p': s = QString::number(a.ToInt64(), 16).toUpper().rightJustified(8, u'0'); break;
        default: fmtError(fmt);
        }
        if (width > 0 && s.size() < width) {
            if (left) s += QString(width - s.size(), u' ');
            else s = QString(width - s.size(), u' ') + s;
        }
        out += s;
    }
    return out;
}

namespace {
// FormatFloat in full: any section, the exponent forms, values that are no number.
QString formatFloatGeneral(const QString& format, double value)
{
    const QStringList sections = FormatFloatSections(format);
    QString sec = sections[0];
    bool negSection = false;
    // "0.00;(0.00)" with -1.5 takes the second section and formats 1.5, giving (1.50): the
    // section's own text shows the sign. An empty second section leaves the first one in use, with
    // a minus.
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        sec = sections[1];
        negSection = true;
    }
    if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) sec = sections[2];
    if (sec.isEmpty() && format.isEmpty()) return VarFloatToStr(value);

    // Analyse the section.
    int minInt = 0, minFrac = 0, maxFrac = 0;
    bool thousands = false, inFrac = false, sci = false;
    int sciDigits = 0;
    bool sciPlus = false;
    QChar sciLetter = u'E';
    QString prefix, suffix;
    bool seenDigit = false;
    QChar quote;
    for (int i = 0; i < sec.size(); ++i) {
        const QChar c = sec[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            else (seenDigit ? suffix : prefix) += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if ((c == u'0' || c == u'#') && !sci) {
            seenDigit = true;
            if (!suffix.isEmpty()) {
                // Literal text between digits goes after the number.
            }
            if (inFrac) {
                ++maxFrac;
                if (c == u'0') minFrac = maxFrac;
            } else if (c == u'0') {
                ++minInt;
            }
        } else if (c == u'.' && !inFrac && !sci) {
            inFrac = true;
            seenDigit = true;
        } else if (c == u',' && !sci) {
            thousands = true;
        } else if ((c == u'E' || c == u'e') && i + 1 < sec.size() && (sec[i + 1] == u'+' || sec[i + 1] == u'-')) {
            sci = true;
            sciLetter = c;
            sciPlus = sec[i + 1] == u'+';
            i += 2;
            while (i < sec.size() && sec[i] == u'0') {
                ++sciDigits;
                ++i;
            }
            --i;
        } else {
            (seenDigit ? suffix : prefix) += c;
        }
    }
    double v = negSection ? -value : value;
    QString body;
    if (sci) {
        // The mantissa gets one digit before the point and maxFrac after it: "0.00E+00" with 12345
        // gives 1.23E+04.
        const int digits = std::max(1, minInt) + maxFrac;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*E", std::max(0, digits - std::max(1, minInt)), std::fabs(v));
        QString s = QString::fromLatin1(buf);
        const int e = int(s.indexOf(u'E'));
        QString mant = s.left(e);
        const int exp = s.mid(e + 1).toInt();
        if (mant.contains(u'.')) {
            while (mant.endsWith(u'0') && mant.size() - mant.indexOf(u'.') - 1 > minFrac) mant.chop(1);
            if (mant.endsWith(u'.')) mant.chop(1);
        }
        mant.replace(u'.', FormatSettings().DecimalSeparator);
        body = mant + sciLetter + (exp < 0 ? QStringLiteral("-") : (sciPlus ? QStringLiteral("+") : QString())) +
               QString::number(std::abs(exp)).rightJustified(std::max(1, sciDigits), u'0');
        if (v < 0) body = u'-' + body;
    } else {
        QString ip, fp;
        DecimalDigits(v, maxFrac, ip, fp);
        while (fp.size() > minFrac && fp.endsWith(u'0')) fp.chop(1);
        // A lone zero before the point is shown only if the format asks for it: 0.5 is .5 under
        // "#.##" and 0.5 under "0.##".
        if (ip == QLatin1String("0")) ip.clear();
        if (ip.size() < minInt) ip = QString(minInt - ip.size(), u'0') + ip;
        if (thousands) ip = groupThousands(ip);
        body = ip;
        if (!fp.isEmpty()) body += FormatSettings().DecimalSeparator + fp;
        if (v < 0) body = u'-' + body;
    }
    return prefix + body + suffix;
}


// One section of a FormatFloat text, read once.
struct FloatSection {
    QString prefix, suffix;
    // "0.0##" gives minFrac 1 and maxFrac 3: the value is rounded to maxFrac decimals, then zeros
    // at the end are dropped down to minFrac. A # before the point isn't counted.
    int minInt = 0, minFrac = 0, maxFrac = 0;
    bool thousands = false, sci = false, empty = true;
};

// count may exceed three, though only three sections are kept; a count of 0 marks an unused cache
// slot.
struct FloatFormat {
    FloatSection sec[3];
    int count = 0;
};

// The same scan as in formatFloatGeneral, so a change to one belongs in the other. Literal text
// met after the first digit place goes to the suffix: "0-0" has minInt 2 and suffix -, so 12 is
// written 12-.
FloatSection readFloatSection(const QString& sec)
{
    FloatSection f;
    f.empty = sec.isEmpty();
    bool inFrac = false, seenDigit = false;
    QChar quote;
    for (int i = 0; i < sec.size(); ++i) {
        const QChar c = sec[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            else (seenDigit ? f.suffix : f.prefix) += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if ((c == u'0' || c == u'#') && !f.sci) {
            seenDigit = true;
            if (inFrac) {
                ++f.maxFrac;
                if (c == u'0') f.minFrac = f.maxFrac;
            } else if (c == u'0') {
                ++f.minInt;
            }
        } else if (c == u'.' && !inFrac && !f.sci) {
            inFrac = true;
            seenDigit = true;
        } else if (c == u',' && !f.sci) {
            f.thousands = true;
        } else if ((c == u'E' || c == u'e') && i + 1 < sec.size() && (sec[i + 1] == u'+' || sec[i + 1] == u'-')) {
            f.sci = true;  // written by the general path
            return f;
        } else {
            (seenDigit ? f.suffix : f.prefix) += c;
        }
    }
    return f;
}

FloatFormat readFloatFormat(const QString& format)
{
    FloatFormat ff;
    const QStringList sections = FormatFloatSections(format);
    ff.count = int(sections.size());
    for (int i = 0; i < ff.count && i < 3; ++i) ff.sec[i] = readFloatSection(sections[i]);
    return ff;
}

// The formats a script uses are few: the last ones read are kept per thread.
const FloatFormat& cachedFloatFormat(const QString& format)
{
    // The key shares the characters of the caller's string and keeps them alive, so a match of
    // pointer and length can't come from a freed text whose address was used again.
    struct Entry {
        QString key;
        FloatFormat f;
    };
    // The reference returned points into this array and holds only until a later call on the
    // thread refills that slot.
    thread_local Entry cache[8];
    thread_local int next = 0;
    // The same text object (a constant of the script) is found without comparing.
    for (Entry& e : cache)
        if (e.f.count && e.key.constData() == format.constData() && e.key.size() == format.size()) return e.f;
    for (Entry& e : cache)
        if (e.f.count && e.key == format) return e.f;
    Entry& e = cache[next];
    next = (next + 1) % 8;
    e.key = format;
    e.f = readFloatFormat(format);
    return e.f;
}

}  // namespace

QString DelphiFormatFloat(const QString& format, double value)
{
    if (format.isEmpty()) return VarFloatToStr(value);
    const FloatFormat& ff = cachedFloatFormat(format);
    int si = 0;
    bool negSection = false;
    if (value < 0 && ff.count > 1 && !ff.sec[1].empty) {
        si = 1;
        negSection = true;
    }
    if (value == 0 && ff.count > 2 && !ff.sec[2].empty) si = 2;
    const FloatSection& f = ff.sec[si];
    // formatFloatGeneral gets the untouched value and picks the section again, so both must choose
    // by the same rules.
    if (f.sci || !std::isfinite(value)) return formatFloatGeneral(format, value);
    const double v = negSection ? -value : value;
    char digits[400];
    int point = 0;
    const int nd = decimalDigitChars(v, f.maxFrac, 15, digits, point);
    int z = 0;
    while (z < point - 1 && digits[z] == '0') ++z;
    const char* ip = point > 0 ? digits + z : "0";
    int ipn = point > 0 ? point - z : 1;
    const char* fp = digits + point;
    int fpn = nd - point;
    while (fpn > f.minFrac && fp[fpn - 1] == '0') --fpn;
    if (ipn == 1 && ip[0] == '0') ipn = 0;
    const int intLen = std::max(ipn, f.minInt);
    const int groups = f.thousands && intLen > 0 ? (intLen - 1) / 3 : 0;
    const bool minus = v < 0;
    // Must count exactly what is written below, since the string starts uninitialized and is
    // filled through a bare pointer. 1234.5 under "#,##0.00" has 4 digits, 1 separator and 1 + 2
    // for the decimals: 8 in all for 1,234.50.
    const qsizetype len = f.prefix.size() + (minus ? 1 : 0) + intLen + groups + (fpn > 0 ? 1 + fpn : 0) + f.suffix.size();
    QString out(len, Qt::Uninitialized);
    QChar* o = out.data();
    for (QChar c : f.prefix) *o++ = c;
    if (minus) *o++ = u'-';
    const TFormatSettings& settings = FormatSettings();
    const QChar thousandSep = settings.ThousandSeparator;
    for (int i = 0; i < intLen; ++i) {
        if (groups && i > 0 && (intLen - i) % 3 == 0) *o++ = thousandSep;
        // A negative k stands for a padding zero: 42 under "0000" has intLen 4 and ipn 2, so k
        // runs -2, -1, 0, 1.
        const int k = i - (intLen - ipn);
        *o++ = QChar(k < 0 ? u'0' : char16_t(ip[k]));
    }
    if (fpn > 0) {
        *o++ = settings.DecimalSeparator;
        for (int i = 0; i < fpn; ++i) *o++ = QChar(char16_t(fp[i]));
    }
    for (QChar c : f.suffix) *o++ = c;
    return out;
}

// Writes a plain point whatever the format settings, and pads on the left to width but never cuts:
// 3.14159 with width 8 and prec 2 gives four spaces and 3.14.
QString StrFloat(double v, int width, int prec)
{
    QString ip, fp;
    DecimalDigits(v, std::clamp(prec, 0, 30), ip, fp);
    QString s = (v < 0 ? QStringLiteral("-") : QString()) + ip;
    if (!fp.isEmpty()) s += u'.' + fp;
    if (s.size() < width) s = QString(width - s.size(), u' ') + s;
    return s;
}

// Seventeen significant digits, enough to read a double back unchanged, and an exponent of at
// least three digits. A space stands where a negative number has its minus, so both take the same
// room.
QString WriteFloat(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16E", v);
    QString s = QString::fromLatin1(buf);
    const int e = int(s.indexOf(u'E'));
    const int exp = s.mid(e + 1).toInt();
    s = s.left(e) + u'E' + (exp < 0 ? u'-' : u'+') + QString::number(std::abs(exp)).rightJustified(3, u'0');
    return v < 0 ? s : u' ' + s;
}

}  // namespace fs
