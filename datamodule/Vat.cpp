/*
 * Works out the VAT rate of a sale row: NewSaleRowNDS picks a rate from the shared settings, and
 * both it and the settings overload of CheckFixNDSOut end in the one parser of replacement rules.
 */
#include "datamodule/Vat.h"

#include "datamodule/DocReasons.h"
#include "settings/MyDBIniFile.h"

#include <optional>

int CheckFixNDSOut(const QString& Rules, int Rate)
{
    std::optional<int> generic;
    for (const QString& rule : SplitCodeList(Rules)) {
        const int eq = int(rule.indexOf(QLatin1Char('=')));
        if (eq < 0)
            continue;
        bool ok = false;
        const int to = rule.mid(eq + 1).trimmed().toInt(&ok);
        if (!ok)
            continue;
        const QString from = rule.left(eq).trimmed();
        if (from.isEmpty()) {
            // Only remembered, because an exact rule further on must still win: "=5;20=22" gives
            // 22 for 20 and 5 for 10. Of several empty left sides the first counts.
            if (!generic)
                generic = to;
            continue;
        }
        bool okFrom = false;
        // A failed toInt yields 0, so without okFrom a rule like "abc=5" would replace the rate 0.
        if (from.toInt(&okFrom) == Rate && okFrom)
            return to;
    }
    return generic ? *generic : Rate;
}

int CheckFixNDSOut(TMyDBIniFile* Ini, int Rate)
{
    return Ini ? CheckFixNDSOut(Ini->FixNDSOut(), Rate) : Rate;
}

int NewSaleRowNDS(TMyDBIniFile* Ini, int BatchRate, const std::function<int()>& GoodsRate)
{
    if (!Ini)
        return BatchRate;
    const int setting = Ini->NDSValueOut();
    int rate = 0;
    if (setting < 0)
        rate = BatchRate;
    else if (setting > 0)
        rate = GoodsRate && GoodsRate() != 0 ? setting : 0;
    // Also applied to a rate of 0, so a rule "0=..." or one with an empty left side can still
    // change it.
    return CheckFixNDSOut(Ini, rate);
}
