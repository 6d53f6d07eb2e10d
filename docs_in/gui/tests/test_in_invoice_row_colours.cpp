// The incoming invoice grid's colour rules, worked out from a row's values.
#include "docs_in/gui/InInvoiceRowColours.h"

#include "settings/AppIniFile.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

// Checks how a row's values become cell colours. InInvoiceCellColourSteps turns a row, a column
// name and the settings into an ordered list of steps, each naming a rule or carrying a style of
// its own. ApplyCellColourSteps looks the names up in a TShowColumnProperties and paints them in
// turn, while NetCellStyle folds the same list into one style. The first test changes a clean row
// and compares the step names; the other two compare painted colours and fonts.
void ensureApp()
{
    // Static because QGuiApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "docs_in_gui_tests";
    static char* argv[] = {name, nullptr};
    // Lets the tests run without a display, while a platform already chosen in the environment is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt allows one application object per process, so an existing one is used; a new one stays
    // until the process ends.
    if (!qApp) new QGuiApplication(argc, argv);
}

// A fixed date keeps the shelf-life cases independent of the day the tests run.
const TDateTime kDocDate = EncodeDate(2026, 3, 10);

// A row with nothing doubtful: 5 units with their certificates, a producer's
// barcode and a markup.
TInInvoiceColourRow cleanRow()
{
    // Every value here keeps some rule quiet: marks equal the quantity, prices rise from 9 through
    // 10 to 15, both VAT rates are 10, the barcode does not start with the environment's 29, and
    // 400 days of shelf life are far above the 30-day warning. Changing one of them can add steps
    // to many cases below.
    TInInvoiceColourRow r;
    r.IDGoods = 7;
    r.Quantity = TRational(5);
    r.MarksCount = 5;
    r.Price = Currency::FromDouble(10.0);
    r.PriceOut = Currency::FromDouble(15.0);
    r.PriceFirst = Currency::FromDouble(9.0);
    r.NDS = r.NDSOut = 10;
    r.GoodsDnmr = 1;
    r.BarCode = QStringLiteral("4601234567890");
    r.ShelfLife = kDocDate + 400;
    return r;
}

TInInvoiceColourEnv cleanEnv()
{
    // A barcode starting with the prefix counts as the program's own, and fewer than 30 days of
    // shelf life count as expiring soon.
    TInInvoiceColourEnv e;
    e.DateDoc = kDocDate;
    e.ShelfLifeDays = 30;
    e.PrefixBarCodeGoods = QStringLiteral("29");
    return e;
}

QStringList names(const std::vector<TCellColourStep>& Steps)
{
    QStringList out;
    // A step without a rule name is written as #font/background/bold, the colours in hex without
    // leading zeros: 0x00FF00 reads ff00.
    for (const TCellColourStep& s : Steps)
        out << (s.Rule.isEmpty() ? QStringLiteral("#%1/%2/%3").arg(s.Direct.Font, 0, 16).arg(s.Direct.BG, 0, 16).arg(s.Direct.Bold)
                                 : s.Rule);
    return out;
}

// Change alters a fresh clean row and environment. Expected is the whole list in order, so an
// extra step fails as well, and an empty list means no colouring.
struct Case {
    const char* What;
    const char* Field;
    std::function<void(TInInvoiceColourRow&, TInInvoiceColourEnv&)> Change;
    QStringList Expected;
};

}  // namespace

