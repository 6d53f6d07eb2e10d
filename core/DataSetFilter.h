#pragma once
// Filter expressions of datasets, compiled once into a small tree and
// evaluated per row:
//   [ISBAD]=0 and [ISBAD_COMMENT] is not null and substring([ISBAD_COMMENT] from 1 for 200)>''
//   Filter_Tag = 1
//   NAME = 'Аспир*'            (a trailing "*" compares a prefix unless foNoPartialCompare)
//   not (PRICE >= 10.5 or CODE like 'A%')   CODE in ('A', 'B')   upper(NAME) <> 'X'
// Operators: = <> != < > <= >=, and/or/not, is [not] null, [not] like
// (% or * any run, _ one character), [not] in (...), + - * / and || on
// values, parentheses. Functions: upper, lower, trim, trimleft, trimright,
// substring(x from a [for b]) and substring(x, a[, b]), len, year, month, day,
// hour, minute, second, date, time, getdate.
#include <QString>
#include <functional>
#include <memory>

// One value while a filter is evaluated.
struct TFilterValue {
    enum Kind : uint8_t { Null, Bool, Int, Float, Str };
    Kind k = Null;
    bool b = false;
    int64_t i = 0;
    double d = 0;
    QString s;
    static TFilterValue FromBool(bool v) { TFilterValue r; r.k = Bool; r.b = v; return r; }
    static TFilterValue FromInt(int64_t v) { TFilterValue r; r.k = Int; r.i = v; return r; }
    static TFilterValue FromFloat(double v) { TFilterValue r; r.k = Float; r.d = v; return r; }
    static TFilterValue FromStr(QString v) { TFilterValue r; r.k = Str; r.s = std::move(v); return r; }
};

// Gives the filter the values of the row being tested.
class TFilterRow {
public:
    virtual ~TFilterRow() = default;
    virtual TFilterValue Get(int column) const = 0;
};

class TFilterExpr {
public:
    struct Node;
    // Resolves a field name to a column and tells whether it holds dates.
    // Returns -1 for an unknown name (which raises EDatabaseError).
    using Resolver = std::function<int(const QString& name, bool& isDate)>;
    // Raises EDatabaseError "Ошибка в выражении фильтра: ..." with the place.
    static std::unique_ptr<TFilterExpr> Compile(const QString& text, const Resolver& resolve, int options);
    ~TFilterExpr();
    bool Matches(const TFilterRow& row) const;

private:
    TFilterExpr() = default;
    std::unique_ptr<Node> m_root;
};
