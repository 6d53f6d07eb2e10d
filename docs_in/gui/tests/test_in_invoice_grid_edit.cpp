// The in-cell editors of the incoming invoice grid: which key opens what, and
// what the typed markups and amounts make of the prices.
#include "docs_in/gui/InInvoiceGridEdit.h"
#include "docs_in/tests/PythonRounding.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Checks the plain functions behind in-cell editing, with no window or database.
// InInvoiceCellEditor picks an editor from the column and the key; ApplyInMarkupCell and
// ApplyInAmountCell change a TInCellPrices in place and return false when they do not apply; the
// remaining functions read typed GTINs, dates and order flags. Within a test one price struct
// often goes through several calls and keeps the earlier results, so the order of those calls
// matters. The last test needs python3, which works out the expected rounding.
Currency M(double V) { return Currency::FromDouble(V); }

TInCellKey typed(QChar C) { return TInCellKey{C, false}; }
// An empty key: the editor is asked for without any typed character.
const TInCellKey kMenu{};
const TInCellKey kEnter{QChar(13), false};
const TInCellKey kBackspace{QChar(8), true};

// Rounding modes as ApplyInMarkupCell takes them: in these tests 0 keeps the cents and 4 gives
// whole roubles.
constexpr int kNoRounding = 0, kRouble = 4;

}  // namespace

TEST(InInvoiceGridEdit, KeysOpenTheirColumnsEditors)
{
    using E = TInCellEditor;
    // Each row gives a column, a key, whether the row has a quantity, and the editor expected.
    // Sums such as SUMMARY need a quantity because they are divided by it, while a unit price such
    // as PRICE_WITHOUT_NDS does not. Backspace opens CODE_GOODS but neither PERCENT_RP nor
    // ID_GOODS, and date columns take a digit or a letter but not a dash.
    const struct {
        const char* Column;
        TInCellKey Key;
        bool HasQuantity;
        TInCellEditor Expected;
    } cases[] = {
        {"PERCENT", typed('2'), true, E::Markup},
        {"PERCENT", typed(QChar(0x0663)), true, E::Markup},  // an Arabic-Indic digit
        {"PERCENT", typed('a'), true, E::None},
        {"PERCENT", kMenu, true, E::Markup},
        {"PERCENT_IN", kEnter, true, E::Markup},
        {"PERCENT_RP", kBackspace, true, E::None},
        {"SUMMARY", typed('5'), false, E::None},
        {"SUMMARY", typed('5'), true, E::Amount},
        {"SUMMARY_WITHOUT_NDS", kMenu, false, E::None},
        {"PRICE_WITHOUT_NDS", typed('5'), false, E::Amount},
        {"PRICE_OUT_DNMR", typed('x'), true, E::None},
        {"BARCODE", typed(' '), true, E::Barcode},
        {"BARCODE", typed('-'), true, E::None},
        {"GTIN", typed('0'), true, E::GTIN},
        {"CODE_GOODS", typed('7'), true, E::CodeGoods},
        {"CODE_GOODS", kBackspace, true, E::CodeGoods},
        {"ID_GOODS", kBackspace, true, E::None},
        {"QUANTITY_STRING", typed('3'), true, E::Quantity},
        {"NAME_PRODUCERS", typed(QChar(0x0424)), true, E::Producer},  // "Ф"
        {"NAME_COUNTRIES", typed('-'), true, E::Country},
        {"NAME_CERTIFIERS_ANALIZE", kMenu, true, E::AnalizeCertifier},
        {"SHELF_LIFE", typed('1'), true, E::Date},
        {"DATE_ANALIZE", kEnter, true, E::Date},
        {"SHELF_LIFE_CERTIFICATE", typed(QChar(0x0430)), true, E::Date},  // a month name starts with a letter
        {"DATE_CERTIFICATE", typed('-'), true, E::None},
        {"INDIVIDUAL_ORDER", typed('x'), true, E::IndividualOrder},
        {"NAME", typed('a'), true, E::None},
    };
    // A failure prints the key's character code, since Enter, backspace and the empty key have
    // nothing readable to show.
    for (const auto& c : cases)
        EXPECT_EQ(InInvoiceCellEditor(QLatin1String(c.Column), c.Key, c.HasQuantity), c.Expected)
            << c.Column << " " << int(c.Key.Char.unicode());
}

