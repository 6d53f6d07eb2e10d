#include "goods/CardsQuery.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Wait.h"
#include "core/DataFolder.h"
#include "core/LogFile.h"
#include "datamodule/DataModule.h"
#include "db/ColumnCheck.h"
#include "db/AttachmentPool.h"
#include "db/FbQueryDataSet.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <memory>
#include <unordered_map>

std::function<void(const QString& SQL)> CardsQueryDebugSaver;

namespace {
struct Col {
    QString Name, Expr, Type;
};

// A column whose value the block's body sets after each row of the select
// instead of a join or sub-select of it (see fillBody).
bool onStorage(const Col& c)
{
    static const QRegularExpression storage(QStringLiteral("(^|\\W)st\\."));
    return c.Expr.contains(storage);
}

// A column of the card's primary incoming row or its invoice.
const QRegularExpression& primaryRowRef()
{
    static const QRegularExpression ref(QStringLiteral("\\b(iir_sup|ii_sup)\\.\\w+"));
    return ref;
}
bool ofPrimaryRow(const Col& c)
{
    return c.Expr.contains(primaryRowRef()) && !c.Expr.startsWith(QLatin1String("(select "));
}
// The same column of the batch's own row and invoice.
QString ownRowExpr(const Col& c)
{
    QString own = c.Expr;
    return own.replace(QLatin1String("iir_sup."), QLatin1String("iir.")).replace(QLatin1String("ii_sup."), QLatin1String("ii."));
}

bool filledInBody(const Col& c)
{
    static const QRegularExpression filled(
        QStringLiteral("^(rp\\.|producers\\.|countries\\.|\\(select \\w+ from (orgs|doc_reasons) where id = )"));
    return c.Expr.contains(filled) || onStorage(c);
}

QString typeOf(const char* table, const char* column)
{
    return QStringLiteral("type of column %1.%2").arg(QLatin1String(table), QLatin1String(column));
}

// Columns of a table under an alias, each named column + suffix.
void addTable(QList<Col>& out, const char* alias, const char* table, const QStringList& columns,
              const QString& suffix, const QStringList& unsuffixed = {})
{
    for (const QString& c : columns) {
        const QString name = unsuffixed.contains(c) ? c : c + suffix;
        out.append({name, QLatin1String(alias) + u'.' + c.toLower(),
                    typeOf(table, c.toLower().toLatin1().constData())});
    }
}

const QStringList kInvoiceCols = {
    "ID",          "NUMBER_DOC_ORGS", "NUMBER_FACT_ORGS", "ID_STORAGE",    "ID_DOC_REASONS",  "ID_ORGS",
    "ID_ORGS_CONSIGNOR", "ID_ORGS_SOURCE_OF_FINANCE", "ID_ORGS_AGENT", "ID_IN_ORGS_CONTRACTS", "NUMBER_DOC",
    "DATE_DOC",    "DATE_DOC_ORGS",   "DATE_FACT_ORGS",  "PAY_DEADLINE",  "DATE_SHIPPING",   "INFO_ORG",
    "INFO_STORAGE", "INFO_REASON",    "INFO_PREQ",       "DOC_STATUS"};

// Every result column of the statement in order, with its select expression
// (empty for the ones the body sets) and its type. Pow10: the fourth
// argument of the quantity texts.
QList<Col> resultColumns(int Pow10)
{
    QList<Col> c;
    const QString p10 = QString::number(Pow10);
    auto qtext = [&](const QString& q, const QString& d) {
        return QStringLiteral("get_rational_norm_string(%1,%2,1,%3)").arg(q, d, p10);
    };
    // 1. the quantity taken by the picker
    c.append({"THQUANTITY", QString(), "TQUANTITY"});
    c.append({"THQUANTITY_DNMR", QString(), "TDNMR"});
    c.append({"THQUANTITY_STRING", QString(), "varchar(50)"});
    c.append({"THQUANTITY_PACK", QString(), "integer"});
    // 2. the incoming row
    addTable(c, "iir", "in_invoices_rows", {"ID", "ID_IN_INVOICES", "ID_CARDS", "ID_GOODS", "QUANTITY", "QUANTITY_DNMR"},
             QString());
    c.append({"QUANTITY_STRING", qtext("iir.quantity", "iir.quantity_dnmr"), "varchar(50)"});
    addTable(c, "iir", "in_invoices_rows", {"PLACE_CAP", "PLACE_CAP1", "PRICE"}, QString());
    c.append({"PRICE_DNMR", "iir.price_out/coalesce(nullif(goods.dnmr,0),1)", "TMONEY_NULL"});
    addTable(c, "iir", "in_invoices_rows", {"PRICE_OUT", "NDS", "NDS_OUT"}, QString());
    c.append({"COMMENTS", "iir.comments", "varchar(300)"});
    // 3. its invoice
    addTable(c, "ii", "in_invoices", kInvoiceCols, "_II", {"NUMBER_FACT_ORGS"});
    // 4. the card
    const QStringList cardCols = {
        "ID_IN_INVOICES_ROWS", "PRICE_FIRST", "PRICE_REGISTRY", "ID_PRODUCERS", "ID_CERTIFIERS", "ID_CERTIFIERS_ANALIZE",
        "PRICE", "ID_ORGS", "ID_DOC_REASONS", "ID_STORAGE", "CERTIFICATE", "ANALIZE", "DATE_CERTIFICATE", "DATE_ANALIZE",
        "CUSTOMS_DECLARATION", "DATE_PASSPORT", "PASSPORT", "GRADE", "ARTICLE_CARD", "REG_NUMBER", "ACTION_LAB",
        "SHELF_LIFE", "SHELF_LIFE_CERTIFICATE", "DATE_DOC", "NUMBER_DOC", "DATE_PRODUCER_OUT", "GTIN", "GOST", "SERIA",
        "NAME_ORIGINAL", "NAME_PRODUCER_ORIGINAL", "NAME_CERTIFIER_ORIGINAL", "NAME_ANALIZER_ORIGINAL",
        "NAME_COUNTRY_ORIGINAL", "NDS", "BARCODE"};
    addTable(c, "cards", "cards", cardCols, "_CARDS", {"SHELF_LIFE_CERTIFICATE", "NAME_ORIGINAL"});
    c.append({"ISMARKING_CARDS", "cards.ismarking", "smallint"});
    addTable(c, "cards", "cards", {"INDIVIDUAL_ORDER"}, "_CARDS");
    // 5. the registry record
    const struct {
        const char* name;
        const char* col;
        const char* type;
    } rp[] = {{"PRICE_RP", "price", "numeric(15,4)"},
              {"NAME_RP", "name", "varchar(300)"},
              {"FOR_RP", "form", "varchar(1000)"},
              {"NAME_PRODUCER_RP", "name_producer", "varchar(300)"},
              {"NAME_PRODUCER_COUNTRY_RP", "name_producer_country", "varchar(150)"},
              {"NAME_OWNER_RP", "name_owner", "varchar(300)"},
              {"NAME_OWNER_COUNTRY_RP", "name_owner_country", "varchar(150)"},
              {"NAME_PACKER_RP", "name_packer", "varchar(300)"},
              {"NAME_PACKER_COUNTRY_RP", "name_packer_country", "varchar(150)"},
              {"NAME_ISSUING_CONTROL_RP", "name_issuing_control", "varchar(300)"},
              {"NAME_ISSUING_CONTROL_COUNTRY_RP", "name_issuing_control_country", "varchar(150)"},
              {"MNN_RP", "mnn", "varchar(100)"},
              {"ID_RP", "id", "TID"},
              {"PLACE_CAP_RP", "place_cap", "integer"},
              {"CODE_RP", "code", "varchar(30)"},
              {"REG_DATE_RP", "reg_date", "date"},
              {"INPUT_DATE_RP", "input_date", "date"},
              {"ISPRIMARY_PACK_RP", "isprimary_pack", "smallint"},
              {"NAME_SOURCE_RP", "name_source", "varchar(100)"},
              {"REG_NUMBER_RP", "reg_number", "varchar(100)"},
              {"ORDER_NUMBER_RP", "order_number", "varchar(100)"},
              {"DATE_START_RP", "date_start", "date"},
              {"DATE_END_RP", "date_end", "date"}};
    for (const auto& r : rp)
        c.append({QLatin1String(r.name), QStringLiteral("rp.") + QLatin1String(r.col), QLatin1String(r.type)});
    // 6. the balance
    c.append({"BALANCE", "bal.balance", "TQUANTITY"});
    c.append({"BALANCE_DNMR", "bal.balance_dnmr", "TDNMR"});
    c.append({"BALANCE_STRING", qtext("bal.balance", "bal.balance_dnmr"), "varchar(50)"});
    // 7. the card's primary incoming row
    addTable(c, "iir_sup", "in_invoices_rows", {"ID", "ID_IN_INVOICES", "ID_CARDS", "ID_GOODS", "QUANTITY", "QUANTITY_DNMR"},
             "_IIR_SUP");
    c.append({"QUANTITY_STRING_IIR_SUP", qtext("iir_sup.quantity", "iir_sup.quantity_dnmr"), "varchar(50)"});
    addTable(c, "iir_sup", "in_invoices_rows", {"PRICE", "PRICE_OUT", "PLACE_CAP", "PLACE_CAP1", "NDS", "NDS_OUT"},
             "_IIR_SUP");
    c.append({"COMMENTS_IIR_SUP", "iir_sup.comments", "varchar(300)"});
    // 8. its invoice
    addTable(c, "ii_sup", "in_invoices", kInvoiceCols, "_II_SUP");
    // Firebird names have at most 31 characters.
    for (Col& col : c)
        if (col.Name == QLatin1String("ID_ORGS_SOURCE_OF_FINANCE_II_SUP"))
            col.Name = QStringLiteral("ID_ORGS_SOURCE_FINANCE_II_SUP");
    // 9. the goods item
    const struct {
        const char* name;
        const char* col;
    } goods[] = {{"INFO_GOODS", "info"},          {"ARTICLE_GOODS", "article"},       {"ID_PRODUCERS_GOODS", "id_producers"},
                 {"UNITS_GOODS", "units"},        {"MAXPERCENT_GOODS", "maxpercent"}, {"DNMR_GOODS", "dnmr"},
                 {"PLACE_CAP_GOODS", "place_cap"}, {"PLACE_CAP1_GOODS", "place_cap1"}, {"MAX_DISCOUNT_GOODS", "maxdiscount"},
                 {"VCODE_GOODS", "vcode"},        {"CODE_GOODS", "code"},             {"EXCISE_GOODS", "excise"},
                 {"ALCOHOL_GOODS", "alcohol"},    {"LITRES_GOODS", "litres"},         {"CODE_FLOAT_GOODS", "code_float"},
                 {"NAME_GOODS", "name"},          {"NAME_ENGLISH_GOODS", "name_english"}, {"NDS_GOODS", "nds"},
                 {"ISLIVENEED_GOODS", "isliveneed"}, {"ISRECEPTED_GOODS", "isrecepted"}, {"ISPRIL_GOODS", "ispril"},
                 {"ISPROTOCOL_GOODS", "isprotocol"}, {"FORMPOS_GOODS", "formpos"},   {"MNN_GOODS", "mnn"},
                 {"ISDISABLED_GOODS", "isdisabled"}, {"OKDP_GOODS", "okdp"},         {"BARCODE_GOODS", "barcode"},
                 {"ISFLOATBARCOD_GOODS", "isfloatbarcode"}, {"ISPARTIAL_DISCOUNT_GOODS", "ispartial_discount"},
                 {"ISWITHOUTBARCODE_GOODS", "iswithoutbarcode"}, {"NAME_SMALL_GOODS", "name_small"},
                 {"ISNARCOTIC_GOODS", "isnarcotic"}, {"BOX_TYPE_GOODS", "box_type"}, {"TAG1162_GOODS", "tag1162"},
                 {"ISNEEDRECEPT_GOODS", "isneedrecept"}, {"ISPRECURSOR_GOODS", "isprecursor"}};
    for (const auto& g : goods) {
        const QString col = QLatin1String(g.col);
        const bool flag = col.startsWith(QLatin1String("is"));
        c.append({QLatin1String(g.name), QStringLiteral("goods.") + col,
                  flag ? QStringLiteral("smallint") : typeOf("goods", g.col)});
    }
    // 10. goods attributes of the storage and of all storages
    const QStringList ga = {"ID", "ID_STORAGE", "MIN_QUANTITY", "MIN_PRICE", "MAX_PRICE", "BOX", "MIN_LOT", "MIN_LOT_START",
                            "ISREQUIRED"};
    addTable(c, "ga", "goods_attributes", ga, "_GA");
    addTable(c, "ga_all", "goods_attributes", ga, "_GA_ALL");
    c.append({"BOX_TEXT", "coalesce(ga.box,'')||'/'||coalesce(ga_all.box,'')", "varchar(50)"});
    // 11. the card's producer and its country
    c.append({"ID_PRODUCERS", "producers.id", typeOf("producers", "id")});
    c.append({"ID_COUNTRIES_PRODUCERS", "producers.id_countries", typeOf("producers", "id_countries")});
    c.append({"INN_PRODUCERS", "producers.inn", typeOf("producers", "inn")});
    c.append({"KPP_PRODUCERS", "producers.kpp", typeOf("producers", "kpp")});
    c.append({"ID_PARENT_PRODUCERS", "producers.id_parent", typeOf("producers", "id_parent")});
    c.append({"NAME_PRODUCERS", "producers.name", typeOf("producers", "name")});
    c.append({"ADDRESS_PRODUCERS", "producers.address", typeOf("producers", "address")});
    c.append({"ISPARENT_PRODUCERS", "producers.isparent", typeOf("producers", "isparent")});
    c.append({"NAME_COUNTRIES", "countries.name", typeOf("countries", "name")});
    // 12. names by sub-select
    auto orgName = [](const char* id) {
        return QStringLiteral("(select name from orgs where id = %1)").arg(QLatin1String(id));
    };
    auto reason = [](const char* col, const char* id) {
        return QStringLiteral("(select %1 from doc_reasons where id = %2)").arg(QLatin1String(col), QLatin1String(id));
    };
    c.append({"NAME_ORGS", orgName("ii.id_orgs"), typeOf("orgs", "name")});
    c.append({"NAME_ORGS_SUP", orgName("ii_sup.id_orgs"), typeOf("orgs", "name")});
    c.append({"NAME_STORAGE_SUP", orgName("ii_sup.id_storage"), typeOf("orgs", "name")});
    c.append({"NAME_SOURCE_OF_FINANCE", orgName("ii.id_orgs_source_of_finance"), typeOf("orgs", "name")});
    c.append({"NAME_SOURCE_OF_FINANCE_SUP", orgName("ii_sup.id_orgs_source_of_finance"), typeOf("orgs", "name")});
    c.append({"NAME_DOC_REASONS", reason("name", "ii.id_doc_reasons"), typeOf("doc_reasons", "name")});
    c.append({"CODE_DOC_REASONS", reason("code", "ii.id_doc_reasons"), typeOf("doc_reasons", "code")});
    c.append({"NAME_DOC_REASONS_SUP", reason("name", "ii_sup.id_doc_reasons"), typeOf("doc_reasons", "name")});
    c.append({"CODE_DOC_REASONS_SUP", reason("code", "ii_sup.id_doc_reasons"), typeOf("doc_reasons", "code")});
    // 13. the storage
    c.append({"FIRST_NACEN_TYPE",
              "coalesce(st.first_nacen_type,(select first_nacen_type from orgs where id = st.id_parent_org))",
              "smallint"});
    c.append({"FIRST_PERC_FORMULA_GNVLS",
              "coalesce(st.first_perc_formula_gnvls,(select first_perc_formula_gnvls from orgs where id = "
              "st.id_parent_org))",
              "smallint"});
    c.append({"NAME_STORAGE", "st.name", typeOf("orgs", "name")});
    c.append({"CODE_STORAGE", "st.code", typeOf("orgs", "code")});
    c.append({"CODE1_STORAGE", "st.code1", typeOf("orgs", "code1")});
    c.append({"IS_WHOLESALE_STORAGE", "st.is_wholesale", "smallint"});
    c.append({"ID_PARENT_ORG_STORAGE", "st.id_parent_org", typeOf("orgs", "id_parent_org")});
    // 14. rejected series
    c.append({"ID_BS", "bs.id", typeOf("bad_series", "id")});
    c.append({"ID_CBS", "cbs.id", typeOf("cards_bs", "id")});
    c.append({"TYPE_BS", "cbs.bs_type", typeOf("cards_bs", "bs_type")});
    c.append({"TYPENAME_BS", "cbs.bs_typename", typeOf("cards_bs", "bs_typename")});
    c.append({"SERIA_BS", "bs.seria", typeOf("bad_series", "seria")});
    c.append({"NAME_BS", "bs.name", typeOf("bad_series", "name")});
    c.append({"NAME_PRODUCERS_BS", "bs.name_producers", typeOf("bad_series", "name_producers")});
    c.append({"NAME_BSL", "bsl.name", typeOf("bad_s_letters", "name")});
    c.append({"PARAM_bs", "bs.param", typeOf("bad_series", "param")});
    c.append({"DATE_DOC_BSL", "bsl.date_doc", typeOf("bad_s_letters", "date_doc")});
    c.append({"DATE_REG_BSL", "bsl.date_reg", typeOf("bad_s_letters", "date_reg")});
    c.append({"DESCR_BSL", "bsl.descr", typeOf("bad_s_letters", "descr")});
    // 15. check result and quarantine
    c.append({"BADTYPE", "0", "smallint"});
    c.append({"BLOCKISENABLED", "(select IsEnabled from in_invoices_rows_block where id = iir.id)", "smallint"});
    // 16. display order and analogues
    c.append({"ORDER_FIELD", QString(), "integer"});
    c.append({"ID_PARENT_ANALOGUE", QString(), "TID"});
    c.append({"FOUND_SPEC", QString(), "smallint"});
    c.append({"ISANALOGUE", QString(), "smallint"});
    return c;
}

// The expression a column is selected by: every one in the joined form; in
// the filled form none of those the body sets, and the card's primary row
// is taken for the batch's own (the body reads it when it is another).
QString selectedExpr(const Col& c, bool Joined)
{
    if (Joined || c.Expr.isEmpty())
        return c.Expr;
    if (filledInBody(c))
        return QString();
    const QString expr = ofPrimaryRow(c) ? ownRowExpr(c) : c.Expr;
    // A whole number of units is written without calling the function (the
    // text it gives for one); zero and nothing give an empty text.
    static const QRegularExpression text(QStringLiteral("^get_rational_norm_string\\(([\\w.]+),([\\w.]+),1,\\d\\)$"));
    if (const QRegularExpressionMatch m = text.match(expr); m.hasMatch()) {
        const QString q = m.captured(1), d = QStringLiteral("iif(%1 > 0, %1, 1)").arg(m.captured(2));
        return QStringLiteral("iif(coalesce(%1, 0) = 0, '', iif(mod(%1, %2) = 0, cast(%1 / %2 as varchar(30)), %3))")
            .arg(q, d, expr);
    }
    return expr;
}

QString selectList(const QList<Col>& cols, bool Joined)
{
    QStringList exprs;
    for (const Col& c : cols)
        if (const QString e = selectedExpr(c, Joined); !e.isEmpty())
            exprs << e;
    return exprs.join(QStringLiteral(",\n    "));
}

QString intoList(const QList<Col>& cols, bool Joined)
{
    QStringList names;
    for (const Col& c : cols)
        if (!selectedExpr(c, Joined).isEmpty())
            names << u':' + c.Name;
    return names.join(u',');
}

// The joins after the first table.
const char* const kJoins =
    "  join in_invoices ii on iir.id_in_invoices = ii.id\n"
    "  join goods on iir.id_goods = goods.id\n"
    "  left join cards on iir.id_cards = cards.id\n"
    "  left join in_invoices_rows_reg bal on bal.id_in_invoices_rows = iir.id\n"
    "  left join in_invoices_rows iir_sup on cards.id_in_invoices_rows = iir_sup.id\n"  // joined form only
    "  left join in_invoices ii_sup on iir_sup.id_in_invoices = ii_sup.id\n"            // joined form only
    "  join orgs st on ii.id_storage = st.id\n"
    "  left join goods_attributes ga_all on iir.id_goods = ga_all.id_goods and ga_all.id_storage is null\n"
    "  left join goods_attributes ga on iir.id_goods = ga.id_goods and ii.id_storage = ga.id_storage\n"
    "  left join producers on cards.id_producers = producers.id\n"
    "  left join countries on producers.id_countries = countries.id\n"
    "  left join cards_bs cbs on cbs.id_cards = cards.id\n"
    "  left join bad_series bs on bs.id = cbs.id_bad_series\n"
    "  left join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters\n"
    "  left join Get_Registry_price(iir.id_goods,cards.id_producers,cards.barcode,cards.gtin,"
    "coalesce(cards.date_producer_out,ii_sup.date_doc,ii.date_doc),goods.isliveneed) rp on 1=1\n"  // joined only
    "  where 1=1\n";

// The join of a batch's balance that lets only a batch with stock go on to
// the other joins: a sold-out batch is dropped before them.
const char* const kStockedJoin =
    "  join in_invoices_rows_reg bal on bal.id_in_invoices_rows = iir.id and bal.balance_isnot0 = 1";

// The joins of a form: the filled one leaves the card's primary incoming row,
// its invoice and the registry record to the body. Stocked: the balance is
// joined first, and only where it is not 0.
QString joins(bool Joined, bool Stocked)
{
    QStringList kept;
    if (Stocked)
        kept << QLatin1String(kStockedJoin);
    for (const QString& l : QString::fromLatin1(kJoins).split(u'\n'))
        if ((Joined || (!l.contains(QLatin1String(" iir_sup on ")) && !l.contains(QLatin1String(" ii_sup on ")) &&
                        !l.contains(QLatin1String(" producers on ")) && !l.contains(QLatin1String(" countries on ")) &&
                        !l.contains(QLatin1String(" orgs st on ")) &&
                        !l.contains(QLatin1String("Get_Registry_price(")))) &&
            !(Stocked && l.contains(QLatin1String(" bal on "))))
            kept << l;
    return kept.join(u'\n');
}

// A "type of column table.column" with the database's type when known.
QString resolvedType(const QHash<QString, QString>& Types, const QString& Type)
{
    static const QString prefix = QStringLiteral("type of column ");
    if (Types.isEmpty() || !Type.startsWith(prefix))
        return Type;
    return Types.value(Type.mid(prefix.size()).toLower(), Type);
}

// What the filled form's body does after each row of a cursor, in place of
// the joined form's joins of the card's primary incoming row, its invoice
// and the registry record and its sub-select for each name (the same values):
//  - the primary incoming row is mostly the batch's own: its values are
//    copied from the batch's, else read with its invoice by its key;
//  - a name or code, and the producer with its country, is looked up only
//    when its key differs from the one its columns looked up last;
//  - with OwnKeyOnce, a name or code of the primary row (its supplier,
//    storage, source of finance, reason) whose key is the batch's own is
//    copied from the batch's columns, looked up just before, instead of
//    being looked up a second time;
//  - the registry record is asked for only when the shop's registry
//    algorithm looks anything up (otherwise its price is 0 and the rest
//    empty, as the procedure gives them).
struct TFill {
    QString Decls, Init, Row;
};

TFill fillBody(const QList<Col>& cols, const QHash<QString, QString>& Types, bool OwnKeyOnce)
{
    TFill f;
    QHash<QString, QString> nameOf;  // select expression -> column
    for (const Col& c : cols)
        if (!c.Expr.isEmpty())
            nameOf.insert(c.Expr, c.Name);
    auto var = [&](const QString& expr) {
        const QString n = nameOf.value(expr);
        if (n.isEmpty())
            throw Exception(QStringLiteral("нет столбца для ") + expr);
        return n;
    };
    // 1. the card's primary incoming row and its invoice when it is not the
    // batch's own (the select took the batch's)
    QStringList clear, supExprs, supInto;
    for (const Col& c : cols) {
        if (!ofPrimaryRow(c))
            continue;
        QString none = c.Expr;
        none.replace(primaryRowRef(), QStringLiteral("null"));
        clear << QStringLiteral("      ") + c.Name + QStringLiteral(" = ") + none + u';';
        supExprs << c.Expr;
        supInto << u':' + c.Name;
    }
    f.Row += QStringLiteral("    if (ID_IN_INVOICES_ROWS_CARDS is distinct from ID) then begin\n") + clear.join(u'\n') +
             QStringLiteral("\n      select ") + supExprs.join(u',') +
             QStringLiteral("\n      from in_invoices_rows iir_sup left join in_invoices ii_sup on iir_sup.id_in_invoices "
                            "= ii_sup.id\n      where iir_sup.id = :") +
             var(QStringLiteral("cards.id_in_invoices_rows")) + QStringLiteral("\n      into ") + supInto.join(u',') +
             QStringLiteral(";\n    end\n");
    // 2. rows of other tables each reached by one key: looked up again only
    // when the key differs from the one the same columns had last
    struct Lookup {
        QString From, Where, Key;  // Where: the key column the value is sought in
        QStringList Exprs, Targets;
    };
    QList<Lookup> lookups;
    auto lookup = [&](const QString& from, const QString& where, const QString& key) -> Lookup& {
        for (Lookup& l : lookups)
            if (l.From == from && l.Key == key)
                return l;
        lookups.append(Lookup{from, where, key, {}, {}});
        return lookups.last();
    };
    static const QRegularExpression named(
        QStringLiteral("^\\(select (\\w+) from ((?:orgs|doc_reasons)) where id = ([\\w.]+)\\)$"));
    for (const Col& c : cols) {
        if (const QRegularExpressionMatch m = named.match(c.Expr); m.hasMatch()) {
            Lookup& l = lookup(m.captured(2), QStringLiteral("id"), var(m.captured(3)));
            l.Exprs << m.captured(1);
            l.Targets << c.Name;
        } else if (onStorage(c)) {
            // the invoice's storage: the inner join of a key that is never
            // empty and always refers to an organisation
            Lookup& l = lookup(QStringLiteral("orgs st"), QStringLiteral("st.id"), var(QStringLiteral("ii.id_storage")));
            l.Exprs << c.Expr;
            l.Targets << c.Name;
        } else if (c.Expr.startsWith(QLatin1String("producers.")) || c.Expr.startsWith(QLatin1String("countries."))) {
            Lookup& l = lookup(QStringLiteral("producers left join countries on producers.id_countries = countries.id"),
                               QStringLiteral("producers.id"), var(QStringLiteral("cards.id_producers")));
            l.Exprs << c.Expr;
            l.Targets << c.Name;
        }
    }
    // The batch's own columns a look-up of the primary row's key can take
    // when the key is the batch's (the same table and columns by the
    // batch's key, "st.name" standing for "name"); empty when there are none.
    QHash<QString, QString> columnExpr;  // column -> select expression
    for (const Col& c : cols)
        columnExpr.insert(c.Name, c.Expr);
    struct Own {
        QString Key;
        QStringList Sources;
    };
    auto ownOf = [&](const Lookup& l) {
        const Col key{l.Key, columnExpr.value(l.Key), QString()};
        if (!OwnKeyOnce || !ofPrimaryRow(key))
            return Own();
        const QString ownKey = nameOf.value(ownRowExpr(key));
        for (const Lookup& o : lookups) {
            if (o.Key != ownKey || o.From.section(u' ', 0, 0) != l.From)
                continue;
            const QString alias = o.From.count(u' ') == 1 ? o.From.section(u' ', 1) + u'.' : QString();
            Own own{ownKey, {}};
            for (const QString& e : l.Exprs) {
                qsizetype i = o.Exprs.indexOf(e);
                if (i < 0 && !alias.isEmpty())
                    i = o.Exprs.indexOf(alias + e);
                if (i < 0)
                    return Own();
                own.Sources << o.Targets[i];
            }
            return own;
        }
        return Own();
    };
    QList<Own> owns;
    for (const Lookup& l : lookups)
        owns << ownOf(l);
    // The look-ups that copy from another come after all the others.
    QList<int> order;
    for (int pass = 0; pass < 2; ++pass)
        for (int n = 0; n < lookups.size(); ++n)
            if (owns[n].Key.isEmpty() == (pass == 0))
                order << n;
    for (int i = 0; i < order.size(); ++i) {
        const Lookup& l = lookups[order[i]];
        const QString k = QStringLiteral("K_%1").arg(i + 1);
        f.Decls += QStringLiteral("declare variable ") + k + QStringLiteral(" TID;\n");
        QStringList resets, into;
        for (const QString& t : l.Targets) {
            resets << t + QStringLiteral(" = null;");
            into << u':' + t;
        }
        const Own& own = owns[order[i]];
        QString copy;
        for (int t = 0; t < own.Sources.size(); ++t)
            copy += QStringLiteral(" ") + l.Targets[t] + QStringLiteral(" = ") + own.Sources[t] + u';';
        f.Row += QStringLiteral("    ") +
                 (own.Key.isEmpty() ? QString()
                                    : QStringLiteral("if (") + l.Key + QStringLiteral(" = ") + own.Key +
                                          QStringLiteral(") then begin\n      ") + k + QStringLiteral(" = ") + l.Key +
                                          u';' + copy + QStringLiteral("\n    end else ")) +
                 QStringLiteral("if (") + l.Key + QStringLiteral(" is distinct from ") + k +
                 QStringLiteral(") then begin\n      ") + k + QStringLiteral(" = ") + l.Key + QStringLiteral(";\n      ") +
                 resets.join(u' ') + QStringLiteral("\n      select ") + l.Exprs.join(u',') + QStringLiteral(" from ") +
                 l.From + QStringLiteral(" where ") + l.Where + QStringLiteral(" = :") + k + QStringLiteral(" into ") +
                 into.join(u',') + QStringLiteral(";\n    end\n");
    }
    // 3. the registry record
    static const QRegularExpression procCall(QStringLiteral("Get_Registry_price\\((.*)\\) rp on 1=1"));
    QString args = procCall.match(QLatin1String(kJoins)).captured(1);
    static const QRegularExpression ref(QStringLiteral("\\b(iir|ii|ii_sup|cards|goods)\\.\\w+"));
    QString bound;
    int last = 0;
    for (const QRegularExpressionMatch& m : ref.globalMatch(args)) {
        bound += args.mid(last, m.capturedStart() - last) + u':' + var(m.captured(0));
        last = int(m.capturedEnd());
    }
    bound += args.mid(last);
    QStringList rpExprs, rpInto, rpNone;
    for (const Col& c : cols)
        if (c.Expr.startsWith(QLatin1String("rp."))) {
            rpExprs << c.Expr;
            rpInto << u':' + c.Name;
            rpNone << c.Name + (c.Expr == QLatin1String("rp.price") ? QStringLiteral(" = 0;") : QStringLiteral(" = null;"));
        }
    f.Decls += QStringLiteral("declare variable REG_ON smallint;\n");
    // Nothing else sets these columns: set once, they stay for every row.
    f.Init = QStringLiteral("  REG_ON = 0;\n  select first 1 iif(coalesce(REGISTRYPRICESALGORITHM, 0) between 1 and 4, 1, 0) "
                            "from DB_VARS into :REG_ON;\n  ") +
             rpNone.join(u' ') + u'\n';
    f.Row += QStringLiteral("    if (REG_ON = 1) then\n      select ") + rpExprs.join(u',') +
             QStringLiteral("\n      from Get_Registry_price(") + bound + QStringLiteral(") rp\n      into ") +
             rpInto.join(u',') + QStringLiteral(";\n");
    return f;
}

QString contractItemCheck()
{
    return QStringLiteral(
        "    FOUND_SPEC = iif(exists(\n"
        "      select a.id from in_orgs_spec a join in_orgs_contracts b on a.id_in_orgs_contracts = b.id\n"
        "      where a.id_goods = :ID_GOODS and a.barcode = :barcode_cards\n"
        "      and (b.date_end is null or b.date_end >= current_date)\n"
        "      and (b.date_start is null or b.days_end is null or dateadd(b.days_end day to b.date_start) <= "
        "current_date)\n"
        "      and (b.date_start is null or b.date_start <= current_date)\n"
        "      ),1,0);\n");
}

bool hasLikeWildcard(const QString& code) { return code.contains(u'*') || code.contains(u'%'); }
}  // namespace

