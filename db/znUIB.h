#pragma once
// The second helper grid (the forms the UIB client layer had), on the same
// Firebird layer, and the cache of prepared statements that the central data
// module keeps for its small reads.
//
// Everything of db/znFib.h holds here: transaction modes, parameter modes,
// result shapes, commit and rollback. The statement-level forms work on a
// query that already holds its SQL text (a cached item).
#include "db/znFib.h"

#include <QHash>
#include <functional>
#include <memory>

enum TUIBTransParam { tpWait, tpNowait, tpWrite, tpRead, tpConcurrency, tpReadCommitted, tpRecVersion };
enum TEndTransMode { etmStayIn, etmCommit, etmCommitRetaining, etmRollback, etmRollbackRetaining };

// ---- parameter binding
void UIBSetParamValues(TFbQuery* Component, const QStringList& ParamNames, const TVariantDynArray& ParamValues);
void UIBSetDataSetParamValues(TFbQuery* DataSet, const QStringList& ParamNames, const TVariantDynArray& ParamValues);
void UIBSetStatementParamValues(TFbQuery* Statement, const QStringList& ParamNames,
                                const TVariantDynArray& ParamValues);
// Our statements always use their connection's character set; kept for callers.
void UIBSetParamsCharacterSet(TDbComponent* Component);

// ---- transactions and components
void UibSetTransactionParams(TFbTransaction* Transaction, bool Write, bool SnapShot, bool Wait);
// As FibCreateTransaction, with AutoStart on and, for a write transaction,
// roll back as the end action of Close.
TFbTransaction* UIBCreateTransaction(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot);
TFbTransaction* UIBCreateTransactionOf(TDbComponent* Component, bool Write, bool SnapShot);
TFbQuery* UIBCreateQueryTR(TDbComponent* AOwner, TFbTransaction* Transaction);
TFbQuery* UIBCreateQuery(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot);
TFbQuery* UIBCreateQueryFor(TDbComponent* Component, bool Write, bool SnapShot);
TFbQuery* UIBCreateDataSetTR(TDbComponent* AOwner, TFbTransaction* Transaction);
TFbQuery* UIBCreateDataSet(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot);
TFbQuery* UIBCreateDataSetFor(TDbComponent* Component, bool Write, bool SnapShot);
TFbDatabase* UIBGetDatabaseOf(TDbComponent* Component, TFbDatabase* Default = nullptr);
bool UIBTableExists(TFbDatabase* DB, const QString& TableName);

// ---- statement level (the statement's transaction is started and committed
// only when it was not running)
Variant UibQueryValueStatement(TFbQuery* Query, const QStringList& ParamNames, const TVariantDynArray& ParamValues);
TVariantDynArray UibQueryValuesDataSet(TFbQuery* DataSet, const QStringList& ParamNames,
                                       const TVariantDynArray& ParamValues);
TVariantDynArray UibQueryValuesRowsDataSet(TFbQuery* DataSet, const QStringList& ParamNames,
                                           const TVariantDynArray& ParamValues);
Variant UIBQueryValues2DDS(TFbQuery* DataSet, const QStringList& ParamNames, const TVariantDynArray& ParamValues);
void UIBCopyToClientDataSet(TClientDataSet* Destination, TFbQuery* DataSet);

// ---- first value
Variant UibQueryValueTrByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                              TFbTransaction* Transaction);
Variant UibQueryValueTr(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
Variant UibQueryValueDBByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                              TFbDatabase* DB);
Variant UibQueryValueDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);
Variant UibQueryValueDBNoParams(const QString& SQL, TFbDatabase* DB);

// ---- execute
Variant UibExecSQLTrByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                           TFbTransaction* Transaction);
Variant UIBExecSQLByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                         TFbTransaction* Transaction);
Variant UibExecSQLTr(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
Variant UIBExecSQLValsTR(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
Variant UibExecSQLDBByName(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                           TFbDatabase* DB);
Variant UIBExecSQLValsDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);
// The same under the callers' other names: own write transaction, no parameters.
Variant UibExecSQLDBNoParams(const QString& SQL, TFbDatabase* DB);
inline Variant UibExecSQLDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB) {
    return UIBExecSQLValsDB(SQL, ParamValues, DB);
}

