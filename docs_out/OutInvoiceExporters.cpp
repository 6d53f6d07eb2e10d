/*
 * Keeps each exporter in a function-local static built on first use, so a setter may run at any
 * point of start-up. An unset exporter is an empty std::function, which tests false and throws
 * when called.
 */
#include "docs_out/OutInvoiceExporters.h"

namespace {
TOutInvoiceScriptExporter& scriptExporter()
{
    static TOutInvoiceScriptExporter e;
    return e;
}
TOutInvoicesAutoExporter& autoExporter()
{
    static TOutInvoicesAutoExporter e;
    return e;
}
}  // namespace

void SetOutInvoiceScriptExporter(TOutInvoiceScriptExporter Exporter) { scriptExporter() = std::move(Exporter); }
const TOutInvoiceScriptExporter& OutInvoiceScriptExporter() { return scriptExporter(); }
void SetOutInvoicesAutoExporter(TOutInvoicesAutoExporter Exporter) { autoExporter() = std::move(Exporter); }
const TOutInvoicesAutoExporter& OutInvoicesAutoExporter() { return autoExporter(); }
