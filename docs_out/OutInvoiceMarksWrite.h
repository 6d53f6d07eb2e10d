#pragma once
// The marks of a stored outgoing invoice written row by row, without
// widgets, with the checks of the outgoing invoice window: the header locked
// as the window's save locks it (another saving it is refused with the
// window's words), the document refused to a user who may not change it (the
// window's right and its limits on old documents), new marks refused when
// the invoice's reason forbids marked goods, a row only of this invoice, a
// new mark held neither by the row nor by the invoice's other rows and, when
// the shop asks it, found in the batch the row writes off (the mark list's
// warnings). The invoice's status is left as it is. The HTTP server's
// marks save writes through it; the window's save shares its lock, its date
// rule and its insert.
#include "core/DateTime.h"
#include "marking/marks/InvoiceMarksWrite.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TFbQuery;
class TFbTransaction;
class TMyDBIniFile;
class Variant;
struct TDocStamp;

// The user who writes, as the window asks of him.
struct TOutInvoiceWriter {
    std::function<bool(const QString& RightKey)> HasRight;  // unset: every right is held
    bool IsAdmin = false;
    TMyDBIniFile* Ini = nullptr;  // the limits on editing and seeing old documents (none when unset)
    TDateTime Today = 0;          // 0: the current date
};

// Locks the header of the stored outgoing invoice ID for TR (a lock held by
// another transaction raises the window's refusal); false when there is no
// such invoice. Stamp, when given, gets the header's change stamp read under
// the lock (datamodule/DocStamp.h).
bool LockStoredOutInvoice(TFbTransaction* TR, int64_t ID, TDocStamp* Stamp = nullptr);

// "Ограничение доступа к старым документам" when W, not an administrator,
// may not save the document of the date DateDoc: a Stored one's date is not
// today and W lacks the right to change older ones, or the date lies before
// the limits on editing or seeing documents. "" when he may.
QString OutInvoiceOldDateRefusal(TDateTime DateDoc, bool Stored, const TOutInvoiceWriter& W);

// The insert of one mark of the row Row, prepared once in Stmt (sent_type
// NULL when 0; Quantity and QuantityDnmr the part of a split pack, Null for a
// whole one); its new ID.
int64_t InsertOutInvoiceMark(std::unique_ptr<TFbQuery>& Stmt, TFbTransaction* TR, int64_t Row, const TAddedMark& M,
                             int SentType, const Variant& Quantity, const Variant& QuantityDnmr);

// Within TR, in the invoice ID locked by LockStoredOutInvoice, for W: the
// window's checks of the document, then deletes the marks Deleted that belong
// to its rows (the others stay), checks each row of Rows and adds its marks.
// The first refusal raises, and the caller rolls TR back.
void WriteOutInvoiceMarks(TFbTransaction* TR, int64_t ID, const TOutInvoiceWriter& W, const QList<int64_t>& Deleted,
                          const QList<TInvoiceRowMarks>& Rows);
