#pragma once
// Balances of incoming rows and goods, the recalculation of the stored
// balances from the queue of changes, and the refresh of open windows.
#include "core/DateTime.h"
#include "core/Rational.h"
#include "db/FbClient.h"

#include <QList>
#include <QObject>
#include <future>

class TMyWait;

// Balance of an incoming row (Date 0: the current one).
TRational GetBalances(TFbDatabase* DB, int64_t RowID, TDateTime Date = 0, TFbTransaction* TR = nullptr);
// Balance of a goods item in a storage (0: all storages).
TRational GetBalances1(TFbDatabase* DB, int64_t GoodsID, int64_t StorageID, TDateTime Date = 0,
                       TFbTransaction* TR = nullptr);

struct TSetGoodsBalancesRequest {
    QList<int64_t> InInvoices;   // none of both: every pending change
    QList<int64_t> OutInvoices;
    TMyWait* Wait = nullptr;     // a stop ends the run early
    bool CheckExists = true;
    bool ShowErrors = true;      // the error alert on failure
    // With documents given: the entries that other documents left queued
    // for the same batches are applied too.
    bool PendingOfTheirBatches = true;
    // A transaction object of DB to run in instead of one of its own (not
    // active; started and ended by the run): the statements a
    // TLkStatementCache keeps for it stay prepared for the next run.
    TFbTransaction* Transaction = nullptr;
};
// Applies the queued balance changes of the documents in a transaction of
// its own. False when it did not finish (stopped, or failed: then the error
// alert "Ошибка при пересчете остатков"); the retry flag is set so that the
// retry timer runs it again.
bool SetGoodsBalances(TFbDatabase* DB, const TSetGoodsBalancesRequest& Request);
// The same for outgoing documents inside TR, an active write transaction
// the caller commits, so that the documents and their balances are
// committed together. True when none of the documents' entries is left
// queued; false otherwise (an entry whose register rows another
// transaction holds stays queued; a failed statement is undone and TR goes
// on): then SetGoodsBalances applies the rest after the commit.
bool ApplyGoodsBalancesInTransaction(TFbDatabase* DB, TFbTransaction* TR, const QList<int64_t>& OutInvoices);
// The same on a new attachment of its own in the background; alerts headed
// "Фиксация остатков" report a failure unless SuppressHints.
std::future<bool> SetGoodsBalancesThreaded(TFbDatabase* DB, const QList<int64_t>& InInvoices, bool SuppressHints,
                                           const QList<int64_t>& OutInvoices = {});
// The pass at the program's start: every entry left in the queue (by a
// program killed between its commit and its balances) is applied, on a new
// attachment like DB's, by one workstation at a time: the one that holds
// the named lock "GOODS_REG_CURR"; the others skip it.
struct TPendingBalancesResult {
    bool Done = false;      // the queue was walked to its end
    bool Skipped = false;   // another workstation holds the lock
    int Pending = 0;        // entries found in the queue at the start
    QString Error;
};
TPendingBalancesResult ApplyPendingGoodsBalances(TFbDatabase* DB);
// The same in the background (the start of the program does not wait).
std::future<TPendingBalancesResult> ApplyPendingGoodsBalancesThreaded(TFbDatabase* DB);
// Set when a recalculation did not finish; the retry timer reads and clears it.
bool GoodsBalancesRetryPending();
void ClearGoodsBalancesRetryPending();

