#pragma once
// Two statements that must give the same rows, run side by side: a register's
// statement beside the one it replaced.
#include "db/FbClient.h"

#include <QString>
#include <algorithm>
#include <cmath>

// Two statements' rows side by side, both ordered by the same key so that the
// n-th rows belong together.
struct TStatementRowsComparison {
    int64_t Rows = 0;         // row pairs compared
    int64_t Differences = 0;  // values (or row counts, names, types) that differ
    QString First;            // the first difference, for the message
};

// Runs A and B (each a statement's SQL with its Params) in Tr and compares the columns'
// names and types and every value of every row. Floating sums may differ in
// their last bits when the engine adds the same rows in another order; they
// count as equal within a relative 1e-12.
template <class Statement>
TStatementRowsComparison CompareStatementRows(TFbTransaction& Tr, const Statement& A, const Statement& B)
{
    TStatementRowsComparison R;
    auto differ = [&R](const QString& What) {
        if (R.Differences++ == 0) R.First = What;
    };
    auto open = [](TFbQuery& q, const Statement& S) {
        q.SetSQL(S.SQL);
        q.Prepare();
        for (auto it = S.Params.cbegin(); it != S.Params.cend(); ++it)
            if (const int i = q.ParamIndex(it.key()); i >= 0) q.SetParam(i, it.value());
        q.ExecQuery();
    };
    TFbQuery a(nullptr, &Tr), b(nullptr, &Tr);
    open(a, A);
    open(b, B);
    const int n = a.FieldCount();
    if (b.FieldCount() != n) differ(QStringLiteral("columns %1 and %2").arg(n).arg(b.FieldCount()));
    for (int c = 0; c < std::min(n, b.FieldCount()); ++c) {
        const TFbColumnInfo x = a.FieldInfo(c), y = b.FieldInfo(c);
        if (x.Name != y.Name || x.SQLType != y.SQLType || x.Scale != y.Scale || x.Size != y.Size)
            differ(QStringLiteral("column %1: %2 (%3, %4) and %5 (%6, %7)")
                       .arg(c).arg(x.Name).arg(x.SQLType).arg(x.Scale).arg(y.Name).arg(y.SQLType).arg(y.Scale));
    }
    for (; !a.Eof() && !b.Eof(); a.Next(), b.Next()) {
        ++R.Rows;
        for (int c = 0; c < std::min(n, b.FieldCount()); ++c) {
            const Variant x = a.FieldValue(c), y = b.FieldValue(c);
            bool same = x.IsNull() == y.IsNull();
            if (same && !x.IsNull()) {
                if (x.Type() == VarType::Double && y.Type() == VarType::Double)
                    same = std::abs(x.ToDouble() - y.ToDouble()) <=
                           1e-12 * std::max(std::abs(x.ToDouble()), std::abs(y.ToDouble()));
                else
                    same = x.Type() == y.Type() && x.ToString() == y.ToString();
            }
            if (!same)
                differ(QStringLiteral("row %1 (%2), %3: %4 and %5")
                           .arg(R.Rows).arg(a.FieldValue(0).ToString(), a.FieldInfo(c).Name,
                                            x.IsNull() ? QStringLiteral("NULL") : x.ToString(),
                                            y.IsNull() ? QStringLiteral("NULL") : y.ToString()));
        }
    }
    if (!a.Eof() || !b.Eof()) differ(QStringLiteral("one statement has more rows after %1").arg(R.Rows));
    a.Close();
    b.Close();
    return R;
}