TEST(InInvoiceGridEdit, MarkupsSetThePricesTheyDependOn)
{
    // The four prices all differ, so a result shows which of them the markup was taken from.
    TInCellPrices r;
    r.Price = M(100);
    r.PriceNoNDS = M(90.91);
    r.PriceRegistry = M(70);
    r.PriceRP = M(60);

    // 25% over the purchase price rounded to roubles.
    TInCellPrices a = r;
    // 99.37 * 1.25 = 124.2125, which is 124 in roubles and 124.21 in cents. The second call starts
    // from the same purchase price because only PriceOut is written.
    a.Price = M(99.37);
    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT"), 25, kRouble, false, 0, 0, a));
    EXPECT_EQ(a.PriceOut, M(124));
    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT"), 25, kNoRounding, false, 0, 0, a));
    EXPECT_EQ(a.PriceOut, M(124.21));

    // Over the registered price: the registry's, else the RP price.
    TInCellPrices b = r;
    // 70 * 1.1 = 77 from the registry price; once that is empty, 60 * 1.1 = 66 from the RP price.
    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT_RP"), 10, kNoRounding, false, 0, 0, b));
    EXPECT_EQ(b.PriceOut, M(77));
    b.PriceRegistry = Currency();
    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT_RP"), 10, kNoRounding, false, 0, 0, b));
    EXPECT_EQ(b.PriceOut, M(66));

    // The supplier's markup over the producer: -100 empties the producer's price only.
    TInCellPrices c = r;
    c.PriceFirst = M(50);
    // The producer's price is the price without VAT divided by 1 + percent / 100, so -100 would
    // divide by zero; the price is emptied instead. Formula 4 does not carry the empty price over
    // to the registered one.
    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT_IN"), -100, kNoRounding, false, 0, 4, c));
    EXPECT_EQ(c.PriceFirst, Currency());
    EXPECT_EQ(c.PriceRegistry, M(70));
    // A producer's price above the registered one raises it only under formula 4.
    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT_IN"), 10, kNoRounding, false, 0, 0, c));
    EXPECT_EQ(c.PriceFirst, M(82.65));
    EXPECT_EQ(c.PriceRegistry, M(70));
    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT_IN"), 10, kNoRounding, false, 0, 4, c));
    EXPECT_EQ(c.PriceRegistry, M(82.65));

    // The producer's markup goes through the pricing rules' formula.
    TInCellPrices d = r;
    // The callback gets the typed 20 and returns 50 * 1.2 + 0.4 = 60.4. The result of 60 shows
    // that rounding to roubles comes after the formula.
    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT_FIRST"), 20, kRouble, false, 0, 0, d,
                                  [](double p) { return M(50 * (1 + p / 100) + 0.4); }));
    EXPECT_EQ(d.PriceOut, M(60));
    // PRICE is not a markup column, so the call refuses it.
    EXPECT_FALSE(ApplyInMarkupCell(QStringLiteral("PRICE"), 20, kNoRounding, false, 0, 0, d));
}

