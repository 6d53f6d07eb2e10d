#pragma once
// Rejected series over a list of batches (the card index, the sales
// journal): each card of the list is matched once against the directory of
// rejected series, the stored match is saved only when it changed and read
// back into the list; chosen rows go into the report of detected rejected
// series. The list's columns: ID, ID_CARDS, ID_GOODS, ID_PRODUCERS_CARDS,
// SERIA_CARDS, NAME_GOODS, BARCODE_CARDS, GTIN_CARDS, ID_BS and the other
// rejected-series columns, QUANTITY, QUANTITY_DNMR, ID_STORAGE_II,
// ID_ORGS_CARDS.
#include "core/DateTime.h"
#include "core/Variant.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class TDataSet;
class TFbDatabase;
class TStatements;

// The counters of one scan of the list against the rejected-series lists.
struct TBadSeriesScanResult {
    QList<int> KindCounts;  // index 0 = kind 1
    int Added = 0, Changed = 0, Removed = 0;
    bool Stopped = false;
    // The kinds with a count ("<caption>, Всего : N позиций.") and the line
    // of added, changed and removed links, joined by "\r\n".
    QString Text(const QStringList& KindCaptions) const;
};

// The kinds of rejected-series match, captions in kind order (1 first).
QStringList BadSeriesKindCaptions(TStatements& St);

// Checks every batch (card) of a list of incoming rows once against the rejected-series
// lists, saves the links that changed (each save committed at once) and
// re-reads them into the batch's first row. Step is called after every row
// with the row number and the counters; returning false stops the scan.
TBadSeriesScanResult ScanBadSeriesMatches(TStatements& St, TDataSet* DS, int KindCount,
                                          const std::function<bool(int Row, const TBadSeriesScanResult&)>& Step);

// One row of the report of detected rejected series.
struct TBadSeriesReportRecord {
    Variant DateDoc, Goods, Seria, Producer, Supplier, Storage;
    Variant QuantityIn, QuantityInDnmr, QuantityOut, QuantityOutDnmr;
    QString Letter, Comment;
};
// Writes one row into the report: the names of goods, storage, supplier and
// producer (with the producer's country) read by their ids, an id 0 and an
// empty text written as NULL, a denominator 0 or 1 as NULL, no links to the
// incoming or outgoing rows. Then the journal windows are told.
void AddBadSeriesReportRecord(TStatements& St, const TBadSeriesReportRecord& R);
// An open journal of detected rejected series reloads when told (the window
// library sets the listener; one at a time).
void SetBadSeriesReportListener(std::function<void()> Listener);
void NotifyBadSeriesReportChanged();

// Places rows of a list of batches into the report of detected rejected series: the
// current row (Choice 1), the selected ones (2, IsSelected asked per row) or
// all (3). The date is the row's letter date (the dialog's Date when it has
// none), the comment the dialog's; the letter text is
// the row's letter name, " от " and its registration date. Returns the rows added.
int AddBadSeriesReportRows(TStatements& St, TDataSet* DS, int Choice, TDateTime Date, const QString& Comment,
                           const std::function<bool(TDataSet*)>& IsSelected);

// The scan of the rows of one invoice (incoming or outgoing) against the
// rejected series: every row is looked up (columns ID_GOODS, ID_PRODUCERS,
// SERIA, NAME, BarCode, GTIN) and counted by its kind; a row with a batch
// (ID_CARDS) whose finding differs from its ID_BS has the finding stored,
// each in a short transaction of its own, and the row filled again (Refill,
// in edit state; Post ends the edit, the data set's own Post when unset) with
// ID_BS, TYPE_BS and TYPENAME_BS of the finding. A row without a batch is
// counted but nothing is written for it.
struct TBadSeriesRowsScan {
    QMap<int, int> Counts;       // kind -> rows found
    QMap<int, QString> Names;    // kind -> its name as the search gives it
    int Added = 0, Changed = 0, Removed = 0;
    bool Stopped = false;
};
// Progress(row, status text) may return false to stop (then Stopped).
TBadSeriesRowsScan ScanBadSeriesRows(TFbDatabase* DB, TDataSet& Rows, const std::function<void()>& Refill,
                                     const std::function<void()>& Post,
                                     const std::function<bool(int Row, const QString& Status)>& Progress = {});
// The report: one line per kind found ("<name>, Всего : <n> позиций."), joined by "\r"; empty when none.
QString BadSeriesRowsReport(const TBadSeriesRowsScan& Scan);
