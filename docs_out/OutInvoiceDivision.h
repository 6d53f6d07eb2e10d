#pragma once
// Division of a saved outgoing invoice: the chosen rows, or the chosen parts
// of row quantities, move into a new invoice with the same header. Each new
// invoice is written in one transaction of its own; the source is locked by
// its status 2 for the duration and returns to 1 in the same transaction.
#include "core/Rational.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>

class TDM;

enum TDivideKind {
    dkSelected = 0,      // the rows selected in the window
    dkQuantityDiv = 1,   // the quantity to divide of each row
    dkLiveNeed = 2,      // vital medicines
    dkMarking = 3,       // marked goods
    dkNarcotic = 4,      // narcotic, psychotropic goods and precursors
    dkReasons = 5,       // by the reasons of the incoming invoices
    dkGisMT = 6,         // goods of a GIS MT product group
};

// The window's state of a row the division reads (the rest comes from the database).
struct TDivideRowState {
    int64_t ID = 0;          // the stored row (0: only in the window, never moved)
    bool Selected = false;
    TRational DivQuantity;   // the quantity to divide (kind 1)
    int MarksCountIn = 0;    // marks of the batch (kind 3 with marks counted)
};

// A stored row with what decides its kind.
struct TDivideRowFacts {
    int64_t ID = 0, IdGoods = 0, IdReasonSup = 0;
    TRational Quantity;
    bool LiveNeed = false, Narcotic = false, Precursor = false, Marking = false, GisMT = false;
};

struct TDivideRequest {
    int Kind = dkSelected;
    QList<int64_t> Reasons;  // kind 5: the chosen incoming reasons
    bool ManyNakl = false;   // kind 5: one invoice per reason
    bool MarkingIfHasMarks = false;
    // The source's change stamp as the window read it (0: not checked) and
    // what names it: another save since refuses the division
    // (datamodule/DocStamp.h).
    int64_t Stamp = 0;
    QString What;
};

// Whether the row moves into the new invoice number InvoiceNo (0 unless kind 5 with ManyNakl).
bool DivideRowMatches(const TDivideRequest& R, int InvoiceNo, const TDivideRowState& S, const TDivideRowFacts& F);
// A quantity to divide above the row's quantity: the refusal naming the row (empty when none).
QString DivideQuantityRefusal(const TDivideRowState& S, const TRational& RowQuantity, const QString& RowName);

// The division. Rows: the window's rows in order. Returns the keys of the
// new invoices made; on a database error the invoice in the making is
// rolled back (earlier ones stay) and Error says why.
QList<int64_t> DivideOutInvoice(TDM* DM, int64_t SourceID, const QList<TDivideRowState>& Rows, const TDivideRequest& R,
                                QString& Error);
