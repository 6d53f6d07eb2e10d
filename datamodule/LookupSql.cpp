#include "datamodule/LookupSql.h"

#include <memory>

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
        if (started && TR->Active()) {
            try {
                TR->Rollback();
            } catch (...) {
            }
        }
        throw;
    }
}

void Bind(TFbQuery& Q, const TLkParams& Params)
{
    for (const auto& p : Params)
        if (Q.ParamIndex(p.first) >= 0)
            Q.SetParamByName(p.first, p.second);
}

// Binds, runs and reads the rows (at most MaxRows when it is >= 0).
std::vector<TLkRow> ReadRows(TFbQuery& Q, const TLkParams& Params, int MaxRows)
{
    Bind(Q, Params);
    Q.ExecQuery();
    std::vector<TLkRow> rows;
    QStringList names;
    for (int i = 0; i < Q.FieldCount(); ++i)
        names << Q.FieldInfo(i).Name;
    while (!Q.Eof() && (MaxRows < 0 || int(rows.size()) < MaxRows)) {
        rows.push_back(TLkRow{names, Q.RowValues()});
        Q.Next();
    }
    Q.Close();
    return rows;
}
}  // namespace

std::vector<TLkRow> LkRows(TFbDatabase* DB, TFbTransaction* TR, const QString& SQL, const TLkParams& Params,
                           int MaxRows)
{
    return InTransaction(DB, TR, false, [&](TFbTransaction* tr) {
        TFbQuery q(nullptr, tr);
        q.SetSQL(SQL);
        return ReadRows(q, Params, MaxRows);
    });
}

std::vector<TLkRow> TLkStatements::Rows(const QString& SQL, const TLkParams& Params, int MaxRows)
{
    TFbQuery* q = nullptr;
    for (auto& [text, query] : m_queries)
        if (text == SQL) q = query.get();
    if (!q) {
        m_queries.emplace_back(SQL, std::make_unique<TFbQuery>(nullptr, m_tr));
        q = m_queries.back().second.get();
        q->SetSQL(SQL);
        q->Prepare();
    }
    if (!m_tr->Active()) m_tr->StartTransaction();
    return ReadRows(*q, Params, MaxRows);
}

Variant TLkStatements::Value(const QString& SQL, const TLkParams& Params)
{
    auto rows = Rows(SQL, Params, 1);
    if (rows.empty() || rows.front().Values.empty())
        return Variant::Null();
    return rows.front().Values.front();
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
        TFbQuery q(nullptr, tr);
        q.SetSQL(SQL);
        Bind(q, Params);
        q.ExecQuery();
        Variant result = Variant::Null();
        if (q.FieldCount() > 0 && !q.Eof())
            result = q.FieldValue(0);
        q.Close();
        return result;
    });
}

int64_t LkInt64(const Variant& V)
{
    if (V.IsEmptyOrNull())
        return 0;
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

bool LkTableHasColumn(TFbDatabase* DB, TFbTransaction* TR, const QString& Table, const QString& Column)
{
    const Variant v = LkValue(DB, TR,
                              QStringLiteral("select count(*) from rdb$relation_fields "
                                             "where rdb$relation_name = :t and rdb$field_name = :f"),
                              {{QStringLiteral("t"), Table.trimmed().toUpper()},
                               {QStringLiteral("f"), Column.trimmed().toUpper()}});
    return LkInt64(v) > 0;
}
