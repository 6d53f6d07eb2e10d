// The journal's statement as text: filters become lines with parameters,
// identifiers are written as numbers, per-rate columns follow the rates with
// one "X" group, the goods filter switches the margin to the row sums.
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "docs_out/OutInvoicesListQuery.h"

#include <gtest/gtest.h>

namespace {
// The empty pricing snapshot keeps stored settings out of the statement, so the text depends on
// the filter and the rates alone. Rates 10 and 20 are used unless a test passes its own.
TOutInvoicesListSQL build(const TOutInvoicesListFilter& F, QList<int> Rates = {10, 20})
{
    return BuildOutInvoicesListSQL(F, Rates, TPricingRules(TPricingSnapshot()));
}
// Compares a whole line, so extra spaces inside an expected line matter. Where only a fragment
// counts, the tests use contains instead.
bool hasLine(const QString& sql, const QString& line) { return sql.split(u'\n').contains(line); }
}  // namespace

// Both bounds belong to the period. The dates travel as parameters and never as text in the
// statement, and the columns follow the rates that were passed in.
TEST(OutInvoicesListSql, PlainPeriodBindsDatesAndListsRateColumns)
{
    TOutInvoicesListFilter f;
    f.MinDate = QDate(2026, 12, 1);
    f.MaxDate = QDate(2026, 12, 7);
    const auto r = build(f);
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and i.date_doc>=:p_min_date")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and i.date_doc<=:p_max_date")));
    EXPECT_EQ(DateTimeToQDate(r.Params.value(QStringLiteral("p_min_date")).ToDateTime()), QDate(2026, 12, 1));
    for (const char* col : {" as SUMMARY_NDS10", " as SUMMARY_GOODS_NDS20_SUP", " as SUMMARY_GOODS_WO_NDSX_OUT",
                            " as SUMMARY_NDSX_DIFF", " as SUMMARY_NDS20_DIFF"})
        EXPECT_TRUE(r.SQL.contains(QString::fromLatin1(col))) << col;
    // 18 is not among the rates, so it gets no column of its own; rows at that rate fall into the
    // "X" group.
    EXPECT_FALSE(r.SQL.contains(QStringLiteral("SUMMARY_NDS18")));
    // The "X" group excludes the listed rates.
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("iif(ir.nds not in (10,20),cast(")));
    // Each rate group adds its own bit once per invoice: 10 gives 1, 20 gives 2, other rates give
    // 4. An invoice with rows at 10 and at 0 gets 1 + 0 + 4 = 5. The max keeps several rows of one
    // rate from adding the bit twice.
    EXPECT_TRUE(r.SQL.contains(QStringLiteral(",cast(max(iif(ir.nds in (10),1,0))+max(iif(ir.nds in (20),2,0))+"
                                              "max(iif(ir.nds not in (10,20),4,0)) as bigint) as RATE_GROUPS")));
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("i.SUMMARY_PRICE-coalesce(a.SUMMARY_PRICE_OUT,0) as SUMMARY_SURCHARGE")));
    EXPECT_TRUE(r.SQL.endsWith(QStringLiteral("order by date_doc,number_doc")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral(",cast('?' as varchar(1))")));
}

TEST(OutInvoicesListSql, ANegativeRateGetsAColumnNameFirebirdAccepts)
{
    // A minus sign is not allowed in an unquoted column name, so -100 is written as M100 there.
    // The conditions still need the real number, and "not in" has to list it as well, or its rows
    // would be counted twice.
    const auto r = build(TOutInvoicesListFilter(), {0, 20, -100});
    EXPECT_TRUE(r.SQL.contains(QStringLiteral(" as SUMMARY_GOODS_NDSM100_SUP")));
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("iif(ir.nds in (-100),cast(")));
    EXPECT_FALSE(r.SQL.contains(QStringLiteral("NDS-100")));
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("iif(ir.nds not in (0,20,-100),cast(")));
}

