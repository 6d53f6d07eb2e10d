#pragma once
// ImportBadSeries: merges a rejected-series work table (BadSeriesSources.h),
// whatever source filled it, into BAD_S_LETTERS and BAD_SERIES. Each row's
// letter is found by its number or stored; its series text is split at
// ";", ",", CR, LF and tab; each series not stored yet (same code, letter,
// names, series, date and ground) is stored. Rows that cannot be stored are
// marked NOTOK = 1 with EXCEPTMESSAGE and counted as errors. Commits every
// 100 rows; a stop in the wait keeps what is stored and deletes nothing.
//
// DelOld deletes every stored series the run did not find or store (rows of
// other letters and those entered by hand too). ConfirmDelete, when given, is
// asked first with the number about to go; false keeps them all.
#include "core/DateTime.h"

#include <QString>
#include <functional>

class TClientDataSet;
class TFbDatabase;
class TMyWait;

using TConfirmBadSeriesDelete = std::function<bool(int Count)>;

// The counters are increased from the values passed in.
void ImportBadSeries(TFbDatabase* DB, TClientDataSet* Table, bool DelOld, bool CheckDateFromSeria, int& AddedCNT,
                     int& DeletedCNT, int& ErrCNT, TMyWait* WF = nullptr,
                     const TConfirmBadSeriesDelete& ConfirmDelete = {});
// The same on the data module's main connection.
void ImportBadSeries(TClientDataSet* Table, bool DelOld, bool CheckDateFromSeria, int& AddedCNT, int& DeletedCNT,
                     int& ErrCNT, TMyWait* WF = nullptr, const TConfirmBadSeriesDelete& ConfirmDelete = {});

// A series with its date written inside (" ОТ <date>" or "(<date>)"): the
// series is cut to the text before it and the date returned (0 when none).
TDateTime SplitDateFromSeria(QString& Seria);
