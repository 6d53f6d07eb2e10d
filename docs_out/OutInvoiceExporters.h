#pragma once
// Exporters of outgoing invoices that the exchange module hands in at start-up.
// The journal of outgoing invoices offers its export commands only for the
// exporters that are set.
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class TDataSet;

// Runs an export script for one invoice: the script file, the variant name,
// the rows (none: the exporter reads them) and the script's wish to reopen
// the document. Returns the error text, empty on success.
using TOutInvoiceScriptExporter = std::function<QString(int64_t IDInvoice, const QString& ScriptFile,
                                                        const QString& ScriptName, TDataSet* Rows, bool& NeedReopen)>;
// Exports the invoices by the export variants of their consignees or buyers.
// Returns the gathered error text, empty on success.
using TOutInvoicesAutoExporter = std::function<QString(const QList<int64_t>& IDs)>;

void SetOutInvoiceScriptExporter(TOutInvoiceScriptExporter Exporter);
const TOutInvoiceScriptExporter& OutInvoiceScriptExporter();
void SetOutInvoicesAutoExporter(TOutInvoicesAutoExporter Exporter);
const TOutInvoicesAutoExporter& OutInvoicesAutoExporter();

// An invoice exporter window class (created by name, e.g.
// "TExportInvoiceToOrvanta"): a dialog that takes the document's key through
// IInterfaceID and, after OK, exports it. Returns the error text, empty when
// the export is done.
struct IOutInvoiceExporter {
    virtual ~IOutInvoiceExporter() = default;
    virtual QString DoExport() = 0;
};
