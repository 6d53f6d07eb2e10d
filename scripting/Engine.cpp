// Lexer, parser and the compiled tree of the Pascal script dialect.
#include "scripting/ScriptImpl.h"
#include "core/DateTime.h"
#include <QMutex>
#include <cmath>
#include <limits>

namespace fs {

// ---------------------------------------------------------------- lexer ----

enum class T : uint8_t { End, Ident, Int, Float, Str, Sym };

// One lexical unit with the 1-based row and column of its first character, from which error
// positions and the rows of statements are taken. Which value counts depends on t: i for Int, d
// for Float, s for Str. Names keep their spelling in s and are compared through up, which makes
// the language case-insensitive.
struct Tok {
    T t = T::End;
    QString s;   // text (identifier, string value or symbol)
    QString up;  // upper-case identifier or symbol
    int64_t i = 0;
    double d = 0;
    int row = 0, col = 0;
};

// The unit name stays empty because the lexer does not know whose text it reads. When the text
// belongs to a used unit, parseUses fills the name in on the way out, so the message points to the
// right text.
static void lexError(const QString& msg, int row, int col)
{
    throw CompileError{msg, Pos{row, col}, QString()};
}

// A tolerant lexer (for registered declaration texts) reads a quote left
// open as an empty text that ends the line.
static std::vector<Tok> Lex(const QString& src, bool tolerant = false)
{
    // The vector ends with an End token even for an empty text. The parser depends on that: its
    // loops stop on End, and peek clamps to the last token instead of running past the vector.
    std::vector<Tok> out;
    const int n = src.size();
    int i = 0, row = 1, lineStart = 0;
    // Gives a null character past the end of the text, so look-ahead tests such as "(*" or ".."
    // need no bounds check of their own.
    auto at = [&](int k) -> QChar { return k < n ? src[k] : QChar(); };
    while (true) {
        // Blanks and comments.
        while (i < n) {
            const QChar ch = src[i];
            if (ch == u'\n') {
                ++i;
                ++row;
                lineStart = i;
            } else if (ch.isSpace()) {
                ++i;
            } else if (ch == u'{') {
                // The opening position is remembered because an unclosed comment is noticed at the
                // end of the text, while the message has to point to where it began. The column is
                // the distance from lineStart plus one.
                const int r0 = row, c0 = i - lineStart + 1;
                ++i;
                while (i < n && src[i] != u'}') {
                    // Line breaks inside a comment must be counted as well, or the rows of all
                    // tokens after it would be too small.
                    if (src[i] == u'\n') { ++row; lineStart = i + 1; }
                    ++i;
                }
                if (i >= n) lexError(QStringLiteral("Незакрытый комментарий"), r0, c0);
                ++i;
            } else if (ch == u'(' && at(i + 1) == u'*') {
                const int r0 = row, c0 = i - lineStart + 1;
                i += 2;
                while (i < n && !(src[i] == u'*' && at(i + 1) == u')')) {
                    if (src[i] == u'\n') { ++row; lineStart = i + 1; }
                    ++i;
                }
                if (i >= n) lexError(QStringLiteral("Незакрытый комментарий"), r0, c0);
                i += 2;
            } else if (ch == u'/' && at(i + 1) == u'/') {
                while (i < n && src[i] != u'\n') ++i;
            } else {
                break;
            }
        }
        Tok t;
        t.row = row;
        t.col = i - lineStart + 1;
        if (i >= n) {
            out.push_back(t);
            return out;
        }
        const QChar ch = src[i];
        if (ch.isLetter() || ch == u'_') {
            const int b = i;
            while (i < n && (src[i].isLetterOrNumber() || src[i] == u'_')) ++i;
            // The spelling is kept in s for messages and for names shown to the user, while
            // keyword tests and symbol look-ups go through the upper-case copy.
            t.t = T::Ident;
            t.s = src.mid(b, i - b);
            t.up = t.s.toUpper();
        } else if (ch.isDigit()) {
            const int b = i;
            while (i < n && src[i].isDigit()) ++i;
            bool isFloat = false;
            // A dot belongs to the number only when a digit follows. So "1..5" gives Int 1, the
            // symbol ".." and Int 5, which ranges and array bounds need, while "1.5" is a single
            // Float.
            if (i < n && src[i] == u'.' && at(i + 1).isDigit()) {
                isFloat = true;
                ++i;
                while (i < n && src[i].isDigit()) ++i;
            }
            // An "e" is taken as an exponent only when a digit follows, directly or after a sign.
            // "2e3" and "2e-3" are floats; in "2else" the number ends at 2 and the name starts
            // afresh.
            if (i < n && (src[i] == u'e' || src[i] == u'E') &&
                (at(i + 1).isDigit() || ((at(i + 1) == u'+' || at(i + 1) == u'-') && at(i + 2).isDigit()))) {
                isFloat = true;
                i += 2;
                while (i < n && src[i].isDigit()) ++i;
            }
            const QString txt = src.mid(b, i - b);
            if (isFloat) {
                t.t = T::Float;
                t.d = txt.toDouble();
            } else {
                bool ok;
                // A decimal literal too long for 64 bits is kept as a floating-point value instead
                // of being refused: 9223372036854775807 is still Int, 9223372036854775808 becomes
                // Float.
                t.i = txt.toLongLong(&ok);
                if (!ok) {
                    t.t = T::Float;
                    t.d = txt.toDouble();
                } else {
                    t.t = T::Int;
                }
            }
        } else if (ch == u'$') {
            const int b = ++i;
            while (i < n && isxdigit(src[i].unicode() < 128 ? src[i].toLatin1() : 'g')) ++i;
            // A lone "$" without hexadecimal digits has no value and is refused. A valid literal
            // is read as unsigned, so $FFFFFFFF becomes 4294967295 here, and parseFactor later
            // turns it into an Int64 constant.
            if (i == b) lexError(QStringLiteral("Недопустимое шестнадцатеричное число"), t.row, t.col);
            t.t = T::Int;
            t.i = int64_t(src.mid(b, i - b).toULongLong(nullptr, 16));
        } else if (ch == u'\'' || ch == u'#') {
            // Quoted parts and character codes that touch each other are joined into one token:
            // 'ab'#13#10'c' yields a single text of five characters. A blank between the parts
            // ends the token.
            QString val;
            while (i < n && (src[i] == u'\'' || src[i] == u'#')) {
                if (src[i] == u'\'') {
                    ++i;
                    while (true) {
                        if (i >= n || src[i] == u'\n') {
                            if (!tolerant) lexError(QStringLiteral("Незакрытая строка"), t.row, t.col);
                            // In tolerant mode the text collected so far is dropped, including
                            // quoted parts already joined, and the rest of the line is skipped.
                            // The token comes out as an empty text and reading goes on at the line
                            // break.
                            val.clear();
                            while (i < n && src[i] != u'\n') ++i;
                            break;
                        }
                        if (src[i] == u'\'') {
                            // Two quotes in a row stand for one quote inside the text, so the test
                            // for a doubled quote must come before the one that closes the text:
                            // 'a''b' is read as a'b.
                            if (at(i + 1) == u'\'') {
                                val += u'\'';
                                i += 2;
                                continue;
                            }
                            ++i;
                            break;
                        }
                        val += src[i++];
                    }
                } else {
                    ++i;
                    int b = i;
                    uint code = 0;
                    bool ok = false;
                    // A code is decimal (#65) or hexadecimal (#$41); both give "A". The start b is
                    // moved past the "$" so that the conversion sees digits only, and an empty
                    // digit run leaves ok false.
                    if (at(i) == u'$') {
                        b = ++i;
                        while (i < n && src[i].unicode() < 128 && isxdigit(src[i].toLatin1())) ++i;
                        code = src.mid(b, i - b).toUInt(&ok, 16);
                    } else {
                        while (i < n && src[i].isDigit()) ++i;
                        code = src.mid(b, i - b).toUInt(&ok, 10);
                    }
                    // Codes above 0xFFFF are refused because one code becomes exactly one UTF-16
                    // unit in the text.
                    if (!ok || code > 0xFFFF) lexError(QStringLiteral("Недопустимый код символа"), t.row, t.col);
                    val += QChar(char16_t(code));
                }
            }
            t.t = T::Str;
            t.s = val;
        } else {
            // Two-character symbols are tried before single ones; otherwise "<=" would come out as
            // "<" and "=", and ":=" as ":" and "=".
            static const char* two[] = {":=", "..", "<=", ">=", "<>", "+=", "-=", nullptr};
            t.t = T::Sym;
            bool done = false;
            for (int k = 0; two[k]; ++k) {
                if (ch == QLatin1Char(two[k][0]) && at(i + 1) == QLatin1Char(two[k][1])) {
                    t.s = QString::fromLatin1(two[k]);
                    i += 2;
                    done = true;
                    break;
                }
            }
            if (!done) {
                if (!QStringLiteral("+-*/=<>()[],;:.^@").contains(ch)) lexError(QStringLiteral("Недопустимый символ '%1'").arg(ch), t.row, t.col);
                t.s = QString(ch);
                ++i;
            }
            // Symbols repeat their text in up, so up can be read for them just as for names.
            t.up = t.s;
        }
        out.push_back(std::move(t));
    }
}

// ---------------------------------------------------------------- types ----

TypeP VariantType()
{
    // One shared instance serves the whole process. A default-built TypeInfo describes a Variant,
    // the type used wherever a declaration names none.
    static const TypeP v = std::make_shared<TypeInfo>();
    return v;
}

static TypeP mk(TK k, const char* name)
{
    auto t = std::make_shared<TypeInfo>();
    t->kind = k;
    t->name = QString::fromLatin1(name);
    return t;
}

// Looks up a built-in type by its upper-case name and gives null for an unknown one, which callers
// use as the test "is this a standard type". The aliases in a list share one TypeInfo, so a type
// must not be changed through a pointer obtained here.
TypeP StdType(const QString& u)
{
    static const QHash<QString, TypeP> table = [] {
        QHash<QString, TypeP> h;
        auto integer = mk(TK::Integer, "Integer");
        for (const char* n : {"INTEGER", "LONGINT", "NATIVEINT"}) h.insert(QString::fromLatin1(n), integer);
        // Types narrower than their kind carry a bit width and a signedness. Coerce and
        // OrdinalRange read both, and parseStatement keeps variables of such types off the fast
        // assignment path.
        auto narrow = [](TK k, const char* name, int bits, bool isUnsigned) {
            auto t = mk(k, name);
            t->bits = uint8_t(bits);
            t->isUnsigned = isUnsigned;
            return t;
        };
        h.insert(QStringLiteral("BYTE"), narrow(TK::Integer, "Byte", 8, true));
        h.insert(QStringLiteral("SHORTINT"), narrow(TK::Integer, "ShortInt", 8, false));
        h.insert(QStringLiteral("WORD"), narrow(TK::Integer, "Word", 16, true));
        h.insert(QStringLiteral("SMALLINT"), narrow(TK::Integer, "SmallInt", 16, false));
        // The 32-bit unsigned types are of kind Int64 because values up to 4294967295 do not fit a
        // signed 32-bit integer. The width of 32 bits makes Coerce wrap them back into
        // 0..4294967295.
        auto cardinal = narrow(TK::Int64, "Cardinal", 32, true);
        for (const char* n : {"CARDINAL", "LONGWORD", "DWORD", "THANDLE"}) h.insert(QString::fromLatin1(n), cardinal);
        auto i64 = mk(TK::Int64, "Int64");
        for (const char* n : {"INT64", "UINT64", "QWORD", "LARGEINT"}) h.insert(QString::fromLatin1(n), i64);
        auto dbl = mk(TK::Double, "Double");
        for (const char* n : {"DOUBLE", "EXTENDED", "REAL", "SINGLE", "COMP", "FLOAT"}) h.insert(QString::fromLatin1(n), dbl);
        h.insert(QStringLiteral("CURRENCY"), mk(TK::Currency, "Currency"));
        auto b = mk(TK::Boolean, "Boolean");
        for (const char* n : {"BOOLEAN", "BOOL", "WORDBOOL", "LONGBOOL", "BYTEBOOL"}) h.insert(QString::fromLatin1(n), b);
        auto s = mk(TK::String, "String");
        for (const char* n : {"STRING", "WIDESTRING", "UNICODESTRING", "SHORTSTRING", "PCHAR", "UTF8STRING"}) h.insert(QString::fromLatin1(n), s);
        auto ansi = mk(TK::String, "AnsiString");
        // The bytes mark makes Coerce store the value as a byte string instead of text, so Length
        // and indexing then count bytes. Its Char elements come from charAtV as single-byte
        // strings.
        ansi->bytes = true;
        for (const char* n : {"ANSISTRING", "RAWBYTESTRING"}) h.insert(QString::fromLatin1(n), ansi);
        auto c = mk(TK::Char, "Char");
        for (const char* n : {"CHAR", "ANSICHAR", "WIDECHAR"}) h.insert(QString::fromLatin1(n), c);
        auto dt = mk(TK::DateTime, "TDateTime");
        for (const char* n : {"TDATETIME", "TDATE", "TTIME", "DATE"}) h.insert(QString::fromLatin1(n), dt);
        h.insert(QStringLiteral("VARIANT"), VariantType());
        h.insert(QStringLiteral("OLEVARIANT"), VariantType());
        h.insert(QStringLiteral("POINTER"), VariantType());
        return h;
    }();
    return table.value(u);
}

// The value a variable has before its first assignment. Arrays are built with their declared
// bounds and filled element by element: array[1..3] of Integer starts as 0, 0, 0. For a Variant
// the result is empty.
Variant DefaultValue(const TypeInfo* t)
{
    switch (t->kind) {
    case TK::Integer:
    case TK::Enum: return Variant(0);
    case TK::Int64: return Variant(int64_t(0));
    case TK::Double: return Variant(0.0);
    case TK::Currency: return Variant(Currency());
    case TK::Boolean: return Variant(false);
    case TK::String:
    case TK::Char: return Variant(QString());
    case TK::DateTime: return Variant::FromDateTime(0);
    case TK::Object: return Variant::FromObject(nullptr);
    case TK::Array: {
        Variant a = t->dims == 2 ? Variant::CreateArray2D(t->lo[0], t->hi[0], t->lo[1], t->hi[1]) : Variant::CreateArray(t->lo[0], t->hi[0]);
        // Elements of type Variant are left as the array was created, since their starting value
        // is the empty variant anyway.
        if (t->elem && t->elem->kind != TK::Variant) {
            const Variant d = DefaultValue(t->elem.get());
            for (Variant& x : a.ArrayData()->items) x = d;
        }
        return a;
    }
    // The bounds 0..-1 describe an array without elements. Sets share this form: at run time a set
    // is an array of its members, and setOp and setContains work on that.
    case TK::DynArray: return Variant::CreateArray(0, -1);
    case TK::Set: return Variant::CreateArray(0, -1);
    default: return Variant();
    }
}

// Builds a separate array with the same bounds and items, so assigning one fixed array to another
// gives the target its own elements. Values that are not arrays pass unchanged.
static Variant copyArray(const Variant& v)
{
    if (!v.IsArray()) return v;
    const auto src = v.ArrayData();
    Variant a = src->dims == 2 ? Variant::CreateArray2D(src->low[0], src->high[0], src->low[1], src->high[1])
                               : Variant::CreateArray(src->low[0], src->high[0]);
    a.ArrayData()->items = src->items;
    return a;
}

// Keeps the low bits of a value and reads them as the type does. Byte: 300 and 255 gives 44.
// ShortInt: 200 has the sign bit 128 set, so 200 - 255 - 1 gives -56. A width of 0 marks a
// full-width type, whose values pass unchanged.
int64_t WrapToWidth(const TypeInfo* t, int64_t v)
{
    if (t->bits == 0 || t->bits >= 64) return v;
    const uint64_t mask = (uint64_t(1) << t->bits) - 1;
    const uint64_t u = uint64_t(v) & mask;
    if (t->isUnsigned) return int64_t(u);
    const uint64_t sign = uint64_t(1) << (t->bits - 1);
    return (u & sign) ? int64_t(u) - int64_t(mask) - 1 : int64_t(u);
}

// Bounds for High and Low of a type. With a width they follow from the bits: ShortInt gives
// -128..127, Word 0..65535. For an array the answer is its first index range, not the range of its
// elements. False means that the type has no ordinal range.
bool OrdinalRange(const TypeInfo* t, int64_t& lo, int64_t& hi)
{
    switch (t->kind) {
    case TK::Integer:
    case TK::Int64:
        if (t->bits) {
            lo = t->isUnsigned ? 0 : -(int64_t(1) << (t->bits - 1));
            hi = t->isUnsigned ? int64_t((uint64_t(1) << t->bits) - 1) : (int64_t(1) << (t->bits - 1)) - 1;
        } else if (t->kind == TK::Integer) {
            lo = std::numeric_limits<int32_t>::min();
            hi = std::numeric_limits<int32_t>::max();
        } else {
            lo = std::numeric_limits<int64_t>::min();
            hi = std::numeric_limits<int64_t>::max();
        }
        return true;
    case TK::Boolean: lo = 0; hi = 1; return true;
    case TK::Char: lo = 0; hi = 0xFFFF; return true;
    case TK::Enum:
    case TK::Array: lo = t->lo[0]; hi = t->hi[0]; return true;
    default: return false;
    }
}

// Converts a value for storage in a variable, element, parameter or result of type t. A value
// already of the right variant type is returned without conversion; this is the common case and
// keeps assignments cheap.
Variant Coerce(const TypeInfo* t, const Variant& v)
{
    switch (t->kind) {
    case TK::Variant: return v;
    case TK::Integer:
    case TK::Enum:
        if (v.Type() == VarType::Integer && t->bits == 0) return v;
        if (t->bits) return Variant(int32_t(WrapToWidth(t, v.ToInt64())));
        // A plain Integer keeps the low 32 bits of a larger value instead of raising: 2147483648
        // is stored as -2147483648, and 4294967301 as 5. The casts through unsigned types give
        // this wrap-around.
        return Variant(int32_t(uint32_t(uint64_t(v.ToInt64()))));
    case TK::Int64:
        if (t->bits) return Variant(WrapToWidth(t, v.ToInt64()));
        if (v.Type() == VarType::Int64) return v;
        return Variant(v.ToInt64());
    case TK::Double:
        if (v.Type() == VarType::Double) return v;
        return Variant(v.ToDouble());
    case TK::Currency:
        if (v.Type() == VarType::Currency) return v;
        return Variant(v.ToCurrency());
    case TK::Boolean:
        if (v.Type() == VarType::Boolean) return v;
        return Variant(v.ToBool());
    case TK::String:
    case TK::Char:
        if (t->bytes) return v.Type() == VarType::AnsiString ? v : Variant::FromBytes(v.ToBytes());
        if (v.Type() == VarType::String) return v;
        return Variant(v.ToString());
    case TK::DateTime:
        if (v.Type() == VarType::DateTime) return v;
        return Variant::FromDateTime(v.ToDateTime());
    case TK::Object:
        // Empty and Null become nil, so object variables can be cleared with either. Other values
        // are stored as they come; a value that is no object is noticed when one of its members is
        // used.
        if (v.IsEmptyOrNull()) return Variant::FromObject(nullptr);
        return v;
    case TK::Array: return copyArray(v);
    default: return v;
    }
}

// ------------------------------------------------------------ run helpers --

[[noreturn]] static void rtError(const QString& msg) { throw EScriptError(msg); }

// The default for nodes that are no storage, such as calls and operators. The parser refuses most
// such targets through lvalue; this one catches names whose meaning was settled late, such as an
// assignment to a routine declared further down.
void Node::assign(Ctx&, const Variant&) { rtError(QStringLiteral("Левой части нельзя присвоить значение")); }

static inline bool isIntKind(VarType t) { return t == VarType::Integer || t == VarType::Int64; }

// Chooses the result type of integer arithmetic: 32-bit while the value fits and no operand was
// Int64, otherwise Int64. So 2147483647 + 1 gives the Int64 2147483648 and does not wrap, while an
// Int64 operand keeps even small results wide.
static Variant makeInt(int64_t r, bool wide)
{
    if (!wide && r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()) return Variant(int32_t(r));
    return Variant(r);
}

static QString charAt(const Variant& base, int64_t idx);

// A character of a text; of a byte string, its byte (Ord gives the byte).
static Variant charAtV(const Variant& base, int64_t idx)
{
    if (base.Type() == VarType::AnsiString) {
        const QByteArray& b = base.BytesRef();
        if (idx < 1 || idx > b.size()) rtError(QStringLiteral("Индекс строки вне диапазона: %1").arg(idx));
        return Variant::FromBytes(QByteArray(1, b[int(idx - 1)]));
    }
    return Variant(charAt(base, idx));
}

// Text indexes count from 1, as the language does, so index 0 and an index past the length raise.
// The length is counted in UTF-16 units.
static QString charAt(const Variant& base, int64_t idx)
{
    const QString s = base.ToString();
    if (idx < 1 || idx > s.size()) rtError(QStringLiteral("Индекс строки вне диапазона: %1").arg(idx));
    return QString(s[int(idx - 1)]);
}

enum class Op : uint8_t { Add, Sub, Mul, FDiv, IDiv, Mod, And, Or, Xor, Shl, Shr, Eq, Ne, Lt, Le, Gt, Ge };

// Turns a set into the bit mask form, member k becoming bit k: [0, 2] gives 1 + 4 = 5. A
// one-character text counts by its character code. Members outside 0..63 have no bit and are left
// out; a number is taken as a mask already, and Empty or Null as the empty set.
int64_t SetToMask(const Variant& set)
{
    if (!set.IsArray()) return set.IsEmptyOrNull() ? 0 : set.ToInt64();
    uint64_t m = 0;
    for (const Variant& e : set.ArrayData()->items) {
        const int64_t k = e.IsText() && e.ToString().size() == 1 ? e.ToString()[0].unicode() : e.ToInt64();
        if (k >= 0 && k < 64) m |= uint64_t(1) << k;
    }
    return int64_t(m);
}

// The inverse of SetToMask: 5 becomes [0, 2], with the members in ascending order. The mask is
// tested as unsigned so that bit 63 of a negative number is found as well.
Variant MaskToSet(int64_t mask)
{
    std::vector<Variant> out;
    for (int k = 0; k < 64; ++k)
        if (uint64_t(mask) & (uint64_t(1) << k)) out.push_back(Variant(k));
    return Variant::ArrayOf(out);
}

// Membership for the in operator and for the set operations below. An integer is read as a bit
// mask, an array is searched from the start by value, and anything else raises, an empty variant
// included.
static bool setContains(const Variant& set, const Variant& x)
{
    if (isIntKind(set.Type())) {
        // A bit mask read back from the program.
        const int64_t k = x.ToInt64();
        return k >= 0 && k < 64 && (uint64_t(set.ToInt64()) & (uint64_t(1) << k));
    }
    if (set.IsArray()) {
        for (const Variant& e : set.ArrayData()->items)
            if (e.SameValue(x)) return true;
        return false;
    }
    rtError(QStringLiteral("Ожидается множество"));
}

// Union, difference and intersection for "+", "-" and "*". Both operands must be arrays; binop
// converts a mask first. [1, 2] + [2, 3] gives [1, 2, 3]: the left members keep their order, then
// those found only on the right are appended.
static Variant setOp(const Variant& a, const Variant& b, Op op)
{
    std::vector<Variant> out;
    const auto& ai = a.ArrayData()->items;
    const auto& bi = b.ArrayData()->items;
    if (op == Op::Add) {
        out = ai;
        for (const Variant& x : bi)
            if (!setContains(a, x)) out.push_back(x);
    } else if (op == Op::Sub) {
        for (const Variant& x : ai)
            if (!setContains(b, x)) out.push_back(x);
    } else {
        for (const Variant& x : ai)
            if (setContains(b, x)) out.push_back(x);
    }
    return Variant::ArrayOf(out);
}

// Tests inclusion both ways, so order and repetition do not matter: [1, 2, 1] equals [2, 1].
// Comparing the arrays item by item would call them different.
static bool setEqual(const Variant& a, const Variant& b)
{
    for (const Variant& x : a.ArrayData()->items)
        if (!setContains(b, x)) return false;
    for (const Variant& x : b.ArrayData()->items)
        if (!setContains(a, x)) return false;
    return true;
}

// The general rules for a binary operator, taken when fastOp gives no answer. The order of the
// tests is part of the rules: pairs of the same numeric type first, then text, sets, Null and
// objects. Whatever has no rule of its own goes to the operators of Variant.
static Variant binop(Op op, const Variant& a, const Variant& b)
{
    const VarType ta = a.Type(), tb = b.Type();
    if (ta == VarType::Integer && tb == VarType::Integer) {
        const int64_t x = a.ToInt64(), y = b.ToInt64();
        switch (op) {
        case Op::Add: return makeInt(x + y, false);
        case Op::Sub: return makeInt(x - y, false);
        // Both operands are 32-bit but are worked on as 64-bit, so even the largest product,
        // 2147483648 squared or 2^62, cannot overflow. makeInt then decides how wide the result
        // is.
        case Op::Mul: return makeInt(x * y, false);
        case Op::Lt: return Variant(x < y);
        case Op::Le: return Variant(x <= y);
        case Op::Gt: return Variant(x > y);
        case Op::Ge: return Variant(x >= y);
        case Op::Eq: return Variant(x == y);
        case Op::Ne: return Variant(x != y);
        default: break;
        }
    }
    if (ta == VarType::Double && tb == VarType::Double) {
        double x, y;
        x = a.ToDouble();
        y = b.ToDouble();
        switch (op) {
        case Op::Add: return Variant(x + y);
        case Op::Sub: return Variant(x - y);
        case Op::Mul: return Variant(x * y);
        case Op::Lt: return Variant(x < y);
        case Op::Le: return Variant(x <= y);
        case Op::Gt: return Variant(x > y);
        case Op::Ge: return Variant(x >= y);
        case Op::Eq: return Variant(x == y);
        case Op::Ne: return Variant(x != y);
        default: break;
        }
    }
    if (op == Op::Add && ta == VarType::String && tb == VarType::String) return Variant(a.StringRef() + b.StringRef());
    switch (op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
        if (a.IsArray() && b.IsArray()) return setOp(a, b, op);
        // A set property read from the program may arrive as a bit mask. It is converted to the
        // array form here, so that "Options + [x]" works whichever side holds the mask.
        if (a.IsArray() && isIntKind(tb)) return setOp(a, MaskToSet(b.ToInt64()), op);
        if (isIntKind(ta) && b.IsArray()) return setOp(MaskToSet(a.ToInt64()), b, op);
        if (op == Op::Add && (a.IsText() || b.IsText()) && !a.IsNull() && !b.IsNull()) {
            // Text with a number: the number joins as text only when the text is no number.
            const Variant& text = a.IsText() ? a : b;
            double d;
            bool ok = false;
            text.ToString().toDouble(&ok);
            // 'abc' + 5 is joined to 'abc5' here. When the text reads as a number, as in '12' + 5,
            // the operands go on to the addition of Variant instead. Null operands also go there
            // and are never joined as text.
            if (!ok && (a.IsNumeric() || b.IsNumeric()) && !(a.IsText() && b.IsText())) {
                (void)d;
                return Variant(a.ToString() + b.ToString());
            }
        }
        return op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
    case Op::FDiv: {
        // Null spreads through division before the zero test, so Null / 0 is Null and not an
        // error.
        if (a.IsNull() || b.IsNull()) return Variant::Null();
        const double y = b.ToDouble();
        const double x = a.ToDouble();
        if (y == 0) {
            // Zero divided by zero and another number divided by zero carry different messages,
            // but both raise the same exception class, so one "on" handler catches both.
            if (x == 0) throw EZeroDivide(QStringLiteral("Invalid floating point operation"));
            throw EZeroDivide(QStringLiteral("Floating point division by zero"));
        }
        return Variant(x / y);
    }
    case Op::IDiv:
    case Op::Mod: {
        if (a.IsNull() || b.IsNull()) return Variant::Null();
        const int64_t x = a.ToInt64(), y = b.ToInt64();
        // Integer division by zero raises a class of its own, apart from the one of "/", so
        // scripts can tell the two. fastOp hands a zero divisor over to this place instead of
        // raising itself.
        if (y == 0) throw EDivByZero(QStringLiteral("Division by zero"));
        const bool wide = ta == VarType::Int64 || tb == VarType::Int64;
        if (y == -1) return makeInt(op == Op::IDiv ? -x : 0, wide);
        return makeInt(op == Op::IDiv ? x / y : x % y, wide);
    }
    case Op::And:
    case Op::Or:
    case Op::Xor: {
        // One Boolean operand is enough to make the operator logical; the other is converted. With
        // two numbers the same operators work on bits: 6 and 3 gives 2, 6 or 3 gives 7.
        if (ta == VarType::Boolean || tb == VarType::Boolean) {
            const bool x = a.ToBool(), y = b.ToBool();
            return Variant(op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y));
        }
        const int64_t x = a.ToInt64(), y = b.ToInt64();
        const bool wide = ta == VarType::Int64 || tb == VarType::Int64;
        return makeInt(op == Op::And ? (x & y) : op == Op::Or ? (x | y) : (x ^ y), wide);
    }
    case Op::Shl:
    case Op::Shr: {
        const int64_t x = a.ToInt64();
        const int y = int(b.ToInt64());
        const bool wide = ta == VarType::Int64;
        // The shift count is cut to 5 or 6 bits, since a C++ shift by the full width or more is
        // undefined. For an Integer, 1 shl 33 is therefore 2. Shr works on the unsigned value and
        // fills with zeros: -1 shr 28 gives 15. Only the left operand decides the width.
        if (wide) return Variant(op == Op::Shl ? int64_t(uint64_t(x) << (y & 63)) : int64_t(uint64_t(x) >> (y & 63)));
        const uint32_t u = uint32_t(x);
        return Variant(int32_t(op == Op::Shl ? (u << (y & 31)) : (u >> (y & 31))));
    }
    case Op::Eq:
    case Op::Ne: {
        bool eq;
        // The order of these tests matters. Sets compare by members, a set against a number by its
        // mask, and objects by identity, with nil equal to Empty and Null. Null equals only Null,
        // so Null = 0 is False. What is left is compared by value.
        if (a.IsArray() && b.IsArray()) eq = setEqual(a, b);
        else if ((a.IsArray() && isIntKind(tb)) || (isIntKind(ta) && b.IsArray())) eq = SetToMask(a) == SetToMask(b);
        else if (a.IsObject() || b.IsObject()) eq = a.ToObject() == b.ToObject() && (a.IsObject() || a.IsEmptyOrNull()) && (b.IsObject() || b.IsEmptyOrNull());
        else if (a.IsNull() || b.IsNull()) eq = a.IsNull() && b.IsNull();
        else if (a.IsText() && b.IsText()) eq = a.ToString() == b.ToString();
        else eq = a.SameValue(b);
        return Variant(op == Op::Eq ? eq : !eq);
    }
    default: {
        // Null has no place in an ordering, so with it <, <=, > and >= are all False. A condition
        // such as "x < 0" thus skips Null values without raising.
        if (a.IsNull() || b.IsNull()) return Variant(false);
        if ((a.IsArray() && (b.IsArray() || isIntKind(tb))) || (isIntKind(ta) && b.IsArray())) {
            // With a mask on one side the comparison starts again with both sides as arrays. The
            // second call cannot come back here, because this branch needs one side that is an
            // integer.
            if (!a.IsArray()) return binop(op, MaskToSet(a.ToInt64()), b);
            if (!b.IsArray()) return binop(op, a, MaskToSet(b.ToInt64()));
        }
        if (a.IsArray() && b.IsArray() && (op == Op::Le || op == Op::Ge)) {
            // Set inclusion: a <= b when every member of a is in b.
            const Variant& sub = op == Op::Le ? a : b;
            const Variant& sup = op == Op::Le ? b : a;
            for (const Variant& x : sub.ArrayData()->items)
                if (!setContains(sup, x)) return Variant(false);
            return Variant(true);
        }
        // Orders the operands as -1, 0 or 1 and lets the operator read the sign. Texts compare by
        // character code and are case-sensitive; False comes before True.
        int c;
        if (ta == VarType::Boolean && tb == VarType::Boolean) c = int(a.ToBool()) - int(b.ToBool());
        else if (a.IsText() && b.IsText()) c = QString::compare(a.ToString(), b.ToString());
        else if (isIntKind(ta) && isIntKind(tb)) c = a.ToInt64() < b.ToInt64() ? -1 : a.ToInt64() > b.ToInt64() ? 1 : 0;
        else c = a.Compare(b);
        switch (op) {
        case Op::Lt: return Variant(c < 0);
        case Op::Le: return Variant(c <= 0);
        case Op::Gt: return Variant(c > 0);
        default: return Variant(c >= 0);
        }
    }
    }
}