// ---- helpers of the filters ---------------------------------------------------

QString CardsNamePattern(const QString& Code)
{
    QString s = Code;
    s.replace(u'*', u'%').replace(u' ', u'%');
    s = s.trimmed();
    if (!s.startsWith(u'%'))
        s.prepend(u'%');
    if (!s.endsWith(u'%'))
        s.append(u'%');
    return s.toUpper();
}

void CheckCardsFilterCode(TFbDatabase* DB, int FilterType, const QString& Code)
{
    // The wildcards "*" of a pattern stand for any text and take no place.
    QString text = Code;
    text.remove(u'*');
    switch (FilterType) {
    case ctCodeGoods:
        CheckColumnText(DB, QStringLiteral("GOODS"), QStringLiteral("CODE"), text, QStringLiteral("Код товара"));
        break;
    case ctBarcode:
        CheckColumnText(DB, QStringLiteral("CARDS"), QStringLiteral("BARCODE"), text, QStringLiteral("Штрихкод"));
        break;
    case ctSeria:
        CheckColumnText(DB, QStringLiteral("CARDS"), QStringLiteral("SERIA"), text, QStringLiteral("Серия"));
        break;
    case ctNameLike:
        // The pattern takes "%" at both ends.
        CheckColumnText(DB, QStringLiteral("GOODS"), QStringLiteral("NAME"), text.trimmed(),
                        QStringLiteral("Наименование"), 2);
        break;
    case ctMNN:
        CheckColumnText(DB, QStringLiteral("GOODS"), QStringLiteral("MNN"), text.trimmed(), QStringLiteral("МНН"));
        break;
    case ctMNNLike:
        CheckColumnText(DB, QStringLiteral("GOODS"), QStringLiteral("MNN"), text.trimmed(), QStringLiteral("МНН"), 2);
        break;
    default:
        break;
    }
}

