/*
 * Turns a filter record into one select over the sold rows and totals each row as the thread
 * receives it. BuildOutJournalGoodsSQL appends text to a list of lines in the order SQL needs:
 * columns, joins, a neutral where, the conditions, then the sort. Reference texts typed by the
 * user go beside the statement as named parameters, while IDs are written into it as numbers. The
 * column aliases tie the parts together: the sort fields, the price reader and DoGetRecord look
 * values up by names such as NDS_OUT_IIR, so an alias must change in all of them at once.
 */
#include "docs_out/OutJournalGoodsQuery.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "db/FbClient.h"
#include "goods/Summary.h"

#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"

#include <QSet>
#include <cmath>

namespace {

// Column lists are handed to AddFields together with a table name and an alias. The alias becomes
// the suffix of the result column: DATE_DOC taken from oi is read back as DATE_DOC_OI, which
// orders 3, 5 and 6 sort by.
const char* const kOiFields =
    "DATE_DOC,NUMBER_DOC,NUMBER_DOC_EXT,TIME_DOC,ID_STORAGE,ID_DOC_REASONS,DISCOUNT_PERCENT,DATE_SHIPPING,"
    "NUMBER_FACT,PAY_DEADLINE,INFO_ORG,INFO_STORAGE,INFO_REASON,ID_ORGS,ID_ORGS_CONSIGNEE,ID_ORGS_AGENT,ID_DB_USERS,"
    "CAN_EXPORT,DOC_STATUS,SUMMARY_PRICE,SUMMARY_NDS,ID_ORGS_ACCOUNTS,ID_OUT_ORGS_CONTRACTS,CASH_SERIAL_NUM,"
    "CASH_SESSION,ID_DB_USERS_CREATE,NAME_ORG,CASH_NUMBER_DOC,REGDT_CREATED,INFO_PREQ,CASH_PAY_TYPE,CASH_CLIENT_TYPE";
// NDS of this list is the rate DoGetRecord reads as NDS_CARDS for the supplier sum, and SHELF_LIFE
// is what order 2 sorts by; removing either breaks those lookups by name.
const char* const kCardsFields =
    "ID,ID_IN_INVOICES_ROWS,SERIA,PRICE_FIRST,PRICE_REGISTRY,CERTIFICATE,ANALIZE,ID_PRODUCERS,ID_CERTIFIERS,"
    "ID_CERTIFIERS_ANALIZE,DATE_CERTIFICATE,DATE_ANALIZE,CUSTOMS_DECLARATION,DATE_PASSPORT,PASSPORT,GOST,GRADE,"
    "ARTICLE_CARD,REG_NUMBER,ID_DB_USERS,ACTION_LAB,SHELF_LIFE,SHELF_LIFE_CERTIFICATE,PRICE,ID_ORGS,NDS,DATE_DOC,"
    "ID_DOC_REASONS,BARCODE,GTIN,NUMBER_DOC,ID_STORAGE,ISMARKING,INDIVIDUAL_ORDER,DATE_PRODUCER_OUT";
// CODE and NAME come back as CODE_GOODS and NAME_GOODS, the keys of orders 0 and 1.
const char* const kGoodsFields =
    "CODE,NAME,NDS,UNITS,ISLIVENEED,ISRECEPTED,ISNEEDRECEPT,MAXPERCENT,DNMR,PLACE_CAP,ID_CURRENCIES,ISPRIL,"
    "ISPROTOCOL,FORMPOS,ID_GROUP_BAD_SERIES,ID_GROUP_ASSORT,MNN,ISDISABLED,OKDP,ARTICLE,BARCODE,ISFLOATBARCODE,"
    "ISPARTIAL_DISCOUNT,ID_PRODUCERS,ISWITHOUTBARCODE,NAME_SMALL,ISNARCOTIC,BOX_TYPE,MAXDISCOUNT,VCODE,EXCISE,"
    "ALCOHOL,LITRES,PLACE_CAP1,CODE_FLOAT";
// Used twice in the select, for the invoice the row was sold from (ii) and for the batch's first
// one (ii_sup), so a column added here appears in the result under both suffixes.
const char* const kIiFields =
    "NUMBER_DOC,NUMBER_DOC_ORGS,DATE_DOC,DATE_DOC_ORGS,DATE_FACT_ORGS,NUMBER_FACT_ORGS,ID_STORAGE,ID_DOC_REASONS,"
    "PAY_DEADLINE,ID_DB_USERS,ID_ORGS,ID_ORGS_CONSIGNOR,ID_ORGS_SOURCE_OF_FINANCE,ID_ORGS_AGENT,DATE_SHIPPING,"
    "INFO_ORG,INFO_STORAGE,INFO_REASON,TIME_DOC,DOC_STATUS,SUMMARY_PRICE,SUMMARY_PRICE_OUT,SUMMARY_NDS,"
    "SUMMARY_NDS_OUT,ID_IN_ORGS_CONTRACTS,CASH_SERIAL_NUM,CASH_SESSION,ID_IMPORT_INVOICES,ID_DB_USERS_CREATE,"
    "CASH_NUMBER_DOC,REGDT_CREATED,INFO_PREQ";
// Also selected twice, as iir and iir_sup. PRICE_OUT, NDS_OUT and NDS of the iir copy feed the
// price reader and the totals.
const char* const kIirFields =
    "ID_IN_INVOICES,ID_CARDS,ID_GOODS,QUANTITY,QUANTITY_DNMR,PLACE_CAP,PRICE,PRICE_OUT,NDS,NDS_OUT,"
    "ID_IMPORT_INVOICES_ROWS,PLACE_CAP1,COMMENTS,CASH_SECTION";

}  // namespace

