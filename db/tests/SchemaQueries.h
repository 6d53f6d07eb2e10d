#pragma once
// Queries of the schema tests: one transaction per call; values bound in
// order to :p0, :p1...
#include "db/FbQueryDataSet.h"
#include "db/testing/DbTestFixture.h"

#include <vector>

using Row = std::vector<Variant>;

inline std::vector<Row> Rows(TFbDatabase* db, const QString& sql, const std::vector<Variant>& params = {}) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (size_t i = 0; i < params.size(); ++i) q.SetParam(int(i), params[i]);
    q.ExecQuery();
    std::vector<Row> rows;
    while (q.Open() && !q.Eof()) {
        rows.push_back(q.RowValues());
        q.Next();
    }
    tr.Commit();
    return rows;
}

// The first value of the first row, null when there is none.
inline Variant One(TFbDatabase* db, const QString& sql, const std::vector<Variant>& params = {}) {
    auto rows = Rows(db, sql, params);
    return rows.empty() || rows[0].empty() ? Variant::Null() : rows[0][0];
}

// Runs an insert and returns the newest id of the table.
inline int64_t Id(TFbDatabase* db, const QString& insert, const QString& table, const std::vector<Variant>& params = {}) {
    Rows(db, insert, params);
    return One(db, "select max(id) from " + table).ToInt64();
}

// The first field of a query's first row as a whole number.
inline int64_t Value(TFbDatabase* db, const QString& sql) {
    TFbQueryDataSet ds(db);
    ds.SQL = sql;
    ds.Open();
    return ds.Fields(0)->AsLargeInt();
}
