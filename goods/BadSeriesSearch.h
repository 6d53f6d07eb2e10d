#pragma once
// The look-up in the rejected-series list: the rejected series with their
// rejecting and repealing letters and the goods and producer each is
// registered to, narrowed by series, goods, producer, packer, ground, letters
// and the period of the letter's date. Every typed value is a parameter.
#include "core/DateTime.h"
#include "core/Variant.h"

#include <QMap>
#include <QString>
#include <QStringList>

struct TBadSeriesSearchFilter {
    TDateTime MinDate = 0, MaxDate = 0;  // the letter's date; 0: no bound
    int64_t IDLetter = 0, IDLetterRepeal = 0;
    QString Seria;            // normalised by the database
    bool SeriaEqual = false;  // "Точное совпадение": else the series contains it
    int64_t IDGoods = 0;      // a chosen goods item ...
    int64_t GoodsGroup = 0;   // ... and its synonym group (0: none)
    QString GoodsText;        // a name fragment when no item is chosen
    int64_t IDProducer = 0;
    QString ProducerText, PackerText, ParamText;
    // A database without GET_NORMALIZE_SERIES normalises through ZN_NORMALIZESERIA.
    bool OldNormalizer = false;
};

// What a window hands the search window from its current row
// (ShowSearchInBadSeries): Show creates and shows a window that is not open;
// Overwrite fills a field even when the user left it empty.
struct TBadSeriesSearchCall {
    bool Show = true;
    bool Overwrite = true;
    QString Seria;
    int64_t IDGoods = 0;
    int64_t IDProducer = 0;
    // Show and Overwrite false: an open window follows the caller's row.
    static TBadSeriesSearchCall Follow()
    {
        TBadSeriesSearchCall c;
        c.Show = c.Overwrite = false;
        return c;
    }
    TBadSeriesSearchCall& WithSeria(const QString& Value) { Seria = Value; return *this; }
    TBadSeriesSearchCall& WithGoods(int64_t Value) { IDGoods = Value; return *this; }
    TBadSeriesSearchCall& WithProducer(int64_t Value) { IDProducer = Value; return *this; }
};

struct TBadSeriesSearchSQL {
    QStringList Lines;
    QMap<QString, Variant> Params;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
};

TBadSeriesSearchSQL BuildBadSeriesSearchSQL(const TBadSeriesSearchFilter& F);

class TClientDataSet;
class TStatements;
// Runs the look-up into Dest.
void ReadBadSeriesSearch(TStatements& St, const TBadSeriesSearchSQL& Q, TClientDataSet* Dest);
