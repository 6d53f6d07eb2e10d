#pragma once
// What the window of our own SGTIN registry decides without widgets: the
// filter object of a search (written by the JSON writer, so a typed quote
// stays inside its string), the finders that add rows to the selection, and
// the marks of chosen rows gathered per place of activity for the write-off
// (552) and missing-marks (705) documents.
#include "core/DateTime.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class TClientDataSet;

struct TMdlpSgtinsFilter {
    QString SysID, INN, ProdName, SellName, Batch, GTIN;
    QString SGTIN;  // one code, or several joined by "|"
    QString SSCC;
    QDate LastTracingFrom, LastTracingTo, EmissionFrom, EmissionTo;  // null: not set
    int Source = 0;  // index of "-источник данных": 0 all, 1 "legacy", 2 "primary"
    int Status = 0;  // index of "-статус КИЗ": 0 all, k the k-th row of TMDLPUtils::SGTINStatuses()
};

// The members of the filter object, without its braces, in the service's
// order; empty when nothing is set.
QString MdlpSgtinsFilterText(const TMdlpSgtinsFilter& F);

// The captions of "-статус КИЗ", "-тип вывода из оборота" and
// "-статус КИЗ в нашей базе".
QStringList MdlpSgtinsStatusItems();
QStringList MdlpSgtinsWithdrawalItems();
QStringList MdlpSgtinsOurStatusItems();

enum class TMdlpSgtinsFinder {
    CashReceipts,  // shipped as receipts of the trading floor
    Expired,       // expiry date before Today
    InBoxes,       // inside an SSCC
    FirstInBox,    // the first pack of each SSCC
};
// Record numbers (1-based) of the rows the finder picks, in row order; the
// dataset's current row is kept.
QList<int> MdlpSgtinsFind(TClientDataSet* C, TMdlpSgtinsFinder Kind, TDateTime Today);

// The marks of one place of activity for a 552 or 705 document.
struct TMdlpPlaceMarks {
    QString SysID;
    QStringList SGTIN;     // packs
    QStringList SSCC;      // rows without a pack code: their boxes
    QList<int64_t> Marks;  // our incoming marks (id_in_invoices_marks)
};
// The rows (record numbers) grouped by their non-empty sys_id in sorted
// order; rows without sys_id take no part. The current row is kept.
QList<TMdlpPlaceMarks> MdlpMarksByPlace(TClientDataSet* C, const QList<int>& RecNos);
