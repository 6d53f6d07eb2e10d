/*
 * Holds one value of changing type: m_type names the kind, scalars live in m_u, and texts, byte
 * strings, arrays and object anchors live in m_p, built and destroyed by hand as the type changes.
 * Conversions switch on the type and raise where there is no sensible result; comparison and
 * arithmetic rank both operands first, then bring them to a common kind. Copies of an array share
 * it until a non-const At separates them, so code that writes to m_p.arr must do the same.
 * Currency is kept in m_u.l as ten-thousandths.
 */
#include "core/Variant.h"
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Object.h"
#include <cmath>
#include <limits>

namespace {

// These names go into error messages and TypeName and differ from the enumerators: String is
// "UnicodeString", AnsiString is "String" and DateTime is "Date".
QString typeName(VarType t)
{
    switch (t) {
    case VarType::Empty: return QStringLiteral("Empty");
    case VarType::Null: return QStringLiteral("Null");
    case VarType::Boolean: return QStringLiteral("Boolean");
    case VarType::Integer: return QStringLiteral("Integer");
    case VarType::Int64: return QStringLiteral("Int64");
    case VarType::Double: return QStringLiteral("Double");
    case VarType::Currency: return QStringLiteral("Currency");
    case VarType::DateTime: return QStringLiteral("Date");
    case VarType::String: return QStringLiteral("UnicodeString");
    case VarType::AnsiString: return QStringLiteral("String");
    case VarType::Array: return QStringLiteral("Array Variant");
    case VarType::Object: return QStringLiteral("ByRef");
    case VarType::Dispatch: return QStringLiteral("Dispatch");
    }
    return QStringLiteral("Unknown");
}

// Being noreturn, it can end a branch of a conversion that must return a value.
[[noreturn]] void convError(VarType from, const char* to)
{
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(typeName(from), QLatin1String(to)));
}

// Reads a number from text: integers exactly, otherwise a float with "." or
// the process-wide decimal separator.
bool textToInt64(const QString& s, int64_t& out)
{
    // Decimal is tried first, then hexadecimal after "$" or "0x": "$1F" and "0x1F" both give 31. A
    // number outside 64 bits fails in either form. out is written on success only.
    bool ok = false;
    const QString t = s.trimmed();
    qlonglong v = t.toLongLong(&ok);
    if (ok) { out = v; return true; }
    if (t.startsWith(QLatin1Char('$'))) {
        v = t.mid(1).toLongLong(&ok, 16);
        if (ok) { out = v; return true; }
    }
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        v = t.mid(2).toLongLong(&ok, 16);
        if (ok) { out = v; return true; }
    }
    return false;
}

// Accepts the point besides the configured separator: with a comma set, "1,5" and "1.5" both give
// 1.5. Hexadecimal text falls through to textToInt64, so "$10" gives 16. Empty text fails, as does
// text that reads as infinity or NaN. out may be overwritten even when the answer is false.
bool textToDouble(const QString& s, double& out)
{
    QString t = s.trimmed();
    if (t.isEmpty()) return false;
    const QChar dec = FormatSettings().DecimalSeparator;
    if (dec != QLatin1Char('.')) t.replace(dec, QLatin1Char('.'));
    bool ok = false;
    out = t.toDouble(&ok);
    if (ok) return std::isfinite(out);
    int64_t i;
    if (textToInt64(s, i)) { out = double(i); return true; }
    return false;
}

int64_t roundBankers(double d)
{
    // The bound is 2^63 as a double. It is excluded above, because the largest int64 is one less,
    // and allowed below, where -2^63 still fits; casting a value outside the range would be
    // undefined.
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) throw EVariantError(QStringLiteral("Invalid variant operation"));
    // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyint(d));
}

}  // namespace

// ---- construction -----------------------------------------------------------

