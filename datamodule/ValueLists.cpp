/*
 * Sorts amounts into ABC classes by configurable thresholds and reads lists of money values kept
 * as text. All the list functions go through readList, so they agree on which items count: an item
 * that is not a number, or is zero, is gone before anything is formatted, indexed or counted.
 */
#include "datamodule/ValueLists.h"

#include "settings/MyDBIniFile.h"

#include <QRegularExpression>
#include <cmath>

TABCCoeffs ABCCoeffsFrom(TMyDBIniFile* Ini)
{
    TABCCoeffs c;
    // Without settings the struct's own defaults stay in force.
    if (Ini) {
        c.A1 = Ini->CoeffABC_A1();
        c.A2 = Ini->CoeffABC_A2();
        c.A3 = Ini->CoeffABC_A3();
        c.B = Ini->CoeffABC_B();
    }
    return c;
}

namespace {
QString abcClassOf(double Value, const TABCCoeffs& Coeff)
{
    // The thresholds are tested in rising order. With A1 = 50, A2 = A3 = 0 and B = 80, the value
    // 40 gives A, 60 passes both zero thresholds and gives B, and 90 gives C.
    if (Value <= Coeff.A1)
        return (Coeff.A2 == 0 && Coeff.A3 == 0) ? QStringLiteral("A") : QStringLiteral("A1");
    if (Value <= Coeff.A2)
        return QStringLiteral("A2");
    if (Value <= Coeff.A3)
        return QStringLiteral("A3");
    if (Value <= Coeff.B)
        return QStringLiteral("B");
    return QStringLiteral("C");
}
}  // namespace

QString GetABCVAlue(double Amount, const TABCCoeffs& Coeff)
{
    return Amount == 0 ? QStringLiteral("X") : abcClassOf(Amount, Coeff);
}

QString GetABCVAlue(double Amount, double RunningCoeff, const TABCCoeffs& Coeff)
{
    // Amount only decides whether the class is X; the letter comes from the running coefficient.
    return Amount == 0 ? QStringLiteral("X") : abcClassOf(RunningCoeff, Coeff);
}

QString GetBoxTypeName(int BoxType)
{
    switch (BoxType) {
    case 1: return QStringLiteral("Открытая");
    case 2: return QStringLiteral("Закрытая");
    default: return QString();
    }
}

namespace {
QList<double> readList(const QString& List, const QString& From)
{
    QString text = List;
    // Separators are unified before decimal commas become points, so a From of "," splits at
    // commas. With ";" the text "1,5|2" reads as 1.5 and 2.
    if (!From.isEmpty() && From != QLatin1String(";"))
        text.replace(From, QStringLiteral(";"));
    text.replace(QLatin1Char('|'), QLatin1Char(';'));
    QList<double> out;
    for (QString item : text.split(QLatin1Char(';'))) {
        item.remove(QRegularExpression(QStringLiteral("\\s")));
        item.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = item.toDouble(&ok);
        if (!ok || !std::isfinite(v) || v == 0)
            continue;
        out << v;
    }
    return out;
}

// "#.00##": no leading zero, two to four decimals.
QString formatMoney(double v)
{
    QString s = QString::number(v, 'f', 4);
    // Stops when two decimals are left: 2.5 starts as 2.5000 and ends as 2.50, while 1.2345 keeps
    // all four.
    while (s.endsWith(QLatin1Char('0')) && s.indexOf(QLatin1Char('.')) < s.size() - 3)
        s.chop(1);
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0.")))
        s.remove(1, 1);
    return s;
}
}  // namespace

QString CheckCurrencyList(const QString& List, const QString& From, const QString& To)
{
    QStringList parts;
    for (double v : readList(List, From))
        parts << formatMoney(v);
    return parts.join(To.isEmpty() ? QStringLiteral(";") : To);
}

QList<Currency> GetCurrencyArrFromList(const QString& List)
{
    QList<Currency> out;
    for (double v : readList(List, QStringLiteral(";")))
        out << Currency::FromDouble(v);
    return out;
}

Currency GetCurrencyFromList(const QString& List, int I)
{
    const auto values = GetCurrencyArrFromList(List);
    if (values.isEmpty())
        return Currency();
    if (I == -1)
        return values.last();
    if (I >= 1 && I <= values.size())
        return values[I - 1];
    return Currency();
}

int GetCurrencyListSize(const QString& List)
{
    return int(readList(List, QStringLiteral(";")).size());
}