TEST(InInvoiceGridEdit, AmountsBecomeUnitPrices)
{
    TInCellPrices r;
    // The purchase and sale rates differ, so using the wrong one would give a different price.
    r.NDS = 10;
    r.NDSOut = 20;
    r.Quantity = TRational(1, 2);
    r.QuantityDnmr = 2;

    TInCellPrices a = r;
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("SUMMARY"), 10, false, a));
    EXPECT_EQ(a.Price, M(20));  // half a pack for 10: 20 a pack
    // 10 for half a pack is 20 a pack without VAT, and 20 * 1.1 = 22 with it.
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("SUMMARY_WITHOUT_NDS"), 10, false, a));
    EXPECT_EQ(a.Price, M(22));
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("PRICE_WITHOUT_NDS"), 10, true, a));
    EXPECT_EQ(a.Price, M(10));  // typed without VAT where prices are kept without it
    // The sale side uses its own rate: 10 * 1.2 = 12.
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("PRICE_OUT_WITHOUT_NDS"), 10, false, a));
    EXPECT_EQ(a.PriceOut, M(12));
    // Here VAT is taken off: 11 / 1.1 = 10, because the producer's price is kept without it.
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("PRICE_FIRST_WITH_NDS"), 11, false, a));
    EXPECT_EQ(a.PriceFirst, M(10));
    // The price of one part times the 2 parts in a pack: 7.5 * 2 = 15.
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("PRICE_OUT_DNMR"), 7.5, false, a));
    EXPECT_EQ(a.PriceOut, M(15));

    // No quantity: the sums change nothing.
    TInCellPrices none = r;
    // A unit price would need a division by this zero, so the call returns false and leaves Price
    // as it was.
    none.Quantity = TRational(0, 1);
    EXPECT_FALSE(ApplyInAmountCell(QStringLiteral("SUMMARY"), 10, false, none));
    EXPECT_EQ(none.Price, Currency());

    // The "no VAT" code -100 counts as rate 0 (no zero price, no division by zero).
    TInCellPrices noVat = r;
    // Used as a real percentage, -100 would make the factor 1 - 1 = 0. With rate 0 the typed 10,
    // 12 and 9 come through unchanged.
    noVat.NDS = noVat.NDSOut = -100;
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("PRICE_WITHOUT_NDS"), 10, false, noVat));
    EXPECT_EQ(noVat.Price, M(10));
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("PRICE_OUT_WITHOUT_NDS"), 12, false, noVat));
    EXPECT_EQ(noVat.PriceOut, M(12));
    ASSERT_TRUE(ApplyInAmountCell(QStringLiteral("PRICE_FIRST_WITH_NDS"), 9, false, noVat));
    EXPECT_EQ(noVat.PriceFirst, M(9));
}

TEST(InInvoiceGridEdit, LongTextInTheGTINCellIsAMark)
{
    const QString gs(QChar(29));
    // In GS1 form: 01 and a 14-digit GTIN, 21 and the serial number, then further groups split by
    // the separator character 29. Only the 14 digits after 01 come back.
    const QString mark = QStringLiteral("0104601234567893215ABCDEFGHIJKL") + gs + QStringLiteral("91EE10") + gs +
                         QStringLiteral("92dGVzdHRlc3R0ZXN0dGVzdHRlc3R0ZXN0dGVzdHRlc3Q=");
    EXPECT_EQ(InInvoiceGTINFromText(mark), QStringLiteral("04601234567893"));
    // Starts just like a mark, with 01, a GTIN and 21, yet it is returned as typed: the beginning
    // alone does not make a mark. The length is asserted so that an edit cannot shift the case
    // unnoticed.
    const QString short26 = QStringLiteral("01046012345678932112345678");
    ASSERT_EQ(short26.size(), 26);
    EXPECT_EQ(InInvoiceGTINFromText(short26), short26);
    const QString text = QStringLiteral("это не марка, а просто длинный текст");
    EXPECT_EQ(InInvoiceGTINFromText(text), text);
}

TEST(InInvoiceGridEdit, TypedDatesReadTolerantlyAndRefuseWhatIsNoDate)
{
    // There are three outcomes: a date, an empty cell (Ok with Empty set) and a refusal. A day
    // that its month lacks, such as 29.02.2023, is refused and not carried into March.
    const struct {
        const char* Text;
        bool Ok;
        TDateTime Expected;  // 0: cleared
    } cases[] = {
        {"31.12.2026", true, EncodeDate(2026, 12, 31)},
        {" 12-янв-2025 ", true, EncodeDate(2025, 1, 12)},
        {"январь.2025", true, EncodeDate(2025, 1, 1)},
        {"05.2024", true, EncodeDate(2024, 5, 1)},  // month and year: the first day
        {"2024/05/31", true, EncodeDate(2024, 5, 31)},
        {"29.02.2024", true, EncodeDate(2024, 2, 29)},
        {"", true, 0},
        {"   ", true, 0},
        {"31.02.2024", false, 0},
        {"29.02.2023", false, 0},
        {"годен", false, 0},
        {"1 мая 2025", false, 0},  // blanks go first, so the name merges with the numbers
        {"13.13.2024", false, 0},
    };
    for (const auto& c : cases) {
        const TTypedDate d = InInvoiceDateFromText(QString::fromUtf8(c.Text));
        EXPECT_EQ(d.Ok, c.Ok) << c.Text;
        if (!c.Ok) {
            // A refusal must say why; its Value and Empty are not looked at.
            EXPECT_FALSE(d.Error.isEmpty()) << c.Text;
            continue;
        }
        EXPECT_EQ(d.Empty, c.Expected == 0) << c.Text;
        if (c.Expected != 0) EXPECT_EQ(d.Value, c.Expected) << c.Text;
    }
}