// The position of a caption is the order number kept in the filter. The three tables of captions,
// clauses and result fields are parallel, so an entry inserted in one must be inserted at the same
// place in the others.
const QStringList& OutJournalGoodsOrderItems()
{
    static const QStringList items = {
        QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Сроки годности"),
        QStringLiteral("Даты и номера накладных"), QStringLiteral("Производитель"),
        QStringLiteral("Даты и время накладных"), QStringLiteral("Даты и время накладных (по убыв.)"),
        QStringLiteral("Хронология оформления"), QStringLiteral("Хронология оформления (по убыв.)")};
    return items;
}

QString OutJournalGoodsOrderClause(int Order)
{
    // Each clause ends in a.id, so different sold rows with equal dates, names or codes keep one
    // repeatable order. The descending variants turn a.id round as well, which makes them exact
    // mirrors for distinct sold rows.
    static const char* const orders[] = {
        "order by goods.code,a.id", "order by goods.name,a.id", "order by cards.shelf_life nulls last,a.id",
        "order by oi.date_doc,oi.number_doc,a.id", "order by p.name,a.id", "order by oi.date_doc,oi.time_doc,a.id",
        "order by oi.date_doc desc,oi.time_doc desc,a.id desc", "order by a.id", "order by a.id desc"};
    // The bound 9 is the length of the table and has to grow with it; -1 or 9 gives a null string
    // instead of a read outside the array.
    return Order >= 0 && Order < 9 ? QString::fromLatin1(orders[Order]) : QString();
}

QString OutJournalGoodsOrderFields(int Order)
{
    // The same keys as the clauses, but under their result names and separated by semicolons:
    // order 5 is oi.date_doc,oi.time_doc,a.id there and DATE_DOC_OI;TIME_DOC_OI;ID here. The NULLS
    // LAST of order 2 is repeated so that batches without a shelf life end up last in both sorts.
    static const char* const fields[] = {"CODE_GOODS;ID",
                                         "NAME_GOODS;ID",
                                         "SHELF_LIFE_CARDS NULLS LAST;ID",
                                         "DATE_DOC_OI;NUMBER_DOC_OI;ID",
                                         "NAME_PRODUCER;ID",
                                         "DATE_DOC_OI;TIME_DOC_OI;ID",
                                         "DATE_DOC_OI DESC;TIME_DOC_OI DESC;ID DESC",
                                         "ID",
                                         "ID DESC"};
    return Order >= 0 && Order < 9 ? QString::fromLatin1(fields[Order]) : QString();
}