void Variant::copyPayload(const Variant& o)
{
    // m_type must already be o's type and m_p must hold no live member, since placement new builds
    // over it without destroying anything. The array case copies just the pointer, so both
    // variants see one VarArray until At separates them. Everything else falls to the anchor, so
    // call this only for a type that has a payload.
    switch (m_type) {
    case VarType::String: new (&m_p.str) QString(o.m_p.str); break;
    case VarType::AnsiString: new (&m_p.bytes) QByteArray(o.m_p.bytes); break;
    case VarType::Array: new (&m_p.arr) std::shared_ptr<VarArray>(o.m_p.arr); break;
    default: new (&m_p.anchor) std::shared_ptr<TObjectAnchor>(o.m_p.anchor); break;
    }
}

// Has the same conditions as copyPayload. o is left with a moved-from member that still has to be
// destroyed; a moved-from array variant has no VarArray behind it, so assign to it or destroy it,
// but do not index it.
void Variant::movePayload(Variant& o) noexcept
{
    switch (m_type) {
    case VarType::String: new (&m_p.str) QString(std::move(o.m_p.str)); break;
    case VarType::AnsiString: new (&m_p.bytes) QByteArray(std::move(o.m_p.bytes)); break;
    case VarType::Array: new (&m_p.arr) std::shared_ptr<VarArray>(std::move(o.m_p.arr)); break;
    default: new (&m_p.anchor) std::shared_ptr<TObjectAnchor>(std::move(o.m_p.anchor)); break;
    }
}

// m_type stays as it was, so the caller must set another type or build a new member before the
// variant is read or destroyed again.
void Variant::destroyPayload() noexcept
{
    switch (m_type) {
    case VarType::String: std::destroy_at(&m_p.str); break;
    case VarType::AnsiString: std::destroy_at(&m_p.bytes); break;
    case VarType::Array: std::destroy_at(&m_p.arr); break;
    default: std::destroy_at(&m_p.anchor); break;
    }
}

void Variant::assignPayload(const Variant& o)
{
    if (this == &o) return;
    // o may be an item of this variant's array: the array stays until o is copied.
    std::shared_ptr<VarArray> keep;
    if (m_type == VarType::Array) keep = std::move(m_p.arr);
    if (hasPayload(m_type)) destroyPayload();
    // The type is set before copyPayload, which switches on it.
    m_type = o.m_type;
    m_u = o.m_u;
    if (hasPayload(m_type)) copyPayload(o);
}

void Variant::moveAssignPayload(Variant& o) noexcept
{
    if (this == &o) return;
    std::shared_ptr<VarArray> keep;  // as in assignPayload
    if (m_type == VarType::Array) keep = std::move(m_p.arr);
    // Runs without the hasPayload test of assignPayload, so this variant must hold a payload on
    // entry. An array was moved to keep just above, and what is destroyed here is then an empty
    // pointer.
    destroyPayload();
    m_type = o.m_type;
    m_u = o.m_u;
    if (hasPayload(m_type)) movePayload(o);
}

// The reference stays valid to the end of the program, which one to a temporary would not.
const QString& Variant::EmptyText()
{
    static const QString empty;
    return empty;
}

const QByteArray& Variant::EmptyBytes()
{
    static const QByteArray empty;
    return empty;
}

Variant& VarArray::Item(int i)
{
    // i counts in the array's own bounds: with bounds 1 to 3, Item(1) is items[0]. One index on a
    // two-dimensional array raises too.
    if (dims != 1 || i < low[0] || i > high[0]) throw EVariantError(QStringLiteral("Variant or safe array index out of bounds"));
    return items[size_t(i - low[0])];
}

Variant& VarArray::Item(int i, int j)
{
    if (dims != 2 || i < low[0] || i > high[0] || j < low[1] || j > high[1])
        throw EVariantError(QStringLiteral("Variant or safe array index out of bounds"));
    // Rows lie one after another, the second index running fastest. With bounds 1..2 and 0..2 a
    // row has 3 items, so Item(2, 1) is items[1 * 3 + 1], the fifth.
    return items[size_t(i - low[0]) * size_t(Count(1)) + size_t(j - low[1])];
}

Variant Variant::CreateArray(int low, int high)
{
    Variant v;
    v.m_type = VarType::Array;
    new (&v.m_p.arr) std::shared_ptr<VarArray>(std::make_shared<VarArray>());
    v.m_p.arr->dims = 1;
    v.m_p.arr->low[0] = low;
    v.m_p.arr->high[0] = high;
    // Both bounds are inclusive, so 1..3 makes three items. high below low makes an array without
    // items; ArrayOf uses this for an empty list, with bounds 0 and -1.
    v.m_p.arr->items.resize(high >= low ? size_t(high - low + 1) : 0);
    return v;
}

