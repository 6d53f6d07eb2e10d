/*
 * Turns a filter record into one Firebird select that groups sold goods by the chosen dimensions,
 * and runs it in a thread that totals and numbers the resulting rows. The SQL has two levels: an
 * inner grouped select over the outgoing rows computes the sums, and an outer one adds names,
 * averages, balances and the sort. A single test, Detailed, decides for each dimension whether its
 * columns are selected and grouped or replaced by typed nulls, so the result has the same
 * dimension columns whatever is checked. The thread then works row by row, and writes the count of
 * distinct goods only after the last row is known.
 */
#include "docs_out/OutSummaryGoodsQuery.h"

#include "core/Exceptions.h"
#include "datamodule/SqlFragments.h"
#include "db/FbClient.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"

#include <climits>
#include <cmath>

namespace {

// Decodes as UTF-8 because the literals passed here include Cyrillic captions and SQL text, which
// a Latin-1 conversion would garble.
QString S(const char* Text) { return QString::fromUtf8(Text); }

}  // namespace

const QStringList& OutSummaryDetailCaptions()
{
    // The position is the enum value, so a new detail needs an entry at the same place here, in
    // the keys and in TOutSummaryDetail. For example, index 9 is sdKart, the cards caption here
    // and "detailkart" in the keys.
    static const QStringList items = {
        S("Цены продаж"), S("Цены закупки"), S("Цены реестра"), S("Цены производителей"), S("Ставки НДС"),
        S("Производители"), S("Основания приходов"), S("Штрихкоды"), S("Поставщики"), S("Карточки и их атрибуты"),
        S("Контрагенты"), S("Грузополучатели"), S("Склады"), S("Основания"), S("Пользователи"),
        S("Договоры с покупателями"), S("По полю \"заявка\""), S("% надбавки/скидки в шапке расходного документа")};
    return items;
}

const QStringList& OutSummaryDetailKeys()
{
    static const QStringList keys = {
        S("detailcena"),      S("detailcenain"),    S("detailPriceRegistry"), S("detailPriceFirst"),
        S("detailNDS"),       S("detailproducer"),  S("detailpostosnov"),     S("detailbarcodes"),
        S("detailpost"),      S("detailkart"),      S("detailagent"),         S("detailagent2"),
        S("detailsklad"),     S("detailosnov"),     S("detailusers"),         S("detaildogovor"),
        S("detailinfopreq"),  S("detailplusminus")};
    return keys;
}

const QStringList& OutSummaryOrderItems()
{
    // The index chosen here is used as TOutSummaryGoodsFilter::Order and picks the entry at the
    // same index of the orders array in BuildOutSummaryGoodsSQL, so both lists must change
    // together.
    static const QStringList items = {S("Код"),           S("Наименование"),  S("Количество (по убыв.)"),
                                      S("На сумму (по убыв.)"), S("МНН"), S("Производитель"),
                                      S("Склад,Наименование товара")};
    return items;
}

// Answers whether a dimension splits the groups. The builder asks it for the outer columns, the
// inner columns and the grouping alike, which keeps the three in step.
bool TOutSummaryGoodsFilter::Detailed(TOutSummaryDetail D) const
{
    if (FullDetail || Detail[D]) return true;
    switch (D) {
    case sdCenaIn:
    case sdPriceRegistry:
    case sdPriceFirst:
    case sdNDS:
    case sdProducer:
    case sdPostOsnov:
    case sdPost: return Detail[sdKart];
    // Asks Detailed again rather than reading Detail[sdPostOsnov], so the implication chains: with
    // only sdKart checked, sdPostOsnov is true through the case above, and therefore sdBarcodes is
    // true as well.
    case sdBarcodes: return Detailed(sdPostOsnov);
    default: return false;
    }
}

const QStringList& OutSummaryABCFieldNames()
{
    // ABCNEW must stay last: AddABCFields makes the last name a string field and the others
    // floating point ones.
    static const QStringList names = {S("PartAmount"),  S("PartSumm"),  S("PartMargin"),
                                      S("CoeffAmount"), S("CoeffSumm"), S("CoeffMargin"),
                                      S("FullCoeff"),   S("IncreasingCoeff"), S("ABCNEW")};
    return names;
}