TEST(InInvoiceRowColours, RulesFollowTheRowInOrder)
{
    using R = TInInvoiceColourRow;
    using E = TInInvoiceColourEnv;
    const std::vector<Case> cases = {
        {"clean row", "NAME", [](R&, E&) {}, {}},
        {"quantity 0 hides every other doubt", "NAME",
         [](R& r, E&) {
             // The zero price, the sale price of 15 over a maximum of 1 and the missing marks
             // would each raise a doubt, but only BLANKSTR is left.
             r.Quantity = TRational(0);
             r.Price = Currency();
             r.MaxPriceOut = Currency::FromDouble(1.0);
             r.MarksCount = 0;
         },
         {"BLANKSTR"}},
        {"negative quantity", "NAME", [](R& r, E&) { r.Quantity = TRational(-1); r.MarksCount = -1; }, {"BLANKSTR"}},
        {"no goods comes before a negative balance", "NAME",
         [](R& r, E&) {
             // A row without goods gets the same rule as an empty quantity, and the balance of -3
             // is no longer looked at.
             r.IDGoods = 0;
             r.Balance = TRational(-3);
         },
         {"BLANKSTR"}},
        {"negative balance", "NAME", [](R& r, E&) { r.BalanceFuture = TRational(-1); }, {"MINUSBALANCE"}},
        {"passed on more than the card holds", "NAME",
         [](R& r, E&) {
             // 1 passed on against 1/2 on the card would leave -1/2.
             r.BalanceFutureCards = TRational(1, 2);
             r.QuantityRS = TRational(1);
         },
         {"MINUSBALANCE"}},
        {"zero price", "NAME", [](R& r, E&) { r.Price = Currency(); }, {"NULLCENA"}},
        {"weighed goods barcode", "NAME", [](R& r, E&) { r.IsFloatBarcode = 1; }, {"FLOATBARCODE", "NOPRODUCERBARCODE"}},
        {"above both maxima shows only the first", "NAME",
         [](R& r, E&) {
             // 20 is above both 15 and 16, but the registry maximum is not reported once the first
             // one is.
             r.PriceOut = Currency::FromDouble(20.0);
             r.MaxPriceOut = Currency::FromDouble(15.0);
             r.MaxPriceOutReg = Currency::FromDouble(16.0);
         },
         {"MAXPERCENT"}},
        {"above the registry maximum", "NAME",
         [](R& r, E&) {
             // MaxPriceOut is not set here and does not act as a limit of zero, or 20 would give
             // MAXPERCENT.
             r.PriceOut = Currency::FromDouble(20.0);
             r.MaxPriceOutReg = Currency::FromDouble(16.0);
         },
         {"MAXPERCENTREGISTRY"}},
        {"wholesale markup above its maximum", "NAME",
         [](R& r, E&) {
             r.MaxPercentOpt = 10;
             r.PercentIn = 20;
         },
         {"MAXPERCENTOPT"}},
        {"producer's price above the registered one", "NAME",
         [](R& r, E&) {
             // The producer's 9 is above 8. The two registered prices are equal, so their
             // difference adds no step.
             r.PriceRP = Currency::FromDouble(8.0);
             r.PriceRegistry = Currency::FromDouble(8.0);
         },
         {"CENAPRODUCERTOCENAREESTR"}},
        {"registry price taken before the RP price", "NAME",
         [](R& r, E&) {
             // The producer's 9 lies between the two: below the registry's 9.5 and above the RP's
             // 8. Comparing it with the RP price would add CENAPRODUCERTOCENAREESTR.
             r.PriceRegistry = Currency::FromDouble(9.5);
             r.PriceRP = Currency::FromDouble(8.0);
         },
         {"DIFFPRICESREG"}},
        {"no registered prices never compares the producer's price", "NAME",
         [](R& r, E&) { r.PriceFirst = Currency::FromDouble(1000.0); }, {}},
        {"expired on the shelf-life cell", "SHELF_LIFE", [](R& r, E&) { r.ShelfLife = kDocDate - 1; }, {"SHELFLIFE"}},
        {"expiring soon on the shelf-life cell", "SHELF_LIFE", [](R& r, E&) { r.ShelfLife = kDocDate + 10; },
         {"SHELFLIFEDAYS"}},
        {"expiring soon without a warning period", "SHELF_LIFE",
         [](R& r, E& e) {
             // The same 10 days gave a warning in the case before; with a period of 0 they give
             // none.
             r.ShelfLife = kDocDate + 10;
             e.ShelfLifeDays = 0;
         },
         {}},
        {"negative markup on another cell", "NAME", [](R& r, E&) { r.Price = Currency::FromDouble(16.0); }, {"MINUSNACEN"}},
        {"negative markup is not shown on the shelf-life cell", "SHELF_LIFE", [](R& r, E&) { r.Price = Currency::FromDouble(16.0); },
         {}},
        {"sale price limits of the goods", "NAME",
         [](R& r, E&) {
             // The sale price of 15 is above 14 and below 16. The limits contradict each other on
             // purpose, so one case shows both rules and their order.
             r.GoodsMaxPrice = Currency::FromDouble(14.0);
             r.GoodsMinPrice = Currency::FromDouble(16.0);
         },
         {"MAXCENA", "MINCENA"}},
        {"lab action and the row's own colours first", "NAME",
         [](R& r, E&) {
             // The row's own background comes through as ff00, while a black font counts as not
             // set and is written as 1fffffff, the value of clNone.
             r.ActionLab = QStringLiteral("акция");
             r.Color = 0x00FF00;
             r.FontColor = clBlack;
         },
         {"ACTION_LAB", "#1fffffff/ff00/0"}},
        {"VAT differs, marked row, two divisions", "NAME",
         [](R& r, E& e) {
             // The sale rate of 20 differs from the purchase rate of 10. Selection comes from the
             // environment, not from the row.
             r.NDSOut = 20;
             e.Selected = true;
             r.GoodsDnmr = 2;
         },
         {"DIFF_NDS", "SELECTED", "HASDIVNUM"}},
        {"no certificates", "NAME",
         [](R& r, E&) {
             // With all three missing, the analysis and the certificate each give a step, followed
             // by a combined one.
             r.AnalizeNull = r.CertificateNull = r.RegNumberNull = true;
         },
         {"ANALIZE_CLEAN", "CERTIFICATE_CLEAN", "CERTIFICATE_OR_ANALIZE_CLEAN", "REG_NUMBER_CLEAN"}},
        {"vital drug without registered prices", "NAME",
         [](R& r, E&) {
             // The clean row has no registered prices, which matters only once the drug is marked
             // as vital: then both price rules follow.
             r.IsLiveNeed = 1;
             r.IsRecepted = 1;
         },
         {"RECEPTED", "ISLIVENEED", "NULLPRICEREG", "NULLPRICEREGALL"}},
        {"VAT control on the row's rate", "NAME",
         [](R&, E& e) {
             // The row's rate is 10, so of the two controls only NDSControl10 adds a step. ff is
             // red, since TColor keeps red in its lowest byte.
             e.NDSControl0 = true;
             e.NDSControl10 = true;
         },
         {"#ffffff/ff/0"}},
        {"VAT control on other rates", "NAME",
         [](R&, E& e) {
             e.NDSControl0 = true;
             e.NDSControl18 = true;
         },
         {}},
        {"the program's own barcode", "NAME", [](R& r, E&) { r.BarCode = QStringLiteral("2900000000017"); },
         {"NOPRODUCERBARCODE"}},
        {"no barcode", "NAME", [](R& r, E&) { r.BarCode.clear(); }, {"NOPRODUCERBARCODE"}},
        {"marked goods with all its marks", "NAME", [](R& r, E&) { r.IsMarking = 1; }, {}},
        {"marked goods short of marks", "NAME",
         [](R& r, E&) {
             // 3 marks for 5 units; with all 5 the case before gives no step.
             r.IsMarking = 1;
             r.MarksCount = 3;
         },
         {"ISMARKING"}},
        {"goods marked by its group, short of marks", "NAME",
         [](R& r, E& e) {
             // The row itself is not flagged as marked; the callback recognises goods 7, the id in
             // the clean row, so 0 marks are too few.
             r.MarksCount = 0;
             e.GoodsIsMarked = [](int64_t id, bool) { return id == 7; };
         },
         {"ISMARKING"}},
        {"unmarked goods without marks", "NAME",
         [](R& r, E& e) {
             r.MarksCount = 0;
             e.GoodsIsMarked = [](int64_t, bool) { return false; };
         },
         {}},
        {"check mode", "NAME",
         [](R& r, E& e) {
             // 4 units counted against 5 and a scanned barcode that differs from the row's: each
             // gives its own step.
             e.CheckMode = true;
             r.QuantityCheck = TRational(4);
             r.HasBarcodeCheck = true;
             r.BarcodeCheck = QStringLiteral("4600000000000");
         },
         {"CHECKQNT", "CHECKBARCODE"}},
        {"check mode with matching counts", "NAME",
         [](R& r, E& e) {
             // The count agrees and no barcode check is recorded, so an absent barcode is not a
             // mismatch.
             e.CheckMode = true;
             r.QuantityCheck = TRational(5);
         },
         {}},
        {"rejected series on the series cell", "SERIA",
         [](R& r, E& e) {
             // The row's TypeBS of 1 reaches the callback as the kind and makes the font bold,
             // written as 2. No background is given, so it reads as clNone.
             r.TypeBS = 1;
             e.BadSeriaColours = [](int kind) {
                 TBadSeriaColors c;
                 c.Bold = kind == 1;
                 c.HasFont = true;
                 c.Font = 0x0000FF;
                 return c;
             };
         },
         {"#ff/1fffffff/2"}},
        {"rejected series off its cells", "PRICE",
         [](R& r, E& e) {
             // The same kind of row on PRICE, which is not one of the series cells, so the
             // callback's red is not used.
             r.TypeBS = 1;
             e.BadSeriaColours = [](int) {
                 TBadSeriaColors c;
                 c.HasFont = true;
                 c.Font = 0x0000FF;
                 return c;
             };
         },
         {}},
    };
    for (const Case& c : cases) {
        TInInvoiceColourRow r = cleanRow();
        TInInvoiceColourEnv e = cleanEnv();
        c.Change(r, e);
        EXPECT_EQ(names(InInvoiceCellColourSteps(r, QLatin1String(c.Field), e)), c.Expected) << c.What;
    }
}

