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
