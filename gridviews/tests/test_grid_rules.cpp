// Highlight rules: names and "%" masks, field lists, unset colours, bold,
// both argument orders, the SELECTED rule of marked rows and the colouring
// handler reading the painted row.
#include "test_grid_app.h"
#include "gridviews/ZnDBGrid.h"

namespace {
// Tests how named highlight rules are stored, found and applied to a cell's font and background.
// The first tests work on the rule list alone: a name is matched, then the field list, and then
// only the colours that are set are written over the caller's values. The later ones register
// rules through the grid and ask GetCellParams() for the final look of a cell, with a handler that
// applies a rule or with marked rows.
constexpr TColor kPink = 0xDDDDFF;
constexpr TColor kNavy = 0x800000;
}

TEST(GridRules, PercentMask) {
    struct Case { const char* mask; const char* text; bool match; };
    // The mask must cover the whole text: "%" stands for any run of characters, even an empty one,
    // and letters ignore case, Cyrillic too. "A%B%C" fails on "AxxCB" because nothing may follow
    // the final C.
    const Case cases[] = {
        {"MINUS", "minus", true},     {"COL%", "COLOR_A", true},  {"%_BG", "COLOR_BG", true},
        {"%", "", true},              {"A%B%C", "AxxBC", true},   {"A%B%C", "AxxCB", false},
        {"ЦВЕТ%", "цвет1", true},     {"COL%", "XCOL", false},    {"ABC", "ABCD", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesPercentMask(QString::fromUtf8(c.mask), QString::fromUtf8(c.text)), c.match)
            << c.mask << " / " << c.text;
}

TEST(GridRules, GetValueAppliesFirstMatchingRuleToListedFields) {
    TShowColumnProperties rules;
    // The style is given as font, background, bold. Fields are separated by ";", and the space
    // before "summa" must not get in the way of a match.
    rules.SetProperty("MINUS", "QNT; summa", CellStyle{clRed, kPink, 2});
    rules.SetProperty("ABC_%", "", CellStyle{kNavy, clNone, 0});
    rules.SetProperty("ABC_A", "", CellStyle{clGreen, clNone, 0});  // shadowed by the mask registered before it

    struct Case { const char* rule; const char* field; bool applied; TColor bg; TColor font; bool bold; };
    // When no rule applies, the colours and font passed in must come back unchanged. ABC_A takes
    // navy from the mask and not its own green, as registration order counts for more than an
    // exact name.
    const Case cases[] = {
        {"MINUS", "QNT", true, kPink, clRed, true},
        {"minus", "SUMMA", true, kPink, clRed, true},       // names and fields ignore case
        {"MINUS", "PRICE", false, clWhite, clBlack, false},  // field outside the list
        {"ABC_A", "ANY", true, clWhite, kNavy, false},       // mask, empty list = every field, BG unset
        {"UNKNOWN", "QNT", false, clWhite, clBlack, false},
    };
    for (const Case& c : cases) {
        TColor bg = clWhite;
        TCellFont font;
        font.Color = clBlack;
        EXPECT_EQ(rules.GetValue(c.rule, QString::fromUtf8(c.field), bg, font), c.applied) << c.rule << "/" << c.field;
        EXPECT_EQ(bg, c.bg) << c.rule << "/" << c.field;
        EXPECT_EQ(font.Color, c.font) << c.rule << "/" << c.field;
        EXPECT_EQ(font.Font.bold(), c.bold) << c.rule << "/" << c.field;
    }
}

TEST(GridRules, UnsetColoursAndBoldModes) {
    struct Case { CellStyle style; bool startBold; TColor bg; TColor font; bool bold; };
    // Styles are font, background, bold. In the last row the font value 536870911 counts as unset,
    // so the text stays black, and 5 clears bold just as 1 does.
    const Case cases[] = {
        {{0, 0, 0}, true, clWhite, clBlack, true},               // 0 counts as "not set"; bold 0 leaves the style
        {{clNone, clNone, 2}, false, clWhite, clBlack, true},    // clNone skipped; 2 sets bold
        {{clRed, clYellow, 1}, true, clYellow, clRed, false},    // any other value clears bold
        {{536870911, clGreen, 5}, true, clGreen, clBlack, false},
    };
    for (const Case& c : cases) {
        TShowColumnProperties rules;
        rules.SetProperty("R", "", c.style);
        TColor bg = clWhite;
        TCellFont font;
        font.Color = clBlack;
        font.Font.setBold(c.startBold);
        rules.GetValue("R", QStringLiteral("X"), bg, font);
        EXPECT_EQ(bg, c.bg);
        EXPECT_EQ(font.Color, c.font);
        EXPECT_EQ(font.Font.bold(), c.bold);
    }
}

TEST(GridRules, RegisteringAgainReplacesTheRule) {
    TShowColumnProperties rules;
    rules.SetProperty("R", "A", CellStyle{clRed, clNone, 0});
    // Rule names ignore case, so this replaces "R" as a whole. Its field list is not merged with
    // the old one: A no longer matches, only B does.
    rules.SetProperty("r", "B", CellStyle{clGreen, clNone, 0});
    EXPECT_EQ(rules.Count(), 1);
    TColor bg = clWhite;
    TCellFont font;
    EXPECT_FALSE(rules.GetValue("R", QStringLiteral("A"), bg, font));
    EXPECT_TRUE(rules.GetValue("R", QStringLiteral("B"), bg, font));
    EXPECT_EQ(font.Color, clGreen);
}

TEST(GridRules, BothArgumentOrdersOfTheGridGiveTheSameRule) {
    EnsureGridApp();
    TznDBGrid grid;
    grid.SetShowColumnProperty("BOLD_FIRST", "QNT", 2, kPink, clRed);          // (Bold, Background, Font)
    grid.SetShowColumnPropertyFontFirst("FONT_FIRST", "QNT", clRed, kPink, 2);  // (Font, Background, Bold)
    // A yes/no value in the last place means that the font comes first; with a colour there, as in
    // the first call, bold comes first. True is stored as 2.
    grid.SetShowColumnProperty("FLAG", "QNT", clRed, kPink, true);              // (Font, Background, yes/no)
    for (const char* name : {"BOLD_FIRST", "FONT_FIRST", "FLAG"}) {
        const TShowColumnProperty* p = grid.ShowColumnProperties().Find(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->Style.Font, clRed) << name;
        EXPECT_EQ(p->Style.BG, kPink) << name;
        EXPECT_EQ(p->Style.Bold, 2) << name;
    }
    grid.SetShowColumnProperty("NOFLAG", "QNT", clRed, kPink, false);
    // False is stored as 0, which leaves the font's boldness as it was and does not clear it.
    EXPECT_EQ(grid.ShowColumnProperties().Find("NOFLAG")->Style.Bold, 0);
}

TEST(GridRules, HandlerReadsThePaintedRowWithoutMovingTheCursor) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    grid.SetShowColumnProperty("MINUS", "QNT", 2, kPink, clRed);
    int scrolls = 0;
    cds->AfterScroll = [&](TDataSet&) { ++scrolls; };
    // The handler reads QNT from the data set and is not told the row, so during the call the data
    // set must give the values of the painted row.
    grid.OnGetCellParams = [](TznDBGrid* g, TField* f, TCellFont& font, TColor& bg, bool) {
        if (f->DataSet()->FieldByName("QNT")->AsFloat() < 0) g->ShowColumnProperties().GetValue("MINUS", f, bg, font);
    };
    cds->SetRecNo(1);
    // Placing the cursor may itself fire AfterScroll, so counting starts again here.
    scrolls = 0;
    const int qnt = grid.Columns().ColumnByFieldName("QNT")->Index();
    const int name = grid.Columns().ColumnByFieldName("NAME")->Index();
    for (int row = 0; row < 4; ++row) {
        TCellFont font;
        TColor bg = clNone;
        bool hl = false;
        grid.GetCellParams(row, qnt, font, bg, hl);
        // Only row 2 has a negative quantity, -2.
        EXPECT_EQ(bg == kPink, row == 2) << row;
        EXPECT_EQ(font.Font.bold(), row == 2) << row;
        // On row 2, bg still holds pink from the QNT cell, so the check below also shows that
        // GetCellParams sets the background afresh.
        grid.GetCellParams(row, name, font, bg, hl);
        EXPECT_NE(bg, kPink) << "NAME is not in the rule's list, row " << row;
    }
    EXPECT_EQ(cds->RecNo(), 1);
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(cds->FieldByName("QNT")->AsFloat(), 10.0);  // reads after painting see the cursor again
}

