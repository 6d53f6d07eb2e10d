// Decisions of the outgoing invoice commands: the season of the pay period,
// the pay-by date, the cell formulas, the placement of a window opened from
// another, automation templates and the header's texts. Expected values were
// checked with Python's decimal.
#include "docs_out/OutInvoiceCommands.h"
#include "core/MathUtils.h"

#include <gtest/gtest.h>

namespace {
Currency money(const char* text) { return Currency::FromRaw(int64_t(std::llround(std::stod(text) * 10000))); }
}  // namespace

TEST(OutInvoiceCommands, SeasonOfThePayPeriod)
{
    const TSeasonBegins both{15, 4, 15, 10};
    struct Case { TSeasonBegins s; int month, day; int expected; };  // summer 30, winter 60
    const Case cases[] = {
        {both, 4, 14, 60}, {both, 4, 15, 30}, {both, 10, 14, 30}, {both, 10, 15, 60}, {both, 12, 20, 60}, {both, 1, 1, 60},
        {{15, 4, 0, 10}, 1, 5, 30},  // no winter begin: summer all year
        {{15, 4, 0, 10}, 12, 5, 30},
        {{0, 4, 15, 10}, 7, 1, 60},  // no summer begin with a winter date: winter all year
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuyerPayPeriodDays(30, 60, QDate(2026, c.month, c.day), c.s), c.expected) << c.month << "." << c.day;
    EXPECT_EQ(BuyerPayPeriodDays(0, 0, QDate(2026, 7, 1), both), -1);  // the days field stays
    EXPECT_EQ(BuyerPayPeriodDays(0, 45, QDate(2026, 7, 1), both), 0);
}

TEST(OutInvoiceCommands, PayDeadline)
{
    EXPECT_EQ(PayDeadlineFor(QDate(2026, 3, 1), QDate(2026, 5, 5), 30), QDate(2026, 3, 31));
    EXPECT_EQ(PayDeadlineFor(QDate(), QDate(2026, 5, 5), 10), QDate(2026, 5, 15));
}

TEST(OutInvoiceCommands, PercentCells)
{
    TOutCellRow row;
    row.Price = money("100.00");
    row.PriceOut = money("80.00");
    ASSERT_TRUE(ApplyPercentCell(QStringLiteral("PERCENT"), 5, 0, false, 0, row));
    EXPECT_EQ(row.PriceOut, money("105.00"));
    ASSERT_TRUE(ApplyPercentCell(QStringLiteral("ADVPERCENT"), 10, 0, false, 0, row));
    EXPECT_EQ(row.Price, money("115.50"));
    // The registry price of the invoice comes first, then the registry's own.
    row.PriceRP = money("50.00");
    ASSERT_TRUE(ApplyPercentCell(QStringLiteral("percent_rp"), 10, 0, false, 0, row));
    EXPECT_EQ(row.PriceOut, money("55.00"));
    row.PriceRegistry = money("40.00");
    ASSERT_TRUE(ApplyPercentCell(QStringLiteral("PERCENT_RP"), 10, 0, false, 0, row));
    EXPECT_EQ(row.PriceOut, money("44.00"));
    // A rounding mode is applied to the price at two decimals (40.50 + 10% = 44.55).
    row.Price = money("40.50");
    ASSERT_TRUE(ApplyPercentCell(QStringLiteral("PERCENT"), 10, 4, true, 0, row));
    EXPECT_EQ(row.PriceOut, GetRoundingMoney(money("44.55"), 4, true));
    EXPECT_NE(row.PriceOut, money("44.55"));
    // The first-price percent goes through the pricing rules.
    ASSERT_TRUE(ApplyPercentCell(QStringLiteral("PERCENT_FIRST"), 7, 0, false, 0, row,
                                 [](double p) { return Currency::FromDouble(100 + p + 0.004); }));
    EXPECT_EQ(row.PriceOut, money("107.00"));
    EXPECT_FALSE(ApplyPercentCell(QStringLiteral("PRICE"), 5, 0, false, 0, row));
}