// Three filter texts with tree conditions, the code-set condition and GoodsGroupColumns are
// spliced in as finished SQL. They must be built by code and use the aliases of the joins below; a
// text typed by the user belongs in a parameter.
TOutJournalGoodsSQL BuildOutJournalGoodsSQL(const TOutJournalGoodsFilter& F, const TJournalFieldsSQL& FieldsSQL,
                                            const QString& GoodsGroupColumns)
{
    TOutJournalGoodsSQL Q;
    QStringList& L = Q.Lines;
    const auto list = [&](const char* source, const char* fields, const char* alias) {
        Q.AddFields(FieldsSQL, source, fields, alias);
    };
    // The sold row's own columns keep their plain names, without a suffix. This fragment ends
    // without a comma, so every column fragment after it has to begin with one.
    L << QStringLiteral(
        "select a.id,a.id_out_invoices,a.id_goods,a.quantity,a.quantity_dnmr,a.id_in_invoices_rows,a.nds,"
        "a.id_db_users,a.regdt,a.place_cap,a.price,a.summary_price,a.summary_NDS,a.summary_price_manual,"
        "a.summary_nds_manual,a.cash_section,a.id_in_preq_rows,a.place_cap1,a.comments");
    list("out_invoices", kOiFields, "oi");
    list("cards", kCardsFields, "cards");
    list("goods", kGoodsFields, "goods");
    list("in_invoices", kIiFields, "ii");
    list("in_invoices_rows", kIirFields, "iir");
    list("in_invoices", kIiFields, "ii_sup");
    list("in_invoices_rows", kIirFields, "iir_sup");
    // Both branches produce the same four columns with the suffix rp, so readers of the result
    // need not know whether the lookup is on. The join further down depends on the same flag:
    // selecting from rp without it would name an unknown alias.
    if (F.RegistryPricesOn)
        list("get_registry_price", "PRICE,ID,REG_DATE,INPUT_DATE", "rp");
    else
        for (const char* c : {"PRICE", "ID", "REG_DATE", "INPUT_DATE"})
            L << QStringLiteral(",%1 as \"%2_rp\"").arg(RegistryPriceOffValue(QLatin1String(c)), QLatin1String(c));
    L << QStringLiteral(",get_rational_norm_string(a.quantity,a.quantity_dnmr,1,%1) as QUANTITY_STRING")
             .arg(F.Pow10AsDecimal ? 1 : 0);
    L << QStringLiteral(",bs.id as ID_BS") << QStringLiteral(",cbs.id as ID_CBS")
      << QStringLiteral(",cbs.bs_type as TYPE_BS") << QStringLiteral(",cbs.bs_typename as TYPENAME_BS")
      << QStringLiteral(",bs.seria as SERIA_BS") << QStringLiteral(",bs.name as NAME_BS")
      << QStringLiteral(",bs.name_producers as NAME_PRODUCERS_BS") << QStringLiteral(",bsl.name as NAME_BSL")
      << QStringLiteral(",bs.param as PARAM_BS") << QStringLiteral(",bsl.date_doc as DATE_DOC_BSL")
      << QStringLiteral(",bsl.date_reg as DATE_REG_BSL") << QStringLiteral(",bsl.descr as DESCR_BSL");
    // A storage's own markup settings win; where they are null, the value of its parent
    // organisation is taken. With neither, the column stays null.
    L << QStringLiteral(",st.is_wholesale as IS_WHOLESALE_STORAGE")
      << QStringLiteral(",st.id_parent_org as ID_PARENT_ORG_STORAGE")
      << QStringLiteral(",coalesce(st.first_nacen_type,(select first_nacen_type from orgs where id = "
                        "st.id_parent_org)) as FIRST_NACEN_TYPE")
      << QStringLiteral(",coalesce(st.first_perc_formula_gnvls,(select first_perc_formula_gnvls from orgs where id "
                        "= st.id_parent_org)) as FIRST_PERC_FORMULA_GNVLS")
      << QStringLiteral(",st.name as name_storage");
    // Names come from scalar subqueries, so a missing reference yields a null name and leaves the
    // sold row in the result.
    L << QStringLiteral(",(select name from orgs where id = oi.id_orgs) as name_org")
      << QStringLiteral(",(select name from orgs where id = oi.id_orgs_consignee) as name_consignee")
      << QStringLiteral(",(select name from orgs where id = ii.id_orgs) as name_org_ii")
      << QStringLiteral(",(select name from doc_reasons where id = oi.id_doc_reasons) as name_doc_reason")
      << QStringLiteral(",p.name as name_producer");
    L << QStringLiteral(",(select abc from goods_registries where id_goods=goods.id and id_storage is null) as abc")
      << QStringLiteral(",(select abc from goods_registries where id_goods = goods.id and id_storage = "
                        "ii.id_storage) as abc_storage")
      << QStringLiteral(",(select name from db_users where id = oi.id_db_users) as name_user");
    // One quantity is valued at three prices: the card's, the incoming row's and the incoming
    // row's sale price. DoGetRecord adds these up as the supplier, incoming and batch sale sums,
    // so they must keep their aliases.
    L << QStringLiteral(",(get_rational_dbl(a.quantity,a.quantity_dnmr) * cards.price) as SUMMARY_SUP")
      << QStringLiteral(",(get_rational_dbl(a.quantity,a.quantity_dnmr) * iir.price) as SUMMARY_IN")
      << QStringLiteral(",(get_rational_dbl(a.quantity,a.quantity_dnmr) * iir.price_out) as SUMMARY_OUT");
    if (!GoodsGroupColumns.isEmpty()) L << GoodsGroupColumns;
    // Each contract part is wrapped in coalesce because concatenation with a null would make the
    // entire text null. In the volume a null denominator counts as 1, and the cast precedes the
    // division: quantity 3 over 2 at 0.5 litres gives 0.75.
    L << QStringLiteral(",cast((select coalesce(NUMBER_DOC,'') || ' от ' || coalesce(DATE_DOC,'') from "
                        "out_orgs_contracts where id = oi.id_out_orgs_contracts) as varchar(300)) as "
                        "OUT_CONTRACT_TEXT")
      << QStringLiteral(",cast(a.quantity as tdbl)/coalesce(a.quantity_dnmr,1) * goods.litres as LITRES_VOLUME");
    // Document and goods are inner joins, since a row is meaningless without them; the rest are
    // left joins, so a sale with no batch still shows. The order follows the dependencies: the
    // incoming row gives the card, and the card gives its first incoming row and that row's
    // invoice.
    L << QStringLiteral("from out_invoices oi") << QStringLiteral("join out_invoices_rows a on a.id_out_invoices = oi.id")
      << QStringLiteral("join goods on  a.id_goods = goods.id") << QStringLiteral("left join orgs st on oi.id_storage = st.id")
      << QStringLiteral("left join in_invoices_rows iir on  iir.id = a.id_in_invoices_rows")
      << QStringLiteral("left join in_invoices ii on  ii.id = iir.id_in_invoices")
      << QStringLiteral("left join cards on  cards.id = iir.id_cards")
      << QStringLiteral("left join in_invoices_rows iir_sup on  iir_sup.id = cards.id_in_invoices_rows")
      << QStringLiteral("left join in_invoices ii_sup on  ii_sup.id = iir_sup.id_in_invoices")
      << QStringLiteral("left join cards_bs cbs on cbs.id_cards = cards.id")
      << QStringLiteral("left join bad_series bs on bs.id = cbs.id_bad_series")
      << QStringLiteral("left join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters")
      ;
    // The procedure takes its arguments from iir, cards, ii and goods, so this join must follow
    // theirs. Those arguments already tie it to the row, hence the condition 1=1, and the left
    // join keeps rows for which it returns no price.
    if (F.RegistryPricesOn)
        L << QStringLiteral("left join Get_Registry_price(iir.id_goods,cards.id_producers,cards.barcode,cards.gtin,"
                            "coalesce(cards.date_producer_out,cards.date_doc,ii.date_doc),goods.isliveneed) rp on 1=1");
    // The always-true condition lets each filter below begin with "and", whichever of them is the
    // first to be added, and keeps the statement valid when none is.
    L << QStringLiteral("left join producers p on p.id = cards.id_producers") << QStringLiteral(" where 1=1");

    auto param = [&](const QString& name, const Variant& v) { Q.Params.insert(name, v); };
    // Three different rates can be filtered: the one on the sold row, the sale rate of the
    // incoming row and the rate of the card.
    Q.AddTextCondition(F.NDS, "and a.nds = :NDS", "NDS");
    Q.AddTextCondition(F.NDSOut, "and iir.nds_out = :NDS_OUT", "NDS_OUT");
    Q.AddTextCondition(F.NDSIn, "and cards.nds = :NDS_IN", "NDS_IN");
    if (!F.ParentOrgsCondition.isEmpty())
        L << QStringLiteral("and oi.id_storage in (select id from orgs where ") + F.ParentOrgsCondition + QLatin1Char(')');
    if (F.IDContracts != 0) L << QStringLiteral("and oi.id_out_orgs_contracts=") + QString::number(F.IDContracts);
    Q.AddRefCondition(F.IDOrg, F.NameOrg, " and oi.id_orgs = ",
                      "and exists(select id from orgs where id = oi.id_orgs and name containing :name_org)",
                      "name_org");
    Q.AddRefCondition(F.IDConsignee, F.NameConsignee, " and oi.id_orgs_consignee = ",
                      "and exists(select id from orgs where id = oi.id_orgs_consignee and name containing "
                       ":name_consignee)",
                      "name_consignee");
    // The condition from the storage tree is considered only when AddRefCondition returns false,
    // so it does not narrow a storage already chosen by ID or name. The document reason below
    // follows the same rule.
    if (!Q.AddRefCondition(F.IDStorage, F.NameStorage, " and oi.id_storage = ",
                      "and exists(select id from orgs where id = oi.id_storage and name containing :name_storage)",
                      "name_storage") &&
        !F.StoragesCondition.isEmpty())
        L << QStringLiteral("and  ") + F.StoragesCondition;
    Q.AddRefCondition(F.IDUser, F.NameUser, " and oi.id_db_users = ",
                      "and exists(select id from db_users where id = oi.id_db_users and name containing :name_user)",
                      "name_user");
    // 1 gives "is not null" and 2 gives "is null"; another value adds no condition.
    if (F.InfoPreq == 1 || F.InfoPreq == 2)
        L << QStringLiteral("and oi.info_preq is ") + (F.InfoPreq == 1 ? QStringLiteral("not") : QString()) +
                 QStringLiteral(" null");
    // The sold batch's own invoice is asked first and the card's first invoice stands in for a
    // null. Choice 2 therefore keeps only rows where both are null.
    if (F.InfoPreqIn == 1 || F.InfoPreqIn == 2)
        L << QStringLiteral("and coalesce(ii.info_preq,ii_sup.info_preq) is ") +
                 (F.InfoPreqIn == 1 ? QStringLiteral("not") : QString()) + QStringLiteral(" null");
    Q.AddDocumentPeriod(F.MinDate, F.MinTimeChecked, F.MinTime, F.MaxDate, F.MaxTimeChecked, F.MaxTime);
    Q.AddHourInterval(F.MinTimeIntervalChecked, F.MinTimeInterval, F.MaxTimeIntervalChecked, F.MaxTimeInterval);
    Q.AddThreeWay(F.Status, "and oi.date_shipping is not NULL", "and oi.date_shipping is NULL");
    // Cards are left joined, so this and the other conditions on cards also drop sold rows that
    // have no batch: a comparison with null is not true.
    if (F.Kart != 0) L << QStringLiteral("and cards.id = ") + QString::number(F.Kart);
    // The flag filters compare with a stored 1 or 0, so a null flag matches neither choice and is
    // listed only under 0, "all".
    Q.AddThreeWay(F.IsLiveneed, "and goods.isliveneed = 1", "and goods.isliveneed = 0");
    Q.AddThreeWay(F.IsNarcotic, "and goods.isnarcotic = 1", "and goods.isnarcotic = 0");
    // Here the first choice means goods without a denominator, tested by null instead of by a flag
    // value.
    Q.AddThreeWay(F.DivNum, "and goods.dnmr is null", "and goods.dnmr is not null");
    Q.AddThreeWay(F.IsRecepted, "and goods.isrecepted = 1", "and goods.isrecepted = 0");
    Q.AddThreeWay(F.IsNeedRecept, "and goods.isneedrecept = 1", "and goods.isneedrecept = 0");
    Q.AddThreeWay(F.FloatBarcode, "and goods.isfloatbarcode = 1", "and goods.isfloatbarcode = 0");
    Q.AddThreeWay(F.IsMarking, "and cards.ismarking = 1", "and cards.ismarking = 0");
    Q.AddThreeWay(F.IndividualOrder, "and cards.individual_order = 1", "and cards.individual_order = 0");
    // Null and zero litres count as the same thing, so unlike the flags, choices 1 and 2 together
    // cover every row.
    Q.AddThreeWay(F.Litres, "and coalesce(goods.litres,0) <> 0", "and coalesce(goods.litres,0) = 0");
    if (!Q.AddRefCondition(F.IDDocReason, F.NameDocReason, " and oi.id_doc_reasons = ",
                      "and exists(select id from doc_reasons where id = oi.id_doc_reasons and name containing "
                            ":name_doc_reason)",
                      "name_doc_reason") &&
        !F.DocReasonsCondition.isEmpty())
        L << QStringLiteral("and  ") + F.DocReasonsCondition;
    Q.AddRefCondition(F.IDProducer, F.NameProducer, " and cards.id_producers = ",
                      "and exists(select id from producers where id = cards.id_producers and name containing "
                       ":name_producer)",
                      "name_producer");
    // The parent's ID can be compared directly with id_parent, and it wins over a typed name.
    if (F.IDProducerParent != 0)
        L << QStringLiteral("and exists(select id from producers where id=cards.id_producers and id_parent = ") +
                 QString::number(F.IDProducerParent) + QLatin1Char(')');
    else if (!F.NameProducerParent.isEmpty()) {
        // Searching by the parent's name needs producers joined to itself. Inside this subquery
        // the alias a means a producer and hides the sold row's a.
        L << QStringLiteral("and exists(select a.id from producers a join producers b on a.id_parent = b.id where "
                            "a.id = cards.id_producers and b.name containing :name_producer_parent)");
        param(QStringLiteral("name_producer_parent"), F.NameProducerParent);
    }
    if (!F.GoodsGroupsCondition.isEmpty()) L << QStringLiteral("and ") + F.GoodsGroupsCondition;
    if (!F.CodeSetCondition.isEmpty()) L << QStringLiteral("and ") + F.CodeSetCondition;

    // Clause and OrderFields are set together from one index, so the database and the thread sort
    // alike. An order outside 0 to 8 sets neither, and the rows come in no promised order.
    if (F.Order >= 0 && F.Order < 9) {
        L << OutJournalGoodsOrderClause(F.Order);
        // The thread orders the rows read itself, so the first ones show
        // before the last is read.
        Q.OrderFields = OutJournalGoodsOrderFields(F.Order);
    }
    return Q;
}

