#pragma once
// Statements of the data module on its main connection: one-value, one-row,
// one-column and whole-result reads, copies into client tables, executes,
// and the factories of transactions, queries and datasets.
//
// Binding: with positional values (no names) the values go to the distinct
// parameter names of the statement in order of first appearance; surplus
// values are ignored and parameters without a value stay NULL. With names,
// a name matches without regard to case and a name the statement lacks is
// skipped. Null and Empty bind NULL.
//
// Reads without a transaction run on the process-wide engine: enUIB through
// the prepared caches (the item's shared read transaction is started when
// needed and left running; the cache's periodic commit ends it), enFibPlus in
// a short read-committed read transaction of their own. A given transaction
// is started and committed (or rolled back on failure) only when it was not
// active; an active one is left to the caller. Database errors propagate.
#include "db/znDBUnify.h"
#include "db/znUIB.h"

#include <QStringList>

class TClientDataSet;

ORV_DECLARE_EXCEPTION(EDBEngineExcept, Exception, "Ошибка движка базы данных")

// The engine the data module's helpers run on (enUIB unless set).
TDBEngineType DMEngineType();
void SetDMEngineType(TDBEngineType Engine);

// ---- binding rules (pure)
struct TParamBinding {
    int Index;
    Variant Value;
};
// Which statement parameter (by index into StatementParams, the distinct
// names in order of first appearance) gets which value.
std::vector<TParamBinding> MatchParamValues(const QStringList& StatementParams, const QStringList& Names,
                                            const TVariantDynArray& Values);
// Resets every parameter of the query to NULL and binds by the rules above.
void BindParamValues(TFbQuery* Query, const QStringList& Names, const TVariantDynArray& Values);
// Result column names made unique for a client table: a repeated name gets a
// number appended ("ID", "ID" -> "ID", "ID1"), without regard to case.
QStringList UniqueColumnNames(const QStringList& Names);
// Executes the query when it is not open and copies every row into Dest (its
// fields rebuilt, repeated column names numbered); the query is closed after.
void CopyQueryToClientDataSet(TClientDataSet* Dest, TFbQuery* Query);

class TStatements {
public:
    // DB: the main connection (the UIB one); FibDB: the second connection
    // used by the FIBPlus forms (DB when nullptr). The caches may be nullptr.
    TStatements(TFbDatabase* DB, TFbDatabase* FibDB = nullptr, TPreparedSQL* PreparedQ = nullptr,
                TPreparedSQL* PreparedDS = nullptr);

    TFbDatabase* DB() const { return m_db; }
    TFbDatabase* FibDB() const { return m_fib; }

    // ---- reads (Names empty: positional values)
    Variant QueryValue(const QString& SQL, const TVariantDynArray& Values = {}, TFbTransaction* Tr = nullptr);
    Variant QueryValueByName(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                             TFbTransaction* Tr = nullptr);
    // The first row (empty when none).
    TVariantDynArray QueryValues(const QString& SQL, const TVariantDynArray& Values = {}, TFbTransaction* Tr = nullptr);
    TVariantDynArray QueryValuesByName(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                                       TFbTransaction* Tr = nullptr);
    // The first column of every row.
    TVariantDynArray QueryValuesRows(const QString& SQL, const TVariantDynArray& Values = {},
                                     TFbTransaction* Tr = nullptr);
    TVariantDynArray QueryValuesRowsByName(const QString& SQL, const QStringList& Names,
                                           const TVariantDynArray& Values, TFbTransaction* Tr = nullptr);
    // The whole result as a variant array [column, row]; Null when no row.
    Variant QueryValues2D(const QString& SQL, const TVariantDynArray& Values = {}, TFbTransaction* Tr = nullptr);
    Variant QueryValues2DByName(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                                TFbTransaction* Tr = nullptr);
    // Every row into Dest (its fields rebuilt from the result).
    void ReadQuery(TClientDataSet* Dest, const QString& SQL, const TVariantDynArray& Values = {},
                   TFbTransaction* Tr = nullptr);
    void ReadQueryByName(TClientDataSet* Dest, const QString& SQL, const QStringList& Names,
                         const TVariantDynArray& Values, TFbTransaction* Tr = nullptr);
    // A new open table with every row; the caller frees it.
    TClientDataSet* ReadQuery(const QString& SQL, const TVariantDynArray& Values = {});

    // ---- execute: the first RETURNING column (Empty when none). Without a
    // transaction: an own write transaction, committed, rolled back on error.
    Variant ExecSQL(const QString& SQL, const TVariantDynArray& Values = {}, TFbTransaction* Tr = nullptr);
    Variant ExecSQLByName(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                          TFbTransaction* Tr = nullptr);
    // A prepared query (its SQL set) with names and values, in its transaction
    // under the same start/commit rules.
    Variant ExecSQL(TFbQuery* Query, const QStringList& Names, const TVariantDynArray& Values);
    // Always in a committed transaction of its own unless one is given.
    Variant UpdateSQL(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                      TFbTransaction* Tr = nullptr);

    // ---- factories: owned by Owner, else by the caller. Transactions are
    // write or read, no wait; snapshot = "concurrency", else read committed
    // with record versions; not started, but started by their first statement.
    TFbTransaction* CreateTransaction(TDbComponent* Owner, bool Write, bool SnapShot);
    TFbTransaction* CreateFibTransaction(TDbComponent* Owner, bool Write, bool SnapShot);
    // A closed read dataset of the engine with the SQL and parameters set.
    TFbQuery* CreateDataSet(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                            TDbComponent* Owner);
    TFbQuery* CreateQuery(const QString& SQL, bool Write, TDbComponent* Owner, bool SnapShot);
    TFbQuery* CreateUIBQuery(TDbComponent* Owner, bool Write, bool SnapShot);
    TFbQuery* CreateUIBQuery(TDbComponent* Owner, TFbTransaction* Transaction);
    TFbQuery* CreateUIBDataSet(TDbComponent* Owner, bool Write, bool SnapShot);
    TFbQuery* CreateUIBDataSet(TDbComponent* Owner, TFbTransaction* Transaction);
    TFbQuery* CreateFibQuery(TDbComponent* Owner, bool Write, bool SnapShot);
    // On a given transaction: started when inactive, never committed by the query.
    TFbQuery* CreateFibQuery(TDbComponent* Owner, TFbTransaction* Transaction);
    TFbQuery* CreateFibDataSet(TDbComponent* Owner, bool Write, bool SnapShot);
    TFbQuery* CreateFibDataSet(TDbComponent* Owner, TFbTransaction* Transaction,
                               TFbTransaction* UpdateTransaction = nullptr);

    static void StartTransaction(TFbQuery* Query);
    static void Commit(TFbQuery* Query);
    static void SetParamValues(TFbQuery* DS, const QStringList& Names, const TVariantDynArray& Values);
    // The dataset must be closed: an open one raises.
    static void SetSQL(TFbQuery* DS, const QString& SQL);

private:
    enum class Shape { Value, Row, Column, All, Copy };
    Variant Run(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values, TFbTransaction* Tr,
                Shape shape, TClientDataSet* Dest, TVariantDynArray* List);
    TFbDatabase* m_db;
    TFbDatabase* m_fib;
    TPreparedSQL* m_q;
    TPreparedSQL* m_ds;
};
