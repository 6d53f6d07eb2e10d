#pragma once
// The ABC analysis over the rows of the summary of sold goods: three passes
// over its local table (totals, weighted shares, running totals and classes)
// and the copy of the rows into a sales plan.
#include "core/Rational.h"
#include "datamodule/ValueLists.h"

#include <QSet>
#include <QString>
#include <functional>

class TDataSet;
class TMyDBIniFile;
class TFbDatabase;

struct TABCWeights {
    double Amount = 0.3, Summ = 0.3, Margin = 0.4;
};
TABCWeights ABCWeightsFrom(TMyDBIniFile* Ini);

// Told the stage caption and the progress in percent after every row;
// false stops the analysis (the rows already written keep their values).
using TABCStep = std::function<bool(const QString& Stage, int Percent)>;

// Classifies the rows of DS (fields QUANTITY_DBL, SUMMARY, SUMMARY_MARGIN,
// IDPRIMARY and the nine ABC fields). Rows with equal FullCoeff follow
// IDPRIMARY, so a run gives the same classes every time. A measure whose
// total is 0 leaves its share fields as they were. The values are written in
// place, so the cursor stays on its record and no row events run (a pending
// edit is posted first). Returns false when stopped.
bool RunOutSummaryABC(TDataSet* DS, const TABCWeights& W, const TABCCoeffs& C, const TABCStep& Step = {});

// A quantity given as a decimal number, kept to 6 decimal places.
TRational OutSummaryPlanQuantity(double Quantity);

// Inserts one sales plan row per row of DS (only the rows whose IDPRIMARY is
// in Selected when it is not empty) into the header IDHeader, in one
// transaction committed at the end. Step gets the row number. Returns the
// count of rows inserted.
int InsertOutSummaryPlanRows(TFbDatabase* DB, TDataSet* DS, int64_t IDHeader, const QSet<qint64>& Selected,
                             const std::function<void(int Row)>& Step = {});
