#pragma once
// What the incoming invoice library contributes to the program: the access
// rights of incoming invoices, the script module with ImportReturnInvoice,
// and the finder of an open incoming invoice. Called once from the
// program's registration list; the invoice window joins it with its class.
#include "core/DateTime.h"

#include <QString>
#include <cstdint>

class QObject;
class TDataSet;
class TInInvoiceDoc;

void RegisterInInvoices();

// Makes an incoming return invoice from the rows of DataSet (one record per
// returned outgoing row) and saves it without questions. Raises with the
// reason on any failure; nothing is saved then.
void ImportReturnInvoice(int64_t ID_STORAGE_FROM, int64_t ID_STORAGE_TO, TDataSet* DataSet, const QString& FieldList,
                         const QString& ControlFieldList, bool Shipped, const QString& CODE_DOC_REASON,
                         TDateTime Date_DOC, const QString& Number_DOC);

// Open documents: a window (or any holder) lists its document while it is
// open; FindOpenInInvoiceForm gives the holder of the first open document
// whose active id is ID.
void AddOpenInInvoice(TInInvoiceDoc* Doc, QObject* Holder);
void RemoveOpenInInvoice(TInInvoiceDoc* Doc);
QObject* FindOpenInInvoiceForm(int64_t ID);
TInInvoiceDoc* FindOpenInInvoiceDoc(int64_t ID);
