#pragma once
// Sales speed and ABC groups per storage: one server-side pass computes for
// every enabled goods item its sales, trading days and speed over a past
// period; the client adds the shares and the groups and keeps the result in
// a local file per storage (an XML data packet). A separate step writes the
// speeds and groups into the goods registers.
#include "core/Currency.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TMyWait;
class TWaitHandle;
class TMyDBIniFile;
class TClientDataSet;

// What the calculation reads of the shared settings.
struct TSpeedInfoParams {
    int PeriodDays = 90;
    int MaxDateInterval = 1;
    double MinBalance = 0;
    int MinDays = 0;
    int MinRetailCount = 0;
    int SpeedFormula = 0;
    QString DocReasonsOut;  // ";"-separated reason IDs; empty: every outgoing row
    double MaxPercentChange = 0;
    double CoeffAmount = 0.3, CoeffSumm = 0.3, CoeffMargin = 0.4;
    double A1 = 25, A2 = 50, A3 = 75, B = 90;
    bool Pow10AsDecimal = true;
    static TSpeedInfoParams From(TMyDBIniFile* Ini);
};

// The reason IDs of the setting as a SQL list ("2,8,9"); only whole numbers
// are taken, anything else in the setting is dropped.
QString SpeedReasonList(const QString& Setting);
// The calculation's execute block for a storage (0: all storages).
QString SpeedInfoSQL(const TSpeedInfoParams& P, int64_t Storage);

// One row as the share and group step sees it.
struct TSpeedShareRow {
    double QuantityOut = 0;
    double SummaryOut = 0, SummaryIn = 0;
    std::optional<double> PartAmount, PartSummary, PartMargin;
    double CoeffAmount = 0, CoeffSummary = 0, CoeffMargin = 0, FullCoeff = 0, IncreasingCoeff = 0;
    QString ABC;
};
// Shares of the totals, weighted coefficients, their running sum from the
// largest down and the group of each row (rows of equal weight keep their order).
void CalcSpeedShares(std::vector<TSpeedShareRow>& Rows, const TSpeedInfoParams& P);
// "X" for an item that sold nothing, else the group of the running sum.
QString SpeedABCGroup(double Amount, double IncreasingCoeff, const TSpeedInfoParams& P);
// The stored speed moved at most Percent towards the new one (0: no limit;
// a stored 0 takes the new value).
double LimitSpeedChange(double OldSpeed, double NewSpeed, double Percent);
// Need for N days: round(sold / days * N), halves to even; 0 without days.
int SpeedPotrebDays(double QuantityOut, int Days, int N);

QString GetSpeedTableName(int64_t Storage);
// Computes and writes the storage's local file; raises on a missing right,
// EAbort on a stop (the previous file stays).
void CheckSpeedInfo(int64_t Storage, TMyWait* WF = nullptr);
void CheckSpeedInfo(int64_t Storage, const std::shared_ptr<TWaitHandle>& WF);
struct TSpeedSaveResult {
    int Failed = 0;
    int Inserted = 0, Updated = 0, Unchanged = 0;
};
// Writes speeds and groups of the local file into the goods registers (one
// transaction, rolled back on a stop or an error outside the rows).
TSpeedSaveResult SaveSpeedInfo(int64_t Storage, TMyWait* WF = nullptr);
TSpeedSaveResult SaveSpeedInfo(int64_t Storage, const std::shared_ptr<TWaitHandle>& WF);
// Rewrites POTREB_DAYS of the storage's local file (saved only when changed).
void RecalcPotrebDays(int Days, int64_t Storage);

void RegisterSpeedInfoRights();
void RegisterSpeedInfoScriptModule();
