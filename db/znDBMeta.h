#pragma once
// Administration helpers: cutting and counting other attachments through the
// monitoring tables, the shape of tables and stored procedures from the
// system tables, select lists built from that shape, context variables, and
// the expansion of [column] references in user filters.
// Each Fib* function has a UIB* twin with the same behaviour.
#include "core/DataSet.h"
#include "db/FbClient.h"

#include <QStringList>
#include <vector>

struct TableFieldREC {
    QString TableName, FieldName, Source, Description;
    int FieldLength = 0, CharacterLength = 0, Precision = 0, Scale = 0, FType = 0;
    QString TypeName;            // LONG, VARYING, INT64, DOUBLE, ...
    TFieldType DataType = ftUnknown;
    QString DataTypeName;        // SQL type text, e.g. "varchar(100)"
    bool Computed = false;       // COMPUTED BY: read only, never written
};
using TableFieldARR = std::vector<TableFieldREC>;

struct ProcParamsREC {
    int ID = 0;
    QString Name, type_name;
    int Length = 0, Scale = 0;
    TFieldType DataType = ftUnknown;
    QString DataTypeName;
};
using ProcParamsARR = std::vector<ProcParamsREC>;

enum TContextSpace { csSystem, csSession, csTransaction };
QString ContextSpaceName(TContextSpace ContextSpace);

// Field type of a Firebird type name (SHORT, LONG, INT64, VARYING, ...).
TFieldType FieldTypeByFBTypeName(const QString& TypeName);

void FibFreeConnections(TFbDatabase* DB, bool FreeWithcurrentconnection);
void FibFreeConnectionsByID(TFbDatabase* DB, const std::vector<int64_t>& Arr);
int FibGetOtherConnectionsCount(TFbDatabase* DB);
void FibCloseLostConnection(TFbDatabase* DB);
bool FibIsProcedure(TFbDatabase* DB, const QString& ProcName);
// The indices of the database's own tables, by name.
QStringList FibUserIndexNames(TFbDatabase* DB);
// Recomputes an index's selectivity (SET STATISTICS INDEX) in Tr, or in a
// transaction of its own without one: the right of the database's owner and
// of the server's administrator only (EDatabaseError with
// FbCodes::NoPrivilege for others).
void FibSetIndexStatistics(TFbDatabase* DB, const QString& Index, TFbTransaction* Tr = nullptr);
ProcParamsARR FibGetProcParameters(TFbDatabase* DB, const QString& ProcName, bool Input);
TableFieldARR FibGetFields(TFbDatabase* DB, const QString& TableName);
TableFieldREC FibGetField(TFbDatabase* DB, const QString& TableName, const QString& FieldName);
// "ALIAS.FIELD as FIELD_DEST,..." for the fields of a table or the output
// parameters of a procedure. Unquoted names are upper-cased; quoted names
// keep their letter case. Aliases must be plain identifiers.
QString FibGetFieldsSQL(TFbDatabase* DB, const QString& SourceName, const QStringList& IncludeFields,
                        const QStringList& ExcludeFields, const QString& SourceAliasName,
                        const QString& DestinationAliasName, bool Quote);
// Component: a database, transaction or query of the layer.
Variant FibGetContextVariable(TDbComponent* Component, TContextSpace ContextSpace, const QString& VarName);
void FibSetContextVariable(TDbComponent* Component, TContextSpace ContextSpace, const QString& VarName,
                           const QString& VarValue);
QString FibExpandFilterFields(const QString& SQL, const QString& Filter);
QString FibGetFieldExpression(const QString& SQL, const QString& FieldName);

inline void UIBFreeConnections(TFbDatabase* DB, bool FreeWithcurrentconnection) {
    FibFreeConnections(DB, FreeWithcurrentconnection);
}
inline void UIBFreeConnectionsByIDs(TFbDatabase* DB, const std::vector<int64_t>& Arr) { FibFreeConnectionsByID(DB, Arr); }
inline int UIBGetOtherConnectionsCount(TFbDatabase* DB) { return FibGetOtherConnectionsCount(DB); }
inline bool UIBIsProcedure(TFbDatabase* DB, const QString& ProcName) { return FibIsProcedure(DB, ProcName); }
inline ProcParamsARR UIBGetProcParameters(TFbDatabase* DB, const QString& ProcName, bool Input) {
    return FibGetProcParameters(DB, ProcName, Input);
}
inline TableFieldARR UIBGetFields(TFbDatabase* DB, const QString& TableName) { return FibGetFields(DB, TableName); }
inline TableFieldREC UIBGetField(TFbDatabase* DB, const QString& TableName, const QString& FieldName) {
    return FibGetField(DB, TableName, FieldName);
}
inline QString UIBGetFieldsSQL(TFbDatabase* DB, const QString& SourceName, const QStringList& IncludeFields,
                               const QStringList& ExcludeFields, const QString& SourceAliasName,
                               const QString& DestinationAliasName, bool Quote) {
    return FibGetFieldsSQL(DB, SourceName, IncludeFields, ExcludeFields, SourceAliasName, DestinationAliasName, Quote);
}
inline Variant UIBGetContextVariable(TDbComponent* Component, TContextSpace ContextSpace, const QString& VarName) {
    return FibGetContextVariable(Component, ContextSpace, VarName);
}
inline void UIBSetContextVariable(TDbComponent* Component, TContextSpace ContextSpace, const QString& VarName,
                                  const QString& VarValue) {
    FibSetContextVariable(Component, ContextSpace, VarName, VarValue);
}
