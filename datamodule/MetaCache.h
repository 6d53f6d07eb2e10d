#pragma once
// The shape of tables and procedures from the system tables, cached for the
// run: column lists, single columns, select lists with renamed columns, and
// the checks that let a table, column or procedure name into SQL text.
#include "db/znDBMeta.h"

#include <QHash>
#include <QStringList>

// The named arguments of a select list: for each column of Source (a table
// or a procedure), in order, that is in IncludeFields (empty = all) and not
// in ExcludeFields: SourceAlias (default Source) + "." + column + " as " +
// column + "_" + DestinationAlias (default SourceAlias), the new name cut to
// 31 characters and double-quoted when Quote; joined by ",".
struct TGetFieldsSQLArgs {
    QString Source;
    QStringList IncludeFields;
    QStringList ExcludeFields;
    QString SourceAlias;
    QString DestinationAlias;
    bool Quote = false;
};

class TMetaCache {
public:
    explicit TMetaCache(TFbDatabase* DB) : m_db(DB) {}

    // The columns of a table or view; empty when there is none.
    TableFieldARR GetFields(const QString& TableName);
    // The column of that name (letter case ignored); false and an empty
    // record when missing.
    static bool GetField(const TableFieldARR& Fields, const QString& FieldName, TableFieldREC& Result);
    bool GetField(const QString& TableName, const QString& FieldName, TableFieldREC& Result);
    QString GetFieldsSQL(const TGetFieldsSQLArgs& Args);

    // The table or view as the metadata spells it; "" when there is none.
    QString TableName(const QString& Name);
    bool IsProcedure(const QString& Name);
    // The ID when TableName has a row with that ID, else 0. An unknown table
    // raises "Не найдена таблица <name>".
    int64_t FindID(const QString& TableName, int64_t ID);

    // Forgets everything (after a reconnect or a metadata change).
    void Clear();

private:
    TFbDatabase* m_db;
    QHash<QString, TableFieldARR> m_fields;
    QHash<QString, QString> m_fieldsSQL;
    QHash<QString, QString> m_tables;
};

// A name quoted as an SQL identifier ("" inside doubled).
QString QuoteIdentifier(const QString& Name);