// Painting goes through the registered rules: a rule changes only its own
// columns, and a later rule overrides an earlier one.
TEST(InInvoiceRowColours, PaintedThroughTheRegisteredRules)
{
    // Needed before any font is made, since QFont requires a QGuiApplication.
    ensureApp();
    QTemporaryDir dir;
    TAppIniFile local(dir.filePath(QStringLiteral("local.ini")));
    // Three distinct colours, so a painted result tells which rule produced it.
    local.SetColorHasDivNum(0x112233);
    local.SetColorBlankStr(0x445566);
    local.SetColorMinusNacen(0x778899);
    TShowColumnProperties rules;
    RegisterInInvoiceColourRules(rules, &local);

    const auto paint = [&](const TInInvoiceColourRow& r, const QString& field) {
        // Starts from black on white, so a colour that comes back unchanged means that nothing
        // painted it.
        TColor bg = 0xFFFFFF;
        TCellFont font;
        font.Color = clBlack;
        ApplyCellColourSteps(InInvoiceCellColourSteps(r, field, cleanEnv()), rules, field, bg, font);
        return std::pair(font.Color, bg);
    };
    TInInvoiceColourRow twoDivisions = cleanRow();
    twoDivisions.GoodsDnmr = 2;
    // The two-division rule covers the name and the goods code but not the price, which stays
    // black.
    EXPECT_EQ(paint(twoDivisions, QStringLiteral("NAME")).first, TColor(0x112233));
    EXPECT_EQ(paint(twoDivisions, QStringLiteral("CODE_GOODS")).first, TColor(0x112233));
    EXPECT_EQ(paint(twoDivisions, QStringLiteral("PRICE")).first, clBlack);

    // A negative markup on a row of two divisions: the later rule wins on the name.
    twoDivisions.Price = Currency::FromDouble(16.0);
    EXPECT_EQ(paint(twoDivisions, QStringLiteral("NAME")).first, TColor(0x778899));

    TInInvoiceColourRow empty = cleanRow();
    empty.Quantity = TRational(0);
    empty.MarksCount = 0;
    // The empty-row rule reaches the price column too, and sets only the font: the background
    // stays white.
    EXPECT_EQ(paint(empty, QStringLiteral("PRICE")), std::pair(TColor(0x445566), TColor(0xFFFFFF)));

    // The VAT control paints white on red whatever the column.
    TInInvoiceColourEnv e = cleanEnv();
    // Matches the clean row's rate of 10. The helper above builds its own environment, so the
    // steps are applied directly here. They carry their own style and are not bound to a rule's
    // columns.
    e.NDSControl10 = true;
    TColor bg = 0xFFFFFF;
    TCellFont font;
    ApplyCellColourSteps(InInvoiceCellColourSteps(cleanRow(), QStringLiteral("PRICE"), e), rules,
                         QStringLiteral("PRICE"), bg, font);
    EXPECT_EQ(bg, clRed);
    EXPECT_EQ(font.Color, clWhite);
}