Variant Variant::CreateArray2D(int low1, int high1, int low2, int high2)
{
    Variant v;
    v.m_type = VarType::Array;
    new (&v.m_p.arr) std::shared_ptr<VarArray>(std::make_shared<VarArray>());
    v.m_p.arr->dims = 2;
    v.m_p.arr->low[0] = low1;
    v.m_p.arr->high[0] = high1;
    v.m_p.arr->low[1] = low2;
    v.m_p.arr->high[1] = high2;
    // If either dimension is empty the array has no items, yet it keeps the bounds it was given.
    const size_t n1 = high1 >= low1 ? size_t(high1 - low1 + 1) : 0;
    const size_t n2 = high2 >= low2 ? size_t(high2 - low2 + 1) : 0;
    v.m_p.arr->items.resize(n1 * n2);
    return v;
}

Variant Variant::ArrayOf(std::initializer_list<Variant> items)
{
    return ArrayOf(std::vector<Variant>(items));
}

Variant Variant::ArrayOf(const std::vector<Variant>& items)
{
    Variant v = CreateArray(0, int(items.size()) - 1);
    v.m_p.arr->items = items;
    return v;
}

// Takes over the caller's vector, so no item is copied. The upper bound is worked out before the
// move, while items still has its size.
Variant Variant::ArrayOf(std::vector<Variant>&& items)
{
    Variant v;
    v.m_type = VarType::Array;
    new (&v.m_p.arr) std::shared_ptr<VarArray>(std::make_shared<VarArray>());
    v.m_p.arr->dims = 1;
    v.m_p.arr->low[0] = 0;
    v.m_p.arr->high[0] = int(items.size()) - 1;
    v.m_p.arr->items = std::move(items);
    return v;
}

Variant Variant::FromObject(TObject* obj)
{
    Variant v;
    v.m_type = VarType::Object;
    // The variant shares the object's anchor and ToObject reads the address from it at each call.
    // A null obj still makes a variant of type Object, whose ToObject gives nullptr.
    new (&v.m_p.anchor) std::shared_ptr<TObjectAnchor>(obj ? obj->Anchor() : std::shared_ptr<TObjectAnchor>());
    return v;
}

Variant Variant::Dispatch()
{
    Variant v;
    v.m_type = VarType::Dispatch;
    return v;
}

// Boolean and DateTime answer false, although both convert to numbers.
bool Variant::IsNumeric() const
{
    switch (m_type) {
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
        return true;
    default:
        return false;
    }
}

QString Variant::TypeName() const { return typeName(m_type); }

// ---- conversions ------------------------------------------------------------

bool Variant::ToBoolOther() const
{
    // Text must be "true", "false" or a number: "0" is false, "2" is true and "yes" raises.
    // Currency shares the test of Int64 because its raw ten-thousandths are zero exactly when the
    // amount is.
    switch (m_type) {
    case VarType::Empty: return false;
    case VarType::Boolean: return m_u.b;
    case VarType::Integer: return m_u.i != 0;
    case VarType::Int64:
    case VarType::Currency: return m_u.l != 0;
    case VarType::Double:
    case VarType::DateTime: return m_u.d != 0;
    case VarType::String:
    case VarType::AnsiString: {
        const QString s = ToString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        double d;
        if (textToDouble(s, d)) return d != 0;
        convError(m_type, "Boolean");
    }
    default: convError(m_type, "Boolean");
    }
}