// Arithmetic and comparison of two numbers; false when the general rules are needed.
__attribute__((always_inline)) static inline bool fastOp(Op op, const Num& a, const Num& b, Num& r)
{
    // Works on unpacked numbers without touching a Variant. A false return leaves the decision to
    // binop, so cases with an error or a special rule (overflow, a divisor of 0 or -1, shifts, a
    // Boolean mixed with a number) are refused here instead of being answered differently.
    const bool ai = a.k == Num::I32 || a.k == Num::I64, bi = b.k == Num::I32 || b.k == Num::I64;
    if (ai && bi) {
        const int64_t x = a.i, y = b.i;
        const bool wide = a.k == Num::I64 || b.k == Num::I64;
        int64_t v;
        switch (op) {
        // Two Int64 operands can leave the 64-bit range. The built-in checks report this, and the
        // operation is then repeated under the general rules.
        case Op::Add: if (__builtin_add_overflow(x, y, &v)) return false; break;
        case Op::Sub: if (__builtin_sub_overflow(x, y, &v)) return false; break;
        case Op::Mul: if (__builtin_mul_overflow(x, y, &v)) return false; break;
        case Op::IDiv: if (y == 0 || y == -1) return false; v = x / y; break;
        case Op::Mod: if (y == 0 || y == -1) return false; v = x % y; break;
        case Op::FDiv:
            if (y == 0) return false;
            // "/" gives a floating-point result even for two integers that divide evenly: 7 / 2 is
            // 3.5 and 6 / 2 is 3.0.
            r.k = Num::Dbl;
            r.d = double(x) / double(y);
            return true;
        case Op::Eq: r.k = Num::Bool; r.i = x == y; return true;
        case Op::Ne: r.k = Num::Bool; r.i = x != y; return true;
        case Op::Lt: r.k = Num::Bool; r.i = x < y; return true;
        case Op::Le: r.k = Num::Bool; r.i = x <= y; return true;
        case Op::Gt: r.k = Num::Bool; r.i = x > y; return true;
        case Op::Ge: r.k = Num::Bool; r.i = x >= y; return true;
        case Op::And: v = x & y; break;
        case Op::Or: v = x | y; break;
        case Op::Xor: v = x ^ y; break;
        default: return false;
        }
        r.i = v;
        // Follows the same rule as makeInt, so an expression has the same result type whether it
        // was worked out here or in binop.
        r.k = (!wide && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) ? Num::I32 : Num::I64;
        return true;
    }
    if (a.k == Num::Bool && b.k == Num::Bool) {
        r.k = Num::Bool;
        switch (op) {
        case Op::And: r.i = a.i & b.i; return true;
        case Op::Or: r.i = a.i | b.i; return true;
        case Op::Xor: r.i = a.i ^ b.i; return true;
        case Op::Eq: r.i = a.i == b.i; return true;
        case Op::Ne: r.i = a.i != b.i; return true;
        // Booleans are ordinals: False < True.
        case Op::Lt: r.i = a.i < b.i; return true;
        case Op::Le: r.i = a.i <= b.i; return true;
        case Op::Gt: r.i = a.i > b.i; return true;
        case Op::Ge: r.i = a.i >= b.i; return true;
        default: return false;
        }
    }
    // A Boolean next to a number needs the conversions of binop. From here on both operands are
    // numbers and at least one is a Double, so the other is widened.
    if (a.k == Num::Bool || b.k == Num::Bool) return false;
    const double x = a.k == Num::Dbl ? a.d : double(a.i), y = b.k == Num::Dbl ? b.d : double(b.i);
    switch (op) {
    case Op::Add: r.k = Num::Dbl; r.d = x + y; return true;
    case Op::Sub: r.k = Num::Dbl; r.d = x - y; return true;
    case Op::Mul: r.k = Num::Dbl; r.d = x * y; return true;
    case Op::FDiv:
        if (y == 0) return false;
        r.k = Num::Dbl;
        r.d = x / y;
        return true;
    case Op::Eq: r.k = Num::Bool; r.i = x == y; return true;
    case Op::Ne: r.k = Num::Bool; r.i = x != y; return true;
    case Op::Lt: r.k = Num::Bool; r.i = x < y; return true;
    case Op::Le: r.k = Num::Bool; r.i = x <= y; return true;
    case Op::Gt: r.k = Num::Bool; r.i = x > y; return true;
    case Op::Ge: r.k = Num::Bool; r.i = x >= y; return true;
    default: return false;
    }
}

