#pragma once
// The marks of a stored incoming invoice written row by row, without
// widgets, with the checks of the invoice window: the header locked as the
// window's save locks it (another saving it is refused with the window's
// words), a row only of this invoice, a new mark held neither by the row nor
// by the invoice's other rows (the mark list's warnings). The invoice's
// status is left as it is. The HTTP server's marks save writes through it;
// the window's save shares its lock and its insert.
#include "marking/marks/InvoiceMarksWrite.h"

#include <QList>
#include <memory>

class TFbQuery;
class TFbTransaction;
class Variant;
struct TDocStamp;

// Locks the header of the stored invoice ID for TR (a lock held by another
// transaction raises the window's refusal); false when there is no such
// invoice. Stamp, when given, gets the header's change stamp read under the
// lock (datamodule/DocStamp.h).
bool LockStoredInInvoice(TFbTransaction* TR, int64_t ID, TDocStamp* Stamp = nullptr);

// The insert of one mark of the row Row, prepared once in Stmt; its new ID.
int64_t InsertInInvoiceMark(std::unique_ptr<TFbQuery>& Stmt, TFbTransaction* TR, int64_t Row, const TAddedMark& M,
                            const Variant& SentType);

// Within TR, in the invoice ID locked by LockStoredInInvoice: deletes the
// marks Deleted that belong to its rows (the others stay), then checks each
// row of Rows and adds its marks. The first refusal raises, and the caller
// rolls TR back.
void WriteInInvoiceMarks(TFbTransaction* TR, int64_t ID, const QList<int64_t>& Deleted,
                         const QList<TInvoiceRowMarks>& Rows);