int64_t CardsCodeAsID(const QString& Code)
{
    bool ok = false;
    const qlonglong v = Code.trimmed().toLongLong(&ok);
    return ok ? int64_t(v) : 0;
}

int64_t CardsGoodsIDFromBarcode(const QString& Code, const QString& Prefix)
{
    if (Code.size() > 11) {
        if (!Prefix.isEmpty() && Code.startsWith(Prefix))
            return CardsCodeAsID(Code.mid(Prefix.size(), 12 - Prefix.size()));
        return 0;
    }
    return CardsCodeAsID(Code);
}

double CardsPriceFromText(const QString& Code)
{
    QString s = Code.trimmed();
    s.replace(u',', u'.');
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : 0;
}

const QStringList& CardsCalcColumns()
{
    static const QStringList cols = {"BOX_TYPE_NAME", "PERCENT_IN",  "PERCENT",       "PERCENT_FIRST",   "PERCENT_REGISTRY",
                                     "MAXPERCENT",    "MAXPERCENT_OPT", "MAXPRICE_OUT", "MAXPRICE_OUT_REG"};
    return cols;
}

// ---- the statement --------------------------------------------------------------

namespace {

// The parts of the statement that depend only on the power of the quantity
// texts and the column types: the result columns, their select and into
// lists and their declarations. A till builds the statement at every scan,
// so each thread keeps the parts of the last pair it saw.
struct TStatementParts {
    bool Built = false;
    int Pow10 = 0;
    QHash<QString, QString> Types;
    QList<Col> Cols;
    QString Select, Into, Decls, Joins;
    // The joins of a cursor over batches with stock only: the balance first
    // (StockedJoins), or after a balance read first (BalanceFirstJoins).
    QString StockedJoins, BalanceFirstJoins;
    TFill Fill;
    // Whole statement texts already built from these parts, by what they
    // were built from (a till scans barcodes and goods IDs in turn, and the
    // text of each kind of code is the same at every scan).
    QHash<QString, QString> Texts;
};

// The forms of the statement: ours, the joined one, and the one that reads
// every batch (whose body looks each name up by its own key, as before ours).
enum class TForm { Ours, Joined, EveryBatch };

TStatementParts& statementParts(int Pow10, const QHash<QString, QString>& Types, TForm Form)
{
    thread_local TStatementParts forms[3];
    TStatementParts& p = forms[int(Form)];
    const bool joined = Form == TForm::Joined;
    if (p.Built && p.Pow10 == Pow10 && (p.Types.isSharedWith(Types) || p.Types == Types))
        return p;
    p.Built = false;
    p.Texts.clear();
    p.Pow10 = Pow10;
    p.Types = Types;
    p.Cols = resultColumns(Pow10);
    p.Select = QStringLiteral("  for select\n    ") + selectList(p.Cols, joined) + u'\n';
    p.Into = QStringLiteral("  for update\n  into ") + intoList(p.Cols, joined) + u'\n';
    QStringList decls;
    for (const Col& c : p.Cols)
        decls << QStringLiteral("  ") + c.Name + u' ' + resolvedType(Types, c.Type);
    p.Decls = decls.join(QStringLiteral(",\n"));
    p.Joins = joins(joined, false);
    p.StockedJoins = joins(joined, true);
    p.BalanceFirstJoins = p.StockedJoins.mid(p.StockedJoins.indexOf(u'\n') + 1);
    p.Fill = joined ? TFill() : fillBody(p.Cols, Types, Form == TForm::Ours);
    p.Built = true;
    return p;
}
}  // namespace


