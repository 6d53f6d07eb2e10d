#pragma once
// Small statement helpers of the lookup services: one value, rows read by
// column name, and statements run in the caller's transaction or in a short
// one of their own. Every value is bound as a parameter.
#include "core/Variant.h"
#include "db/FbClient.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

using TLkParams = std::vector<std::pair<QString, Variant>>;

// One result row; values by column alias (case ignored).
struct TLkRow {
    QStringList Names;
    std::vector<Variant> Values;
    // Null when the row has no such column.
    Variant operator[](const QString& Name) const;
    bool Has(const QString& Name) const { return Names.contains(Name, Qt::CaseInsensitive); }
};

// The rows of a select (at most MaxRows when it is >= 0). Without a
// transaction a read-committed read transaction of its own is used; a given
// one that is not active is started and committed afterwards.
std::vector<TLkRow> LkRows(TFbDatabase* DB, TFbTransaction* TR, const QString& SQL, const TLkParams& Params = {},
                           int MaxRows = -1);
// The first column of the first row; Null when there is no row.
Variant LkValue(TFbDatabase* DB, TFbTransaction* TR, const QString& SQL, const TLkParams& Params = {});
// A statement that changes data: in its own write transaction (committed,
// rolled back on failure) or in the caller's. Gives the first output column
// (RETURNING), Null when none.
Variant LkExec(TFbDatabase* DB, TFbTransaction* TR, const QString& SQL, const TLkParams& Params = {});

// The same selects run many times in one transaction: each text is prepared
// once and kept (a loop of look-ups over many rows).
class TLkStatements {
public:
    explicit TLkStatements(TFbTransaction* TR) : m_tr(TR) {}
    TLkStatements(const TLkStatements&) = delete;
    TLkStatements& operator=(const TLkStatements&) = delete;
    std::vector<TLkRow> Rows(const QString& SQL, const TLkParams& Params = {}, int MaxRows = -1);
    Variant Value(const QString& SQL, const TLkParams& Params = {});

private:
    TFbTransaction* m_tr;
    std::vector<std::pair<QString, std::unique_ptr<TFbQuery>>> m_queries;
};

// Null and Empty read as 0 / "" / false.
int64_t LkInt64(const Variant& V);
double LkDouble(const Variant& V);
QString LkStr(const Variant& V);
// 0 binds as NULL (identifiers where 0 means "none").
Variant LkIdOrNull(int64_t ID);

// Whether the table has a column of that name (from the metadata).
bool LkTableHasColumn(TFbDatabase* DB, TFbTransaction* TR, const QString& Table, const QString& Column);
