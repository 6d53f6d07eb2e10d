#include "core/StrUtils.h"

QString DeleteSpaces(const QString& Value)
{
    QString r;
    r.reserve(Value.size());
    for (QChar c : Value) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
        if (c == QLatin1Char(' ') && (r.isEmpty() || r.back() == QLatin1Char(' '))) continue;
        r += c;
    }
    if (r.endsWith(QLatin1Char(' '))) r.chop(1);
    return r;
}