TEST(InInvoiceGridEdit, IndividualOrderTextIsAFlag)
{
    // After trimming, only blank text and "0" give 0. The text is compared and not its number, so
    // "00" counts as set.
    EXPECT_EQ(InInvoiceIndividualOrderFromText(QString()), 0);
    EXPECT_EQ(InInvoiceIndividualOrderFromText(QStringLiteral(" 0 ")), 0);
    EXPECT_EQ(InInvoiceIndividualOrderFromText(QStringLiteral("x")), 1);
    EXPECT_EQ(InInvoiceIndividualOrderFromText(QStringLiteral("00")), 1);
}

// The markup typed on the purchase price, every rounding mode up and not up,
// checked against Python's decimal module (two places to the even cent, then
// the mode's step read from its caption).
TEST(InInvoiceGridEdit, TypedMarkupRoundsAsPythonDecimalDoes)
{
    const QStringList prices = {QStringLiteral("18.50"), QStringLiteral("12.30"), QStringLiteral("98.00"),
                                QStringLiteral("0.10"),  QStringLiteral("123.45"), QStringLiteral("999.99")};
    const QStringList percents = {QStringLiteral("25"), QStringLiteral("12.5"), QStringLiteral("33.3"),
                                  QStringLiteral("0"), QStringLiteral("-10")};
    // Prices and percents reach Python as text, so the arithmetic is exact. Ties go to the even
    // cent: 0.10 plus 25% is 0.125 and becomes 0.12, not 0.13. Each price and percent pair prints
    // one line of 28 values, 14 modes with up off and then on.
    const QString script = PythonRoundingModes() + QStringLiteral(
        "prices, percents = sys.argv[1].split(','), sys.argv[2].split(',')\n"
        "for price in prices:\n"
        "    for pc in percents:\n"
        "        p = (D(price) * (1 + D(pc) / 100)).quantize(D('0.01'), ROUND_HALF_EVEN)\n"
        "        out = [str(round(p, m, up).quantize(D('0.0001'))) for m in range(14) for up in (0, 1)]\n"
        "        print(' '.join(out))\n");
    TTestProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, prices.join(QLatin1Char(',')),
                                         percents.join(QLatin1Char(','))});
    // Also fails when python3 cannot be started.
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    // 6 prices by 5 percents make 30 lines. If the script broke off, its error output is shown.
    ASSERT_EQ(lines.size(), prices.size() * percents.size()) << py.readAllStandardError().toStdString();
    // Runs on through both loops, which must nest as in the script: prices outside, percents
    // inside.
    int line = 0;
    for (const QString& price : prices)
        for (const QString& pc : percents) {
            const QStringList want = lines[line++].split(QLatin1Char(' '));
            ASSERT_EQ(want.size(), 28);
            for (int m = 0; m < 14; ++m)
                for (int up = 0; up < 2; ++up) {
                    // A fresh struct for each mode, so no earlier result can carry over.
                    TInCellPrices r;
                    r.Price = Currency::FromDouble(price.toDouble());
                    ASSERT_TRUE(ApplyInMarkupCell(QStringLiteral("PERCENT"), pc.toDouble(), m, up != 0, 0, 0, r));
                    // The up flag varies fastest in the line: mode 3 with up on is at index 3 * 2
                    // + 1 = 7. Both sides are text with four decimals, which avoids comparing
                    // doubles.
                    EXPECT_EQ(QString::number(r.PriceOut.ToDouble(), 'f', 4), want[m * 2 + up])
                        << price.toStdString() << " +" << pc.toStdString() << "% mode " << m << " up " << up;
                }
        }
}
