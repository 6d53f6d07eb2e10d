// The tables of the point program's packet: file, fields in order with their
// names and the select expressions they are filled from ("{N}" is
// cnt_storages). Ids of reference rows travel reduced (id / N), documents
// and their rows keep their full id, goods groups of the numbered
// categories travel as (id / N) / 10; every id is cast to a 32-bit integer.
#include "exchange/BdePacket.h"

namespace {

// Builds the list of tables that make up a packet, each a file name with an ordered field list.
// Small helpers turn columns into SQL text, R being the one that reduces an id (with {N} = 100,
// 4507 becomes 45). Larger tables get their field list from a function, build() puts all the
// tables in order, and the last two functions hand out the list or one entry. No SQL runs here:
// the texts still hold {N} and :STID, and rely on table aliases such as i, ir and g that the query
// around them must supply.
QString R(const QString& x) { return QStringLiteral("cast(trunc(%1 / {N}) as integer)").arg(x); }
// Keeps the full id and only narrows its type. An id above 2147483647 makes the cast fail in the
// database instead of wrapping, so a wrong id cannot slip into the packet.
QString BdePacketTablesF(const QString& x) { return QStringLiteral("cast(%1 as integer)").arg(x); }
// Two truncations, one after the other: with {N} = 100, id 12304 gives 123 and then 12. Every id
// from 12000 to 12999 ends as the same 12, so the result names a block of ids. GR1 to GR7 in
// tovar() and ID in nnGr() both go through here and must keep doing so, or goods lose their
// groups.
QString G(const QString& x) { return QStringLiteral("cast(trunc(trunc(%1 / {N}) / 10) as integer)").arg(x); }
// Nulls with a type, for columns the packet layout has but these queries have no source for. The
// cast matters because a bare null would leave the result column without the intended type.
const QString kNullShort = QStringLiteral("cast(null as smallint)");
const QString kNullInt = QStringLiteral("cast(null as integer)");
const QString kNullStr1 = QStringLiteral("cast(null as varchar(1))");
const QString kNullNum = QStringLiteral("cast(null as double precision)");
// Forces a double column whatever the source type is; Num("0") gives a floating zero where a plain
// 0 would make an integer column.
QString Num(const QString& x) { return QStringLiteral("cast(%1 as double precision)").arg(x); }

// Type letter and width stay 0 because the select expression describes the column. di, da and dd
// do the opposite: they give a type letter and leave the expression empty.
TBdeField f(const QString& name, const QString& expr) { return {name, expr, 0, 0}; }
// A column of the same name.
TBdeField c(const QString& alias, const QString& name) { return {name, alias + QLatin1Char('.') + name, 0, 0}; }
// Appends in the order given. Field order is part of the packet layout, so a list is often split
// into several calls just to let a renamed or null column stand between them.
void cols(std::vector<TBdeField>& v, const QString& alias, std::initializer_list<const char*> names) {
    for (const char* n : names) v.push_back(c(alias, QString::fromLatin1(n)));
}
// A field without an expression, for use in tables made by d(). Only da passes a width; di and dd
// leave it 0.
TBdeField di(const QString& name) { return {name, QString(), 'I', 0}; }
TBdeField da(const QString& name, int w) { return {name, QString(), 'A', w}; }
TBdeField dd(const QString& name) { return {name, QString(), 'D', 0}; }

// The fields of a queried table need expressions, so they come from f, c or cols. The list is
// taken by value and moved in, which leaves a caller's named vector unchanged.
TBdeTable q(const char* file, std::vector<TBdeField> fields) {
    return {QString::fromLatin1(file), TBdeTableKind::Queried, std::move(fields)};
}
// The counterpart of q for tables whose columns are only declared: no select expression stands
// behind them, so their rows cannot come from this list.
TBdeTable d(const char* file, std::vector<TBdeField> fields) {
    return {QString::fromLatin1(file), TBdeTableKind::Defined, std::move(fields)};
}

// A document without a shipping date travels with 1000-01-01 instead of null, so a reader has to
// treat that date as "not shipped". The inner cast drops the time of day. Needs the alias i for
// the document header.
const QString kOtgruska = QStringLiteral("coalesce(cast(i.date_shipping as date), date '1000-01-01')");
// Document rows name their goods by code, which is also what tovar() puts in NN; the reduced goods
// id is a separate column there. Needs the alias ir for the document row.
const QString kGoodsCode = QStringLiteral("(select g.code from goods g where g.id = ir.id_goods)");
// The quantity is held in two columns, quantity and quantity_dnmr, and the packet has one KOL
// column, so both go through the database function and leave as one double. Incoming and outgoing
// rows share this text and so convert alike.
const QString kKol = QStringLiteral("cast(get_rational_dbl(ir.quantity, ir.quantity_dnmr, -6) as double precision)");

// Header fields of outgoing documents, with i as the document and dr as its reason row. The
// document keeps its full id, while storage, user, organisations, contract and account are reduced
// by R. OSNOV carries the reason's code, the value that osnov() sends as ID.
std::vector<TBdeField> rsNakl() {
    std::vector<TBdeField> v = {
        f("ID", BdePacketTablesF("i.id")), c("i", "DATE_DOC"), c("i", "NUMBER_DOC"), f("TIMEDOC", "i.TIME_DOC"),
        f("SKLAD", R("i.ID_STORAGE")), f("OSNOV", "dr.code"), f("SROK", "i.PAY_DEADLINE"),
        f("ID_USER", R("i.ID_DB_USERS")), f("AGENT", R("i.ID_ORGS")), f("NACENKA", Num("0")),
        f("OKRUGL", kNullShort), f("OTGRUSKA", kOtgruska), f("KURS", kNullShort), f("FACTURA", "i.number_fact"),
        f("SUBAGENT", R("i.ID_ORGS_AGENT")), f("IDDOC1S", kNullStr1), f("ID_AGENT2", R("i.ID_ORGS_CONSIGNEE")),
        f("CAST", R("i.ID_OUT_ORGS_CONTRACTS")), f("ID_S_AGENTS", R("i.ID_ORGS_ACCOUNTS")),
    };
    // Renames by position: elements 1 and 2 were made by c() as DATE_DOC and NUMBER_DOC. Only Name
    // changes, so the expressions still read i.DATE_DOC and i.NUMBER_DOC. A field inserted before
    // them in the list above would shift the indexes and rename the wrong columns.
    v[1].Name = QStringLiteral("DATA");
    v[2].Name = QStringLiteral("NOMER");
    // These calls come after the renaming and only append, so indexes 1 and 2 are unaffected.
    // NOTNDS is pushed between two of them to keep its place in the column order.
    cols(v, "i", {"REGDT_CREATED", "CASH_PAY_TYPE", "CASH_CLIENT_TYPE"});
    v.push_back(f("NOTNDS", kNullShort));
    cols(v, "i", {"CASH_SERIAL_NUM", "CASH_SESSION", "CASH_NUMBER_DOC", "CASH_SERIAL_NUMBER_FN", "CASH_REG_NUMBER_FN",
                  "CASH_SIGN_DOC_FN", "CASH_NUMBER_DOC_FN", "NUMBER_DOC_EXT", "INFO_ORG", "INFO_STORAGE", "INFO_REASON"});
    return v;
}

// Header fields of incoming documents, with the same aliases as rsNakl() but a layout of its own.
// AGENT and AGENT1 both carry the document's organisation. FACTURA is null here, and the
// supplier's invoice number goes into FACTURAPOST instead.
std::vector<TBdeField> prNakl() {
    std::vector<TBdeField> v = {
        f("ID", BdePacketTablesF("i.id")), f("DATA", "i.DATE_DOC"), f("NOMER", "i.NUMBER_DOC"), f("TIMEDOC", "i.TIME_DOC"),
        f("SKLAD", R("i.ID_STORAGE")), f("OSNOV", "dr.code"), f("SROK", "i.PAY_DEADLINE"),
        f("ID_USER", R("i.ID_DB_USERS")), f("AGENT", R("i.ID_ORGS")), f("NACENKA", Num("0")),
        f("OKRUGL", kNullShort), f("OTGRUSKA", kOtgruska), f("KURS", kNullShort), f("FACTURA", kNullInt),
        f("AGENT1", R("i.ID_ORGS")), f("SUBAGENT", R("i.ID_ORGS_AGENT")),
        f("Finance", R("i.ID_ORGS_SOURCE_OF_FINANCE")), f("IDDOC1S", kNullStr1), f("DATEPOST", "i.DATE_DOC_ORGS"),
        f("DATEFACTURAPOST", "i.DATE_FACT_ORGS"), f("ID_AGENT2", R("i.ID_ORGS_CONSIGNOR")),
        f("FACTURAPOST", "i.NUMBER_FACT_ORGS"), c("i", "ID_IN_ORGS_CONTRACTS"), f("ID_S_AGENTS", kNullInt),
    };
    // These columns keep their database names, so cols() is enough; the ones above need f()
    // because the packet name or the expression differs.
    cols(v, "i", {"INFO_PREQ", "REGDT_CREATED", "DT_ACCEPTED", "NUMBER_DOC_ORGS", "INFO_ORG", "INFO_STORAGE",
                  "INFO_REASON", "CASH_SERIAL_NUM", "CASH_SESSION", "CASH_NUMBER_DOC", "CASH_SERIAL_NUMBER_FN",
                  "CASH_REG_NUMBER_FN", "CASH_SIGN_DOC_FN", "CASH_NUMBER_DOC_FN"});
    return v;
}

// Rows of incoming documents joined with their batch. Besides ir the query must supply cards and
// the header i, since SKLAD is read from the document and not from the row. ID, ID_NAKL and KART
// stay full ids, so rows, documents and batches can be matched exactly; producer and certifiers
// are reference rows and are reduced.
std::vector<TBdeField> prTovar() {
    return {
        f("ID", BdePacketTablesF("ir.id")), f("ID_NAKL", BdePacketTablesF("ir.id_in_invoices")), f("NN", kGoodsCode), f("KART", BdePacketTablesF("ir.id_cards")),
        f("SKLAD", R("i.id_storage")), f("KOL", kKol), f("CENA", "ir.PRICE"), f("RS_CENA", "ir.PRICE_OUT"),
        f("SERIA", "cards.seria"), f("FIRSTCENA", "cards.price_first"), f("ID_RS", kNullInt), f("EM", "ir.place_cap"),
        f("SROK", "cards.shelf_life"), f("SERTIF", "cards.certificate"), f("OSTAT", kNullNum),
        f("ANALIZE", "cards.analize"), f("PRODUCER", R("cards.id_producers")),
        f("SROKSERTIF", "cards.shelf_life_certificate"), f("IDSERTIF", R("cards.ID_CERTIFIERS")),
        f("NOTOTGRUS", kNullNum), f("BAKS", kNullShort), f("IDANALIZE", R("cards.ID_CERTIFIERS_ANALIZE")),
        f("DATESERTIF", "cards.date_certificate"), f("DATEANALIZE", "cards.date_analize"),
        f("TAMOG", "cards.customs_declaration"), f("BARCODE", "cards.barcode"), f("NDS", "ir.nds"),
        f("NALOG5", kNullShort), f("NDSOUT", "ir.nds_out"), f("NALOG5OUT", kNullShort),
        f("DATEPASSPORT", "cards.date_passport"), f("PASSPORT", "cards.passport"), f("IDSERIA1S", kNullStr1),
        f("GOST", "cards.gost"), f("SORTI", "cards.GRADE"), f("ARTICLEKART", "cards.article_card"),
        f("REGN", "cards.reg_number"), f("ID_BADSERIA", kNullInt), f("ISBADSERIA", kNullShort),
        f("ID_EXTERN_NEW", "ir.ID_EXTERN_BDE"), f("ID_EXTERN", "ir.ID"), f("KOL_PREQ", kNullNum),
        f("PRICE_REG", "cards.PRICE_REGISTRY"), f("EM1", "ir.place_cap1"), f("CASH_SECTION", "ir.cash_section"),
        f("COMMENTS", "ir.comments"), f("DATE_PRODUCER_OUT", "cards.date_producer_out"), f("GTIN", "cards.gtin"),
        f("ISMARKING", "cards.ismarking"), f("ISOSU", "cards.isosu"), f("INDIVIDUAL_ORDER", "cards.individual_order"),
    };
}

// Goods, with g as the goods row. The columns are built in three parts, the fixed head, GR1 to GR7
// from a loop and the fixed tail, because the group columns sit in the middle of the layout.
std::vector<TBdeField> tovar() {
    // Template for one attribute of the goods, taken from the row that belongs to no storage. A
    // subquery used as a value may return one row at most, which "first 1" ensures; goods without
    // such a row get null.
    const QString ga = QStringLiteral("(select first 1 a.%1 from goods_attributes a where a.id_goods = g.id and a.id_storage is null)");
    // Puts the column name into the template: attr("MIN_LOT") gives "(select first 1 a.MIN_LOT
    // from goods_attributes a ...)".
    auto attr = [&](const char* col) { return ga.arg(QString::fromLatin1(col)); };
    std::vector<TBdeField> v = {
        f("NN", "g.code"), f("ID", R("g.id")), f("ARTICLE", "g.article"), f("ED", "g.units"), f("CENA", kNullNum),
        f("OSTAT", kNullNum), f("NDS", "g.NDS"), f("EM", Num("g.place_cap")), f("SROK", "cast(null as date)"),
        f("MINKOL", Num(attr("min_quantity"))), f("MINCENA", attr("MIN_PRICE")), f("MAXCENA", attr("MAX_PRICE")),
        f("BRON", kNullNum), f("SPEED", kNullNum), f("COUNTRY", "cast(null as varchar(3))"), f("OUTOSTAT", kNullNum),
        f("NALOG5", kNullShort), f("COLOR", kNullInt), f("FONTCOLOR", kNullInt), f("NOTOTGRUS", kNullNum),
        f("KURS", kNullInt), f("SMALLNAME", "g.name_small"), f("CENAZ", kNullNum), f("BARCODE", "g.BARCODE"),
        f("MAXPROCENT", "g.maxpercent"), f("DAL", "g.litres * 10"), f("LITRES", "g.litres"),
        f("MAXJOURNALNOMER", kNullInt), f("NOTUSED", "g.ISDISABLED"), f("MULTIKART", kNullShort),
        f("REQUIRED", attr("IsREQUIRED")), f("ISPRIL", "g.ISPRIL"), f("FLOATBARCODE", "g.ISFLOATBARCODE"),
        f("ISPROTOCOL", "g.IsProtocol"), f("DIVNUM", "g.DNMR"), f("PARTDISCOUNT", "g.ISPARTIAL_DISCOUNT"),
        f("AKCIS", "g.EXCISE"),
    };
    // Column GRk holds the goods' group in category k x {N}. For k = 3 and {N} = 100 that is
    // category 300, and a linked group with id 12304 is sent as 12. If the goods have several
    // groups in one category, the link with the lowest ggr.id wins; with none the column is null.
    // The first arg() fills %1 with the text from G, which has no percent sign, so the second one
    // finds %2 untouched.
    for (int k = 1; k <= 7; ++k)
        v.push_back(f(QStringLiteral("GR%1").arg(k),
                      Num(QStringLiteral("(select first 1 %1 from goods_groups_ref ggr join goods_groups gg on gg.id = "
                                         "ggr.id_goods_groups where ggr.id_goods = g.id and gg.id_goods_groups_cat = %2 "
                                         "order by ggr.id)")
                              .arg(G(QStringLiteral("gg.id")))
                              .arg(k == 1 ? QStringLiteral("{N}") : QStringLiteral("%1 * {N}").arg(k)))));
    // Kept apart from the head only so that it can follow GR7. ABC is read like the attributes:
    // from the registry row that belongs to no storage.
    const std::vector<TBdeField> tail = {
        f("ISLIVENEED", "g.ISLIVENEED"), f("ISRECEPTED", "g.ISRECEPTED"),
        f("DEFAULT_ID_PRODUCER", R("g.ID_PRODUCERS")), f("ID_BRAK_SN", kNullInt),
        f("WITHOUTBARCODE", "g.iswithoutbarcode"), f("REGDT", "g.regdt"), f("MAXDISCOUNT", "g.MAXDISCOUNT"),
        f("INTERNAME", "g.MNN"), f("NNBOX_TYPE", "g.BOX_TYPE"),
        f("ABC", "(select first 1 r.ABC from goods_registries r where r.id_goods = g.id and r.id_storage is null)"),
        f("MINLOT", attr("MIN_LOT")), f("MINLOTSTART", attr("MIN_LOT_START")), f("ISNARCOTIC", "g.ISNARCOTIC"),
        f("ALCOHOL", "g.ALCOHOL"), f("EM1", "g.PLACE_CAP1"), f("NNBOX", attr("BOX")), f("TAG1162", "g.TAG1162"),
        f("NAME", "g.NAME"), f("ISNEEDRECEPT", "g.ISNEEDRECEPT"), f("ISPRECURSOR", "g.ISPRECURSOR"),
        f("OKDP", "g.OKDP"), f("VCODE", "g.VCODE"), f("INFO", "g.INFO"),
    };
    // Appended after the loop on purpose; moving this up would put the tail columns before GR1.
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// Organisations, with o as the organisation row. One expression below uses the parameter :STID, so
// the query built from these fields has to bind it, unlike a plain {N} replacement. Country, city
// and group names are sent as text looked up here, not as ids.
std::vector<TBdeField> agents() {
    // The discount row with the lowest id stands for the organisation. The fixed order matters
    // because three columns each run this subquery separately: it makes the percent, the sum and
    // the second percent come from the same row.
    const QString cd = QStringLiteral("(select first 1 d.%1 from orgs_cash_discounts d where d.id_orgs = o.id order by d.id)");
    // Fills in the column, as attr does in tovar(); an organisation with no discount row gets
    // null.
    auto disc = [&](const char* col) { return cd.arg(QString::fromLatin1(col)); };
    std::vector<TBdeField> v = {
        f("ID", R("o.id")), f("COMMENT", "o.comments"),
        f("COUNTRY", "(select x.name from countries x where x.id = o.id_countries)"),
        f("GOROD", "(select x.name from cities x where x.id = o.id_cities)"), f("OKONH", "o.OKONH"), f("OKPO", "o.OKPO"),
        f("DEFAULTSHET", R("o.id_account_default")), f("ID1S", "o.CODE_1S"), f("IDGR1S", kNullStr1),
        f("group", "(select x.name from orgs_groups x where x.id = o.id_orgs_groups)"),
        f("GROUP1", "(select x.name from orgs_groups x where x.id = o.id_orgs_groups1)"), f("DOGOVOR", kNullStr1),
        f("CODE", "o.CODE"), f("CODE1", "o.CODE1"), f("INN", "o.INN"), f("SMALLNAME", "o.SMALLNAME"),
        f("ISSKLAD", "o.IS_STORAGE"), f("ISPOST", "o.IS_IN_ORGS"), f("ISPOSTNAL", kNullShort),
        f("ISPOSTREAL", kNullShort), f("ISPOSTBEZNAL", kNullShort), f("ISPOSTBARTER", kNullShort),
        f("ISKLIENT", "o.IS_OUT_ORGS"), f("ISKLIENTNAL", kNullShort), f("ISKLIENTREAL", kNullShort),
        f("ISKLIENTBEZNAL", kNullShort), f("ISKLIENTBARTER", kNullShort), f("ISAGENT", "o.IS_AGENT"),
        f("ISFINANCE", "o.IS_SOURCE_FINANCE"), f("MAIL", "o.EMAIL"), f("KPP", "o.KPP"), f("REGDT", "o.REGDT"),
        f("ID_LUMVAR", "o.ID_LUMVAR"), f("ISCASHKLIENT", "o.IS_CASH_CLIENT"), f("DISCOUNT_CASH", disc("discount_percent")),
        f("BARCODE", "o.BARCODE"), f("AGENT_DEFAULT", R("o.id_manager")), f("ADRES", "o.ADDRESS"),
        f("CASH_SUMMARY", disc("CASH_SUMMARY")), f("PAY_PERIOD_S", "o.PAY_PERIOD_S"), f("PAY_PERIOD_W", "o.PAY_PERIOD_W"),
        f("ID_PARENT", R("o.id_parent_org")), f("DISCOUNT_MANUAL", "o.discount_manual"),
        f("DISCOUNT_MG_CASH", disc("mg_discount_percent")), f("NAME_DIRECTOR", "o.NAME_DIRECTOR"),
        f("ISWHOLESALE", "o.IS_WHOLESALE"), f("ID_SBIS", "o.EDO_ID"), f("POSTCODE", "o.POSTCODE"), f("NAME", "o.NAME"),
        f("NAME_BUHGALTER", "o.NAME_BUHGALTER"), f("IS_CONSIGN", "o.IS_CONSIGN"),
        f("ISNOTSHIPPINGINDOCS", "o.IS_NOTSHIPPING_IN_DOCS"),
    };
    // Added after the fixed list so that the secret can follow directly behind these three
    // columns.
    cols(v, "o", {"MDLP_SYS_ID", "MDLP_STORAGE_ID", "MDLP_CLIENT_ID"});
    // The client secret only for the point's own storages.
    v.push_back(f("MDLP_CLIENT_SECRET", "iif(exists(select 1 from stid_storages s where s.id_stid = :STID and "
                                        "s.id_storage = o.id), o.MDLP_CLIENT_SECRET, null)"));
    // A null column that must stay between the secret and the next group of columns to keep the
    // order.
    v.push_back(f("IS_WITHOUT_NDS", kNullShort));
    cols(v, "o", {"MDLP_SENT_TYPE", "MDLP_AUTO_ANSWER_TO_415", "MDLP_416_SSCC_ADV", "MDLP_NOTREGISTERED",
                  "FIRST_NACEN_TYPE", "FIRST_PERC_FORMULA_GNVLS", "OGRN", "MAIN_NDS_TYPE", "EGAIS_CLIENTREGID",
                  "EGAIS_TYPE", "EGAIS_FULLNAME", "EGAIS_SHORTNAME", "EGAIS_ADDRESS_COUNTRY", "EGAIS_ADDRESS_REGIONCODE",
                  "EGAIS_ADDRESS_DESCRIPTION", "FIAS_ADDRESS"});
    return v;
}

// Document reasons, with dr as the reason row. ID is the code and not a reduced id, because both
// document headers send dr.code in OSNOV; changing one side alone would break that link.
std::vector<TBdeField> osnov() {
    std::vector<TBdeField> v = {
        f("ID", "dr.code"), f("NAME", "dr.NAME"), f("REGDT", "dr.REGDT"), f("NALOG5", kNullShort),
        f("PRIHCOLOR", "dr.in_invoices_color"), f("PRIHCOLORFONT", "dr.in_invoices_color_font"), f("ISPR", "dr.IS_IN"),
        f("ISRS", "dr.IS_OUT"), f("USER", R("dr.id_db_users")), f("ISPAYFORM", "dr.IS_PAY"),
        f("AUTOMONEY", "dr.is_auto_money"), f("DOUBLEKARTOK", "dr.IS_DOUBLE_CARD"),
        f("MONEYSKLADPLUS", "dr.IS_MONEY_STORAGES_IN"), f("MONEYSKLADMINUS", "dr.IS_MONEY_STORAGES_OUT"),
        f("MONEYCLIENT", "dr.is_money_client"), f("NAKLADCLIENTNEEDAGENT", "dr.is_invoice_cl_n_ag"),
        f("ISCASH", "dr.IS_CASH_REASON"), f("INOUTNOTCHECKIN", kNullShort), f("INOUTNOTCHECKOUT", kNullShort),
    };
    cols(v, "dr", {"EGAIS_WRITEOFF_TYPE", "MDLP_RR", "MDLP_WITHDRAWAL_TYPE", "MDLP_OUT_DISABLED",
                   "MDLP_OUT_MIX_DISABLED", "MDLP_WITHDRAWAL_WO_KKT", "MDLP_WITHDRAWAL_REASON",
                   "MDLP_DESTRUCTION_REASON", "MDLP_DESTRUCTION_TYPE"});
    return v;
}

// Fields of one goods group, shared by the seven nn_gr tables. ID uses the same reduction as GR1
// to GR7 in tovar(), so the values can be compared directly. Nothing in this list selects a
// category; that is left to the query.
std::vector<TBdeField> nnGr() {
    std::vector<TBdeField> v = {f("ID", G("gg.id"))};
    cols(v, "gg", {"NAME", "PRICE_PERCENT", "PRICE_PERCENT1", "MAX_PERCENT", "MAXDISCOUNT", "NDS"});
    v.push_back(f("FONTCOLOR", "gg.COLOR_FONT"));
    cols(v, "gg", {"COLOR", "GISMT_GROUP", "IS_MDLP", "GISMT_CHECK", "NEED_ISMARKING", "IS_EGAIS", "IS_EGAIS_BEER"});
    return v;
}

// Puts the tables together in packet order: outgoing documents, incoming ones, then reference
// tables. Full ids link the document tables to each other, and reduced ids or codes link them to
// the reference tables.
std::vector<TBdeTable> build() {
    std::vector<TBdeTable> t;
    // Layouts used twice, once for outgoing and once for incoming documents. d() takes its list by
    // value, so each table gets a copy and both sides keep the same columns and widths.
    const std::vector<TBdeField> dop = {di("ID_NAKL"), da("NAME", 20), da("VALUE", 50)};
    const std::vector<TBdeField> cash = {di("ID"), da("CASHSERIALNUM", 30), da("CASHSESSION", 30), da("CASHNUMBERDOC", 30)};
    const std::vector<TBdeField> cash1 = {di("ID"), da("CASHSERIALNUMFN", 30), da("CASHREGNUMFN", 30),
                                          da("CASHNUMBERDOCFN", 30), da("CASHSIGNDOCFN", 30)};
    const std::vector<TBdeField> comments = {di("ID"), da("COMMENTS", 255)};
    t.push_back(q("rs_nakl.db", rsNakl()));
    t.push_back(d("rs_dop.db", dop));
    t.push_back(d("cashrssn.db", cash));
    t.push_back(d("cashrssn1.db", cash1));
    t.push_back(d("rs_t_c.db", comments));
    // ID_PR keeps the full id of the incoming row the goods were taken from, the same form that
    // pr_tovar.db has in ID. Reducing it would cut an outgoing row off from its source.
    t.push_back(q("rs_tovar.db", {f("ID", BdePacketTablesF("ir.id")), f("ID_NAKL", BdePacketTablesF("ir.id_out_invoices")), f("NN", kGoodsCode),
                                  f("ID_PR", BdePacketTablesF("ir.id_in_invoices_rows")), f("KOL", kKol), f("CENA", "ir.PRICE"),
                                  f("EM", "ir.place_cap"), f("NDS", "ir.nds"), f("NALOG5", kNullShort),
                                  f("COMMENTS", "ir.comments")}));
    // The two row links are full ids, to match ID in rs_tovar.db; only the gift is a reference row
    // and is reduced.
    t.push_back(q("rs_t_gf.db", {f("ID", BdePacketTablesF("gf.id")), f("ID_RS_TOVAR_PARENT", BdePacketTablesF("gf.id_out_invoices_rows_parent")),
                                 f("ID_RS_TOVAR", BdePacketTablesF("gf.id_out_invoices_rows")), f("ID_GOODS_GIFTS", R("gf.id_goods_gifts"))}));
    {
        // One record for each mark on an outgoing row, tied to rs_tovar.db through ID_RS_TOVAR.
        // Unlike the incoming marks below it carries QUANTITY and QUANTITY_DNMR, as two separate
        // columns.
        std::vector<TBdeField> v = {f("ID", BdePacketTablesF("im.id")), f("ID_RS_TOVAR", BdePacketTablesF("im.id_out_invoices_rows"))};
        cols(v, "im", {"SENT_TYPE", "REGDT", "PRICE", "SUMMARY_NDS", "QUANTITY", "QUANTITY_DNMR", "IO_STATUS",
                       "IO_STATUS_DT", "GTIN", "SERIA", "BOXNUMBER", "SGTIN", "BARCODE"});
        t.push_back(q("rs_t_m.db", v));
    }
    // The incoming side follows the same pattern as the outgoing one: a queried header, declared
    // side tables, then queried rows and marks.
    t.push_back(q("pr_nakl.db", prNakl()));
    t.push_back(d("pr_dop.db", dop));
    t.push_back(d("cashprsn.db", cash));
    t.push_back(d("cashprsn1.db", cash1));
    t.push_back(d("pr_t_c.db", comments));
    t.push_back(d("pr_t_dpo.db", {di("ID"), dd("DATE_PRODUCER_OUT")}));
    t.push_back(d("pr_t_gtin.db", {di("ID"), da("GTIN", 20)}));
    // This table, pr_t_io.db and pr_t_isosu.db have an ID and nothing else, so all they can
    // express is that an ID is listed.
    t.push_back(d("pr_t_im.db", {di("ID")}));
    t.push_back(d("pr_t_io.db", {di("ID")}));
    t.push_back(d("pr_t_isosu.db", {di("ID")}));
    t.push_back(q("pr_tovar.db", prTovar()));
    {
        // ID_PARENT is sent as a full id, the same form as ID, so a link between two marks
        // survives the export. ID_IMPORT_INVOICES_ROWS is kept in the layout but is null in every
        // record.
        std::vector<TBdeField> v = {f("ID", BdePacketTablesF("im.id")), f("ID_PR_TOVAR", BdePacketTablesF("im.id_in_invoices_rows")),
                                    f("ID_IMPORT_INVOICES_ROWS", kNullInt)};
        cols(v, "im", {"SENT_TYPE", "REGDT", "PRICE", "SUMMARY_NDS"});
        v.push_back(f("ID_PARENT", BdePacketTablesF("im.id_parent")));
        cols(v, "im", {"IO_STATUS", "IO_STATUS_DT", "GTIN", "SERIA", "BOXNUMBER", "SGTIN", "BARCODE"});
        t.push_back(q("pr_t_m.db", v));
    }
    t.push_back(q("tovar.db", tovar()));
    // A declared table, so its INFO width is fixed here at 250, while INFO in tovar.db takes its
    // type from g.INFO.
    t.push_back(d("TOVINFO.db", {da("NN", 30), di("ID"), da("INFO", 250)}));
    t.push_back(q("agents.db", agents()));
    // ID_AGENT and ID_BANK are reduced by the same R as ID in agents.db and banks.db, which is
    // what lets the three tables be joined again.
    t.push_back(q("s_agents.db", {f("ID", R("oa.id")), f("ID_AGENT", R("oa.id_orgs")), f("ID_BANK", R("oa.id_banks")),
                                  f("SHET", "oa.ACCOUNT"), f("REGDT", "oa.REGDT"), f("COMMENTS", "oa.COMMENTS")}));
    t.push_back(q("banks.db", {f("ID", R("b.id")), f("NAME", "b.NAME"),
                               f("GOROD", "(select x.name from cities x where x.id = b.id_cities)"), f("BIK", "b.BIK"),
                               f("INNBANK", "b.INN"), f("KSHET", "b.CORR_ACCOUNT"), f("REGDT", "b.REGDT")}));
    // COUNTRY is the country's code here, matching ID in country.db, whereas agents.db sends the
    // country's name. ID_PARENT is reduced like ID, so the tree of producers stays intact.
    t.push_back(q("producer.db", {f("ID", R("p.id")), f("ID_PARENT", R("p.id_parent")), f("NAME", "p.name"),
                                  f("COUNTRY", "(select x.code from countries x where x.id = p.id_countries)"),
                                  f("ID1S", kNullStr1), f("REGDT", "p.REGDT"), f("NOTUSED", "p.ISDISABLED"),
                                  f("ADDRESS", "p.ADDRESS"), f("INN", "p.INN"), f("KPP", "p.KPP"),
                                  f("ISPARENT", "p.ISPARENT")}));
    // The code serves as the key, so no reduced id of the country appears in the packet.
    t.push_back(q("country.db", {f("ID", "c.code"), f("NAME", "c.NAME"), f("REGDT", "c.REGDT"),
                                 f("CODE_ISO_NUM", "c.CODE_ISO_NUM"), f("CODE_ISO_ALPHA2", "c.CODE_ISO_ALPHA2"),
                                 f("CODE_ISO_ALPHA3", "c.CODE_ISO_ALPHA3")}));
    t.push_back(q("osnov.db", osnov()));
    // IDSERTIF and IDANALIZE in pr_tovar.db are certifier ids reduced in the same way as this ID.
    t.push_back(q("sertif.db", {f("ID", R("c.id")), f("NAME", "c.name"), f("REGDT", "c.REGDT"),
                                f("SERTIFSTR", "c.certificate_templates"), f("ANALIZESTR", "c.analize_templates")}));
    // PASSWORD is a null of 40 characters: the column exists for the layout, but no password is
    // put into the packet. LEVEL holds the reduced id of the user's group.
    t.push_back(q("users.db", {f("ID", R("u.id")), f("NAME", "u.name"), f("REGDT", "u.REGDT"),
                               f("PASSWORD", "cast(null as varchar(40))"), f("LEVEL", R("u.id_db_users_groups")),
                               f("DISABLED", "u.isdisabled"), f("PHP", kNullShort), f("INN", "u.inn")}));
    // Keyed by the group's code in NN, unlike the nn_gr tables below, whose key is the twice
    // reduced id.
    t.push_back(q("nn_group.db", {f("NN", "gg.code"), f("NAME", "gg.name"), f("NDS", "gg.nds"), f("RANG", "gg.RANG"),
                                  f("FONTCOLOR", "gg.COLOR_FONT"), f("COLOR", "gg.COLOR")}));
    // Seven tables with one layout, differing in file name only. The name given to q() is replaced
    // at once, so the list holds nn_gr1.db to nn_gr7.db and no nn_gr.db. The number is the k of
    // column GRk in tovar().
    for (int k = 1; k <= 7; ++k) {
        TBdeTable g = q("nn_gr.db", nnGr());
        g.File = QStringLiteral("nn_gr%1.db").arg(k);
        t.push_back(std::move(g));
    }
    return t;
}

}  // namespace

// The list is built at the first call and lives until the program ends, so references into it stay
// valid. C++ guards the initialisation of a local static, so two threads making the first call
// together still get one complete list; after that it is only read.
const std::vector<TBdeTable>& BdePacketTables() {
    static const std::vector<TBdeTable> t = build();
    return t;
}

// Searches from the start without regard to letter case, so "tovinfo.db" finds TOVINFO.db. The
// result refers to an entry of the shared list and must not be changed.
const TBdeTable& BdePacketTable(const QString& File) {
    for (const auto& t : BdePacketTables())
        if (t.File.compare(File, Qt::CaseInsensitive) == 0) return t;
    // An unknown name raises instead of returning an empty table; "nn_gr.db" without its number
    // ends here too.
    throw Exception(QStringLiteral("Нет таблицы пакета ") + File);
}