int64_t Variant::ToInt64Other() const
{
    switch (m_type) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return m_u.b ? -1 : 0;  // the platform's True is -1
    case VarType::Integer: return m_u.i;
    case VarType::Int64: return m_u.l;
    // The raw value is scaled back before rounding: 25000 stands for 2.5 and gives 2.
    case VarType::Currency: return roundBankers(double(m_u.l) / 10000.0);
    case VarType::Double:
    case VarType::DateTime: return roundBankers(m_u.d);
    case VarType::String:
    case VarType::AnsiString: {
        const QString s = ToString();
        int64_t i;
        // Whole numbers are read as such first, because a detour through double loses digits above
        // 2^53: "9007199254740993" would come out one too small. Only then is a fraction read and
        // rounded, so "2.5" gives 2.
        if (textToInt64(s, i)) return i;
        double d;
        if (textToDouble(s, d)) return roundBankers(d);
        convError(m_type, "Int64");
    }
    default: convError(m_type, "Int64");
    }
}

// Checks the range instead of cutting bits off: the Int64 2147483648 raises and does not turn
// negative.
int32_t Variant::ToInt() const
{
    const int64_t v = ToInt64();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EVariantError(QStringLiteral("Invalid variant operation"));
    return static_cast<int32_t>(v);
}

double Variant::ToDoubleOther() const
{
    switch (m_type) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return m_u.b ? -1 : 0;
    case VarType::Integer: return m_u.i;
    case VarType::Int64: return double(m_u.l);
    case VarType::Currency: return double(m_u.l) / 10000.0;
    case VarType::Double:
    case VarType::DateTime: return m_u.d;
    case VarType::String:
    case VarType::AnsiString: {
        double d;
        // A number is preferred to a date here, while ToDateTime tries the date first. Text that
        // could be read both ways may therefore give different results in the two.
        if (textToDouble(ToString(), d)) return d;
        TDateTime dt;
        if (TryStrToDateTime(ToString(), dt)) return dt;
        convError(m_type, "Double");
    }
    default: convError(m_type, "Double");
    }
}

Currency Variant::ToCurrency() const
{
    switch (m_type) {
    case VarType::Currency: return Currency::FromRaw(m_u.l);
    case VarType::Integer: return Currency::FromInt(m_u.i);
    case VarType::Int64:
        // Currency keeps four decimals in 64 bits, so the whole part may reach 922337203685477;
        // one more, times 10000, would not fit.
        if (m_u.l > 922337203685477LL || m_u.l < -922337203685477LL) throw EIntOverflow();
        return Currency::FromInt(m_u.l);
    default: return Currency::FromDouble(ToDouble());
    }
}

TDateTime Variant::ToDateTime() const
{
    switch (m_type) {
    case VarType::String:
    case VarType::AnsiString: {
        TDateTime dt;
        const QString s = ToString();
        // The date form comes first; a plain number is then taken as the date's own numeric value.
        if (TryStrToDateTime(s, dt)) return dt;
        double d;
        if (textToDouble(s, d)) return d;
        convError(m_type, "Date");
    }
    default: return ToDouble();
    }
}

QString VarFloatToStrInvariant(double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0) return QStringLiteral("0");
    // General format with 15 significant digits: fixed notation while the
    // exponent lies in [-5, 15), otherwise d.dddE+x.
    char buf[64];
    // The exponent is read from the form already rounded to 15 digits, so 999999999999999.9 counts
    // as 1e15 and goes to the exponent form.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    QString mant = QString::fromLatin1(buf);
    const int ePos = mant.indexOf(QLatin1Char('e'));
    const int exp = mant.mid(ePos + 1).toInt();
    if (exp >= -5 && exp < 15) {
        // 14 - exp decimals keep 15 significant digits: 1234.5 has exponent 3, so it is printed
        // with 11 decimals and stripped to "1234.5". The zeros are cut only behind a point, or 100
        // would become 1.
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 14 - exp), value);
        QString s = QString::fromLatin1(buf);
        if (s.contains(QLatin1Char('.'))) {
            while (s.endsWith(QLatin1Char('0'))) s.chop(1);
            if (s.endsWith(QLatin1Char('.'))) s.chop(1);
        }
        return s;
    }
    QString m = mant.left(ePos);
    if (m.contains(QLatin1Char('.'))) {
        while (m.endsWith(QLatin1Char('0'))) m.chop(1);
        if (m.endsWith(QLatin1Char('.'))) m.chop(1);
    }
    // A positive exponent carries no sign: 1.5e20 gives "1.5E20" and 1e-6 gives "1E-6".
    return m + QLatin1Char('E') + QString::number(exp);
}

