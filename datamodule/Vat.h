#pragma once
// VAT rules of sales: the "FixNDSOut" replacement of rates.
#include <QString>
#include <functional>

class TMyDBIniFile;

// Rules "rate=replacement" separated by ";" or ",": the rule for the rate,
// else the rule with an empty left side, else the rate itself. Rules whose
// right side is no number are ignored.
int CheckFixNDSOut(const QString& Rules, int Rate);
// The same with the shared setting FixNDSOut.
int CheckFixNDSOut(TMyDBIniFile* Ini, int Rate);
// The VAT rate of a new row of a sale (a receipt row, an outgoing invoice
// row) by the shared setting NDSValueOut: 0 gives 0; below 0 the batch's sale
// rate (BatchRate); above 0 the setting when the goods have a rate of their
// own (GoodsRate, asked only then, not 0), else 0. The result passes through
// FixNDSOut. Without settings: the batch's rate.
int NewSaleRowNDS(TMyDBIniFile* Ini, int BatchRate, const std::function<int()>& GoodsRate);
