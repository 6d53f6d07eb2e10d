/*
 * Builds the select behind a journal of incoming goods rows and sums its records while a thread
 * reads them. The statement grows in one list of lines: the row's own columns, field lists per
 * joined source, computed columns, the joins, the filter conditions and finally the order, so the
 * pieces must be added in that sequence. Typed names travel as parameters, ids as integers, and
 * tree conditions as ready SQL text. The reading thread relies on column names produced here, such
 * as SUMMARY_SUP, so renaming a column means changing both places.
 */
#include "docs_in/InJournalGoodsQuery.h"

#include "core/DataSet.h"
#include "db/FbClient.h"
#include "goods/Summary.h"

namespace {

// Used for two sources, the row's own invoice (ii) and the invoice its batch came from (ii_sup),
// so a name added here appears for both. The adjoining string pieces are glued together as they
// stand: a piece without its closing comma would fuse two field names.
const char* const kIiFields =
    "NUMBER_DOC,NUMBER_DOC_ORGS,DATE_DOC,DATE_DOC_ORGS,DATE_FACT_ORGS,NUMBER_FACT_ORGS,ID_STORAGE,ID_DOC_REASONS,"
    "PAY_DEADLINE,ID_DB_USERS,ID_ORGS,ID_ORGS_CONSIGNOR,ID_ORGS_SOURCE_OF_FINANCE,ID_ORGS_AGENT,DATE_SHIPPING,"
    "INFO_ORG,INFO_STORAGE,INFO_REASON,TIME_DOC,DOC_STATUS,SUMMARY_NDS,SUMMARY_NDS_OUT,ID_IN_ORGS_CONTRACTS,"
    "CASH_SERIAL_NUM,CASH_SESSION,ID_IMPORT_INVOICES,ID_DB_USERS_CREATE,CASH_NUMBER_DOC,REGDT_CREATED,INFO_PREQ";
const char* const kCardsFields =
    "ID_IN_INVOICES_ROWS,SERIA,PRICE_FIRST,PRICE_REGISTRY,CERTIFICATE,ANALIZE,ID_PRODUCERS,ID_CERTIFIERS,"
    "ID_CERTIFIERS_ANALIZE,DATE_CERTIFICATE,DATE_ANALIZE,CUSTOMS_DECLARATION,DATE_PASSPORT,PASSPORT,GOST,GRADE,"
    "ARTICLE_CARD,REG_NUMBER,ID_DB_USERS,ACTION_LAB,SHELF_LIFE,SHELF_LIFE_CERTIFICATE,PRICE,ID_ORGS,NDS,DATE_DOC,"
    "ID_DOC_REASONS,BARCODE,GTIN,NUMBER_DOC,ID_STORAGE,ISMARKING,DATE_PRODUCER_OUT";
const char* const kGoodsFields =
    "CODE,NAME,NDS,UNITS,ISLIVENEED,ISRECEPTED,ISNEEDRECEPT,MAXPERCENT,DNMR,PLACE_CAP,ID_CURRENCIES,ISPRIL,"
    "ISPROTOCOL,FORMPOS,ID_GROUP_BAD_SERIES,ID_GROUP_ASSORT,MNN,ISDISABLED,OKDP,ARTICLE,BARCODE,ISFLOATBARCODE,"
    "ISPARTIAL_DISCOUNT,ID_PRODUCERS,ISWITHOUTBARCODE,NAME_SMALL,ISNARCOTIC,BOX_TYPE,MAXDISCOUNT,VCODE,EXCISE,"
    "ALCOHOL,LITRES,PLACE_CAP1,CODE_FLOAT";
// Serves the batch's original row (iir_sup); the columns of the journal's own row are spelled out
// in the select instead.
const char* const kIirFields =
    "ID_IN_INVOICES,ID_CARDS,ID_GOODS,QUANTITY,QUANTITY_DNMR,PLACE_CAP,PRICE,PRICE_OUT,NDS,NDS_OUT,"
    "ID_IMPORT_INVOICES_ROWS,PLACE_CAP1,COMMENTS,CASH_SECTION";

}  // namespace

