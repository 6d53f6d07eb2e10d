#pragma once
// The producers' barcodes that incoming invoices fixed on their batches and
// that the directory of producers' barcodes does not hold with the same goods
// and producer: the list of the latest invoice per barcode, its marking and
// thinning, and registering it in the directory.
#include "core/DateTime.h"
#include "core/Variant.h"

#include <QMap>
#include <QString>
#include <functional>

class TClientDataSet;
class TDataSet;
class TStatements;

// The statement over the batches: barcodes of 12 characters and more with a
// producer, latest invoice first per barcode; the program's own barcodes
// (beginning with Prefix, when set) are left out and invoices before
// DateFrom (0: no limit). Values go in as parameters.
struct TInvoiceBarcodesSQL {
    QString Text;
    QMap<QString, Variant> Params;
};
TInvoiceBarcodesSQL InvoiceBarcodesSQL(const QString& Prefix, TDateTime DateFrom);

// Makes List empty with its fields (barcode, name, name_producer, id_goods,
// id_producers, date_doc, number_doc, id_storage, name_storage, name_curr,
// name_producer_curr, id_goods_curr, id_producers_curr, isselected).
void CreateInvoiceBarcodesList(TClientDataSet& List);

// Fills List anew. Step gets the rows read and listed every 1000 rows read
// and stops the scan (keeping what was listed) by returning false.
void CollectInvoiceBarcodes(TStatements& St, TClientDataSet& List, const QString& Prefix, TDateTime DateFrom,
                            const std::function<bool(int Read, int Added)>& Step = {});

// Registers every row of List in the directory (new barcodes inserted, those
// held under other goods or producer updated), committing every 100 rows.
// Step gets the rows done and stops the run by returning false (what was
// done is committed). Returns the rows done.
int RegisterInvoiceBarcodes(TStatements& St, TDataSet& List, const std::function<bool(int Done)>& Step = {});

// Marks the rows whose barcode has decimal digits only; the number marked.
int SelectDigitBarcodes(TDataSet& List);
// Deletes the marked rows, or the current one when none is marked; the
// number deleted.
int DeleteInvoiceBarcodes(TDataSet& List);