// Appends the query text line by line in the order it is read, with one exception: the nulls of
// undetailed dimensions are collected during the inner select and inserted into the outer one at
// the end. Any new dimension needs matching entries in the outer names, the inner select and the
// grouping.
TOutSummaryGoodsSQL BuildOutSummaryGoodsSQL(const TOutSummaryGoodsFilter& F, const TPricingRules& Rules,
                                            const QString& GoodsGroupColumns)
{
    TOutSummaryGoodsSQL Q;
    QStringList& L = Q.Lines;
    auto D = [&](TOutSummaryDetail d) { return F.Detailed(d); };
    // Quantities are stored as a numerator and a denominator, and a missing denominator counts as
    // 1, so 1 with denominator 3 is a third of a unit. With Payment on, the quantity is that of
    // the payment join instead of the whole outgoing row.
    const QString qty = F.Payment ? S("(cast(ipj.quantity as tdbl)/coalesce(ipj.quantity_dnmr,1))")
                                  : S("(cast(oir.quantity as tdbl)/coalesce(oir.quantity_dnmr,1))");
    // Uses the same qty expression as the plain sums, so the tax sums follow the payment basis
    // too.
    auto vat = [&](const QString& price, const QString& rate) {
        return Rules.GetSummarySQL(stNDS, price, qty, rate, QString());
    };
    const bool batch = D(sdKart);

    // ---- outer select
    // The rows are numbered and their goods counted by the thread while it
    // copies them: a window over the whole result would buffer every wide
    // row once more before the final sort.
    L << S("select cast(null as bigint) as IDPRIMARY") << S(",cast(null as bigint) as CNT_ID_GOODS") << S(",a.*");
    // The typed Nulls of the undetailed dimensions go here rather than into
    // the grouped select, so that the rows sorted at the end stay narrow.
    const qsizetype undetailedAt = L.size();
    // Goods attributes come from a join on the grouped ID, so they need no place in the group by
    // list.
    L << S(",goods.name as NAME_GOODS,goods.code as CODE_GOODS,goods.units as UNITS_GOODS,goods.article as "
           "ARTICLE_GOODS,GOODS.MNN as MNN_GOODS,GOODS.ISLIVENEED as ISLIVENEED_GOODS,GOODS.ISNARCOTIC as "
           "ISNARCOTIC_GOODS,goods.ISRECEPTED as ISRECEPTED_GOODS,goods.ISNEEDRECEPT as "
           "ISNEEDRECEPT_GOODS,GOODS.isfloatbarcode as ISFLOATBARCODE_GOODS");
    L << QLatin1Char(',') +
             Rules.GetMarginSQL(S("SUMMARY"), S("SUMMARY_SUP"), S("SUMMARY_NDS"), S("SUMMARY_NDS_SUP")) +
             S(" as SUMMARY_MARGIN");
    // A markup over the supplier sum: 120 sold against 100 bought gives (120/100-1)*100 = 20. A
    // zero supplier sum becomes null through nullif, so the percent is null instead of a division
    // error.
    L << S(",(SUMMARY/nullif(SUMMARY_SUP,0)-1)*100 as PERCENT")
      << S(",coalesce(SUMMARY_NDS,0)-coalesce(SUMMARY_NDS_SUP,0) as SUMMARY_NDS_DIFF");
    // The average is weighted by quantity: 10 units at 5 and 30 units at 7 give 260/40 = 6.5, not
    // 6. With sdCena on, the inner select already delivers PRICE through a.*, and a second column
    // of that name must not appear.
    if (!D(sdCena)) L << S(",SUMMARY / nullif(QUANTITY_DBL,0) as PRICE");
    if (!D(sdCenaIn))
        L << S(",SUMMARY_IN / nullif(QUANTITY_DBL,0) as PRICE_IN,SUMMARY_SUP / nullif(QUANTITY_DBL,0) as PRICE_SUP");
    // The daily figures divide by the days between the first and last document of the group
    // itself, not by the filter period. The +1 counts both end days and keeps a single-day group
    // from dividing by zero: documents from the 1st to the 10th span 9+1 = 10 days, so a sum of
    // 1000 gives 100 a day and 3000 for the 30-day forecast.
    L << S(",coalesce(SUMMARY,0)-coalesce(SUMMARY_OUT,0) as DISCOUNT_SUMMARY")
      << S(",(cast(coalesce(SUMMARY_OUT,0) as TDBL)/nullif(SUMMARY,0)-1)*100 as DISCOUNT_PERCENT_AVG")
      << S(",SUMMARY / (DATEDIFF(DAY from MIN_DATE to MAX_DATE)+1) as SUMMARY_PDAY")
      << S(",SUMMARY_SUP / (DATEDIFF(DAY from MIN_DATE to MAX_DATE)+1) as SUMMARY_SUP_PDAY")
      << S(",SUMMARY / (DATEDIFF(DAY from MIN_DATE to MAX_DATE)+1) * 30 as SUMMARY_FORECASTOFMONTH")
      << S(",SUMMARY_SUP / (DATEDIFF(DAY from MIN_DATE to MAX_DATE)+1) * 30 as SUMMARY_SUP_FORECASTOFMONTH");
    // Names of the detailed dimensions, typed Nulls of the others.
    auto names = [&](bool on, const char* expr, const QStringList& aliases, const char* nullType = "tname_null") {
        if (on) {
            L << S(expr);
            return;
        }
        // Gives every alias its own typed null, so that code reading the result finds the column
        // whether or not the dimension is detailed.
        QString s;
        for (const QString& a : aliases) s += S(",cast(null as ") + S(nullType) + S(") as ") + a;
        L << s;
    };
    // The subselect may be used only when the dimension is detailed, because otherwise the inner
    // select has no ID_PRODUCERS for a.id_producers to refer to. The same holds for the other name
    // lookups below, apart from the storage one. Looking names up out here also keeps them out of
    // the grouping.
    names(D(sdProducer), ",(select name from producers where id = a.id_producers) as NAME_PRODUCERS",
          {S("NAME_PRODUCERS")});
    names(D(sdPostOsnov), ",(select name from doc_reasons where id = a.id_doc_reasons_SUP) as NAME_DOC_REASONS_SUP",
          {S("NAME_DOC_REASONS_SUP")});
    names(D(sdPost),
          ",(select name from orgs where id = a.id_supplier) as NAME_SUPPLIER,(select address from orgs where id = "
          "a.id_supplier) as ADDRESS_SUPPLIER",
          {S("NAME_SUPPLIER"), S("ADDRESS_SUPPLIER")});
    names(D(sdAgent),
          ",(select name from orgs where id = a.ID_ORGS) as NAME_ORGS,(select address from orgs where id = a.ID_ORGS) "
          "as ADDRESS_ORGS",
          {S("NAME_ORGS"), S("ADDRESS_ORGS")});
    names(D(sdAgent2), ",(select name from orgs where id = a.ID_ORGS_CONSIGNEE) as NAME_ORGS_CONSIGNEE",
          {S("NAME_ORGS_CONSIGNEE")});
    names(D(sdSklad),
          ",(select name from orgs where id = a.id_storage) as NAME_STORAGE,(select gr.name from orgs_groups gr join "
          "orgs on gr.id=orgs.id_orgs_groups where orgs.id = a.id_storage) as NAME_STORAGE_GROUP,(select gr.name from "
          "orgs_groups gr join orgs on gr.id=orgs.id_orgs_groups1 where orgs.id = a.id_storage) as NAME_STORAGE_GROUP1",
          {S("NAME_STORAGE"), S("NAME_STORAGE_GROUP"), S("NAME_STORAGE_GROUP1")});
    names(D(sdOsnov), ",(select name from doc_reasons where id = a.id_doc_reasons) as NAME_DOC_REASONS",
          {S("NAME_DOC_REASONS")});
    names(D(sdUsers), ",(select name from db_users where id = a.id_db_users) as NAME_DB_USERS", {S("NAME_DB_USERS")});
    // Both branches are varchar(300), hence the explicit null type: the column keeps its type when
    // contracts are not detailed.
    names(D(sdDogovor),
          ",cast((select coalesce(NUMBER_DOC,'') || ' от ' || coalesce(DATE_DOC,'') from out_orgs_contracts where id "
          "= a.id_out_orgs_contracts) as varchar(300)) as OUT_CONTRACT_TEXT",
          {S("OUT_CONTRACT_TEXT")}, "varchar(300)");
    L << GetGoodsCodeGroupsNMSQL(S("goods.code"));
    if (!GoodsGroupColumns.isEmpty()) L << GoodsGroupColumns;
    // The registry row without a storage holds the class for the goods as a whole, while the next
    // column takes the one for the row's own storage. Each subselect must find at most one row, or
    // Firebird raises an error.
    L << S(",(select ABC from goods_registries where id_goods = a.id_goods and id_storage is null) as ABC");
    L << (D(sdSklad) ? S(",(select ABC from goods_registries where id_goods = a.id_goods and id_storage=a.id_storage)")
                     : S(",cast(null as varchar(10))")) +
             S(" as ABC_STORAGE");
    const QString pow = F.Pow10AsDecimal ? S("1") : S("0");
    // bal1 is the registry row without a storage and bal2 the one of the row's storage. When
    // storages are not detailed, a.id_storage is null, bal2 matches nothing and its raw balance
    // columns are null.
    L << S(",bal1.BALANCE as BALANCE,bal1.BALANCE_DNMR as BALANCE_DNMR,get_rational_norm_string(bal1.balance,bal1."
           "balance_dnmr,1,") +
             pow + S(") as BALANCE_STRING");
    L << S(",bal2.BALANCE as BALANCE_STORAGE,bal2.BALANCE_DNMR as BALANCE_STORAGE_DNMR,get_rational_norm_string(bal2."
           "balance,bal2.balance_dnmr,1,") +
             pow + S(") as BALANCE_STORAGE_STRING");
    L << S("from (");

    // ---- inner select
    QStringList undetailed;
    // A detailed dimension goes into the grouped select at once, and an undetailed one is only
    // remembered for the outer select. The condition must equal the one used for the same columns
    // in the grouping, since Firebird rejects a plain column that is neither grouped nor
    // aggregated.
    auto dim = [&](bool on, const char* expr, const char* nulls) {
        if (on) L << S(expr);
        else undetailed << S(nulls);
    };
    L << S("select oir.ID_GOODS");
    // Undetailed prices are averages of the outer select: the inner one
    // leaves them out, so that the group has one column of that name.
    if (D(sdCena)) L << S(",oir.price as PRICE");
    if (D(sdCenaIn)) L << S(",iir.price as PRICE_IN,cards.price as PRICE_SUP");
    // The registry price lookup depends on the card's producer, barcode and dates, which need not
    // be in the grouping. Wrapping it in max turns it into an aggregate, so a group shows the
    // highest price found among its rows.
    if (D(sdPriceRegistry))
        L << S(",cards.price_registry as PRICE_REGISTRY")
          << S(",max((select PRICE from Get_Registry_price(iir.id_goods,cards.id_producers,cards.barcode,cards.gtin,"
               "coalesce(cards.date_producer_out,cards.date_doc,cards.date_doc)")
          << S("     ,(select isliveneed from goods where id = iir.id_goods)))) as PRICE_RP");
    else
        undetailed << S(",cast(null as TDBL) as PRICE_REGISTRY,cast(NULL as TDBL) as PRICE_RP");
    dim(D(sdPriceFirst), ",cards.price_first as PRICE_FIRST", ",cast(null as TDBL) as PRICE_FIRST");
    dim(D(sdNDS), ",oir.NDS,iir.NDS_OUT,cards.NDS as NDS_SUP",
        ",cast(null as integer) as NDS,cast(null as integer) as NDS_OUT,cast(null as integer) as NDS_SUP");
    dim(D(sdProducer), ",cards.id_producers  as ID_PRODUCERS", ",cast(null as bigint) as ID_PRODUCERS");
    dim(D(sdPostOsnov), ",cards.id_doc_reasons as ID_DOC_REASONS_SUP", ",cast(null as bigint) as ID_DOC_REASONS_SUP");
    dim(D(sdBarcodes), ",cards.barcode as BARCODE", ",cast(null as varchar(30)) as BARCODE");
    dim(D(sdBarcodes), ",cards.gtin as GTIN", ",cast(null as varchar(30)) as GTIN");
    dim(D(sdPost), ",cards.id_orgs as ID_SUPPLIER", ",cast(null as bigint) as ID_SUPPLIER");
    // The batch columns read ii_f, which is why batch is also one of the conditions that add that
    // join below.
    dim(batch,
        ",cards.id as ID_CARDS,cards.id_in_invoices_rows as ID_IN_INVOICES_ROWS_CARDS,cards.seria as "
        "SERIA,cards.DATE_DOC as DATE_DOC_SUP,cards.NUMBER_DOC as NUMBER_DOC_SUP,ii_f.NUMBER_DOC_ORGS as "
        "NUMBER_DOC_ORGS_SUP",
        ",cast(null as bigint) as ID_CARDS,cast(null as bigint) as ID_IN_INVOICES_ROWS_CARDS,cast(null as "
        "tname_null) as SERIA,cast(null as date) as DATE_DOC_SUP,cast(null as tname_null) as "
        "NUMBER_DOC_SUP,cast(null as tname_null) as NUMBER_DOC_ORGS_SUP");
    dim(D(sdAgent), ",oi.id_orgs as ID_ORGS", ",cast(null as bigint) as ID_ORGS");
    dim(D(sdAgent2), ",oi.id_orgs_consignee as ID_ORGS_CONSIGNEE", ",cast(null as bigint) as ID_ORGS_CONSIGNEE");
    // Unlike the other dimensions, the null storage stays in the inner select, because the bal2
    // join refers to a.id_storage in every case. As a constant it needs no grouping.
    L << (D(sdSklad) ? S(",oi.id_storage as ID_STORAGE") : S(",cast(null as bigint) as ID_STORAGE"));
    dim(D(sdOsnov), ",oi.id_doc_reasons as ID_DOC_REASONS", ",cast(null as bigint) as ID_DOC_REASONS");
    dim(D(sdUsers), ",oi.id_db_users as ID_DB_USERS", ",cast(null as bigint) as ID_DB_USERS");
    dim(D(sdDogovor), ",oi.id_out_orgs_contracts as ID_OUT_ORGS_CONTRACTS",
        ",cast(null as bigint) as ID_OUT_ORGS_CONTRACTS");
    dim(D(sdInfoPreq), ",oi.info_preq as INFO_PREQ", ",cast(null as varchar(300)) as INFO_PREQ");
    dim(D(sdPlusMinus), ",oi.DISCOUNT_PERCENT as DISCOUNT_PERCENT", ",cast(null as TDBL) as DISCOUNT_PERCENT");

    L << S(",sum(") + qty + S(") as QUANTITY_DBL");
    L << (F.Payment ? S(",sum(ipj.SUMMARY)") : S(",sum(oir.summary_price)")) + S(" as SUMMARY");
    // The paid sum is already a total, so it is passed with an empty quantity and the tax is
    // derived from it at the rate of the outgoing row. Without payments, the tax amount stored in
    // the row is summed as it is.
    L << (F.Payment ? S(",sum(") + Rules.GetSummarySQL(stNDS, S("ipj.summary"), QString(), S("oir.nds"), QString()) +
                          S(")")
                    : S(",sum(oir.summary_nds)")) +
             S(" as SUMMARY_NDS");
    // From here on the same quantity is valued at other prices: the selling and purchase prices of
    // the incoming row, then the supplier's and the producer's prices of the card. Rows whose
    // price is null add nothing to that sum.
    L << S(",sum(iir.price_out*") + qty + S(") as SUMMARY_OUT");
    L << S(",sum(") + vat(S("iir.price_out"), S("oir.nds")) + S(") as SUMMARY_NDS_OUT");
    L << S(",sum(iir.price*") + qty + S(") as SUMMARY_IN");
    L << S(",sum(") + vat(S("iir.price"), S("iir.nds")) + S(") as SUMMARY_NDS_IN");
    L << S(",sum(cards.price*") + qty + S(") as SUMMARY_SUP");
    L << S(",sum(") + vat(S("cards.price"), S("cards.nds")) + S(") as SUMMARY_NDS_SUP");
    L << S(",sum(cards.price_first*") + qty + S(") as SUMMARY_FIRST");
    L << S(",sum((select cast(quantity as tdbl)/coalesce(quantity_dnmr,1) from in_invoices_rows where id = "
           "cards.id_in_invoices_rows )) as QUANTITY_SUP_DBL");
    L << S(",min(oi.date_doc) as MIN_DATE,max(oi.date_doc) as MAX_DATE");
    // Payment dates exist only through the ip join, so the other mode supplies nulls under the
    // same names.
    L << (F.Payment ? S(",min(ip.date_doc) as MIN_DATE_PAY,max(ip.date_doc) as MAX_DATE_PAY")
                    : S(",cast(null as date) as MIN_DATE_PAY,cast(null as date) as MAX_DATE_PAY"));

    L << S("from out_invoices oi") << S("join out_invoices_rows oir on oi.id = oir.id_out_invoices");
    // Inner joins leave out rows without a payment. A row settled by two payments appears twice,
    // each time with the quantity and sum of that payment, so the totals come to the paid part.
    if (F.Payment)
        L << S("join in_payment_joins ipj on ipj.id_out_invoices_rows = oir.id")
          << S("join in_payments ip on ipj.id_in_payments = ip.id");
    // This join serves the filters only, as the outer select has its own goods join for the names.
    // A new filter on a goods column must be added to this condition, or its alias will be
    // unknown.
    if (F.LiveNeed != 0 || F.IsNarcotic != 0 || !F.CodeSetCondition.isEmpty() || !F.GoodsGroupsCondition.isEmpty())
        L << S("left join goods on oir.id_goods = goods.id");
    // Left joins keep outgoing rows that have no incoming row or card. A filter comparing a cards
    // column still drops them, because a comparison with null is not true.
    L << S("left join in_invoices_rows iir on oir.id_in_invoices_rows = iir.id")
      << S("left join cards on iir.id_cards = cards.id");
    const bool financeText = F.IDFinance == 0 && !F.NameFinance.isEmpty();
    // iir_f and ii_f lead to the receipt that the card points to, whereas ii further down is the
    // document of the incoming row the goods were sold from. The two can differ, so their filters
    // must use the right alias.
    if (F.IDFinance != 0 || financeText || batch || F.InfoPreqIn != 0) {
        L << S("left join in_invoices_rows iir_f on iir_f.id = cards.id_in_invoices_rows")
          << S("left join in_invoices ii_f on ii_f.id = iir_f.id_in_invoices");
        if (financeText) L << S("left join orgs o_f on ii_f.id_orgs_source_of_finance=o_f.id");
    }
    if (!F.DocReasonsLastCondition.isEmpty()) L << S("left join in_invoices ii on iir.id_in_invoices = ii.id");

    // ---- filters
    L << S("where 1=1");
    // Parameter names must match the placeholders in the text exactly, and a value is inserted
    // only together with the line that uses it.
    auto param = [&](const char* name, const Variant& v) { Q.Params.insert(S(name), v); };
    // Drops the time of day, so a bound of the 5th at 14:30 is sent as the 5th.
    auto date = [](TDateTime d) { return Variant::FromDateTime(std::floor(d)); };
    // The payment dates are ignored outside payment mode, where the ip alias is not joined.
    if (F.Payment) {
        if (F.MinPayDate != 0) {
            L << S("and ip.date_doc>=:min_dt_payment");
            param("min_dt_payment", date(F.MinPayDate));
        }
        if (F.MaxPayDate != 0) {
            L << S("and ip.date_doc<=:max_dt_payment");
            param("max_dt_payment", date(F.MaxPayDate));
        }
    }
    if (F.IDContracts != 0) L << S("and oi.id_out_orgs_contracts=") + QString::number(F.IDContracts);
    Q.AddDocumentPeriod(F.MinDate, F.MinTimeChecked, F.MinTime, F.MaxDate, F.MaxTimeChecked, F.MaxTime);
    if (F.MinDatePrih != 0) {
        L << S("and cards.date_doc>=:p_mindateprih");
        param("p_mindateprih", date(F.MinDatePrih));
    }
    if (F.MaxDatePrih != 0) {
        L << S("and cards.date_doc<=:p_maxdateprih");
        param("p_maxdateprih", date(F.MaxDatePrih));
    }
    // Value 1 yields "is not null" and 2 yields "is null"; 0 or anything else adds no condition.
    // The other three-way filters below follow the same pattern.
    if (F.Shipping == 1 || F.Shipping == 2)
        L << S("and oi.date_shipping is ") + (F.Shipping == 1 ? S("not") : QString()) + S(" null");
    // A reference filter: the element's ID, else its text; false for neither.
    auto ref = [&](int64_t id, const QString& text, const char* byId, const char* byName, const char* pname) {
        // The ID wins over the text. The returned flag lets callers with a tree condition apply it
        // only when neither an ID nor a text was given.
        if (id != 0) {
            L << S(byId) + QString::number(id);
            return true;
        }
        if (!text.isEmpty()) {
            L << S(byName);
            param(pname, text);
            return true;
        }
        return false;
    };
    ref(F.IDManager, F.NameManager, "and oi.id_orgs_agent=",
        "and exists(select id from orgs where id = oi.id_orgs_agent and name containing :name_manager)",
        "name_manager");
    if (F.ManagerAll) L << S("and oi.id_orgs_agent is not null");
    // The ID form needs ii_f and the text form o_f; both joins were added above under the same
    // tests of IDFinance and financeText.
    ref(F.IDFinance, F.NameFinance, "and ii_f.ID_ORGS_SOURCE_OF_FINANCE=",
        "and o_f.name containing :name_source_of_finance", "name_source_of_finance");
    // Each ending closes the bracket opened in the line that uses it. The bracket matters for the
    // fourth item, whose "or" would otherwise detach the conditions before it; that item counts a
    // missing discount as zero.
    static const char* const discounts[] = {"<>0)", ">0)", "<0)", "=0 or oi.discount_percent is null)"};
    if (F.DiscountPercent >= 1 && F.DiscountPercent <= 4)
        L << S("and (oi.discount_percent") + S(discounts[F.DiscountPercent - 1]);
    // Adds to the list choice above rather than replacing it, so "greater than 0" together with -5
    // finds nothing.
    if (F.NacenPerc != 0) L << S("and oi.discount_percent=") + QString::number(F.NacenPerc);
    if (F.LiveNeed == 1 || F.LiveNeed == 2) L << S("and goods.isliveneed =") + (F.LiveNeed == 1 ? S("1") : S("0"));
    if (F.IsNarcotic == 1 || F.IsNarcotic == 2)
        L << S("and goods.isnarcotic =") + (F.IsNarcotic == 1 ? S("1") : S("0"));
    if (F.InfoPreq == 1 || F.InfoPreq == 2)
        L << S("and oi.info_preq is ") + (F.InfoPreq == 1 ? S("not") : QString()) + S(" null");
    // Since ii_f is left joined, value 2 also keeps rows that have no receipt document at all.
    if (F.InfoPreqIn == 1 || F.InfoPreqIn == 2)
        L << S("and ii_f.info_preq is ") + (F.InfoPreqIn == 1 ? S("not") : QString()) + S(" null");
    Q.AddTextCondition(F.CashSerial, "and oi.cash_serial_num = :CASH_SERIAL_NUM", "CASH_SERIAL_NUM");
    Q.AddTextCondition(F.CashSession, "and oi.cash_session = :CASH_SESSION", "CASH_SESSION");
    Q.AddTextCondition(F.NDS, "and oir.nds = :NDS", "NDS");
    Q.AddTextCondition(F.NDSOut, "and iir.nds_out = :NDS_OUT", "NDS_OUT");
    Q.AddTextCondition(F.NDSIn, "and cards.nds = :NDS_SUP", "NDS_SUP");
    if (!ref(F.IDSupplier, F.NameSupplier, "and cards.id_orgs = ",
             "and exists(select id from orgs where id = cards.id_orgs and name containing :name_supplier)",
             "name_supplier") &&
        !F.SuppliersCondition.isEmpty())
        L << S("and  ") + F.SuppliersCondition;
    if (!F.DocReasonsCondition.isEmpty()) L << S("and  ") + F.DocReasonsCondition;
    if (!F.CodeSetCondition.isEmpty()) L << S("and ") + F.CodeSetCondition;
    if (!F.GoodsGroupsCondition.isEmpty()) L << S("and ") + F.GoodsGroupsCondition;
    if (!ref(F.IDStorage, F.NameStorage, "and oi.id_storage = ",
             "and oi.id_storage in (select id from orgs where name containing :name_storage)", "name_storage") &&
        !F.StoragesCondition.isEmpty())
        L << S("and  ") + F.StoragesCondition;
    // The condition is written on a column of orgs, so it is wrapped in a subselect that turns it
    // into a set of storage IDs.
    if (!F.ParentOrgsCondition.isEmpty())
        L << S("and oi.id_storage in (select id from orgs where ") + F.ParentOrgsCondition + QLatin1Char(')');
    ref(F.IDConsignee, F.NameConsignee, "and oi.id_orgs_consignee = ",
        "and oi.id_orgs_consignee in (select id from orgs where name containing :name_consignee)", "name_consignee");
    if (!ref(F.IDOrg, F.NameOrg, "and oi.id_orgs = ",
             "and oi.id_orgs in (select id from orgs where name containing :name_org)", "name_org") &&
        !F.OrgsCondition.isEmpty())
        L << S("and  ") + F.OrgsCondition;
    // An organization matches through either of its two group columns. Both conditions must be
    // filled together: an empty OrgGroups1Condition would leave "or" without its right side and
    // break the SQL.
    if (!F.OrgGroupsCondition.isEmpty())
        L << S("and exists(select id from orgs where id = oi.id_orgs and (") + F.OrgGroupsCondition + S(" or ") +
                 F.OrgGroups1Condition + S("))");
    ref(F.IDProducer, F.NameProducer, "and cards.id_producers = ",
        "and exists(select id from producers where id = cards.id_producers and name containing :name_producer)",
        "name_producer");
    // Matches producers directly under the given parent, not deeper descendants.
    if (F.IDProducerParent != 0)
        L << S("and exists(select id from producers where id=cards.id_producers and id_parent = ") +
                 QString::number(F.IDProducerParent) + QLatin1Char(')');
    else if (!F.NameProducerParent.isEmpty()) {
        L << S("and exists(select a.id from producers a join producers b on a.id_parent = b.id where a.id = "
               "cards.id_producers and b.name containing :name_producer_parent)");
        param("name_producer_parent", F.NameProducerParent);
    }
    if (!F.DocReasonsFirstCondition.isEmpty()) L << S("and  ") + F.DocReasonsFirstCondition;
    // Refers to ii, which was joined above under this same test.
    if (!F.DocReasonsLastCondition.isEmpty()) L << S("and  ") + F.DocReasonsLastCondition;
    if (!F.UsersCondition.isEmpty()) L << S("and  ") + F.UsersCondition;
    // The choices treat a missing card price differently. The first counts it as 0, so a positive
    // selling price passes; the second and third drop the row, as comparing with null is not true;
    // the last two use "is distinct from", under which a price differs from null.
    static const char* const nacenka[] = {
        "and oir.price>coalesce(cards.price,0)", "and oir.price<cards.price", "and oir.price=cards.price",
        "and oir.price is distinct from cards.price",
        "and oir.price is distinct from cards.price and oi.id_orgs is distinct from cards.id_orgs"};
    if (F.Nacenka >= 1 && F.Nacenka <= 5) L << S(nacenka[F.Nacenka - 1]);
    if (F.IsMarking == 1 || F.IsMarking == 2)
        L << (F.IsMarking == 1 ? S("and cards.ismarking = 1") : S("and cards.ismarking = 0"));
    if (F.IndividualOrder == 1 || F.IndividualOrder == 2)
        L << (F.IndividualOrder == 1 ? S("and cards.individual_order = 1") : S("and cards.individual_order = 0"));

    // ---- grouping
    QString group = S("group by oir.ID_GOODS");
    // Each added column splits the groups further: with producers detailed, one item sold from two
    // producers gives two rows instead of one.
    auto by = [&](bool on, const char* cols) {
        if (on) group += S(cols);
    };
    by(D(sdCena), ",oir.price");
    by(D(sdCenaIn), ",iir.price,cards.price");
    by(D(sdPriceRegistry), ",cards.price_registry");
    by(D(sdPriceFirst), ",cards.price_first");
    by(D(sdNDS), ",oir.NDS,iir.NDS_OUT,cards.NDS");
    by(D(sdProducer), ",cards.id_producers");
    by(D(sdPostOsnov), ",cards.id_doc_reasons");
    by(D(sdBarcodes), ",cards.barcode,cards.gtin");
    by(D(sdPost), ",cards.id_orgs");
    by(batch, ",cards.id,cards.id_in_invoices_rows,cards.seria,cards.DATE_DOC,cards.NUMBER_DOC,ii_f.NUMBER_DOC_ORGS");
    by(D(sdAgent), ",oi.id_orgs");
    by(D(sdAgent2), ",oi.id_orgs_consignee");
    by(D(sdSklad), ",oi.id_storage");
    by(D(sdOsnov), ",oi.id_doc_reasons");
    by(D(sdUsers), ",oi.id_db_users");
    by(D(sdPlusMinus), ",oi.DISCOUNT_PERCENT");
    by(D(sdDogovor), ",oi.id_out_orgs_contracts");
    by(D(sdInfoPreq), ",oi.INFO_PREQ");
    L << group;

    // Runs once the rest of the outer column list is in place, since inserting earlier would only
    // shift lines that are still being built. Adding i keeps the nulls in the order they were
    // collected, right after a.*.
    for (qsizetype i = 0; i < undetailed.size(); ++i) L.insert(undetailedAt + i, undetailed[i]);
    // The balance joins expect at most one registry row per goods and storage; a second one would
    // repeat the whole group in the result.
    L << S(") a") << S("left join goods_registries bal1 on bal1.id_goods = a.id_goods and bal1.id_storage is null")
      << S("left join goods_registries bal2 on bal2.id_goods = a.id_goods and bal2.id_storage = a.id_storage")
      << S("left join goods on a.id_goods = goods.id");
    // These are output column names. NAME_PRODUCERS and NAME_STORAGE exist as nulls even when not
    // detailed, so those sorts still work and simply fall through to the goods name.
    static const char* const orders[] = {"CODE_GOODS",      "NAME_GOODS", "QUANTITY_DBL DESC",
                                         "SUMMARY DESC",    "MNN_GOODS",  "NAME_PRODUCERS,NAME_GOODS",
                                         "NAME_STORAGE,NAME_GOODS"};
    // An index outside 0 to 6 sorts by the goods code.
    L << S("order by ") + S(F.Order >= 0 && F.Order < 7 ? orders[F.Order] : orders[0]);
    return Q;
}