namespace {
TCardsQueryStatement buildCardsQuery(const TCardsQueryRequest& R, const TCardsQuerySettings& S, TForm Form)
{
    const bool EveryBatch = Form == TForm::EveryBatch;
    const int type = R.FilterType;
    if (type < ctID_GOODS || type > ctID_CARDS)
        throw Exception(QStringLiteral("Неизвестный тип FilterType (%1)").arg(type));
    TCardsQueryStatement st;
    TStatementParts& parts = statementParts(S.Pow10AsDecimal ? 1 : 0, S.ColumnTypes, Form);
    const QList<Col>& cols = parts.Cols;
    const QString code = R.FilterCode;

    // Parameters and the filter condition.
    QString head = QStringLiteral("execute block(P_ID_STORAGE TID = :P_ID_STORAGE");
    QString cond;
    QString from = QStringLiteral("  from in_invoices_rows iir /*GGR*/\n");
    if (R.CurrStorage != 0)
        st.Params.append({"P_ID_STORAGE", Variant(R.CurrStorage)});
    auto param = [&](const char* decl, const char* name, const Variant& v) {
        head += QStringLiteral(",") + QLatin1String(name) + u' ' + QLatin1String(decl) + QStringLiteral(" = :") +
                QLatin1String(name);
        st.Params.append({QLatin1String(name), v});
    };
    // Only batches with stock: a goods item's are read from the balance
    // index (the goods, the storage, the balance not 0), never the sold-out
    // ones; the batches of a barcode are joined to their balance first. The
    // other codes (a name, a price, a series...) drop the sold-out batches
    // after the joins: the engine could choose to read every balance first.
    const bool stockedOnly = R.BalancesType == 0 && !EveryBatch;
    bool stocked = false, balanceFirst = false;
    switch (type) {
    case ctID_GOODS:
        param("TID", "P_ID_GOODS", Variant(CardsCodeAsID(code)));
        if (stockedOnly) {
            stocked = balanceFirst = true;
            from = QStringLiteral("  from in_invoices_rows_reg bal\n  join in_invoices_rows iir on iir.id = "
                                  "bal.id_in_invoices_rows\n");
            cond = QStringLiteral(" and bal.id_goods=:P_ID_GOODS and bal.balance_isnot0=1 and iir.id_goods+0=:P_ID_GOODS");
            if (R.CurrStorage != 0)
                cond += QStringLiteral(" and bal.id_storage=:P_ID_STORAGE");
        } else
            cond = QStringLiteral(" and iir.id_goods=:P_ID_GOODS");
        break;
    case ctCodeGoods:
        param("type of column goods.code", "P_CODE_GOODS", Variant(code));
        cond = QStringLiteral(" and goods.code containing :P_CODE_GOODS");
        break;
    case ctBarcode: {
        stocked = stockedOnly;
        // The three barcode columns are looked up by their own indexes and
        // the incoming rows found are joined (the same rows as an "or" over
        // the joined tables, which would read every batch).
        const bool like = hasLikeWildcard(code);
        QString bc = code;
        bc.replace(u'*', u'%');
        QString op = like ? QStringLiteral(" like ") : QStringLiteral(" = ");
        param("type of column cards.barcode", "P_BARCODE", Variant(bc));
        // A pattern that begins with fixed characters is looked up by them
        // first ("starting with" reads the index; a bound "like" cannot).
        int wild = int(bc.indexOf(u'%'));
        const int under = int(bc.indexOf(u'_'));
        if (under >= 0 && (wild < 0 || under < wild))
            wild = under;
        const QString start = like ? bc.left(std::max(wild, 0)) : QString();
        QString match = op + QStringLiteral(":P_BARCODE");
        if (!start.isEmpty()) {
            param("type of column cards.barcode", "P_BARCODE_START", Variant(start));
            match = QStringLiteral(" starting with :P_BARCODE_START and %1 like :P_BARCODE");
        }
        auto on = [&](const QString& column) {
            return start.isEmpty() ? column + match : match.arg(column).prepend(column);
        };
        const int64_t gid = CardsGoodsIDFromBarcode(code, S.PrefixBarCodeGoods);
        QStringList parts = {
            QStringLiteral("select r.id from cards c join in_invoices_rows r on r.id_cards = c.id where ") +
                on(QStringLiteral("c.barcode")),
            QStringLiteral("select r.id from cards c join in_invoices_rows r on r.id_cards = c.id where ") +
                on(QStringLiteral("c.GTIN")),
            QStringLiteral("select r.id from goods g join in_invoices_rows r on r.id_goods = g.id where ") +
                on(QStringLiteral("g.barcode"))};
        if (gid != 0) {
            param("TID", "P_ID_GOODS_BARCODE", Variant(gid));
            param("type of column cards.barcode", "P_GOODS_BARCODE", Variant(QString::number(gid)));
            parts << QStringLiteral("select r.id from in_invoices_rows r where r.id_goods = :P_ID_GOODS_BARCODE")
                  << QStringLiteral("select r.id from goods g join in_invoices_rows r on r.id_goods = g.id where "
                                    "g.barcode = :P_GOODS_BARCODE");
        }
        from = QStringLiteral("  from (") + parts.join(QStringLiteral("\n    union ")) +
               QStringLiteral(") cand\n  join in_invoices_rows iir on iir.id = cand.id\n");
        break;
    }
    case ctPrice:
        param("TMONEY_NULL", "P_PRICE", Variant(CardsPriceFromText(code)));
        cond = QStringLiteral(" and iir.price_out=:P_PRICE");
        break;
    case ctPricePartial:
        param("TMONEY_NULL", "P_PRICE_PART", Variant(CardsPriceFromText(code)));
        cond = QStringLiteral(" and iir.price_out>= floor(:P_PRICE_PART) and iir.price_out<floor(:P_PRICE_PART+1)");
        break;
    case ctSeria:
        param("type of column cards.seria", "P_SERIA", Variant(code));
        cond = QStringLiteral(" and cards.seria containing :P_SERIA");
        break;
    case ctNameLike:
        param("varchar(300)", "P_NM_LIKE", Variant(CardsNamePattern(code)));
        cond = QStringLiteral(" and upper(goods.name) like :P_NM_LIKE");
        break;
    case ctGoodsJoinCash:
    {
        // One goods ID or a comma-separated list of them (the goods of a receipt).
        QStringList ids;
        for (const QString& part : code.split(u',', Qt::SkipEmptyParts))
            if (const int64_t id = CardsCodeAsID(part))
                ids << QString::number(id);
        param("varchar(4000)", "P_ID_GOODS_JOIN", Variant(u',' + ids.join(u',') + u','));
        cond = QStringLiteral("and iir.id_goods in (select j.id_goods_join from goods_join_cash j "
                              "where :P_ID_GOODS_JOIN containing (',' || j.id_goods || ','))");
    }
        break;
    case ctMNN:
        param("type of column goods.mnn", "P_MNN", Variant(code.toUpper()));
        cond = QStringLiteral(" and upper(goods.mnn) = :P_MNN");
        break;
    case ctMNNLike:
        param("varchar(300)", "P_MNN_LIKE", Variant(CardsNamePattern(code)));
        cond = QStringLiteral(" and upper(goods.mnn) like :P_MNN_LIKE");
        break;
    case ctID_CARDS:
        // Bound, never written into the text: the HTTP server passes the
        // code of a remote request here.
        param("TID", "P_ID_CARDS", Variant(CardsCodeAsID(code)));
        cond = QStringLiteral(" and iir.id_cards=:P_ID_CARDS");
        break;
    }
    head += QStringLiteral(")\n");

    // Everything else the text depends on besides the parts.
    const int64_t cat = S.AnalogueCategory;
    const QString shape = head + u'\x1f' + cond + u'\x1f' + from + u'\x1f' +
                          QString::number(type) + u' ' + QString::number(cat) + u' ' +
                          QString::number(int(R.CurrStorage != 0)) + QString::number(int(R.BalancesType == 0)) +
                          QString::number(int(S.UseContracts)) + QString::number(int(R.CanFreeChoise)) +
                          QString::number(int(EveryBatch));
    if (const auto known = parts.Texts.constFind(shape); known != parts.Texts.constEnd()) {
        st.SQL = known.value();
        return st;
    }

    if (!S.ColumnTypes.isEmpty()) {
        thread_local const QRegularExpression typeOfColumn(QStringLiteral("type of column (\\w+\\.\\w+)"));
        QString h;
        int last = 0;
        for (const QRegularExpressionMatch& m : typeOfColumn.globalMatch(head)) {
            h += head.mid(last, m.capturedStart() - last) + resolvedType(S.ColumnTypes, m.captured(0));
            last = int(m.capturedEnd());
        }
        head = h + head.mid(last);
    }
    QString sql = head + QStringLiteral("returns (\n");
    sql += parts.Decls + QStringLiteral(")\nas\n");
    sql += QStringLiteral("declare variable ID_PARENT TID;\ndeclare variable ID_GOODS_GROUPS TID;\n") + parts.Fill.Decls +
           QStringLiteral("begin\n");
    sql += QStringLiteral("  THQUANTITY = null;\n  THQUANTITY_DNMR = null;\n  THQUANTITY_STRING = null;\n"
                          "  THQUANTITY_PACK = null;\n  ID_PARENT = null;\n") + parts.Fill.Init;

    const bool analoguesPerRow =
        cat != 0 && (type == ctCodeGoods || type == ctBarcode || type == ctPrice || type == ctPricePartial ||
                     type == ctSeria || type == ctNameLike || type == ctID_CARDS);
    if (cat != 0 && type != ctID_GOODS && type != ctGoodsJoinCash)
        sql += QStringLiteral("  delete from temp_ids where TagValue = 'GETCARDSQUERY';\n");

    const QString& select = parts.Select;
    const QString storageCond =
        R.CurrStorage != 0 ? QStringLiteral("   and ii.id_storage = :P_ID_STORAGE\n") : QString();
    const QString& into = parts.Into;
    const QString contractCheck = S.UseContracts ? contractItemCheck() : QString();
    const QString& fill = parts.Fill.Row;
    auto groupLookup = [&](const QString& goodsRef) {
        return QStringLiteral("    ID_GOODS_GROUPS = null;\n"
                              "    select first 1 a.ID_GOODS_GROUPS\n"
                              "    from goods_groups_ref a\n"
                              "    join goods_groups b on a.id_goods_groups = b.id\n"
                              "    where b.id_goods_groups_cat =") +
               QString::number(cat) + u'\n' + QStringLiteral("    and a.ID_GOODS = ") + goodsRef +
               QStringLiteral("\n    into :ID_GOODS_GROUPS;\n");
    };
    const QString ggrFrom = QStringLiteral("  from in_invoices_rows iir join goods_groups_ref ggr on iir.id_goods = "
                                           "ggr.id_goods\n");

    // The main cursor.
    const QString& cursorJoins = balanceFirst ? parts.BalanceFirstJoins : stocked ? parts.StockedJoins : parts.Joins;
    sql += select + from + cursorJoins + storageCond;
    if (R.BalancesType == 0 && !stocked)
        sql += QStringLiteral("   and bal.balance_isnot0=1\n");
    if (!cond.isEmpty())
        sql += u' ' + cond.trimmed() + u'\n';
    sql += into;
    sql += QStringLiteral("  do begin\n") + fill + QStringLiteral("    ORDER_FIELD = 0;\n    ID_PARENT_ANALOGUE = null;\n") + contractCheck +
           QStringLiteral("    ISANALOGUE = 0;\n    ID_PARENT = coalesce(ID_PARENT,ID);\n    SUSPEND;\n");
    if (analoguesPerRow) {
        sql += QStringLiteral("    insert into temp_ids (ID, TagValue) values (:ID, 'GETCARDSQUERY');\n");
        sql += groupLookup(QStringLiteral(":ID_GOODS"));
        sql += QStringLiteral("    if (ID_GOODS_GROUPS is not null) then\n") + select + ggrFrom +
               parts.Joins + storageCond +
               QStringLiteral("   and bal.balance_isnot0=1\n"
                              "   and ggr.id_goods_groups = :ID_GOODS_GROUPS\n"
                              "   and iir.id_goods <> :ID_GOODS\n"
                              "   and iir.id not in (select ID from temp_ids where TagValue ='GETCARDSQUERY')\n") +
               into +
               QStringLiteral("  do begin\n") + fill + QStringLiteral("    ORDER_FIELD = 0;\n    ID_PARENT_ANALOGUE = :ID_PARENT;\n") + contractCheck +
               QStringLiteral("    ISANALOGUE = 1;\n    SUSPEND;\n"
                              "    insert into temp_ids (ID, TagValue) values (:ID, 'GETCARDSQUERY');\n  end\n");
    }
    sql += QStringLiteral("  end\n");

    if (type == ctID_GOODS && cat != 0) {
        sql += groupLookup(QStringLiteral(":P_ID_GOODS"));
        sql += QStringLiteral("  if (ID_GOODS_GROUPS is not null) then\n") + select + ggrFrom +
               parts.Joins + storageCond +
               QStringLiteral("   and bal.balance_isnot0=1\n"
                              "   and ggr.id_goods_groups = :ID_GOODS_GROUPS\n"
                              "   and iir.id_goods <> :P_ID_GOODS\n") +
               into +
               QStringLiteral("  do begin\n") + fill + QStringLiteral("    ORDER_FIELD = 0;\n    ID_PARENT_ANALOGUE = :ID_PARENT;\n") + contractCheck +
               QStringLiteral("    ISANALOGUE = 1;\n    SUSPEND;\n  end\n");
    }
    if (type == ctID_GOODS && R.CanFreeChoise) {
        QStringList nulls;
        for (const Col& c : cols)
            nulls << QStringLiteral("  ") + c.Name + QStringLiteral(" = null;");
        sql += nulls.join(u'\n') + u'\n';
        sql += QStringLiteral("  ORDER_FIELD = 0;\n  ID_PARENT_ANALOGUE = null;\n  FOUND_SPEC = 0;\n  ISANALOGUE = 0;\n"
                              "  select NAME,DNMR\n  from goods\n  where id=:P_ID_GOODS\n"
                              "  into :NAME_GOODS,:DNMR_GOODS;\n  SUSPEND;\n");
    }
    sql += QStringLiteral("end");
    st.SQL = sql;
    if (parts.Texts.size() >= 16)
        parts.Texts.clear();
    parts.Texts.insert(shape, sql);
    return st;
}
}  // namespace

