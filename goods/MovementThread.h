#pragma once
// TDvigNNThread: loads the movement of one goods item (goods/Movement.h) on a
// connection of its own and then, in memory, brings in the rows of earlier
// batches, works out the period's opening and closing balance, the received
// and issued totals and the running balances per batch, storage and overall.
#include "core/DateTime.h"
#include "core/Rational.h"
#include "db/DBThread.h"

#include <QString>
#include <functional>
#include <cstdint>

class TClientDataSet;

class TDvigNNThread : public TDBThread {
public:
    explicit TDvigNNThread(bool CreateSuspended = true, TDBEngineType Engine = enFibPlus);

    TDateTime MinDate = 0, MaxDate = 0;
    QString Card, Seria, Barcode;
    bool Cardlike = false, SeriaLike = false, BarcodeLike = false;
    int64_t ID_Storage = 0, id_db_user = 0, id_goods = 0;
    TRational ReturnQuantityIn, ReturnQuantityOut, ReturnBalance1, ReturnBalance2;
    QString SQLIn, SQLOut;
    bool FullDvig = false;
    bool Pow10AsDecimal = true;
    // How many balance queries the stages ran (one per group at most).
    int BalanceQueries = 0;

    // The stage names shown in the wait window, in their order.
    static QStringList StageNames();

protected:
    void Execute() override;

private:
    TClientDataSet* Result() const;
    bool PreviousCards();
    bool Totals();
    bool CardBalances();
    bool StorageBalances();
    bool OverallBalances();
    // Get_Balances2 with the card, series and barcode filters; Storage 0 = all.
    TRational FilteredBalance(int64_t Storage, TDateTime Date);
    TRational BatchBalance(int64_t InRow, TDateTime Date);
    // Fills the three columns of a balance group in the order given.
    bool FillBalances(const QString& Order, const QString& Prefix, bool Grouped, const QString& KeyField,
                      const std::function<TRational(bool Out, int64_t Key)>& Opening);
};
