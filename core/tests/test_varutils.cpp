/*
 * Fixes the rules by which loosely typed values become plain ones and back, above all when a
 * default is used and when the result is Null. The first tests read variants as numbers, dates,
 * texts, booleans and objects; the next go the other way and turn values regarded as empty into
 * Null. The rest pick between values, join them into text and refuse to copy a stream from a
 * variant that holds none. Many checks use Identical, which tells kinds apart, where an equal
 * value of another kind would hide a change.
 */
#include "core/Exceptions.h"
#include "core/VarUtils.h"
#include <gtest/gtest.h>
#include <QBuffer>
#include <memory>

namespace {
Variant S(const char* utf8) { return Variant(QString::fromUtf8(utf8)); }
}  // namespace

TEST(VarUtils, DefaultsApplyToEmptyAndNullOnly)
{
    const Variant null = Variant::Null(), empty;
    EXPECT_EQ(AsInteger(null, 5), 5);
    EXPECT_EQ(AsInteger(empty, 5), 5);
    EXPECT_EQ(AsInteger(S(" 12 "), 5), 12);
    EXPECT_EQ(AsInteger(S("12a"), 5), 0);  // a text that is no number gives 0, not the default
    // A dollar sign starts a hexadecimal number: 1 * 16 + 15 = 31.
    EXPECT_EQ(AsInteger(S("$1F")), 31);
    // The number does not fit into 32 bits and is treated like a malformed text: 0, not the
    // default.
    EXPECT_EQ(AsInteger(S("99999999999"), 5), 0);
    EXPECT_EQ(AsInteger(Variant(2.5)), 2);
    EXPECT_EQ(AsInteger(Variant(int64_t(42))), 42);
    // True reads as -1, while AsVarNull_Bool further down writes it as 1, so the two do not mirror
    // each other.
    EXPECT_EQ(AsInteger(Variant(true)), -1);

    EXPECT_EQ(AsInt64(null, 7), 7);
    EXPECT_EQ(AsInt64(S(" 9223372036854775807 ")), INT64_MAX);
    // A fraction in a text is not rounded but gives 0, unlike the numeric 2.5 above, which becomes
    // 2.
    EXPECT_EQ(AsInt64(S("1.5"), 7), 0);
    EXPECT_EQ(AsLargeInt(Variant(int64_t(1) << 40)), int64_t(1) << 40);
    EXPECT_EQ(AsInt64(Variant(QByteArray("123"))), 123);  // 8-bit text

    EXPECT_EQ(AsFloat(null, 1.5), 1.5);
    // The spaces around and inside the number are ignored, and the comma is the decimal sign.
    EXPECT_EQ(AsFloat(S(" 1 234,50 ")), 1234.5);
    EXPECT_EQ(AsFloat(S("abc"), 1.5), 0);
    EXPECT_EQ(AsFloat(Variant(Currency::FromRaw(12345))), 1.2345);

    EXPECT_EQ(AsCurrency(null, Currency::FromInt(3)), Currency::FromInt(3));
    // Currency keeps four decimals: 12.34567 is 123456.7 ten-thousandths, rounded to 123457.
    EXPECT_EQ(AsCurrency(S("12,34567")), Currency::FromRaw(123457));
    EXPECT_EQ(AsCurrency(S("x")), Currency());
    EXPECT_EQ(AsCurrency(Variant(2)), Currency::FromInt(2));

    EXPECT_EQ(AsDateTime(null, 10), 10);
    EXPECT_EQ(AsDateTime(S("05.03.2024")), EncodeDate(2024, 3, 5));
    EXPECT_EQ(AsDateTime(S("not a date"), 10), 0);
    EXPECT_EQ(AsDateTime(Variant::FromDateTime(45000.5)), 45000.5);

    EXPECT_EQ(AsString(null, QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(AsString(Variant(12)), QStringLiteral("12"));
    EXPECT_EQ(AsString(S(" a ")), QStringLiteral(" a "));
    EXPECT_EQ(AsChar(S("xyz"), QLatin1Char('?')), QLatin1Char('x'));
    // An empty text has no first character, so here the default applies to a text too.
    EXPECT_EQ(AsChar(S(""), QLatin1Char('?')), QLatin1Char('?'));
    EXPECT_EQ(AsChar(null, QLatin1Char('?')), QLatin1Char('?'));
}

TEST(VarUtils, Booleans)
{
    // The default is true in this loop, so each false must come from the text itself, even from
    // the empty one. Case and outer spaces do not count.
    for (const char* text : {"Нет", " нет ", "0", "-", "", "none", "FALSE", "ложь", "null"})
        EXPECT_FALSE(AsBoolean(S(text), true)) << text;
    for (const char* text : {"2", "да", "x", "1"})
        EXPECT_TRUE(AsBoolean(S(text))) << text;
    EXPECT_TRUE(AsBoolean(Variant::Null(), true));
    EXPECT_FALSE(AsBoolean(Variant()));
    EXPECT_TRUE(AsBoolean(Variant(3)));
    // A numeric zero is a value, so the default of true is not used.
    EXPECT_FALSE(AsBoolean(Variant(0.0), true));
}

TEST(VarUtils, Objects)
{
    auto obj = std::make_unique<TVarListObject>(Variant(5));
    TObject fallback;
    const Variant v = AsVarObject(obj.get());
    EXPECT_EQ(AsObject(v, &fallback), obj.get());
    EXPECT_EQ(static_cast<TVarListObject*>(AsObject(v))->Value.ToInt(), 5);
    // A variant that holds no object gives the fallback; one whose object has been freed gives
    // null instead, as the last check shows.
    EXPECT_EQ(AsObject(S("text"), &fallback), &fallback);
    EXPECT_EQ(AsObject(Variant::Null(), &fallback), &fallback);
    EXPECT_EQ(AsObject(Variant(1), &fallback), &fallback);
    obj.reset();
    EXPECT_EQ(AsObject(v, &fallback), nullptr);  // a freed object reads as nil, never dangles
}

TEST(VarUtils, NullForEmptyValues)
{
    EXPECT_TRUE(AsVarNull_Integer(0).IsNull());
    EXPECT_TRUE(AsVarNull_Integer(5).Identical(Variant(5)));
    // The second argument names the value that counts as empty, here -1 in place of 0.
    EXPECT_TRUE(AsVarNull_Integer(-1, -1).IsNull());
    EXPECT_TRUE(AsVarNull_Int64(0).IsNull());
    EXPECT_TRUE(AsVarNull_Int64(int64_t(1) << 40).Identical(Variant(int64_t(1) << 40)));
    EXPECT_TRUE(AsVarNull_Double(0.0).IsNull());
    EXPECT_TRUE(AsVarNull_Double(1.5, 1.5).IsNull());
    EXPECT_TRUE(AsVarNull_Double(0.5).Identical(Variant(0.5)));
    EXPECT_TRUE(AsVarNull_DT(0).IsNull());
    EXPECT_TRUE(AsVarNull_DT(45000).Identical(Variant::FromDateTime(45000)));
    EXPECT_TRUE(AsVarNull_Bool(false).IsNull());
    EXPECT_TRUE(AsVarNull_Bool(true).Identical(Variant(1)));  // the Integer 1, not a Boolean

    EXPECT_TRUE(AsVarNull_String(QStringLiteral("  "), true).IsNull());
    EXPECT_TRUE(AsVarNull_String(QStringLiteral("  ")).Identical(Variant(QStringLiteral("  "))));
    EXPECT_TRUE(AsVarNull_String(QString()).IsNull());
    // Trimming serves only the test for emptiness; a text that passes keeps its spaces.
    EXPECT_TRUE(AsVarNull_String(QStringLiteral(" x "), true).Identical(Variant(QStringLiteral(" x "))));
    // The trimmed text equals the third argument and becomes Null; without trimming, as in the
    // next check, " - " differs from "-" and stays.
    EXPECT_TRUE(AsVarNull_String(QStringLiteral(" - "), true, QStringLiteral("-")).IsNull());
    EXPECT_FALSE(AsVarNull_String(QStringLiteral(" - "), false, QStringLiteral("-")).IsNull());
}

TEST(VarUtils, Choosing)
{
    EXPECT_TRUE(NullIf(Variant(5), Variant(5.0)).Identical(Variant(0)));  // the default NullValue, not Null
    EXPECT_TRUE(NullIf(Variant(5), S("5"), Variant::Null()).IsNull());
    EXPECT_TRUE(NullIf(Variant(5), Variant(6)).Identical(Variant(5)));
    // Null does not equal 0, so the first value comes back, and that is Null itself.
    EXPECT_TRUE(NullIf(Variant::Null(), Variant(0)).IsNull());

    const std::vector<Variant> oneOrZero = {Variant(1), Variant(0)};
    // Members are compared by value and not by kind: a 64-bit 1 and a floating 0.0 are both found
    // among the integers.
    EXPECT_TRUE(NullIfIn(Variant(int64_t(1)), oneOrZero).IsNull());
    EXPECT_TRUE(NullIfIn(Variant(0.0), oneOrZero).IsNull());
    EXPECT_TRUE(NullIfIn(Variant(3), oneOrZero).Identical(Variant(3)));
    EXPECT_TRUE(ReplaceIfIn(S("a"), {S("b"), S("a")}, Variant(9)).Identical(Variant(9)));
    EXPECT_TRUE(ReplaceIfIn(S("a"), {}, Variant(9)).Identical(S("a")));

    // With two arguments the second is returned as it is, even when Empty; the list form below
    // gives Null when it finds no value.
    EXPECT_TRUE(Coalesce_Var2(Variant::Null(), Variant()).IsEmpty());
    EXPECT_TRUE(Coalesce_Var2(Variant(0), Variant(1)).Identical(Variant(0)));
    EXPECT_TRUE(Coalesce_Var2(Variant(), Variant(1)).Identical(Variant(1)));
    EXPECT_TRUE(Coalesce_Var({Variant::Null(), Variant(), Variant(3)}).Identical(Variant(3)));
    EXPECT_TRUE(Coalesce_Var({Variant::Null(), Variant::Null()}).IsNull());
    EXPECT_TRUE(Coalesce_Var({Variant(), Variant()}).IsNull());
    EXPECT_TRUE(Coalesce_Var({}).IsNull());
}

TEST(VarUtils, ArrayToString)
{
    // Null adds no text but keeps its place, which leaves two separators side by side.
    EXPECT_EQ(ArrayToString({Variant(1), Variant::Null(), S("a b"), Variant(1.5)}), QStringLiteral("1;;a b;1,5"));
    EXPECT_EQ(ArrayToString({Variant(1), S("x")}, QStringLiteral(", "), QStringLiteral("'")), QStringLiteral("'1', 'x'"));
    EXPECT_EQ(ArrayToString({}), QString());
    // An Empty element still gets its pair of quotes.
    EXPECT_EQ(ArrayToString({Variant()}, QStringLiteral(","), QStringLiteral("\"")), QStringLiteral("\"\""));
}

TEST(VarUtils, NoComStreams)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_THROW(CopyOleStreamToStream(Variant::Dispatch(), &out), EVariantTypeCastError);
    EXPECT_THROW(CopyOleStreamToStream(S("data"), &out), EVariantTypeCastError);
    // Both refusals come before anything is written to the target.
    EXPECT_EQ(out.size(), 0);
}
