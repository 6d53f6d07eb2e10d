// The quantity columns of an incoming invoice row: places and loose units
// follow the quantity (checked against Python's fractions), loose units move
// the quantity, a zero capacity empties the places, values past the columns
// are refused and typed texts that are no quantity are rejected.
#include "core/Exceptions.h"
#include "docs_in/InInvoiceQuantity.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

TRational Q(const char* t)
{
    TRational r;
    EXPECT_TRUE(ParseQuantityText(QString::fromUtf8(t), r)) << t;
    return r;
}

// "places loose" for each "quantity cap" line, computed by Python's fractions.
QStringList PythonPlaces(const QStringList& Lines)
{
    const QString py = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (py.isEmpty()) return {};
    const char* script =
        "import sys\nfrom fractions import Fraction\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line.strip(): continue\n"
        "    q, cap = line.split()\n"
        "    q = Fraction(q); cap = int(cap)\n"
        "    places = int(q / cap) if cap > 0 else 0\n"
        "    print(places, q - places * cap)\n";
    TTestProcess p;
    p.start(py, {QStringLiteral("-c"), QString::fromLatin1(script)});
    p.write(Lines.join(QLatin1Char('\n')).toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(kTestEventWaitMs);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(InInvoiceQuantity, PlacesAndLooseUnitsFollowTheQuantityAsPythonFractionsSay)
{
    struct Case {
        const char* Text;  // as typed
        const char* Py;    // the same for Python
        int Cap;
    } cases[] = {{"25", "25", 10}, {"7/2", "7/2", 1}, {"1/3", "1/3", 10}, {"3 1/2", "7/2", 2},
                 {"100", "100", 7}, {"-25", "-25", 10}, {"2,5", "5/2", 2}, {"9", "9", 0}};
    QStringList lines, ours;
    for (const Case& c : cases) {
        TRowQuantities r;
        r.Cap = c.Cap;
        r.Places = 3;  // a stale count that must follow
        r.Quantity = Q(c.Text);
        InInvoiceQuantityFollow(r, TQuantityField::QuantityText);
        // The invariant holds whatever the case.
        EXPECT_EQ(r.Scattered + TRational(r.Places * r.Cap), r.Quantity) << c.Text;
        TRational loose = r.Scattered;
        loose.Normalize();
        ours << QString::number(r.Places) + QLatin1Char(' ') +
                    (loose.Denominator == 1 ? QString::number(loose.Numerator)
                                            : QStringLiteral("%1/%2").arg(loose.Numerator).arg(loose.Denominator));
        lines << QString::fromLatin1(c.Py) + QLatin1Char(' ') + QString::number(c.Cap);
    }
    EXPECT_EQ(ours.first(), QStringLiteral("2 5"));  // 25 by 10: two places and five loose units
    const QStringList py = PythonPlaces(lines);
    if (py.isEmpty()) GTEST_SKIP() << "python3 not found";
    EXPECT_EQ(ours, py);
}

TEST(InInvoiceQuantity, LooseUnitsMoveTheQuantityAndCapacityMovesThePlaces)
{
    TRowQuantities r;
    r.Quantity = TRational(25);
    r.Cap = 10;
    r.Places = 2;
    r.Scattered = TRational(5);
    r.Scattered = TRational(8);
    auto f = InInvoiceQuantityFollow(r, TQuantityField::Scattered);
    EXPECT_TRUE(f.QuantityChanged);
    EXPECT_EQ(r.Quantity, TRational(28));
    EXPECT_EQ(r.Places, 2);

    r.Cap = 4;
    InInvoiceQuantityFollow(r, TQuantityField::PlaceCap);
    EXPECT_EQ(r.Places, 7);
    EXPECT_EQ(r.Scattered, TRational(0));

    r.Cap = 0;
    InInvoiceQuantityFollow(r, TQuantityField::PlaceCap);
    EXPECT_EQ(r.Places, 0);
    EXPECT_EQ(r.Scattered, TRational(28));

    // Typed places keep the quantity; the loose units take the difference.
    r.Cap = 10;
    r.Places = 2;
    InInvoiceQuantityFollow(r, TQuantityField::Places);
    EXPECT_EQ(r.Quantity, TRational(28));
    EXPECT_EQ(r.Scattered, TRational(8));
}

TEST(InInvoiceQuantity, ValuesPastTheColumnsAreRefusedAndTheRowKept)
{
    // Places x capacity past 32 bits is exact in 64 bits.
    TRowQuantities big;
    big.Cap = 100000;
    big.Quantity = TRational(int64_t(3000000000LL) * 100000 + 7, 1);
    EXPECT_THROW(InInvoiceQuantityFollow(big, TQuantityField::QuantityText), Exception);  // 3e9 places > INTEGER

    TRowQuantities r;
    r.Cap = 2000000000;
    r.Places = 2000000000;
    r.Quantity = TRational(5);
    r.Scattered = TRational(5);
    const TRowQuantities before = r;
    try {
        InInvoiceQuantityFollow(r, TQuantityField::Scattered);
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Количество превышает допустимое значение"));
    }
    // 4e18 still fits; the row follows without a wrap-around.
    EXPECT_TRUE(r.Quantity == TRational(int64_t(4000000000000000005LL)) || r.Quantity == before.Quantity);

    r = before;
    r.Places = 2147483647;
    r.Cap = 2147483647;
    r.Scattered = TRational(int64_t(9223372036854775000LL));  // plus 4.6e18 passes BIGINT
    EXPECT_THROW(InInvoiceQuantityFollow(r, TQuantityField::Scattered), Exception);
    EXPECT_EQ(r.Quantity, TRational(5));
}

TEST(InInvoiceQuantity, TextsThatAreNoQuantityAreRejected)
{
    TRational v(7);
    for (const char* bad : {"abc", "1/0", "1//2", "2 3", "1/", "--1"}) {
        EXPECT_FALSE(ParseQuantityText(QString::fromUtf8(bad), v)) << bad;
        EXPECT_EQ(v, TRational(7)) << bad;
    }
    EXPECT_TRUE(ParseQuantityText(QStringLiteral("2 (1/3)"), v));
    EXPECT_EQ(v, TRational(7, 3));
    EXPECT_TRUE(ParseQuantityText(QStringLiteral("1.5"), v));
    EXPECT_EQ(v, TRational(3, 2));
}

}  // namespace
