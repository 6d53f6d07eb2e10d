// The register's statement as text: each filter becomes its line with
// parameters, rate columns follow the enumeration with one bucket "X", the
// goods filter moves the sums and their references to the inner query.
#include "docs_in/InInvoicesListQuery.h"
#include "core/Exceptions.h"
#include "goods/PricingRules.h"

#include <gtest/gtest.h>

namespace {
// The pricing rules come from an empty snapshot, so the text depends only on the filter and the
// rates.
TInInvoicesListSQL build(const TInInvoicesListFilter& F, QList<int> Rates = {10, 20})
{
    return BuildInInvoicesListSQL(F, Rates, TPricingRules(TPricingSnapshot()));
}
// Compares the whole line, spaces included: " and i.dt_accepted is  null" is not found if the
// leading or the doubled space is lost. Use contains() where only a fragment matters.
bool hasLine(const QString& sql, const QString& line) { return sql.split(u'\n').contains(line); }
}  // namespace

TEST(InInvoicesListSql, PeriodRatesAndTheWaybillOfTheFirstWaybillRow)
{
    TInInvoicesListFilter f;
    f.MinDate = QDate(2026, 12, 1);
    f.MaxDate = QDate(2026, 12, 7);
    const auto r = build(f);
    // Both bounds are inclusive, so documents dated 1 and 7 December are in the list.
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and i.date_doc>=:p_min_date")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and i.date_doc<=:p_max_date")));
    for (const char* col : {" as SUMMARY_NDS10_OUT", "  as SUMMARY_GOODS_NDS20_SUP", " as SUMMARY_GOODS_WO_NDSX",
                            " as SUMMARY_NDSX_DIFF", " as SUMMARY_NDS20_DIFF", " as SUMMARY_GOODS_NDS10"})
        EXPECT_TRUE(r.SQL.contains(QString::fromLatin1(col))) << col;
    // The rate test is on the sale VAT; "X" takes every other rate.
    EXPECT_TRUE(r.SQL.contains(QStringLiteral("ir.nds_out not in (10,20)")));
    // With no goods filter the sale sum is read from the document header, so the inner query must
    // not compute a column of that name.
    EXPECT_FALSE(r.SQL.contains(QStringLiteral("as SUMMARY_PRICE_OUT")));
    // The waybill is found through the waybill row, not by the row's id.
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("left join waybill_rows wbr on wbr.id = a.id_waybill_rows")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("left join waybills wb on wb.id = wbr.id_waybills")));
    // The order of a filter that sets none; being the end of the statement, it also shows that no
    // condition is appended after it.
    EXPECT_TRUE(r.SQL.endsWith(QStringLiteral("order by date_doc,number_doc")));

    // No bounds, no rates: no period line, only the bucket "X".
    const auto e = build(TInInvoicesListFilter(), {});
    // A bound left unset must drop its whole line, because a parameter named in the text without a
    // value could not be executed.
    EXPECT_FALSE(e.SQL.contains(QStringLiteral(":p_min_date")));
    EXPECT_FALSE(e.SQL.contains(QStringLiteral(":p_max_date")));
    // The bucket "X" stays even with an empty rate list, so the register always has at least one
    // set of rate columns.
    EXPECT_TRUE(e.SQL.contains(QStringLiteral(" as SUMMARY_GOODS_NDSX_OUT")));
    EXPECT_FALSE(e.SQL.contains(QStringLiteral("SUMMARY_NDS10")));
}

