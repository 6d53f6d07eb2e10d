/*
 * Compiles the text expressions of printed forms into a tree of nodes and evaluates that tree
 * against the current records. Compile runs a recursive-descent parser that resolves each name to
 * a host answer, a variable, a dataset field or a registered function; Value then walks the tree.
 * Aggregates live inside the tree: Update feeds them one record at a time, Value reads what has
 * gathered, and Reset clears it. Syntax errors stop compilation, while evaluation errors travel
 * upwards as ordinary results. The function list, guarded by a mutex, and the global environment
 * are shared by all expressions.
 */
#include "reports/printed_forms/QRExpr.h"

#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Variant.h"

#include <QMutex>
#include <cmath>
#include <limits>

// ---- results

TQREvResult TQREvResult::Int(int64_t V)
{
    TQREvResult r;
    r.Kind = TQREvResultType::resInt;
    r.IntResult = V;
    return r;
}

TQREvResult TQREvResult::Dbl(double V, bool DateTime)
{
    TQREvResult r;
    r.Kind = TQREvResultType::resDouble;
    r.DblResult = V;
    r.IsDateTime = DateTime;
    return r;
}

TQREvResult TQREvResult::Str(const QString& V)
{
    TQREvResult r;
    r.Kind = TQREvResultType::resString;
    r.StrResult = V;
    return r;
}

TQREvResult TQREvResult::Bool(bool V)
{
    TQREvResult r;
    r.Kind = TQREvResultType::resBool;
    r.BooResult = V;
    return r;
}

TQREvResult TQREvResult::Error(const QString& Message)
{
    TQREvResult r;
    r.Kind = TQREvResultType::resError;
    r.StrResult = Message;
    return r;
}

// Strings and errors give 0 here, so a caller that must tell them from a real zero has to check
// the kind first, as the functions and operators below do.
double TQREvResult::AsNumber() const
{
    switch (Kind) {
    case TQREvResultType::resInt: return double(IntResult);
    case TQREvResultType::resDouble: return DblResult;
    case TQREvResultType::resBool: return BooResult ? 1 : 0;
    default: return 0;
    }
}

// The default branch serves strings and errors alike, because an error keeps its message in
// StrResult.
QString TQREvResult::AsText() const
{
    switch (Kind) {
    case TQREvResultType::resInt: return QString::number(IntResult);
    case TQREvResultType::resDouble: return VarFloatToStr(DblResult);
    case TQREvResultType::resBool: return BooResult ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    default: return StrResult;
    }
}

QString QRWrongArguments(const QString& LatinName) { return QStringLiteral("Wrong arguments for %1").arg(LatinName); }

// ---- built-in functions

namespace {

TQREvResult QRExprWrong(const QString& Name) { return TQREvResult::Error(QRWrongArguments(Name)); }

class TFnIf : public TQREvElementFunction {
public:
    // Both branches have been evaluated by the time this runs, but only the chosen one is
    // returned, so an error in the other is dropped: IF(TRUE, 1, 1/0) gives 1.
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 3) return QRExprWrong(QStringLiteral("IF"));
        bool c;
        if (A[0].Kind == TQREvResultType::resBool) c = A[0].BooResult;
        else if (A[0].IsNumeric()) c = A[0].AsNumber() != 0;
        else return QRExprWrong(QStringLiteral("IF"));
        return c ? A[1] : A[2];
    }
};

class TFnStr : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 1 || A[0].IsError()) return QRExprWrong(QStringLiteral("STR"));
        return TQREvResult::Str(A[0].AsText());
    }
};

class TFnCase : public TQREvElementFunction {
public:
    explicit TFnCase(bool Upper) : m_upper(Upper) {}
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 1 || A[0].IsError()) return QRExprWrong(m_upper ? QStringLiteral("UPPER") : QStringLiteral("LOWER"));
        const QString s = A[0].AsText();
        return TQREvResult::Str(m_upper ? s.toUpper() : s.toLower());
    }

private:
    bool m_upper;
};

class TFnCopy : public TQREvElementFunction {
public:
    // Positions count from 1, as in Pascal. A start below 1 is moved to 1 without shortening the
    // length, so COPY('abcdef', 0, 2) gives 'ab'.
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 3 || A[0].IsError() || !A[1].IsNumeric() || !A[2].IsNumeric()) return QRExprWrong(QStringLiteral("COPY"));
        const QString s = A[0].AsText();
        int64_t start = int64_t(A[1].AsNumber()), count = int64_t(A[2].AsNumber());
        if (start < 1) start = 1;
        if (count <= 0 || start > s.size()) return TQREvResult::Str(QString());
        // Capping the count at the string's length keeps the conversion to qsizetype in range;
        // mid() itself stops at the end of the text, so COPY('abcdef', 5, 10) gives 'ef'.
        return TQREvResult::Str(s.mid(qsizetype(start - 1), qsizetype(std::min<int64_t>(count, s.size()))));
    }
};

class TFnDateTime : public TQREvElementFunction {
public:
    explicit TFnDateTime(bool IsDate) : m_date(IsDate) {}
    TQREvResult Calculate(const std::vector<TQREvResult>&) override
    {
        // The flag marks the number as a date or time, which makes FormatQRResult use date
        // formatting for it.
        return TQREvResult::Dbl(m_date ? Date() : Time(), true);
    }

private:
    bool m_date;
};

