/*
 * Pins down how a Variant compares, converts, adds and shares its contents, and checks the date
 * arithmetic against QDate. The Variant tests build values of different kinds and look at the
 * text, number or exception that comes out, so they fix the conversion rules that callers rely on.
 * The calendar test walks through day numbers, decodes each one, compares it with QDate and
 * encodes it back to the same number.
 */
#include "core/Variant.h"
#include "core/Exceptions.h"
#include "core/Object.h"
#include "core/DateTime.h"
#include <QDate>
#include <tuple>
#include <gtest/gtest.h>

TEST(Variant, EmptyAndNullAreDistinct)
{
    Variant e, n = Variant::Null();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_TRUE(n.IsNull());
    EXPECT_FALSE(e.SameValue(n));
    EXPECT_TRUE(e.SameValue(Variant()));
    EXPECT_EQ(e.ToString(), QString());
    EXPECT_EQ(e.ToInt(), 0);
    // An Empty value converts to 0, but Null has no number and throws.
    EXPECT_THROW(n.ToInt(), EVariantTypeCastError);
}

TEST(Variant, CrossKindEquality)
{
    EXPECT_TRUE(Variant(5).SameValue(Variant(5.0)));
    EXPECT_TRUE(Variant(5).SameValue(Variant(QStringLiteral("5"))));
    EXPECT_TRUE(Variant(int64_t(7)).SameValue(Variant(Currency::FromInt(7))));
    EXPECT_FALSE(Variant(5).SameValue(Variant::Null()));
    EXPECT_FALSE(Variant(QStringLiteral("a")).SameValue(Variant(QStringLiteral("A"))));
}

TEST(Variant, TextForms)
{
    EXPECT_EQ(Variant(1.5).ToString(), QStringLiteral("1,5"));
    EXPECT_EQ(Variant(true).ToString(), QStringLiteral("True"));
    // The raw value of a Currency counts ten-thousandths, so 12345 is 1.2345; a Variant writes it
    // with a decimal comma.
    EXPECT_EQ(Variant(Currency::FromRaw(12345)).ToString(), QStringLiteral("1,2345"));
    EXPECT_EQ(VarFloatToStrInvariant(1e20), QStringLiteral("1E20"));
    EXPECT_EQ(VarFloatToStrInvariant(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(VarFloatToStrInvariant(123456789012345.0), QStringLiteral("123456789012345"));
    EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0)).ToString(),
              QStringLiteral("05.03.2024 7:08:09"));
    // A time of midnight is left out of the text.
    EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 3, 5)).ToString(), QStringLiteral("05.03.2024"));
}

TEST(Variant, TextToNumbers)
{
    EXPECT_EQ(Variant(QStringLiteral(" 12 ")).ToInt(), 12);
    EXPECT_DOUBLE_EQ(Variant(QStringLiteral("1,25")).ToDouble(), 1.25);
    EXPECT_DOUBLE_EQ(Variant(QStringLiteral("1.25")).ToDouble(), 1.25);
    EXPECT_THROW(Variant(QStringLiteral("12a")).ToInt(), EVariantTypeCastError);
    EXPECT_EQ(Variant(2.5).ToInt(), 2);  // banker's rounding
    EXPECT_EQ(Variant(3.5).ToInt(), 4);
}

TEST(Variant, Arithmetic)
{
    EXPECT_TRUE((Variant(QStringLiteral("a")) + Variant(QStringLiteral("b"))).Identical(Variant(QStringLiteral("ab"))));
    EXPECT_TRUE((Variant(2) + Variant(3)).Identical(Variant(5)));
    // Null spreads through the sum, while an overflow below throws and does not wrap around.
    EXPECT_TRUE((Variant(2) + Variant::Null()).IsNull());
    EXPECT_THROW(Variant(INT64_MAX) + Variant(int64_t(1)), EIntOverflow);
}

TEST(Variant, ArraysCopyOnWrite)
{
    Variant a = Variant::ArrayOf({1, 2, 3});
    Variant b = a;
    // Writing through b must give it its own copy of the array; otherwise a would show 10 as well.
    b.At(0) = Variant(10);
    EXPECT_EQ(a.At(0).ToInt(), 1);
    EXPECT_EQ(b.At(0).ToInt(), 10);
    Variant m = Variant::CreateArray2D(0, 1, 0, 2);
    m.At(1, 2) = Variant(QStringLiteral("x"));
    EXPECT_EQ(m.At(1, 2).ToString(), QStringLiteral("x"));
    // The first dimension was created with the bounds 0 to 1, so index 2 is outside it.
    EXPECT_THROW(m.At(2, 0), EVariantError);
}

TEST(Variant, ObjectReferenceOutlivedByVariant)
{
    Variant v;
    {
        TObject o;
        v = Variant::FromObject(&o);
        EXPECT_EQ(v.ToObject(), &o);
    }
    // The object has left its scope, and the variant must notice this and give null, not the old
    // address.
    EXPECT_EQ(v.ToObject(), nullptr);
}

// The calendar arithmetic agrees with QDate over the whole range of years,
// and refuses what QDate refuses.
TEST(DateTimeCalendar, AgreesWithQDate)
{
    const QDate epoch(1899, 12, 30);
    // Day 0 is 30 December 1899; -693593 is 1 January of year 1 and 2958465 is 31 December 9999.
    // Every 97th day between them is tried.
    for (int64_t days = -693593; days <= 2958465; days += 97) {
        int y, m, d;
        DecodeDate(double(days), y, m, d);
        QDate q = epoch.addDays(days);
        ASSERT_EQ(QDate(y, m, d), q) << days;
        TDateTime back;
        ASSERT_TRUE(TryEncodeDate(y, m, d, back));
        ASSERT_EQ(back, double(days));
    }
    int y, m, d;
    DecodeDate(-0.5, y, m, d);  // half a day before the epoch is still the epoch
    EXPECT_EQ(QDate(y, m, d), epoch);
    DecodeDate(-693594, y, m, d);  // before year 1: QDate's reckoning
    EXPECT_EQ(QDate(y, m, d), epoch.addDays(-693594));
    TDateTime out;
    // 1900 is no leap year because a century year must divide by 400, as 2000 does below. Years 0
    // and 10000 lie just outside the accepted range.
    for (auto [yy, mm, dd] : {std::tuple{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {0, 1, 1}, {10000, 1, 1}, {2024, 1, 0}})
        EXPECT_FALSE(TryEncodeDate(yy, mm, dd, out)) << yy << "-" << mm << "-" << dd;
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, out));
    EXPECT_EQ(out, double(epoch.daysTo(QDate(2000, 2, 29))));
}