// Prices are computed from the incoming row's sale price and sale rate, not from the price and
// rate stored on the sold row.
TJournalRowPrices ReadOutJournalRowPrices(TDataSet* DS)
{
    return ReadJournalRowPrices(DS, "PRICE_OUT_IIR", "NDS_OUT_IIR");
}

// ---- the thread

void TOutJournalGoodsThread::DoGetRecord(TFbQuery* Sender, bool& CanAdd)
{
    TDBThread::DoGetRecord(Sender, CanAdd);
    auto money = [Sender](const char* name) { return JournalMoney(Sender, name); };
    // A null rate, as on a sale without a batch, is counted under rate 0.
    auto rate = [&](const char* name) {
        const Variant v = Sender->FieldByName(QString::fromLatin1(name));
        return v.IsNull() ? 0 : v.ToInt();
    };
    // FSummary is used without a test, so it must be set before rows arrive. The Curr fields hold
    // one row at a time: clear, fill, then Add. Clearing first keeps a value of the previous row
    // from being counted again.
    TSummary& S = *FSummary;
    S.ClearTMP();
    S.CurrSummaryOut = money("SUMMARY_PRICE");
    S.CurrSummaryOut1 = money("SUMMARY_OUT");
    S.CurrSummarySup = money("SUMMARY_SUP");
    S.CurrSummaryIn = money("SUMMARY_IN");
    // Both sale sums, the actual one and the one at the batch's price, share the incoming row's
    // sale rate; the supplier and incoming sums each have their own.
    S.CurrNDSOut = rate("NDS_OUT_IIR");
    S.CurrNDSSup = rate("NDS_CARDS");
    S.CurrNDSIn = rate("NDS_IIR");
    S.Add();
}

