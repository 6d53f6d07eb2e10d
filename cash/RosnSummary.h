#pragma once
// The till's takings for a period ("Итого по кассе:"): receipts (outgoing
// documents of a cash reason), returns (incoming documents of a cash reason,
// valued at the retail prices of the sold batches) and, on request, cash
// payments, grouped by the detail columns asked for. The whole statement is
// built here from the options, without a database, so its text can be
// checked; the server does all the summing; the client adds up the result
// rows for the totals panel.
#include "core/Variant.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

class TDataSet;
class TMyDBIniFile;

struct TRosnSummaryOptions {
    // Detail columns.
    bool DetailDates = false, DetailHours = false, DetailUsers = false, DetailStorages = false, DetailReasons = false,
         DetailPayment = false, DetailCashSerialNumber = false, DetailCashSession = false, DetailNNBox = false,
         DetailCashSection = false;
    bool CallSummPM = false, CallSummContracts = false, CallPayments = false;
    // Bounds: only those set are used.
    Variant MinDate, MaxDate;  // dates (TDateTime values)
    Variant MinTime, MaxTime;  // times of day
    int64_t User = 0;          // a chosen user, else
    QString UserText;          // a part of a user's name
    int64_t Storage = 0;
    QString StorageText;
    int64_t ParentOrg = 0;
    // The receipts' reason filter: the configured reasons of the ticked
    // boxes; empty keeps every receipt.
    std::vector<int64_t> Reasons;
    // The reasons of each payment kind 1..4 for receipts and payments, and
    // the return reason of each kind (0: none).
    std::array<std::vector<int64_t>, 4> PaymentReasons;
    std::array<int64_t, 4> ReturnReasons{};
};

struct TRosnSummaryQuery {
    QString SQL;
    QMap<QString, Variant> Params;
};
// Raises on options it cannot build (none today; callers show the error
// under "Ошибка при генерации запроса итогов по кассам").
TRosnSummaryQuery BuildRosnSummaryQuery(const TRosnSummaryOptions& Options);

// The 28 reason filter boxes: caption and settings key ("Default" +
// "osnov" + suffix and so on), in the window's order.
struct TRosnReasonBox {
    QString Caption;
    QString Word;    // Default, Diskont, Diskont1, Pension, VIP, Insurance, Preq
    QString Suffix;  // "", BN, BN1, Sert
    QString PrintVar;  // the print's boolean of the box: VarOsnNal, VarOsnBN, VarOsnDiskontBN1...
};
const std::vector<TRosnReasonBox>& RosnReasonBoxes();
// The configured reasons of the ticked boxes (Ticked[i] for box i); the
// captions of ticked boxes without a setting go to Unconfigured.
std::vector<int64_t> RosnTickedReasons(TMyDBIniFile* Ini, const std::vector<bool>& Ticked, QStringList& Unconfigured);
// The reasons of the four payment kinds and their return reasons.
void RosnPaymentReasons(TMyDBIniFile* Ini, TRosnSummaryOptions& Options);

// The sums of the result rows for the totals panel.
struct TRosnSummaryTotals {
    double Summary = 0, SummaryPM = 0, SummaryVoz = 0, SummaryVozPM = 0, Discount = 0, DiscountPM = 0, Contracts = 0,
           ContractsBonus = 0;
    int64_t CountDocs = 0, CountDocsPM = 0, CountRows = 0, CountRowsPM = 0;
};
TRosnSummaryTotals RosnSummaryTotals(TDataSet& Result);
