// Small helpers shared by several sources of this library.
#pragma once

#include "core/Rational.h"

#include "core/ClientDataSet.h"
#include "core/TextScan.h"

inline TRational docsOutRowQuantity(TDataSet& DS)
{
    const int32_t d = DS.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger();
    return TRational(DS.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), d == 0 ? 1 : d);
}