TEST(OutInvoiceCommands, PriceCells)
{
    struct Case { const char* column; const char* value; bool ndsOut; int64_t num; int32_t dnmr; int dnmrField;
                  const char* price; const char* priceOut; const char* priceFirst; };
    const Case cases[] = {
        {"SUMMARY", "30", false, 3, 2, 2, "20.0000", "0", "0"},
        {"SUMMARY", "100", false, 3, 1, 0, "33.3333", "0", "0"},
        {"SUMMARY_WITHOUT_NDS", "100", false, 3, 1, 0, "40.0000", "0", "0"},  // 33.3333 x 1.2
        {"PRICE_WITHOUT_NDS", "120", false, 1, 1, 0, "144.0000", "0", "0"},
        {"PRICE_WITHOUT_NDS", "120", true, 1, 1, 0, "120.0000", "0", "0"},
        {"PRICE_OUT_WITHOUT_NDS", "100", false, 1, 1, 0, "0", "110.0000", "0"},
        {"PRICE_OUT_DNMR", "10", false, 1, 10, 10, "0", "100.0000", "0"},
        {"PRICE_OUT_DNMR", "10", false, 1, 1, 0, "0", "10.0000", "0"},
        {"PRICE_FIRST_WITH_NDS", "120", false, 1, 1, 0, "0", "0", "109.09"},
    };
    for (const Case& c : cases) {
        TOutCellRow row;
        row.NDS = 20;
        row.NDSOut = 10;
        row.NDSSup = 10;
        row.Quantity = TRational(c.num, c.dnmr);
        row.QuantityDnmr = c.dnmrField;
        ASSERT_TRUE(ApplyPriceCell(QString::fromLatin1(c.column), money(c.value), c.ndsOut, row)) << c.column;
        EXPECT_EQ(row.Price, money(c.price)) << c.column << " " << c.value;
        EXPECT_EQ(row.PriceOut, money(c.priceOut)) << c.column;
        EXPECT_EQ(row.PriceFirst, money(c.priceFirst)) << c.column;
    }
    // A sum of a row without quantity is not edited.
    TOutCellRow empty;
    empty.Price = money("5");
    EXPECT_FALSE(IsPriceColumn(QStringLiteral("SUMMARY"), TRational(0)));
    EXPECT_TRUE(IsPriceColumn(QStringLiteral("SUMMARY"), TRational(1)));
    EXPECT_FALSE(ApplyPriceCell(QStringLiteral("SUMMARY"), money("30"), false, empty));
    EXPECT_EQ(empty.Price, money("5"));
}

TEST(OutInvoiceCommands, PlacementOfAWindowOpenedFromAnother)
{
    EXPECT_EQ(IncPosRect(QRect(0, 0, 800, 600), 100, 50, QSize(1280, 800)), QRect(140, 90, 760, 560));
    // Near the lower right corner the window ends at the screen's edges.
    EXPECT_EQ(IncPosRect(QRect(0, 0, 800, 600), 700, 500, QSize(1280, 800)), QRect(740, 540, 540, 260));
}

