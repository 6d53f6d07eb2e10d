/*
 * Turns a filter, a list of VAT rates and the pricing rules into the text of one Firebird select,
 * and returns it with its named parameters and order fields; nothing is run here. The inner select
 * "a" joins invoices to their rows, the incoming rows and the cards, and sums them per invoice.
 * The outer select joins the invoice header and the directories to those sums. Lines are gathered
 * in the order of the final text, so a filter must be appended while its own "where" is the open
 * one, and a placeholder in the text must match the name its value is stored under.
 */
#pragma once
// The journal's statement as it was first written: each per-rate column
// computes every row's value and multiplies it by iif(<rate test>,1,0). The
// journal now computes a row's value only in its own rate's column; the
// tests and the register's benchmark run both statements on the same shop
// and compare every row and column.
#include "docs_common/dbtests/CompareStatementRows.h"
#include "docs_out/OutInvoicesListQuery.h"

inline TOutInvoicesListSQL BuildOutInvoicesListSinglePassSQL(const TOutInvoicesListFilter& F, const QList<int>& Rates,
                                                              const TPricingRules& Rules)
{
    // The cast comes before the division because Firebird drops the fraction when it divides
    // integers: 3 over 2 would give 1. A null denominator counts as 1. The text is pasted
    // unbracketed after "price * ", so another term added here would need brackets.
    const QString q = QStringLiteral("cast(ir.quantity as tdbl)/ coalesce(ir.quantity_dnmr,1)");
    constexpr auto refFilter = &DocsListRefFilter;
    TOutInvoicesListSQL R;
    QStringList S;
    auto& P = R.Params;
    // A goods filter, by id or by non-blank text, switches the sale sums from the header's stored
    // columns (i.) to sums over the joined rows (a.). The same flag must also add SUMMARY_PRICE
    // and SUMMARY_NDS to the inner select, or the a. references would name columns that do not
    // exist.
    const bool goodsFilter = F.IDGoods != 0 || !F.GoodsText.trimmed().isEmpty();
    const QString p = goodsFilter ? QStringLiteral("a.") : QStringLiteral("i.");
    // The sold row's rate, ir.nds, is passed along whichever price is summed, the same column that
    // RATE_GROUPS tests below.
    auto vat = [&](TSummaryType k, const QString& price, const QString& nds, const QString& list = QString(),
                   const QString& excl = QString()) {
        return Rules.GetSummarySQL(k, price, q, nds, QStringLiteral("ir.nds"), list, excl);
    };
    QStringList rateValues, groups;
    // The two lists run in parallel; a group whose index lies past the end of rateValues stands
    // for all remaining rates.
    DocsListRateGroups(Rates, rateValues, groups);

    S << QStringLiteral("select a.*,i.*")
      << QStringLiteral(",wb.date_doc as date_doc_waybill,wb.number_doc as number_doc_waybill")
      << QStringLiteral(",wb.id_std_waybills,(select name from std_waybills where id = wb.id_std_waybills) as name_std_waybill");
    S << u',' + Rules.GetMarginSQL(p + QStringLiteral("SUMMARY_PRICE"), QStringLiteral("a.SUMMARY_PRICE_SUP"),
                                   p + QStringLiteral("SUMMARY_NDS"), QStringLiteral("a.SUMMARY_NDS_SUP")) +
             QStringLiteral(" as SUMMARY_MARGIN");
    // A null incoming sum counts as 0 in the surcharge, while nullif makes both percentages null
    // instead of dividing by zero. With a sale of 120 and SUMMARY_PRICE_OUT of 100 the surcharge
    // is 20 and its percent (120/100-1)*100 = 20.
    S << u',' + p + QStringLiteral("SUMMARY_PRICE-coalesce(a.SUMMARY_PRICE_OUT,0) as SUMMARY_SURCHARGE")
      << QStringLiteral(",(") + p + QStringLiteral("SUMMARY_PRICE/nullif(a.SUMMARY_PRICE_OUT,0)-1)*100.00 as SURCHARGE_PERCENT")
      << QStringLiteral(",(") + p + QStringLiteral("SUMMARY_PRICE/nullif(a.SUMMARY_PRICE_SUP,0)-1)*100.00 as PERCENT")
      << QStringLiteral(",coalesce(SUMMARY_NDS_OUT,0)-coalesce(SUMMARY_NDS_SUP,0) as SUMMARY_NDS_DIFF");
    // These names are built again by the inner select's loop, so the prefix, group and suffix must
    // stay the same in both places.
    for (const QString& r : groups)
        S << QStringLiteral(",coalesce(SUMMARY_NDS%1_OUT,0)-coalesce(SUMMARY_NDS%1_SUP,0) as SUMMARY_NDS%1_DIFF").arg(r);
    for (const char* l : {",dr.code as code_doc_reason", ",dr.name as name_doc_reason", ",o.name as name_orgs",
                          ",o.smallname as smallname_orgs", ",s.name as name_storage", ",oc1.name as name_consignee",
                          ",oc1.inn as inn_consignee", ",o.inn as inn_org", ",s.inn as inn_storage",
                          ",ag.name as name_orgs_agent", ",ag.inn as inn_orgs_agent", ",u.name as name_db_user",
                          ",u.inn as inn_db_user", ",oc.date_doc as date_doc_contract",
                          ",oc.number_doc as number_doc_contract", ",oc.date_start as date_start_contract",
                          ",oc.date_end as date_end_contract"})
        S << QString::fromUtf8(l);
    DocsListAdvInfoColumns(S, F.AdvInfoIDs, QStringLiteral("out_invoices"));

    // "first 1" keeps this subquery to a single value when an invoice is on several waybill rows;
    // otherwise the statement would fail, and the outer join relies on one waybill row per
    // invoice.
    S << QStringLiteral("from (select i.id") << QStringLiteral(",count(*) as ROW_CNT")
      << QStringLiteral(",(select first 1 id from waybill_rows where id_out_invoices = i.id) as id_waybill_rows")
      << QStringLiteral(",sum(iir.price * ") + q + QStringLiteral(") as SUMMARY_PRICE_IN")
      << QStringLiteral(",sum(cards.price * ") + q + QStringLiteral(") as SUMMARY_PRICE_SUP")
      << QStringLiteral(",sum(iir.price_out * ") + q + QStringLiteral(") as SUMMARY_PRICE_OUT");
    if (goodsFilter)
        S << QStringLiteral(",sum(ir.price * ") + q + QStringLiteral(") as SUMMARY_PRICE")
          << QStringLiteral(",sum(") + vat(stNDS, QStringLiteral("ir.price"), QStringLiteral("ir.nds")) +
                 QStringLiteral(") as SUMMARY_NDS");
    S << QStringLiteral(",sum(") + vat(stNDS, QStringLiteral("iir.price"), QStringLiteral("iir.nds")) + QStringLiteral(") as SUMMARY_NDS_IN")
      << QStringLiteral(",sum(") + vat(stNDS, QStringLiteral("cards.price"), QStringLiteral("cards.nds")) + QStringLiteral(") as SUMMARY_NDS_SUP")
      << QStringLiteral(",sum(") + vat(stNDS, QStringLiteral("iir.price_out"), QStringLiteral("iir.nds_out")) + QStringLiteral(") as SUMMARY_NDS_OUT");
    const QString all = rateValues.join(u',');
    for (int g = 0; g < groups.size(); ++g) {
        const QString& r = groups[g];
        // A listed rate is chosen by its own values, the remaining group by excluding all listed
        // ones. With rateValues "10" and "20", group 0 gets list "10", group 1 gets list "20", and
        // group 2 gets an empty list and excl "10,20".
        const QString list = g < rateValues.size() ? rateValues[g] : QString();
        const QString excl = g < rateValues.size() ? QString() : all;
        struct Src { const char* Price; const char* Nds; const char* Suffix; };
        const Src srcs[] = {{"ir.price", "ir.nds", ""}, {"iir.price_out", "iir.nds_out", "_OUT"}, {"cards.price", "cards.nds", "_SUP"}};
        for (const Src& s : srcs)
            S << QStringLiteral(",sum(") + vat(stNDS, QString::fromLatin1(s.Price), QString::fromLatin1(s.Nds), list, excl) +
                     QStringLiteral(") as SUMMARY_NDS") + r + QString::fromLatin1(s.Suffix);
        for (const Src& s : srcs)
            S << QStringLiteral(",sum(") + vat(stSummaryFull, QString::fromLatin1(s.Price), QString::fromLatin1(s.Nds), list, excl) +
                     QStringLiteral(") as SUMMARY_GOODS_NDS") + r + QString::fromLatin1(s.Suffix);
        for (const Src& s : srcs)
            S << QStringLiteral(",sum(") + vat(stSummaryNoNDS, QString::fromLatin1(s.Price), QString::fromLatin1(s.Nds), list, excl) +
                     QStringLiteral(") as SUMMARY_GOODS_WO_NDS") + r + QString::fromLatin1(s.Suffix);
    }
    // Which rate groups the document has rows in, one bit per group in the
    // order above: the totals read only those groups.
    if (groups.size() < 63) {
        // Each term is 0 or its own power of two, so adding them works like a bitwise or, and max
        // counts a rate once however many rows have it. With groups 10, 20 and the rest, an
        // invoice with rows at 20 and at an unlisted rate gets 2 + 4 = 6. The size limit keeps the
        // sum within a signed 64-bit integer; with more groups the column is absent.
        QStringList bits;
        for (int g = 0; g < groups.size(); ++g) {
            // Without listed rates the condition becomes 1=1, since "not in ()" is not valid SQL.
            // When rates are listed, a row with a null rate meets neither test and sets no bit.
            const QString cond = g < rateValues.size()
                                     ? QStringLiteral("ir.nds in (") + rateValues[g] + u')'
                                     : (all.isEmpty() ? QStringLiteral("1=1") : QStringLiteral("ir.nds not in (") + all + u')');
            bits << QStringLiteral("max(iif(%1,%2,0))").arg(cond).arg(qint64(1) << g);
        }
        S << QStringLiteral(",cast(") + bits.join(u'+') + QStringLiteral(" as bigint) as RATE_GROUPS");
    }
    // Both branches leave a bracket open that the alias line closes. The condition is pasted as it
    // is, and the goods table is joined further down under the same flag.
    const bool groupsChecked = !F.GoodsGroupsCond.isEmpty();
    if (groupsChecked)
        S << QStringLiteral(",sum(iif( ") + F.GoodsGroupsCond + QStringLiteral(",1,0) * ir.price * ") + q;
    else
        S << QStringLiteral(",cast(0 as TDBL");
    S << QStringLiteral(") as SUMMARY_ADV_GOODS_GROUPS");
    // "distinct" names an incoming invoice once even if several of its rows are linked to this
    // one. Day and month come without leading zeros, as in 5.3.2024. Without the option a "?"
    // keeps the column in the result.
    if (F.ShowGeneratedInInvoices)
        S << QStringLiteral(",(select list(distinct ii1.number_doc || ' от ' || extract(day from ii1.date_doc) || '.' || "
                            "extract(month from ii1.date_doc) || '.' || extract(year from ii1.date_doc), ', ')")
          << QStringLiteral("from in_invoices ii1")
          << QStringLiteral("join in_invoices_rows iir1 on iir1.id_in_invoices = ii1.id")
          << QStringLiteral("join in_invoices_rows_join iirj1 on iirj1.id_in_invoices_rows = iir1.id")
          << QStringLiteral("join out_invoices_rows oir1 on oir1.id = iirj1.id_out_invoices_rows")
          << QStringLiteral("where oir1.id_out_invoices = i.id)");
    else
        S << QStringLiteral(",cast('?' as varchar(1))");
    S << QStringLiteral("as Gen_In_invoices");
    // The inner join leaves out invoices that have no rows; the left joins keep sold rows that
    // have no incoming row or card, whose null prices the sums skip.
    S << QStringLiteral("from out_invoices i") << QStringLiteral("join out_invoices_rows ir on ir.id_out_invoices=i.id")
      << QStringLiteral("left join in_invoices_rows iir on ir.id_in_invoices_rows=iir.id")
      << QStringLiteral("left join cards on iir.id_cards = cards.id");
    if (groupsChecked) S << QStringLiteral("left join goods on ir.id_goods = goods.id");
    // The constant condition lets every optional filter begin with "and".
    S << QStringLiteral("where 1=1");

    // Document filters.
    DocsListCommonFilters(S, P, F, QStringLiteral("out_invoices"));
    if (F.Factura == 1) S << QStringLiteral("and i.number_fact is not null");
    if (F.Factura == 2) S << QStringLiteral("and i.number_fact is  null");
    refFilter(S, P, F.IDConsignee, F.ConsigneeText, F.ConsigneesTree, QStringLiteral("and i.id_orgs_consignee = "),
              QStringLiteral("and exists(select id from orgs where id = i.id_orgs_consignee and name containing "
                             ":p_nm_consignee)"),
              QStringLiteral("p_nm_consignee"));
    // Entry 0 is a null pointer for "no filter"; the range check below keeps it from being read.
    static const char* const nacen[] = {nullptr, "and coalesce(i.discount_percent,0)<>0",
                                        "and coalesce(i.discount_percent,0)>0", "and coalesce(i.discount_percent,0)<0",
                                        "and coalesce(i.discount_percent,0)=0"};
    if (F.FilterNacen >= 1 && F.FilterNacen <= 4) S << QString::fromLatin1(nacen[F.FilterNacen]);
    // Zero means no filter here, so invoices without a discount are selected through FilterNacen 4
    // instead.
    if (F.FilterNacenPerc != 0) {
        S << QStringLiteral("and i.discount_percent = :p_discount_percent");
        P[QStringLiteral("p_discount_percent")] = Variant(F.FilterNacenPerc);
    }
    if (F.UR == 1) S << QStringLiteral("and i.id_orgs is  not  null");
    if (F.UR == 2) S << QStringLiteral("and i.id_orgs is  null");

    // Grouping by the id alone is enough because the header is joined again outside; this outer
    // "i" is a separate alias from the inner one.
    S << QStringLiteral("group by i.id") << QStringLiteral(") a")
      << QStringLiteral("left join out_invoices i on a.id = i.id")
      << QStringLiteral("left join orgs o on o.id = i.id_orgs")
      << QStringLiteral("left join orgs s on s.id = i.id_storage")
      << QStringLiteral("left join orgs ag on ag.id = i.id_orgs_agent")
      << QStringLiteral("left join orgs oc1 on oc1.id = i.id_orgs_consignee")
      << QStringLiteral("left join doc_reasons dr on dr.id = i.id_doc_reasons")
      << QStringLiteral("left join db_users u on u.id = i.id_db_users")
      << QStringLiteral("left join out_orgs_contracts oc on oc.id = i.id_out_orgs_contracts")
      << QStringLiteral("left join waybill_rows wbr on wbr.id = a.id_waybill_rows")
      << QStringLiteral("left join waybills wb on wb.id = wbr.id_waybills") << QStringLiteral("where 1=1");
    // The limits stand in the outer select because they test a finished sum. Zero switches a limit
    // off, and without a goods group condition the tested sum is 0.
    if (F.MinGoodsGroupSummary != 0) {
        S << QStringLiteral("and a.SUMMARY_ADV_GOODS_GROUPS>=:MIN_SUMMARY_ADV_GOODS_GROUPS");
        P[QStringLiteral("MIN_SUMMARY_ADV_GOODS_GROUPS")] = Variant(F.MinGoodsGroupSummary);
    }
    if (F.MaxGoodsGroupSummary != 0) {
        S << QStringLiteral("and a.SUMMARY_ADV_GOODS_GROUPS<=:MAX_SUMMARY_ADV_GOODS_GROUPS");
        P[QStringLiteral("MAX_SUMMARY_ADV_GOODS_GROUPS")] = Variant(F.MaxGoodsGroupSummary);
    }
    // F.Order is the index into this table, so the entries' order and the bound of 16 below must
    // change together. A value outside the range leaves the statement without "order by".
    static const char* const orders[] = {
        "order by date_doc,number_doc", "order by date_doc desc,number_doc desc",
        "order by date_shipping,number_doc", "order by date_shipping desc,number_doc desc",
        "order by number_doc,date_doc", "order by number_doc desc,date_doc desc",
        "order by date_doc,time_doc", "order by date_doc desc,time_doc desc",
        "order by name_doc_reason", "order by a.id", "order by a.id desc", "order by name_storage",
        "order by name_org", "order by i.SUMMARY_PRICE desc", "order by smallname_orgs",
        "order by name_org,number_doc_contract"};
    if (F.Order >= 0 && F.Order < 16) S << QString::fromLatin1(orders[F.Order]);
    R.SQL = S.join(u'\n');
    R.OrderFields = DocsListOrderFields(F.Order, "NAME_ORG");
    return R;
}
