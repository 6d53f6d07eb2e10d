// The statement of unbound sales and the plan of a binding.
#include "docs_out/UnboundSales.h"

#include <gtest/gtest.h>

// The lines are compared whole, so the odd double blank before the reasons condition counts. The
// storage text must arrive trimmed and as a parameter, quote included.
TEST(UnboundSalesRules, StatementFiltersByStorageReasonsAndDates)
{
    TUnboundSalesFilter f;
    f.StorageText = QStringLiteral(" Аптека' or 1=1 ");
    f.ReasonsTree = QStringLiteral("i.id_doc_reasons in (4)");
    f.MinDate = QDate(2026, 12, 1);
    auto r = BuildUnboundSalesSQL(f);
    const QStringList lines = r.SQL.split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("where ir.id_in_invoices_rows is null")));
    EXPECT_TRUE(lines.contains(QStringLiteral("and i.id_storage in (select id from orgs where name containing :name_storage)")));
    EXPECT_EQ(r.Params.value(QStringLiteral("name_storage")).ToString(), QStringLiteral("Аптека' or 1=1"));
    EXPECT_TRUE(lines.contains(QStringLiteral("and  i.id_doc_reasons in (4)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("and i.date_doc >= :MIN_DATE")));
    // MaxDate is not set, so neither its condition nor its parameter may appear.
    EXPECT_FALSE(r.SQL.contains(QStringLiteral(":MAX_DATE")));
    EXPECT_TRUE(r.SQL.endsWith(QStringLiteral("order by i.date_doc desc")));
    // StorageText is still filled: a chosen storage id must win and drop the name parameter.
    f.IDStorage = 7;
    r = BuildUnboundSalesSQL(f);
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("and i.id_storage = :ID_STORAGE")));
    EXPECT_FALSE(r.Params.contains(QStringLiteral("name_storage")));
}

// A question is due only if the card holds less than the sale needs; a balance of 0 or below has
// its own wording. The share stays the full quantity even on a shortage (5 of 3 gives 5), and a
// negative quantity gives 0 without a question.
TEST(UnboundSalesRules, PlanAsksOnlyOnAShortage)
{
    struct Case { TRational Q, B; bool Ask; TRational Share; const char* Word; };
    const Case cases[] = {
        {TRational(5), TRational(3), true, TRational(5), "меньше требуемого"},
        {TRational(5), TRational(0), true, TRational(5), "нулевой"},
        {TRational(5), TRational(-2), true, TRational(5), "нулевой"},
        {TRational(3), TRational(8), false, TRational(3), nullptr},
        {TRational(-1), TRational(8), false, TRational(0), nullptr},
    };
    for (const Case& c : cases) {
        const TBindPlan p = PlanBinding(c.Q, c.B);
        EXPECT_EQ(p.Ask, c.Ask);
        EXPECT_EQ(p.Share, c.Share);
        // Cases without a question have no wording to check.
        if (c.Word) EXPECT_TRUE(BindingQuestion(p).startsWith(QStringLiteral("Остаток на карте ") + QString::fromUtf8(c.Word) + u'!'));
    }
}