TEST(OutInvoiceCommands, AutomationTemplates)
{
    const auto pairs = ParseTemplatePairs(QStringLiteral("a=1;b=2 \"ДОП:Куда везти=склад № 2\"\tДОП: Срок=5 // c=3"));
    ASSERT_EQ(pairs.size(), 5);
    EXPECT_EQ(pairs[0], qMakePair(QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_EQ(pairs[2], qMakePair(QStringLiteral("ДОП:Куда везти"), QStringLiteral("склад № 2")));
    EXPECT_EQ(pairs[3], qMakePair(QStringLiteral("ДОП:"), QString()));  // a blank outside quotes splits
    EXPECT_EQ(pairs[4], qMakePair(QStringLiteral("Срок"), QStringLiteral("5")));
    const auto adv = TemplateAdvPairs(QStringLiteral("доп:Срок=5;x=1;\"ДОП: Куда = везти=2\""));
    ASSERT_EQ(adv.size(), 2);
    EXPECT_EQ(adv[0], qMakePair(QStringLiteral("Срок"), QStringLiteral("5")));
    EXPECT_EQ(adv[1].first, QStringLiteral("Куда"));
    EXPECT_EQ(TemplateMissingText(QStringLiteral("Опт")),
              QStringLiteral("Шаблон автоматизации накладной под именем \"Опт\" не найден или пуст"));
}

TEST(OutInvoiceCommands, HeaderTexts)
{
    EXPECT_EQ(SentTypeText(Variant::Null()), QStringLiteral("Прямой"));
    EXPECT_EQ(SentTypeText(Variant(0)), QStringLiteral("Прямой"));
    EXPECT_EQ(SentTypeText(Variant(1)), QStringLiteral("Обратный"));
    EXPECT_EQ(SentTypeText(Variant(3)), QStringLiteral("-"));
    EXPECT_EQ(AccountText(QString(), QStringLiteral("40702")), QStringLiteral("40702"));
    EXPECT_EQ(AccountText(QStringLiteral("Основной"), QStringLiteral("40702")), QStringLiteral("Основной : 40702"));
    EXPECT_EQ(ContractText(QStringLiteral("12"), QString(), QStringLiteral("01.02.2026")), QStringLiteral("12 от 01.02.2026"));
    EXPECT_EQ(ContractText(QStringLiteral("12"), QStringLiteral("опт"), QStringLiteral("01.02.2026")),
              QStringLiteral("12 (опт) от 01.02.2026"));
    EXPECT_EQ(BuyerFilterForInvoiceType(1), QStringLiteral("FilterIsStorage"));
    // A return goes back to a supplier, a sale to a buyer.
    EXPECT_EQ(BuyerFilterForInvoiceType(2), QStringLiteral("FilterIsInOrgs"));
    EXPECT_EQ(BuyerFilterForInvoiceType(0), QStringLiteral("FilterIsOutOrgs"));
}

TEST(OutNewRowPrice, MarkupGroupPartialReturnAndContractPrice)
{
    const Currency base = Currency::FromDouble(100.05), purchase = Currency::FromDouble(70);
    struct Case { double percent; bool partialOnly, goodsPartial, inGroup, isReturn; int64_t contractRow; double price; };
    const Case cases[] = {
        {0, false, false, true, false, 0, 100.05},   // no markup: the batch's price
        {10, false, false, true, false, 0, 110.06},  // 100.05 x 1.1 = 110.055, to kopecks
        {10, false, false, false, false, 0, 100.05}, // goods outside the markup's group
        {10, true, false, true, false, 0, 100.05},   // partial discounts only, goods not marked
        {10, true, true, true, false, 0, 110.06},    // partial discounts only, goods marked
        {-5, false, false, true, false, 0, 95.05},   // a discount: 95.0475
        {10, false, false, true, true, 0, 70},       // a return takes the purchase price
        {10, false, false, true, true, 9, 55.5},     // a contract price line replaces any price
    };
    for (const Case& c : cases) {
        TNewRowPrice p;
        p.Base = base;
        p.Purchase = purchase;
        p.Percent = c.percent;
        p.PartialOnly = c.partialOnly;
        p.GoodsPartial = c.goodsPartial;
        p.InGroup = c.inGroup;
        p.IsReturn = c.isReturn;
        p.ContractPriceID = c.contractRow;
        p.ContractPrice = Currency::FromDouble(55.5);
        EXPECT_EQ(OutNewRowPrice(p), Currency::FromDouble(c.price)) << c.percent << ' ' << c.isReturn << ' ' << c.contractRow;
    }
}
