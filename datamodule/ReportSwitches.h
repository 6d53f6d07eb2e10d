#pragma once
// The two process-wide switches of printing: whether the user may print
// reports and whether he may edit report templates. Both are on until a user
// logs on; the data module sets them from the user's rights after connecting.
#include <QString>

bool ReportPrintEnabled();
bool ReportEditEnabled();
void SetReportSwitches(bool Print, bool Edit);

// The right keys behind them.
inline QString ReportPrintRightKey() { return QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ"); }
inline QString ReportEditRightKey() { return QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ:РЕДАКТИРОВАНИЕ"); }
