// Movement of a goods item: running balances and the filtered query text.
#include "goods/Movement.h"

#include <gtest/gtest.h>

namespace {
// The values are, in order: outgoing, shipped, belongs to another card, quantity, group key. The
// three helpers differ only in the flags.
TMoveRow in(int64_t key, TRational q, bool shipped = true) { return {false, shipped, false, q, key}; }
TMoveRow out(int64_t key, TRational q, bool shipped = true) { return {true, shipped, false, q, key}; }
TMoveRow other(int64_t key, TRational q) { return {false, true, true, q, key}; }
// A row without a balance shows as "-", which keeps it apart from a balance of 0.
QString text(const std::optional<TRational>& v) { return v ? v->AsNormString(0, false) : QStringLiteral("-"); }
QStringList texts(const std::vector<std::optional<TRational>>& v)
{
    QStringList r;
    for (const auto& x : v) r << text(x);
    return r;
}
}  // namespace

TEST(MovementBalances, RunningBalancesByGroupAndOverall)
{
    // Opening is asked for the balance before a group's first row and receives that row, so it can
    // answer by direction as well as by key.
    struct Case {
        const char* Name;
        std::vector<TMoveRow> Rows;
        bool Grouped;
        std::function<TRational(const TMoveRow&)> Opening;
        QStringList Expected;
    };
    const auto zero = [](const TMoveRow&) { return TRational(0); };
    // Without grouping the keys are ignored: 10, less 3, less 1/2, plus 4 runs on across keys 1
    // and 2. With grouping a new key starts again from Opening: key 7 opens at 6 and goes to 4 and
    // 3, then key 9 opens at 0 and goes to 5 and 0. The result has one place per input row, so
    // skipped rows still hold theirs.
    const Case cases[] = {
        {"overall from zero", {in(1, 10), out(1, 3), out(2, TRational(1, 2)), in(2, 4)}, false, zero,
         {"10", "7", "6 (1/2)", "10 (1/2)"}},
        // Unshipped rows are listed but move nothing.
        {"unshipped rows keep the balance", {in(1, 10), out(1, 3, false), in(1, 2, false), out(1, 1)}, false, zero,
         {"10", "10", "10", "9"}},
        // A batch group whose first row is an outgoing row opens at the
        // batch's balance before the period; incoming-first groups at 0.
        {"batch opens at its earlier balance",
         {out(7, 2), out(7, 1), in(9, 5), out(9, 5)},
         true,
         [](const TMoveRow& r) { return r.Out && r.Key == 7 ? TRational(6) : TRational(0); },
         {"4", "3", "5", "0"}},
        {"storages restart", {in(1, 3), out(1, 1), out(2, 4), in(2, 1)}, true,
         [](const TMoveRow& r) { return r.Key == 2 ? TRational(10) : TRational(0); }, {"3", "2", "6", "7"}},
        // Rows of earlier cards take no part and get no value.
        {"other cards are skipped", {other(1, 100), in(1, 2), other(1, 5), out(1, 1)}, false, zero, {"-", "2", "-", "1"}},
        {"negative balance", {out(1, 2)}, false, zero, {"-2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(RunningBalances(c.Rows, c.Grouped, c.Opening)), c.Expected) << c.Name;
}

TEST(MovementBalances, TotalsCountShippedRowsOfThisCardOnly)
{
    // Of the five rows two count: 10 in and 3/2 out. The outgoing 4 and the incoming 1 are not
    // shipped, and the 7 belongs to another card.
    const TMoveTotals t = MovementTotals({in(1, 10), out(1, TRational(3, 2)), out(1, 4, false), other(1, 7), in(2, 1, false)});
    EXPECT_EQ(t.In, TRational(10));
    EXPECT_EQ(t.Out, TRational(3, 2));
}

TEST(MovementQuery, ConditionsFollowTheFilters)
{
    TMovementFilter f;
    f.IDGoods = 42;
    TMovementSQL q = BuildMovementSQL(f, true);
    // The statement has two parts with the same filters, and the second part's parameters end in
    // 1. The line break in the expected text keeps :id_goods from matching the start of
    // :id_goods1.
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and ir.id_goods=:id_goods\n")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and ir.id_goods=:id_goods1")));
    // An unset filter leaves no condition behind, and the two parameters counted next are the
    // goods id of either part.
    EXPECT_FALSE(q.SQL.contains(QStringLiteral("date_doc>=")));
    EXPECT_EQ(q.Params.size(), 2);
    EXPECT_TRUE(q.SQLIn.contains(QStringLiteral("get_rational_norm_string(ir.quantity,ir.quantity_dnmr,1,1) as quantity_in_string")));
    // The second argument decides whether the quantity text is asked for with the extra ",1,1"
    // arguments.
    EXPECT_FALSE(BuildMovementSQL(f, false).SQL.contains(QStringLiteral(",1,1)")));

    // The same filter object goes on, so the goods id still applies and the new conditions are
    // added to it.
    f.MinDate = 46000;
    f.IDStorage = 5;
    f.Card = QStringLiteral("12");
    f.Seria = QStringLiteral("50%_A");
    f.SeriaLike = true;
    f.Barcode = QStringLiteral("460");
    q = BuildMovementSQL(f, true);
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and i.date_doc>=:min_date1")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and ir.id_cards = :card\n")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and iir.id_cards = :card1")));
    // The escape clause belongs to the bound value: "50%_A" is sent as "%50\%\_A%", where only the
    // outer percent signs are wildcards. Without the clause the backslashes would not be sure to
    // work as escapes.
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and c.seria like :seria escape '\\'")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and (c.barcode=:barcode1 or c.gtin = :barcode1)")));
    // A "%" or "_" typed into a similar match stands for itself.
    EXPECT_EQ(q.Params.value(QStringLiteral("seria1")).ToString(), QStringLiteral("%50\\%\\_A%"));
    EXPECT_EQ(q.Params.value(QStringLiteral("barcode")).ToString(), QStringLiteral("460"));
}

TEST(MovementQuery, IDListsOfLinkedRows)
{
    // Blanks around a number are dropped, and items that are no number, here "x" and the empty one
    // after the last comma, are left out.
    EXPECT_EQ(MovementIDList(QStringLiteral("12,15, 7,x,")), (QList<int64_t>{12, 15, 7}));
    EXPECT_EQ(MovementFirstID(QStringLiteral("31,2")), 31);
    EXPECT_EQ(MovementFirstID(QStringLiteral("")), 0);
    // Only the first item is looked at: an unreadable one gives 0 and the 5 after it is not tried.
    EXPECT_EQ(MovementFirstID(QStringLiteral("abc,5")), 0);
}
