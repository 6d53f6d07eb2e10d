/*
 * Builds the text and parameters of one SELECT that lists invoices with sums split by tax rate. An
 * inner query groups the filtered invoice rows by invoice and computes the totals and the per-rate
 * sums. The outer query joins the header and the directories to it and derives margin, percent and
 * tax differences from those sums. Text pieces gather in one string list and bound values in the
 * result's Params, both passed to the same filter helpers so that they stay in step. The ordering
 * clause comes last, chosen by number.
 */
#pragma once
// The register's statement as it was first written: each per-rate column
// computes every row's value and multiplies it by iif(<rate test>,1,0). The
// register now computes a row's value only in its own rate's column; the
// tests and the register's benchmark run both statements on the same shop
// and compare every row and column.
#include "docs_common/dbtests/CompareStatementRows.h"
#include "docs_in/InInvoicesListQuery.h"
#include "goods/PricingRules.h"

inline TInInvoicesListSQL BuildInInvoicesListSinglePassSQL(const TInInvoicesListFilter& F, const QList<int>& Rates,
                                                            const TPricingRules& Rules)
{
    // A row's quantity is a fraction: 3 with denominator 10 counts as 0.3, and a null denominator
    // counts as 1. The cast applies to the numerator, so the division is done in the cast's type.
    const QString q = QStringLiteral("cast(ir.quantity as tdbl)/ coalesce(ir.quantity_dnmr,1)");
    TInInvoicesListSQL R;
    QStringList S;
    auto& P = R.Params;
    const bool goodsFilter = F.HasGoodsFilter();
    // With the goods filter the inner query recomputes the document's own
    // sums over that goods' rows: every reference names the inner ones.
    const QString p = goodsFilter ? QStringLiteral("a.") : QStringLiteral("i.");
    // Yields one select-list item with its leading comma, so it can be appended after any earlier
    // column. The outgoing rate ir.nds_out is passed to the rules for every price, including the
    // purchase ones. Totals leave both list and excl out; a per-rate column gives one of them.
    auto sum = [&](TSummaryType k, const QString& price, const QString& nds, const QString& list = QString(),
                   const QString& excl = QString()) {
        return QStringLiteral(",sum(") + Rules.GetSummarySQL(k, price, q, nds, QStringLiteral("ir.nds_out"), list, excl) +
               u')';
    };
    QStringList rateValues, groups;
    // The two lists run in parallel: groups[g] is the column name part for rateValues[g]. A group
    // past the end of rateValues has no rate of its own and is handled as the bucket for the rest.
    DocsListRateGroups(Rates, rateValues, groups);

    S << QStringLiteral("select a.*,i.*")
      << QStringLiteral(",wb.date_doc as date_doc_waybill,wb.number_doc as number_doc_waybill")
      << QStringLiteral(",wb.id_std_waybills,(select name from std_waybills where id = wb.id_std_waybills) as name_std_waybill");
    S << u',' + Rules.GetMarginSQL(p + QStringLiteral("SUMMARY_PRICE_OUT"), QStringLiteral("a.SUMMARY_PRICE_SUP"),
                                   p + QStringLiteral("SUMMARY_NDS_OUT"), QStringLiteral("a.SUMMARY_NDS_SUP")) +
             QStringLiteral(" as SUMMARY_MARGIN");
    // Sums of 120 out and 100 purchased give 20.00. A zero purchase sum becomes null through
    // nullif, so the percent is null instead of a division by zero.
    S << QStringLiteral(",(") + p + QStringLiteral("SUMMARY_PRICE_OUT/nullif(a.SUMMARY_PRICE_SUP,0)-1)*100.00 as PERCENT");
    S << QStringLiteral(",coalesce(") + p + QStringLiteral("SUMMARY_NDS_OUT,0)-coalesce(a.SUMMARY_NDS_SUP,0) as SUMMARY_NDS_DIFF");
    // One arg call fills every %1 in the string, so group X yields SUMMARY_NDSX_DIFF from
    // SUMMARY_NDSX_OUT and SUMMARY_NDSX_SUP. A missing sum counts as 0.
    for (const QString& r : groups)
        S << QStringLiteral(",coalesce(SUMMARY_NDS%1_OUT,0)-coalesce(SUMMARY_NDS%1_SUP,0) as SUMMARY_NDS%1_DIFF").arg(r);
    for (const char* l : {",dr.code as code_doc_reason", ",dr.name as name_doc_reason", ",o.name as name_orgs",
                          ",o.smallname as smallname_orgs", ",s.name as name_storage", ",oc1.name as name_consignor",
                          ",oc1.inn as inn_consignor", ",o.inn as inn_org", ",s.inn as inn_storage",
                          ",ag.name as name_orgs_agent", ",ag.inn as inn_orgs_agent",
                          ",sf.name as name_source_of_finance", ",sf.inn as inn_source_of_finance",
                          ",u.name as name_db_user", ",u.inn as inn_db_user", ",oc.date_doc as date_doc_contract",
                          ",oc.number_doc as number_doc_contract", ",oc.date_start as date_start_contract",
                          ",oc.date_end as date_end_contract"})
        S << QString::fromUtf8(l);
    DocsListAdvInfoColumns(S, F.AdvInfoIDs, QStringLiteral("in_invoices"));

    // The sums of every invoice, grouped inside.
    S << QStringLiteral("from (select i.id") << QStringLiteral(",count(*) as ROW_CNT")
      << QStringLiteral(",(select first 1 id from waybill_rows where id_in_invoices = i.id) as id_waybill_rows")
      << QStringLiteral(",sum(cards.price * ") + q + QStringLiteral(") as SUMMARY_PRICE_SUP");
    // These four aliases exist in "a" only under the goods filter, which is why the prefix p
    // switches between a. and i. together with this condition.
    if (goodsFilter)
        S << QStringLiteral(",sum(ir.price * ") + q + QStringLiteral(") as SUMMARY_PRICE")
          << QStringLiteral(",sum(ir.price_out * ") + q + QStringLiteral(") as SUMMARY_PRICE_OUT")
          << sum(stNDS, QStringLiteral("ir.price"), QStringLiteral("ir.nds")) + QStringLiteral(" as SUMMARY_NDS")
          << sum(stNDS, QStringLiteral("ir.price_out"), QStringLiteral("ir.nds_out")) + QStringLiteral(" as SUMMARY_NDS_OUT");
    S << sum(stNDS, QStringLiteral("cards.price"), QStringLiteral("cards.nds")) + QStringLiteral(" as SUMMARY_NDS_SUP");
    const QString all = rateValues.join(u',');
    struct Src { const char* Price; const char* Nds; const char* Suffix; };
    // Each source pairs a price with its own tax column; the suffix ends the alias, and the outer
    // query reads the _OUT and _SUP names back.
    const Src srcs[] = {{"ir.price", "ir.nds", ""}, {"ir.price_out", "ir.nds_out", "_OUT"}, {"cards.price", "cards.nds", "_SUP"}};
    // With rates 10 and 20 and a third group, g = 0 tests for 10, g = 1 for 20, and g = 2 gets no
    // list but excludes "10,20".
    for (int g = 0; g < groups.size(); ++g) {
        const QString& r = groups[g];
        const QString list = g < rateValues.size() ? rateValues[g] : QString();
        // The bucket "X": every rate outside the enumeration (all rows when it is empty).
        const QString excl = g < rateValues.size() ? QString() : all;
        // Three kinds over three sources make nine columns for a group. The suffix test below only
        // widens the space before "as" for _SUP, which does not change the result.
        const std::pair<TSummaryType, const char*> kinds[] = {
            {stNDS, "SUMMARY_NDS"}, {stSummaryFull, "SUMMARY_GOODS_NDS"}, {stSummaryNoNDS, "SUMMARY_GOODS_WO_NDS"}};
        for (const auto& [kind, name] : kinds)
            for (const Src& s : srcs)
                S << sum(kind, QString::fromLatin1(s.Price), QString::fromLatin1(s.Nds), list, excl) +
                         (s.Suffix[0] == '_' && s.Suffix[1] == 'S' ? QStringLiteral("  as ") : QStringLiteral(" as ")) +
                         QString::fromLatin1(name) + r + QString::fromLatin1(s.Suffix);
    }
    // The inner join to the rows drops an invoice that has none, while a row without a card still
    // counts in ROW_CNT and adds nothing to the cards sums. The 1=1 lets every filter start with
    // "and".
    S << QStringLiteral("from in_invoices i") << QStringLiteral("join in_invoices_rows ir on ir.id_in_invoices=i.id")
      << QStringLiteral("left join cards on ir.id_cards = cards.id") << QStringLiteral("where 1=1");

    DocsListCommonFilters(S, P, F, QStringLiteral("in_invoices"));
    // Both this filter and Accepted use 1 for "present" and 2 for "absent"; other values add no
    // condition.
    if (F.Factura == 1) S << QStringLiteral("and i.number_fact_orgs is not null");
    if (F.Factura == 2) S << QStringLiteral("and i.number_fact_orgs is  null");
    DocsListRefFilter(S, P, F.IDFinance, F.FinanceText, QString(), QStringLiteral("and i.id_orgs_source_of_finance = "),
                      QStringLiteral("and exists(select id from orgs where id = i.id_orgs_source_of_finance and name containing :nm_sf)"),
                      QStringLiteral("nm_sf"));
    DocsListRefFilter(S, P, F.IDConsignor, F.ConsignorText, F.ConsignorsTree, QStringLiteral("and i.id_orgs_consignor = "),
                      QStringLiteral("and exists(select id from orgs where id = i.id_orgs_consignor and name containing "
                                     ":p_nm_consignor)"),
                      QStringLiteral("p_nm_consignor"));
    if (F.Accepted == 1) S << QStringLiteral(" and i.dt_accepted is  not  null");
    if (F.Accepted == 2) S << QStringLiteral(" and i.dt_accepted is  null");

    // Grouping closes before the directories are joined, so they cannot multiply the summed rows.
    // Left joins keep an invoice whose reference is null.
    S << QStringLiteral("group by i.id") << QStringLiteral(") a")
      << QStringLiteral("left join in_invoices i on a.id = i.id")
      << QStringLiteral("left join orgs o on o.id = i.id_orgs")
      << QStringLiteral("left join orgs s on s.id = i.id_storage")
      << QStringLiteral("left join orgs ag on ag.id = i.id_orgs_agent")
      << QStringLiteral("left join orgs oc1 on oc1.id = i.id_orgs_consignor")
      << QStringLiteral("left join doc_reasons dr on dr.id = i.id_doc_reasons")
      << QStringLiteral("left join db_users u on u.id = i.id_db_users")
      << QStringLiteral("left join in_orgs_contracts oc on oc.id = i.id_in_orgs_contracts")
      // The first waybill row found leads to its waybill.
      << QStringLiteral("left join waybill_rows wbr on wbr.id = a.id_waybill_rows")
      << QStringLiteral("left join waybills wb on wb.id = wbr.id_waybills")
      << QStringLiteral("left join orgs sf on sf.id = i.id_orgs_source_of_finance");
    // The position in this array is the value of F.Order, so entries must not be moved. Ids are
    // qualified because both a and i have one.
    const QString orders[] = {
        QStringLiteral("order by date_doc,number_doc"), QStringLiteral("order by date_doc desc,number_doc desc"),
        QStringLiteral("order by date_shipping,number_doc"), QStringLiteral("order by date_shipping desc,number_doc desc"),
        QStringLiteral("order by number_doc,date_doc"), QStringLiteral("order by number_doc desc,date_doc desc"),
        QStringLiteral("order by date_doc,time_doc"), QStringLiteral("order by date_doc desc,time_doc desc"),
        QStringLiteral("order by name_doc_reason"), QStringLiteral("order by a.id"), QStringLiteral("order by a.id desc"),
        QStringLiteral("order by name_storage"), QStringLiteral("order by name_orgs"),
        QStringLiteral("order by ") + p + QStringLiteral("SUMMARY_PRICE desc"), QStringLiteral("order by smallname_orgs"),
        QStringLiteral("order by name_orgs,number_doc_contract")};
    // A number outside 0 to 15 adds no ordering, leaving the row order to the server.
    if (F.Order >= 0 && F.Order < 16) S << orders[F.Order];
    R.SQL = S.join(u'\n');
    R.OrderFields = DocsListOrderFields(F.Order, "NAME_ORGS");
    return R;
}