QString VarFloatToStr(double value)
{
    QString s = VarFloatToStrInvariant(value);
    const QChar dec = FormatSettings().DecimalSeparator;
    // The invariant form uses the point only as decimal mark, so replacing it cannot touch
    // anything else.
    if (dec != QLatin1Char('.')) s.replace(QLatin1Char('.'), dec);
    return s;
}

static QString currToStr(int64_t raw)
{
    const bool neg = raw < 0;
    // Negated as unsigned, because the smallest int64 has no positive counterpart and negating it
    // as signed would overflow.
    const uint64_t a = neg ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    QString s = QString::number(a / 10000);
    uint64_t frac = a % 10000;
    if (frac) {
        // The fraction is padded to four digits before its zeros are cut: raw 10500 leaves 500,
        // which becomes "0500" and then "05", so the text is 1.05 and not 1.5.
        QString f = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0'))) f.chop(1);
        s += FormatSettings().DecimalSeparator + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}

QString Variant::ToStringOther() const
{
    switch (m_type) {
    case VarType::Empty:
    // Empty and Null both become an empty text, so the text no longer tells them apart.
    case VarType::Null: return QString();
    case VarType::Boolean: return m_u.b ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Integer: return QString::number(m_u.i);
    case VarType::Int64: return QString::number(m_u.l);
    case VarType::Currency: return currToStr(m_u.l);
    case VarType::Double: return VarFloatToStr(m_u.d);
    case VarType::DateTime: return DateTimeToStr(m_u.d);
    case VarType::String: return m_p.str;
    case VarType::AnsiString: return AnsiToString(m_p.bytes);
    default: convError(m_type, "String");
    }
}

QByteArray Variant::ToBytes() const
{
    // Bytes are returned as stored, with no trip through Unicode that could change them; other
    // values are encoded from their text form.
    if (m_type == VarType::AnsiString) return m_p.bytes;
    if (m_type == VarType::Empty || m_type == VarType::Null) return QByteArray();
    return StringToAnsi(ToString());
}

TObject* Variant::ToObject() const
{
    if (m_type != VarType::Object || !m_p.anchor) return nullptr;
    return m_p.anchor->object.load();
}

// ---- arrays -----------------------------------------------------------------

int Variant::DimCount() const { return m_type == VarType::Array ? m_p.arr->dims : 0; }

int Variant::LowBound(int dim) const
{
    // dim counts from 1 while the stored bounds count from 0, so LowBound(1) reads low[0].
    if (m_type != VarType::Array || dim < 1 || dim > m_p.arr->dims) throw EVariantError(QStringLiteral("Variant is not an array"));
    return m_p.arr->low[dim - 1];
}

int Variant::HighBound(int dim) const
{
    if (m_type != VarType::Array || dim < 1 || dim > m_p.arr->dims) throw EVariantError(QStringLiteral("Variant is not an array"));
    return m_p.arr->high[dim - 1];
}

const Variant& Variant::At(int i) const
{
    if (m_type != VarType::Array) throw EVariantError(QStringLiteral("Variant is not an array"));
    return m_p.arr->Item(i);
}

Variant& Variant::At(int i)
{
    if (m_type != VarType::Array) throw EVariantError(QStringLiteral("Variant is not an array"));
    // Without this a write would show in each variant sharing the array. Nested arrays stay shared
    // until they are written in turn. Do not hold the returned reference while the variant is
    // copied: a later write through it would reach the copy as well. Reading a shared array
    // through a non-const variant also pays for the copy, so prefer a const one.
    if (m_p.arr.use_count() > 1) m_p.arr = std::make_shared<VarArray>(*m_p.arr);  // copy on write
    return m_p.arr->Item(i);
}

const Variant& Variant::At(int i, int j) const
{
    if (m_type != VarType::Array) throw EVariantError(QStringLiteral("Variant is not an array"));
    return m_p.arr->Item(i, j);
}

Variant& Variant::At(int i, int j)
{
    if (m_type != VarType::Array) throw EVariantError(QStringLiteral("Variant is not an array"));
    if (m_p.arr.use_count() > 1) m_p.arr = std::make_shared<VarArray>(*m_p.arr);
    return m_p.arr->Item(i, j);
}

// ---- comparison -------------------------------------------------------------

namespace {
enum class Rank { Int, Float, Currency, Text, Other };
// Boolean ranks with the integers and counts as -1 when true, so True equals the Integer -1 and
// not 1. DateTime ranks as a float and compares by its day number.
Rank rankOf(VarType t)
{
    switch (t) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Int64: return Rank::Int;
    case VarType::Double:
    case VarType::DateTime: return Rank::Float;
    case VarType::Currency: return Rank::Currency;
    case VarType::String:
    case VarType::AnsiString: return Rank::Text;
    default: return Rank::Other;
    }
}

template <typename T> int cmp3(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Compares two non-null, non-empty scalars; sets ok=false when they cannot be compared.
int compareScalars(const Variant& a, const Variant& b, bool& ok)
{
    ok = true;
    const Rank ra = rankOf(a.Type()), rb = rankOf(b.Type());
    if (ra == Rank::Other || rb == Rank::Other) {
        // Objects can only be told the same or different: two different ones give 1 whichever
        // stands first.
        if (a.Type() == VarType::Object && b.Type() == VarType::Object) return a.ToObject() == b.ToObject() ? 0 : 1;
        ok = false;
        return 1;
    }
    // Two texts compare as texts, with case, even if both are numbers: "10" comes before "9".
    // QString::compare may return any size of difference, which cmp3 brings to -1, 0 or 1.
    if (ra == Rank::Text && rb == Rank::Text) return cmp3(QString::compare(a.ToString(), b.ToString()), 0);
    if (ra == Rank::Text || rb == Rank::Text) {
        // A text against a number compares as numbers when the text is one.
        const Variant& text = ra == Rank::Text ? a : b;
        double d;
        if (!textToDouble(text.ToString(), d)) {
            // Text that is no number is compared with the other value's text form, so "abc"
            // against 5 compares "abc" with "5".
            return cmp3(QString::compare(a.ToString(), b.ToString()), 0);
        }
        const double x = ra == Rank::Text ? d : a.ToDouble();
        const double y = rb == Rank::Text ? d : b.ToDouble();
        return cmp3(x, y);
    }
    // Integers, and currencies below, are compared exactly; only mixed kinds go through double,
    // where very large numbers may lose digits.
    if (ra == Rank::Int && rb == Rank::Int) return cmp3(a.ToInt64(), b.ToInt64());
    if (ra == Rank::Currency && rb == Rank::Currency) return cmp3(a.ToCurrency().value, b.ToCurrency().value);
    return cmp3(a.ToDouble(), b.ToDouble());
}
}  // namespace

// Equality by value that answers false, instead of raising, for kinds that cannot be compared.
// Empty and Null equal only themselves. Arrays match by dimension count, item count and items in
// order, but not by bounds, so 0..2 and 1..3 can be the same.
bool Variant::SameValue(const Variant& other) const
{
    if (m_type == VarType::Empty) return other.m_type == VarType::Empty;
    if (m_type == VarType::Null) return other.m_type == VarType::Null;
    if (other.m_type == VarType::Empty || other.m_type == VarType::Null) return false;
    if (m_type == VarType::Array || other.m_type == VarType::Array) {
        if (m_type != other.m_type) return false;
        if (m_p.arr->dims != other.m_p.arr->dims || m_p.arr->items.size() != other.m_p.arr->items.size()) return false;
        for (size_t i = 0; i < m_p.arr->items.size(); ++i)
            if (!m_p.arr->items[i].SameValue(other.m_p.arr->items[i])) return false;
        return true;
    }
    bool ok;
    const int c = compareScalars(*this, other, ok);
    return ok && c == 0;
}

// Empty and Null sort before every other value, and between themselves by the order of the
// enumerators. Arrays and mixed objects raise here, where SameValue would answer false.
int Variant::Compare(const Variant& other) const
{
    const bool an = IsEmptyOrNull(), bn = other.IsEmptyOrNull();
    if (an || bn) {
        if (an && bn) return cmp3(int(m_type), int(other.m_type));
        return an ? -1 : 1;
    }
    bool ok;
    const int c = compareScalars(*this, other, ok);
    if (!ok) throw EVariantError(QStringLiteral("Invalid variant operation"));
    return c;
}

// Stricter than SameValue: the types must match, so Integer 1 and Int64 1 are not identical, and
// arrays must have equal bounds. NaN is identical to NaN here, although the two do not compare
// equal as doubles.
bool Variant::Identical(const Variant& o) const
{
    if (m_type != o.m_type) return false;
    switch (m_type) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Dispatch: return true;
    case VarType::Boolean: return m_u.b == o.m_u.b;
    case VarType::Integer: return m_u.i == o.m_u.i;
    case VarType::Int64:
    case VarType::Currency: return m_u.l == o.m_u.l;
    case VarType::Double:
    case VarType::DateTime: return m_u.d == o.m_u.d || (std::isnan(m_u.d) && std::isnan(o.m_u.d));
    case VarType::String: return m_p.str == o.m_p.str;
    case VarType::AnsiString: return m_p.bytes == o.m_p.bytes;
    case VarType::Object: return ToObject() == o.ToObject();
    case VarType::Array:
        if (m_p.arr->dims != o.m_p.arr->dims || m_p.arr->items.size() != o.m_p.arr->items.size()) return false;
        for (int d = 0; d < m_p.arr->dims; ++d)
            if (m_p.arr->low[d] != o.m_p.arr->low[d] || m_p.arr->high[d] != o.m_p.arr->high[d]) return false;
        for (size_t i = 0; i < m_p.arr->items.size(); ++i)
            if (!m_p.arr->items[i].Identical(o.m_p.arr->items[i])) return false;
        return true;
    }
    return false;
}

