#pragma once
// What the marks writing of a stored incoming and of a stored outgoing
// invoice share: the marks a request deletes and adds row by row, and the
// checks of the invoice windows' mark lists on them (a row only of this
// invoice, a new mark held neither by the row nor by the invoice's other
// rows). Each invoice's own writer locks its header, asks its own checks of
// the document and inserts a mark with its own statement.
#include "marking/marks/RowMarks.h"

#include <QList>
#include <functional>
#include <memory>
#include <vector>

class TFbQuery;
class TFbTransaction;
class Variant;

// One row's new marks.
struct TInvoiceRowMarks {
    int64_t Row = 0;
    QList<TAddedMark> Added;
};

// The tables of one kind of invoice.
struct TInvoiceMarksTables {
    const char* Rows;       // in_invoices_rows / out_invoices_rows
    const char* RowsLink;   // id_in_invoices / id_out_invoices
    const char* Marks;      // in_invoices_marks / out_invoices_marks
    const char* MarksLink;  // id_in_invoices_rows / id_out_invoices_rows
};
extern const TInvoiceMarksTables kInInvoiceMarks, kOutInvoiceMarks;

using TInvoiceMarkStep = std::function<void(int64_t Row, const TAddedMark&)>;
// Within TR, in the invoice ID its writer has locked: deletes the marks
// Deleted that belong to its rows (the others stay), then checks each row of
// Rows and adds its marks through Insert. Check, when given, is the writer's
// own look-up of a new mark, asked before the mark list's. The first refusal
// raises, and the caller rolls TR back.
void WriteInvoiceMarks(TFbTransaction* TR, const TInvoiceMarksTables& T, int64_t ID, const QList<int64_t>& Deleted,
                       const QList<TInvoiceRowMarks>& Rows, const TInvoiceMarkStep& Insert, const TInvoiceMarkStep& Check = {});

// The insert of one mark, prepared once in Stmt from SQL (the row, the
// code, the SGTIN and the box, as NULL when empty, then Extra in order, each
// as a "?"); its new ID from the statement's RETURNING.
int64_t InsertInvoiceMark(std::unique_ptr<TFbQuery>& Stmt, TFbTransaction* TR, const char* SQL, int64_t Row,
                          const TAddedMark& M, const std::vector<Variant>& Extra);
