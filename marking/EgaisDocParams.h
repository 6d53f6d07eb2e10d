#pragma once
// The EGAIS record of a document reported as a retail cheque: the module's
// signature, the cheque's address and the packed data that were sent, with a
// line describing the document. An outgoing document (a receipt or an
// outgoing invoice) keeps it in out_invoices_egais, a return receipt saved as
// an incoming invoice in in_invoices_egais; each reads its own pair of
// tables.
#include <QByteArray>
#include <QString>
#include <cstdint>

class TFbDatabase;

enum TInvoiceType { itIncoming = 0, itOutgoing = 1 };

struct TEgaisDocParams {
    int64_t ID = 0;  // 0: the document has no EGAIS record
    QString Info, Sign, Url;
    bool HasPackData = false;
};

// The record of the document ID of that kind (an empty one for ID 0 or a
// document without a record).
TEgaisDocParams ReadEgaisDocParams(TFbDatabase* DB, TInvoiceType Kind, int64_t ID);
// The packed data of the record; false when there is no record.
bool ReadEgaisDocPackData(TFbDatabase* DB, TInvoiceType Kind, int64_t ID, QByteArray& Data);
// Writes the packed data to a new file "tmp_pack_*.zip" of the temporary
// packing folder and gives its name.
QString SaveEgaisPackDataToTemp(const QByteArray& Data);