// ---- arithmetic -------------------------------------------------------------

namespace {
enum class VariantOp { Add, Sub, Mul, Div };

Variant arith(const Variant& a, const Variant& b, VariantOp op)
{
    // Null wins over all later checks, so Null divided by 0 is Null and raises nothing, and so is
    // Null plus an array.
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    if (a.IsArray() || b.IsArray() || a.IsObject() || b.IsObject()) throw EVariantError(QStringLiteral("Invalid variant operation"));
    if (op == VariantOp::Add && a.IsText() && b.IsText()) return Variant(a.ToString() + b.ToString());
    // Joins texts instead of adding them: "1" + "2" is "12", and Empty adds nothing to a text. "1"
    // + 2 does not come here and gives the number 3.
    if (op == VariantOp::Add && (a.IsText() || a.IsEmpty()) && (b.IsText() || b.IsEmpty()) && (a.IsText() || b.IsText()))
        return Variant(a.ToString() + b.ToString());
    const Rank ra = a.IsText() ? Rank::Float : rankOf(a.Type());
    const Rank rb = b.IsText() ? Rank::Float : rankOf(b.Type());
    const bool aInt = a.IsEmpty() || ra == Rank::Int;
    const bool bInt = b.IsEmpty() || rb == Rank::Int;
    const bool isDate = a.Type() == VarType::DateTime || b.Type() == VarType::DateTime;
    if (op == VariantOp::Div) {
        // Division gives a Double whatever the operands: 7 / 2 is 3.5 and 6 / 3 is the Double 2.
        // The divisor is tested first, because a float division by zero would quietly give
        // infinity.
        const double y = b.ToDouble();
        if (y == 0) throw EZeroDivide();
        return Variant(a.ToDouble() / y);
    }
    if (aInt && bInt) {
        const int64_t x = a.ToInt64(), y = b.ToInt64();
        int64_t r;
        bool overflow = false;
        switch (op) {
        case VariantOp::Add: overflow = __builtin_add_overflow(x, y, &r); break;
        case VariantOp::Sub: overflow = __builtin_sub_overflow(x, y, &r); break;
        default: overflow = __builtin_mul_overflow(x, y, &r); break;
        }
        if (overflow) throw EIntOverflow();
        const bool wide = a.Type() == VarType::Int64 || b.Type() == VarType::Int64;
        // The result stays Integer while it fits and no operand is Int64. 2147483647 + 1 therefore
        // becomes the Int64 2147483648, and an Int64 operand keeps the result Int64 however small.
        if (!wide && r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()) return Variant(int(r));
        return Variant(r);
    }
    // At least one side is Currency here, as two integers have returned above. Currency with a
    // Double or a text goes on to plain floating point.
    if ((ra == Rank::Currency || aInt) && (rb == Rank::Currency || bInt)) {
        const Currency x = a.ToCurrency(), y = b.ToCurrency();
        switch (op) {
        case VariantOp::Add: return Variant(x + y);
        case VariantOp::Sub: return Variant(x - y);
        default: return Variant(x * y);
        }
    }
    const double x = a.ToDouble(), y = b.ToDouble();
    double r = op == VariantOp::Add ? x + y : op == VariantOp::Sub ? x - y : x * y;
    // Adding or subtracting keeps the date type, also for a date minus a date; a product with a
    // date is a plain Double.
    if (isDate && op != VariantOp::Mul) return Variant::FromDateTime(r);
    return Variant(r);
}
}  // namespace

