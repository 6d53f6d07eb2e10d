#pragma once
// Small statement helpers of the lookup services: one value, rows read by
// column name, and statements run in the caller's transaction or in a short
// one of their own. Every value is bound as a parameter.
#include "core/Variant.h"
#include "db/FbClient.h"

#include <QHash>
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

// Statements prepared once for a long-lived transaction. While the cache
// exists, LkRows, LkValue and LkExec given that transaction run their text
// through its prepared statement instead of preparing it each time. The
// owner destroys the cache before the transaction, and uses the transaction
// from one thread at a time.
class TLkStatementCache {
public:
    explicit TLkStatementCache(TFbTransaction* TR);
    ~TLkStatementCache();
    TLkStatementCache(const TLkStatementCache&) = delete;
    TLkStatementCache& operator=(const TLkStatementCache&) = delete;
    TFbTransaction* Transaction() const { return m_tr; }
    // The prepared statement of the text (made on first use).
    TFbQuery& Statement(const QString& SQL);
    void Clear();

private:
    TFbTransaction* m_tr;
    QHash<QString, std::shared_ptr<TFbQuery>> m_statements;
};

// Null and Empty read as 0 / "" / false.
int64_t LkInt64(const Variant& V);
double LkDouble(const Variant& V);
QString LkStr(const Variant& V);
// 0 binds as NULL (identifiers where 0 means "none").
Variant LkIdOrNull(int64_t ID);

// Whether the table has a column of that name (from the metadata).
bool LkTableHasColumn(TFbDatabase* DB, TFbTransaction* TR, const QString& Table, const QString& Column);
