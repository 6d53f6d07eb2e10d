#include "datamodule/MetaCache.h"

#include "db/znFib.h"

QString QuoteIdentifier(const QString& Name) {
    return u'"' + QString(Name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

TableFieldARR TMetaCache::GetFields(const QString& TableName) {
    const QString key = TableName.trimmed().toUpper();
    auto it = m_fields.constFind(key);
    if (it != m_fields.constEnd()) return *it;
    TableFieldARR r = FibGetFields(m_db, TableName.trimmed());
    if (!r.empty()) m_fields.insert(key, r);
    return r;
}

bool TMetaCache::GetField(const TableFieldARR& Fields, const QString& FieldName, TableFieldREC& Result) {
    for (const TableFieldREC& f : Fields) {
        if (f.FieldName.compare(FieldName.trimmed(), Qt::CaseInsensitive) == 0) {
            Result = f;
            return true;
        }
    }
    Result = TableFieldREC();
    return false;
}

bool TMetaCache::GetField(const QString& TableName, const QString& FieldName, TableFieldREC& Result) {
    return GetField(GetFields(TableName), FieldName, Result);
}

QString TMetaCache::GetFieldsSQL(const TGetFieldsSQLArgs& Args) {
    const QString key = QStringList{Args.Source.toUpper(), Args.IncludeFields.join(u',').toUpper(),
                                    Args.ExcludeFields.join(u',').toUpper(), Args.SourceAlias, Args.DestinationAlias,
                                    Args.Quote ? QStringLiteral("1") : QStringLiteral("0")}
                            .join(QChar(1));
    auto it = m_fieldsSQL.constFind(key);
    if (it != m_fieldsSQL.constEnd()) return *it;
    QStringList include = Args.IncludeFields;
    if (!Args.ExcludeFields.isEmpty()) {
        // Every column (or every included one) that is not excluded.
        QStringList all;
        if (include.isEmpty()) {
            if (FibIsProcedure(m_db, Args.Source)) {
                for (const ProcParamsREC& p : FibGetProcParameters(m_db, Args.Source, false)) all << p.Name;
            } else {
                for (const TableFieldREC& f : GetFields(Args.Source)) all << f.FieldName;
            }
        } else {
            all = include;
        }
        include.clear();
        for (const QString& f : all)
            if (!Args.ExcludeFields.contains(f.trimmed(), Qt::CaseInsensitive)) include << f;
        if (include.isEmpty()) return QString();
    }
    const QString r =
        FibGetFieldsSQL(m_db, Args.Source, include, {}, Args.SourceAlias, Args.DestinationAlias, Args.Quote);
    m_fieldsSQL.insert(key, r);
    return r;
}

QString TMetaCache::TableName(const QString& Name) {
    const QString n = Name.trimmed();
    if (n.isEmpty()) return QString();
    auto it = m_tables.constFind(n.toUpper());
    if (it != m_tables.constEnd() && !it->isEmpty()) return *it;
    const Variant v = FibQueryValueDBByName(
        QStringLiteral("select first 1 trim(rdb$relation_name) from rdb$relations "
                       "where trim(rdb$relation_name) = :name or trim(rdb$relation_name) = upper(:name) "
                       "order by iif(trim(rdb$relation_name) = :name, 0, 1)"),
        {QStringLiteral("name")}, {n}, m_db);
    const QString r = v.IsEmptyOrNull() ? QString() : v.ToString();
    if (!r.isEmpty()) m_tables.insert(n.toUpper(), r);
    return r;
}

bool TMetaCache::IsProcedure(const QString& Name) {
    if (Name.trimmed().isEmpty()) return false;
    return FibIsProcedure(m_db, Name.trimmed());
}

int64_t TMetaCache::FindID(const QString& TableName, int64_t ID) {
    const QString table = this->TableName(TableName);
    if (table.isEmpty()) throw Exception(QStringLiteral("Не найдена таблица ") + TableName);
    const Variant v =
        FibQueryValueDBByName(QStringLiteral("select id from ") + QuoteIdentifier(table) + QStringLiteral(" where id = :id"),
                              {QStringLiteral("id")}, {Variant(ID)}, m_db);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

void TMetaCache::Clear() {
    m_fields.clear();
    m_fieldsSQL.clear();
    m_tables.clear();
}