// ---- the thread

TOutSummaryGoodsThread::TOutSummaryGoodsThread(bool CreateSuspended) : TJournalQueryThread(CreateSuspended)
{
    DisconnectAfterExecute = true;
}

void TOutSummaryGoodsThread::AddABCFields()
{
    const QStringList& names = OutSummaryABCFieldNames();
    for (int i = 0; i < names.size(); ++i)
        AddField(names[i], i + 1 == names.size() ? ftString : ftFloat, i + 1 == names.size() ? 10 : 0, fkData);
}

// Feeds each fetched group into the totals: the working fields of the summary are cleared, filled
// from the row and then added, and that order must be kept. The distinct goods are collected along
// the way.
void TOutSummaryGoodsThread::DoGetRecord(TFbQuery* Sender, bool& CanAdd)
{
    TDBThread::DoGetRecord(Sender, CanAdd);
    auto value = [&](const char* name) { return Sender->FieldByName(QString::fromLatin1(name)); };
    auto money = [Sender](const char* name) { return JournalMoney(Sender, name); };
    auto rate = [&](const char* name) {
        const Variant v = value(name);
        // A missing rate becomes INT_MAX so that it is not mistaken for a real rate of 0%. This is
        // the case for every row when VAT rates are not detailed, as the query then returns null
        // for them.
        return v.IsNull() ? INT_MAX : v.ToInt();
    };
    TSummary& Sm = *FSummary;
    Sm.ClearTMP();
    const Variant q = value("QUANTITY_DBL");
    Sm.CurrQuantity = q.IsNull() ? TRational(0) : TRational(q.ToDouble());
    Sm.CurrSummaryNDSOut = money("SUMMARY_NDS");
    Sm.CurrSummaryNDSOut1 = money("SUMMARY_NDS_OUT");
    Sm.CurrSummaryNDSSup = money("SUMMARY_NDS_SUP");
    Sm.CurrSummaryNDSIn = money("SUMMARY_NDS_IN");
    Sm.CurrNDSOut = rate("NDS");
    Sm.CurrNDSSup = rate("NDS_SUP");
    Sm.CurrSummaryOut = money("SUMMARY");
    Sm.CurrSummaryOut1 = money("SUMMARY_OUT");
    Sm.CurrSummarySup = money("SUMMARY_SUP");
    Sm.CurrSummaryIn = money("SUMMARY_IN");
    Sm.Add();
    const Variant goods = value("ID_GOODS");
    // One item may fill several rows when dimensions are detailed, so the set counts it once:
    // goods 5, 5 and 8 give an assortment of 2.
    if (!goods.IsNull()) {
        FGoods.insert(goods.ToInt64());
        FAssortment = int64_t(FGoods.size());
    }
}

void TOutSummaryGoodsThread::Execute()
{
    // The inherited run must finish first, because the assortment is complete only after the last
    // row has been read.
    TJournalQueryThread::Execute();
    TDataSet* t = ReturnData();
    // Without an open result, or after a stop, the column is left as it is, so a partial count is
    // not written.
    if (!t || !t->Active() || CheckProgressStopping()) return;
    if (TField* f = t->FindField(QStringLiteral("CNT_ID_GOODS"))) {
        const Variant count(FAssortment);
        for (int i = 0; i < t->RecordCount(); ++i) t->SetValueAt(i, f, count);
    }
}

void TOutSummaryGoodsThread::DoPostRecord(TDataSet* Sender)
{
    TJournalQueryThread::DoPostRecord(Sender);
    // Looks the field up once, on the first row, and the increment makes that row number 1. The
    // counter, the cached field and the goods set are not reset, so a thread object serves a
    // single run.
    if (FRows++ == 0) FRowNumber = Sender->FindField(QStringLiteral("IDPRIMARY"));
    if (FRowNumber) FRowNumber->SetAsLargeInt(FRows);
}
