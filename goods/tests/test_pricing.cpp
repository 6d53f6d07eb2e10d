// The pricing rules against a table worked out in exact decimal arithmetic
// (data/pricing_expected.py), and the cases the rules name.
#include "goods/PricingRules.h"
#include "goods/tests/GoodsScriptRun.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <climits>
#include <gtest/gtest.h>

namespace {
// Amounts are written as text with a dot and go through a double into a Currency, which holds four
// decimals. The second overload takes the fields of the CSV file.
Currency C(const char* s) { return Currency::FromDouble(QString::fromLatin1(s).toDouble()); }
Currency C(const QString& s) { return Currency::FromDouble(s.toDouble()); }

// The parameter is a plain function pointer, so the lambdas passed in cannot capture anything; the
// values they set have to be written inside them.
TPricingRules rulesWith(void (*set)(TTaxSummaryParams&))
{
    TPricingSnapshot s;
    // Set before the caller's function runs, so that a test can still choose another markup type.
    s.Params.NacenType = 0;
    set(s.Params);
    return TPricingRules(s);
}
TPricingRules plain() { return rulesWith([](TTaxSummaryParams&) {}); }
}  // namespace

TEST(PricingRules, DecimalTableOfFormulasAndMarkupTypes)
{
    QFile f((QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/pricing_cases.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&f);
    const QStringList head = in.readLine().split(u';');
    // Columns are found by header name, so their order in the file is free. Each name used below
    // has to be in the header, as indexOf gives -1 for a missing one.
    auto col = [&](const char* n) { return int(head.indexOf(QString::fromLatin1(n))); };
    int rows = 0;
    while (!in.atEnd()) {
        const QStringList r = in.readLine().split(u';');
        // Drops lines with a different number of fields, such as a blank one at the end, before
        // any column is read. They are not counted either.
        if (r.size() != head.size())
            continue;
        auto v = [&](const char* n) { return r[col(n)]; };
        auto i = [&](const char* n) { return v(n).toInt(); };
        // The settings come from the row itself, so rules are built anew for each row and nothing
        // carries over from the one before.
        TPricingSnapshot s;
        s.Params.FirstPercentFormula = i("ff");
        s.Params.IsNDSOut = i("ndsout") != 0;
        s.Params.IsLiveNeedPercEnabled = i("vital") != 0;
        s.Params.IsLiveNeedPercWHSStorages = i("whs") != 0;
        s.Params.MaxOutPriceFromRegistryPriority = i("priority");
        const TPricingRules rules(s);
        const QString kind = v("kind");
        const QString where = r.join(u';');
        // The kind column selects the function under test. Prices are compared exactly as
        // Currency, while the percent in the "first" branch is a double and gets a tolerance.
        if (kind == QLatin1String("out")) {
            const Currency got = rules.GetOutPriceFromFirstPercent(
                v("p").toDouble(), C(v("pi")), C(v("pf")), C(v("pr")), C(v("pri")), i("nds_out"), i("nds_in"),
                i("live"), 0, i("whsflag"), i("nt"), i("gf"));
            EXPECT_EQ(got, C(v("expected"))) << where.toStdString() << " got " << got.ToDouble();
        } else if (kind == QLatin1String("first")) {
            const double got = rules.GetFirstPercent(C(v("po")), C(v("pi")), C(v("pf")), C(v("pr")), C(v("pri")),
                                                     i("nds_out"), i("nds_in"), i("live"), i("whsflag"), i("nt"),
                                                     i("gf"));
            EXPECT_NEAR(got, v("expected").toDouble(), 1e-9) << where.toStdString();
        } else if (kind == QLatin1String("maxreg")) {
            const Currency got = rules.GetMaxPriceFromRegistry(v("p").toDouble(), v("popt").toDouble(), C(v("pr")),
                                                               C(v("pri")), i("nds_out"), i("nds_in"), 0, 0, i("nt"));
            EXPECT_EQ(got, C(v("expected"))) << where.toStdString() << " got " << got.ToDouble();
        }
        ++rows;
    }
    // Makes sure that the table was really read: a file with only a header would otherwise pass
    // without a single check.
    EXPECT_GT(rows, 2000);
}

TEST(PricingRules, VatSplitOfSums)
{
    const auto r = plain();
    // Russian VAT included in a price: 20/120 and 10/110 of the sum.
    EXPECT_EQ(r.GetSummary(stNDS, C("120.00"), 20), C("20.00"));
    EXPECT_EQ(r.GetSummary(stSummaryNoNDS, C("120.00"), 20), C("100.00"));
    EXPECT_EQ(r.GetSummary(stNDS, C("110.00"), 10), C("10.00"));
    // 100 * 10/110 is 9.090909..., kept to the four decimals of Currency and not rounded to
    // kopecks.
    EXPECT_EQ(r.GetSummary(stNDS, C("100.00"), 10), C("9.0909"));
    // A zero sum has to give zero whichever part is asked for.
    for (auto t : {stSummaryFull, stSummaryNoNDS, stNDS})
        EXPECT_EQ(r.GetSummary(t, Currency(), 20), Currency());
    // The group filter.
    EXPECT_EQ(r.GetSummary(stNDS, C("120.00"), 20, -1, 10), Currency());
    // With 10 in both places the sum counts in full; the call above, with -1 against 10, gives
    // zero and not an error.
    EXPECT_EQ(r.GetSummary(stNDS, C("120.00"), 20, 10, 10), C("20.00"));
    // A rate near the integer limit overflows.
    EXPECT_THROW(r.GetSummary(stNDS, C("1.00"), INT_MAX - 50), EIntOverflow);
}

TEST(PricingRules, RowSumsFollowVatSettings)
{
    // 10.00 * 3 = 30.00, and 20/120 of that is 5.00.
    EXPECT_EQ(plain().GetSummaryP(stNDS, C("10.00"), 3, 20), C("5.00"));
    // RoundNDS 2 rounds the VAT of one piece before multiplying: 10.00 * 20/120 = 1.6667, rounded
    // to 1.67, times 3 is 5.01. Rounding after the multiplication would give 5.00.
    EXPECT_EQ(rulesWith([](TTaxSummaryParams& p) { p.RoundNDS = 2; }).GetSummaryP(stNDS, C("10.00"), 3, 20), C("5.01"));
    // Without IsNDSOut the full sum is 20.00 plus 20%, that is 24.00; with it, as the next check
    // shows, it stays 20.00.
    EXPECT_EQ(plain().GetSummaryP(stSummaryFull, C("10.00"), 2, 20), C("24.00"));
    EXPECT_EQ(rulesWith([](TTaxSummaryParams& p) { p.IsNDSOut = true; }).GetSummaryP(stSummaryFull, C("10.00"), 2, 20),
              C("20.00"));
    // VAT on top of the price: 20% of 10.00 x 3.
    EXPECT_EQ(rulesWith([](TTaxSummaryParams& p) { p.IsNDSOut = true; }).GetSummaryP(stNDS, C("10.00"), 3, 20),
              C("6.00"));
    // RoundNDS 1 rounds the row's VAT to kopecks: 7.77 x 3 x 10/110 = 2.119...
    EXPECT_EQ(rulesWith([](TTaxSummaryParams& p) { p.RoundNDS = 1; }).GetSummaryP(stNDS, C("7.77"), 3, 10), C("2.12"));
    // The same row without rounding: 7.77 * 3 = 23.31, and 10/110 of it is 2.1191 to four
    // decimals.
    EXPECT_EQ(plain().GetSummaryP(stNDS, C("7.77"), 3, 10), C("2.1191"));
    EXPECT_EQ(plain().GetSummaryP(stNDS, C("7.77"), 0, 10), Currency());
    // A rational quantity: 1/3 of 30.00 with 20% inside.
    EXPECT_EQ(plain().GetSummaryP1(stSummaryFull, C("30.00"), TRational(int64_t(1), 3), 0), C("10.00"));
    // A third of 36.00 is 12.00, and 20/120 of that is 2.00. The quantity stays a fraction, so no
    // rounded 0.3333 enters the sum.
    EXPECT_EQ(plain().GetSummaryP1(stNDS, C("36.00"), TRational(int64_t(1), 3), 20), C("2.00"));
}

TEST(PricingRules, SqlExpressions)
{
    // The list of rates becomes a factor of 1 or 0, not a where condition, so a row with another
    // rate stays in the query and adds nothing to the sum.
    EXPECT_EQ(plain().GetSummarySQL(stNDS, "PRICE", "QTY", "NDS", "", "10,20"),
              "cast(QTY*PRICE*NDS/(NDS+100)*iif(NDS in (10,20),1,0) as tmoney_null)");
    // An empty quantity leaves its factor out, for a column that already holds a sum. With no
    // lists given there is no iif either.
    EXPECT_EQ(plain().GetSummarySQL(stSummaryFull, "S", "", "N", "G"), "cast(S as tmoney_null)");
    // The last argument is a list of groups to leave out, so it is written with "not in", while
    // the rate list above uses "in".
    EXPECT_EQ(plain().GetSummarySQL(stSummaryNoNDS, "S", "", "N", "G", "", "0"),
              "cast(S*(1-N/(N+100))*iif(G not in (0),1,0) as tmoney_null)");
    // Rounding changes the shape of the expression: the VAT is worked out and rounded first and
    // then taken from the sum, so that the two parts still add up to it. The coalesce keeps a null
    // VAT from making the whole result null.
    EXPECT_EQ(rulesWith([](TTaxSummaryParams& p) { p.RoundNDS = 1; }).GetSummarySQL(stSummaryNoNDS, "S", "Q", "N", ""),
              "cast((Q*S-coalesce( znroundto(Q*S*N/(N+100),-2,100),0)) as tmoney_null)");
    EXPECT_EQ(plain().GetMarginSQL("SUMMARY", "SUMMARY_SUP", "SUMMARY_NDS", "SUMMARY_NDS_SUP"),
              "(coalesce(SUMMARY,0)-coalesce(SUMMARY_SUP,0))");
    // Markup type 2 takes the VAT off the sale sum only; the purchase sum goes in as it is. Type 0
    // above uses neither VAT column.
    EXPECT_EQ(rulesWith([](TTaxSummaryParams& p) { p.NacenType = 2; })
                  .GetMarginSQL("SUMMARY", "SUMMARY_SUP", "SUMMARY_NDS", "SUMMARY_NDS_SUP"),
              "(coalesce(coalesce(SUMMARY,0)-coalesce(SUMMARY_NDS,0),0)-coalesce(SUMMARY_SUP,0))");
}

TEST(PricingRules, RegistryPriorityAndEdgeCases)
{
    const auto r0 = plain();
    const auto r1 = rulesWith([](TTaxSummaryParams& p) { p.MaxOutPriceFromRegistryPriority = 1; });
    // The priority matters only when both prices are there. With the first one zero, either
    // setting gives 50.00; with 40.00 and 50.00, priority 1 takes the first and priority 0 the
    // second.
    EXPECT_EQ(r0.GetPriceRegistryByPriority(Currency(), C("50.00")), C("50.00"));
    EXPECT_EQ(r1.GetPriceRegistryByPriority(Currency(), C("50.00")), C("50.00"));
    EXPECT_EQ(r0.GetPriceRegistryByPriority(C("40.00"), C("50.00")), C("50.00"));
    EXPECT_EQ(r1.GetPriceRegistryByPriority(C("40.00"), C("50.00")), C("40.00"));
    // Truncation of the sale price: 80.99 + 25% = 101.2375 -> 101.23.
    EXPECT_EQ(r0.GetOutPriceFromFirstPercent(25, Currency(), C("80.99"), Currency(), Currency(), 0, 0, 0, 0, 0, 0, 0),
              C("101.23"));
    // No producer and no registry price: the addend alone (formula 0: 0).
    EXPECT_EQ(r0.GetOutPriceFromFirstPercent(25, C("10"), Currency(), Currency(), Currency(), 0, 0, 0, 0, 0, 0, 0),
              Currency());
    // A markup of 0 gives a price of zero here, not the unchanged producer price of 10.
    EXPECT_EQ(r0.GetOutPriceFromFirstPercent(0, C("10"), C("10"), Currency(), Currency(), 0, 0, 0, 0, 0, 0, 0),
              Currency());
    // With no producer or registry price there is nothing to compare with, and the result is a
    // fixed 100, as in GetPercent for a base of 0 next.
    EXPECT_EQ(r0.GetFirstPercent(C("10"), C("5"), Currency(), Currency(), Currency(), 0, 0, 0, 0, 0, 0), 100);
    EXPECT_EQ(GetPercent(123, 0), 100);
    EXPECT_DOUBLE_EQ(GetPercent(125, 100, -2), 25);
    // (1 - 3) / 3 is -66.666... percent; the -2 asks for two decimals, which gives -66.67.
    EXPECT_DOUBLE_EQ(GetPercent(1, 3, -2), -66.67);
    // Markup of a sale price over a purchase price by markup type.
    EXPECT_DOUBLE_EQ(r0.GetNacenPercent(20, 10, C("120"), C("100")), 20);
    // The numbers fit a purchase price with its own 10% VAT added: 100 becomes 110, and 132 is 20%
    // above that.
    EXPECT_DOUBLE_EQ(rulesWith([](TTaxSummaryParams& p) { p.NacenType = 1; }).GetNacenPercent(20, 10, C("132"), C("100")),
                     20);
    EXPECT_DOUBLE_EQ(rulesWith([](TTaxSummaryParams& p) {
                         // Here the sale price loses its 20% VAT first: 132 / 1.2 = 110, which is
                         // 10% above 100.
                         p.NacenType = 2;
                         p.IsNDSOut = true;
                     }).GetNacenPercent(20, 10, C("132"), C("100")),
                     10);
    // Producer price back from a sale price.
    EXPECT_EQ(r0.GetFirstPriceFromPercent(25, C("125"), C("90"), Currency(), Currency(), 0, 0, 0, 0, 0), C("100"));
    const auto vital = rulesWith([](TTaxSummaryParams& p) { p.IsLiveNeedPercEnabled = true; });
    // For a vital item a markup of 0 cannot be divided by, and the producer price of 90 comes
    // back.
    EXPECT_EQ(vital.GetFirstPriceFromPercent(0, C("125"), C("90"), Currency(), Currency(), 0, 0, 1, 0, 0), C("90"));
    // For a vital item the markup is taken on the producer price but added to the purchase price,
    // so the way back is (125 - 90) / 0.25 = 140. The ordinary rule above is 125 / 1.25 = 100.
    EXPECT_EQ(vital.GetFirstPriceFromPercent(25, C("125"), C("90"), Currency(), Currency(), 0, 0, 1, 0, 0), C("140"));
}

TEST(PricingRules, PriceBandsAndNarcoticPercents)
{
    TPricingSnapshot s;
    s.Params.IsLiveNeedPercEnabled = true;
    s.Params.IsLiveNeedPercWHSStorages = true;
    // On the left stand the upper price bound and, after "_", an organisation; on the right the
    // retail percent, the wholesale percent and the largest discount. A bound of 0 fits any price,
    // and a missing discount means no limit, given as INT_MAX.
    s.Bands = ParseGNVLSLines({"100=30;15;5", "0=20;10", "50_7=40;25;3", "0_9=35;18;4"});
    // The number after "_" on the left is again the organisation; on the right stand the retail
    // and the wholesale percent, so "2=11_9" holds for every organisation with 11 and 9.
    s.Narcotic = ParseIsLiveneedNarcoticLines({"1_7=12_0", "2=11_9"});
    const TPricingRules r(s);
    // The search goes from the organisation's own bands to the main organisation's and then to
    // those for all. For 60, organisation 7 has only a band up to 50; with main organisation 9 its
    // open band gives 35, before the common band up to 100 is tried.
    struct Case {
        const char* price;
        int64_t org, main;
        double maxPercent;
        double maxOpt;
        int discount;
    } cases[] = {
        {"150", 0, 0, 20, 10, INT_MAX},  // the 0 row after every price
        {"100", 0, 0, 30, 15, 5},        // exactly the bound
        {"40", 7, 0, 40, 25, 3},         // the organisation's own band
        {"60", 7, 0, 30, 15, 5},         // its band does not fit: every organisation
        {"60", 7, 9, 35, 18, 4},         // the main organisation's band
        {"60", 9, 9, 35, 18, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        // The 99 is the limit handed in. A fitting band replaces it, so a 99 in the result would
        // mean that no band was found.
        EXPECT_EQ(r.CheckMaxPercent(99, C(c.price), true, false, false, c.org, c.main), c.maxPercent);
        EXPECT_EQ(r.CheckMaxPercent(99, C(c.price), true, false, true, c.org, c.main), c.maxOpt);
        // Has to agree with the wholesale form of CheckMaxPercent just above, since both read the
        // same band.
        EXPECT_EQ(r.GetMaxPercentOpt(C(c.price), true, false, c.org, c.main), c.maxOpt);
        EXPECT_EQ(r.GetGNVLSMaxDiscount(C(c.price), c.org, c.main), c.discount);
    }
    // Not vital: the limit stays, no wholesale percent.
    EXPECT_EQ(r.CheckMaxPercent(99, C("10"), false, false), 99);
    EXPECT_EQ(r.GetMaxPercentOpt(C("10"), false, false), 0);
    // Narcotic rows: the organisation's, else every organisation's; the
    // wholesale percent falls back to the retail one when 0.
    EXPECT_EQ(r.CheckMaxPercent(99, C("10"), true, true, false, 7), 12);
    EXPECT_EQ(r.CheckMaxPercent(99, C("10"), true, true, true, 7), 12);
    EXPECT_EQ(r.CheckMaxPercent(99, C("10"), true, true, true, 3), 9);
    EXPECT_EQ(r.GetMaxPercentOpt(C("10"), true, true, 3), 9);
    // No fitting row at all: the limit given is kept, the wholesale percent is 0.
    const TPricingRules empty(TPricingSnapshot{s.Params, {}, {}});
    EXPECT_EQ(empty.CheckMaxPercent(33, C("10"), true, false), 33);
    EXPECT_EQ(empty.GetMaxPercentOpt(C("10"), true, false), 0);
    // INT_MAX says that the discount is not limited; a 0 would forbid any discount.
    EXPECT_EQ(empty.GetGNVLSMaxDiscount(C("10"), 0, 0), INT_MAX);
    // Unreadable band lines are skipped.
    EXPECT_EQ(ParseGNVLSLines({"abc=1;2", "10=x;1", "20=5;6"}).size(), 1);
}

TEST(PricingRules, ScriptFunctions)
{
    // The five results are written in one line, split by semicolons, and repeat sums checked above
    // through C++. In the script the fraction is passed as two numbers, 1 and 3, and 80.99 plus
    // 25% is again cut to 101.23. FloatToStr writes a decimal comma, so the expected text has
    // "101,23" although the script itself uses dots.
    EXPECT_EQ(RunGoodsScript(QStringLiteral(
                  "begin\n"
                  "  write(FloatToStr(GetSummary(stNDS, 120, 20))); write(';');\n"
                  "  write(FloatToStr(GetSummaryP1(stSummaryFull, 30, 1, 3, 0))); write(';');\n"
                  "  write(FloatToStr(GetPercent(125, 100))); write(';');\n"
                  "  write(GetSummarySQL(stSummaryFull, 'S', 'Q', 'N', '')); write(';');\n"
                  "  write(FloatToStr(GetOutPriceFromFirstPercent(25, 0, 80.99, 0, 0, 0, 0, 0, 0)));\n"
                  "end.")),
              "20;10;25;cast(Q*S as tmoney_null);101,23");
}