TCardsQueryStatement BuildCardsQuery(const TCardsQueryRequest& R, const TCardsQuerySettings& S)
{
    return buildCardsQuery(R, S, TForm::Ours);
}

TCardsQueryStatement BuildCardsQueryJoined(const TCardsQueryRequest& R, const TCardsQuerySettings& S)
{
    return buildCardsQuery(R, S, TForm::Joined);
}

TCardsQueryStatement BuildCardsQueryEveryBatch(const TCardsQueryRequest& R, const TCardsQuerySettings& S)
{
    return buildCardsQuery(R, S, TForm::EveryBatch);
}

QString CardsQueryScript(const TCardsQueryStatement& St)
{
    const int headEnd = int(St.SQL.indexOf(QStringLiteral(")\nreturns")));
    const int open = int(St.SQL.indexOf(u'('));
    if (headEnd < 0 || open < 0 || open > headEnd)
        return St.SQL;
    auto literal = [&](const QString& name) {
        for (const auto& p : St.Params) {
            if (p.first.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const Variant& v = p.second;
            if (v.IsEmptyOrNull())
                return QStringLiteral("null");
            if (v.Type() == VarType::String)
                return u'\'' + v.ToString().replace(u'\'', QStringLiteral("''")) + u'\'';
            if (v.Type() == VarType::Double)
                return QString::number(v.ToDouble(), 'f', 4);
            return v.ToString();
        }
        return QStringLiteral("null");
    };
    QString decls;
    for (const QString& in : St.SQL.mid(open + 1, headEnd - open - 1).split(u',')) {
        const QString name = in.section(u' ', 0, 0);
        const QString type = in.section(u' ', 1).section(QStringLiteral(" = "), 0, 0);
        decls += QStringLiteral("declare variable ") + name + u' ' + type + QStringLiteral(" = ") + literal(name) +
                 QStringLiteral(";\n");
    }
    QString text = QStringLiteral("execute block\n") + St.SQL.mid(headEnd + 2);
    const int as = int(text.indexOf(QStringLiteral("\nas\n")));
    text.insert(as + 4, decls);
    return text;
}

// ---- numbering ---------------------------------------------------------------------

namespace {
// Orders values as the dataset's index does: nulls first, texts by their
// characters, numbers and dates by value.
int compareValues(const Variant& A, const Variant& B)
{
    const bool na = A.IsEmptyOrNull(), nb = B.IsEmptyOrNull();
    if (na || nb)
        return na == nb ? 0 : na ? -1 : 1;
    const bool ta = A.Type() == VarType::String || A.Type() == VarType::AnsiString;
    if (ta) {
        const int r = A.ToString().compare(B.ToString(), Qt::CaseSensitive);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    if ((A.Type() == VarType::Integer || A.Type() == VarType::Int64) &&
        (B.Type() == VarType::Integer || B.Type() == VarType::Int64)) {
        const int64_t x = A.ToInt64(), y = B.ToInt64();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const double x = A.ToDouble(), y = B.ToDouble();
    return x < y ? -1 : x > y ? 1 : 0;
}
}  // namespace

void NumberCardsRows(std::vector<std::vector<Variant>>& Rows, const QStringList& Columns, int Order, int FilterType,
                     const TCardsQuerySettings& S)
{
    auto col = [&](const char* name) {
        const QLatin1String n(name);
        for (int i = 0; i < Columns.size(); ++i)
            if (Columns[i].size() == n.size() && Columns[i].compare(n, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    std::vector<int> keys;
    switch (Order) {
    case 1: keys = {col("NAME_GOODS"), col("PRICE_OUT"), col("ID")}; break;
    case 2: keys = {col("DATE_DOC_II"), col("NAME_GOODS"), col("ID")}; break;
    case 3: keys = {col("PRICE_OUT"), col("NAME_GOODS"), col("ID")}; break;
    default: keys = {col("NAME_GOODS"), col("DATE_DOC_II"), col("ID")}; break;
    }
    const int cOrder = col("ORDER_FIELD"), cParent = col("ID_PARENT_ANALOGUE"), cContract = col("FOUND_SPEC"),
              cId = col("ID");
    if (cOrder < 0 || cParent < 0 || cContract < 0 || cId < 0 || std::find(keys.begin(), keys.end(), -1) != keys.end())
        return;
    // The rows in display order (a stable sort, as the dataset's index).
    std::vector<size_t> cur(Rows.size());
    for (size_t i = 0; i < cur.size(); ++i)
        cur[i] = i;
    std::stable_sort(cur.begin(), cur.end(), [&](size_t a, size_t b) {
        for (int k : keys)
            if (const int r = compareValues(Rows[a][size_t(k)], Rows[b][size_t(k)]))
                return r < 0;
        return false;
    });
    auto cell = [&](size_t r, int c) -> const Variant& { return Rows[r][size_t(c)]; };
    int counter = 0;
    QHash<int64_t, int> orderOf;  // ID -> ORDER_FIELD of the rows numbered
    auto number = [&](size_t r) {
        counter += 1000;
        Rows[r][size_t(cOrder)] = Variant(counter);
        if (!cell(r, cId).IsEmptyOrNull())
            orderOf.insert(cell(r, cId).ToInt64(), counter);
    };
    auto walk = [&](const std::function<bool(size_t)>& take, const std::function<void(size_t)>& act) {
        for (size_t r : cur)
            if (take(r))
                act(r);
    };
    auto inContract = [&](size_t r) { return !cell(r, cContract).IsEmptyOrNull() && cell(r, cContract).ToInt() != 0; };
    auto isAnalogue = [&](size_t r) { return !cell(r, cParent).IsEmptyOrNull() && cell(r, cParent).ToInt64() != 0; };
    if ((FilterType == ctMNN || FilterType == ctMNNLike) && S.UseContracts) {
        walk(inContract, number);
        walk([&](size_t r) { return !inContract(r); }, number);
        return;
    }
    walk([&](size_t r) { return !isAnalogue(r); }, number);
    if (S.AnalogueOrder != 0) {
        int i = 0;
        auto follow = [&](size_t r) {
            const auto it = orderOf.constFind(cell(r, cParent).ToInt64());
            if (it == orderOf.constEnd())
                return;
            ++i;
            Rows[r][size_t(cOrder)] = Variant(it.value() + i);
        };
        walk([&](size_t r) { return isAnalogue(r) && (!S.UseContracts || inContract(r)); }, follow);
        if (S.UseContracts)
            walk([&](size_t r) { return isAnalogue(r) && !inContract(r); }, follow);
    } else {
        walk([&](size_t r) { return isAnalogue(r) && (!S.UseContracts || inContract(r)); }, number);
        if (S.UseContracts)
            walk([&](size_t r) { return isAnalogue(r) && !inContract(r); }, number);
    }
}

// ---- column types ----------------------------------------------------------------------

namespace {
QString typeText(int type, int subType, int length, int charLength, int precision, int scale, const QString& charset)
{
    const QString cs = charset.isEmpty() ? QString() : QStringLiteral(" character set ") + charset;
    auto exact = [&](const char* plain, int defPrecision) {
        if (scale < 0)
            return QStringLiteral("%1(%2,%3)")
                .arg(subType == 2 ? QStringLiteral("decimal") : QStringLiteral("numeric"))
                .arg(precision > 0 ? precision : defPrecision)
                .arg(-scale);
        return QString::fromLatin1(plain);
    };
    switch (type) {
    case 7: return exact("smallint", 4);
    case 8: return exact("integer", 9);
    case 16: return exact("bigint", 18);
    case 10: return QStringLiteral("float");
    case 27: return exact("double precision", 15);
    case 12: return QStringLiteral("date");
    case 13: return QStringLiteral("time");
    case 35: return QStringLiteral("timestamp");
    case 23: return QStringLiteral("boolean");
    case 14: return QStringLiteral("char(%1)").arg(charLength > 0 ? charLength : length) + cs;
    case 37: return QStringLiteral("varchar(%1)").arg(charLength > 0 ? charLength : length) + cs;
    case 261: return QStringLiteral("blob sub_type %1").arg(subType) + (subType == 1 ? cs : QString());
    default: return QString();
    }
}
QMutex g_typesLock;
QHash<QString, QHash<QString, QString>> g_types;  // database name -> column types
}  // namespace

QHash<QString, QString> CardsQueryColumnTypes(TFbDatabase* DB)
{
    {
        QMutexLocker l(&g_typesLock);
        const auto it = g_types.constFind(DB->DatabaseName);
        if (it != g_types.constEnd())
            return it.value();
    }
    QHash<QString, QString> types;
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, true);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral(
        "select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$field_sub_type, "
        "f.rdb$field_length, f.rdb$character_length, f.rdb$field_precision, f.rdb$field_scale, "
        "trim(cs.rdb$character_set_name) from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
        "rf.rdb$field_source left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
        "where rf.rdb$relation_name in ('IN_INVOICES_ROWS','IN_INVOICES','CARDS','GOODS','GOODS_ATTRIBUTES',"
        "'PRODUCERS','COUNTRIES','ORGS','DOC_REASONS','CARDS_BS','BAD_SERIES','BAD_S_LETTERS')"));
    q.ExecQuery();
    auto i = [&](int c) { return q.FieldIsNull(c) ? 0 : q.FieldValue(c).ToInt(); };
    while (!q.Eof()) {
        const QString t = typeText(i(2), i(3), i(4), i(5), i(6), i(7), q.FieldIsNull(8) ? QString() : q.FieldValue(8).ToString());
        if (!t.isEmpty())
            types.insert(q.FieldValue(0).ToString().toLower() + u'.' + q.FieldValue(1).ToString().toLower(), t);
        q.Next();
    }
    q.Close();
    tr.Commit();
    QMutexLocker l(&g_typesLock);
    g_types.insert(DB->DatabaseName, types);
    return types;
}

// ---- running ---------------------------------------------------------------------------

TCardsQuerySettings ReadCardsQuerySettings(TFbDatabase* DB)
{
    TCardsQuerySettings s;
    if (TAppIniFile* app = AppIniFile())
        s.Pow10AsDecimal = app->Pow10AsDecimal();
    if (DB && DB->Connected()) {
        TMyDBIniFile ini(DB);
        s.AnalogueCategory = ini.CashAnalogueGroupCategory();
        s.AnalogueOrder = ini.CashAnalogueOrder();
        s.UseContracts = ini.CashUseContracts();
        s.PrefixBarCodeGoods = ini.PrefixBarCodeGoods();
    }
    return s;
}

namespace {
constexpr int kKeptDefs = 16;
// What the query keeps with an attachment of the program's pool beside its
// prepared statements: the dataset's field definitions of each statement
// text, built from its output once (about 250 columns).
struct TCardsShape {
    TFieldDefs Defs;    // the statement's columns, then the calculated ones
    QStringList Names;  // the statement's columns
};
struct TCardsKept {
    std::unordered_map<QString, TCardsShape> Defs;
    // The shape of the text SQL (empty until made); the statement's texts are
    // built once and handed again at every call.
    TCardsShape& For(const QString& SQL)
    {
        auto it = FindStatementText(Defs, SQL);
        if (it == Defs.end()) {
            if (Defs.size() >= size_t(kKeptDefs))
                Defs.clear();
            it = Defs.emplace(SQL, TCardsShape()).first;
        }
        return it->second;
    }
};
}  // namespace

namespace {
// One run on a taken attachment: the rows read, numbered and put into CDS.
void runCardsQuery(TAttachmentLease& A, TClientDataSet* CDS, const TCardsQueryRequest& req,
                   const std::shared_ptr<TWaitHandle>& wait, const TCardsQuerySettings* Settings)
{
    TFbDatabase* db = A.DB();
    CheckCardsFilterCode(db, req.FilterType, req.FilterCode);
    TCardsQuerySettings S = Settings ? *Settings : ReadCardsQuerySettings(db);
    if (S.ColumnTypes.isEmpty())
        S.ColumnTypes = CardsQueryColumnTypes(db);

    const TCardsQueryStatement st = BuildCardsQuery(req, S);
    if (CardsQueryDebugSaver)
        CardsQueryDebugSaver(st.SQL);
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        QFile f(GetSqlScriptFileName(QStringLiteral("CardsQuery_opensql1")));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(CardsQueryScript(st).toUtf8());
    }

    TFbTransaction tr(nullptr, db);
    tr.SetParams(false, false, true);
    TFbQuery& q = A.Statement(st.SQL, &tr);
    TCardsShape& shape = A.Kept<TCardsKept>("cards-query", [] { return std::make_unique<TCardsKept>(); }).For(st.SQL);
    TFieldDefs& defs = shape.Defs;
    for (const auto& p : st.Params)
        q.SetParamByName(p.first, p.second);

    CDS->DisableControls();
    struct Enable {
        TClientDataSet* cds;
        ~Enable() { cds->EnableControls(); }
    } enable{CDS};
    CDS->Close();
    try {
        tr.StartTransaction();
        q.ExecQuery();
    } catch (...) {
        // A statement that did not run leaves no fields of the last one.
        CDS->FieldDefs.Clear();
        CDS->ClearFields();
        throw;
    }
    const int n = q.FieldCount();
    if (defs.Count() == 0) {
        for (int i = 0; i < n; ++i) {
            const TFbColumnInfo info = q.FieldInfo(i);
            int size = 0;
            const TFieldType t = TFbQueryDataSet::FieldTypeOf(info, size);
            defs.Add(info.Name, t, size);
            shape.Names << info.Name;
        }
        for (const QString& c : CardsCalcColumns())
            defs.Add(c, c == QLatin1String("BOX_TYPE_NAME") ? ftString : ftFloat,
                           c == QLatin1String("BOX_TYPE_NAME") ? 50 : 0);
    }
    // A dataset filled by the same statement before (the till's and the
    // picker's) keeps its fields.
    CDS->SetFieldsFromDefs(defs);
    CDS->CreateDataSet();

    // The rows are read first and numbered, then go straight into the
    // dataset's columns (no edit buffer and post for each row). A stop keeps
    // the rows read so far.
    const QString startText = wait ? wait->Text() : QString();
    QElapsedTimer tick;
    tick.start();
    const size_t width = size_t(n + CardsCalcColumns().size());
    std::vector<std::vector<Variant>> rows;
    while (!q.Eof()) {
        std::vector<Variant>& row = rows.emplace_back();
        row.reserve(width);
        q.RowValues(row);
        row.resize(width);
        if (wait && wait->CanStop() && wait->Stopped())
            break;
        if (wait && tick.elapsed() > 1000) {
            wait->SetText(startText + QStringLiteral(" (") + QString::number(rows.size()) + u')');
            tick.restart();
        }
        q.Next();
    }
    q.Close();
    tr.Commit();
    NumberCardsRows(rows, shape.Names, req.Order, req.FilterType, S);
    size_t next = 0;
    CDS->AppendRecords([&](std::vector<Variant>& row) {
        if (next == rows.size())
            return false;
        row = std::move(rows[next++]);
        return true;
    });
}
}  // namespace

void GetCardsQueryLocal(TClientDataSet* CDS, const QString& FilterCode, int FilterType, TMyWait* WF, int Order,
                        bool CanFreeChoise, int BalancesType, int64_t CurrStorage, TFbDatabase* Model,
                        const TCardsQuerySettings* Settings)
{
    if (FilterType < ctID_GOODS || FilterType > ctID_CARDS)
        throw Exception(QStringLiteral("Неизвестный тип FilterType (%1)").arg(FilterType));
    if (!Model && DM())
        Model = DM()->FibDB();
    TCardsQueryRequest req;
    req.FilterCode = FilterCode;
    req.FilterType = FilterType;
    req.Order = Order;
    req.CanFreeChoise = CanFreeChoise;
    req.BalancesType = BalancesType;
    req.CurrStorage = CurrStorage;
    // The wait's handle is safe to use from this thread.
    const std::shared_ptr<TWaitHandle> wait = WF ? WF->Handle() : nullptr;
    for (;;) {
        TAttachmentLease att = TakeUserAttachment(Model);
        if (wait)
            wait->SetAttachmentID(att.AttachmentID());
        try {
            runCardsQuery(att, CDS, req, wait, Settings);
            att.Release();
            CDS->First();
            return;
        } catch (...) {
            // An idle attachment may have been cut meanwhile (a backup, an
            // administrator): once more on another one. A stop by the user is final.
            att.Discard();
            if (!att.Reused() || (wait && wait->Stopped()))
                throw;
        }
    }
}