Variant Variant::operator+(const Variant& o) const { return arith(*this, o, VariantOp::Add); }
Variant Variant::operator-(const Variant& o) const { return arith(*this, o, VariantOp::Sub); }
Variant Variant::operator*(const Variant& o) const { return arith(*this, o, VariantOp::Mul); }
Variant Variant::operator/(const Variant& o) const { return arith(*this, o, VariantOp::Div); }

// ---- Qt boundary ------------------------------------------------------------

QVariant Variant::ToQVariant() const
{
    // Empty becomes an invalid QVariant and Null one holding nullptr, so FromQVariant can tell
    // them apart again. Other kinds lose something: Currency turns into a double, a
    // two-dimensional array into one flat list row by row, and objects into an invalid QVariant.
    switch (m_type) {
    case VarType::Empty: return QVariant();
    case VarType::Null: return QVariant::fromValue(nullptr);
    case VarType::Boolean: return QVariant(m_u.b);
    case VarType::Integer: return QVariant(m_u.i);
    case VarType::Int64: return QVariant(qlonglong(m_u.l));
    case VarType::Currency: return QVariant(double(m_u.l) / 10000.0);
    case VarType::Double: return QVariant(m_u.d);
    case VarType::DateTime: return QVariant(DateTimeToQDateTime(m_u.d));
    case VarType::String: return QVariant(m_p.str);
    case VarType::AnsiString: return QVariant(m_p.bytes);
    case VarType::Array: {
        QVariantList list;
        for (const Variant& v : m_p.arr->items) list.append(v.ToQVariant());
        return list;
    }
    default: return QVariant();
    }
}

