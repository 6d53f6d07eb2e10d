/*
 * Runs the lookup statements in two nested steps: InTransaction supplies an active transaction,
 * and runStatement binds, executes and reads the query inside it. LkRows and LkExec differ in the
 * reading lambda and the transaction mode, and LkValue is LkRows limited to one row. A registry
 * keyed by transaction lets runStatement find a statement cache by itself, so callers pass nothing
 * but the transaction. Results are copied out before the query closes and the transaction ends.
 */
#include "datamodule/LookupSql.h"

#include <QMutex>
#include <memory>

// When two columns share a name, the first one wins; a select that needs both must give them
// different aliases.
Variant TLkRow::operator[](const QString& Name) const
{
    for (int i = 0; i < Names.size(); ++i)
        if (Names[i].compare(Name, Qt::CaseInsensitive) == 0)
            return Values[size_t(i)];
    return Variant::Null();
}

namespace {
// Runs Body in the caller's transaction or in one of its own.
template <class F>
auto InTransaction(TFbDatabase* DB, TFbTransaction* TR, bool Write, F&& Body)
{
    std::unique_ptr<TFbTransaction> own;
    bool started = false;
    if (!TR) {
        own = std::make_unique<TFbTransaction>(nullptr, DB);
        own->SetParams(Write, false, false);
        TR = own.get();
    }
    // Only a transaction started here is ended here. One that was already active is neither
    // committed nor rolled back, so the caller decides about its work even after an error.
    if (!TR->Active()) {
        TR->StartTransaction();
        started = true;
    }
    try {
        auto result = Body(TR);
        if (started)
            TR->Commit();
        return result;
    } catch (...) {
        // A failed Commit also lands here. An error from Rollback is swallowed so that the caller
        // gets the original one.
        if (started && TR->Active()) {
            try {
                TR->Rollback();
            } catch (...) {
            }
        }
        throw;
    }
}

// Parameters that the statement does not mention are skipped, so a caller can pass one common set
// to differing texts, as the mark searches do.
void Bind(TFbQuery& Q, const TLkParams& Params)
{
    for (const auto& p : Params)
        if (Q.ParamIndex(p.first) >= 0)
            Q.SetParamByName(p.first, p.second);
}

// The caches by their transaction.
QMutex g_cachesLock;
// Never destroyed: a cache kept with a pooled attachment goes when the
// program's pool closes it at the program's end.
QHash<TFbTransaction*, TLkStatementCache*>& caches()
{
    static auto* c = new QHash<TFbTransaction*, TLkStatementCache*>;
    return *c;
}
// The lock covers the registry lookup alone, not the later use of the cache, which relies on the
// transaction being used by one thread at a time.
TLkStatementCache* cacheOf(TFbTransaction* TR)
{
    if (!TR)
        return nullptr;
    QMutexLocker l(&g_cachesLock);
    return caches().value(TR);
}

// Runs the statement (a cached one or its own) and reads at most MaxRows rows.
template <class F>
auto runStatement(TFbTransaction* TR, const QString& SQL, const TLkParams& Params, F&& Read)
{
    // A cached query outlives the call, so it has to be closed on success and on failure alike
    // before the same text can run again.
    if (TLkStatementCache* c = cacheOf(TR)) {
        TFbQuery& q = c->Statement(SQL);
        Bind(q, Params);
        try {
            q.ExecQuery();
            auto result = Read(q);
            q.Close();
            return result;
        } catch (...) {
            if (q.Open())
                q.Close();
            throw;
        }
    }
    TFbQuery q(nullptr, TR);
    q.SetSQL(SQL);
    Bind(q, Params);
    q.ExecQuery();
    // Read copies what it needs while the query is still open; the result must not refer to the
    // query, which ends with this function.
    auto result = Read(q);
    q.Close();
    return result;
}
}  // namespace

TLkStatementCache::TLkStatementCache(TFbTransaction* TR) : m_tr(TR)
{
    QMutexLocker l(&g_cachesLock);
    caches().insert(TR, this);
}

