// The checks of a chosen quantity and the reading of typed quantities.
#include "core/Exceptions.h"
#include "goods/PickerRules.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
TRational Q(int64_t n, int32_t d = 1) { return TRational(n, d); }

// The arguments follow the wording of the case names: "5 of 10, balance 3" is row(Q(5), Q(10),
// Q(3)). The fixed values matter too: a nonzero ID turns the stock checks on, goods 3 is the one
// exempted below, and the code begins with the prefix 0101.
TPickerRow row(TRational T, TRational R, TRational B)
{
    TPickerRow r;
    r.ID = 7;
    r.ID_GOODS = 3;
    r.CODE_GOODS = QStringLiteral("0101001");
    r.T = T;
    r.R = R;
    r.B = B;
    return r;
}
// The settings under which a quantity may be split: both flags are on, and the prefix 0101 fits
// the code 0101001 that row() sets.
TPickerSettings splitAllowed()
{
    TPickerSettings s;
    s.CanChooseWithoutKart = true;
    s.CanChooseWithoutKartCurrent = true;
    s.MinusGroups = {QStringLiteral("0101")};
    return s;
}
}  // namespace

TEST(PickerRules, ChecksOfTheChosenQuantity)
{
    TPickerSettings plain;
    TPickerSettings minus = splitAllowed();
    // Balance refusal is switched on as well, to show that a permitted split is chosen before the
    // refusal. The settings called refuse have the same flag without the permission.
    minus.CannotMinusOstat = true;
    TPickerSettings refuse;
    refuse.CannotMinusOstat = true;
    TPickerSettings barred;
    barred.ReasonDisabled = [](const QString& c) { return c == QLatin1String("BAD"); };
    TPickerSettings whole;
    whole.RosnOnlyIntegerKOL = true;
    // Copied from whole, so both whole-number flags are set and the more specific message is
    // expected.
    TPickerSettings wholeDiv = whole;
    wholeDiv.RosnOnlyIntegerDivNum = true;
    TPickerSettings marked;
    marked.MDLPNoDivide = true;
    TPickerSettings markedExempt = marked;
    markedExempt.NoDivideExempt = [](int64_t g) { return g == 3; };
    const QString negative = QStringLiteral("Будьте осторожны! Остаток будет отрицательным!");
    const QString reserved = QStringLiteral("Внимание! Часть из выбранного товара зарезервирована!");

    // A split keeps what is covered and reports the rest: 5 against a balance of 3 gives 3 and 2,
    // and 12 of 10 gives 10 and 2. With noCheck on, 5 over a balance of 3 passes without a
    // warning, but 12 of 10 is still split. Q(4, 2) counts as whole because its value is 2, though
    // it is written as a fraction.
    struct Case {
        const char* what;
        TPickerRow r;
        const TPickerSettings* s;
        bool noCheck;
        int bad;
        bool split;
        TRational keep, excess;
        QString warning;
    } cases[] = {
        {"negative", row(Q(-1), Q(10), Q(10)), &plain, false, btNegative, false, {}, {}, {}},
        {"in stock", row(Q(3), Q(10), Q(10)), &plain, false, btNone, false, {}, {}, {}},
        {"5 of 10, balance 3, warning", row(Q(5), Q(10), Q(3)), &plain, false, btNone, false, {}, {}, negative},
        {"5 of 10, balance 3, split", row(Q(5), Q(10), Q(3)), &minus, false, btNone, true, Q(3), Q(2), {}},
        {"5 of 10, balance 3, refused", row(Q(5), Q(10), Q(3)), &refuse, false, btAboveBalance, false, {}, {}, {}},
        {"12 of 10, refused", row(Q(12), Q(10), Q(10)), &plain, false, btAboveIncoming, false, {}, {}, {}},
        {"12 of 10, split even unchecked", row(Q(12), Q(10), Q(10)), &minus, true, btNone, true, Q(10), Q(2), {}},
        {"no balance check", row(Q(5), Q(10), Q(3)), &refuse, true, btNone, false, {}, {}, {}},
        {"reserved", row(Q(5), Q(0), Q(3)), &plain, false, btNone, false, {}, {}, reserved},
        {"fraction refused", row(Q(1, 2), Q(10), Q(10)), &whole, false, btFraction, false, {}, {}, {}},
        {"whole as fraction", row(Q(4, 2), Q(10), Q(10)), &whole, false, btNone, false, {}, {}, {}},
        {"fraction not portioned", row(Q(1, 2), Q(10), Q(10)), &wholeDiv, false, btFractionNotPortioned, false, {}, {}, {}},
        {"marked portion", row(Q(1, 2), Q(10), Q(10)), &marked, false, btNone, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TPickerCheck r = CheckPickerRow(c.r, *c.s, c.noCheck);
        EXPECT_EQ(r.BadType, c.bad);
        EXPECT_EQ(r.Split, c.split);
        // The two parts are compared only for a split; the other cases leave them blank in the
        // table.
        if (c.split) {
            EXPECT_EQ(r.NewQuantity, c.keep);
            EXPECT_EQ(r.Excess, c.excess);
        }
        EXPECT_EQ(r.Warning, c.warning);
    }
    // The reason and the quarantine block bar a quantity, not an empty row.
    TPickerRow r = row(Q(1), Q(10), Q(10));
    // Only the settings with the ReasonDisabled callback know this code as barred.
    r.CODE_DOC_REASONS = QStringLiteral("BAD");
    EXPECT_EQ(CheckPickerRow(r, barred, false).BadType, btReasonBarred);
    r.T = Q(0);
    EXPECT_EQ(CheckPickerRow(r, barred, false).BadType, btNone);
    r = row(Q(1), Q(10), Q(10));
    // Gives the same result as a barred reason, but from the row itself: the plain settings have
    // no callback set.
    r.BLOCKISENABLED = 1;
    EXPECT_EQ(CheckPickerRow(r, plain, false).BadType, btReasonBarred);
    // Marked goods: a portion of a whole balance is refused unless exempt.
    r = row(Q(1, 2), Q(10), Q(10));
    // The mark on the row is what brings the rule in; the "marked portion" case above has the same
    // quantity and settings without it and passes.
    r.ISMARKING_CARDS = 1;
    EXPECT_EQ(CheckPickerRow(r, marked, false).BadType, btMarkedPortion);
    EXPECT_EQ(CheckPickerRow(r, markedExempt, false).BadType, btNone);
    // A balance of 9 1/2 is already broken, so taking another half opens no new pack and is
    // allowed.
    r.B = Q(19, 2);
    EXPECT_EQ(CheckPickerRow(r, marked, false).BadType, btNone);
    // A weighed item may be portioned with the "not portioned" rule.
    r = row(Q(1, 2), Q(10), Q(10));
    r.ISFLOATBARCOD_GOODS = 1;
    EXPECT_EQ(CheckPickerRow(r, wholeDiv, false).BadType, btNone);
    // A row without a batch is never checked against stock.
    r = row(Q(50), Q(10), Q(1));
    // With an ID the 50 would fail against both the 10 and the balance of 1. Without one it
    // passes, and there is no warning either.
    r.ID = 0;
    EXPECT_EQ(CheckPickerRow(r, refuse, false).BadType, btNone);
    EXPECT_TRUE(CheckPickerRow(r, refuse, false).Warning.isEmpty());
    // The goods code must begin with one of the prefixes.
    r = row(Q(12), Q(10), Q(10));
    // The split settings are unchanged, but 0202 does not begin with 0101, so 12 of 10 is refused
    // and not split.
    r.CODE_GOODS = QStringLiteral("0202");
    EXPECT_EQ(CheckPickerRow(r, minus, false).BadType, btAboveIncoming);
    EXPECT_EQ(PickerBadTypeMessage(btAboveBalance), QStringLiteral("Нельзя выбрать здесь кол-во больше,чем остаток!"));
}

TEST(PickerRules, TypedQuantities)
{
    // Expected values as fractions.Fraction reads the same texts.
    const struct {
        // The numerator and denominator are compared as they stand, so the form matters too: "1,5"
        // has to stay 15/10 and not become 3/2. Mixed numbers are joined into one fraction, as in
        // "1 1/2" to (1*2+1)/2. Comma and dot both work as the decimal sign.
        const char* text;
        int64_t n;
        int32_t d;
    } good[] = {{"3", 3, 1}, {"1/2", 1, 2}, {"1 1/2", 3, 2}, {"2+1/3", 7, 3}, {"1,5", 15, 10}, {"0.0123", 123, 10000},
                {"-2", -2, 1}, {"2 (1/3)", 7, 3}, {"9223372036854775807", INT64_MAX, 1}};
    for (const auto& g : good) {
        SCOPED_TRACE(g.text);
        const TRational r = ParseTypedQuantity(QString::fromUtf8(g.text));
        EXPECT_EQ(r.Numerator, g.n);
        EXPECT_EQ(r.Denominator, g.d);
    }
    // Besides plain nonsense, these are a zero denominator, a number above the 64-bit limit, a
    // denominator above the 32-bit one, and a doubled slash or dot. In "5 000" the blank is no
    // thousands separator: what follows it would have to be a fraction.
    for (const char* bad : {"1/0", "abc", "12345678901234567890", "", "1/2/3", "1.2.3", "5 000", "1/99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseTypedQuantity(QString::fromUtf8(bad)), Exception);
    }
    EXPECT_EQ(PacksQuantity(3, 10), Q(30));
    // Half the 64-bit maximum times 3 does not fit, and the call has to throw, not wrap round to a
    // wrong quantity.
    EXPECT_THROW(PacksQuantity(INT64_MAX / 2, 3), EIntOverflow);
}

TEST(PickerRules, QuantityTextsAndSumsAgainstFractions)
{
    QFile f((QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/quantity_cases.csv")));
    // An assert and not an expect, because without the file the rest of the test has nothing to
    // check.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    int cases = 0;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#'))
            continue;
        // The fields are the kind, two operands, and the expected numerator and denominator. A
        // "text" line uses only the first operand; for other lines both are fractions to be added.
        const QStringList c = line.split(u';');
        ASSERT_EQ(c.size(), 5) << line.toStdString();
        SCOPED_TRACE(line.toStdString());
        // The check below multiplies crosswise, so 15/10 equals 3/2 through 15*2 = 3*10. Two
        // 64-bit factors can give a product beyond 64 bits, hence the 128-bit type.
        const __int128 n = c[3].toLongLong(), d = c[4].toLongLong();
        TRational got;
        if (c[0] == QLatin1String("text")) {
            got = ParseTypedQuantity(c[1]);
        } else {
            const TRational a(c[1].section(u'/', 0, 0).toLongLong(), c[1].section(u'/', 1).toInt());
            const TRational b(c[2].section(u'/', 0, 0).toLongLong(), c[2].section(u'/', 1).toInt());
            got = a + b;
        }
        // The same value, whatever the (unreduced) form kept.
        EXPECT_EQ(__int128(got.Numerator) * d, n * __int128(got.Denominator > 0 ? got.Denominator : 1))
            << got.Numerator << "/" << got.Denominator;
        ++cases;
    }
    // Guards against a test that passes because the file was empty or cut short.
    EXPECT_GT(cases, 20);
}