// The position in this list is the value of the filter's Order, so the items must stay in step
// with the switch that ends BuildInJournalGoodsSQL. The list is built on the first call and shared
// by later ones.
const QStringList& InJournalGoodsOrderItems()
{
    static const QStringList items = {QStringLiteral("Код"), QStringLiteral("Наименование"),
                                      QStringLiteral("Сроки годности"), QStringLiteral("Даты и номера накладных")};
    return items;
}

// Rows need an invoice and goods, which are inner joins; storage, batch and the rest are left
// joins and may give nulls. A condition on a left-joined table still removes the rows where it is
// null: asking for batches with ismarking = 0 drops rows without a batch, unless the filter is
// off. A batch matched by several rejected series gives its row once per match.
TJournalSQL BuildInJournalGoodsSQL(const TInJournalGoodsFilter& F, const TJournalFieldsSQL& FieldsSQL,
                                   const QString& GoodsGroupColumns)
{
    TJournalSQL Q;
    QStringList& L = Q.Lines;
    // The alias passed here must be the one the source has in the from clause below.
    const auto list = [&](const char* source, const char* fields, const char* alias) {
        Q.AddFields(FieldsSQL, source, fields, alias);
    };
    L << QStringLiteral(
        "select a.id,a.id_IN_invoices,A.ID_CARDS,a.id_goods,a.quantity,a.quantity_dnmr,A.PLACE_CAP,A.PRICE,"
        "A.PRICE_OUT,A.NDS,A.NDS_OUT,A.SUMMARY_PRICE,A.SUMMARY_NDS,A.SUMMARY_PRICE_OUT,A.SUMMARY_NDS_OUT,"
        "A.SUMMARY_PRICE_MANUAL,A.SUMMARY_NDS_MANUAL,A.ID_IMPORT_INVOICES_ROWS,A.PLACE_CAP1,A.COMMENTS,A.CASH_SECTION");
    list("in_invoices", kIiFields, "ii");
    list("cards", kCardsFields, "cards");
    list("goods", kGoodsFields, "goods");
    // The batch leads back to the row that created it (cards.id_in_invoices_rows), and that row to
    // its invoice. The journal's own invoice may be a different one, hence the second set of the
    // same fields.
    list("in_invoices", kIiFields, "ii_sup");
    list("in_invoices_rows", kIirFields, "iir_sup");
    // A selectable procedure, joined below with arguments from the goods, the batch and the
    // invoice; its date argument falls back from the production date to the batch's date and then
    // to the invoice's.
    list("get_registry_price", "PRICE,ID,REG_DATE,INPUT_DATE", "rp");
    L << QStringLiteral(",get_rational_norm_string(a.quantity,a.quantity_dnmr,1,%1) as QUANTITY_STRING")
             .arg(F.Pow10AsDecimal ? 1 : 0);
    // The supplier's sum is quantity times batch price: 5/2 at 10 gives 25. Markup type and
    // percent formula come from the storage itself, or from its parent organisation where the
    // storage has null. The contract text wraps its parts in coalesce because in SQL one null
    // would make the whole concatenation null. Read as UTF-8 since a literal holds Cyrillic
    // letters.
    for (const char* c :
         {",(get_rational_dbl(a.quantity,a.quantity_dnmr) * cards.price) as SUMMARY_sup", ",bs.id as ID_BS",
          ",cbs.id as ID_CBS", ",cbs.bs_type as TYPE_BS", ",cbs.bs_typename as TYPENAME_BS", ",bs.seria as SERIA_BS",
          ",bs.name as NAME_BS", ",bs.name_producers as NAME_PRODUCERS_BS", ",bsl.name as NAME_BSL",
          ",bs.param as PARAM_BS", ",bsl.date_doc as DATE_DOC_BSL", ",bsl.date_reg as DATE_REG_BSL",
          ",bsl.descr as DESCR_BSL", ",st.name as name_storage",
          ",(select name from orgs where id = ii.id_orgs) as name_org",
          ",(select name from orgs where id = ii.id_orgs_consignor) as name_consignor",
          ",(select name from orgs where id = ii_sup.id_orgs) as name_org_ii_sup",
          ",st.is_wholesale as IS_WHOLESALE_STORAGE", ",st.id_parent_org as ID_PARENT_ORG_STORAGE",
          ",coalesce(st.first_nacen_type,(select first_nacen_type from orgs where id = st.id_parent_org)) as "
          "FIRST_NACEN_TYPE",
          ",coalesce(st.first_perc_formula_gnvls,(select first_perc_formula_gnvls from orgs where id = "
          "st.id_parent_org)) as FIRST_PERC_FORMULA_GNVLS",
          ",(select name from doc_reasons where id = ii.id_doc_reasons) as name_doc_reason",
          ",(select name from producers where id = cards.id_producers) as name_producer",
          ",(select abc from goods_registries where id_goods=goods.id and id_storage is null) as abc",
          ",(select abc from goods_registries where id_goods = goods.id and id_storage = ii.id_storage) as abc_storage",
          ",(select name from db_users where id = ii.id_db_users) as name_user",
          ",cast((select coalesce(NUMBER_DOC,'') || ' от ' || coalesce(DATE_DOC,'') from in_orgs_contracts where id = "
          "ii.id_in_orgs_contracts) as varchar(300)) as IN_CONTRACT_TEXT"})
        L << QString::fromUtf8(c);
    // Inserted as it stands between other columns, so the text must begin with a comma and must
    // not end with one.
    if (!GoodsGroupColumns.isEmpty()) L << GoodsGroupColumns;
    // The cast comes before the division because Firebird divides two integers to an integer. A
    // quantity of 3/2 with 0.5 litres gives 0.75, where whole division would give 0.5. A null
    // denominator counts as 1.
    L << QStringLiteral(", iir_b.isenabled as BlockIsEnabled,iir_b.regdt as block_regdt")
      << QStringLiteral(",cast(a.quantity as tdbl)/coalesce(a.quantity_dnmr,1) * goods.litres as LITRES_VOLUME");
    // A batch's rejected-series match is keyed by the batch (cards_bs.id_cards).
    for (const char* c :
         {"from in_invoices ii", "join in_invoices_rows a on a.id_in_invoices = ii.id", "join goods on  a.id_goods = goods.id",
          "left join orgs st on ii.id_storage = st.id", "left join cards on  cards.id = a.id_cards",
          "left join in_invoices_rows iir_sup on  iir_sup.id = cards.id_in_invoices_rows",
          "left join in_invoices ii_sup on  ii_sup.id = iir_sup.id_in_invoices",
          "left join cards_bs cbs on cbs.id_cards=cards.id ", "left join bad_series bs on bs.id = cbs.id_bad_series",
          "left join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters",
          "left join Get_Registry_price(a.id_goods,cards.id_producers,cards.barcode,cards.gtin,coalesce(cards.date_"
          "producer_out,cards.date_doc,ii.date_doc),goods.isliveneed) rp on 1=1",
          "left join in_invoices_rows_block iir_b on a.id = iir_b.id", " where 1=1"})
        L << QString::fromUtf8(c);

    // Marks of incoming rows are kept in in_invoices_marks by the row's id.
    if (F.IsMarking == 1)
        L << QStringLiteral("and (cards.ismarking =1") +
                 (F.MarkingIfHasMarks
                      ? QStringLiteral(" or exists(select id from in_invoices_marks where id_in_invoices_rows = a.id)")
                      : QString()) +
                 QLatin1Char(')');
    else if (F.IsMarking == 2)
        L << QStringLiteral("and (cards.ismarking = 0") +
                 (F.MarkingIfHasMarks
                      ? QStringLiteral(" and not exists(select id from in_invoices_marks where id_in_invoices_rows = a.id) ")
                      : QString()) +
                 QLatin1Char(')');
    // Placed inside a subselect on orgs, so this condition speaks of the columns of orgs, whereas
    // the other ready conditions stand in the outer where.
    if (!F.ParentOrgsCondition.isEmpty())
        L << QStringLiteral("and ii.id_storage in (select id from orgs where ") + F.ParentOrgsCondition + QLatin1Char(')');
    if (F.IDContracts != 0) L << QStringLiteral("and ii.id_in_orgs_contracts=") + QString::number(F.IDContracts);
    // The invoice's own value goes first and the batch's original invoice is the fallback, so the
    // second choice keeps rows where both are null.
    Q.AddThreeWay(F.InfoPreq, "and coalesce(ii.info_preq,ii_sup.info_preq) is not null",
                  "and coalesce(ii.info_preq,ii_sup.info_preq) is  null");
    // The tree condition is a fallback, used when AddRefCondition reports that neither id nor name
    // gave a condition. The same pattern serves supplier, storage and document reason. All names
    // share one parameter set, so every text condition needs a parameter name of its own.
    if (!Q.AddRefCondition(F.IDOrg, F.NameOrg, " and ii.id_orgs = ",
                           "and exists(select id from orgs where id = ii.id_orgs and name containing :name_org)",
                           "name_org") &&
        !F.OrgsCondition.isEmpty())
        L << QStringLiteral("and  ") + F.OrgsCondition;
    // Compares the organisation of the batch (cards.id_orgs), not that of the invoice (ii.id_orgs)
    // as the condition above does.
    if (!Q.AddRefCondition(F.IDSupplier, F.NameSupplier, " and cards.id_orgs = ",
                           "and exists(select id from orgs where id = cards.id_orgs and name containing :name_org_first)",
                           "name_org_first") &&
        !F.SuppliersCondition.isEmpty())
        L << QStringLiteral("and  ") + F.SuppliersCondition;
    // Has no tree condition to fall back on, so the result is not looked at; user and producer
    // work the same way.
    Q.AddRefCondition(F.IDConsignor, F.NameConsignor, " and ii.id_orgs_consignor = ",
                      "and exists(select id from orgs where id = ii.id_orgs_consignor and name containing :name_consignor)",
                      "name_consignor");
    if (!Q.AddRefCondition(F.IDStorage, F.NameStorage, " and ii.id_storage = ",
                           "and exists(select id from orgs where id = ii.id_storage and name containing :name_storage)",
                           "name_storage") &&
        !F.StoragesCondition.isEmpty())
        L << QStringLiteral("and  ") + F.StoragesCondition;
    Q.AddRefCondition(F.IDUser, F.NameUser, " and ii.id_db_users = ",
                      "and exists(select id from db_users where id = ii.id_db_users and name containing :name_user)",
                      "name_user");
    Q.AddDocumentPeriod(F.MinDate, F.MinTimeChecked, F.MinTime, F.MaxDate, F.MaxTimeChecked, F.MaxTime, "ii");
    Q.AddHourInterval(F.MinTimeIntervalChecked, F.MinTimeInterval, F.MaxTimeIntervalChecked, F.MaxTimeInterval, "ii");
    Q.AddThreeWay(F.Status, "and ii.date_shipping is not NULL", "and ii.date_shipping is NULL");
    // Kart is compared with the batch id; 0 means no such filter.
    if (F.Kart != 0) L << QStringLiteral("and cards.id = ") + QString::number(F.Kart);
    // A null flag equals neither 1 nor 0, so goods without a value show up only while the filter
    // is off. The same holds for the other flag conditions here.
    Q.AddThreeWay(F.IsLiveneed, "and goods.isliveneed = 1", "and goods.isliveneed = 0");
    Q.AddThreeWay(F.IsNarcotic, "and goods.isnarcotic = 1", "and goods.isnarcotic = 0");
    // Turned round against its neighbours: the first text takes goods without a divisor, the
    // second those with one.
    Q.AddThreeWay(F.DivNum, "and goods.dnmr is null", "and goods.dnmr is not null");
    Q.AddThreeWay(F.IsRecepted, "and goods.isrecepted = 1", "and goods.isrecepted = 0");
    Q.AddThreeWay(F.IsNeedRecept, "and goods.isneedrecept = 1", "and goods.isneedrecept = 0");
    Q.AddThreeWay(F.FloatBarcode, "and goods.isfloatbarcode = 1", "and goods.isfloatbarcode = 0");
    // Null is folded into 0, so goods with no volume entered fall under the second choice instead
    // of under neither.
    Q.AddThreeWay(F.Litres, "and coalesce(goods.litres,0) <> 0", "and coalesce(goods.litres,0) = 0");
    if (!Q.AddRefCondition(F.IDDocReason, F.NameDocReason, " and ii.id_doc_reasons = ",
                           "and exists(select id from doc_reasons where id = ii.id_doc_reasons and name containing "
                           ":name_doc_reason)",
                           "name_doc_reason") &&
        !F.DocReasonsCondition.isEmpty())
        L << QStringLiteral("and  ") + F.DocReasonsCondition;
    Q.AddRefCondition(F.IDProducer, F.NameProducer, " and cards.id_producers = ",
                      "and exists(select id from producers where id = cards.id_producers and name containing "
                      ":name_producer)",
                      "name_producer");
    // The parent's id wins over its name. In the text form a is the producer and b its parent;
    // this inner a hides the invoice row's alias a, while cards still refers to the outer query.
    if (F.IDProducerParent != 0)
        L << QStringLiteral("and exists(select id from producers where id=cards.id_producers and id_parent = ") +
                 QString::number(F.IDProducerParent) + QLatin1Char(')');
    else
        Q.AddTextCondition(F.NameProducerParent,
                           "and exists(select a.id from producers a join producers b on a.id_parent = b.id where "
                           "a.id = cards.id_producers and b.name containing :name_producer_parent)",
                           "name_producer_parent");
    // Appended after other conditions joined by "and", so a text with a top-level "or" must come
    // in its own brackets, or it would let rows past the earlier filters.
    if (!F.GoodsGroupsCondition.isEmpty()) L << QStringLiteral("and ") + F.GoodsGroupsCondition;
    if (!F.CodeSetCondition.isEmpty()) L << QStringLiteral("and ") + F.CodeSetCondition;

    // Numbers follow InJournalGoodsOrderItems: 0, and any value without a case, sorts by goods
    // code. Batches without a shelf life go to the end in case 2.
    switch (F.Order) {
    case 1: L << QStringLiteral(" order by goods.name"); break;
    case 2: L << QStringLiteral(" order by cards.shelf_life nulls last"); break;
    case 3: L << QStringLiteral(" order by ii.date_doc,ii.number_doc"); break;
    default: L << QStringLiteral(" order by goods.code"); break;
    }
    return Q;
}

