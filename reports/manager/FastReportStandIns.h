#pragma once
// What this workstation does where the older ones turned to FastReport.
// Conversion of a printed form (the chooser's "Конвертировать QuickReport в
// FastReport"): nothing is written, so the shared catalogue never gets a
// template FastReport did not write; the user is told the printed form
// prints as it is.
#include <QString>

void RegisterFastReportStandIns();
// The notice of the conversion.
QString QRConversionNotice();