// ---- first row, first column, whole result
TVariantDynArray UibQueryValuesTrByName(const QString& SQL, const QStringList& ParamNames,
                                        const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
TVariantDynArray UibQueryValuesTr(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
TVariantDynArray UibQueryValuesDBByName(const QString& SQL, const QStringList& ParamNames,
                                        const TVariantDynArray& ParamValues, TFbDatabase* DB);
TVariantDynArray UibQueryValuesRowsTrByName(const QString& SQL, const QStringList& ParamNames,
                                            const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
TVariantDynArray UibQueryValuesRowsTr(const QString& SQL, const TVariantDynArray& ParamValues,
                                      TFbTransaction* Transaction);
TVariantDynArray UibQueryValuesRowsDBByName(const QString& SQL, const QStringList& ParamNames,
                                            const TVariantDynArray& ParamValues, TFbDatabase* DB);
Variant UIBQueryValues2DTR(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                           TFbTransaction* Transaction);
Variant UibQueryValues2DTr(const QString& SQL, const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
Variant UIBQueryValues2DDB(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                           TFbDatabase* DB);
Variant UIBQueryValues2DValsDB(const QString& SQL, const TVariantDynArray& ParamValues, TFbDatabase* DB);

// ---- copy into a client dataset
void UIBReadQueryTR(TClientDataSet* Destination, const QString& SQL, const QStringList& ParamNames,
                    const TVariantDynArray& ParamValues, TFbTransaction* Transaction);
void UIBReadQueryValsTR(TClientDataSet* Destination, const QString& SQL, const TVariantDynArray& ParamValues,
                        TFbTransaction* Transaction);
void UIBReadQueryDB(TClientDataSet* Destination, const QString& SQL, const QStringList& ParamNames,
                    const TVariantDynArray& ParamValues, TFbDatabase* DB);

// ---- the prepared-statement cache
//
// Items are keyed by the exact SQL text (letter case and string literals
// kept) and prepared once; an item unused for longer than
// PreparedLiveInterval ms is freed by the housekeeping, and the cache's
// shared transaction is committed every CommitInterval ms so that it does not
// hold back garbage collection. Housekeeping runs on a timer of the owner
// thread's event loop every min(10000, both intervals) ms; Housekeeping() may
// also be called directly.
class TPreparedSQL : public TDbComponent {
public:
    // On an existing transaction (not owned).
    TPreparedSQL(TDbComponent* AOwner, TFbTransaction* TR);
    // On a new read transaction (read committed, no wait) that the cache owns.
    TPreparedSQL(TDbComponent* AOwner, TFbDatabase* DB);
    ~TPreparedSQL() override;
    QString ClassName() const override { return QStringLiteral("TPreparedSQL"); }

    // The cached item for the SQL text, made on first use.
    TFbQuery* Get(const QString& SQL);
    int Count() const { return int(m_items.size()); }
    TFbTransaction* Transaction() const { return m_tr.get(); }

    int64_t PreparedLiveInterval() const { return m_liveInterval; }
    void SetPreparedLiveInterval(int64_t value);
    int64_t CommitInterval() const { return m_commitInterval; }
    void SetCommitInterval(int64_t value);
    // 0 when there is no timer.
    int TimerInterval() const;
    bool HasTimer() const;

    void Housekeeping();
    // Commits the shared transaction; a failure rolls it back and is not raised.
    virtual void CommitTR();
    // Milliseconds of a monotonic clock; tests may replace it.
    std::function<int64_t()> TickCount;

protected:
    virtual TFbQuery* GetNewItem(const QString& SQL);
    virtual TFbTransaction* GetNewTR(TFbDatabase* DB, bool Write, bool Snapshot);

private:
    struct Item {
        TFbQuery* query;
        int64_t lastTC;
    };
    void ArmTimer();
    QHash<QString, Item> m_items;
    TObjRef<TFbTransaction> m_tr;
    bool m_ownsTr = false;
    int64_t m_liveInterval = 180000;
    int64_t m_commitInterval = 30000;
    int64_t m_lastCheckCommit = 0;
    struct Timer;
    std::unique_ptr<Timer> m_timer;
};

// The two caches of the data module: statements and datasets (both are
// queries in this layer).
class TUIBPreparedQ : public TPreparedSQL {
public:
    using TPreparedSQL::TPreparedSQL;
    QString ClassName() const override { return QStringLiteral("TUIBPreparedQ"); }
};
class TUIBPreparedDS : public TPreparedSQL {
public:
    using TPreparedSQL::TPreparedSQL;
    QString ClassName() const override { return QStringLiteral("TUIBPreparedDS"); }
};
