#pragma once
// One-call statement helpers: run a statement and take its first value, its
// first row, its first column, the whole result as a two-dimensional variant
// array [column, row], or a copy into a client dataset; each with the
// caller's transaction or a transaction of its own, with parameters by name
// (two parallel lists) or by position (an empty name list).
//
// A given transaction is started and ended only when it was inactive on
// entry: then it is committed on success and rolled back on failure. An
// active one is left running either way. Own transactions are read
// committed, record versions, no wait; read-only for the query forms, write
// for the execute forms.
//
// Binding: every parameter is first reset to NULL, then the pairs are bound;
// Null and Empty bind NULL, an IBlobData object binds a blob, any other
// object is refused; a name the statement lacks raises EDatabaseError.
#include "db/FbClient.h"

#include <QStringList>
#include <vector>

class TClientDataSet;

using TVariantDynArray = std::vector<Variant>;

// ---- parameter binding
void FibSetParamValues(TFbQuery* Query, const QStringList& ParamNames, const TVariantDynArray& ParamValues);
void FibSetQueryParamValues(TFbQuery* Query, const QStringList& ParamNames, const TVariantDynArray& ParamValues);

// ---- transactions and components
void FibSetTransactionParams(TFbTransaction* Transaction, bool Write, bool SnapShot, bool Wait);
// A transaction owned by AOwner on DB, else on AOwner's database, else on a
// new unconnected database owned by the transaction; Wait off.
TFbTransaction* FibCreateTransaction(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot);
// A query owned by AOwner on Transaction that starts it when needed.
TFbQuery* FibCreateQueryTr(TDbComponent* AOwner, TFbTransaction* Transaction);
// On AOwner when it is a transaction, else with a new transaction owned by the query.
TFbQuery* FibCreateQuery(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot);
TFbQuery* FibCreateQueryFor(TDbComponent* Component, bool Write, bool SnapShot);
// Datasets of this layer are queries that are read row by row (or copied
// into a client dataset); the dataset forms make queries.
TFbQuery* FibCreateDataSetTr(TDbComponent* AOwner, TFbTransaction* Transaction, TFbTransaction* UpdateTransaction);
TFbQuery* FibCreateDataSet(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot);
TFbQuery* FibCreateDataSetFor(TDbComponent* Component, bool Write, bool SnapShot);
void FibSetDataSetParamValues(TFbQuery* DataSet, const QStringList& ParamNames, const TVariantDynArray& ParamValues);
// Connects the database, starts the transaction when it is not active and
// executes the select when it is not open.
void FibStartSelect(TFbQuery* DataSet);
// The database itself; a query's; a transaction's default one; else Default.
TFbDatabase* FibGetDatabaseOf(TDbComponent* Component, TFbDatabase* Default = nullptr);
// Rebuilds Destination with one field per result column and one record per row.
void FibCopyQueryToDataSet(TClientDataSet* Destination, TFbQuery* Query);
// Whether the table or view exists (names compared without regard to case).
bool FibTableExists(TFbDatabase* DB, const QString& TableName, bool WithSystem = false);

// ---- first value (Null for no column, no row or NULL)
Variant FibQueryValueTrByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                              TFbTransaction* Transaction);
Variant FibQueryValueTr(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
Variant FibQueryValueDBByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                              TFbDatabase* DB);
Variant FibQueryValueDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);

// ---- execute: the first-value forms; own transactions write
Variant FibExecSQLTrByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                           TFbTransaction* Transaction);
Variant FibExecSQLByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                         TFbTransaction* Transaction);
Variant FibExecSQLTr(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
Variant FibExecSQLDBByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                           TFbDatabase* DB);
Variant FibExecSQLDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);
Variant FibExecSQL(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);

// ---- first row (empty when no row)
TVariantDynArray FibQueryValuesTrByName(const QString& SQL, const QStringList& ParamNames,
                                        const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
TVariantDynArray FibQueryValuesTr(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
TVariantDynArray FibQueryValuesDBByName(const QString& SQL, const QStringList& ParamNames,
                                        const TVariantDynArray& ParamValues, TFbDatabase* DB);
TVariantDynArray FibQueryValuesDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);

// ---- first column (empty when no row)
TVariantDynArray FibQueryValuesRowsTrByName(const QString& SQL, const QStringList& ParamNames,
                                            const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
TVariantDynArray FibQueryValuesRowsTr(const QString& SQL, const TVariantDynArray& ParamValues,
                                      TFbTransaction* Transaction);
TVariantDynArray FibQueryValuesRowsDBByName(const QString& SQL, const QStringList& ParamNames,
                                            const TVariantDynArray& ParamValues, TFbDatabase* DB);
TVariantDynArray FibQueryValuesRowsDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);

// ---- whole result: variant array [0..columns-1, 0..rows-1]; Null when no row
Variant FibQueryValues2DTrByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                                 TFbTransaction* Transaction);
Variant FibQueryValues2DTr(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
Variant FibQueryValues2DDBByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                                 TFbDatabase* DB);
Variant FibQueryValues2DDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);

// ---- copy into a client dataset
void FibReadQueryTrByName(TClientDataSet* Destination, const QString& SQL, const QStringList& ParamNames,
                          const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
void FibReadQueryTr(TClientDataSet* Destination, const QString& SQL, const TVariantDynArray& ParamValues,
                    TFbTransaction* Transaction);
void FibReadQueryDBByName(TClientDataSet* Destination, const QString& SQL, const QStringList& ParamNames,
                          const TVariantDynArray& ParamValues, TFbDatabase* DB);
void FibReadQueryDB(TClientDataSet* Destination, const QString& SQL, const TVariantDynArray& ParamValues,
                    TFbDatabase* DB);

// Shared machinery of the helper grids (also used by the second grid).
namespace DbHelpers {
enum class Shape { Value, Row, Column, All };
struct Result {
    Variant value;               // Value and All
    TVariantDynArray list;       // Row and Column
};
// Runs Body with Transaction started when it was inactive, committing then,
// rolling back on failure.
void InTransaction(TFbTransaction* Transaction, const std::function<void()>& Body);
// Binds with the layer's messages ("znFIB" or "znUIB" in the count message).
void Bind(TFbQuery* Query, const QStringList& ParamNames, const TVariantDynArray& ParamValues, const char* Unit);
// Executes the prepared query (bound already) and reads the shape.
Result Read(TFbQuery* Query, Shape shape);
// The whole given-transaction form.
Result Run(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
           TFbTransaction* Transaction, Shape shape, const char* Unit);
// The own-transaction form.
Result RunDB(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues, TFbDatabase* DB,
             bool Write, Shape shape, const char* Unit);
// Field type and size of a copied result column.
void ColumnFieldType(const TFbColumnInfo& c, int& fieldType, int& size);
}  // namespace DbHelpers
