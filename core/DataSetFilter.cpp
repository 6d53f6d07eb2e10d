/*
 * Compiles the text of a dataset filter into a tree of nodes and evaluates that tree against one
 * row at a time. Compile runs a recursive descent parser that pulls tokens on demand, turns field
 * names into column numbers through the resolver, and throws EDatabaseError on bad text. Matches
 * then walks the finished tree, reading row values by column, and reduces the result to true or
 * false. Null travels through arithmetic and text functions as an empty value, while comparisons
 * turn it into false. Evaluation leaves the tree unchanged, so the text is parsed once however
 * many rows are tested.
 */
#include "core/DataSetFilter.h"
#include "core/DataSet.h"
#include "core/DateTime.h"
#include <cmath>
#include <vector>

namespace {

// Operations of a node, chosen by the parser and dispatched in Node::Eval. A new one needs a case
// there, otherwise its node falls out of the switch and yields null.
enum DataSetFilterOp {
    OpConst, OpField, OpAnd, OpOr, OpNot, OpEq, OpNe, OpLt, OpGt, OpLe, OpGe, OpPrefixEq, OpPrefixNe,
    OpIsNull, OpIsNotNull, OpLike, OpNotLike, OpIn, OpNotIn, OpAdd, OpSub, OpMul, OpDiv, OpConcat, OpNeg,
    OpUpper, OpLower, OpTrim, OpTrimLeft, OpTrimRight, OpSubstr, OpLen, OpYear, OpMonth, OpDay,
    OpHour, OpMinute, OpSecond, OpDate, OpTime, OpGetDate
};

// Bool counts as a number, so a true constant equals an integer 1 in comparisons.
bool IsNum(const TFilterValue& v) { return v.k == TFilterValue::Int || v.k == TFilterValue::Float || v.k == TFilterValue::Bool; }
// Text and null give 0 here, which is why CompareValues and Arith parse text with ToNumber
// instead.
double NumOf(const TFilterValue& v) {
    switch (v.k) {
    case TFilterValue::Int: return double(v.i);
    case TFilterValue::Float: return v.d;
    case TFilterValue::Bool: return v.b ? 1 : 0;
    default: return 0;
    }
}
// Accepts a decimal comma as well as a point: "1,5" and "1.5" both give 1.5. Text with two
// separators, such as "1.234,5", is refused.
bool ToNumber(const QString& s, double& out) {
    QString t = s.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    out = t.toDouble(&ok);
    return ok;
}
QString TextOf(const TFilterValue& v) {
    switch (v.k) {
    case TFilterValue::Str: return v.s;
    case TFilterValue::Int: return QString::number(v.i);
    case TFilterValue::Float: return VarFloatToStr(v.d);
    case TFilterValue::Bool: return v.b ? QStringLiteral("True") : QStringLiteral("False");
    default: return QString();
    }
}
// Null and text both count as false, so a filter made of a bare text field lets no row through.
bool Truth(const TFilterValue& v) {
    switch (v.k) {
    case TFilterValue::Bool: return v.b;
    case TFilterValue::Int: return v.i != 0;
    case TFilterValue::Float: return v.d != 0;
    default: return false;
    }
}

// Mask match: % or * any run, _ one character.
bool LikeMatch(const QChar* s, int sn, const QChar* p, int pn, bool ci) {
    // starP is the last run mark met in the mask, -1 before the first, and starS the text position
    // where its run currently ends.
    int si = 0, pi = 0, starP = -1, starS = 0;
    while (si < sn) {
        if (pi < pn && (p[pi] == QLatin1Char('%') || p[pi] == QLatin1Char('*'))) {
            // The run starts out empty; it grows only when what follows it in the mask fails to
            // match.
            starP = pi++;
            starS = si;
        } else if (pi < pn && (p[pi] == QLatin1Char('_') ||
                               (ci ? p[pi].toUpper() == s[si].toUpper() : p[pi] == s[si]))) {
            ++pi;
            ++si;
        } else if (starP >= 0) {
            // Mismatch after a run mark: let the run take one more character and retry the mask
            // just behind it. Going back to the last mark alone is enough, as earlier runs need
            // not grow. With "%b" on "abcb" the first b matches too early, the run grows to "abc",
            // and the final b completes the match.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < pn && (p[pi] == QLatin1Char('%') || p[pi] == QLatin1Char('*'))) ++pi;
    // The text is used up, so the mask matches only if nothing but run marks was left in it.
    return pi == pn;
}

}  // namespace

// One operation of the compiled tree, owning its operands in kids. In and NotIn keep the tested
// value in kids[0] and the list after it; Substr keeps text, start and optional length. isDate
// serves only the parser, which uses it to convert constants.
struct TFilterExpr::Node {
    DataSetFilterOp op = OpConst;
    // The prefix operations also use this, for the prefix without its star.
    TFilterValue value;  // OpConst
    int column = -1;     // OpField
    bool isDate = false;
    bool ci = false;     // string comparisons ignoring case
    std::vector<std::unique_ptr<Node>> kids;

    TFilterValue Eval(const TFilterRow& row) const;
};

namespace {

// -2 null involved, else -1/0/1
int CompareValues(const TFilterValue& a, const TFilterValue& b, bool ci) {
    // The separate code lets callers tell "unknown" from "less", so that neither = nor <> holds
    // for a null.
    if (a.k == TFilterValue::Null || b.k == TFilterValue::Null) return -2;
    // Two integers are compared as such, since large 64-bit values would lose digits as doubles.
    if (a.k == TFilterValue::Int && b.k == TFilterValue::Int) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    if (IsNum(a) && IsNum(b)) {
        double x = NumOf(a), y = NumOf(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.k == TFilterValue::Str && b.k == TFilterValue::Str)
        return QString::compare(a.s, b.s, ci ? Qt::CaseInsensitive : Qt::CaseSensitive) < 0 ? -1
               : QString::compare(a.s, b.s, ci ? Qt::CaseInsensitive : Qt::CaseSensitive) > 0 ? 1 : 0;
    // Mixed text and number: compare as numbers when the text is one.
    double x, y;
    // From here on exactly one side is text; sv names that side and nv the numeric one, whichever
    // order they came in.
    const TFilterValue& sv = a.k == TFilterValue::Str ? a : b;
    const TFilterValue& nv = a.k == TFilterValue::Str ? b : a;
    double n = NumOf(nv), t;
    if (ToNumber(sv.s, t)) {
        // Puts the numbers back in operand order, or the sign would flip when the text stands on
        // the right. '10' against 9 gives 1 here, while as texts "10" would sort before "9".
        x = a.k == TFilterValue::Str ? t : n;
        y = a.k == TFilterValue::Str ? n : t;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // The text is no number, so both sides are compared as text; a Bool then reads "True" or
    // "False".
    int c = QString::compare(TextOf(a), TextOf(b), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Null in either operand gives null, and so does text that should be a number but isn't one.
TFilterValue Arith(DataSetFilterOp op, const TFilterValue& a, const TFilterValue& b) {
    if (a.k == TFilterValue::Null || b.k == TFilterValue::Null) return {};
    // A plus with text on either side joins instead of adding: '5' + 1 gives "51", whereas '5' - 1
    // goes on below and gives 4.
    if (op == OpConcat || (op == OpAdd && (a.k == TFilterValue::Str || b.k == TFilterValue::Str)))
        return TFilterValue::FromStr(TextOf(a) + TextOf(b));
    double x = NumOf(a), y = NumOf(b);
    if (a.k == TFilterValue::Str && !ToNumber(a.s, x)) return {};
    if (b.k == TFilterValue::Str && !ToNumber(b.s, y)) return {};
    // Integers stay integers except in division, so 7 / 2 gives 3.5 rather than 3.
    if (a.k == TFilterValue::Int && b.k == TFilterValue::Int && op != OpDiv) {
        switch (op) {
        case OpAdd: return TFilterValue::FromInt(a.i + b.i);
        case OpSub: return TFilterValue::FromInt(a.i - b.i);
        default: return TFilterValue::FromInt(a.i * b.i);
        }
    }
    switch (op) {
    case OpAdd: return TFilterValue::FromFloat(x + y);
    case OpSub: return TFilterValue::FromFloat(x - y);
    case OpMul: return TFilterValue::FromFloat(x * y);
    // Division by zero gives null, which makes a comparison built on it false instead of stopping
    // the filter.
    default: return y == 0 ? TFilterValue{} : TFilterValue::FromFloat(x / y);
    }
}

// Takes a date as a day number or as text, and gives null for text that can't be read as a date.
// Date keeps the whole days and Time the fraction: 45000.75 splits into 45000 and 0.75, which is
// 18:00.
TFilterValue DatePart(DataSetFilterOp op, const TFilterValue& a) {
    if (a.k == TFilterValue::Null) return {};
    double d = NumOf(a);
    if (a.k == TFilterValue::Str && !TryStrToDateTime(a.s, d)) return {};
    int y, m, dd, h, n, s, ms;
    DecodeDateTime(d, y, m, dd, h, n, s, ms);
    switch (op) {
    case OpYear: return TFilterValue::FromInt(y);
    case OpMonth: return TFilterValue::FromInt(m);
    case OpDay: return TFilterValue::FromInt(dd);
    case OpHour: return TFilterValue::FromInt(h);
    case OpMinute: return TFilterValue::FromInt(n);
    case OpSecond: return TFilterValue::FromInt(s);
    case OpDate: return TFilterValue::FromFloat(std::trunc(d));
    default: return TFilterValue::FromFloat(d - std::trunc(d));
    }
}

}  // namespace

// Evaluates the operands recursively and combines them. Logic and comparison nodes, apart from
// Not, return a Bool even for null input; Not and the value functions pass null on.
TFilterValue TFilterExpr::Node::Eval(const TFilterRow& row) const {
    switch (op) {
    case OpConst: return value;
    case OpField: return row.Get(column);
    // The right operand is evaluated only when the left is true, and in Or only when the left is
    // false.
    case OpAnd: return TFilterValue::FromBool(Truth(kids[0]->Eval(row)) && Truth(kids[1]->Eval(row)));
    case OpOr: return TFilterValue::FromBool(Truth(kids[0]->Eval(row)) || Truth(kids[1]->Eval(row)));
    case OpNot: {
        TFilterValue v = kids[0]->Eval(row);
        // Null stays null, but a comparison with null has already become false below this node, so
        // "not (A = 1)" is true for a row where A is null.
        if (v.k == TFilterValue::Null) return {};
        return TFilterValue::FromBool(!Truth(v));
    }
    case OpEq: case OpNe: case OpLt: case OpGt: case OpLe: case OpGe: {
        int c = CompareValues(kids[0]->Eval(row), kids[1]->Eval(row), ci);
        // This is why "A = null" matches nothing and a null has to be tested with "is null".
        if (c == -2) return TFilterValue::FromBool(false);
        bool r = op == OpEq ? c == 0 : op == OpNe ? c != 0 : op == OpLt ? c < 0 : op == OpGt ? c > 0
               : op == OpLe ? c <= 0 : c >= 0;
        return TFilterValue::FromBool(r);
    }
    case OpPrefixEq: case OpPrefixNe: {
        TFilterValue a = kids[0]->Eval(row);
        // Both the = and the <> form reject null, so the two don't split all rows between them.
        if (a.k == TFilterValue::Null) return TFilterValue::FromBool(false);
        bool r = TextOf(a).startsWith(value.s, ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return TFilterValue::FromBool(op == OpPrefixEq ? r : !r);
    }
    // Sees nulls that were computed too, such as the result of a division by zero.
    case OpIsNull: return TFilterValue::FromBool(kids[0]->Eval(row).k == TFilterValue::Null);
    case OpIsNotNull: return TFilterValue::FromBool(kids[0]->Eval(row).k != TFilterValue::Null);
    case OpLike: case OpNotLike: {
        TFilterValue a = kids[0]->Eval(row), p = kids[1]->Eval(row);
        if (a.k == TFilterValue::Null || p.k == TFilterValue::Null) return TFilterValue::FromBool(false);
        QString s = TextOf(a), m = TextOf(p);
        bool r = LikeMatch(s.constData(), int(s.size()), m.constData(), int(m.size()), ci);
        return TFilterValue::FromBool(op == OpLike ? r : !r);
    }
    case OpIn: case OpNotIn: {
        TFilterValue a = kids[0]->Eval(row);
        if (a.k == TFilterValue::Null) return TFilterValue::FromBool(false);
        bool found = false;
        // Stops at the first hit. A null in the list compares as -2 and is simply no hit, so 5 not
        // in (1, null) is true.
        for (size_t i = 1; i < kids.size() && !found; ++i) found = CompareValues(a, kids[i]->Eval(row), ci) == 0;
        return TFilterValue::FromBool(op == OpIn ? found : !found);
    }
    case OpAdd: case OpSub: case OpMul: case OpDiv: case OpConcat:
        return Arith(op, kids[0]->Eval(row), kids[1]->Eval(row));
    case OpNeg: {
        TFilterValue a = kids[0]->Eval(row);
        // Keeps the integer kind, so that later comparisons with integers stay exact.
        if (a.k == TFilterValue::Int) return TFilterValue::FromInt(-a.i);
        if (a.k == TFilterValue::Null) return {};
        return TFilterValue::FromFloat(-NumOf(a));
    }
    case OpUpper: case OpLower: case OpTrim: case OpTrimLeft: case OpTrimRight: case OpLen: {
        TFilterValue a = kids[0]->Eval(row);
        if (a.k == TFilterValue::Null) return {};
        // Numbers are turned into text first, so len(123) gives 3.
        QString s = TextOf(a);
        switch (op) {
        case OpUpper: return TFilterValue::FromStr(s.toUpper());
        case OpLower: return TFilterValue::FromStr(s.toLower());
        case OpTrim: return TFilterValue::FromStr(s.trimmed());
        case OpLen: return TFilterValue::FromInt(s.size());
        case OpTrimLeft: {
            int i = 0;
            while (i < s.size() && s[i].isSpace()) ++i;
            return TFilterValue::FromStr(s.mid(i));
        }
        default: {
            int n = int(s.size());
            while (n > 0 && s[n - 1].isSpace()) --n;
            return TFilterValue::FromStr(s.left(n));
        }
        }
    }
    case OpSubstr: {
        TFilterValue a = kids[0]->Eval(row);
        if (a.k == TFilterValue::Null) return {};
        QString s = TextOf(a);
        // The start counts from 1. With 'abcdef' from 2 for 3, mid(1, 3) returns "bcd".
        int from = int(NumOf(kids[1]->Eval(row)));
        // Without a length, the size of the whole text is passed, and mid stops at its end.
        int len = kids.size() > 2 ? int(NumOf(kids[2]->Eval(row))) : int(s.size());
        // A start below 1 means the first character and doesn't shorten the length; a null start
        // arrives as 0 and ends up here too.
        if (from < 1) from = 1;
        if (len < 0) len = 0;
        return TFilterValue::FromStr(s.mid(from - 1, len));
    }
    case OpYear: case OpMonth: case OpDay: case OpHour: case OpMinute: case OpSecond: case OpDate: case OpTime:
        return DatePart(op, kids[0]->Eval(row));
    // The clock is read at each evaluation, so rows tested in one pass may see slightly different
    // times.
    case OpGetDate: return TFilterValue::FromFloat(Now());
    }
    return {};
}

namespace {

// One token. Text constants and bracketed names are stored without their delimiters; pos is the
// 0-based start in the filter text.
struct DataSetFilterTok {
    enum T { End, Num, Str, Ident, Field, Sym } t = End;
    QString text;
    int pos = 0;
};

// Recursive descent parser with one token of look-ahead in m_tok. Each level calls the next
// tighter one: or, and, not, comparison, additive, multiplicative, unary, primary. Every Parse
// method starts with m_tok on its first token and leaves it on the first token it didn't use.
class Parser {
public:
    // Loads the first token, as the Parse methods expect one to be ready.
    Parser(const QString& s, const TFilterExpr::Resolver& r, int options) : m_s(s), m_resolve(r), m_opts(options) { Advance(); }
    using NodeP = std::unique_ptr<TFilterExpr::Node>;

    NodeP Parse() {
        NodeP n = ParseOr();
        // Text left after a complete expression is an error. This also stops chained comparisons:
        // in "A = B = C" the second = remains here.
        if (m_tok.t != DataSetFilterTok::End) Fail(QStringLiteral("лишний текст «%1»").arg(m_tok.text));
        return n;
    }

private:
    // Shows the start of the current token as a 1-based position. Being noreturn, it lets the
    // failing cases of ParsePrimary end without a break.
    [[noreturn]] void Fail(const QString& what) {
        throw EDatabaseError(QStringLiteral("Ошибка в выражении фильтра (позиция %1): %2\n%3")
                                 .arg(m_tok.pos + 1).arg(what, m_s));
    }
    void Advance() {
        int n = int(m_s.size());
        while (m_i < n && m_s[m_i].isSpace()) ++m_i;
        m_tok = DataSetFilterTok();
        // Set before scanning, so an unclosed quote is reported where it opens and not at the end
        // of the text.
        m_tok.pos = m_i;
        if (m_i >= n) return;
        QChar c = m_s[m_i];
        if (c == QLatin1Char('\'')) {
            QString v;
            ++m_i;
            for (;;) {
                if (m_i >= n) Fail(QStringLiteral("не закрыта кавычка"));
                if (m_s[m_i] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the constant: 'it''s' reads as
                    // it's.
                    if (m_i + 1 < n && m_s[m_i + 1] == QLatin1Char('\'')) { v += QLatin1Char('\''); m_i += 2; continue; }
                    ++m_i;
                    break;
                }
                v += m_s[m_i++];
            }
            m_tok.t = DataSetFilterTok::Str;
            m_tok.text = v;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
            // Names end at the first closing character; unlike in text constants, doubling it has
            // no meaning.
            int e = int(m_s.indexOf(close, m_i + 1));
            if (e < 0) Fail(QStringLiteral("не закрыто имя поля"));
            m_tok.t = DataSetFilterTok::Field;
            m_tok.text = m_s.mid(m_i + 1, e - m_i - 1);
            m_i = e + 1;
        } else if (c.isDigit() || (c == QLatin1Char('.') && m_i + 1 < n && m_s[m_i + 1].isDigit())) {
            int st = m_i;
            while (m_i < n && (m_s[m_i].isDigit() || m_s[m_i] == QLatin1Char('.'))) ++m_i;
            // Takes an optional exponent. A leading sign is never part of the number; ParseUnary
            // handles it.
            if (m_i < n && (m_s[m_i] == QLatin1Char('e') || m_s[m_i] == QLatin1Char('E'))) {
                ++m_i;
                if (m_i < n && (m_s[m_i] == QLatin1Char('+') || m_s[m_i] == QLatin1Char('-'))) ++m_i;
                while (m_i < n && m_s[m_i].isDigit()) ++m_i;
            }
            m_tok.t = DataSetFilterTok::Num;
            m_tok.text = m_s.mid(st, m_i - st);
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            // Dots belong to the name, so T.NAME reaches the resolver as a single name.
            int st = m_i;
            while (m_i < n && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == QLatin1Char('_') || m_s[m_i] == QLatin1Char('.'))) ++m_i;
            m_tok.t = DataSetFilterTok::Ident;
            m_tok.text = m_s.mid(st, m_i - st);
        } else {
            static const char* two[] = {"<>", "<=", ">=", "!=", "||"};
            // Pairs are tried before single characters, otherwise "<=" would be split into "<" and
            // "=".
            for (const char* t : two) {
                if (m_s.mid(m_i, 2) == QLatin1String(t)) {
                    m_tok.t = DataSetFilterTok::Sym;
                    m_tok.text = QLatin1String(t);
                    m_i += 2;
                    return;
                }
            }
            if (QStringLiteral("=<>+-*/(),").contains(c)) {
                m_tok.t = DataSetFilterTok::Sym;
                m_tok.text = c;
                ++m_i;
            } else {
                Fail(QStringLiteral("недопустимый символ «%1»").arg(c));
            }
        }
    }
    // Only bare words can be keywords, so a field called "or" can still be written as [or].
    bool IsKw(const char* kw) const { return m_tok.t == DataSetFilterTok::Ident && m_tok.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0; }
    bool IsSym(const char* s) const { return m_tok.t == DataSetFilterTok::Sym && m_tok.text == QLatin1String(s); }
    void Expect(const char* s) {
        if (!IsSym(s)) Fail(QStringLiteral("ожидается «%1»").arg(QLatin1String(s)));
        Advance();
    }
    NodeP Make(DataSetFilterOp op, NodeP a = nullptr, NodeP b = nullptr) {
        auto n = std::make_unique<TFilterExpr::Node>();
        n->op = op;
        // Case handling is fixed for each node at compile time; other options need a new Compile.
        n->ci = (m_opts & foCaseInsensitive) != 0;
        if (a) n->kids.push_back(std::move(a));
        if (b) n->kids.push_back(std::move(b));
        return n;
    }
    NodeP ParseOr() {
        NodeP l = ParseAnd();
        while (IsKw("or")) { Advance(); l = Make(OpOr, std::move(l), ParseAnd()); }
        return l;
    }
    NodeP ParseAnd() {
        NodeP l = ParseNot();
        while (IsKw("and")) { Advance(); l = Make(OpAnd, std::move(l), ParseNot()); }
        return l;
    }
    NodeP ParseNot() {
        // Not binds looser than a comparison, so "not A = 1" negates the whole of "A = 1".
        if (IsKw("not")) { Advance(); return Make(OpNot, ParseNot()); }
        return ParseCmp();
    }
    // A text constant compared with a date field becomes a date.
    void FixDate(TFilterExpr::Node* a, TFilterExpr::Node* b) {
        // Converts the constant once at compile time, so rows compare numbers instead of parsing
        // text, and a bad date is reported when the filter is set up rather than silently matching
        // nothing.
        if (a->op == OpField && a->isDate && b->op == OpConst && b->value.k == TFilterValue::Str) {
            double d;
            if (TryStrToDateTime(b->value.s, d)) b->value = TFilterValue::FromFloat(d);
            else Fail(QStringLiteral("«%1» не является датой").arg(b->value.s));
        }
    }
    NodeP ParseCmp() {
        NodeP l = ParseAdd();
        static const std::pair<const char*, DataSetFilterOp> ops[] = {{"=", OpEq}, {"<>", OpNe}, {"!=", OpNe}, {"<", OpLt},
                                                         {">", OpGt}, {"<=", OpLe}, {">=", OpGe}};
        for (auto& [s, op] : ops) {
            if (IsSym(s)) {
                Advance();
                NodeP r = ParseAdd();
                // Tried both ways round, as the date field may stand on either side of the
                // operator.
                FixDate(l.get(), r.get());
                FixDate(r.get(), l.get());
                // With partial comparison on, NAME = 'Iv*' tests for the prefix "Iv". The star
                // counts only at the end of a constant on the right. A date constant is a number
                // by now and can't get here.
                if ((op == OpEq || op == OpNe) && !(m_opts & foNoPartialCompare) && r->op == OpConst &&
                    r->value.k == TFilterValue::Str && r->value.s.endsWith(QLatin1Char('*'))) {
                    NodeP n = Make(op == OpEq ? OpPrefixEq : OpPrefixNe, std::move(l));
                    n->value = TFilterValue::FromStr(r->value.s.chopped(1));
                    return n;
                }
                return Make(op, std::move(l), std::move(r));
            }
        }
        if (IsKw("is")) {
            Advance();
            bool neg = false;
            if (IsKw("not")) { neg = true; Advance(); }
            if (!IsKw("null")) Fail(QStringLiteral("ожидается null"));
            Advance();
            return Make(neg ? OpIsNotNull : OpIsNull, std::move(l));
        }
        bool neg = false;
        // A "not" after the left operand must belong to like or in; a leading one was already
        // taken by ParseNot.
        if (IsKw("not")) { neg = true; Advance(); if (!IsKw("like") && !IsKw("in")) Fail(QStringLiteral("ожидается like или in")); }
        if (IsKw("like")) {
            Advance();
            return Make(neg ? OpNotLike : OpLike, std::move(l), ParseAdd());
        }
        if (IsKw("in")) {
            Advance();
            Expect("(");
            NodeP n = Make(neg ? OpNotIn : OpIn, std::move(l));
            for (;;) {
                NodeP item = ParseAdd();
                // List items are converted like the right side of a comparison, so a date field
                // can be tested against quoted dates.
                FixDate(n->kids[0].get(), item.get());
                n->kids.push_back(std::move(item));
                if (IsSym(",")) { Advance(); continue; }
                break;
            }
            Expect(")");
            return n;
        }
        // No comparison follows, so the value stands alone, as a Bool field or a bracketed
        // condition does.
        return l;
    }
    NodeP ParseAdd() {
        // The loop extends the tree to the left: 10 - 3 - 2 becomes (10 - 3) - 2 and gives 5.
        // Recursing on the right would give 9.
        NodeP l = ParseMul();
        for (;;) {
            if (IsSym("+")) { Advance(); l = Make(OpAdd, std::move(l), ParseMul()); }
            else if (IsSym("-")) { Advance(); l = Make(OpSub, std::move(l), ParseMul()); }
            else if (IsSym("||")) { Advance(); l = Make(OpConcat, std::move(l), ParseMul()); }
            else return l;
        }
    }
    NodeP ParseMul() {
        NodeP l = ParseUnary();
        for (;;) {
            if (IsSym("*")) { Advance(); l = Make(OpMul, std::move(l), ParseUnary()); }
            else if (IsSym("/")) { Advance(); l = Make(OpDiv, std::move(l), ParseUnary()); }
            else return l;
        }
    }
    NodeP ParseUnary() {
        if (IsSym("-")) { Advance(); return Make(OpNeg, ParseUnary()); }
        if (IsSym("+")) { Advance(); return ParseUnary(); }
        return ParsePrimary();
    }
    NodeP Field(const QString& name) {
        bool isDate = false;
        // Names are looked up only here, and rows are read by column number later, so a compiled
        // filter holds good only while the columns keep their numbers.
        int col = m_resolve(name, isDate);
        if (col < 0) Fail(QStringLiteral("поле «%1» не найдено").arg(name));
        NodeP n = Make(OpField);
        n->column = col;
        n->isDate = isDate;
        return n;
    }
    NodeP ParsePrimary() {
        // A copy, because Advance overwrites m_tok while the old text is still needed.
        DataSetFilterTok t = m_tok;
        switch (t.t) {
        case DataSetFilterTok::End: Fail(QStringLiteral("неожиданный конец выражения"));
        case DataSetFilterTok::Num: {
            Advance();
            NodeP n = Make(OpConst);
            bool ok = false;
            // Digits that fit 64 bits become an Int; a fraction, an exponent or a larger number
            // falls through to Float. "1.2.3" fails both and is refused.
            qlonglong iv = t.text.toLongLong(&ok);
            if (ok) n->value = TFilterValue::FromInt(iv);
            else {
                double d = t.text.toDouble(&ok);
                if (!ok) Fail(QStringLiteral("неверное число «%1»").arg(t.text));
                n->value = TFilterValue::FromFloat(d);
            }
            return n;
        }
        case DataSetFilterTok::Str: {
            Advance();
            NodeP n = Make(OpConst);
            n->value = TFilterValue::FromStr(t.text);
            return n;
        }
        case DataSetFilterTok::Field: Advance(); return Field(t.text);
        case DataSetFilterTok::Sym:
            if (t.text == QLatin1String("(")) {
                Advance();
                // Brackets start again at the loosest level, so they may hold a whole condition
                // and not just a value.
                NodeP n = ParseOr();
                Expect(")");
                return n;
            }
            Fail(QStringLiteral("неожиданный символ «%1»").arg(t.text));
        case DataSetFilterTok::Ident: break;
        }
        Advance();
        QString kw = t.text.toLower();
        // A constant node whose value is left unset serves as null.
        if (kw == QLatin1String("null")) return Make(OpConst);
        if (kw == QLatin1String("true") || kw == QLatin1String("false")) {
            NodeP n = Make(OpConst);
            n->value = TFilterValue::FromBool(kw == QLatin1String("true"));
            return n;
        }
        // Function names count only before a bracket, so fields called Date or Year work without
        // quoting.
        if (IsSym("(")) {
            static const std::pair<const char*, DataSetFilterOp> funcs[] = {
                {"upper", OpUpper}, {"lower", OpLower}, {"trim", OpTrim}, {"trimleft", OpTrimLeft},
                {"trimright", OpTrimRight}, {"len", OpLen}, {"year", OpYear}, {"month", OpMonth},
                {"day", OpDay}, {"hour", OpHour}, {"minute", OpMinute}, {"second", OpSecond},
                {"date", OpDate}, {"time", OpTime}, {"getdate", OpGetDate}, {"substring", OpSubstr}};
            for (auto& [name, op] : funcs) {
                if (kw != QLatin1String(name)) continue;
                Advance();
                NodeP n = Make(op);
                if (op == OpGetDate) { Expect(")"); return n; }
                n->kids.push_back(ParseOr());
                if (op == OpSubstr) {
                    // Takes both substring(S from 2 for 3) and substring(S, 2, 3). The start is
                    // required, the length is not.
                    if (IsKw("from") || IsSym(",")) {
                        Advance();
                        n->kids.push_back(ParseAdd());
                        if (IsKw("for") || IsSym(",")) { Advance(); n->kids.push_back(ParseAdd()); }
                    } else {
                        Fail(QStringLiteral("ожидается from"));
                    }
                }
                Expect(")");
                return n;
            }
            Fail(QStringLiteral("неизвестная функция «%1»").arg(t.text));
        }
        return Field(t.text);
    }

    // The text and the resolver are held by reference, so both must outlive the parser; Compile
    // keeps it within one call.
    const QString& m_s;
    const TFilterExpr::Resolver& m_resolve;
    int m_opts;
    int m_i = 0;
    DataSetFilterTok m_tok;
};

}  // namespace

// Returns a complete expression or throws; blank text throws as well, since an operand is
// expected. That is why Matches can use m_root without a check.
std::unique_ptr<TFilterExpr> TFilterExpr::Compile(const QString& text, const Resolver& resolve, int options) {
    std::unique_ptr<TFilterExpr> e(new TFilterExpr);
    Parser p(text, resolve, options);
    e->m_root = p.Parse();
    return e;
}

// Defined here because deleting the root needs the full Node type, which is declared in this file.
TFilterExpr::~TFilterExpr() = default;

// A null result counts as no match, so the row is left out.
bool TFilterExpr::Matches(const TFilterRow& row) const { return Truth(m_root->Eval(row)); }