class TFnIntFrac : public TQREvElementFunction {
public:
    explicit TFnIntFrac(bool IsInt) : m_int(IsInt) {}
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 1 || !A[0].IsNumeric()) return QRExprWrong(m_int ? QStringLiteral("INT") : QStringLiteral("FRAC"));
        const double x = A[0].AsNumber();
        // Truncation goes towards zero, so INT(-2.5) is -2 and FRAC(-2.5) is -0.5; the two parts
        // add up to the argument.
        const double t = std::trunc(x);
        if (m_int) {
            // The limit lies just below the int64_t maximum of about 9.22e18. Converting a double
            // beyond that range would be undefined behaviour.
            if (std::fabs(t) >= 9.2e18) return TQREvResult::Error(QStringLiteral("ERROR:Integer overflow"));
            return TQREvResult::Int(int64_t(t));
        }
        return TQREvResult::Dbl(x - t);
    }

private:
    bool m_int;
};

enum class TAgg { Sum, Count, Min, Max, Average };

// Gathers one value per Aggregate call and reports the total from Calculate, which ignores its
// arguments. The state belongs to the instance, so each use of SUM in an expression needs its own
// object.
class TFnAggregate : public TQREvElementFunction {
public:
    explicit TFnAggregate(TAgg Kind) : m_kind(Kind) {}
    bool IsAggregate() const override { return true; }
    void Aggregate(const std::vector<TQREvResult>& A) override
    {
        // COUNT counts calls and never looks at its arguments, so it works with none.
        if (m_kind == TAgg::Count) {
            ++m_count;
            return;
        }
        if (A.size() != 1 || !A[0].IsNumeric()) {
            // One bad value spoils the result until ResetAggregate; later good values do not clear
            // the mark.
            m_wrong = true;
            return;
        }
        // A NULL numeric field arrives here as 0, so it lowers an average and can become the
        // minimum.
        const double x = A[0].AsNumber();
        m_sum += x;
        // m_count also tells whether this is the first value. Without that test the initial 0
        // would win: the minimum of 5 and 7 would come out as 0.
        m_min = m_count ? std::min(m_min, x) : x;
        m_max = m_count ? std::max(m_max, x) : x;
        ++m_count;
    }
    void ResetAggregate() override
    {
        m_sum = m_min = m_max = 0;
        m_count = 0;
        m_wrong = false;
    }
    TQREvResult Calculate(const std::vector<TQREvResult>&) override
    {
        // The order must match TAgg, whose value is used as the index.
        static const char* const names[] = {"SUM", "COUNT", "MIN", "MAX", "AVERAGE"};
        if (m_wrong) return QRExprWrong(QLatin1String(names[int(m_kind)]));
        switch (m_kind) {
        case TAgg::Sum: return TQREvResult::Dbl(m_sum);
        case TAgg::Count: return TQREvResult::Int(m_count);
        case TAgg::Min: return TQREvResult::Dbl(m_min);
        case TAgg::Max: return TQREvResult::Dbl(m_max);
        // With no records gathered the average is 0 instead of a division by zero.
        case TAgg::Average: return TQREvResult::Dbl(m_count ? m_sum / double(m_count) : 0);
        }
        return TQREvResult::Dbl(0);
    }

private:
    TAgg m_kind;
    double m_sum = 0, m_min = 0, m_max = 0;
    int64_t m_count = 0;
    bool m_wrong = false;
};

// Builds a factory that copies the constructor arguments and creates a new object on every call,
// so aggregates in different nodes never share their totals.
template <class T, class... A>
TQRFunctionFactory Make(A... Args)
{
    return [=]() { return std::unique_ptr<TQREvElementFunction>(new T(Args...)); };
}

// Guards the function list; the three public functions below take it before they call
// QRExprFunctions, which does not lock by itself.
QMutex g_functionsLock;

