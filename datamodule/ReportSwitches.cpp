/*
 * Keeps two separate atomic flags, so threads may read them while SetReportSwitches stores new
 * values.
 */
#include "datamodule/ReportSwitches.h"

#include <atomic>

namespace {
std::atomic<bool> g_print{true};
std::atomic<bool> g_edit{true};
}  // namespace

bool ReportPrintEnabled() { return g_print; }
bool ReportEditEnabled() { return g_edit; }
void SetReportSwitches(bool Print, bool Edit) {
    g_print = Print;
    g_edit = Edit;
}