Variant Variant::FromQVariant(const QVariant& v)
{
    if (!v.isValid()) return Variant();
    // Only the nullptr type gives Null. A null QVariant of another type goes on to the switch and
    // becomes that type's default value, such as 0 for an int.
    if (v.isNull() && v.typeId() == QMetaType::Nullptr) return Null();
    switch (v.typeId()) {
    case QMetaType::Bool: return Variant(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort: return Variant(v.toInt());
    // Unsigned 32-bit values go to Int64 because they may not fit an Integer: 4294967295 stays
    // itself.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong: return Variant(int64_t(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return Variant(v.toDouble());
    case QMetaType::QDateTime: return FromDateTime(QDateTimeToDateTime(v.toDateTime()));
    case QMetaType::QDate: return FromDateTime(QDateToDateTime(v.toDate()));
    // A time alone becomes a fraction of a day, without a date part.
    case QMetaType::QTime: return FromDateTime(v.toTime().msecsSinceStartOfDay() / MSecsPerDay);
    case QMetaType::QByteArray: return Variant(v.toByteArray());
    case QMetaType::QVariantList: {
        std::vector<Variant> items;
        for (const QVariant& x : v.toList()) items.push_back(FromQVariant(x));
        // Lists come back as one-dimensional arrays from index 0, whatever bounds they had before;
        // nested lists become nested arrays.
        return ArrayOf(items);
    }
    // Types not listed are taken by their text, which is empty when Qt has no conversion for them.
    default: return Variant(v.toString());
    }
}