TEST(InInvoicesListSql, GoodsFilterQualifiesTheDocumentSums)
{
    TInInvoicesListFilter f;
    // The outer spaces are trimmed before binding; the parameter below holds only the word itself.
    f.GoodsText = QStringLiteral(" аспирин ");
    f.Order = 13;
    const auto r = build(f);
    // The closing bracket before the alias shows that the sum is an expression of the inner query,
    // not a header column.
    EXPECT_TRUE(r.SQL.contains(QStringLiteral(") as SUMMARY_PRICE_OUT")));
    EXPECT_TRUE(r.SQL.contains(QStringLiteral(") as SUMMARY_NDS_OUT")));
    // Sale and supplier sums both come from the inner query here, so the percentage compares the
    // same goods. Sums of 120 and 100 give 20; a supplier sum of 0 becomes NULL through nullif
    // instead of a division error.
    EXPECT_TRUE(r.SQL.contains(QStringLiteral(",(a.SUMMARY_PRICE_OUT/nullif(a.SUMMARY_PRICE_SUP,0)-1)*100.00 as PERCENT")));
    // A missing VAT sum counts as 0; without coalesce one NULL would make the whole difference
    // NULL.
    EXPECT_TRUE(r.SQL.contains(QStringLiteral(",coalesce(a.SUMMARY_NDS_OUT,0)-coalesce(a.SUMMARY_NDS_SUP,0) as SUMMARY_NDS_DIFF")));
    EXPECT_TRUE(hasLine(r.SQL, QStringLiteral("and exists(select id from goods where id=ir.id_goods and name containing :p_goods_name)")));
    EXPECT_EQ(r.Params.value(QStringLiteral("p_goods_name")).ToString(), QStringLiteral("аспирин"));
    // The sort has to follow the moved sums: the same Order = 13 reads a.SUMMARY_PRICE here and
    // i.SUMMARY_PRICE without the goods filter.
    EXPECT_TRUE(r.SQL.endsWith(QStringLiteral("order by a.SUMMARY_PRICE desc")));

    // Without it the header's own sums are used.
    f.GoodsText.clear();
    // Only the goods text has changed since the first build, so the differences below come from it
    // alone. The supplier sum keeps its prefix a. in both forms.
    const auto n = build(f);
    EXPECT_TRUE(n.SQL.contains(QStringLiteral(",(i.SUMMARY_PRICE_OUT/nullif(a.SUMMARY_PRICE_SUP,0)-1)*100.00 as PERCENT")));
    EXPECT_TRUE(n.SQL.endsWith(QStringLiteral("order by i.SUMMARY_PRICE desc")));
}

