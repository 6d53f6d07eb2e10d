#pragma once
// The rejected-series work table and the readers that fill it: a user's table
// file mapped field by field, the regulator's medicine-search service (an
// Excel answer), and the wrappers that fetch from the service and import in
// one call. Every reader rebuilds the table's layout before filling it.
#include "core/DateTime.h"

#include <QString>
#include <functional>

class TClientDataSet;
class TDataSet;
class TMyWait;

// The work table's layout (IDPRIMARY auto-increment, CODE, NAME, ...
// BARCODE), the table closed, unfiltered and created empty.
void InitBadSeriesWorkTable(TClientDataSet* Table);

// Producer text of the outside pharmacy programs: before the first "/" the
// producer, after it (at most 1000 characters) the country; nothing trimmed.
void SplitBadSeriesProducer(const QString& Text, QString& Producer, QString& Country);

// The regulator's answer: one series part cleaned ("ан. 123 от 01.02.2020"
// gives "123"), and the letter text split into number and date ("№ 01И-1/20
// от 10.01.2020"; Date 0 when none is written).
QString CleanRzndSeria(const QString& Part);
void ParseRzndLetter(const QString& Text, QString& Letter, TDateTime& Date);

// The search criteria of the service.
struct TRzndSearch {
    QString Letter;
    TDateTime DateFrom = 0, DateTo = 0;
    QString Seria, Name, Producer, Country;
    // Nothing given at all.
    bool Empty() const;
};
// The request address: Base ("…/services/lssearch"), "?", the given
// criteria as "&let_num=", "&let_from=", "&let_to=", "&series=", "&tn=" and
// "&xls=1". Producer and country are not sent (the service would take them
// as further names); the answer rows are filtered by them instead.
QString RzndRequestURL(const QString& Base, const TRzndSearch& S);
// The service's address (local setting "LoadBadSeriesFromRZND", "ServiceURL").
QString RzndServiceURL();

// Checks the answer's columns (refused: the table untouched), rebuilds the
// table and appends the work rows of one answer (a workbook's first sheet read with the
// first row as names), one per series of "Серия"; rows whose producer or
// country does not contain the criterion (case ignored) are passed over.
// False when the wait was stopped (the rows so far stay).
bool FillBadSeriesFromRzndAnswer(TClientDataSet* Table, TDataSet* Answer, const TRzndSearch& S, TMyWait* WF);

// The search dialog "Введите параметры поиска:": false when cancelled.
// Installed by the window library; without it the dialog form refuses.
using TRzndSearchDialog = std::function<bool(TRzndSearch& S)>;
void SetRzndSearchDialog(TRzndSearchDialog Dialog);

// The readers. Errors raise with the Russian text of the situation.
void LoadBadSeriesFileFromRZND(TClientDataSet* Table, bool FromDialog, TRzndSearch S, TMyWait* WF = nullptr);
// The outside pharmacy programs' databases (their alias, server, port and
// login in the local settings, sections "Farmnet" and "MedZakaz"); an unset
// alias is refused, an unreachable database gives the engine's error, a stop
// keeps the rows copied so far and raises "Операция остановлена пользователем".
void LoadBadSeriesFileFromFN(TClientDataSet* Table, TMyWait* WF = nullptr);
void LoadBadSeriesFileFromMZ(TClientDataSet* Table, TMyWait* WF = nullptr);
// Stores the login of an outside base (section "Farmnet" or "MedZakaz"),
// enciphered; by default the outside program's own.
void SetBadSeriesOutsideLogin(const QString& Section, const QString& User, const QString& Password);
// The file reader: "Прием файла", then the mapping of its columns onto the
// work table (both installed by the window libraries; refused without them).
void LoadBadSeriesFile(TClientDataSet* Table, TDataSet* GridData = nullptr);

// Fetch from the service and import (old rows kept, series dates decoded),
// logged ("LoadBadSeriesFromRZND" / "LoadBadSeriesFromRZNDDays") and
// reported by alerts; no exception gets out. Days counts back from today,
// its sign ignored.
void LoadBadSeriesFromRZNDDialog();
void LoadBadSeriesFromRZNDDays(int DaysCont);