std::vector<TQRFunctionEntry>& QRExprFunctions()
{
    // The standard functions are put in on first use, so they are already there when the first
    // registration arrives and can be replaced by it.
    static std::vector<TQRFunctionEntry> list = [] {
        const QString v = QStringLiteral("Standard");
        std::vector<TQRFunctionEntry> l = {
            {QStringLiteral("IF"), Make<TFnIf>(), QStringLiteral("IF(<Exp>,<X>,<Y>)|X, когда <Exp> истинно, иначе Y"), QStringLiteral("6BVV"), v},
            {QStringLiteral("STR"), Make<TFnStr>(), QStringLiteral("STR(<X>)|Число X как строка"), QStringLiteral("7N"), v},
            {QStringLiteral("UPPER"), Make<TFnCase>(true), QStringLiteral("UPPER(<X>)|Строка X прописными буквами"), QStringLiteral("7S"), v},
            {QStringLiteral("LOWER"), Make<TFnCase>(false), QStringLiteral("LOWER(<X>)|Строка X строчными буквами"), QStringLiteral("7S"), v},
            {QStringLiteral("COPY"), Make<TFnCopy>(), QStringLiteral("COPY(<X>,<Start>,<Len>)|Часть строки X длиной Len с позиции Start"), QStringLiteral("7SNN"), v},
            {QStringLiteral("DATE"), Make<TFnDateTime>(true), QStringLiteral("DATE|Текущая дата"), QStringLiteral("3"), v},
            {QStringLiteral("TIME"), Make<TFnDateTime>(false), QStringLiteral("TIME|Текущее время"), QStringLiteral("3"), v},
            {QStringLiteral("INT"), Make<TFnIntFrac>(true), QStringLiteral("INT(<X>)|Целая часть X"), QStringLiteral("2N"), v},
            {QStringLiteral("FRAC"), Make<TFnIntFrac>(false), QStringLiteral("FRAC(<X>)|Дробная часть X"), QStringLiteral("2N"), v},
            {QStringLiteral("SUM"), Make<TFnAggregate>(TAgg::Sum), QStringLiteral("SUM(<X>)|Сумма X по записям"), QStringLiteral("4N"), v},
            {QStringLiteral("COUNT"), Make<TFnAggregate>(TAgg::Count), QStringLiteral("COUNT|Число записей"), QStringLiteral("4"), v},
            {QStringLiteral("MIN"), Make<TFnAggregate>(TAgg::Min), QStringLiteral("MIN(<X>)|Наименьшее X по записям"), QStringLiteral("4N"), v},
            {QStringLiteral("MAX"), Make<TFnAggregate>(TAgg::Max), QStringLiteral("MAX(<X>)|Наибольшее X по записям"), QStringLiteral("4N"), v},
            {QStringLiteral("AVERAGE"), Make<TFnAggregate>(TAgg::Average), QStringLiteral("AVERAGE(<X>)|Среднее X по записям"), QStringLiteral("4N"), v},
        };
        return l;
    }();
    return list;
}

}  // namespace

// Names are compared without case. Registering a known name replaces the entry in its place;
// expressions compiled earlier keep the function objects they already own.
void RegisterQRFunction(const QString& Name, TQRFunctionFactory Factory, const QString& Description,
                        const QString& ArgList, const QString& Vendor)
{
    QMutexLocker lock(&g_functionsLock);
    auto& list = QRExprFunctions();
    for (auto& e : list)
        if (e.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            e = TQRFunctionEntry{Name, std::move(Factory), Description, ArgList, Vendor};
            return;
        }
    list.push_back(TQRFunctionEntry{Name, std::move(Factory), Description, ArgList, Vendor});
}

// Returns a copy made under the lock, so the caller can walk it while others register functions.
std::vector<TQRFunctionEntry> QRFunctionList()
{
    QMutexLocker lock(&g_functionsLock);
    return QRExprFunctions();
}

