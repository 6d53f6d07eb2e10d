#pragma once
// The scan of a whole outgoing invoice against the rejected series: each row
// is looked up; a batch card whose finding changed is stored with it, each in
// a short transaction of its own, and the row is filled again.
#include "goods/BadSeriesScan.h"

#include <QString>
#include <functional>

class TDM;
class TOutInvoiceDocument;

using TBadSeriesScan = TBadSeriesRowsScan;

// Progress(row, status text) may return false to stop (then Stopped).
TBadSeriesScan ScanBadSeries(TDM* DM, TOutInvoiceDocument& Doc,
                             const std::function<bool(int Row, const QString& Status)>& Progress = {});
// The report: one line per kind found ("<name>, Всего : <n> позиций."), joined by "\r"; empty when none.
inline QString BadSeriesReport(const TBadSeriesScan& Scan) { return BadSeriesRowsReport(Scan); }

// Places rows of the invoice into the report of detected rejected series:
// the current row (Choice 1), all rows (3) or the selected ones (else,
// IsSelected asked per row by IDPRIMARY). Date 0 takes the invoice's date;
// an empty Comment names the invoice ("Накладная № N от D, осн: R"). The
// incoming quantity and the supplier are those of the row's batch. Returns
// the rows added.
int AddBadSeriesReportRows(TDM* DM, TOutInvoiceDocument& Doc, int Choice, TDateTime Date, const QString& Comment,
                           const QString& ReasonText, const std::function<bool(int64_t IdPrimary)>& IsSelected);
