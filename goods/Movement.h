#pragma once
// Movement of one goods item: the query of its incoming and outgoing rows
// under the window's filters, and the running balances per batch, per storage
// and overall worked out in memory over the loaded rows.
#include "core/DateTime.h"
#include "core/Rational.h"
#include "core/Variant.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The filters of a movement query (0 / empty = no bound).
struct TMovementFilter {
    int64_t IDGoods = 0;
    TDateTime MinDate = 0, MaxDate = 0;
    int64_t IDStorage = 0, IDDbUser = 0;
    QString Card, Seria, Barcode;
    bool CardLike = false, SeriaLike = false, BarcodeLike = false;
};

struct TMovementSQL {
    QString SQLIn, SQLOut;  // the two selects without their where clauses
    QString SQL;            // the whole union with its conditions
    QMap<QString, Variant> Params;
};

// The select parts of incoming and outgoing rows (same column list);
// Pow10AsDecimal is written into the quantity texts.
QString MovementSQLIn(bool Pow10AsDecimal);
QString MovementSQLOut(bool Pow10AsDecimal);
TMovementSQL BuildMovementSQL(const TMovementFilter& F, bool Pow10AsDecimal);

// A "similar" match value for LIKE ... ESCAPE '\': the text enclosed in "%",
// its own "%", "_" and "\" escaped so that they match themselves.
QString MovementLikeValue(const QString& Text);
// The IDs of a comma list ("12,15, 7"); parts that are no number are skipped.
QList<int64_t> MovementIDList(const QString& Text);
// The first ID of a comma list, 0 when there is none.
int64_t MovementFirstID(const QString& Text);

// One row as the balances see it.
struct TMoveRow {
    bool Out = false;        // po <> 0
    bool Shipped = false;    // date_shipping is not null
    bool OtherCard = false;  // brought in by the previous-cards stage
    TRational Quantity;
    int64_t Key = 0;         // the group: batch (incoming row) or storage; ignored overall
};

// Running balances over rows in their walking order: the balance restarts at
// each new Key (Opening(row) gives the start of the group the row opens),
// shipped incoming rows add, shipped outgoing rows subtract. Rows of other
// cards take no part and get no value; the others get the balance after them.
std::vector<std::optional<TRational>> RunningBalances(const std::vector<TMoveRow>& Rows, bool Grouped,
                                                      const std::function<TRational(const TMoveRow&)>& Opening);

struct TMoveTotals {
    TRational In, Out;
};
// Received and issued over the shipped rows of this card.
TMoveTotals MovementTotals(const std::vector<TMoveRow>& Rows);

// The display orders of the result ("EditSort") and their index fields.
QStringList MovementSortNames();
QString MovementSortFields(int Index);
