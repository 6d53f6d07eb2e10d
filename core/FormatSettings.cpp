/*
 * Holds two function-local static settings objects, each built on its first call: a changeable
 * one, and a constant one whose lambda replaces some defaults and leaves the Russian ones
 * elsewhere.
 */
#include "core/FormatSettings.h"

TFormatSettings& FormatSettings()
{
    static TFormatSettings s;
    return s;
}

const TFormatSettings& InvariantFormatSettings()
{
    static const TFormatSettings s = [] {
        TFormatSettings f;
        f.DecimalSeparator = QLatin1Char('.');
        f.ThousandSeparator = QLatin1Char(',');
        f.DateSeparator = QLatin1Char('-');
        f.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        f.LongTimeFormat = QStringLiteral("hh:nn:ss");
        f.ShortTimeFormat = QStringLiteral("hh:nn");
        f.ListSeparator = QLatin1Char(',');
        return f;
    }();
    return s;
}
