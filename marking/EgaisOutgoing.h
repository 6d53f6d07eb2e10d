#pragma once
// The shop's own documents to the EGAIS transport module: the answer to a
// supplier's waybill (accept, reject, differences with refused marks, a
// request to repeal it), the write-off act and the outgoing waybill (a return
// to the supplier or a sale to another organisation). Each is built from the
// database, posted on the caller's thread and recorded where the tickets of
// the import find it. Every value put into a document is XML-escaped and
// every quantity is written with "." whatever the workstation's locale.
#include "core/DateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class TClientDataSet;
class TDataSet;
class TFbDatabase;
class TMyDBIniFile;

// The namespace of an EGAIS schema: the operator's schema address, the folder
// "/WEGAIS/" and the schema's name; the same in every document.
QString EgaisNamespace(const QString& Schema);

// The answer to the imported supplier's waybill ID (a row of
// import_invoices): 1 accepts it, 2 rejects it, 4 asks its repeal, any other
// number sends the differences (each row's quantity less its refused one,
// with its refused marks). True when the module took the document (its reply
// named a transport id); ResultString then reads "Подтверждение отправлено",
// otherwise it says why. The answer is recorded in the imported document
// (type, time, comment, transport id, the document and the reply in its
// packdata); when that record fails the result stays true (sending again
// would answer twice), ResultString names the transport id and the
// document and reply are kept under "Logs/EgaisUnrecorded/" of the data
// folder. A document or stored waybill that cannot be read raises.
bool ExportEGAISInvoiceConfirm(TFbDatabase* DB, const QString& EgaisUrl, int AnswerType, const QString& Comment,
                               QString& ResultString, int64_t ID);

// The write-off act of the rows (columns QUANTITY, CODE, BREGID and an
// optional SUMMARY) with its type, note, date (0: today) and number (empty:
// the act's identity), for the outgoing invoice IDOutInvoice (0: none).
// Raises every failure with its message; nothing is recorded before the
// module accepted the act, and the act with its rows is recorded in one
// transaction (a failure there raises with the transport id, the act and the
// reply being kept under "Logs/EgaisUnrecorded/"). Gives the act's identity.
int64_t SendEgaisActWriteOff(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& EgaisUrl, TDataSet* Rows,
                             const QString& TypeWriteOff, const QString& Note, TDateTime ActDate,
                             const QString& ActNumber, int64_t IDOutInvoice);

// The act of fixing barcodes on the balance (form 3.8) for an incoming
// invoice: not built; raises so that no caller reports it as sent.
void SendEgaisActFixBarcode(int64_t IDInInvoice);

// The outgoing invoice IDOutInvoice as an EGAIS waybill (version 4): the
// shop ships to the supplier of the goods, the header and parties from the
// supplier's waybill behind the first row, each position from its own row's.
// Every row is checked before anything is posted; every failure raises.
// Gives the id of the record in export_docs_egais.
int64_t SendEgaisWayBillOut(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& EgaisUrl, bool IsReturn,
                            int64_t IDOutInvoice);

// The rows of a write-off act for the outgoing invoice, as its window sends
// them: ID, QUANTITY (the row's quantity as a number), CODE and BREGID (the
// alcohol code and form-2 registration of the imported row the goods came
// from, empty when none) and SUMMARY (the row's sum), in row order.
std::unique_ptr<TClientDataSet> EgaisWriteOffRowsOfInvoice(TFbDatabase* DB, int64_t IDOutInvoice);
