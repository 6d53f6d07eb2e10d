#pragma once
// The script classes TExportInvoiceToOrvanta and TExportInvoiceTo1C over the
// invoice exporters (module "Tcallmethodclass").
#include <functional>

class TNaklExporter;

// Registers the module; every script engine built afterwards has the classes.
void RegisterNaklExportScripts();
// Shows an exporter's window (Modal: the dialog's result, 1 for OK); set by
// the windows' library. Unset: ShowModal answers 1 (OK) and Show does nothing.
void SetNaklExportShowHook(std::function<int(TNaklExporter& Exporter, bool Modal)> Hook);
