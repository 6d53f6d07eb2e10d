#pragma once
// VAT rules of sales: the "FixNDSOut" replacement of rates.
#include <QString>

class TMyDBIniFile;

// Rules "rate=replacement" separated by ";" or ",": the rule for the rate,
// else the rule with an empty left side, else the rate itself. Rules whose
// right side is no number are ignored.
int CheckFixNDSOut(const QString& Rules, int Rate);
// The same with the shared setting FixNDSOut.
int CheckFixNDSOut(TMyDBIniFile* Ini, int Rate);