TLkStatementCache::~TLkStatementCache()
{
    {
        QMutexLocker l(&g_cachesLock);
        // A newer cache for the same transaction replaces the entry in the registry; the older one
        // must then leave that entry alone.
        if (caches().value(m_tr) == this)
            caches().remove(m_tr);
    }
    m_statements.clear();
}

TFbQuery& TLkStatementCache::Statement(const QString& SQL)
{
    // The exact text is the key, so values belong in parameters: a value written into the SQL
    // would add another prepared statement for each variation. The returned reference holds until
    // Clear or the destruction of the cache.
    std::shared_ptr<TFbQuery>& q = m_statements[SQL];
    if (!q) {
        q = std::make_shared<TFbQuery>(nullptr, m_tr);
        q->SetSQL(SQL);
        q->Prepare();
    }
    return *q;
}

void TLkStatementCache::Clear() { m_statements.clear(); }

std::vector<TLkRow> LkRows(TFbDatabase* DB, TFbTransaction* TR, const QString& SQL, const TLkParams& Params,
                           int MaxRows)
{
    return InTransaction(DB, TR, false, [&](TFbTransaction* tr) {
        return runStatement(tr, SQL, Params, [MaxRows](TFbQuery& q) {
            std::vector<TLkRow> rows;
            QStringList names;
            for (int i = 0; i < q.FieldCount(); ++i)
                names << q.FieldInfo(i).Name;
            // The limit is checked before a row is read: 0 gives no rows and a negative number
            // reads to the end.
            while (!q.Eof() && (MaxRows < 0 || int(rows.size()) < MaxRows)) {
                rows.push_back(TLkRow{names, q.RowValues()});
                q.Next();
            }
            return rows;
        });
    });
}

Variant LkValue(TFbDatabase* DB, TFbTransaction* TR, const QString& SQL, const TLkParams& Params)
{
    auto rows = LkRows(DB, TR, SQL, Params, 1);
    if (rows.empty() || rows.front().Values.empty())
        return Variant::Null();
    return rows.front().Values.front();
}

Variant LkExec(TFbDatabase* DB, TFbTransaction* TR, const QString& SQL, const TLkParams& Params)
{
    return InTransaction(DB, TR, true, [&](TFbTransaction* tr) {
        return runStatement(tr, SQL, Params, [](TFbQuery& q) {
            Variant result = Variant::Null();
            // A statement without output columns has nothing to fetch, so the field count is
            // tested before the value is touched.
            if (q.FieldCount() > 0 && !q.Eof())
                result = q.FieldValue(0);
            return result;
        });
    });
}

int64_t LkInt64(const Variant& V)
{
    if (V.IsEmptyOrNull())
        return 0;
    // Text is parsed leniently: " 15 " gives 15, while "abc" or "12.5" gives 0 instead of an
    // error.
    if (V.IsText()) {
        bool ok = false;
        const qlonglong x = V.ToString().trimmed().toLongLong(&ok);
        return ok ? x : 0;
    }
    return V.ToInt64();
}

double LkDouble(const Variant& V)
{
    return V.IsEmptyOrNull() ? 0.0 : V.ToDouble();
}

QString LkStr(const Variant& V)
{
    return V.IsEmptyOrNull() ? QString() : V.ToString();
}

Variant LkIdOrNull(int64_t ID)
{
    return ID == 0 ? Variant::Null() : Variant(ID);
}

// Firebird keeps unquoted names in upper case in its system tables, so both names are upper-cased
// before the comparison. A column created with a quoted lower-case name is not found.
bool LkTableHasColumn(TFbDatabase* DB, TFbTransaction* TR, const QString& Table, const QString& Column)
{
    const Variant v = LkValue(DB, TR,
                              QStringLiteral("select count(*) from rdb$relation_fields "
                                             "where rdb$relation_name = :t and rdb$field_name = :f"),
                              {{QStringLiteral("t"), Table.trimmed().toUpper()},
                               {QStringLiteral("f"), Column.trimmed().toUpper()}});
    return LkInt64(v) > 0;
}