TEST(GridRules, ARuleWhoseFontIsItsBackgroundKeepsTheTextReadable) {
    // Such a rule (the VAT-difference colours both default to one colour)
    // would hide the row's text; it keeps the background and the grid's text colour.
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetDataSet(cds.get());
    // The empty field list makes the rule fit every column, so column 0 will do for the check.
    grid.SetShowColumnProperty("SAME", "", 0, kPink, kPink);
    grid.OnGetCellParams = [](TznDBGrid* g, TField* f, TCellFont& font, TColor& bg, bool) {
        g->ShowColumnProperties().GetValue("SAME", f, bg, font);
    };
    TCellFont font;
    TColor bg = clNone;
    bool hl = false;
    grid.GetCellParams(2, 0, font, bg, hl);
    EXPECT_EQ(bg, kPink);
    EXPECT_NE(font.Color, kPink);
}

TEST(GridRules, MarkedRowsUseSelectedRuleOrColorSelected) {
    EnsureGridApp();
    auto cds = MakeGoods();
    TznDBGrid grid;
    grid.SetOptions(grid.Options() | dgMultiSelect);
    grid.SetDataSet(cds.get());
    grid.ColorSelected = clBlue;
    grid.ColorSelectedBG = clNone;
    grid.SelectedRows().SetRowSelected(1, true);
    // Returns the font colour first and the background second, the reverse of the order in which
    // SetShowColumnProperty takes them below.
    auto cell = [&](int row) {
        TCellFont font;
        TColor bg = clNone;
        bool hl = false;
        grid.GetCellParams(row, 0, font, bg, hl);
        return std::make_pair(font.Color, bg);
    };
    EXPECT_EQ(cell(1).first, clBlue);
    EXPECT_NE(cell(2).first, clBlue);
    // From here the SELECTED rule decides the look of marked rows in place of ColorSelected; row 3
    // is not marked and must not turn pink.
    grid.SetShowColumnProperty("SELECTED", "", 0, kPink, kNavy);
    EXPECT_EQ(cell(1), std::make_pair(kNavy, kPink));
    EXPECT_NE(cell(3).second, kPink);
}
