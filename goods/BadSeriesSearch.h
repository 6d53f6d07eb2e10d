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
