#pragma once
// Batch data of an incoming invoice taken from other documents and fed to
// the producers' barcode directory: the same series in earlier incoming
// invoices and its attributes, certificates of the supplier's earlier
// batches, producers' barcodes stored and fetched.
#include "core/DateTime.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TInInvoiceDoc;
class TFbDatabase;
class TDataSet;
class TStatements;

// Runs Row on every row from the first with the rows' controls disabled
// (Row returns false to stop); an error cancels the row being edited and
// goes on to the caller. The row that was current is made current again.
void ForEveryInvoiceRow(TDataSet& Rows, const std::function<bool()>& Row);

// Looks for each row's series (same goods; with WithProducer the same
// producer, an empty producer matching an empty one) among the other rows
// of incoming invoices, the newest first, and notes the found row, its
// document, number and date in the row. A row without a series loses an
// earlier result. Step is told the row number and may stop the search by
// returning false. The number of rows found.
int FindSeriesInOtherInvoices(TInInvoiceDoc& Doc, bool WithProducer, const std::function<bool(int Row)>& Step = {});

// Fills the empty batch attributes of rows with a found series from the
// batch of the found row (producer, certificate, analysis, their bodies,
// customs declaration, registration number and the three dates).
void CopySeriesAttributes(TInInvoiceDoc& Doc);

struct TFoundOfChecked {
    int Found = 0;
    int Checked = 0;
};
// Certificates of the rows of Keys (IDPRIMARY; none: the current row) from
// the newest earlier batch of the same goods (and series when the row has
// one) of the document's supplier that has a certificate; the certificate,
// its dates, the production date and the certifier are overwritten.
TFoundOfChecked CopyCertificatesFromEarlier(TInInvoiceDoc& Doc, const QSet<int64_t>& Keys);

// A producer's barcode as a row gives it.
struct TProducerBarcode {
    QString Code;  // the barcode, else the GTIN without its first character
    int64_t Goods = 0;
    int64_t Producer = 0;
};
struct TBarcodesStored {
    int Skipped = 0;    // no goods or a code of 5 characters or fewer
    int Added = 0;
    int Unchanged = 0;  // the code was there already
    // "Операция завершена." with a line for each count that is not 0.
    QString Report() const;
};
// The codes of the rows of Keys (none: the current row; All: every row).
std::vector<TProducerBarcode> InvoiceProducerBarcodes(TDataSet& Rows, const QSet<int64_t>& Keys, bool All = false);
// The codes of the rows of a saved invoice.
std::vector<TProducerBarcode> SavedInvoiceProducerBarcodes(TFbDatabase* DB, int64_t IDInvoice);
// Stores the new codes in the producers' barcode directory in one
// transaction of its own (rolled back and raised again on an error).
TBarcodesStored SaveBarcodesToRegistry(TFbDatabase* DB, const std::vector<TProducerBarcode>& Codes);
// The producer's barcode of the goods and producer of each row of Keys
// (none: the current row) replaces the row's barcode; the rows changed.
int FetchProducersBarcodes(TInInvoiceDoc& Doc, const QSet<int64_t>& Keys);

// Writes rows into the report of detected rejected series: the current row
// (Choice 1), the rows of Keys (2) or every row (3). Each gives its goods,
// series, producer, the batch's supplier, its quantity in and the quantity
// of the batch's own row out, the letter of its rejected series and the
// document's storage. Date: the report date (the document date when 0);
// Comment: the report comment (empty: the document's number, date and
// ReasonText). The rows written.
int AddRowsToBadSeriesReport(TInInvoiceDoc& Doc, TStatements& St, int Choice, TDateTime Date, const QString& Comment,
                             const QSet<int64_t>& Keys, const QString& ReasonText);