// The one style the grid keeps per cell paints what the steps paint one by one.
TEST(InInvoiceRowColours, NetStyleEqualsTheStepsAppliedInTurn)
{
    TShowColumnProperties rules;
    // This rule names its columns, so on SERIA the same lists of steps have to pass it over.
    rules.SetProperty(QStringLiteral("BOLDRED"), QStringLiteral("NAME;PRICE"), CellStyle{clRed, clNone, 2});
    rules.SetProperty(QStringLiteral("PLAIN"), QString(), CellStyle{clNone, 0x00FF00, 1});
    rules.SetProperty(QStringLiteral("ZERO"), QString(), CellStyle{0, 0, 0});
    using S = TCellColourStep;
    const S boldRed{QStringLiteral("BOLDRED"), {}}, plain{QStringLiteral("PLAIN"), {}}, zero{QStringLiteral("ZERO"), {}};
    // NOSUCH is registered nowhere, and blue has a style but no name; both ways of painting must
    // treat them alike.
    const S unknown{QStringLiteral("NOSUCH"), {}}, blue{QString(), CellStyle{clBlue, clNone, 0}};
    // BOLDRED and PLAIN appear in both orders, because a later step overrides an earlier one and
    // folding must keep that.
    const std::vector<std::vector<S>> cases = {
        {}, {boldRed}, {boldRed, plain}, {plain, boldRed}, {boldRed, zero}, {unknown, blue}, {blue, boldRed, plain, zero},
    };
    for (const QString& field : {QStringLiteral("NAME"), QStringLiteral("SERIA")}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            // Starting both from a normal and from a bold font shows whether a style that says
            // nothing of the weight leaves it as it was.
            for (bool boldBefore : {false, true}) {
                TColor bg1 = 0xFFFFFF, bg2 = 0xFFFFFF;
                TCellFont f1, f2;
                f1.Font.setBold(boldBefore);
                f2.Font.setBold(boldBefore);
                ApplyCellColourSteps(cases[i], rules, field, bg1, f1);
                // The list folded first and painted once must match the line above, which paints
                // step by step.
                ApplyCellStyle(NetCellStyle(cases[i], rules, field), bg2, f2);
                EXPECT_EQ(bg1, bg2) << i << field.toStdString();
                EXPECT_EQ(f1.Color, f2.Color) << i << field.toStdString();
                EXPECT_EQ(f1.Font.bold(), f2.Font.bold()) << i << field.toStdString();
            }
        }
    }
}
