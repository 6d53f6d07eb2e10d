/*
 * Stores "no date" as the field's minimum and translates it to and from 0.
 */
#include "docs_common/EmptyDateEdit.h"

#include <cmath>

namespace {
const QDate kNoDate(1899, 12, 30);
}

TEmptyDateEdit::TEmptyDateEdit(QWidget* Parent) : TznDateEdit(Parent)
{
    setMinimumDate(kNoDate);
    // Qt shows this text only at the minimum date, so both depend on kNoDate.
    setSpecialValueText(QStringLiteral(" "));
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setDate(kNoDate);
}

TDateTime TEmptyDateEdit::Value() const { return date() <= kNoDate ? 0 : QDateToDateTime(date()); }

void TEmptyDateEdit::SetValue(TDateTime V)
{
    const TDateTime d = std::floor(V);
    setDate(d <= 0 ? kNoDate : DateTimeToQDate(d));
}
