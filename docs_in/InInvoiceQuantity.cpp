/*
 * Recomputes a row's quantity, places and loose units in a fixed order on a copy of the row, and
 * turns typed text into a quantity. Intermediate products are held in 128 bits, so a value too
 * large for its column is noticed before it is narrowed. The order matters: loose units move the
 * quantity first, the quantity then moves the places, and the loose units take up the remaining
 * difference.
 */
#include "docs_in/InInvoiceQuantity.h"

#include "core/Exceptions.h"

#include <QRegularExpression>
#include <limits>

namespace {

using i128 = __int128;

// a.num/a.den + p (a whole number), checked against the BIGINT numerator.
TRational AddWhole(const TRational& A, i128 P)
{
    const int32_t den = A.Denominator == 0 ? 1 : A.Denominator;
    const i128 num = i128(A.Numerator) + P * den;
    if (num > std::numeric_limits<int64_t>::max() || num < std::numeric_limits<int64_t>::min())
        throw Exception(QStringLiteral("Количество превышает допустимое значение"));
    TRational r(int64_t(num), den);
    r.Normalize();
    return r;
}

// Cross-multiplies, so 1/2 equals 2/4 (1*4 = 2*2) without either being normalized.
bool Same(const TRational& A, const TRational& B)
{
    const i128 da = A.Denominator == 0 ? 1 : A.Denominator, db = B.Denominator == 0 ? 1 : B.Denominator;
    return i128(A.Numerator) * db == i128(B.Numerator) * da;
}

// The whole places in Q, truncated toward zero.
i128 WholePlaces(const TRational& Q, int64_t Cap)
{
    const i128 den = Q.Denominator == 0 ? 1 : Q.Denominator;
    return i128(Q.Numerator) / (den * Cap);
}

}  // namespace

TQuantityFollow InInvoiceQuantityFollow(TRowQuantities& Q, TQuantityField Changed)
{
    TRowQuantities r = Q;
    TQuantityFollow f;
    const i128 product = i128(r.Places) * r.Cap;
    if (Changed == TQuantityField::Scattered) {
        const TRational sum = AddWhole(r.Scattered, product);
        if (!Same(sum, r.Quantity)) {
            r.Quantity = sum;
            f.QuantityChanged = true;
        }
    }
    const bool quantityMoved = Changed == TQuantityField::QuantityText || Changed == TQuantityField::Quantity ||
                               Changed == TQuantityField::QuantityDnmr;
    if (r.Cap >= 1) {
        const i128 whole = WholePlaces(r.Quantity, r.Cap);
        // A quantity of 25 with capacity 10 gives 2 places, and 5 loose units further down. Places
        // typed by the user are kept instead: 3 places against 25 leave -5 loose units.
        if (whole != r.Places &&
            (quantityMoved || (Changed == TQuantityField::PlaceCap && r.Quantity.Numerator != 0))) {
            if (whole > std::numeric_limits<int32_t>::max() || whole < std::numeric_limits<int32_t>::min())
                throw Exception(QStringLiteral("Количество мест превышает допустимое значение"));
            r.Places = int64_t(whole);
            f.PlacesChanged = true;
        }
    } else if (r.Cap == 0 && r.Places != 0) {
        r.Places = 0;
        f.PlacesChanged = true;
    }
    const i128 placed = i128(r.Places) * r.Cap;
    if (!Same(AddWhole(r.Scattered, placed), r.Quantity)) {
        r.Scattered = AddWhole(r.Quantity, -placed);
        f.ScatteredChanged = true;
    }
    // Assigned last, since the steps above may throw.
    Q = r;
    return f;
}

bool ParseQuantityText(const QString& Text, TRational& Value)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+([.,]\\d+)?$"));
    static const QRegularExpression fraction(QStringLiteral("^[+-]?(\\d+\\s+)?\\(?\\s*\\d+\\s*/\\s*(\\d+)\\s*\\)?$"));
    const QString s = Text.trimmed();
    // Blank input counts as zero, not as an error.
    if (s.isEmpty()) {
        Value = TRational(0);
        return true;
    }
    if (number.match(s).hasMatch()) {
        TRational r(s);
        if (r.Denominator == 0) return false;
        Value = r;
        return true;
    }
    // Group 2 is the denominator; toLongLong gives 0 also for one beyond 64 bits, which is refused
    // likewise.
    const auto m = fraction.match(s);
    if (!m.hasMatch() || m.captured(2).toLongLong() == 0) return false;
    TRational r(s);
    if (r.Denominator == 0) return false;
    Value = r;
    return true;
}