// Two class names alike: the same text object (a class name is most often a
// constant of the program, given out as the same text each time) or equal texts.
static inline bool sameClassName(const QString& a, const QString& b)
{
    // Comparing the data pointers first settles the common case without looking at the characters.
    // The full comparison still decides when the same name comes from another text object.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Condition of if/while/repeat.
static inline bool truth(Ctx& c, Node* n)
{
    // x is left uninitialised on purpose: num fills it when it returns true. When it returns false
    // the value is in v instead, and the conversion rules of Variant decide what counts as true.
    Num x{Num::NoInit{}};
    VarSlot v;
    if (n->num(c, x, v)) return x.k == Num::Dbl ? x.d != 0 : x.i != 0;
    return v.ptr()->ToBool();
}

// ----------------------------------------------------------------- nodes ---

struct ConstNode : Node {
    Variant v;
    // The unpacked form is found once in the constructor, so a numeric constant in a loop costs a
    // copy of a small struct and no look at the variant's type.
    Num n;
    bool isNum;
    // Keyed by the upper-case type name. Null for an ordinary constant; pickByType chooses from it
    // when the expected type is known, and otherwise v stands.
    std::shared_ptr<const QHash<QString, Variant>> alts;  // a name two types share
    explicit ConstNode(Variant x) : v(std::move(x)) { isNum = Num::from(v, n); }
    Variant eval(Ctx&) override { return v; }
    bool num(Ctx&, Num& out, VarSlot& val) override
    {
        if (isNum) {
            out = n;
            return true;
        }
        val.set(v);
        return false;
    }
    bool isConst() const override { return true; }
};

static NodeP constOf(const Sym& sym)
{
    auto c = std::make_unique<ConstNode>(sym.cval);
    c->alts = sym.alts;
    return c;
}

// A constant whose name two types share takes the value of the expected type.
static void pickByType(NodeP& arg, const TypeInfo* t)
{
    auto* c = dynamic_cast<ConstNode*>(arg.get());
    if (!c || !c->alts || !t || t->name.isEmpty()) return;
    auto it = c->alts->constFind(t->name.toUpper());
    if (it != c->alts->cend()) arg = std::make_unique<ConstNode>(*it);
}

static void pickArgsByType(std::vector<NodeP>& args, const std::vector<ParamDecl>& params)
{
    // Stops at the shorter list, since defaults may leave parameters without an argument, and a
    // loosely declared routine may get more arguments than it names.
    for (size_t i = 0; i < args.size() && i < params.size(); ++i) pickByType(args[i], params[i].type.get());
}

struct GlobalVar : Node {
    // Points straight at the variable's storage. That storage has to stay at its address for as
    // long as the compiled tree exists, because nodes, operands and symbols all keep this pointer.
    Variant* p;
    TypeP t;
    GlobalVar(Variant* pp, TypeP tt) : p(pp), t(std::move(tt)) {}
    Variant eval(Ctx&) override { return *p; }
    bool num(Ctx&, Num& n, VarSlot& v) override
    {
        if (Num::from(*p, n)) return true;
        v.set(*p);
        return false;
    }
    Variant* ref(Ctx&) override { return p; }
    void assign(Ctx&, const Variant& v) override { *p = Coerce(t.get(), v); }
    void assignValue(Ctx&, Variant&& v) override
    {
        // A value already of the declared kind is moved into the variable, which spares a text or
        // an array a copy. Otherwise it is converted first, so a variable keeps its declared type
        // whatever is assigned.
        if (KindMatches(t.get(), v)) *p = std::move(v);
        else *p = Coerce(t.get(), v);
    }
    bool lvalue() const override { return true; }
};

struct LocalVar : Node {
    // An index into the frame of the running call and not an address: with recursion the same node
    // serves several frames, and the context passed in says which one is meant.
    int slot;
    TypeP t;
    LocalVar(int s, TypeP tt) : slot(s), t(std::move(tt)) {}
    Variant eval(Ctx& c) override { return c.locals[slot]; }
    bool num(Ctx& c, Num& n, VarSlot& v) override
    {
        if (Num::from(c.locals[slot], n)) return true;
        v.set(c.locals[slot]);
        return false;
    }
    Variant* ref(Ctx& c) override { return &c.locals[slot]; }
    void assign(Ctx& c, const Variant& v) override { c.locals[slot] = Coerce(t.get(), v); }
    void assignValue(Ctx& c, Variant&& v) override
    {
        if (KindMatches(t.get(), v)) c.locals[slot] = std::move(v);
        else c.locals[slot] = Coerce(t.get(), v);
    }
    bool lvalue() const override { return true; }
};

// An operand read without a virtual call when it is a variable or a constant.
struct Operand {
    // Unset marks an operand not yet prepared. Other covers what has to be evaluated through the
    // node, and also constants that are no number; for those cref is set so that peek can still
    // give their value.
    enum Kind : uint8_t { Unset, Local, Global, Const, Other } kind = Unset;
    int slot = 0;
    Variant* gp = nullptr;
    Num cn;
    Node* node = nullptr;
    const Variant* cref = nullptr;  // the value of a constant (of any kind)
    void prepare(Node* n);
    // The operand's value without a copy when it is a variable or a constant.
    const Variant* peek(Ctx& c) const
    {
        // Null means that the operand has to be evaluated. The pointer leads into the variable
        // itself, so it must be used before anything else runs that could assign to the variable
        // or change the frame.
        switch (kind) {
        case Local: return &c.locals[slot];
        case Global: return gp;
        default: return cref;
        }
    }
    __attribute__((always_inline)) inline bool get(Ctx& c, Num& n, VarSlot& v)
    {
        // Returns true with the number in n, or false with the value in v. Variables are read
        // directly, and a virtual call is made only for the remaining kinds.
        switch (kind) {
        case Local:
            if (Num::from(c.locals[slot], n)) return true;
            v.set(c.locals[slot]);
            return false;
        case Global:
            if (Num::from(*gp, n)) return true;
            v.set(*gp);
            return false;
        case Const: n = cn; return true;
        default: return node->num(c, n, v);
        }
    }
    // A 32-bit integer read without evaluating anything; false for any other value or operand.
    __attribute__((always_inline)) inline bool i32(Ctx& c, int64_t& x) const
    {
        // Answers for 32-bit integers only. Since nothing is evaluated, a false from either
        // operand lets the caller start over on the general path without running a side effect
        // twice.
        switch (kind) {
        case Local:
            if (c.locals[slot].Type() != VarType::Integer) return false;
            x = c.locals[slot].RawInt();
            return true;
        case Global:
            if (gp->Type() != VarType::Integer) return false;
            x = gp->RawInt();
            return true;
        case Const:
            if (cn.k != Num::I32) return false;
            x = cn.i;
            return true;
        default: return false;
        }
    }
};

// = and <> of two objects or two texts read in place: no copies of the operands.
static inline bool sameInPlace(Ctx& c, const Operand& lo, const Operand& ro, bool& eq)
{
    // Answers only when both operands can be read in place and both are objects or both are texts.
    // Any other pair, such as an object against Null, returns false before anything was evaluated,
    // and the general rules take over.
    const Variant* a = lo.peek(c);
    const Variant* b = a ? ro.peek(c) : nullptr;
    if (!b) return false;
    if (a->Type() == VarType::Object && b->Type() == VarType::Object) {
        eq = a->ToObject() == b->ToObject();
        return true;
    }
    if (a->Type() == VarType::String && b->Type() == VarType::String) {
        eq = a->StringRef() == b->StringRef();
        return true;
    }
    return false;
}

// A binary operator with both operands evaluated from left to right, once each. Numbers go through
// fastOp; when that refuses, the numbers already read are packed back into variants for binop, so
// that no operand is evaluated again.
struct BinNode : Node {
    Op op;
    NodeP l, r;
    Operand lo, ro;
    inline void prep()
    {
        // The operands are looked at on first use and not in the constructor, because the parser
        // fills in l and r after making the node.
        if (lo.kind == Operand::Unset) {
            lo.prepare(l.get());
            ro.prepare(r.get());
        }
    }
    Variant eval(Ctx& c) override
    {
        prep();
        Num a, b, x;
        VarSlot va, vb;
        const bool na = lo.get(c, a, va);
        const bool nb = ro.get(c, b, vb);
        if (na && nb && fastOp(op, a, b, x)) return x.toVariant();
        // A numeric operand lives in a or b and its slot is still empty, so it is packed now. An
        // operand that was no number has its value in the slot already.
        if (na) va.set(a.toVariant());
        if (nb) vb.set(b.toVariant());
        return binop(op, *va.ptr(), *vb.ptr());
    }
    bool num(Ctx& c, Num& n, VarSlot& v) override
    {
        prep();
        Num a, b;
        VarSlot va, vb;
        const bool na = lo.get(c, a, va);
        const bool nb = ro.get(c, b, vb);
        if (na && nb && fastOp(op, a, b, n)) return true;
        if (na) va.set(a.toVariant());
        if (nb) vb.set(b.toVariant());
        v.set(binop(op, *va.ptr(), *vb.ptr()));
        // The result of the general rules may still be a number, for example when a text was
        // converted. Unpacking it here lets the surrounding expression go on with the fast path.
        return Num::from(*v.ptr(), n);
    }
};

// The operator fixed at compile time, so the fast path has no dispatch on it.
template <Op OP>
struct BinOpNode : BinNode {
    BinOpNode() { op = OP; }
    Variant eval(Ctx& c) override
    {
        prep();
        // Equality of two object or text variables is settled first, because the general path
        // would copy both values into slots before comparing them.
        if constexpr (OP == Op::Eq || OP == Op::Ne) {
            bool eq;
            if (sameInPlace(c, lo, ro, eq)) return Variant(OP == Op::Eq ? eq : !eq);
        }
        Num a, b, x;
        VarSlot va, vb;
        const bool na = lo.get(c, a, va);
        const bool nb = ro.get(c, b, vb);
        if (na && nb && fastOp(OP, a, b, x)) return x.toVariant();
        if (na) va.set(a.toVariant());
        if (nb) vb.set(b.toVariant());
        return binop(OP, *va.ptr(), *vb.ptr());
    }
    bool num(Ctx& c, Num& n, VarSlot& v) override
    {
        prep();
        if constexpr (OP == Op::Add || OP == Op::Sub || OP == Op::Mul || OP == Op::Eq || OP == Op::Ne || OP == Op::Lt || OP == Op::Le ||
                      OP == Op::Gt || OP == Op::Ge || OP == Op::IDiv || OP == Op::Mod) {
            // Two 32-bit variables or constants: no temporaries at all.
            int64_t x, y;
            // The shortest path, meant for counters and loop conditions. Both reads are free of
            // side effects, so when one fails, or a divisor is 0 or -1, general starts from the
            // beginning.
            if (lo.i32(c, x) && ro.i32(c, y)) {
                if constexpr (OP == Op::Add || OP == Op::Sub || OP == Op::Mul) {
                    const int64_t r = OP == Op::Add ? x + y : OP == Op::Sub ? x - y : x * y;
                    n.i = r;
                    n.k = (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()) ? Num::I32 : Num::I64;
                    return true;
                } else if constexpr (OP == Op::IDiv || OP == Op::Mod) {
                    if (y != 0 && y != -1) {
                        n.k = Num::I32;
                        n.i = OP == Op::IDiv ? x / y : x % y;
                        return true;
                    }
                } else {
                    n.k = Num::Bool;
                    n.i = OP == Op::Eq ? x == y : OP == Op::Ne ? x != y : OP == Op::Lt ? x < y : OP == Op::Le ? x <= y : OP == Op::Gt ? x > y : x >= y;
                    return true;
                }
            }
        }
        return general(c, n, v);
    }
    // The rest of num, kept apart so that the short integer path stays small. It tries the
    // comparison in place, then 32-bit pairs, then fastOp, and ends in binop, which also raises
    // the errors.
    bool general(Ctx& c, Num& n, VarSlot& v)
    {
        if constexpr (OP == Op::Eq || OP == Op::Ne) {
            bool eq;
            if (sameInPlace(c, lo, ro, eq)) {
                n.k = Num::Bool;
                n.i = (OP == Op::Eq ? eq : !eq) ? 1 : 0;
                return true;
            }
        }
        Num a{Num::NoInit{}}, b{Num::NoInit{}};
        VarSlot va, vb;
        const bool na = lo.get(c, a, va);
        const bool nb = ro.get(c, b, vb);
        if (na && nb) {
            if (a.k == Num::I32 && b.k == Num::I32) {
                // Both 32-bit: the common case of loops and counters.
                const int64_t x = a.i, y = b.i;
                // The same arithmetic as in num, but for operands that had to be evaluated first,
                // such as the left side of a * b + c. The 64-bit result cannot overflow from two
                // 32-bit values.
                if constexpr (OP == Op::Add || OP == Op::Sub || OP == Op::Mul) {
                    const int64_t r = OP == Op::Add ? x + y : OP == Op::Sub ? x - y : x * y;
                    n.i = r;
                    n.k = (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()) ? Num::I32 : Num::I64;
                    return true;
                } else if constexpr (OP == Op::Eq || OP == Op::Ne || OP == Op::Lt || OP == Op::Le || OP == Op::Gt || OP == Op::Ge) {
                    n.k = Num::Bool;
                    n.i = OP == Op::Eq ? x == y : OP == Op::Ne ? x != y : OP == Op::Lt ? x < y : OP == Op::Le ? x <= y : OP == Op::Gt ? x > y : x >= y;
                    return true;
                } else if constexpr (OP == Op::IDiv || OP == Op::Mod) {
                    if (y != 0 && y != -1) {
                        n.k = Num::I32;
                        n.i = OP == Op::IDiv ? x / y : x % y;
                        return true;
                    }
                }
            }
            if (fastOp(OP, a, b, n)) return true;
        }
        if (na) va.set(a.toVariant());
        if (nb) vb.set(b.toVariant());
        v.set(binop(OP, *va.ptr(), *vb.ptr()));
        return Num::from(*v.ptr(), n);
    }
};

// Arithmetic and comparison get a class with the operator built in. Xor and the shifts use the
// plain BinNode, which reads its operator at run time, as would And and Or if they came through
// here; the parser makes a ShortNode for those two.
static std::unique_ptr<BinNode> makeBin(Op op)
{
    switch (op) {
    case Op::Add: return std::make_unique<BinOpNode<Op::Add>>();
    case Op::Sub: return std::make_unique<BinOpNode<Op::Sub>>();
    case Op::Mul: return std::make_unique<BinOpNode<Op::Mul>>();
    case Op::FDiv: return std::make_unique<BinOpNode<Op::FDiv>>();
    case Op::IDiv: return std::make_unique<BinOpNode<Op::IDiv>>();
    case Op::Mod: return std::make_unique<BinOpNode<Op::Mod>>();
    case Op::Eq: return std::make_unique<BinOpNode<Op::Eq>>();
    case Op::Ne: return std::make_unique<BinOpNode<Op::Ne>>();
    case Op::Lt: return std::make_unique<BinOpNode<Op::Lt>>();
    case Op::Le: return std::make_unique<BinOpNode<Op::Le>>();
    case Op::Gt: return std::make_unique<BinOpNode<Op::Gt>>();
    case Op::Ge: return std::make_unique<BinOpNode<Op::Ge>>();
    default: {
        auto b = std::make_unique<BinNode>();
        b->op = op;
        return b;
    }
    }
}

void Operand::prepare(Node* n)
{
    // Looks through the node's class once. The default of Other keeps unknown nodes correct, only
    // slower: a LateNode, for example, is not seen through even when it turns out to be a
    // variable.
    node = n;
    kind = Other;
    if (auto* lv = dynamic_cast<LocalVar*>(n)) {
        kind = Local;
        slot = lv->slot;
    } else if (auto* gv = dynamic_cast<GlobalVar*>(n)) {
        kind = Global;
        gp = gv->p;
    } else if (auto* k = dynamic_cast<ConstNode*>(n)) {
        // cref points into the constant's node, so that node must outlive the operand. Both belong
        // to the same parent node, which guarantees it.
        cref = &k->v;
        if (k->isNum) {
            kind = Const;
            cn = k->n;
        }
    }
}


struct ShortNode : Node {  // and / or: logical with short circuit on Booleans
    bool isAnd;
    NodeP l, r;
    Variant eval(Ctx& c) override
    {
        const Variant a = l->eval(c);
        // The left value decides at run time whether the operator is logical. If it is Boolean,
        // the right side runs only when still needed, so "Assigned(x) and x.Active" does not touch
        // x when it is nil. Otherwise both sides are evaluated and binop applies its rules.
        if (a.Type() == VarType::Boolean) {
            if (isAnd && !a.ToBool()) return Variant(false);
            if (!isAnd && a.ToBool()) return Variant(true);
            return Variant(r->eval(c).ToBool());
        }
        return binop(isAnd ? Op::And : Op::Or, a, r->eval(c));
    }
};

struct NegNode : Node {
    NodeP e;
    Variant eval(Ctx& c) override
    {
        const Variant v = e->eval(c);
        switch (v.Type()) {
        // Negated in 64 bits: the smallest Integer, -2147483648, becomes the Int64 2147483648
        // instead of overflowing. Null stays Null, and a type without a case of its own is
        // converted to a floating-point number.
        case VarType::Integer: return makeInt(-v.ToInt64(), false);
        case VarType::Int64: return Variant(-v.ToInt64());
        case VarType::Currency: return Variant(-v.ToCurrency());
        case VarType::Null: return v;
        default: return Variant(-v.ToDouble());
        }
    }
};

struct NotNode : Node {
    NodeP e;
    Variant eval(Ctx& c) override
    {
        const Variant v = e->eval(c);
        if (v.Type() == VarType::Boolean) return Variant(!v.ToBool());
        // Not is logical for Booleans and texts but works on bits for numbers: not 5 is -6. An
        // Int64 keeps its width so that its upper bits are inverted too, and Null stays Null.
        if (v.Type() == VarType::Int64) return Variant(~v.ToInt64());
        if (v.IsNull()) return v;
        if (v.IsText()) return Variant(!v.ToBool());
        return Variant(int32_t(~int32_t(v.ToInt64())));
    }
};

struct SetNode : Node {  // [a, b, c..d]
    std::vector<std::pair<NodeP, NodeP>> items;
    // 0: not yet looked at; 1: single items; 2: single constant items; 3: ranges too.
    uint8_t shape = 0;
    std::vector<Variant> constItems;
    // The constant array last given out: given out again while no one else
    // holds it (arrays copy on write, so no holder changes it in place).
    Variant given;
    std::shared_ptr<VarArray> givenItems;
    Variant eval(Ctx& c) override
    {
        // The kind of set is found on the first evaluation and kept. A range anywhere gives shape
        // 3, which the later test for constant items respects, so ranges are written out again on
        // each evaluation even when both ends are constant.
        if (shape == 0) {
            shape = 1;
            bool allConst = true;
            for (auto& [a, b] : items) {
                if (b) shape = 3;
                if (!a->isConst()) allConst = false;
            }
            if (shape == 1 && allConst) {
                shape = 2;
                // With constants alone the items are evaluated once. Later evaluations copy this
                // list or give out the array built before.
                for (auto& [a, b] : items) constItems.push_back(a->eval(c));
            }
        }
        if (shape == 2) {
            // A count of two means that no script variable holds the array any more. If one still
            // does, a new array is built, so the two results do not share their items.
            if (givenItems && givenItems.use_count() == 2) return given;  // held by 'given' and here only
            given = Variant::ArrayOf(std::vector<Variant>(constItems));
            givenItems = given.ArrayData();
            return given;
        }
        std::vector<Variant> out;
        out.reserve(items.size());
        if (shape == 1) {
            for (auto& [a, b] : items) out.push_back(a->eval(c));
            return Variant::ArrayOf(std::move(out));
        }
        for (auto& [a, b] : items) {
            Variant x = a->eval(c);
            if (!b) {
                out.push_back(std::move(x));
                continue;
            }
            const Variant y = b->eval(c);
            if (x.IsText()) {
                const QString xs = x.ToString(), ys = y.ToString();
                if (xs.size() != 1 || ys.size() != 1) rtError(QStringLiteral("Ожидается порядковый тип"));
                // A character range is written out as one-character texts: 'a'..'c' gives three
                // items. When the end lies before the start, the loop does not run and the range
                // adds nothing.
                for (int k = xs[0].unicode(); k <= ys[0].unicode(); ++k) out.push_back(Variant(QString(QChar(char16_t(k)))));
            } else {
                const int64_t lo = x.ToInt64(), hi = y.ToInt64();
                // Each member of a range takes up an item in the array, so the size is bounded
                // before the items are made. A range may hold at most 1000001 members, since the
                // difference of its ends is what is tested.
                if (hi - lo > 1000000) rtError(QStringLiteral("Слишком большой диапазон множества"));
                for (int64_t k = lo; k <= hi; ++k) out.push_back(Variant(int32_t(k)));
            }
        }
        return Variant::ArrayOf(std::move(out));
    }
};

struct InNode : Node {
    NodeP l, r;
    Variant eval(Ctx& c) override
    {
        const Variant x = l->eval(c);
        // A set written in place is tested item by item without being built. This stops at the
        // first match, leaves the later items unevaluated, and lets a range such as [1..5000000]
        // be tested by its ends although SetNode would refuse to write it out.
        if (auto* sn = dynamic_cast<SetNode*>(r.get())) {
            for (auto& [a, b] : sn->items) {
                const Variant lo = a->eval(c);
                if (!b) {
                    if (binop(Op::Eq, x, lo).ToBool()) return Variant(true);
                } else if (binop(Op::Ge, x, lo).ToBool() && binop(Op::Le, x, b->eval(c)).ToBool()) {
                    return Variant(true);
                }
            }
            return Variant(false);
        }
        // Any other expression on the right yields a finished set, as an array or as a bit mask,
        // which setContains then searches.
        return Variant(setContains(r->eval(c), x));
    }
};

// Both "is" and "as". The class is looked up at run time from the object itself, so the declared
// type of the variable plays no part. cls is the upper-case name.
struct IsNode : Node {
    NodeP e;
    QString cls;
    bool as = false;
    Variant eval(Ctx& c) override
    {
        const Variant v = e->eval(c);
        TObject* o = v.ToObject();
        if (!o) {
            // nil passes through "as" unchanged and "is" answers False for it, so neither raises
            // for an empty reference.
            if (as) return v;
            return Variant(false);
        }
        TfsClassVariable* k = c.s->classOf(o);
        const bool ok = k && c.s->inherits(k, cls);
        if (as) {
            if (!ok) rtError(QStringLiteral("Недопустимое приведение класса"));
            return v;
        }
        return Variant(ok);
    }
};

// A conversion written as Type(x). It differs from an assignment where the language reads the
// value anew: Integer('A') is 65, Char(65) is 'A', and a set turns into its bit mask. The rest
// follows Coerce.
struct CastNode : Node {
    TypeP t;
    NodeP e;
    Variant eval(Ctx& c) override
    {
        const Variant v = e->eval(c);
        switch (t->kind) {
        case TK::Char:
            if (v.IsText()) return Variant(v.ToString().left(1));
            return Variant(QString(QChar(char16_t(v.ToInt64()))));
        case TK::Integer:
        case TK::Enum:
            if (v.IsArray()) return Coerce(t.get(), Variant(SetToMask(v)));  // LongWord(aSet)
            // One character gives its code, also when it is a digit: Integer('7') is 55. A longer
            // text goes to Coerce and is read as a number.
            if (v.IsText() && v.ToString().size() == 1) return Variant(int32_t(v.ToString()[0].unicode()));
            if (v.Type() == VarType::Boolean) return Variant(v.ToBool() ? 1 : 0);
            return Coerce(t.get(), v);
        case TK::Int64:
            if (v.IsArray()) return Coerce(t.get(), Variant(SetToMask(v)));
            if (v.Type() == VarType::Boolean) return Variant(int64_t(v.ToBool() ? 1 : 0));
            return Coerce(t.get(), v);
        case TK::Boolean:
            if (v.IsText()) return Variant(v.ToBool());
            return Variant(v.ToInt64() != 0);
        case TK::Object: {
            TObject* o = v.ToObject();
            if (o && t->name.size()) {
                TfsClassVariable* k = c.s->classOf(o);
                if (k && !c.s->inherits(k, t->name.toUpper()) && c.s->findClass(t->name.toUpper()) == nullptr) return v;
            }
            return v;
        }
        default: return Coerce(t.get(), v);
        }
    }
};

static int64_t indexValue(const Variant& v)
{
    // Lets characters serve as indexes and loop bounds: for array['A'..'Z'] the bounds become
    // 65..90, and 'C' selects index 67. The declaration of the bounds and the access must both go
    // through this function to agree.
    if (v.IsText() && v.ToString().size() == 1) return v.ToString()[0].unicode();
    return v.ToInt64();
}

// Arguments prepared for a call: evaluated values, var ones written back.
struct ArgBuf {
    // Raw storage for up to eight arguments, so that usual calls need no heap allocation. Variants
    // are constructed in it by hand, and the destructor therefore has to destroy them by hand.
    alignas(Variant) unsigned char small[8 * sizeof(Variant)];
    std::vector<Variant> big;
    Variant* p;
    size_t n;
    // How many variants really exist in the raw storage. If evaluating an argument raises, the
    // destructor destroys just these and does not touch memory that was never constructed.
    size_t built;  // slots of 'small' made so far (all of them for 'big')
    explicit ArgBuf(size_t count) : n(count)
    {
        if (count <= 8) {
            p = reinterpret_cast<Variant*>(small);
            for (size_t i = 0; i < count; ++i) new (p + i) Variant();
        } else {
            big.resize(count);
            p = big.data();
        }
        built = count;
    }
    // Slots left unmade: put() makes them in order.
    struct Unmade {};
    // Spares constructing empty variants that would be overwritten at once. With more than eight
    // arguments the vector constructs its elements anyway, so built is set to the full count and
    // put then assigns.
    ArgBuf(size_t count, Unmade) : n(count), built(0)
    {
        if (count <= 8) {
            p = reinterpret_cast<Variant*>(small);
        } else {
            big.resize(count);
            p = big.data();
            built = count;
        }
    }
    // Fills slot i (the slots are filled in order, each once).
    void put(size_t i, Variant&& v)
    {
        if (i < built) {
            p[i] = std::move(v);
        } else {
            new (p + i) Variant(std::move(v));
            built = i + 1;
        }
    }
    ~ArgBuf()
    {
        // The vector destroys its own elements, so only the raw storage is handled here. The test
        // must be on n, which chose the storage, and not on built.
        if (n <= 8)
            for (size_t i = 0; i < built; ++i) p[i].~Variant();
    }
    // p may point into the object itself, so a copy would refer to the storage of the original.
    ArgBuf(const ArgBuf&) = delete;
    ArgBuf& operator=(const ArgBuf&) = delete;
};

// Finds the value of a default at the time of the call. A default given by name is looked up among
// the script's symbols first, then among built-in functions without parameters. A name found
// nowhere gives Null and raises no error.
static Variant resolveDefault(TfsScriptImpl* s, const ParamDecl& pd)
{
    if (!pd.defIdent.isEmpty()) {
        auto it = s->syms.constFind(pd.defIdent.toUpper());
        if (it != s->syms.cend()) {
            // When two types share the constant's name, the parameter's type picks the value, in
            // the same way as pickByType does for written arguments.
            if (it->k == Sym::Const && it->alts && pd.type && !pd.type->name.isEmpty()) {
                auto a = it->alts->constFind(pd.type->name.toUpper());
                if (a != it->alts->cend()) return *a;
            }
            if (it->k == Sym::Const) return it->cval;
            if (it->k == Sym::Var) return *it->var;
        }
        // The engine's own constants (fmOpenRead, clNone...).
        if (NativeFn* nf = Builtins().value(pd.defIdent.toUpper()); nf && nf->fnptr && nf->decl->params.empty()) {
            TfsMethodHelper h(s->self, nullptr, 0);
            return nf->fnptr(h);
        }
        return Variant::Null();
    }
    return pd.def;
}

// Evaluates call arguments against the parameter list (defaults filled in).
static int prepareArgs(Ctx& c, const std::vector<ParamDecl>* params, std::vector<NodeP>& args, ArgBuf& out)
{
    const int nslots = int(out.n);
    const int na = int(args.size());
    // Arguments are evaluated from left to right before the call. One that raises ends the call
    // before the routine is entered.
    for (int i = 0; i < na && i < nslots; ++i) out.put(size_t(i), args[i]->eval(c));
    if (params) {
        for (int i = na; i < int(params->size()) && i < nslots; ++i) {
            const ParamDecl& pd = (*params)[i];
            // Missing arguments are settled in this order: a default first, then an empty value
            // for var and out parameters, and otherwise an error. Script calls are checked while
            // compiling as well; native and member calls rely on this test.
            if (pd.hasDefault) out.put(size_t(i), resolveDefault(c.s, pd));
            else if (pd.isVar || pd.isOut) out.put(size_t(i), Variant());
            else rtError(QStringLiteral("Недостаточно фактических параметров"));
        }
    }
    // The count covers the filled-in parameters too, so the called routine sees the full list and
    // cannot tell a default from a written argument.
    return std::max(na, params ? int(params->size()) : 0);
}

// Whether a parameter list has var or out parameters (whose arguments are written back).
static bool hasVarParams(const std::vector<ParamDecl>* params)
{
    if (params)
        for (const ParamDecl& pd : *params)
            if (pd.isVar || pd.isOut) return true;
    return false;
}

static void writeBack(Ctx& c, const std::vector<ParamDecl>* params, std::vector<NodeP>& args, Variant* vals)
{
    if (!params) return;
    // Stops at the arguments really written: a var parameter left out has no place to write to.
    const int n = std::min(int(params->size()), int(args.size()));
    for (int i = 0; i < n; ++i) {
        const ParamDecl& pd = (*params)[i];
        // An argument that is an expression or a constant is passed but its change is dropped.
        // Assigning goes through the node, so a property works as a var argument and its setter
        // runs after the call.
        if ((pd.isVar || pd.isOut) && args[i]->lvalue()) args[i]->assign(c, vals[i]);
    }
}

struct CallScriptNode : Node {
    FuncDef* f;
    std::vector<NodeP> args;
    int8_t varParams = -1;  // the routine has var or out parameters (-1: not yet looked at)
    Variant eval(Ctx& c) override
    {
        // Found on the first call and not in the parser, because the node may have been made while
        // the routine's parameters were still being completed.
        if (varParams < 0) varParams = hasVarParams(&f->params) ? 1 : 0;
        const int n = std::max(int(args.size()), int(f->params.size()));
        ArgBuf b(static_cast<size_t>(n), ArgBuf::Unmade{});
        const int cnt = prepareArgs(c, &f->params, args, b);
        Variant r = c.s->callScript(f, b.p, cnt, true);
        // Reached only when the routine ended normally. After an exception the caller's variables
        // keep their old values.
        if (varParams) writeBack(c, &f->params, args, b.p);
        return r;
    }
};

struct CallNativeNode : Node {
    NativeFn* f;
    std::vector<NodeP> args;
    const Decl* seenDecl = nullptr;  // the declaration varParams was found for
    bool varParams = false;
    // High, Low or Length of a plain variable (-1: not yet looked at): read
    // on the variable itself, as these only look at their argument.
    int8_t onVariable = -1;
    Variant eval(Ctx& c) override
    {
        // The first argument is handed over in place for High, Low and Length, so that "for i := 0
        // to High(a)" does not copy the variable's value. This needs exactly one argument that is
        // a plain variable, because only such a node has an address at hand.
        if (onVariable < 0) {
            onVariable = 0;
            if (args.size() == 1 && f->fnptr && (dynamic_cast<LocalVar*>(args[0].get()) || dynamic_cast<GlobalVar*>(args[0].get()))) {
                const auto& b = Builtins();
                for (const char* name : {"HIGH", "LOW", "LENGTH"})
                    if (b.value(QLatin1String(name)) == f) onVariable = 1;
            }
        }
        // When mask sets are registered, arguments may need converting on the way to a native
        // routine, so the short path is left and the call goes through callNative.
        if (onVariable && c.s->maskSets.isEmpty()) {
            TfsMethodHelper h(c.s->self, args[0]->ref(c), 1);
            return f->fnptr(h);
        }
        const auto& ps = f->decl->params;
        // The declaration may be exchanged after the node was made. Comparing the pointer notices
        // it, and the var parameters are then looked for again.
        if (seenDecl != f->decl.get()) {
            seenDecl = f->decl.get();
            varParams = hasVarParams(&ps);
        }
        const int n = std::max(int(args.size()), int(ps.size()));
        ArgBuf b(static_cast<size_t>(n), ArgBuf::Unmade{});
        const int cnt = prepareArgs(c, &ps, args, b);
        Variant r = c.s->callNative(f, b.p, cnt);
        if (varParams) writeBack(c, &ps, args, b.p);
        return r;
    }
};

// base[i] and base[i, j] for arrays, characters of a text and default properties of objects. What
// the base is gets decided at run time from its value, as a variant may hold any of them. elem is
// known only for declared arrays and gives the type for assignments.
struct IndexNode : Node {
    NodeP base;
    std::vector<NodeP> idx;
    TypeP elem;  // element type when known
    QString defaultClassName;
    TfsClassVariable* defaultCls = nullptr;
    const TfsClassVariable::Member* defaultMember = nullptr;
    Operand baseOp;  // the base read in place when it is a variable or a constant
    Operand idxOp;   // the first index, read without a variant when it is an Integer variable or constant
    Variant eval(Ctx& c) override
    {
        if (baseOp.kind == Operand::Unset) baseOp.prepare(base.get());
        // A variable is indexed without copying its value. Other bases are evaluated into b, which
        // keeps the value alive until the element has been copied out.
        if (const Variant* b = baseOp.peek(c)) return get(c, *b);
        Variant b = base->eval(c);
        return get(c, b);
    }
    Variant get(Ctx& c, const Variant& b)
    {
        if (const VarArray* a = b.ArrayPtr()) {
            if (a->dims == 2 && idx.size() >= 2) {
                const int i = int(indexValue(idx[0]->eval(c))), j = int(indexValue(idx[1]->eval(c)));
                if (i < a->low[0] || i > a->high[0] || j < a->low[1] || j > a->high[1]) rtError(QStringLiteral("Индекс вне границ"));
                return b.At(i, j);
            }
            if (idxOp.kind == Operand::Unset) idxOp.prepare(idx[0].get());
            int64_t k;
            // An Integer variable or constant as index is read without making a variant. Other
            // indexes are evaluated, and a character then counts by its code.
            const int i = idxOp.i32(c, k) ? int(k) : int(indexValue(idx[0]->eval(c)));
            if (i < a->low[0] || i > a->high[0]) rtError(QStringLiteral("Индекс %1 вне границ [%2..%3]").arg(i).arg(a->low[0]).arg(a->high[0]));
            // The items lie in a row from the lower bound on: in array[5..9] index 7 is items[2].
            // The bounds were checked just before, so the access needs no second test.
            const Variant& x = a->dims == 1 ? a->items[size_t(i - a->low[0])] : b.At(i);
            // A second index on a one-dimensional array of texts picks a character: a[2, 3] is the
            // third character of element 2. Characters count from 1 whatever the array's lower
            // bound is.
            if (idx.size() > 1 && x.IsText()) return charAtV(x, idx[1]->eval(c).ToInt64());
            return x;
        }
        if (b.IsText()) return charAtV(b, idx[0]->eval(c).ToInt64());
        if (b.IsObject()) {
            TObject* o = b.ToObject();
            if (!o) rtError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
            // The class and default property of the last object, known again by its class name.
            const QString className = o->ClassName();
            TfsClassVariable* cls;
            const TfsClassVariable::Member* m = nullptr;
            if (defaultMember && sameClassName(className, defaultClassName)) {
                cls = defaultCls;
                m = defaultMember;
            } else {
                cls = c.s->classOf(o);
                // The default property is taken from the nearest class that has one, starting with
                // the object's own, so a descendant can replace its parent's.
                for (TfsClassVariable* k = cls; k && !m; k = c.s->parentOf(k)) m = k->DefaultProperty();
                if (!m) rtError(QStringLiteral("У класса %1 нет свойства по умолчанию").arg(o->ClassName()));
                // Remembered for the next evaluation, since a loop usually meets objects of one
                // class here. The three fields belong together and are set only after the property
                // was found.
                defaultClassName = className;
                defaultCls = cls;
                defaultMember = m;
            }
            ArgBuf ab(idx.size());
            for (size_t i = 0; i < idx.size(); ++i) ab.p[i] = idx[i]->eval(c);
            TfsMethodHelper h(c.s->self, ab.p, int(idx.size()));
            return m->handler(o, cls, m->getName, h);
        }
        if (b.IsEmptyOrNull()) rtError(QStringLiteral("Ожидается массив или строка"));
        rtError(QStringLiteral("Нужен массив"));
    }
    bool lvalue() const override { return true; }
    // Gives the address of an element so that it can be changed in place. Null means that there is
    // none, as for a character of a text or a default property; the caller then has to use assign.
    Variant* ref(Ctx& c) override
    {
        Variant* p = base->ref(c);
        if (!p || !p->IsArray()) return nullptr;
        const auto& a = p->ArrayData();
        if (a->dims == 2 && idx.size() >= 2) {
            const int i = int(indexValue(idx[0]->eval(c))), j = int(indexValue(idx[1]->eval(c)));
            if (i < a->low[0] || i > a->high[0] || j < a->low[1] || j > a->high[1]) rtError(QStringLiteral("Индекс вне границ"));
            return &p->At(i, j);
        }
        if (idx.size() != 1) return nullptr;
        const int i = int(indexValue(idx[0]->eval(c)));
        if (i < a->low[0] || i > a->high[0]) rtError(QStringLiteral("Индекс %1 вне границ [%2..%3]").arg(i).arg(a->low[0]).arg(a->high[0]));
        return &p->At(i);
    }
    void assign(Ctx& c, const Variant& v) override
    {
        Variant* p = base->ref(c);
        Variant tmp;
        if (!p) {
            // A base without an address, such as a property value, is evaluated into a temporary.
            // That is enough for an object, which is changed through its reference, but a text in
            // a temporary is refused below because the change would be lost.
            tmp = base->eval(c);
            p = &tmp;
        }
        if (p->IsArray()) {
            Variant* e = ref(c);
            if (!e) {  // a[i][j] on an array of strings
                const int i = int(indexValue(idx[0]->eval(c)));
                Variant& s = p->At(i);
                QString str = s.ToString();
                const int64_t k = idx[1]->eval(c).ToInt64();
                if (k < 1 || k > str.size()) rtError(QStringLiteral("Индекс строки вне диапазона"));
                str[int(k - 1)] = v.ToString().isEmpty() ? QChar() : v.ToString()[0];
                s = Variant(str);
                return;
            }
            *e = elem ? Coerce(elem.get(), v) : v;
            return;
        }
        if (p->IsText() || p->IsEmpty()) {
            if (p == &tmp) rtError(QStringLiteral("Левой части нельзя присвоить значение"));
            QString str = p->ToString();
            const int64_t k = idx[0]->eval(c).ToInt64();
            // Writing does not lengthen the text: with a length of 3 only the positions 1 to 3 can
            // be set. An empty variable counts as a text of length 0, so any index raises.
            if (k < 1 || k > str.size()) rtError(QStringLiteral("Индекс строки вне диапазона: %1").arg(k));
            // A number assigned to a character position is taken as its code: s[1] := 65 stores
            // 'A'. From a longer text only the first character is used.
            const QString vs = v.IsText() ? v.ToString() : QString(QChar(char16_t(v.ToInt64())));
            str[int(k - 1)] = vs.isEmpty() ? QChar() : vs[0];
            *p = Variant(str);
            return;
        }
        if (p->IsObject()) {
            TObject* o = p->ToObject();
            if (!o) rtError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
            TfsClassVariable* cls = c.s->classOf(o);
            const TfsClassVariable::Member* m = nullptr;
            for (TfsClassVariable* k = cls; k && !m; k = c.s->parentOf(k)) m = k->DefaultProperty();
            if (!m) rtError(QStringLiteral("У класса %1 нет свойства по умолчанию").arg(o->ClassName()));
            if (m->readOnly) rtError(QStringLiteral("Свойство только для чтения"));
            ArgBuf ab(idx.size() + 1);
            for (size_t i = 0; i < idx.size(); ++i) ab.p[i] = idx[i]->eval(c);
            // The setter gets the indexes first and the new value as the last argument, so obj[i]
            // := v calls it with (i, v). MemberNode::assign uses the same order for named indexed
            // properties.
            ab.p[idx.size()] = v;
            TfsMethodHelper h(c.s->self, ab.p, int(idx.size() + 1));
            m->handler(o, cls, m->setName, h);
            return;
        }
        rtError(QStringLiteral("Нужен массив"));
    }
};

// Member of an object, resolved at run time by the object's class.
struct MemberNode : Node {
    NodeP base;
    QString name, upper;
    std::vector<NodeP> args;
    bool parens = false;
    // Present when brackets follow the name directly. The node has no base of its own: whether its
    // indexes go to the property or to the value the property returns is known only once the
    // member is found.
    std::unique_ptr<IndexNode> bracket;  // obj.Name[...]: the indexes of an indexed property
    // The last class and member found at this place in the script. cachedMember is null when
    // nothing may be reused, so the tests below check it together with the class.
    TfsClassVariable* cachedCls = nullptr;
    const TfsClassVariable::Member* cachedMember = nullptr;
    QString cachedClassName;
    bool argsPicked = false;  // shared constant names resolved by the parameter types
    const Decl* seenDecl = nullptr;  // the declaration varParams was found for
    bool varParams = false;

    Operand baseOp;  // the base read in place when it is a variable or a constant
    TObject* object(Ctx& c, Variant& holder)
    {
        if (baseOp.kind == Operand::Unset) baseOp.prepare(base.get());
        const Variant* bv = baseOp.peek(c);
        // Only a variable holding a live object takes the short way. nil and other values go on to
        // the full evaluation below, which tells the different errors apart.
        if (bv && bv->IsObject()) {
            if (TObject* o = bv->ToObject()) return o;
        }
        // The caller owns holder and keeps it through the whole member call, so a value returned
        // by a function stays held while its member runs.
        holder = base->eval(c);
        if (!holder.IsObject()) {
            // An unset variable, Null or the number 0 is reported as an empty reference, with the
            // name of the member. Other values get a different message, since there the script
            // uses something that is no object.
            if (holder.IsEmptyOrNull() || (holder.IsOrdinal() && holder.ToInt64() == 0)) rtError(QStringLiteral("Ссылка на объект пуста (%1)").arg(name));
            rtError(QStringLiteral("Перед '.%1' ожидается объект").arg(name));
        }
        TObject* o = holder.ToObject();
        if (!o) rtError(QStringLiteral("Ссылка на объект пуста или объект освобожден (%1)").arg(name));
        return o;
    }
    const TfsClassVariable::Member* member(Ctx& c, TObject* o, TfsClassVariable*& cls)
    {
        // The class of the last object seen here, known again by its class name
        // (a comparison, cheaper than the script's class lookup).
        const QString className = o->ClassName();
        if (cachedMember && cachedCls && sameClassName(className, cachedClassName)) {
            cls = cachedCls;
            return cachedMember;
        }
        cls = c.s->classOf(o);
        if (!cls) rtError(QStringLiteral("Неизвестный класс '%1'").arg(o->ClassName()));
        if (cls == cachedCls && cachedMember) return cachedMember;
        // Asked in two steps: first for members of the class, which hold for all its objects, then
        // for members of this one instance. Only the first kind may be kept for the next object.
        const TfsClassVariable::Member* m = c.s->findMember(cls, upper);
        const bool dynamic = !m;
        if (!m) m = c.s->findMember(o, cls, upper);
        if (!m) rtError(QStringLiteral("Неизвестный член '%1' класса %2").arg(name, cls->Name()));
        // Members found on the instance are looked up again for the next one.
        cachedCls = dynamic ? nullptr : cls;
        cachedMember = dynamic ? nullptr : m;
        cachedClassName = className;
        return m;
    }
    Variant eval(Ctx& c) override
    {
        Variant h;
        TObject* o = object(c, h);
        TfsClassVariable* cls;
        const TfsClassVariable::Member* m = member(c, o, cls);
        // Brackets on a property that takes no indexes apply to its value: for a property
        // returning an array, obj.List[2] reads the property and then takes element 2.
        if (bracket && m->kind != TfsClassVariable::Member::IndexProperty) return bracket->get(c, invoke(c, o, cls, m));
        return invoke(c, o, cls, m);
    }
    Variant invoke(Ctx& c, TObject* o, TfsClassVariable* cls, const TfsClassVariable::Member* m)
    {
        switch (m->kind) {
        case TfsClassVariable::Member::Property:
            if (!m->getter) rtError(QStringLiteral("Свойство '%1' нельзя прочитать").arg(name));
            return m->getter(o, cls, m->upper);
        case TfsClassVariable::Member::IndexProperty: {
            // Indexes may stand in brackets or in parentheses; whichever was written is passed to
            // the property.
            std::vector<NodeP>& ix = bracket ? bracket->idx : args;
            ArgBuf b(ix.size());
            for (size_t i = 0; i < ix.size(); ++i) b.p[i] = ix[i]->eval(c);
            TfsMethodHelper h(c.s->self, b.p, int(ix.size()));
            return m->handler(o, cls, m->getName, h);
        }
        case TfsClassVariable::Member::Event: rtError(QStringLiteral("Событие '%1' нельзя прочитать").arg(name));
        default: {
            const std::vector<ParamDecl>* ps = m->decl ? &m->decl->params : nullptr;
            // The member, and with it the parameter types, is known for the first time here, so
            // constants with a shared name are settled now. They become plain constants, which is
            // why once is enough.
            if (ps && !argsPicked) {
                pickArgsByType(args, *ps);
                argsPicked = true;
            }
            const int n = std::max(int(args.size()), ps ? int(ps->size()) : 0);
            ArgBuf b(static_cast<size_t>(n), ArgBuf::Unmade{});
            const int cnt = prepareArgs(c, ps, args, b);
            Variant r = c.s->callMember(o, cls, m, b.p, cnt);
            // Looked at again when the declaration changes, because one place in a script may meet
            // objects of different classes with different members of that name.
            if (m->decl.get() != seenDecl) {
                seenDecl = m->decl.get();
                varParams = hasVarParams(ps);
            }
            if (varParams) writeBack(c, ps, args, b.p);
            return r;
        }
        }
    }
    bool lvalue() const override { return true; }
    void assign(Ctx& c, const Variant& v) override
    {
        Variant h;
        TObject* o = object(c, h);
        TfsClassVariable* cls;
        const TfsClassVariable::Member* m = member(c, o, cls);
        if (bracket && m->kind != TfsClassVariable::Member::IndexProperty) {
            // obj.Prop[i] := v on a property holding an object with a default property.
            Variant holder = invoke(c, o, cls, m);
            auto tmp = std::make_unique<ConstNode>(holder);
            bracket->base = std::move(tmp);
            bracket->assign(c, v);
            bracket->base.reset();
            return;
        }
        if (m->kind == TfsClassVariable::Member::Property) {
            if (!m->setter) rtError(QStringLiteral("Свойство '%1' только для чтения").arg(name));
            // A setter may expect a set as a bit mask. The conversion by the property's type name
            // is skipped when no such types are registered, which keeps the usual assignment
            // short.
            m->setter(o, cls, m->upper, c.s->maskSets.isEmpty() ? v : c.s->maskIfSet(m->typeName, v));
        } else if (m->kind == TfsClassVariable::Member::IndexProperty) {
            if (m->readOnly) rtError(QStringLiteral("Свойство '%1' только для чтения").arg(name));
            std::vector<NodeP>& ix = bracket ? bracket->idx : args;
            ArgBuf b(ix.size() + 1);
            for (size_t i = 0; i < ix.size(); ++i) b.p[i] = ix[i]->eval(c);
            b.p[ix.size()] = v;
            TfsMethodHelper hh(c.s->self, b.p, int(ix.size() + 1));
            m->handler(o, cls, m->setName, hh);
        } else if (m->kind == TfsClassVariable::Member::Event) {
            // Assigning nil or an empty value removes the handler: the event is given an empty
            // function.
            if (v.IsEmptyOrNull() || (v.IsObject() && !v.ToObject())) {
                m->event(o, TfsEventFire());
                return;
            }
            // A handler is assigned by name: "@Name" is parsed to the text of the name. The
            // routine is looked up at the moment of the assignment, so it may be declared further
            // down in the script.
            FuncDef* f = c.s->findScriptFunc(v.ToString());
            if (!f) rtError(QStringLiteral("Неизвестный обработчик события '%1'").arg(v.ToString()));
            TfsScriptImpl* s = c.s;
            // The function handed out keeps the script and the routine by pointer, so both have to
            // exist for as long as the event can fire.
            m->event(o, [s, f](std::vector<Variant>& a) {
                // The routine may declare more parameters than the event passes; the extra ones
                // start empty. With fewer declared, the surplus values still travel along.
                std::vector<Variant> args(std::max(a.size(), f->params.size()));
                for (size_t i = 0; i < a.size(); ++i) args[i] = a[i];
                Variant r = s->callScript(f, args.data(), int(args.size()));
                // Values the handler changed are copied back, so that an event's var parameters,
                // such as a cell's background colour, reach the program. The filled-up extra ones
                // are not returned.
                for (size_t i = 0; i < a.size(); ++i) a[i] = args[i];
                return r;
            });
        } else {
            rtError(QStringLiteral("Левой части нельзя присвоить значение"));
        }
    }
};

struct ClassRefNode : Node {  // a class name used as a value
    TfsClassVariable* cls;
    Variant eval(Ctx&) override { return Variant(cls->Name()); }
};

struct ClassCallNode : Node {  // TClass.Create(...) and other class-level calls
    TfsClassVariable* cls;
    QString name, upper;
    std::vector<NodeP> args;
    Variant eval(Ctx& c) override
    {
        const TfsClassVariable::Member* m = c.s->findMember(cls, upper);
        if (!m) rtError(QStringLiteral("Неизвестный член '%1' класса %2").arg(name, cls->Name()));
        const std::vector<ParamDecl>* ps = m->decl ? &m->decl->params : nullptr;
        const int n = std::max(int(args.size()), ps ? int(ps->size()) : 0);
        ArgBuf b(static_cast<size_t>(n), ArgBuf::Unmade{});
        const int cnt = prepareArgs(c, ps, args, b);
        // There is no object yet, so the instance is null and the member gets the class alone.
        Variant r = c.s->callMember(nullptr, cls, m, b.p, cnt);
        writeBack(c, ps, args, b.p);
        if (m->kind == TfsClassVariable::Member::Constructor) {
            // A constructed object is handed to the script, which keeps track of it from then on.
            // Objects returned by other class-level calls are not adopted.
            if (TObject* o = r.ToObject()) c.s->self->AdoptObject(o);
        }
        return r;
    }
};

// A name used inside "with": a member of the with-object when it has one,
// otherwise the name as resolved outside.
struct WithNameNode : Node {
    NodeP obj;
    std::unique_ptr<MemberNode> member;
    NodeP fallback;
    QString name;
    // Asks at run time whether the with-object's class has the member, because the parser knows
    // the object only as a variant. An empty reference or an unknown class counts as not having
    // it.
    bool use(Ctx& c)
    {
        const Variant v = obj->eval(c);
        TObject* o = v.ToObject();
        if (!o) return false;
        TfsClassVariable* cls = c.s->classOf(o);
        return cls && c.s->findMember(cls, member->upper);
    }
    Variant eval(Ctx& c) override
    {
        if (use(c)) return member->eval(c);
        if (!fallback) rtError(QStringLiteral("Неизвестный идентификатор '%1'").arg(name));
        return fallback->eval(c);
    }
    bool lvalue() const override { return true; }
    // A member has no address, so null sends the caller to assign. Only the outside meaning of the
    // name can be a variable that may be changed in place.
    Variant* ref(Ctx& c) override { return use(c) ? nullptr : fallback ? fallback->ref(c) : nullptr; }
    void assign(Ctx& c, const Variant& v) override
    {
        if (use(c)) return member->assign(c, v);
        if (!fallback) rtError(QStringLiteral("Неизвестный идентификатор '%1'").arg(name));
        fallback->assign(c, v);
    }
};

// Shares an expression owned elsewhere (indexes used by two alternatives).
struct ProxyNode : Node {
    // Not owned. The real index expressions stay with the with-member's brackets, which live in
    // the same WithNameNode as the fallback using this proxy.
    Node* target;
    explicit ProxyNode(Node* t) : target(t) {}
    Variant eval(Ctx& c) override { return target->eval(c); }
};

// A name not yet known while parsing (a routine declared further down);
// resolved when the unit is complete.
struct LateNode : Node {
    QString name, upper;
    std::vector<NodeP> args;
    bool parens = false;
    NodeP target;
    Variant eval(Ctx& c) override { return target->eval(c); }
    Variant* ref(Ctx& c) override { return target->ref(c); }
    void assign(Ctx& c, const Variant& v) override { target->assign(c, v); }
    // Says yes because the meaning is unknown while parsing. If the name turns out to be a
    // routine, the assignment raises at run time in Node::assign.
    bool lvalue() const override { return true; }
};

// ------------------------------------------------------------- statements --

struct ExprStmt : Stmt {
    NodeP e;
    Flow exec(Ctx& c) override
    {
        e->eval(c);
        return Flow::Normal;
    }
};

// Assignment with a short way for numbers: the right side is worked out without a variant and
// stored directly when its kind fits the variable. Everything else is assigned through the left
// node, which converts.
struct AssignStmt : Stmt {
    NodeP l, r;
    TK kind = TK::String;  // declared kind of a plain variable on the left (String: no fast path)
    int localSlot = -2;    // frame slot of a local on the left (-1: not a local; -2: not yet looked at)
    Flow exec(Ctx& c) override
    {
        if (kind != TK::String) {
            Num n{Num::NoInit{}};
            VarSlot v;
            if (r->num(c, n, v)) {
                // Found on the first run and kept: a slot number for a local, or -1, in which case
                // the address is asked from the node.
                if (localSlot == -2) {
                    auto* lv = dynamic_cast<LocalVar*>(l.get());
                    localSlot = lv ? lv->slot : -1;
                }
                // The address is taken after the right side has been evaluated, so a call made
                // there cannot leave a stale one behind.
                Variant* p = localSlot >= 0 ? &c.locals[localSlot] : l->ref(c);
                switch (kind) {
                case TK::Integer:
                    if (n.k == Num::I32 || n.k == Num::I64) {
                        // Keeps the low 32 bits, the same wrap-around as Coerce. Both ways have to
                        // agree, or the result would depend on how the expression was compiled.
                        p->SetInt(int32_t(uint32_t(uint64_t(n.i))));
                        return Flow::Normal;
                    }
                    break;
                case TK::Int64:
                    if (n.k == Num::I32 || n.k == Num::I64) {
                        p->SetInt64(n.i);
                        return Flow::Normal;
                    }
                    break;
                case TK::Double:
                    if (n.k != Num::Bool) {
                        p->SetDouble(n.k == Num::Dbl ? n.d : double(n.i));
                        return Flow::Normal;
                    }
                    break;
                case TK::Boolean:
                    if (n.k == Num::Bool) {
                        p->SetBool(n.i != 0);
                        return Flow::Normal;
                    }
                    break;
                case TK::Variant:
                    switch (n.k) {
                    // A Variant takes the type of the value, so a later read finds the width that
                    // the arithmetic chose: 32-bit, 64-bit, Double or Boolean.
                    case Num::I32: p->SetInt(int32_t(n.i)); break;
                    case Num::I64: p->SetInt64(n.i); break;
                    case Num::Dbl: p->SetDouble(n.d); break;
                    default: p->SetBool(n.i != 0); break;
                    }
                    return Flow::Normal;
                default: break;
                }
                // The number does not match the declared kind, for example a Double for an Integer
                // variable. The conversion rules of Coerce then apply.
                l->assign(c, n.toVariant());
                return Flow::Normal;
            }
            // num returned false, so the value already lies in v. Evaluating r again would run its
            // calls twice.
            l->assignValue(c, std::move(*v.ptr()));
            return Flow::Normal;
        }
        l->assignValue(c, r->eval(c));
        return Flow::Normal;
    }
};

// x := x + <string>: appended in place.
struct AppendStmt : Stmt {
    NodeP l, r;
    Flow exec(Ctx& c) override
    {
        Variant* p = l->ref(c);
        if (p && p->Type() == VarType::String) {
            const Variant add = r->eval(c);
            // Evaluating the right side may have run script code, so the address is taken again
            // instead of reusing the one from before.
            p = l->ref(c);
            if (add.Type() == VarType::String) {
                QString s = p->StringRef();
                *p = Variant();  // drops the variable's reference so the append needs no copy
                s += add.StringRef();
                *p = Variant(std::move(s));
                return Flow::Normal;
            }
            l->assign(c, binop(Op::Add, *p, add));
            return Flow::Normal;
        }
        Num a, b, x;
        VarSlot vb;
        bool haveB = false, bNum = false;
        if (p && Num::from(*p, a)) {
            // Marks that the right side has been evaluated. The general way further down takes its
            // result from b or vb and does not evaluate it a second time.
            haveB = true;
            bNum = r->num(c, b, vb);
            if (bNum && fastOp(Op::Add, a, b, x)) {
                p = l->ref(c);
                switch (x.k) {
                case Num::I32: p->SetInt(int32_t(x.i)); break;
                case Num::I64: p->SetInt64(x.i); break;
                case Num::Dbl: p->SetDouble(x.d); break;
                default: p->SetBool(x.i != 0); break;
                }
                return Flow::Normal;
            }
        }
        const Variant rv = haveB ? (bNum ? b.toVariant() : *vb.ptr()) : r->eval(c);
        const Variant av = l->eval(c);
        l->assign(c, binop(Op::Add, av, rv));
        return Flow::Normal;
    }
};

// Runs its statements in order. Break, Continue and Exit travel upwards as the return value: the
// first result other than Normal ends the block and is passed on until a loop or the routine takes
// it.
struct BlockStmt : Stmt {
    std::vector<StmtP> list;
    Flow exec(Ctx& c) override
    {
        for (auto& s : list) {
            // Announces the statement before it runs, which is where a debugger can stop. Each
            // place that runs a nested statement has to make this call.
            c.s->step(c, s.get());
            const Flow f = s->exec(c);
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    }
};

// Either branch may be missing: an empty statement is parsed to null and then simply does nothing.
struct IfStmt : Stmt {
    NodeP cond;
    StmtP then, els;
    Flow exec(Ctx& c) override
    {
        if (truth(c, cond.get())) {
            if (then) {
                c.s->step(c, then.get());
                return then->exec(c);
            }
        } else if (els) {
            c.s->step(c, els.get());
            return els->exec(c);
        }
        return Flow::Normal;
    }
};

// Runs a body that may be null. The step call is made here, so loops, case branches and try parts
// need not repeat it.
static inline Flow loopBody(Ctx& c, Stmt* body)
{
    if (!body) return Flow::Normal;
    c.s->step(c, body);
    return body->exec(c);
}

struct WhileStmt : Stmt {
    NodeP cond;
    StmtP body;
    Flow exec(Ctx& c) override
    {
        while (truth(c, cond.get())) {
            // Checked once per pass, so that even a loop with an empty body can be interrupted.
            c.s->checkRun();
            const Flow f = loopBody(c, body.get());
            // Break ends here and does not travel further. Continue needs no test, as the loop
            // goes on to its condition anyway; Exit has to leave the enclosing statements too.
            if (f == Flow::Break) break;
            if (f == Flow::Exit) return f;
        }
        return Flow::Normal;
    }
};

struct RepeatStmt : Stmt {
    NodeP cond;
    std::vector<StmtP> list;
    Flow exec(Ctx& c) override
    {
        while (true) {
            c.s->checkRun();
            bool brk = false;
            for (auto& s : list) {
                const Flow f = loopBody(c, s.get());
                if (f == Flow::Exit) return f;
                if (f == Flow::Break) {
                    brk = true;
                    break;
                }
                // Continue leaves the rest of the statements but still goes to the "until" test,
                // so it can end the loop. Break skips that test.
                if (f == Flow::Continue) break;
            }
            if (brk || truth(c, cond.get())) break;
        }
        return Flow::Normal;
    }
};

struct ForStmt : Stmt {
    NodeP var, from, to;
    bool down = false;
    StmtP body;
    Flow exec(Ctx& c) override
    {
        // Both bounds are evaluated once, before the first pass. Changing a variable used in them
        // inside the body does not alter the number of passes.
        const Variant a = from->eval(c), b = to->eval(c);
        const bool chars = a.IsText();
        const int64_t lo = chars ? indexValue(a) : a.ToInt64();
        const int64_t hi = chars ? indexValue(b) : b.ToInt64();
        const bool wide = a.Type() == VarType::Int64 || b.Type() == VarType::Int64;
        // The count runs in i and the script's variable receives a copy on each pass, so assigning
        // to it in the body does not disturb the loop. After the loop it holds the last value
        // used: 3 for 1 to 3. With an empty range it is not touched.
        for (int64_t i = lo; down ? i >= hi : i <= hi; down ? --i : ++i) {
            c.s->checkRun();
            // Asked anew on each pass, since the body may run calls in between. Null means that
            // the loop variable has no address and is assigned through its node.
            Variant* p = var->ref(c);
            if (p && !chars && !wide && i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) p->SetInt(int32_t(i));
            else {
                // A loop over characters counts their codes and hands the body one-character
                // texts: 'a' to 'c' runs with 'a', 'b' and 'c'.
                Variant v = chars ? Variant(QString(QChar(char16_t(i)))) : makeInt(i, wide);
                if (p) *p = std::move(v);
                else var->assign(c, v);
            }
            const Flow f = loopBody(c, body.get());
            if (f == Flow::Break) break;
            if (f == Flow::Exit) return f;
        }
        return Flow::Normal;
    }
};

struct CaseStmt : Stmt {
    NodeP sel;
    // Labels of one branch: the second node is null for a single value and holds the upper end for
    // a range.
    struct Branch {
        std::vector<std::pair<NodeP, NodeP>> labels;
        StmtP body;
    };
    std::vector<Branch> branches;
    std::vector<StmtP> els;
    bool hasElse = false;
    Flow exec(Ctx& c) override
    {
        // Evaluated once. The labels are then tried in the order written, and the first hit wins,
        // so later labels are not evaluated. Comparison follows binop, which allows texts as
        // labels as well as numbers.
        const Variant v = sel->eval(c);
        for (auto& br : branches) {
            for (auto& [a, b] : br.labels) {
                bool hit;
                if (!b) hit = binop(Op::Eq, v, a->eval(c)).ToBool();
                else hit = binop(Op::Ge, v, a->eval(c)).ToBool() && binop(Op::Le, v, b->eval(c)).ToBool();
                if (hit) return loopBody(c, br.body.get());
            }
        }
        for (auto& s : els) {
            const Flow f = loopBody(c, s.get());
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    }
};

// Both Break and Continue: f holds which of them, and the nearest loop acts on it.
struct BreakStmt : Stmt {
    Flow f;
    Flow exec(Ctx&) override { return f; }
};

struct ExitStmt : Stmt {
    NodeP value;
    Flow exec(Ctx& c) override
    {
        // Exit(value) stores into the same slot as an assignment to Result, with the same
        // conversion. Without a value the result stays as it was set so far.
        if (value) {
            if (!c.fn || c.fn->resultSlot < 0) rtError(QStringLiteral("Exit со значением вне функции"));
            c.locals[c.fn->resultSlot] = Coerce(c.fn->result.get(), value->eval(c));
        }
        return Flow::Exit;
    }
};

struct RaiseStmt : Stmt {
    NodeP e;  // none: re-raise
    Flow exec(Ctx& c) override
    {
        if (!e) {
            // The text of the current exception is kept only while a handler runs; outside of one
            // the class is empty and there is nothing to raise again.
            if (c.s->lastExceptionClass.isEmpty()) rtError(QStringLiteral("Повторный raise вне обработчика исключения"));
            throw EScriptRaised(c.s->lastExceptionClass, c.s->lastExceptionMsg);
        }
        const Variant v = e->eval(c);
        TObject* o = v.ToObject();
        if (auto* se = dynamic_cast<TScriptException*>(o)) {
            // Copied before the object is released, because the throw below still needs both
            // texts.
            const QString cls = se->Cls, msg = se->Message;
            c.s->self->ReleaseObject(o);
            // EAbort is thrown as the program's own class, so that code outside the script treats
            // it as a silent cancel.
            if (cls == QLatin1String("EAbort")) throw EAbort(msg);
            throw EScriptRaised(cls, msg);
        }
        // A text in raise is accepted as shorthand for an Exception with that message.
        if (v.IsText()) throw EScriptRaised(QStringLiteral("Exception"), v.ToString());
        rtError(QStringLiteral("В raise ожидается объект исключения"));
    }
};

struct TryFinallyStmt : Stmt {
    std::vector<StmtP> body, fin;
    Flow runList(Ctx& c, std::vector<StmtP>& l)
    {
        for (auto& s : l) {
            const Flow f = loopBody(c, s.get());
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    }
    Flow exec(Ctx& c) override
    {
        Flow f;
        try {
            f = runList(c, body);
        } catch (...) {
            // The finally part runs for any exception, then the same one goes on. An exception
            // raised inside the finally part replaces it. A Break or Exit given there does not
            // stop the exception, as the result is not looked at.
            runList(c, fin);
            throw;
        }
        const Flow g = runList(c, fin);
        // After a normal body, or one left by Break, Continue or Exit, the finally part runs first
        // and the flow goes on after it. A flow of its own takes precedence.
        return g != Flow::Normal ? g : f;
    }
};

struct TryExceptStmt : Stmt {
    std::vector<StmtP> body;
    struct Handler {
        QString cls;    // upper-case class name
        Node* var = nullptr;  // the handler's variable (owned by varNode)
        NodeP varNode;
        StmtP stmt;
    };
    std::vector<Handler> handlers;
    std::vector<StmtP> els;  // plain except part or the else of the handlers
    Flow runList(Ctx& c, std::vector<StmtP>& l)
    {
        for (auto& s : l) {
            const Flow f = loopBody(c, s.get());
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    }
    Flow exec(Ctx& c) override
    {
        try {
            return runList(c, body);
        } catch (ScriptTerminated&) {
            // Stopping the script is passed through, otherwise a plain except part would swallow
            // it and the script would go on running.
            throw;
        } catch (const Exception& x) {
            // The program's exceptions read directly (no second throw to tell their kind).
            return handle(c, x.ClassName(), x.Message());
        } catch (...) {
            QString cls, msg;
            ExceptionInfo(std::current_exception(), cls, msg);
            return handle(c, cls, msg);
        }
    }
    // Runs inside the catch block of exec: "throw;" passes the exception on.
    Flow handle(Ctx& c, const QString& cls, const QString& msg)
    {
        {
            // Handlers can be nested, so the outer exception is remembered while the inner one is
            // handled. The Restore object puts it back on leaving by any way, including another
            // exception, which keeps a later plain "raise" correct.
            const QString savedCls = c.s->lastExceptionClass, savedMsg = c.s->lastExceptionMsg;
            c.s->lastExceptionClass = cls;
            c.s->lastExceptionMsg = msg;
            struct Restore {
                TfsScriptImpl* s;
                QString a, b;
                ~Restore()
                {
                    s->lastExceptionClass = a;
                    s->lastExceptionMsg = b;
                }
            } restore{c.s, savedCls, savedMsg};
            if (!handlers.empty()) {
                TfsClassVariable* k = c.s->findClass(cls.toUpper());
                for (auto& h : handlers) {
                    bool match;
                    // Handlers are tried in the order written, so a general class placed first
                    // hides the special ones after it. An exception class the script does not know
                    // cannot be tested for ancestry; it is caught by its exact name or by
                    // "Exception".
                    if (k) match = c.s->inherits(k, h.cls);
                    else match = h.cls == QLatin1String("EXCEPTION") || h.cls == cls.toUpper();
                    if (!match) continue;
                    if (h.var) {
                        auto* obj = new TScriptException(cls, msg);
                        c.s->self->AdoptObject(obj);
                        h.var->assign(c, Variant::FromObject(obj));
                        Flow f;
                        try {
                            f = loopBody(c, h.stmt.get());
                        } catch (...) {
                            c.s->self->ReleaseObject(obj);
                            throw;
                        }
                        c.s->self->ReleaseObject(obj);
                        return f;
                    }
                    return loopBody(c, h.stmt.get());
                }
                // None of the handlers fits and there is no else part, so the exception goes on to
                // the next try outside. This works only because the function runs inside the catch
                // block of exec.
                if (els.empty()) throw;
            }
            return runList(c, els);
        }
    }
};

struct WithStmt : Stmt {
    std::vector<std::pair<NodeP, NodeP>> binds;  // hidden variable, object expression
    StmtP body;
    Flow exec(Ctx& c) override
    {
        for (auto& [var, e] : binds) {
            // The object is evaluated once per statement and kept in the hidden variable. Names in
            // the body refer to that variable, so reassigning the original variable inside the
            // body does not change the object used.
            const Variant v = e->eval(c);
            // Checked on entry, so an empty reference is reported here and not at the first member
            // used in the body.
            if (!v.IsObject() || !v.ToObject()) rtError(QStringLiteral("В with ожидается объект"));
            var->assign(c, v);
        }
        return loopBody(c, body.get());
    }
};

struct WriteStmt : Stmt {
    struct Item {
        NodeP e, width, prec;
    };
    std::vector<Item> items;
    bool newline = false;
    Flow exec(Ctx& c) override
    {
        // The whole output is collected first and handed over in one piece, so OnWrite gets one
        // call per statement and a failing expression leaves nothing half written.
        QString out;
        for (auto& it : items) {
            const Variant v = it.e->eval(c);
            QString s;
            if (it.prec && (v.Type() == VarType::Double || v.Type() == VarType::Currency || v.Type() == VarType::DateTime || v.IsOrdinal()))
                s = StrFloat(v.ToDouble(), 0, int(it.prec->eval(c).ToInt64()));
            else if (v.Type() == VarType::Double) s = WriteFloat(v.ToDouble());
            else if (v.Type() == VarType::Boolean) s = v.ToBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            else s = v.ToString();
            if (it.width) {
                const int w = int(it.width->eval(c).ToInt64());
                // Pads on the left to the width asked for: Write('ab':5) gives three blanks and
                // then "ab". A longer text is not cut.
                if (s.size() < w) s = QString(w - s.size(), u' ') + s;
            }
            out += s;
        }
        if (newline) out += u'\n';
        TfsScript* self = c.s->self;
        if (self->OnWrite) self->OnWrite(out);
        else {
            const QByteArray b = out.toUtf8();
            fwrite(b.constData(), 1, size_t(b.size()), stdout);
        }
        return Flow::Normal;
    }
};

struct IncStmt : Stmt {  // Inc/Dec
    NodeP var, by;
    bool dec = false;
    Flow exec(Ctx& c) override
    {
        // The step is evaluated before the variable is looked at, and counts as 1 when it was left
        // out.
        const int64_t d = by ? by->eval(c).ToInt64() : 1;
        Variant* p = var->ref(c);
        if (p && p->Type() == VarType::Integer) {
            p->SetInt(int32_t(uint32_t(int64_t(p->RawInt()) + (dec ? -d : d))));
            return Flow::Normal;
        }
        const Variant v = var->eval(c);
        if (v.IsText() && v.ToString().size() == 1) {
            // A single character moves by its code: Inc on 'a' gives 'b'.
            var->assign(c, Variant(QString(QChar(char16_t(v.ToString()[0].unicode() + (dec ? -d : d))))));
            return Flow::Normal;
        }
        var->assign(c, makeInt(v.ToInt64() + (dec ? -d : d), v.Type() == VarType::Int64));
        return Flow::Normal;
    }
};

// ---------------------------------------------------------------- parser ---

struct LocalSym {
    // One name in a scope. Three forms share the struct: a constant (isConst with cval), a
    // variable outside any routine (global with p), and a frame slot. varNode tests them in that
    // order.
    bool global = false;
    int slot = 0;
    Variant* p = nullptr;
    TypeP type;
    bool isConst = false;
    Variant cval;
};

// A recursive-descent parser that builds the tree directly while reading, without a separate
// checking pass. Names are resolved as they are met; those still unknown become LateNodes and are
// settled when the whole text is read. Symbols go into the shared script object, so a used unit
// and the program see one another through it.
class Parser {
public:
    // The whole text is split into tokens at once, so a lexical error anywhere in it is reported
    // before any parsing begins.
    Parser(TfsScriptImpl* s, const QString& text, int unit) : m_s(s), m_unit(unit) { m_toks = Lex(text); }

    void parseProgram();
    NodeP parseStandaloneExpression();
    // Makes the routine's parameters and locals visible to what is parsed next.
    void enterFrame(FuncDef* fn)
    {
        // Used for expressions evaluated while a routine is stopped: the names kept in frameNames
        // lead to the same slots that the compiled body uses.
        m_fn = fn;
        m_scopes.emplace_back();
        for (auto it = fn->frameNames.cbegin(); it != fn->frameNames.cend(); ++it) {
            LocalSym ls;
            ls.slot = it->first;
            ls.type = it->second;
            m_scopes.back().insert(it.key(), ls);
        }
    }
    // Pointers to nodes owned by the tree. A node that is thrown away before it is resolved has to
    // be taken off this list, as parseDesignator does inside "with".
    std::vector<LateNode*> lates;

private:
    TfsScriptImpl* m_s;
    int m_unit;
    std::vector<Tok> m_toks;
    size_t m_i = 0;
    FuncDef* m_fn = nullptr;  // routine being compiled
    bool m_interface = false;  // in the interface part of a unit: routine headers only
    // Nesting counters, raised and lowered by small guard objects, so they are right again even
    // when parsing leaves through an exception.
    int m_exprDepth = 0;
    int m_stmtDepth = 0;
    // Scopes of the routine being compiled, the innermost at the back. Exception handlers add one
    // for their variable. Symbols of the whole script are not here but in the script object.
    std::vector<QHash<QString, LocalSym>> m_scopes;
    struct WithEntry {
        LocalSym var;
    };
    std::vector<WithEntry> m_with;

    const Tok& cur() const { return m_toks[m_i]; }
    const Tok& peek(int k = 1) const { return m_toks[std::min(m_i + size_t(k), m_toks.size() - 1)]; }
    Pos pos() const { return Pos{cur().row, cur().col}; }
    [[noreturn]] void error(const QString& msg) const { throw CompileError{msg, pos(), QString()}; }
    [[noreturn]] void errorAt(const QString& msg, Pos p) const { throw CompileError{msg, p, QString()}; }
    bool isKw(const char* kw) const { return cur().t == T::Ident && cur().up == QLatin1String(kw); }
    bool isSym(const char* s) const { return cur().t == T::Sym && cur().s == QLatin1String(s); }
    bool acceptKw(const char* kw)
    {
        if (!isKw(kw)) return false;
        ++m_i;
        return true;
    }
    bool acceptSym(const char* s)
    {
        if (!isSym(s)) return false;
        ++m_i;
        return true;
    }
    void expectKw(const char* kw)
    {
        if (!acceptKw(kw)) error(QStringLiteral("Ожидается '%1'").arg(QString::fromLatin1(kw).toLower()));
    }
    void expectSym(const char* s)
    {
        if (!acceptSym(s)) error(QStringLiteral("Ожидается '%1'").arg(QLatin1String(s)));
    }
    QString ident()
    {
        if (cur().t != T::Ident) error(QStringLiteral("Ожидается идентификатор"));
        return m_toks[m_i++].s;
    }
    static bool reserved(const QString& up)
    {
        // Words that cannot be used as a name in an expression and that end a var, const or type
        // section. Section words such as IMPLEMENTATION are not among them and are tested
        // separately where they matter.
        static const QSet<QString> r = {QStringLiteral("BEGIN"), QStringLiteral("END"), QStringLiteral("IF"), QStringLiteral("THEN"), QStringLiteral("ELSE"),
                                        QStringLiteral("WHILE"), QStringLiteral("DO"), QStringLiteral("FOR"), QStringLiteral("TO"), QStringLiteral("DOWNTO"),
                                        QStringLiteral("REPEAT"), QStringLiteral("UNTIL"), QStringLiteral("CASE"), QStringLiteral("OF"), QStringLiteral("VAR"),
                                        QStringLiteral("CONST"), QStringLiteral("TYPE"), QStringLiteral("PROCEDURE"), QStringLiteral("FUNCTION"),
                                        QStringLiteral("TRY"), QStringLiteral("EXCEPT"), QStringLiteral("FINALLY"), QStringLiteral("RAISE"),
                                        QStringLiteral("WITH"), QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("NOT"), QStringLiteral("XOR"),
                                        QStringLiteral("DIV"), QStringLiteral("MOD"), QStringLiteral("SHL"), QStringLiteral("SHR"), QStringLiteral("IN"),
                                        QStringLiteral("IS"), QStringLiteral("AS"), QStringLiteral("USES"), QStringLiteral("NIL"), QStringLiteral("ARRAY"),
                                        QStringLiteral("SET"), QStringLiteral("ON")};
        return r.contains(up);
    }

    // Declarations.
    void parseUses();
    void parseDeclarations(bool global);
    void parseVarSection(bool global);
    void parseConstSection(bool global);
    void parseTypeSection();
    void parseRoutine();
    TypeP parseType();
    void parseParams(std::vector<ParamDecl>& out);
    LocalSym declareVar(const QString& name, const TypeP& t, bool global, Pos p);
    LocalSym hiddenVar(const TypeP& t);
    Variant constValue(Node* n, Pos p);

    // Statements.
    StmtP parseStatement();
    void parseStatementList(std::vector<StmtP>& out, std::initializer_list<const char*> enders);
    StmtP parseCompound();

    // Expressions.
    NodeP parseExpr();
    NodeP parseSimple();
    NodeP parseTerm();
    NodeP parseFactor();
    NodeP parseDesignator();
    NodeP parseSetCtor();
    void parseArgs(std::vector<NodeP>& args);
    NodeP resolveName(const QString& name, Pos p, bool parensFollow);
    NodeP varNode(const LocalSym& ls);
    // High(T) or Low(T) of an ordinal type name as a constant (the "(" is
    // the current token); null when the argument is no such type.
    NodeP highLowOfType(const QString& up);

public:
    NodeP resolveLate(LateNode* ln, bool final);
};

NodeP Parser::varNode(const LocalSym& ls)
{
    if (ls.isConst) return std::make_unique<ConstNode>(ls.cval);
    if (ls.global) return std::make_unique<GlobalVar>(ls.p, ls.type);
    return std::make_unique<LocalVar>(ls.slot, ls.type);
}

// Makes storage for a variable and enters its name. Outside routines the storage is a new element
// of the script's globals, inside one it is the next slot of the frame.
LocalSym Parser::declareVar(const QString& name, const TypeP& t, bool global, Pos p)
{
    const QString up = name.toUpper();
    LocalSym ls;
    ls.type = t;
    if (global) {
        auto it = m_s->syms.find(up);
        if (it != m_s->syms.end() && it->k == Sym::Var && !it->scriptDeclared) {
            // A variable added from outside before compiling: the script's declaration types it.
            it->type = t;
            it->scriptDeclared = true;
            ls.global = true;
            ls.p = it->var;
            // A value the program gave the variable beforehand is kept and only converted to the
            // declared type; the default is used when it is still empty.
            if (it->var->IsEmpty()) *it->var = DefaultValue(t.get());
            else *it->var = Coerce(t.get(), *it->var);
            return ls;
        }
        // Only names the script itself declared clash. A registered function or constant of the
        // same name is replaced by the variable for this script.
        if (it != m_s->syms.end() && it->scriptDeclared) errorAt(QStringLiteral("Повторное объявление идентификатора '%1'").arg(name), p);
        m_s->globals.push_back(DefaultValue(t.get()));
        Sym s;
        s.k = Sym::Var;
        // The address of the new element goes into symbols and nodes, so globals must be a
        // container that does not move its elements when it grows.
        s.var = &m_s->globals.back();
        s.type = t;
        s.scriptDeclared = true;
        m_s->syms.insert(up, s);
        ls.global = true;
        ls.p = s.var;
        return ls;
    }
    if (m_scopes.back().contains(up)) errorAt(QStringLiteral("Повторное объявление идентификатора '%1'").arg(name), p);
    ls.slot = m_fn->frameSize++;
    // Notes the type with the slot, so that the variable can be given its starting value at each
    // call, also in recursion.
    m_fn->localInits.emplace_back(ls.slot, t);
    m_scopes.back().insert(up, ls);
    return ls;
}

// Storage without a name, for a with-object or a caught exception. It is not entered in a scope,
// so script code cannot reach it by accident; the handler adds the name itself.
LocalSym Parser::hiddenVar(const TypeP& t)
{
    LocalSym ls;
    ls.type = t;
    if (m_fn) {
        ls.slot = m_fn->frameSize++;
        m_fn->localInits.emplace_back(ls.slot, t);
    } else {
        m_s->globals.push_back(Variant());
        ls.global = true;
        ls.p = &m_s->globals.back();
    }
    return ls;
}

Variant Parser::constValue(Node* n, Pos p)
{
    // Evaluated without a frame, so constants can use other constants and functions but no locals.
    // Errors raised on the way are reported as compile errors at position p.
    Ctx c{m_s, nullptr, nullptr};
    try {
        return n->eval(c);
    } catch (const Exception& e) {
        errorAt(QStringLiteral("Ожидается константное выражение (%1)").arg(e.Message()), p);
    }
}

void Parser::parseProgram()
{
    if (acceptKw("PROGRAM")) {
        ident();
        expectSym(";");
    } else if (acceptKw("UNIT")) {
        ident();
        expectSym(";");
    }
    // In the interface part of a unit, parseRoutine stops after a routine's header; the bodies
    // follow in the implementation part and are matched by name.
    m_interface = acceptKw("INTERFACE");
    if (isKw("USES")) parseUses();
    parseDeclarations(true);
    m_interface = false;
    if (acceptKw("IMPLEMENTATION")) {
        if (isKw("USES")) parseUses();
        parseDeclarations(true);
    }
    if (acceptKw("INITIALIZATION")) {
        auto blk = std::make_unique<BlockStmt>();
        blk->pos = pos();
        blk->unit = m_unit;
        parseStatementList(blk->list, {"END", "FINALIZATION"});
        if (acceptKw("FINALIZATION")) {
            std::vector<StmtP> dummy;
            parseStatementList(dummy, {"END"});
        }
        expectKw("END");
        // Used units are parsed while their "uses" is read, so their blocks enter this list before
        // the block of the text that uses them.
        m_s->mains.push_back(std::move(blk));
    } else if (isKw("BEGIN")) {
        StmtP main = parseCompound();
        m_s->mains.push_back(std::move(main));
    } else if (!acceptKw("END") && cur().t != T::End) {
        error(QStringLiteral("Ожидается 'begin'"));
    }
    if (cur().t != T::End && !acceptSym(".")) error(QStringLiteral("Ожидается '.'"));
}

void Parser::parseUses()
{
    expectKw("USES");
    while (true) {
        const Pos p = pos();
        QString name;
        if (cur().t == T::Str) name = m_toks[m_i++].s;
        else {
            name = ident();
            while (acceptSym(".")) name += u'.' + ident();
            if (acceptKw("IN")) {
                if (cur().t != T::Str) error(QStringLiteral("Ожидается строка"));
                name = m_toks[m_i++].s;
            } else if (!name.contains(u'.')) {
                // A unit named without a path or extension gets ".pas", so "uses Tools" and "uses
                // 'Tools.pas'" mean the same unit and it is read once.
                name += QStringLiteral(".pas");
            }
        }
        static const QStringList systemUnits = {QStringLiteral("SysUtils.pas"), QStringLiteral("Classes.pas"), QStringLiteral("Math.pas"),
                                                QStringLiteral("StrUtils.pas"), QStringLiteral("DateUtils.pas"), QStringLiteral("Variants.pas"),
                                                QStringLiteral("DB.pas"), QStringLiteral("Windows.pas"), QStringLiteral("System.pas"),
                                                QStringLiteral("IniFiles.pas"), QStringLiteral("Contnrs.pas")};
        // The run-time library is built in: its units need no text.
        if (systemUnits.contains(name, Qt::CaseInsensitive)) {
        } else if (!m_s->unitNames.contains(name, Qt::CaseInsensitive)) {
            QString text;
            bool ok = false;
            QString err;
            try {
                // The text comes from the program. An exception while fetching it is turned into a
                // compile error at the unit's name, so the user sees which "uses" entry failed.
                if (m_s->self->OnGetUnit) ok = m_s->self->OnGetUnit(m_s->self, name, text);
            } catch (const Exception& e) {
                err = e.Message();
            } catch (const std::exception& e) {
                err = QString::fromUtf8(e.what());
            }
            if (!err.isEmpty()) errorAt(err, p);
            if (!ok) errorAt(QStringLiteral("Модуль '%1' не найден").arg(name), p);
            // Entered before the unit is parsed. When two units use each other, the second request
            // finds the name here and is skipped instead of recursing without end.
            m_s->unitNames.append(name);
            const int unitIdx = int(m_s->unitNames.size()) - 1;
            Parser sub(m_s, text, unitIdx);
            try {
                sub.parseProgram();
                // A unit's open names are settled right after its own text, so a unit can refer to
                // what it and earlier units declare but not to what the using program declares
                // later.
                for (LateNode* ln : sub.lates) sub.resolveLate(ln, true);
            } catch (CompileError& e) {
                // Only the innermost unit puts its name on the error; an outer one finds it filled
                // in and leaves it.
                if (e.unit.isEmpty()) e.unit = name;
                throw;
            }
        }
        if (!acceptSym(",")) break;
    }
    expectSym(";");
}

void Parser::parseDeclarations(bool global)
{
    while (true) {
        if (isKw("VAR")) parseVarSection(global);
        else if (isKw("CONST")) parseConstSection(global);
        else if (isKw("TYPE")) parseTypeSection();
        else if (global && (isKw("PROCEDURE") || isKw("FUNCTION"))) parseRoutine();
        else if (!global && (isKw("PROCEDURE") || isKw("FUNCTION"))) error(QStringLiteral("Вложенные процедуры не поддерживаются"));
        else if (global && isKw("USES")) parseUses();
        else break;
    }
}

void Parser::parseVarSection(bool global)
{
    expectKw("VAR");
    // The two section words are tested apart because they are no reserved words; without this they
    // would be read as the name of the next variable.
    while (cur().t == T::Ident && !reserved(cur().up) && cur().up != QLatin1String("IMPLEMENTATION") && cur().up != QLatin1String("INITIALIZATION")) {
        std::vector<std::pair<QString, Pos>> names;
        do {
            const Pos p = pos();
            names.emplace_back(ident(), p);
        } while (acceptSym(","));
        TypeP t = VariantType();
        if (acceptSym(":")) t = parseType();
        NodeP init;
        if (acceptSym("=")) init = parseExpr();
        expectSym(";");
        for (auto& [n, p] : names) {
            LocalSym ls = declareVar(n, t, global, p);
            if (init) {
                // The starting value is worked out while compiling. For a local it is kept with
                // the slot in localValues, for a global it is stored at once.
                if (global) *ls.p = Coerce(t.get(), constValue(init.get(), p));
                else m_fn->localValues.emplace_back(ls.slot, Coerce(t.get(), constValue(init.get(), p)));
            }
        }
    }
}

void Parser::parseConstSection(bool global)
{
    expectKw("CONST");
    while (cur().t == T::Ident && !reserved(cur().up) && cur().up != QLatin1String("IMPLEMENTATION")) {
        const Pos p = pos();
        const QString name = ident();
        TypeP t;
        if (acceptSym(":")) t = parseType();
        expectSym("=");
        Variant v;
        if (t && (t->kind == TK::Array) && isSym("(")) {
            // Typed array constant: (a, b, c)
            ++m_i;
            // The array starts with the defaults of its type, so a short list leaves the rest at
            // them: array[1..3] of Integer = (7, 8) holds 7, 8, 0. Elements are counted from the
            // declared lower bound; too many are an error.
            v = DefaultValue(t.get());
            int k = t->lo[0];
            while (!isSym(")")) {
                const Pos ep = pos();
                NodeP e = parseExpr();
                if (k > t->hi[0]) errorAt(QStringLiteral("Слишком много элементов"), ep);
                v.At(k++) = t->elem ? Coerce(t->elem.get(), constValue(e.get(), ep)) : constValue(e.get(), ep);
                if (!acceptSym(",")) break;
            }
            expectSym(")");
        } else {
            NodeP e = parseExpr();
            v = constValue(e.get(), p);
            if (t) v = Coerce(t.get(), v);
        }
        expectSym(";");
        const QString up = name.toUpper();
        if (global) {
            Sym s;
            s.k = Sym::Const;
            s.cval = v;
            s.type = t ? t : VariantType();
            s.scriptDeclared = true;
            m_s->syms.insert(up, s);
        } else {
            LocalSym ls;
            ls.isConst = true;
            ls.cval = v;
            m_scopes.back().insert(up, ls);
        }
    }
}

void Parser::parseTypeSection()
{
    expectKw("TYPE");
    while (cur().t == T::Ident && !reserved(cur().up)) {
        const QString name = ident();
        expectSym("=");
        TypeP t = parseType();
        expectSym(";");
        // A type written out on the spot gets the declared name, which pickByType and the messages
        // use. An alias of a named type keeps the original's name.
        if (t->name.isEmpty() || t->kind == TK::Enum) {
            auto copy = std::make_shared<TypeInfo>(*t);
            if (t->kind != TK::Enum) copy->name = name;
            else copy->name = name;
            t = copy;
        }
        Sym s;
        s.k = Sym::Type;
        s.type = t;
        s.scriptDeclared = true;
        m_s->syms.insert(name.toUpper(), s);
    }
}

TypeP Parser::parseType()
{
    // The names of an enumeration become constants of the whole script, numbered from 0: (Red,
    // Green, Blue) gives 0, 1, 2 and the bounds 0..2. They are entered even when the enumeration
    // stands inside a var section.
    if (isSym("(")) {  // enumeration
        ++m_i;
        auto t = std::make_shared<TypeInfo>();
        t->kind = TK::Enum;
        int k = 0;
        do {
            const QString n = ident();
            t->enumNames.append(n);
            Sym s;
            s.k = Sym::Const;
            s.cval = Variant(k++);
            s.type = t;
            s.scriptDeclared = true;
            m_s->syms.insert(n.toUpper(), s);
        } while (acceptSym(","));
        expectSym(")");
        t->lo[0] = 0;
        t->hi[0] = k - 1;
        return t;
    }
    if (acceptKw("ARRAY")) {
        auto t = std::make_shared<TypeInfo>();
        if (acceptSym("[")) {
            t->kind = TK::Array;
            int d = 0;
            do {
                if (d >= 2) error(QStringLiteral("Массивы больше чем с двумя измерениями не поддерживаются"));
                const Pos p = pos();
                NodeP lo = parseSimple();
                if (acceptSym("..")) {
                    NodeP hi = parseSimple();
                    // Bounds are constant expressions and may be characters, which count by their
                    // code: array['A'..'C'] gets 65..67.
                    t->lo[d] = int(indexValue(constValue(lo.get(), p)));
                    t->hi[d] = int(indexValue(constValue(hi.get(), p)));
                } else {
                    // array[TEnum]
                    auto* late = dynamic_cast<ConstNode*>(lo.get());
                    (void)late;
                    error(QStringLiteral("Ожидается '..'"));
                }
                // The difference is taken in 64 bits, since the distance between two int bounds
                // may not fit an int. The limit keeps a typing error from allocating an enormous
                // array.
                if (t->hi[d] < t->lo[d] || int64_t(t->hi[d]) - t->lo[d] > 10000000) errorAt(QStringLiteral("Недопустимые границы массива"), p);
                ++d;
            } while (acceptSym(","));
            t->dims = d;
            expectSym("]");
        } else {
            t->kind = TK::DynArray;
        }
        expectKw("OF");
        if (acceptKw("CONST")) t->elem = VariantType();
        else t->elem = parseType();
        return t;
    }
    if (acceptKw("SET")) {
        expectKw("OF");
        auto t = std::make_shared<TypeInfo>();
        t->kind = TK::Set;
        t->elem = parseType();
        return t;
    }
    if (acceptKw("RECORD")) error(QStringLiteral("Записи (record) не поддерживаются"));
    // Subrange of integers or a named type.
    if (cur().t == T::Int || isSym("-")) {
        parseSimple();
        expectSym("..");
        parseSimple();
        // A subrange is treated as a plain Integer: the two bounds are parsed but not kept, so
        // values are not checked against them.
        return StdType(QStringLiteral("INTEGER"));
    }
    const Pos p = pos();
    QString name = ident();
    // A unit prefix is dropped, as symbols of all units share one table: in "SysUtils.TDateTime"
    // only the last part is looked up.
    while (isSym(".") && peek().t == T::Ident) {
        ++m_i;
        name = ident();
    }
    const QString up = name.toUpper();
    if (up == QLatin1String("STRING") && acceptSym("[")) {
        parseExpr();
        // A declared text length, as in String[20], is read over; the text can grow beyond it.
        expectSym("]");
    }
    // Standard names come first, so a script cannot give one of them another meaning in a
    // declaration. Then come the script's own types and last the registered classes.
    if (TypeP t = StdType(up)) return t;
    auto it = m_s->syms.constFind(up);
    if (it != m_s->syms.cend() && it->k == Sym::Type) return it->type;
    if (it != m_s->syms.cend() && it->k == Sym::Class) {
        auto t = std::make_shared<TypeInfo>();
        t->kind = TK::Object;
        t->name = it->cls->Name();
        return t;
    }
    if (TfsClassVariable* cls = m_s->findClass(up)) {
        auto t = std::make_shared<TypeInfo>();
        t->kind = TK::Object;
        t->name = cls->Name();
        return t;
    }
    if (acceptSym("..")) {  // subrange of constants
        parseSimple();
        return StdType(QStringLiteral("INTEGER"));
    }
    // The host's colour type (clRed, grid cell backgrounds) when the script
    // declares no TColor of its own: an integer.
    if (up == QLatin1String("TCOLOR")) return StdType(QStringLiteral("INTEGER"));
    errorAt(QStringLiteral("Неизвестный тип '%1'").arg(name), p);
}

// Parameters declared together, as in "a, b: Integer = 0", become separate entries with the same
// type, passing mode and default. A routine may have no parentheses at all.
void Parser::parseParams(std::vector<ParamDecl>& out)
{
    if (!acceptSym("(")) return;
    while (!isSym(")")) {
        bool isVar = false, isConst = false, isOut = false;
        if (acceptKw("VAR")) isVar = true;
        else if (acceptKw("CONST")) isConst = true;
        else if (acceptKw("OUT")) isOut = true;
        std::vector<QString> names;
        do names.push_back(ident());
        while (acceptSym(","));
        TypeP t = VariantType();
        if (acceptSym(":")) t = parseType();
        Variant def;
        bool hasDef = false;
        if (acceptSym("=")) {
            const Pos p = pos();
            NodeP e = parseExpr();
            def = constValue(e.get(), p);
            hasDef = true;
        }
        for (auto& n : names) {
            ParamDecl pd;
            pd.name = n;
            pd.type = t;
            pd.isVar = isVar;
            pd.isConst = isConst;
            pd.isOut = isOut;
            pd.hasDefault = hasDef;
            // The default is converted to the parameter's type once, here, because prepareArgs
            // later passes it on unchanged.
            pd.def = hasDef ? Coerce(t.get(), def) : Variant();
            out.push_back(pd);
        }
        if (!acceptSym(";")) break;
    }
    expectSym(")");
}

void Parser::parseRoutine()
{
    const bool isFunc = isKw("FUNCTION");
    ++m_i;
    const Pos p = pos();
    const QString name = ident();
    const QString up = name.toUpper();
    std::vector<ParamDecl> params;
    parseParams(params);
    TypeP result;
    if (isFunc) {
        if (acceptSym(":")) result = parseType();
        else result = VariantType();
    }
    expectSym(";");
    // A routine announced earlier, by "forward" or in an interface part, keeps its FuncDef. Calls
    // already compiled hold a pointer to it, so the body must be added to that object and not to a
    // new one.
    FuncDef* f = nullptr;
    auto it = m_s->syms.find(up);
    if (it != m_s->syms.end() && it->k == Sym::Func && it->scriptDeclared && !it->fn->defined) {
        f = it->fn;
    } else {
        if (it != m_s->syms.end() && it->scriptDeclared) errorAt(QStringLiteral("Повторное объявление идентификатора '%1'").arg(name), p);
        m_s->funcs.push_back(std::make_unique<FuncDef>());
        f = m_s->funcs.back().get();
        Sym s;
        s.k = Sym::Func;
        s.fn = f;
        s.scriptDeclared = true;
        m_s->syms.insert(up, s);
    }
    f->name = name;
    f->params = params;
    f->result = result;
    f->pos = p;
    f->unit = m_unit;
    f->minArgs = 0;
    // The number of arguments a call must give at least: for (a, b: Integer; c: Integer = 0) it is
    // 2. The result counts too low a minimum when a parameter without default follows one with a
    // default, so prepareArgs checks by position as well.
    for (auto& pd : params)
        if (!pd.hasDefault) ++f->minArgs;
    if (acceptKw("FORWARD")) {
        expectSym(";");
        return;
    }
    if (m_interface) return;
    // Body.
    FuncDef* saved = m_fn;
    m_fn = f;
    f->frameSize = 0;
    f->localInits.clear();
    f->localValues.clear();
    m_scopes.emplace_back();
    // The frame starts with the parameters in order, so the arguments of a call land in slots 0,
    // 1, 2 and so on. The result follows and then the locals; changing this order would break the
    // passing of arguments.
    for (auto& pd : params) {
        LocalSym ls;
        ls.slot = f->frameSize++;
        ls.type = pd.type;
        m_scopes.back().insert(pd.name.toUpper(), ls);
    }
    if (result) {
        LocalSym ls;
        ls.slot = f->frameSize++;
        ls.type = result;
        f->resultSlot = ls.slot;
        f->localInits.emplace_back(ls.slot, result);
        m_scopes.back().insert(QStringLiteral("RESULT"), ls);
        // The name stands for the same slot as Result. When it is followed by "(", resolveName
        // passes it over so that it means a recursive call.
        m_scopes.back().insert(up, ls);  // assignment to the function's name
    }
    // Set before the body is parsed, so the body sees the routine as existing, and a second body
    // under the same name is refused as a duplicate.
    f->defined = true;
    parseDeclarations(false);
    f->body = parseCompound();
    expectSym(";");
    // The scope is about to be dropped, so the names with their slots are kept on the routine for
    // enterFrame. Constants are left out, as they have no slot.
    f->frameNames.clear();
    for (auto it = m_scopes.back().cbegin(); it != m_scopes.back().cend(); ++it)
        if (!it->global && !it->isConst) f->frameNames.insert(it.key(), {it->slot, it->type});
    m_scopes.pop_back();
    m_fn = saved;
}

// ---------------------------------------------------------- statements -----

StmtP Parser::parseCompound()
{
    const Pos p = pos();
    expectKw("BEGIN");
    auto b = std::make_unique<BlockStmt>();
    b->pos = p;
    b->unit = m_unit;
    if (!m_fn) m_s->execRows[m_unit].insert(p.row);  // a main block stops on its "begin"
    parseStatementList(b->list, {"END"});
    expectKw("END");
    return b;
}

// Reads statements up to one of the closing words and leaves that word for the caller, who knows
// what has to follow. The last statement needs no semicolon, and repeated semicolons are skipped.
void Parser::parseStatementList(std::vector<StmtP>& out, std::initializer_list<const char*> enders)
{
    auto atEnd = [&] {
        if (cur().t == T::End) return true;
        for (const char* e : enders)
            if (isKw(e)) return true;
        return false;
    };
    while (!atEnd()) {
        if (acceptSym(";")) continue;
        StmtP s = parseStatement();
        if (s) out.push_back(std::move(s));
        if (atEnd()) break;
        if (!acceptSym(";")) error(QStringLiteral("Ожидается ';'"));
    }
}

StmtP Parser::parseStatement()
{
    const Pos p = pos();
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(m_stmtDepth);
    // Bounds the recursion of nested statements so that a deeply nested text ends with an error
    // instead of exhausting the stack.
    if (m_stmtDepth > 200) error(QStringLiteral("Слишком глубокая вложенность операторов"));
    StmtP result;
    // Stamps the statement with the position where it began, not where parsing ended, and records
    // its row as one on which execution can stop.
    auto finish = [&](StmtP s) {
        s->pos = p;
        s->unit = m_unit;
        m_s->execRows[m_unit].insert(p.row);
        return s;
    };
    // An empty statement yields null and consumes nothing, so the caller still finds the semicolon
    // or the closing word.
    if (cur().t == T::Sym && cur().s == QLatin1String(";")) return nullptr;
    if (isKw("END") || isKw("UNTIL") || isKw("ELSE") || isKw("EXCEPT") || isKw("FINALLY")) return nullptr;
    if (isKw("BEGIN")) return finish(parseCompound());
    if (acceptKw("IF")) {
        auto s = std::make_unique<IfStmt>();
        s->cond = parseExpr();
        expectKw("THEN");
        s->then = parseStatement();
        // The inner statement is parsed completely before this test, so an "else" belongs to the
        // nearest "if" that has none yet.
        if (acceptKw("ELSE")) s->els = parseStatement();
        return finish(std::move(s));
    }
    if (acceptKw("WHILE")) {
        auto s = std::make_unique<WhileStmt>();
        s->cond = parseExpr();
        expectKw("DO");
        s->body = parseStatement();
        return finish(std::move(s));
    }
    if (acceptKw("REPEAT")) {
        auto s = std::make_unique<RepeatStmt>();
        parseStatementList(s->list, {"UNTIL"});
        expectKw("UNTIL");
        s->cond = parseExpr();
        return finish(std::move(s));
    }
    if (acceptKw("FOR")) {
        auto s = std::make_unique<ForStmt>();
        const Pos vp = pos();
        s->var = parseDesignator();
        // The loop variable is parsed like any designator, so a form that cannot be assigned, such
        // as a call of a known function, is refused while compiling.
        if (!s->var->lvalue()) errorAt(QStringLiteral("Ожидается переменная"), vp);
        expectSym(":=");
        s->from = parseExpr();
        if (acceptKw("DOWNTO")) s->down = true;
        else expectKw("TO");
        s->to = parseExpr();
        expectKw("DO");
        s->body = parseStatement();
        return finish(std::move(s));
    }
    if (acceptKw("CASE")) {
        auto s = std::make_unique<CaseStmt>();
        s->sel = parseExpr();
        expectKw("OF");
        while (!isKw("END") && !isKw("ELSE")) {
            if (acceptSym(";")) continue;
            CaseStmt::Branch br;
            do {
                NodeP a = parseExpr();
                NodeP b;
                // A second expression after ".." makes the label a range; without it b stays null,
                // which CaseStmt takes as a single value.
                if (acceptSym("..")) b = parseExpr();
                br.labels.emplace_back(std::move(a), std::move(b));
            } while (acceptSym(","));
            expectSym(":");
            br.body = parseStatement();
            s->branches.push_back(std::move(br));
            if (!acceptSym(";")) break;
        }
        if (acceptKw("ELSE")) {
            s->hasElse = true;
            parseStatementList(s->els, {"END"});
        }
        expectKw("END");
        return finish(std::move(s));
    }
    if (acceptKw("TRY")) {
        std::vector<StmtP> body;
        parseStatementList(body, {"EXCEPT", "FINALLY"});
        if (acceptKw("FINALLY")) {
            auto s = std::make_unique<TryFinallyStmt>();
            s->body = std::move(body);
            parseStatementList(s->fin, {"END"});
            expectKw("END");
            return finish(std::move(s));
        }
        expectKw("EXCEPT");
        auto s = std::make_unique<TryExceptStmt>();
        s->body = std::move(body);
        if (isKw("ON")) {
            while (acceptKw("ON")) {
                TryExceptStmt::Handler h;
                QString first = ident();
                QString clsName = first;
                // The scope exists even for a handler without a variable, so it can be removed the
                // same way in both cases. It hides an outer variable of the same name for this one
                // handler.
                m_scopes.emplace_back();
                if (acceptSym(":")) {
                    clsName = ident();
                    LocalSym ls = hiddenVar(std::make_shared<TypeInfo>(TypeInfo{TK::Object, clsName, 0, {0, 0}, {0, 0}, nullptr, {}}));
                    m_scopes.back().insert(first.toUpper(), ls);
                    h.varNode = varNode(ls);
                    h.var = h.varNode.get();
                }
                h.cls = clsName.toUpper();
                expectKw("DO");
                if (m_fn == nullptr) {
                    // In the main block the handler's name lives in a scope of its own.
                }
                h.stmt = parseStatement();
                m_scopes.pop_back();
                s->handlers.push_back(std::move(h));
                acceptSym(";");
            }
            if (acceptKw("ELSE")) parseStatementList(s->els, {"END"});
        } else {
            parseStatementList(s->els, {"END"});
        }
        expectKw("END");
        return finish(std::move(s));
    }
    if (acceptKw("RAISE")) {
        auto s = std::make_unique<RaiseStmt>();
        // A "raise" directly before a closing word or a semicolon has no expression and passes the
        // current exception on.
        if (!isSym(";") && !isKw("END") && !isKw("ELSE") && !isKw("EXCEPT") && !isKw("FINALLY") && !isKw("UNTIL")) s->e = parseExpr();
        return finish(std::move(s));
    }
    if (acceptKw("WITH")) {
        auto s = std::make_unique<WithStmt>();
        size_t pushed = 0;
        do {
            NodeP e = parseExpr();
            LocalSym ls = hiddenVar(VariantType());
            s->binds.emplace_back(varNode(ls), std::move(e));
            // Entered before the next object is parsed, so in "with A, B do" the name B may
            // already be a member of A. The body sees all of them, and the count in pushed takes
            // them off again afterwards.
            m_with.push_back(WithEntry{ls});
            ++pushed;
        } while (acceptSym(","));
        expectKw("DO");
        s->body = parseStatement();
        m_with.resize(m_with.size() - pushed);
        return finish(std::move(s));
    }
    if (acceptKw("BREAK")) {
        auto s = std::make_unique<BreakStmt>();
        s->f = Flow::Break;
        return finish(std::move(s));
    }
    if (acceptKw("CONTINUE")) {
        auto s = std::make_unique<BreakStmt>();
        s->f = Flow::Continue;
        return finish(std::move(s));
    }
    if (acceptKw("EXIT")) {
        auto s = std::make_unique<ExitStmt>();
        if (acceptSym("(")) {
            if (!isSym(")")) s->value = parseExpr();
            expectSym(")");
        }
        return finish(std::move(s));
    }
    // Write and Writeln are handled by the parser because of their "value:width:digits" form,
    // which ordinary arguments do not have. A symbol of that name in the script takes precedence.
    if ((isKw("WRITE") || isKw("WRITELN")) && !m_s->syms.contains(cur().up)) {
        auto s = std::make_unique<WriteStmt>();
        s->newline = cur().up == QLatin1String("WRITELN");
        ++m_i;
        if (acceptSym("(")) {
            while (!isSym(")")) {
                WriteStmt::Item it;
                it.e = parseExpr();
                if (acceptSym(":")) {
                    it.width = parseExpr();
                    if (acceptSym(":")) it.prec = parseExpr();
                }
                s->items.push_back(std::move(it));
                if (!acceptSym(",")) break;
            }
            expectSym(")");
        }
        return finish(std::move(s));
    }
    // Inc and Dec change their first argument in place and so become a statement of their own.
    // Without a following "(" the word is treated as an ordinary name.
    if ((isKw("INC") || isKw("DEC")) && peek().t == T::Sym && peek().s == QLatin1String("(") && !m_s->syms.contains(cur().up)) {
        auto s = std::make_unique<IncStmt>();
        s->dec = cur().up == QLatin1String("DEC");
        m_i += 2;
        const Pos vp = pos();
        s->var = parseDesignator();
        if (!s->var->lvalue()) errorAt(QStringLiteral("Ожидается переменная"), vp);
        if (acceptSym(",")) s->by = parseExpr();
        expectSym(")");
        return finish(std::move(s));
    }
    // Assignment or call.
    NodeP d = parseDesignator();
    if (acceptSym(":=")) {
        if (!d->lvalue()) errorAt(QStringLiteral("Левой части нельзя присвоить значение"), p);
        NodeP r = parseExpr();
        // x := x + y on a plain variable: append in place when both are strings.
        auto* bin = dynamic_cast<BinNode*>(r.get());
        // Compares slots or storage addresses, not spelling. Two nodes of different kinds are
        // never the same variable.
        auto sameVar = [&](Node* a, Node* b) {
            auto* la = dynamic_cast<LocalVar*>(a);
            auto* lb = dynamic_cast<LocalVar*>(b);
            if (la && lb) return la->slot == lb->slot;
            auto* ga = dynamic_cast<GlobalVar*>(a);
            auto* gb = dynamic_cast<GlobalVar*>(b);
            return ga && gb && ga->p == gb->p;
        };
        const TypeInfo* dt = nullptr;
        if (auto* lv = dynamic_cast<LocalVar*>(d.get())) dt = lv->t.get();
        else if (auto* gv = dynamic_cast<GlobalVar*>(d.get())) dt = gv->t.get();
        if (bin && bin->op == Op::Add && dt && (dt->kind == TK::String || dt->kind == TK::Variant) && sameVar(d.get(), bin->l.get())) {
            auto s = std::make_unique<AppendStmt>();
            s->l = std::move(d);
            s->r = std::move(bin->r);
            return finish(std::move(s));
        }
        auto s = std::make_unique<AssignStmt>();
        const TypeInfo* lt = nullptr;
        if (auto* lv = dynamic_cast<LocalVar*>(d.get())) lt = lv->t.get();
        else if (auto* gv = dynamic_cast<GlobalVar*>(d.get())) lt = gv->t.get();
        pickByType(r, lt);
        // Narrow integers (Byte, Cardinal...) take the general path, which wraps them.
        if (lt && lt->bits == 0 && (lt->kind == TK::Integer || lt->kind == TK::Int64 || lt->kind == TK::Double || lt->kind == TK::Boolean || lt->kind == TK::Variant))
            s->kind = lt->kind;
        s->l = std::move(d);
        s->r = std::move(r);
        return finish(std::move(s));
    }
    auto s = std::make_unique<ExprStmt>();
    s->e = std::move(d);
    return finish(std::move(s));
}

// --------------------------------------------------------- expressions -----

static Op relOp(const QString& s, bool& ok)
{
    ok = true;
    if (s == QLatin1String("=")) return Op::Eq;
    if (s == QLatin1String("<>")) return Op::Ne;
    if (s == QLatin1String("<")) return Op::Lt;
    if (s == QLatin1String("<=")) return Op::Le;
    if (s == QLatin1String(">")) return Op::Gt;
    if (s == QLatin1String(">=")) return Op::Ge;
    ok = false;
    return Op::Eq;
}

static NodeP fold(NodeP n)
{
    // Constant folding of operators over constants.
    auto* b = dynamic_cast<BinNode*>(n.get());
    if (b && b->l->isConst() && b->r->isConst()) {
        // The context is empty, without a script or a frame. That is enough because both operands
        // are constants and the operators do not use the context.
        Ctx c{nullptr, nullptr, nullptr};
        try {
            // 2 * 3 becomes the constant 6. If the evaluation raises, as with 1 div 0, the node is
            // left as it was, so the error appears when the statement runs and can be caught by
            // the script.
            auto k = std::make_unique<ConstNode>(b->eval(c));
            k->pos = n->pos;
            return k;
        } catch (...) {
        }
    }
    return n;
}

NodeP Parser::parseExpr()
{
    const Pos p = pos();
    // Nesting is bounded so that no text can exhaust the stack.
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(m_exprDepth);
    if (m_exprDepth > 200) error(QStringLiteral("Слишком сложное выражение"));
    // Comparisons bind weakest, so parts joined by "and" or "or" need parentheses around each
    // comparison: "a = 1 and b = 2" is read as "a = (1 and b) = 2". Several comparisons in a row
    // are taken from left to right.
    NodeP l = parseSimple();
    while (true) {
        bool ok = false;
        Op op = Op::Eq;
        if (cur().t == T::Sym) op = relOp(cur().s, ok);
        if (ok) {
            ++m_i;
            auto b = makeBin(op);
            b->pos = p;
            b->l = std::move(l);
            b->r = parseSimple();
            l = fold(std::move(b));
        } else if (acceptKw("IN")) {
            auto n = std::make_unique<InNode>();
            n->pos = p;
            n->l = std::move(l);
            n->r = parseSimple();
            l = std::move(n);
        } else if (isKw("IS") || isKw("AS")) {
            const bool as = cur().up == QLatin1String("AS");
            ++m_i;
            auto n = std::make_unique<IsNode>();
            n->pos = p;
            n->as = as;
            n->e = std::move(l);
            n->cls = ident().toUpper();
            l = std::move(n);
        } else {
            break;
        }
    }
    return l;
}

NodeP Parser::parseSimple()
{
    const Pos p = pos();
    NodeP l;
    if (acceptSym("-")) {
        auto n = std::make_unique<NegNode>();
        n->pos = p;
        // The sign covers the whole first term: -a * b is -(a * b), and in -a + b it belongs to a
        // alone.
        n->e = parseTerm();
        // Negative numbers have to be constants themselves, so that -1 can serve in a constant set
        // and in further folding.
        if (n->e->isConst()) {
            Ctx c{nullptr, nullptr, nullptr};
            l = std::make_unique<ConstNode>(n->eval(c));
        } else {
            l = std::move(n);
        }
    } else {
        acceptSym("+");
        l = parseTerm();
    }
    while (true) {
        Op op;
        bool shortc = false;
        if (isSym("+")) op = Op::Add;
        else if (isSym("-")) op = Op::Sub;
        else if (isKw("OR")) {
            op = Op::Or;
            shortc = true;
        } else if (isKw("XOR")) op = Op::Xor;
        else break;
        ++m_i;
        NodeP r = parseTerm();
        if (shortc) {
            // "or" is made into a ShortNode even between constants and is not folded, since its
            // meaning depends on whether the left value is Boolean.
            auto n = std::make_unique<ShortNode>();
            n->pos = p;
            n->isAnd = false;
            n->l = std::move(l);
            n->r = std::move(r);
            l = std::move(n);
        } else {
            auto b = makeBin(op);
            b->pos = p;
            b->l = std::move(l);
            b->r = std::move(r);
            l = fold(std::move(b));
        }
    }
    return l;
}

NodeP Parser::parseTerm()
{
    const Pos p = pos();
    // Multiplying operators bind more tightly than adding ones; "and" and the shifts are on this
    // level too. Operators of equal rank are taken from left to right: 8 div 4 * 2 is 4.
    NodeP l = parseFactor();
    while (true) {
        Op op;
        bool shortc = false;
        if (isSym("*")) op = Op::Mul;
        else if (isSym("/")) op = Op::FDiv;
        else if (isKw("DIV")) op = Op::IDiv;
        else if (isKw("MOD")) op = Op::Mod;
        else if (isKw("AND")) {
            op = Op::And;
            shortc = true;
        } else if (isKw("SHL")) op = Op::Shl;
        else if (isKw("SHR")) op = Op::Shr;
        else if (isKw("AS")) {
            ++m_i;
            auto n = std::make_unique<IsNode>();
            n->pos = p;
            n->as = true;
            n->e = std::move(l);
            n->cls = ident().toUpper();
            l = std::move(n);
            continue;
        } else break;
        ++m_i;
        NodeP r = parseFactor();
        if (shortc) {
            auto n = std::make_unique<ShortNode>();
            n->pos = p;
            n->isAnd = true;
            n->l = std::move(l);
            n->r = std::move(r);
            l = std::move(n);
        } else {
            auto b = makeBin(op);
            b->pos = p;
            b->l = std::move(l);
            b->r = std::move(r);
            l = fold(std::move(b));
        }
    }
    return l;
}

NodeP Parser::parseSetCtor()
{
    const Pos p = pos();
    expectSym("[");
    auto n = std::make_unique<SetNode>();
    n->pos = p;
    bool allConst = true;
    while (!isSym("]")) {
        NodeP a = parseExpr();
        NodeP b;
        if (acceptSym("..")) b = parseExpr();
        allConst = allConst && a->isConst() && (!b || b->isConst());
        n->items.emplace_back(std::move(a), std::move(b));
        if (!acceptSym(",")) break;
    }
    expectSym("]");
    return n;
}

NodeP Parser::parseFactor()
{
    const Pos p = pos();
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(m_exprDepth);
    // Each parenthesis adds two to the shared depth, one here and one in parseExpr, whose limit of
    // 200 is thus reached at the hundredth level. This higher limit concerns chains without
    // parentheses, such as a long row of "not".
    if (m_exprDepth > 400) error(QStringLiteral("Слишком сложное выражение"));
    // The reference stays valid after the position moves on, because the token list is not changed
    // while parsing.
    const Tok& t = cur();
    NodeP n;
    switch (t.t) {
    case T::Int:
        ++m_i;
        // Literals that fit 32 bits become Integer, larger ones Int64: 2147483647 is Integer,
        // 2147483648 is Int64.
        n = std::make_unique<ConstNode>(makeInt(t.i, t.i > std::numeric_limits<int32_t>::max() || t.i < std::numeric_limits<int32_t>::min()));
        break;
    case T::Float:
        ++m_i;
        n = std::make_unique<ConstNode>(Variant(t.d));
        break;
    case T::Str:
        ++m_i;
        n = std::make_unique<ConstNode>(Variant(t.s));
        break;
    case T::Sym:
        if (t.s == QLatin1String("(")) {
            ++m_i;
            n = parseExpr();
            expectSym(")");
            // (expr).Member or (expr)[i]
            while (isSym(".") || isSym("[")) {
                if (acceptSym(".")) {
                    auto m = std::make_unique<MemberNode>();
                    m->pos = pos();
                    m->name = ident();
                    m->upper = m->name.toUpper();
                    m->base = std::move(n);
                    if (isSym("(")) {
                        m->parens = true;
                        parseArgs(m->args);
                    }
                    n = std::move(m);
                } else {
                    ++m_i;
                    auto ix = std::make_unique<IndexNode>();
                    ix->base = std::move(n);
                    do ix->idx.push_back(parseExpr());
                    while (acceptSym(","));
                    expectSym("]");
                    n = std::move(ix);
                }
            }
        } else if (t.s == QLatin1String("[")) {
            n = parseSetCtor();
        } else if (t.s == QLatin1String("@")) {
            ++m_i;
            const QString name = ident();
            if (!m_s->syms.contains(name.toUpper()) && !m_s->findScriptFunc(name)) {
                // A routine declared further down: its name is enough.
            }
            // "@Name" gives the name as text. MemberNode::assign looks the routine up when the
            // handler is assigned, so a routine declared further down works as well.
            n = std::make_unique<ConstNode>(Variant(name));
        } else if (t.s == QLatin1String("+")) {
            ++m_i;
            n = parseFactor();
        } else if (t.s == QLatin1String("-")) {
            ++m_i;
            auto ng = std::make_unique<NegNode>();
            ng->e = parseFactor();
            n = std::move(ng);
        } else {
            error(QStringLiteral("Ожидается выражение"));
        }
        break;
    case T::Ident:
        if (t.up == QLatin1String("NOT")) {
            ++m_i;
            auto nn = std::make_unique<NotNode>();
            // "not" applies to the next factor alone: "not a = b" means "(not a) = b".
            nn->e = parseFactor();
            n = std::move(nn);
        } else if (t.up == QLatin1String("NIL")) {
            ++m_i;
            n = std::make_unique<ConstNode>(Variant::FromObject(nullptr));
        } else if (t.up == QLatin1String("TRUE")) {
            ++m_i;
            n = std::make_unique<ConstNode>(Variant(true));
        } else if (t.up == QLatin1String("FALSE")) {
            ++m_i;
            n = std::make_unique<ConstNode>(Variant(false));
        } else {
            if (reserved(t.up)) error(QStringLiteral("Ожидается выражение"));
            n = parseDesignator();
        }
        break;
    default: error(QStringLiteral("Ожидается выражение"));
    }
    n->pos = p;
    return n;
}

void Parser::parseArgs(std::vector<NodeP>& args)
{
    expectSym("(");
    while (!isSym(")")) {
        args.push_back(parseExpr());
        if (!acceptSym(",")) break;
    }
    expectSym(")");
}

// A name with optional call arguments resolved against the known symbols.
NodeP Parser::resolveName(const QString& name, Pos p, bool parensFollow)
{
    const QString up = name.toUpper();
    // Locals of the routine, innermost scope first.
    for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
        auto f = it->constFind(up);
        if (f != it->cend()) {
            // The function's own name followed by "(" is a recursive call.
            if (parensFollow && m_fn && up == m_fn->name.toUpper()) break;
            return varNode(*f);
        }
    }
    return nullptr;
}

static void takeArgs(std::vector<NodeP>& dst, std::vector<NodeP>& src)
{
    dst = std::move(src);
}

// Gives a postponed name its meaning once more symbols are known. The target is stored in the node
// itself, which is already part of the tree, so the return value is null in any case. With final
// set, a name still unknown is an error.
NodeP Parser::resolveLate(LateNode* ln, bool final)
{
    auto it = m_s->syms.constFind(ln->upper);
    NodeP target;
    if (it != m_s->syms.cend()) {
        switch (it->k) {
        case Sym::Func: {
            auto c = std::make_unique<CallScriptNode>();
            c->f = it->fn;
            // The arguments move to the call. If some are still in the node at the end, the name
            // turned out to be a variable or a constant, and the parentheses after it are reported
            // as an error.
            takeArgs(c->args, ln->args);
            pickArgsByType(c->args, c->f->params);
            if (int(c->args.size()) > int(c->f->params.size())) errorAt(QStringLiteral("Слишком много фактических параметров"), ln->pos);
            if (int(c->args.size()) < c->f->minArgs) errorAt(QStringLiteral("Недостаточно фактических параметров"), ln->pos);
            target = std::move(c);
            break;
        }
        case Sym::Native: {
            auto c = std::make_unique<CallNativeNode>();
            c->f = it->nf;
            takeArgs(c->args, ln->args);
            pickArgsByType(c->args, c->f->decl->params);
            target = std::move(c);
            break;
        }
        case Sym::Var:
            target = std::make_unique<GlobalVar>(it->var, it->type ? it->type : VariantType());
            break;
        case Sym::Const: target = constOf(*it); break;
        default: break;
        }
    } else if (NativeFn* nf = Builtins().value(ln->upper)) {
        auto c = std::make_unique<CallNativeNode>();
        c->f = nf;
        takeArgs(c->args, ln->args);
        pickArgsByType(c->args, c->f->decl->params);
        target = std::move(c);
    }
    if (!target) {
        if (final) errorAt(QStringLiteral("Неизвестный идентификатор '%1'").arg(ln->name), ln->pos);
        return nullptr;
    }
    target->pos = ln->pos;
    if (!ln->args.empty()) errorAt(QStringLiteral("'%1' не процедура и не функция").arg(ln->name), ln->pos);
    ln->target = std::move(target);
    return nullptr;
}

NodeP Parser::highLowOfType(const QString& up)
{
    // Looks ahead without consuming anything, so a null result lets the caller parse the argument
    // in the ordinary way. Only a single name between the parentheses can be a type.
    if (!(peek().t == T::Ident && peek(2).t == T::Sym && peek(2).s == QLatin1String(")"))) return nullptr;
    const QString tn = peek().up;
    TypeP t = StdType(tn);
    auto sit = m_s->syms.constFind(tn);
    if (!t && sit != m_s->syms.cend() && sit->k == Sym::Type) t = sit->type;
    int64_t lo = 0, hiv = 0;
    if (!t || !OrdinalRange(t.get(), lo, hiv)) return nullptr;
    // Steps over "(", the type name and ")". High(Byte) becomes the constant 255 and Low(ShortInt)
    // -128, so neither costs anything at run time.
    m_i += 3;
    const int64_t x = up == QLatin1String("HIGH") ? hiv : lo;
    Variant v;
    // The constant has the type the range belongs to: High(Boolean) is True and High(Char) a
    // character, not a number.
    if (t->kind == TK::Boolean) v = Variant(x != 0);
    else if (t->kind == TK::Char) v = Variant(QString(QChar(char16_t(x))));
    else if (t->kind == TK::Int64) v = Variant(x);
    else v = Variant(int32_t(x));
    return std::make_unique<ConstNode>(v);
}

// A variable declared as an array or a string: the language's High and Low.
static bool typedArrayOrString(Node* n)
{
    TypeInfo* t = nullptr;
    if (auto* g = dynamic_cast<GlobalVar*>(n)) t = g->t.get();
    else if (auto* l = dynamic_cast<LocalVar*>(n)) t = l->t.get();
    return t && (t->kind == TK::Array || t->kind == TK::DynArray || t->kind == TK::String);
}

NodeP Parser::parseDesignator()
{
    const Pos p = pos();
    const QString name = ident();
    const QString up = name.toUpper();
    NodeP n;
    // Noted before anything is consumed, because "(" after a name tells a call or a conversion
    // from a plain use, and resolveName needs it for recursion.
    const bool parens = isSym("(");

    // 1. Locals.
    n = resolveName(name, p, parens);
    // 2. With-objects: a name that is a member of a with-object at run time.
    NodeP withWrap;
    // 3. Script symbols and the registered vocabulary.
    TfsClassVariable* cls = nullptr;
    if (!n) {
        auto it = m_s->syms.constFind(up);
        if (it != m_s->syms.cend()) {
            switch (it->k) {
            // A variable added without a type is treated as a Variant and takes any value.
            case Sym::Var: n = std::make_unique<GlobalVar>(it->var, it->type ? it->type : VariantType()); break;
            case Sym::Const: n = constOf(*it); break;
            case Sym::Func: {
                auto c = std::make_unique<CallScriptNode>();
                c->f = it->fn;
                if (parens) parseArgs(c->args);
                pickArgsByType(c->args, c->f->params);
                if (c->f->defined || !c->f->params.empty() || true) {
                    // The number of arguments is checked while compiling. The body need not be
                    // known yet: the header of a forward declaration already gives the limits.
                    if (int(c->args.size()) > int(c->f->params.size())) errorAt(QStringLiteral("Слишком много фактических параметров"), p);
                    if (int(c->args.size()) < c->f->minArgs) errorAt(QStringLiteral("Недостаточно фактических параметров"), p);
                }
                n = std::move(c);
                break;
            }
            case Sym::Native: {
                // A module's High or Low answers for variant arrays; the
                // language's own forms (a type, a typed array or string) are
                // settled here as they always were.
                const bool highLow = up == QLatin1String("HIGH") || up == QLatin1String("LOW");
                // When the argument is a type, the constant is made and the call to the module is
                // skipped. Otherwise nothing has been consumed, and the arguments are parsed as
                // usual.
                if (highLow && parens && (n = highLowOfType(up))) break;
                auto c = std::make_unique<CallNativeNode>();
                c->f = it->nf;
                if (parens) parseArgs(c->args);
                if (highLow && c->args.size() == 1 && typedArrayOrString(c->args[0].get())) c->f = Builtins().value(up);
                pickArgsByType(c->args, c->f->decl->params);
                n = std::move(c);
                break;
            }
            case Sym::Class: cls = it->cls; break;
            case Sym::Type: {
                if (!parens) errorAt(QStringLiteral("Ожидается выражение"), p);
                auto c = std::make_unique<CastNode>();
                c->t = it->type;
                ++m_i;
                c->e = parseExpr();
                expectSym(")");
                n = std::move(c);
                break;
            }
            }
        }
    }
    if (!n && !cls) {
        // A standard type name before "(" is a conversion. Date is left out because it names a
        // function as well as a type. Without "(" the name is looked up further as a class or a
        // function.
        if (TypeP t = StdType(up); t && parens && up != QLatin1String("DATE")) {
            auto c = std::make_unique<CastNode>();
            c->t = t;
            ++m_i;
            c->e = parseExpr();
            expectSym(")");
            n = std::move(c);
        } else if (parens && (up == QLatin1String("HIGH") || up == QLatin1String("LOW"))) {
            n = highLowOfType(up);
        }
        if (!n) {
            if (TfsClassVariable* k = m_s->findClass(up)) cls = k;
        }
        if (!n && !cls) {
            if (NativeFn* nf = Builtins().value(up)) {
                auto c = std::make_unique<CallNativeNode>();
                c->f = nf;
                if (parens) parseArgs(c->args);
                pickArgsByType(c->args, c->f->decl->params);
                n = std::move(c);
            }
        }
    }
    // A class name has three uses: Class(x) converts, Class.Create(...) calls a member without an
    // object, and the bare name is a value, namely the text of the class name.
    if (cls) {
        if (parens) {  // typecast TClass(x)
            auto c = std::make_unique<CastNode>();
            c->t = std::make_shared<TypeInfo>(TypeInfo{TK::Object, cls->Name(), 0, {0, 0}, {0, 0}, nullptr, {}});
            ++m_i;
            c->e = parseExpr();
            expectSym(")");
            n = std::move(c);
        } else if (isSym(".")) {
            ++m_i;
            auto c = std::make_unique<ClassCallNode>();
            c->pos = pos();
            c->cls = cls;
            c->name = ident();
            c->upper = c->name.toUpper();
            if (isSym("(")) parseArgs(c->args);
            n = std::move(c);
        } else {
            auto c = std::make_unique<ClassRefNode>();
            c->cls = cls;
            n = std::move(c);
        }
    }
    if (!n) {
        // Unknown for now: a routine or variable declared further down.
        auto ln = std::make_unique<LateNode>();
        ln->pos = p;
        ln->name = name;
        ln->upper = up;
        // none
        ln->parens = parens;
        if (parens) parseArgs(ln->args);
        lates.push_back(ln.get());
        n = std::move(ln);
    }
    // Inside "with", names may be members of the with-objects.
    if (!m_with.empty() && !dynamic_cast<LocalVar*>(n.get()) && !dynamic_cast<CallScriptNode*>(n.get())) {
        for (auto it = m_with.rbegin(); it != m_with.rend(); ++it) {
            auto w = std::make_unique<WithNameNode>();
            w->pos = p;
            w->name = name;
            w->obj = varNode(it->var);
            w->member = std::make_unique<MemberNode>();
            w->member->base = varNode(it->var);
            w->member->name = name;
            w->member->upper = up;
            // Arguments belong to whichever target is taken; with-members take theirs from the call.
            if (auto* ln = dynamic_cast<LateNode*>(n.get())) {
                if (ln->parens) {
                    // The arguments can have one owner. An unknown name can only be meant as a
                    // member here, so the member gets them.
                    w->member->parens = true;
                    w->member->args = std::move(ln->args);
                    lates.erase(std::remove(lates.begin(), lates.end(), ln), lates.end());
                    n.reset();
                } else {
                    // The node is destroyed in the next line, so its pointer must leave the list
                    // first. A name that no with-object has is then reported when the statement
                    // runs, not while compiling.
                    lates.erase(std::remove(lates.begin(), lates.end(), ln), lates.end());
                    n.reset();
                }
            }
            w->fallback = std::move(n);
            n = std::move(w);
        }
    }
    // Selectors.
    while (true) {
        if (isSym(".")) {
            ++m_i;
            auto m = std::make_unique<MemberNode>();
            m->pos = pos();
            m->name = ident();
            m->upper = m->name.toUpper();
            m->base = std::move(n);
            if (isSym("(")) {
                m->parens = true;
                parseArgs(m->args);
            }
            // Each selector wraps what has been read so far, so a.B.C becomes C of (B of a), and
            // evaluation starts at the innermost node.
            n = std::move(m);
        } else if (isSym("[") && dynamic_cast<MemberNode*>(n.get()) && !static_cast<MemberNode*>(n.get())->parens &&
                   !static_cast<MemberNode*>(n.get())->bracket) {
            ++m_i;
            // Only the first pair of brackets after a name goes to the member. In obj.Items[1][2]
            // the second pair finds the place taken and becomes an IndexNode around the member.
            auto* m = static_cast<MemberNode*>(n.get());
            m->bracket = std::make_unique<IndexNode>();
            m->bracket->pos = pos();
            do m->bracket->idx.push_back(parseExpr());
            while (acceptSym(","));
            expectSym("]");
        } else if (isSym("[") && dynamic_cast<WithNameNode*>(n.get()) && !static_cast<WithNameNode*>(n.get())->member->bracket) {
            // Inside "with": an indexed property of the object, or an index into the outer name.
            ++m_i;
            auto* w = static_cast<WithNameNode*>(n.get());
            w->member->bracket = std::make_unique<IndexNode>();
            w->member->bracket->pos = pos();
            do w->member->bracket->idx.push_back(parseExpr());
            while (acceptSym(","));
            expectSym("]");
            if (w->fallback) {
                auto ix = std::make_unique<IndexNode>();
                ix->pos = p;
                // The same index expressions serve both meanings of the name. They are shared
                // through proxies and not parsed twice; at run time one of the two meanings is
                // taken, so they are evaluated for that one.
                for (auto& e : w->member->bracket->idx) ix->idx.push_back(std::make_unique<ProxyNode>(e.get()));
                ix->base = std::move(w->fallback);
                w->fallback = std::move(ix);
            }
        } else if (isSym("[")) {
            ++m_i;
            auto ix = std::make_unique<IndexNode>();
            ix->pos = p;
            // The declared element type travels with the index, so that a[i] := v converts v as an
            // assignment to a variable of that type would.
            if (auto* lv = dynamic_cast<LocalVar*>(n.get()); lv && lv->t && (lv->t->kind == TK::Array || lv->t->kind == TK::DynArray)) ix->elem = lv->t->elem;
            if (auto* gv = dynamic_cast<GlobalVar*>(n.get()); gv && gv->t && (gv->t->kind == TK::Array || gv->t->kind == TK::DynArray)) ix->elem = gv->t->elem;
            ix->base = std::move(n);
            do ix->idx.push_back(parseExpr());
            while (acceptSym(","));
            expectSym("]");
            n = std::move(ix);
        } else if (isSym("(") && dynamic_cast<IndexNode*>(n.get())) {
            error(QStringLiteral("Ожидается ';'"));
        } else if (isSym("^")) {
            // The dereference sign is read over: pointers are held as plain variants, so p^ means
            // the same as p.
            ++m_i;
        } else {
            break;
        }
    }
    n->pos = p;
    return n;
}

NodeP Parser::parseStandaloneExpression()
{
    NodeP e = parseExpr();
    // An expression has to use up its whole text; without this test "a b" would be accepted as
    // "a".
    if (cur().t != T::End) error(QStringLiteral("Лишний текст после выражения"));
    for (LateNode* ln : lates) resolveLate(ln, true);
    return e;
}

void CompileScript(TfsScriptImpl* s, const QString& text)
{
    Parser p(s, text, 0);
    p.parseProgram();
    // Settled only now, when all routines and variables of the text are known. This is what lets a
    // routine call one that is declared further down.
    for (LateNode* ln : p.lates) p.resolveLate(ln, true);
    // Routines declared forward but never defined.
    for (auto& f : s->funcs)
        if (!f->defined) throw CompileError{QStringLiteral("Unsatisfied forward declaration: '%1'").arg(f->name), f->pos, s->unitNames.value(f->unit)};
}

std::shared_ptr<Node> CompileExpression(TfsScriptImpl* s, const QString& text, FuncDef* fn)
{
    Parser p(s, text, 0);
    // With a routine given, its parameters and locals are visible; the result must then be
    // evaluated with a frame of that routine. Without one, only the symbols of the script are.
    if (fn) p.enterFrame(fn);
    return std::shared_ptr<Node>(p.parseStandaloneExpression().release());
}

// ------------------------------------------------------ declaration texts --

static DeclP parseDecl(const QString& text);

// Declarations are parsed once per text and shared by all scripts, since the same registration
// texts come again with each new script. Holders must not change the object they get.
DeclP ParseDeclCached(const QString& text)
{
    static QMutex mutex;
    static QHash<QString, DeclP> cache;
    {
        // The lock is let go before parsing. Two threads may then parse the same text at once; the
        // later insert replaces the earlier entry, and both results stay valid through their
        // shared pointers.
        QMutexLocker lock(&mutex);
        auto it = cache.constFind(text);
        if (it != cache.cend()) return *it;
    }
    DeclP parsed;
    try {
        parsed = parseDecl(text);
    } catch (const CompileError&) {
    } catch (const Exception&) {
    }
    if (!parsed) {
        // An unreadable registration text still registers its name: callable
        // with any arguments as variants. Reported once (the result is cached).
        auto d = std::make_shared<Decl>();
        std::vector<Tok> toks;
        try {
            toks = Lex(text, true);
        } catch (const CompileError&) {
        }
        // Steps over the leading words, as in "class function Name", to find the name itself. A
        // text without a name cannot be registered at all and raises.
        size_t i = 0;
        while (i < toks.size() && toks[i].t == T::Ident &&
               (toks[i].up == QLatin1String("CLASS") || toks[i].up == QLatin1String("FUNCTION") || toks[i].up == QLatin1String("PROCEDURE") ||
                toks[i].up == QLatin1String("CONSTRUCTOR") || toks[i].up == QLatin1String("DESTRUCTOR")))
            ++i;
        if (i >= toks.size() || toks[i].t != T::Ident) throw Exception(QStringLiteral("Invalid declaration: %1").arg(text));
        d->kind = Decl::Function;
        d->name = toks[i].s;
        d->upper = toks[i].up;
        d->result = VariantType();
        d->loose = true;
        qWarning("Unreadable script declaration, its parameters pass as variants: %s", qPrintable(text));
        parsed = d;
    }
    QMutexLocker lock(&mutex);
    cache.insert(text, parsed);
    return parsed;
}

// A more lenient reader than the script's own parser: it works on its own token list, needs no
// script, and accepts slips such as a missing keyword, commas between parameters or a stray
// parenthesis.
static DeclP parseDecl(const QString& text)
{
    auto d = std::make_shared<Decl>();
    const std::vector<Tok> toks = Lex(text, true);
    size_t i = 0;
    // Clamped to the last token, so reading past the end keeps giving End and the loops stop
    // there.
    auto cur = [&]() -> const Tok& { return toks[std::min(i, toks.size() - 1)]; };
    auto isSym = [&](const char* s) { return cur().t == T::Sym && cur().s == QLatin1String(s); };
    auto isKw = [&](const char* k) { return cur().t == T::Ident && cur().up == QLatin1String(k); };
    auto bad = [&]() { throw Exception(QStringLiteral("Invalid declaration: %1").arg(text)); };
    if (isKw("CLASS")) ++i;
    bool keyword = true;
    if (isKw("FUNCTION")) d->kind = Decl::Function;
    else if (isKw("CONSTRUCTOR")) d->kind = Decl::Constructor;
    else if (isKw("PROCEDURE") || isKw("DESTRUCTOR")) d->kind = Decl::Procedure;
    else if (cur().t == T::Ident) keyword = false;  // "Name(...): Type" without a keyword
    else bad();
    if (keyword) ++i;
    if (cur().t != T::Ident) bad();
    d->name = cur().s;
    d->upper = cur().up;
    ++i;
    auto typeName = [&]() -> TypeP {
        // An array parameter becomes a dynamic array of variants whatever its element type, whose
        // name is read over.
        if (isKw("ARRAY")) {
            ++i;
            if (isKw("OF")) ++i;
            if (cur().t == T::Ident) ++i;
            auto t = std::make_shared<TypeInfo>();
            t->kind = TK::DynArray;
            t->elem = VariantType();
            return t;
        }
        if (cur().t != T::Ident) return VariantType();
        QString n = cur().up;
        ++i;
        // A unit prefix is dropped, as in parseType; the last part names the type.
        while (isSym(".") && toks[std::min(i + 1, toks.size() - 1)].t == T::Ident) {
            i += 1;
            n = cur().up;
            ++i;
        }
        // Registered routines take AnsiString parameters as text.
        if (TypeP t = StdType(n)) return t->bytes ? StdType(QStringLiteral("STRING")) : t;
        auto t = std::make_shared<TypeInfo>();
        t->kind = TK::Variant;  // classes and enumerations pass as they are
        // The name is kept although the kind is Variant, because pickByType needs it to choose
        // between constants with a shared name.
        t->name = n;
        return t;
    };
    if (isSym("(")) {
        ++i;
        while (!isSym(")") && cur().t != T::End) {
            bool isVar = false, isConst = false, isOut = false;
            if (isKw("VAR")) { isVar = true; ++i; }
            else if (isKw("CONST")) { isConst = true; ++i; }
            else if (isKw("OUT")) { isOut = true; ++i; }
            std::vector<QString> names;
            while (cur().t == T::Ident) {
                names.push_back(cur().s);
                ++i;
                if (isSym(",")) ++i;
                else break;
            }
            // A list without a name would not move the position, so the loop would not end; it is
            // reported as unreadable instead.
            if (names.empty()) bad();
            TypeP t = VariantType();
            if (isSym(":")) {
                ++i;
                t = typeName();
            }
            Variant def;
            QString defIdent;
            bool hasDef = false;
            if (isSym("=")) {
                ++i;
                hasDef = true;
                bool neg = false;
                if (isSym("-")) { neg = true; ++i; }
                const Tok& v = cur();
                // The minus sign was read before as a token of its own, so it is applied to the
                // number here: "= -1" gives the default -1.
                if (v.t == T::Int) def = makeInt(neg ? -v.i : v.i, false);
                else if (v.t == T::Float) def = Variant(neg ? -v.d : v.d);
                else if (v.t == T::Str) def = Variant(v.s);
                else if (v.t == T::Ident) {
                    if (v.up == QLatin1String("TRUE")) def = Variant(true);
                    else if (v.up == QLatin1String("FALSE")) def = Variant(false);
                    else if (v.up == QLatin1String("NIL")) def = Variant::FromObject(nullptr);
                    else if (v.up == QLatin1String("NULL")) {
                        // A parameter whose default is Null takes any value as it is.
                        def = Variant::Null();
                        t = VariantType();
                    }
                    else defIdent = v.s;
                } else if (v.t == T::Sym && v.s == QLatin1String("[")) {
                    def = Variant::CreateArray(0, -1);
                    while (cur().t != T::End && !isSym("]")) ++i;
                }
                ++i;
            }
            // Parameters listed together share the type, the mode and the default, as in
            // parseParams.
            for (auto& n : names) {
                ParamDecl pd;
                pd.name = n;
                pd.type = t;
                pd.isVar = isVar;
                pd.isConst = isConst;
                pd.isOut = isOut;
                pd.hasDefault = hasDef;
                pd.def = def;
                pd.defIdent = defIdent;
                d->params.push_back(pd);
            }
            if (isSym(";") || isSym(",")) ++i;
            else if (cur().t == T::End) break;  // a default whose quote was left open ends the text
            else if (!isSym(")")) bad();
        }
        if (isSym(")")) ++i;
    }
    if (isSym(")")) ++i;  // a stray ")" before the result
    if (isSym(":")) {
        ++i;
        d->result = typeName();
        if (!keyword) d->kind = Decl::Function;
    } else if (d->kind == Decl::Function) {
        d->result = VariantType();
    }
    for (auto& p : d->params)
        if (!p.hasDefault) ++d->minArgs;
    return d;
}

}  // namespace fs
