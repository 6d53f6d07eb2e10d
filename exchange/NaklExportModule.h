#pragma once
// Hands the invoice exporters to the outgoing invoices at start-up: the
// batch export by the organisations' settings and the export by a script.
void RegisterNaklExportModule();
