/*
 * Connects the batch export and the script export to the outgoing invoices, offers scripts the
 * same script export through one shared lambda, and registers the exporter classes, which only
 * script engines built after this call receive.
 */
#include "exchange/NaklExportModule.h"

#include "docs_out/OutInvoiceExporters.h"
#include "exchange/NaklExportScript.h"
#include "exchange/OrgExchangeParams.h"
#include "scripting/db/DbScriptModules.h"

void RegisterNaklExportModule()
{
    SetOutInvoicesAutoExporter([](const QList<int64_t>& IDs) { return ExportOutInvoicesByOrgParams(IDs); });
    auto script = [](int64_t ID, const QString& File, const QString& Name, TDataSet* Rows, bool& NeedReopen) {
        return ExportOutInvoicesScript(ID, File, Name, Rows, NeedReopen);
    };
    SetOutInvoiceScriptExporter(script);
    // The scripts' function ExportOutInvoicesScript.
    DbScriptHooks().ExportOutInvoicesScript = script;
    RegisterNaklExportScripts();
}