// Hands the shared reader the sale price and sale VAT columns of this journal's select.
TJournalRowPrices ReadInJournalRowPrices(TDataSet* DS) { return ReadJournalRowPrices(DS, "PRICE_OUT", "NDS_OUT"); }

// Runs once per fetched record: the base class handles the record first, then its three sums go
// into the totals under their VAT rates. FSummary must be set before reading starts, as it is
// dereferenced without a check.
void TInJournalGoodsThread::DoGetRecord(TFbQuery* Sender, bool& CanAdd)
{
    TDBThread::DoGetRecord(Sender, CanAdd);
    // A null rate, as for a row without a batch, is counted under rate 0.
    auto rate = [&](const char* name) {
        const Variant v = Sender->FieldByName(QString::fromLatin1(name));
        return v.IsNull() ? 0 : v.ToInt();
    };
    TSummary& S = *FSummary;
    // Clears the per-record values before they are filled, so nothing of the previous record
    // reaches Add.
    S.ClearTMP();
    S.CurrSummaryIn = JournalMoney(Sender, "SUMMARY_PRICE");
    S.CurrSummaryOut = JournalMoney(Sender, "SUMMARY_PRICE_OUT");
    S.CurrSummarySup = JournalMoney(Sender, "SUMMARY_SUP");
    S.CurrNDSIn = rate("NDS");
    S.CurrNDSOut = rate("NDS_OUT");
    // The supplier's sum is priced from the batch, so its rate is the batch's too, not the row's
    // NDS.
    S.CurrNDSSup = rate("NDS_CARDS");
    S.Add();
}
