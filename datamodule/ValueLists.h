#pragma once
// Small pure helpers of the data module: ABC classes, box types and lists
// of money values kept as text.
#include "core/Currency.h"

#include <QList>
#include <QString>

class TMyDBIniFile;

// The bounds (cumulative percents) of the ABC classes.
struct TABCCoeffs {
    double A1 = 25, A2 = 50, A3 = 75, B = 90;
};
TABCCoeffs ABCCoeffsFrom(TMyDBIniFile* Ini);
// "X" for 0; up to A1 "A1" ("A" when A2 and A3 are both 0), up to A2 "A2",
// up to A3 "A3", up to B "B", else "C".
QString GetABCVAlue(double Amount, const TABCCoeffs& Coeff);
// The class of a listed row: "X" for a quantity of 0, otherwise the class
// of its running coefficient by the same bounds.
QString GetABCVAlue(double Amount, double RunningCoeff, const TABCCoeffs& Coeff);

// 1 "Открытая", 2 "Закрытая", else "".
QString GetBoxTypeName(int BoxType);

// Normalises a list of money values: split at From (";" when empty), ";"
// and "|", each item read with "." or "," as the decimal separator; zeros
// and non-numbers dropped; each written as "#.00##" with "."; joined by To
// (";" when empty); the order kept.
QString CheckCurrencyList(const QString& List, const QString& From = QStringLiteral(";"),
                          const QString& To = QStringLiteral(";"));
// The values of a list (read as CheckCurrencyList reads them).
QList<Currency> GetCurrencyArrFromList(const QString& List);
// Item I from 1; -1 gives the last; anything else 0.
Currency GetCurrencyFromList(const QString& List, int I);
int GetCurrencyListSize(const QString& List);