const TQRFunctionEntry* FindQRFunction(const QString& Name)
{
    QMutexLocker lock(&g_functionsLock);
    for (const auto& e : QRExprFunctions())
        if (e.Name.compare(Name, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

// ---- environment

TQREvEnvironment& QRGlobalEnvironment()
{
    static TQREvEnvironment env;
    return env;
}

// Stores the expression's text, not its value. The text is parsed whenever a compiled expression
// refers to the name, so a change here reaches only expressions compiled afterwards.
void TQREvEnvironment::SetEntry(const QString& Name, const QString& Expression)
{
    for (auto& e : m_entries)
        if (e.first.compare(Name, Qt::CaseInsensitive) == 0) {
            e.second = Expression;
            return;
        }
    m_entries.emplace_back(Name, Expression);
}

void TQREvEnvironment::RemoveEntry(const QString& Name)
{
    std::erase_if(m_entries, [&](const auto& e) { return e.first.compare(Name, Qt::CaseInsensitive) == 0; });
}

// Leaves Expression untouched when the name is not found, which lets the parser try the context's
// environment and then the global one with the same variable.
bool TQREvEnvironment::Find(const QString& Name, QString& Expression) const
{
    for (const auto& e : m_entries)
        if (e.first.compare(Name, Qt::CaseInsensitive) == 0) {
            Expression = e.second;
            return true;
        }
    return false;
}

QStringList TQREvEnvironment::Names() const
{
    QStringList r;
    for (const auto& e : m_entries) r << e.first;
    return r;
}

// ---- the tree

struct TQRExpression::Node {
    // The default matters: the parser's constants and the blank expression in Compile set only the
    // value.
    enum Type { Const, Field, Func, Unary, Binary } type = Const;
    TQREvResult value;                      // Const
    TDataSet* dataSet = nullptr;            // Field: its dataset, or any that has it
    QString fieldName;
    const TQREvContext* ctx = nullptr;
    std::unique_ptr<TQREvElementFunction> fn;  // Func
    QString op;                             // Unary, Binary
    std::vector<std::unique_ptr<Node>> kids;
    QString aggBand;                        // an aggregate's band, empty: the master's records
    int aggFlags = 0;                       // 1 invisible records too, 2 a running total

    TQREvResult Eval();
    void Update(const QString& Band, bool MasterRecord, bool Visible);
    void Reset(bool AfterPrint);
    bool HasAggregate() const;
};

namespace {

// A NULL becomes the zero, FALSE or empty text of the field's own type, so arithmetic on it goes
// on instead of failing.
TQREvResult FieldResultOf(const TField* F)
{
    const TFieldType t = F->DataType();
    const bool null = F->IsNull();
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return TQREvResult::Int(null ? 0 : F->AsLargeInt());
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: return TQREvResult::Dbl(null ? 0 : F->AsFloat());
    case ftBoolean: return TQREvResult::Bool(!null && F->AsBoolean());
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: return TQREvResult::Dbl(null ? 0 : F->AsDateTime(), true);
    default: return TQREvResult::Str(null ? QString() : F->AsString());
    }
}

// Adds the NULL mark, since the replacement value alone cannot be told from a real zero or empty
// text.
TQREvResult FieldResult(const TField* F)
{
    TQREvResult r = FieldResultOf(F);
    r.IsNull = F->IsNull();
    return r;
}

TQREvResult Mismatch() { return TQREvResult::Error(QStringLiteral("Несовместимые типы")); }

// A name or function the context's host answers.
class THostFunction : public TQREvElementFunction {
public:
    explicit THostFunction(IQREvHost* Host) : m_host(Host) {}
    TQREvResult Calculate(const std::vector<TQREvResult>& Args) override { return m_host->Call(CalledName, Args); }

private:
    IQREvHost* m_host;
};

}  // namespace

// Computes the node's value from its children. Errors are returned as results, not thrown;
// operators pass on the first error they meet, while functions receive errors as arguments and
// decide for themselves.
TQREvResult TQRExpression::Node::Eval()
{
    switch (type) {
    case Const: return value;
    case Field: {
        // The field is looked up by name at each evaluation. With no fixed dataset, the first one
        // in the context's order that has the field answers.
        if (dataSet) {
            if (TField* f = dataSet->FindField(fieldName)) return FieldResult(f);
        } else if (ctx) {
            for (TDataSet* ds : ctx->DataSets)
                if (TField* f = ds ? ds->FindField(fieldName) : nullptr) return FieldResult(f);
        }
        return TQREvResult::Error(QStringLiteral("Неизвестное поле: %1").arg(fieldName));
    }
    case Func: {
        // An aggregate's arguments are evaluated in Update, once per record; here only the
        // gathered result is read, so asking for the value repeatedly adds nothing.
        if (fn->IsAggregate()) return fn->Calculate({});
        std::vector<TQREvResult> args;
        args.reserve(kids.size());
        for (auto& k : kids) args.push_back(k->Eval());
        return fn->Calculate(args);
    }
    case Unary: {
        const TQREvResult a = kids[0]->Eval();
        if (a.IsError()) return a;
        if (op == u"NOT") {
            if (a.Kind != TQREvResultType::resBool) return Mismatch();
            return TQREvResult::Bool(!a.BooResult);
        }
        if (!a.IsNumeric()) return Mismatch();
        if (op == u"+") return a;
        if (a.Kind == TQREvResultType::resInt) return TQREvResult::Int(-a.IntResult);
        return TQREvResult::Dbl(-a.DblResult, a.IsDateTime);
    }
    case Binary: {
        // Both sides are evaluated even for AND and OR, so there is no short circuit: FALSE AND
        // (1/0 = 1) gives the division error, not FALSE.
        const TQREvResult a = kids[0]->Eval();
        if (a.IsError()) return a;
        const TQREvResult b = kids[1]->Eval();
        if (b.IsError()) return b;
        const bool ints = a.Kind == TQREvResultType::resInt && b.Kind == TQREvResultType::resInt;
        const bool nums = a.IsNumeric() && b.IsNumeric();
        if (op == u"AND" || op == u"OR") {
            if (a.Kind != TQREvResultType::resBool || b.Kind != TQREvResultType::resBool) return Mismatch();
            return TQREvResult::Bool(op == u"AND" ? (a.BooResult && b.BooResult) : (a.BooResult || b.BooResult));
        }
        if (op == u"+") {
            // One string operand turns + into joining. Since chains group from the left, 1 + 2 +
            // 'a' gives '3a', but 'a' + 1 + 2 gives 'a12'.
            if (a.Kind == TQREvResultType::resString || b.Kind == TQREvResultType::resString)
                return TQREvResult::Str(a.AsText() + b.AsText());
            if (ints) return TQREvResult::Int(a.IntResult + b.IntResult);
            // A date plus a number of days stays a date.
            if (nums) return TQREvResult::Dbl(a.AsNumber() + b.AsNumber(), a.IsDateTime || b.IsDateTime);
            return Mismatch();
        }
        if (op == u"-" || op == u"*" || op == u"/") {
            if (!nums) return Mismatch();
            if (op == u"/") {
                if (b.AsNumber() == 0) return TQREvResult::Error(QStringLiteral("Деление на ноль"));
                // Division gives a double even for two integers, so 7/2 is 3.5.
                return TQREvResult::Dbl(a.AsNumber() / b.AsNumber());
            }
            if (op == u"-")
                return ints ? TQREvResult::Int(a.IntResult - b.IntResult)
                            : TQREvResult::Dbl(a.AsNumber() - b.AsNumber(), a.IsDateTime && !b.IsDateTime);
            return ints ? TQREvResult::Int(a.IntResult * b.IntResult) : TQREvResult::Dbl(a.AsNumber() * b.AsNumber());
        }
        // Comparisons.
        int c;
        if (nums) {
            const double x = a.AsNumber(), y = b.AsNumber();
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else if (a.Kind == TQREvResultType::resString && b.Kind == TQREvResultType::resString) {
            // The comparison of strings is case-sensitive and goes by character code, not by the
            // rules of a language.
            c = a.StrResult.compare(b.StrResult);
        } else if (a.Kind == TQREvResultType::resBool && b.Kind == TQREvResultType::resBool) {
            c = int(a.BooResult) - int(b.BooResult);
        } else {
            return Mismatch();
        }
        if (op == u"=") return TQREvResult::Bool(c == 0);
        if (op == u"<>") return TQREvResult::Bool(c != 0);
        if (op == u"<") return TQREvResult::Bool(c < 0);
        if (op == u">") return TQREvResult::Bool(c > 0);
        if (op == u"<=") return TQREvResult::Bool(c <= 0);
        // The parser makes no other operator, so what is left here is >=.
        return TQREvResult::Bool(c >= 0);
    }
    }
    return TQREvResult::Error(QString());
}

// Offers a record to every aggregate below this node. One without a band takes master records; one
// with a band takes records of that band and skips invisible ones unless flag 1 is set. For
// example, SUM(X, 'Detail', 1) takes each record of Detail, printed or not.
void TQRExpression::Node::Update(const QString& Band, bool MasterRecord, bool Visible)
{
    if (type == Func && fn->IsAggregate()) {
        const bool mine = aggBand.isEmpty() ? MasterRecord : aggBand.compare(Band, Qt::CaseInsensitive) == 0;
        // The printed forms' own aggregates (no band) count every record.
        if (!mine || (!Visible && !aggBand.isEmpty() && !(aggFlags & 1))) return;
        std::vector<TQREvResult> args;
        // The arguments are evaluated now, while the datasets still stand on the record being
        // counted.
        for (auto& k : kids) args.push_back(k->Eval());
        fn->Aggregate(args);
        return;
    }
    for (auto& k : kids) k->Update(Band, MasterRecord, Visible);
}

// After printing, running totals (flag 2) keep their sums; a call with AfterPrint false clears
// them too. The flags are bits, so 3 means a running total that also counts invisible records.
void TQRExpression::Node::Reset(bool AfterPrint)
{
    if (type == Func && fn->IsAggregate() && !(AfterPrint && (aggFlags & 2))) fn->ResetAggregate();
    for (auto& k : kids) k->Reset(AfterPrint);
}

bool TQRExpression::Node::HasAggregate() const
{
    if (type == Func && fn->IsAggregate()) return true;
    for (const auto& k : kids)
        if (k->HasAggregate()) return true;
    return false;
}

// ---- the parser

namespace {

// Carries a syntax error out of the nested parser calls. Compile catches it and turns it into the
// error text, so it does not reach the users of TQRExpression.
struct TCompileError {
    QString Message;
};

// A recursive-descent parser with Pascal's precedence: Expr takes comparisons, Simple takes + -
// OR, Term takes * / AND, and Factor takes single values and unary operators. Each method starts
// at position p and leaves it after the text it used.
class TParser {
public:
    TParser(const QString& Text, const TQREvContext* Ctx, int Depth) : s(Text), ctx(Ctx), depth(Depth) {}

    std::unique_ptr<TQRExpression::Node> Parse()
    {
        auto n = Expr();
        Blanks();
        // The whole text must be used up; otherwise "1 2" would quietly compile as 1.
        if (p < s.size()) throw TCompileError{QStringLiteral("Лишний текст: %1").arg(s.mid(p))};
        return n;
    }

private:
    using NodeP = std::unique_ptr<TQRExpression::Node>;
    // Only a reference is kept, so the text must live as long as the parser does.
    const QString& s;
    const TQREvContext* ctx;
    int depth;
    qsizetype p = 0;

    void Blanks()
    {
        while (p < s.size() && s[p].isSpace()) ++p;
    }
    static bool IdentStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool IdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    // A keyword (whole word, any case) at the position.
    bool Word(const char* W)
    {
        Blanks();
        const QLatin1String w(W);
        if (s.mid(p, w.size()).compare(w, Qt::CaseInsensitive) != 0) return false;
        // Without this check a name such as ORDER would be read as the operator OR followed by
        // DER.
        if (p + w.size() < s.size() && IdentChar(s[p + w.size()])) return false;
        p += w.size();
        return true;
    }
    bool Sym(const char* S)
    {
        Blanks();
        const QLatin1String t(S);
        if (s.mid(p, t.size()) != t) return false;
        p += t.size();
        return true;
    }

    static NodeP Bin(const QString& Op, NodeP A, NodeP B)
    {
        auto n = std::make_unique<TQRExpression::Node>();
        n->type = TQRExpression::Node::Binary;
        n->op = Op;
        n->kids.push_back(std::move(A));
        n->kids.push_back(std::move(B));
        return n;
    }

    // Takes at most one comparison, and AND binds tighter than it. So A = 1 AND B = 2 groups as A
    // = (1 AND B) and then fails on the rest; it has to be written (A = 1) AND (B = 2).
    NodeP Expr()
    {
        NodeP a = Simple();
        // The two-character operators come first, because Sym matches a bare prefix: trying <
        // first would split <= and leave a stray =.
        for (const char* op : {"<=", ">=", "<>", "=", "<", ">"})
            if (Sym(op)) return Bin(QLatin1String(op), std::move(a), Simple());
        return a;
    }
    NodeP Simple()
    {
        NodeP a = Term();
        // The loop makes chains group from the left: 10 - 4 - 3 is (10 - 4) - 3 = 3.
        for (;;) {
            if (Sym("+")) a = Bin(QStringLiteral("+"), std::move(a), Term());
            else if (Sym("-")) a = Bin(QStringLiteral("-"), std::move(a), Term());
            else if (Word("OR")) a = Bin(QStringLiteral("OR"), std::move(a), Term());
            else return a;
        }
    }
    NodeP Term()
    {
        NodeP a = Factor();
        for (;;) {
            if (Sym("*")) a = Bin(QStringLiteral("*"), std::move(a), Factor());
            else if (Sym("/")) a = Bin(QStringLiteral("/"), std::move(a), Factor());
            else if (Word("AND")) a = Bin(QStringLiteral("AND"), std::move(a), Factor());
            else return a;
        }
    }
    NodeP Const(const TQREvResult& V)
    {
        auto n = std::make_unique<TQRExpression::Node>();
        n->value = V;
        return n;
    }
    NodeP Factor()
    {
        // Parentheses, unary signs and function arguments all come back through here, so the limit
        // bounds the recursion before deep nesting can exhaust the stack. A throw leaves depth
        // raised, which does no harm as the parser is then abandoned.
        if (++depth > 200) throw TCompileError{QStringLiteral("Слишком сложное выражение")};
        NodeP r = FactorInner();
        --depth;
        return r;
    }
    NodeP FactorInner()
    {
        Blanks();
        if (p >= s.size()) throw TCompileError{QStringLiteral("Ожидается значение")};
        for (const char* op : {"NOT", "-", "+"}) {
            // NOT needs the whole-word test so that a field called NOTE stays a name; the signs
            // have no such need.
            if (op[0] == 'N' ? Word(op) : Sym(op)) {
                auto n = std::make_unique<TQRExpression::Node>();
                n->type = TQRExpression::Node::Unary;
                n->op = QLatin1String(op);
                // The operand is a single factor, so NOT A = B means (NOT A) = B.
                n->kids.push_back(Factor());
                return n;
            }
        }
        if (Sym("(")) {
            NodeP n = Expr();
            if (!Sym(")")) throw TCompileError{QStringLiteral("Ожидается \")\"")};
            return n;
        }
        const QChar c = s[p];
        if (c == u'\'' || c == u'"') return Const(TQREvResult::Str(StringLiteral(c)));
        if (c.isDigit() || (c == u'.' && p + 1 < s.size() && s[p + 1].isDigit())) return Number();
        if (c == u'[') {
            // Everything up to the closing bracket is the name, which allows spaces and other
            // characters that a bare name cannot hold.
            const qsizetype end = s.indexOf(u']', p);
            if (end < 0) throw TCompileError{QStringLiteral("Ожидается \"]\"")};
            const QString name = s.mid(p + 1, end - p - 1).trimmed();
            p = end + 1;
            // A bracketed name is never taken as a registered function: [DATE] must be a host
            // name, a variable or a field.
            return Reference(name, false);
        }
        if (IdentStart(c)) {
            qsizetype e = p;
            while (e < s.size() && IdentChar(s[e])) ++e;
            // TABLE.FIELD
            if (e + 1 < s.size() && s[e] == u'.' && IdentStart(s[e + 1])) {
                // One dot at most is taken, and only if a name follows it. In A.B.C the name is
                // A.B and the rest is refused as extra text.
                ++e;
                while (e < s.size() && IdentChar(s[e])) ++e;
            }
            const QString name = s.mid(p, e - p);
            p = e;
            // These words win over fields and variables of the same name, which can still be
            // reached in brackets.
            if (name.compare(u"TRUE", Qt::CaseInsensitive) == 0) return Const(TQREvResult::Bool(true));
            if (name.compare(u"FALSE", Qt::CaseInsensitive) == 0) return Const(TQREvResult::Bool(false));
            Blanks();
            if (p < s.size() && s[p] == u'(') return Call(name);
            return Reference(name, true);
        }
        throw TCompileError{QStringLiteral("Неожиданный символ: %1").arg(c)};
    }
    QString StringLiteral(QChar Quote)
    {
        QString out;
        ++p;
        for (;;) {
            if (p >= s.size()) throw TCompileError{QStringLiteral("Незакрытая строка")};
            if (s[p] == Quote) {
                // A doubled quote stands for one quote inside the text: 'it''s' gives it's. The
                // other kind of quote needs no doubling.
                if (p + 1 < s.size() && s[p + 1] == Quote) {
                    out += Quote;
                    p += 2;
                    continue;
                }
                ++p;
                return out;
            }
            out += s[p++];
        }
    }
    NodeP Number()
    {
        qsizetype e = p;
        while (e < s.size() && s[e].isDigit()) ++e;
        bool real = false;
        if (e < s.size() && s[e] == u'.') {
            real = true;
            ++e;
            while (e < s.size() && s[e].isDigit()) ++e;
        }
        if (e < s.size() && (s[e] == u'e' || s[e] == u'E')) {
            qsizetype x = e + 1;
            if (x < s.size() && (s[x] == u'+' || s[x] == u'-')) ++x;
            // The exponent is taken only when a digit follows, so 2e3 is 2000 while in 2em the
            // number ends at 2.
            if (x < s.size() && s[x].isDigit()) {
                real = true;
                e = x;
                while (e < s.size() && s[e].isDigit()) ++e;
            }
        }
        const QString text = s.mid(p, e - p);
        p = e;
        bool ok = false;
        if (!real) {
            const qlonglong v = text.toLongLong(&ok);
            // An integer too large for 64 bits falls through and is read as a double.
            if (ok) return Const(TQREvResult::Int(v));
        }
        const double d = text.toDouble(&ok);
        if (!ok) throw TCompileError{QStringLiteral("Неверное число: %1").arg(text)};
        return Const(TQREvResult::Dbl(d));
    }
    NodeP HostNode(const QString& Name)
    {
        auto n = std::make_unique<TQRExpression::Node>();
        n->type = TQRExpression::Node::Func;
        n->fn = std::make_unique<THostFunction>(ctx->Host);
        n->fn->CalledName = Name;
        return n;
    }
    NodeP Call(const QString& Name)
    {
        // The host is asked first, so it can override a registered function of the same name.
        const bool host = ctx && ctx->Host && ctx->Host->HasFunction(Name);
        const TQRFunctionEntry* f = host ? nullptr : FindQRFunction(Name);
        if (!f && !host) throw TCompileError{QStringLiteral("Неизвестная функция: %1").arg(Name)};
        NodeP n;
        if (host) n = HostNode(Name);
        else {
            n = std::make_unique<TQRExpression::Node>();
            n->type = TQRExpression::Node::Func;
            n->fn = f->Factory();
            // AggregateBand compares this name with COUNT exactly, so it must be in upper case
            // however it was typed.
            n->fn->CalledName = Name.toUpper();
        }
        Sym("(");
        if (!Sym(")")) {
            do {
                // The number of arguments is not checked here; the functions check it themselves,
                // so a wrong count compiles and shows up as an error value.
                n->kids.push_back(Expr());
            } while (Sym(","));
            if (!Sym(")")) throw TCompileError{QStringLiteral("Ожидается \")\"")};
        }
        if (n->fn && n->fn->IsAggregate()) AggregateBand(*n);
        return n;
    }
    // An aggregate's band and flags after its value (COUNT has no value):
    // a constant text and a constant integer.
    static void AggregateBand(TQRExpression::Node& N)
    {
        const size_t at = N.fn->CalledName == u"COUNT" ? 0 : 1;
        auto isConst = [&](size_t I, TQREvResultType Kind) {
            return I < N.kids.size() && N.kids[I]->type == TQRExpression::Node::Const && N.kids[I]->value.Kind == Kind;
        };
        // If the extra arguments do not fit this form, they are left as they are, and for SUM and
        // its like the wrong count then marks the result as an error.
        if (!isConst(at, TQREvResultType::resString)) return;
        if (N.kids.size() > at + 1 && !isConst(at + 1, TQREvResultType::resInt)) return;
        N.aggBand = N.kids[at]->value.StrResult.trimmed();
        if (N.kids.size() > at + 1) N.aggFlags = int(N.kids[at + 1]->value.IntResult);
        // The band and flags must go, because Aggregate accepts exactly one argument for
        // everything but COUNT.
        N.kids.resize(at);
    }
    TDataSet* DataSetByName(const QString& Name) const
    {
        if (!ctx) return nullptr;
        for (TDataSet* ds : ctx->DataSets)
            if (ds && ds->Name.compare(Name, Qt::CaseInsensitive) == 0) return ds;
        return nullptr;
    }
    bool AnyHasField(const QString& Name) const
    {
        if (!ctx) return false;
        for (TDataSet* ds : ctx->DataSets)
            if (ds && ds->FindField(Name)) return true;
        return false;
    }
    NodeP FieldNode(TDataSet* Ds, const QString& Name)
    {
        auto n = std::make_unique<TQRExpression::Node>();
        n->type = TQRExpression::Node::Field;
        n->dataSet = Ds;
        n->fieldName = Name;
        // The context is kept for evaluation, when an unqualified field is searched for again in
        // its datasets.
        n->ctx = ctx;
        return n;
    }
    // A name: an environment entry, a field of some dataset, TABLE.FIELD, or
    // a function called without arguments.
    NodeP Reference(const QString& Name, bool FunctionsToo)
    {
        if (ctx && ctx->Host && ctx->Host->HasName(Name)) return HostNode(Name);
        QString body;
        if ((ctx && ctx->Environment && ctx->Environment->Find(Name, body)) || QRGlobalEnvironment().Find(Name, body)) {
            // Each variable adds 8 to the depth and its factor adds 1, so a variable that refers
            // to itself gets here with 1, 10, 19, 28 and then 37, where it is stopped. Nested
            // parentheses use up the same allowance.
            if (depth > 32) throw TCompileError{QStringLiteral("Циклическая ссылка на переменную %1").arg(Name)};
            // The body is parsed on its own and becomes one subtree, as if in parentheses: with A
            // defined as 1+2, A*2 is 6.
            TParser sub(body, ctx, depth + 8);
            try {
                return sub.Parse();
            } catch (const TCompileError& e) {
                // Every level adds its variable's name, so the message shows the chain from the
                // innermost one outwards.
                throw TCompileError{QStringLiteral("%1 (переменная %2)").arg(e.Message, Name)};
            }
        }
        // The full name is tried before it is split, so a field whose own name has a dot is found
        // first. The node stores no dataset, leaving the choice to Eval.
        if (AnyHasField(Name)) return FieldNode(nullptr, Name);
        const qsizetype dot = Name.indexOf(u'.');
        if (dot > 0) {
            if (TDataSet* ds = DataSetByName(Name.left(dot))) {
                const QString field = Name.mid(dot + 1).trimmed();
                if (ds->FindField(field)) return FieldNode(ds, field);
                // Once the table is known, a missing field is an error at once; functions are not
                // tried.
                throw TCompileError{QStringLiteral("Неизвестное поле: %1").arg(Name)};
            }
        }
        if (FunctionsToo) {
            // Lets DATE or COUNT be written without parentheses. A COUNT made this way has no
            // band, so it counts master records.
            if (const TQRFunctionEntry* f = FindQRFunction(Name)) {
                auto n = std::make_unique<TQRExpression::Node>();
                n->type = TQRExpression::Node::Func;
                n->fn = f->Factory();
                n->fn->CalledName = Name.toUpper();
                return n;
            }
        }
        throw TCompileError{QStringLiteral("Неизвестное имя: %1").arg(Name)};
    }
};

}  // namespace

// Defined here because destroying the tree needs the full Node type, which only this file has.
TQRExpression::TQRExpression() = default;
TQRExpression::~TQRExpression() = default;

// May be called again: the old tree goes first, and its aggregate totals with it. The context is
// kept by pointer and must outlive the expression. Failure is reported by the return value and the
// error text.
bool TQRExpression::Compile(const QString& Text, const TQREvContext* Context)
{
    m_text = Text;
    m_ctx = Context;
    m_root.reset();
    m_error.clear();
    m_ok = false;
    // A blank expression is valid and gives an empty string.
    if (Text.trimmed().isEmpty()) {
        m_root = std::make_unique<Node>();
        m_root->value = TQREvResult::Str(QString());
        m_ok = true;
        return true;
    }
    try {
        TParser parser(Text, Context, 0);
        m_root = parser.Parse();
        m_ok = true;
    } catch (const TCompileError& e) {
        m_error = e.Message;
    }
    return m_ok;
}

bool TQRExpression::IsAggregate() const { return m_root && m_root->HasAggregate(); }

// Can be called at any time; after a failed compile it gives the compile error as a result, so
// callers need no separate check.
TQREvResult TQRExpression::Value()
{
    if (!m_ok) return TQREvResult::Error(QStringLiteral("ERROR: ") + m_error);
    return m_root->Eval();
}

void TQRExpression::Update(const QString& Band, bool MasterRecord, bool Visible)
{
    // There is no tree after a failed compile, so the call does nothing; Reset below does the
    // same.
    if (m_ok) m_root->Update(Band, MasterRecord, Visible);
}

void TQRExpression::Reset(bool AfterPrint)
{
    if (m_ok) m_root->Reset(AfterPrint);
}

// ---- display

QString FormatQRResult(const TQREvResult& Result, const QString& Mask)
{
    // The mask applies to numbers and dates only. Strings, booleans and error messages are shown
    // as they are.
    if (Result.IsNumeric() && !Mask.isEmpty()) {
        if (Result.IsDateTime) return FormatDateTime(Mask, Result.AsNumber());
        return FormatFloat(Mask, Result.AsNumber());
    }
    // A date without a time shows the date alone.
    if (Result.IsDateTime && Result.Kind == TQREvResultType::resDouble)
        return FormatDateTime(QStringLiteral("c"), Result.DblResult);
    return Result.AsText();
}

TQRElementExpression::TQRElementExpression(QString ElementName, QString Text, QString Mask,
                                           const TQREvContext* Context)
    : m_name(std::move(ElementName)), m_mask(std::move(Mask))
{
    // A syntax error does not make the constructor fail; it comes to light in DisplayText.
    m_expr.Compile(Text, Context);
}

QString TQRElementExpression::DisplayText()
{
    if (!m_expr.Compiled()) {
        // The text may be asked for again and again, so the failure is logged only once per
        // element, while the error is shown each time.
        if (!m_logged) {
            m_logged = true;
            SaveToLog(QStringLiteral("PrintedForms"),
                      QStringLiteral("%1: выражение \"%2\" не разобрано: %3").arg(m_name, m_expr.Text(), m_expr.ErrorMessage()));
        }
        return QStringLiteral("ERROR: ") + m_expr.ErrorMessage();
    }
    // Errors met during evaluation are not logged; their message is printed in place of the value.
    return FormatQRResult(m_expr.Value(), m_mask);
}
