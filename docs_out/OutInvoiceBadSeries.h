#pragma once
// The scan of a whole outgoing invoice against the rejected series: each row
// is looked up; a batch card whose finding changed is stored with it, each in
// a short transaction of its own, and the row is filled again.
#include <QMap>
#include <QString>
#include <functional>

class TDM;
class TOutInvoiceDocument;

struct TBadSeriesScan {
    QMap<int, int> Counts;       // kind -> rows found
    QMap<int, QString> Names;    // kind -> its name as the search gives it
    int Added = 0, Changed = 0, Removed = 0;
    bool Stopped = false;
};

// Progress(row, status text) may return false to stop (then Stopped).
TBadSeriesScan ScanBadSeries(TDM* DM, TOutInvoiceDocument& Doc,
                             const std::function<bool(int Row, const QString& Status)>& Progress = {});
// The report: one line per kind found ("<name>, Всего : <n> позиций."), joined by "\r"; empty when none.
QString BadSeriesReport(const TBadSeriesScan& Scan);
