/*
 * Keeps one process-wide report manager function, built on first use so that even static
 * initialisers can install it.
 */
#include "core/ReportManagerHook.h"

namespace {
TReportManagerHook& Slot()
{
    static TReportManagerHook hook;
    return hook;
}
}  // namespace

void SetReportManagerHook(TReportManagerHook Hook) { Slot() = std::move(Hook); }

bool ExecuteReportManager(TReportRequest& Request)
{
    if (!Slot()) return false;
    Slot()(Request);
    return true;
}

bool ReportManagerInstalled() { return bool(Slot()); }