TEST(InInvoicesListSql, FiltersTable)
{
    // Line is one complete line of the statement. Param is the parameter the filter must bind, or
    // null where the line is a fixed condition, an id or a ready piece of SQL.
    struct Case {
        const char* Name;
        std::function<void(TInInvoicesListFilter&)> Set;
        const char* Line;
        const char* Param;
    };
    // The minimum time applies only to the first day: with 1 January 09:30, a document of 1
    // January 09:00 is left out and one of 2 January 08:00 stays. The interval, by contrast,
    // limits the time of every day. For the additional fields, 1 asks for a true value and 2 for a
    // false one, and the "or" list sits in its own brackets so that it cannot loosen the other
    // conditions.
    const Case cases[] = {
        {"shipping date with time", [](auto& f) { f.MinDate = QDate(2026, 1, 1); f.MinTime = QTime(9, 30); f.ByShippingDate = true; },
         "and (i.date_shipping>:p_min_date or i.date_shipping=:p_min_date   and i.time_doc>=:p_min_time)", "p_min_time"},
        {"interval", [](auto& f) { f.MaxTimeInterval = QTime(18, 0); }, "and i.time_doc<=:p_max_time_interval", "p_max_time_interval"},
        {"user by id", [](auto& f) { f.IDUser = 7; }, "and i.id_db_users=7", nullptr},
        {"manager by name", [](auto& f) { f.AgentText = QStringLiteral("Пет"); },
         "and exists(select id from orgs where id=i.id_orgs_agent and name containing :p_manager_name)", "p_manager_name"},
        {"not in waybills", [](auto& f) { f.WayBillFilter = 2; },
         "and not exists(select first 1 id from waybill_rows where id_in_invoices = i.id)", nullptr},
        {"register", [](auto& f) { f.CashSerialNum = QStringLiteral("' or 1=1"); }, "and i.cash_serial_num = :p_cash_serial_num", "p_cash_serial_num"},
        {"with tax invoice", [](auto& f) { f.Factura = 1; }, "and i.number_fact_orgs is not null", nullptr},
        {"empty request", [](auto& f) { f.InfoPreq = 2; }, "and i.info_preq is  null", nullptr},
        {"finance by name", [](auto& f) { f.FinanceText = QStringLiteral("Бюджет"); },
         "and exists(select id from orgs where id = i.id_orgs_source_of_finance and name containing :nm_sf)", "nm_sf"},
        {"storage tree", [](auto& f) { f.StoragesTree = QStringLiteral("i.id_storage in (1,2)"); }, "and  i.id_storage in (1,2)", nullptr},
        {"storage id wins over the tree", [](auto& f) { f.IDStorage = 5; f.StoragesTree = QStringLiteral("x"); }, "and i.id_storage = 5", nullptr},
        {"consignor", [](auto& f) { f.IDConsignor = 9; }, "and i.id_orgs_consignor = 9", nullptr},
        {"reason by name", [](auto& f) { f.DocReasonText = QStringLiteral("Возврат"); },
         "and exists(select id from doc_reasons where id = i.id_doc_reasons and name containing :p_nm_doc_reason)", "p_nm_doc_reason"},
        {"parent orgs", [](auto& f) { f.ParentOrgsTree = QStringLiteral("id_parent_org in (3)"); },
         "and i.id_storage in (select id from orgs where id_parent_org in (3))", nullptr},
        {"accepted", [](auto& f) { f.Accepted = 1; }, " and i.dt_accepted is  not  null", nullptr},
        {"not accepted", [](auto& f) { f.Accepted = 2; }, " and i.dt_accepted is  null", nullptr},
        {"adv fields joined by or", [](auto& f) { f.AdvFilters = {{4, 1}, {6, 2}}; f.AdvFiltersOr = true; },
         "and (exists(select id from in_invoices_adv_values where id_in_invoices= i.id and id_in_invoices_adv_names=4 and ( fvalue in ('1','True')))"
         " or exists(select id from in_invoices_adv_values where id_in_invoices= i.id and id_in_invoices_adv_names=6 and ( fvalue in ('0','False'))))",
         nullptr},
        {"supplier order", [](auto& f) { f.Order = 15; }, "order by name_orgs,number_doc_contract", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh filter for each case, so a line found in the text comes from the field set here
        // and not from an earlier case.
        TInInvoicesListFilter f;
        c.Set(f);
        const auto r = build(f);
        // A failure prints the whole statement, since a difference in spacing alone is enough to
        // miss the line.
        EXPECT_TRUE(hasLine(r.SQL, QString::fromUtf8(c.Line))) << c.Name << "\n" << r.SQL.toStdString();
        if (c.Param) EXPECT_TRUE(r.Params.contains(QString::fromLatin1(c.Param))) << c.Name;
        // Values never enter the text.
        EXPECT_FALSE(r.SQL.contains(QStringLiteral("1=1'"))) << c.Name;
    }
}

TEST(InInvoicesListSql, BadTimeNamesItsEdit)
{
    // The second argument is the number of the edit the text came from; it matters only for the
    // wording of the error, as the case with 2 below shows.
    EXPECT_EQ(ParseDocsListTime(QStringLiteral("09:05"), 0), QTime(9, 5));
    try {
        ParseDocsListTime(QStringLiteral("25:99"), 2);
        // Reached only if the bad time was accepted without an exception.
        FAIL();
    } catch (const Exception& e) {
        // Only the beginning is compared; the text after "сообщение: " is left open.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Указано уточняющее мин.время в недопустимом формате.\r\nсообщение: ")));
    }
}
