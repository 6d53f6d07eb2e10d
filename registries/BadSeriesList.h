#pragma once
// The rejected-series list as the list window reads it: the statement with
// its filters and sort, the four footer counters and the journal of detected
// rejected series (BAD_SERIES_REPORT) written row by row. No widgets here.
#include "core/DateTime.h"
#include "core/Variant.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class TStatements;

// The list's filters; a date 0, an ID 0 or an empty text does not filter.
struct TBadSeriesListFilter {
    int RegStatus = 0;  // 0 "Все", 1 "Есть регистрация", 2 "Без регистрации"
    TDateTime MinDate = 0, MaxDate = 0;      // the letter's date
    TDateTime MinRegdt = 0, MaxRegdt = 0;    // changed and new records
    int64_t LetterID = 0, RepealID = 0, GoodsID = 0, ProducerID = 0;
    QString LetterText, RepealText, GoodsText, ProducerText;
    QString Seria, Barcode;
    bool SeriaLike = false, BarcodeLike = false;
    int Sort = 0;  // the sort list's index, 0 to 8
};

// A statement as lines with its named parameters.
struct TBadSeriesStatement {
    QStringList Lines;
    QList<QPair<QString, Variant>> Params;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
    QStringList ParamNames() const;
    std::vector<Variant> ParamValues() const;
};

// A typed text as the list searches it anywhere: upper-cased, a "%" inside
// doubled and "%" on both sides.
QString BadSeriesLikeText(const QString& Text);

// The list: the base statement (one row per registration of a series), the
// filters in their order, then the sort.
TBadSeriesStatement BadSeriesListStatement(const TBadSeriesListFilter& F);

// The footer counters' statement with its macro "@@NULL_ID@" (only with
// NullIdLine), as the list keeps it; it counts series, whatever the number of
// their registrations.
TBadSeriesStatement BadSeriesCountStatement(const TBadSeriesListFilter& F, bool NullIdLine);
// The four runs of it with the macro put in: 0 all series, 1 those that no
// registration gives both a goods and a producer code, 2 those that none
// gives a goods code, 3 those naming a producer that none gives a producer
// code.
TBadSeriesStatement BadSeriesCountRun(const TBadSeriesListFilter& F, int Run);

struct TBadSeriesCounters {
    int64_t All = 0, NotRegistered = 0, NoGoods = 0, NoProducers = 0;
    // NotRegistered of All in per cent, one decimal; 0 without records.
    double Percent() const;
};
TBadSeriesCounters ReadBadSeriesCounters(TStatements& St, const TBadSeriesListFilter& F);

// ---- the journal of detected rejected series

// The journal's statement for the period (a date 0 does not bound it).
TBadSeriesStatement BadSeriesReportStatement(TDateTime MinDate, TDateTime MaxDate);

// One journal row as the window edits it (names are typed or chosen).
struct TBadSeriesReportRow {
    int64_t ID = 0;  // 0: not stored yet
    Variant DateDoc, Letter, Name, Seria, NameProducer, NameSupplier;
    Variant QuantityIn, QuantityInDnmr, QuantityOut, QuantityOutDnmr;
    Variant Comments, IDIn, IDOut, NameStorage;
    Variant IDGoods, IDStorage, IDSupplier, IDProducer, IDCountry, NameCountry;
};
// Updates the stored row (ID not 0 and present) or inserts it; returns the
// row's ID. Denominators 0 are written as NULL. Raises the engine's error.
int64_t PostBadSeriesReportRow(TStatements& St, const TBadSeriesReportRow& R);
void DeleteBadSeriesReportRow(TStatements& St, int64_t ID);