TEST(OutInvoicesListSql, TimesShippingDateAndEmptyBounds)
{
    // A start time applies to the first day only. With 1 December at 09:30, an invoice of 2
    // December at 08:00 passes, while one of 1 December at 08:00 does not.
    TOutInvoicesListFilter f;
    f.MinDate = QDate(2026, 12, 1);
    f.MinTime = QTime(9, 30);
    // Moves the date comparison to date_shipping; the time is still taken from time_doc.
    f.ByShippingDate = true;
    // Unlike the start time, this bound limits the hour on each day and stands as a condition of
    // its own.
    f.MaxTimeInterval = QTime(18, 0);
    const auto r = build(f);
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral(
                                   "and (i.date_shipping>:p_min_date or i.date_shipping=:p_min_date   and i.time_doc>=:p_min_time)")));
    // Without a last date there must be neither a condition nor a parameter: a bound parameter
    // that the text does not use would not match the statement.
    EXPECT_FALSE(r.SQL.contains(QStringLiteral(":p_max_date")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and i.time_doc<=:p_max_time_interval")));
    EXPECT_EQ(DateTimeToQDateTime(r.Params.value(QStringLiteral("p_min_time")).ToDateTime()).time(), QTime(9, 30));
    EXPECT_FALSE(r.Params.contains(QStringLiteral("p_max_date")));
}

TEST(OutInvoicesListSql, ReferenceFiltersUseIDsParametersOrTrees)
{
    TOutInvoicesListFilter f;
    // A picked id is written as a number into the statement, and the condition of the tree is then
    // left out altogether.
    f.IDStorage = 42;
    f.StoragesTree = QStringLiteral("i.id_storage in (1,2)");  // a picked element wins over the tree
    // The text contains a quote and SQL words. It must arrive in the parameter unchanged apart
    // from the outer spaces, and none of it may appear in the statement.
    f.OrgText = QStringLiteral("  Ромашка'; drop table orgs; --  ");
    f.ConsigneesTree = QStringLiteral("i.id_orgs_consignee in (7)");
    f.IDUser = 3;
    // The serial number has a quote too, so it must likewise stay out of the statement text.
    f.CashSerialNum = QStringLiteral("0001'x");
    // The numbers select fixed conditions: 2 keeps invoices with a discount above zero, UR 1 keeps
    // those with an organisation, and Order 12 sorts by its name.
    f.FilterNacen = 2;
    f.UR = 1;
    f.Order = 12;
    const auto r = build(f);
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and i.id_storage = 42")));
    EXPECT_FALSE(r.SQL.contains(QStringLiteral("i.id_storage in (1,2)")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and exists(select id from orgs where id = i.id_orgs and  name containing :p_nm_org)")));
    EXPECT_EQ(r.Params.value(QStringLiteral("p_nm_org")).ToString(), QStringLiteral("Ромашка'; drop table orgs; --"));
    EXPECT_FALSE(r.SQL.contains(QStringLiteral("drop table")));
    EXPECT_FALSE(r.SQL.contains(QStringLiteral("0001'x")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and  i.id_orgs_consignee in (7)")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and i.id_db_users=3")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and coalesce(i.discount_percent,0)>0")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and i.id_orgs is  not  null")));
    EXPECT_TRUE(r.SQL.endsWith(QStringLiteral("order by name_org")));
}

TEST(OutInvoicesListSql, GoodsFilterSwitchesTheMarginToTheRowSums)
{
    TOutInvoicesListFilter f;
    // Once rows are filtered by goods, the invoice total in i.SUMMARY_PRICE would still include
    // the other goods. Sale and cost must then both come from the row sums in a, or the margin
    // would compare different sets of rows.
    f.GoodsText = QStringLiteral("аспирин");
    const auto r = build(f);
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and exists(select id from goods where id=ir.id_goods and name containing :p_goods_name)")));
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("a.SUMMARY_PRICE-coalesce(a.SUMMARY_PRICE_OUT,0) as SUMMARY_SURCHARGE")));
    EXPECT_TRUE(r.SQL.contains(QStringLiteral(") as SUMMARY_PRICE\n")));
}

TEST(OutInvoicesListSql, AdditionalInfoListsAndGroupSums)
{
    TOutInvoicesListFilter f;
    // Each pair is an additional-info id and the wanted state: 1 accepts '1' or 'True', 2 accepts
    // '0' or 'False'. The next setting joins the conditions with "or".
    f.AdvFilters = {{5, 1}, {6, 2}};
    f.AdvFiltersOr = true;
    f.AdvInfoIDs = {5, 6};
    // This condition refers to the goods table, so the join on goods has to be added with it. The
    // minimum sum is compared through a parameter.
    f.GoodsGroupsCond = QStringLiteral("goods.id in (1)");
    f.MinGoodsGroupSummary = 100;
    f.ShowGeneratedInInvoices = true;
    const auto r = build(f);
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("id_out_invoices_adv_names=5 and ( fvalue in ('1','True'))) or exists(")));
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("id_out_invoices_adv_names=6 and ( fvalue in ('0','False'))))")));
    EXPECT_TRUE(r.SQL.contains(QStringLiteral(") as AdvInfo6")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("left join goods on ir.id_goods = goods.id")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and a.SUMMARY_ADV_GOODS_GROUPS>=:MIN_SUMMARY_ADV_GOODS_GROUPS")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("from in_invoices ii1")));
}

TEST(OutInvoicesListSql, BadTimesGiveTheirOwnTexts)
{
    EXPECT_EQ(ParseOutListTime(QStringLiteral("09:05"), 0), QTime(9, 5));
    // The position in this list is the second argument of ParseOutListTime, so texts and indexes
    // must stay in step.
    const char* const expected[] = {"Указано мин.время", "Указано макс.время", "Указано уточняющее мин.время",
                                    "Указано уточняющее макс.время"};
    // An edit mask left blank is bad input here, not a missing bound. Only the beginning of the
    // message is compared, since the part after it comes from the parsing error.
    for (int i = 0; i < 4; ++i) {
        try {
            ParseOutListTime(QStringLiteral("  :  "), i);
            ADD_FAILURE() << i;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(expected[i]) +
                                               QStringLiteral(" в недопустимом формате.\r\nсообщение: ")))
                << e.Message().toStdString();
        }
    }
}
