/*
 * Builds the SQL for two lists of incoming batches, words the caption for a filter, and processes
 * the rows while the list loads. A builder collects text line by line in a TNNKartStatement and
 * puts filter values under their names in Params. SetStatement copies both into the thread, so it
 * has to be called before the thread runs its query. As rows arrive, DoGetRecord adds their
 * balances to one sum and DoPostRecord fills the calculated columns.
 */
#include "goods/NNKartQuery.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "goods/CardsQuery.h"

// The position in this list is the FilterIndex tested in BuildNNKartSQL, where 0 and 2 keep
// non-zero balances and 0 and 1 keep to the chosen storage. Reordering the texts would change what
// a choice does.
const QStringList& NNKartFilterItems()
{
    static const QStringList items = {"Ненулевые остатки", "Все остатки", "Ненулевые остатки по всем складам",
                                      "Все остатки по всем складам"};
    return items;
}

// The position is the request's Order and the index into the orders table in BuildNNKartSQL, so
// the two lists must keep the same sequence and length.
const QStringList& NNKartOrderItems()
{
    static const QStringList items = {"Даты по возрастанию", "Даты по убыванию", "Производитель, Серия",
                                      "Серия, Производитель", "Склад"};
    return items;
}

// Puts together fixed columns and joins, then the balance and storage conditions, then one
// condition chosen by CodeType, then the sort order. It runs no query itself. An unsupported
// CodeType throws, so the caller does not get a statement that lacks its main filter.
TNNKartStatement BuildNNKartSQL(const TNNKartRequest& R, const TCardIndexFieldsSQL& FieldsSQL)
{
    TNNKartStatement s;
    auto line = [&s](const QString& L) { s.Lines << L; };
    // FieldsSQL supplies the columns of a table for an alias and a suffix. An empty answer adds no
    // line, because a lone comma would break the select.
    auto fields = [&](const QString& Table, const QString& Alias, const QString& Suffix) {
        const QString f = FieldsSQL(Table, {}, Alias, Suffix);
        if (!f.isEmpty())
            line(u',' + f);
    };
    const QString p10 = R.Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    line(QStringLiteral("select iir.*"));
    line(QStringLiteral(",get_rational_norm_string(iir.quantity,iir.quantity_dnmr,1,") + p10 +
         QStringLiteral(") as QUANTITY_STRING"));
    fields(QStringLiteral("in_invoices"), QStringLiteral("ii"), QStringLiteral("II"));
    line(QStringLiteral(",cards.barcode as BARCODE,cards.gtin as GTIN"));
    fields(QStringLiteral("cards"), QStringLiteral("cards"), QStringLiteral("CARDS"));
    fields(QStringLiteral("Get_Registry_price"), QStringLiteral("rp"), QStringLiteral("RP"));
    line(QStringLiteral(",bal.BALANCE,bal.BALANCE_DNMR,get_rational_norm_string(bal.balance,bal.balance_dnmr,1,") + p10 +
         QStringLiteral(") as BALANCE_STRING"));
    // iir_f and ii_f are the row and invoice the card points to through cards.id_in_invoices_rows,
    // while iir and ii belong to the listed batch itself. The suffixes keep their equal column
    // names apart.
    fields(QStringLiteral("in_invoices_rows"), QStringLiteral("iir_f"), QStringLiteral("IIR_F"));
    fields(QStringLiteral("in_invoices"), QStringLiteral("ii_f"), QStringLiteral("II_F"));
    fields(QStringLiteral("goods"), QStringLiteral("goods"), QStringLiteral("GOODS"));
    fields(QStringLiteral("goods_attributes"), QStringLiteral("ga"), QStringLiteral("GA"));
    fields(QStringLiteral("goods_attributes"), QStringLiteral("ga_all"), QStringLiteral("GA_ALL"));
    fields(QStringLiteral("producers"), QStringLiteral("producers"), QStringLiteral("PRODUCERS"));
    fields(QStringLiteral("countries"), QStringLiteral("countries"), QStringLiteral("COUNTRIES"));
    // Names come from subselects, so a missing organisation gives null and does not drop the
    // batch.
    line(QStringLiteral(",(select name from orgs where id = ii.id_orgs) as NAME_ORGS"));
    line(QStringLiteral(",(select name from orgs where id = cards.id_orgs) as NAME_ORGS_FIRST"));
    line(QStringLiteral(",(select name from orgs where id = cards.id_storage) as NAME_STORAGE_FIRST"));
    // The storage's own setting wins, and the parent organisation's is taken when it is null. A
    // stored 0 is not null and so stops the fallback.
    line(QStringLiteral(",coalesce(st.first_nacen_type,(select first_nacen_type from orgs where id = st.id_parent_org)) "
                        "as FIRST_NACEN_TYPE"));
    line(QStringLiteral(",coalesce(st.first_perc_formula_gnvls,(select first_perc_formula_gnvls from orgs where id = "
                        "st.id_parent_org)) as FIRST_PERC_FORMULA_GNVLS"));
    line(QStringLiteral(",st.name as NAME_STORAGE,st.code as CODE_STORAGE,st.code1 as CODE1_STORAGE,st.is_wholesale as "
                        "IS_WHOLESALE_STORAGE,st.id_parent_org as ID_PARENT_ORG_STORAGE"));
    line(QStringLiteral(",(select name from doc_reasons where id = ii.id_doc_reasons) as NAME_DOC_REASONS"));
    line(QStringLiteral(",(select code from doc_reasons where id = ii.id_doc_reasons) as CODE_DOC_REASONS"));
    // The reason is read a second time from the card's first invoice, and the two colours below
    // follow that invoice as well.
    line(QStringLiteral(",(select name from doc_reasons where id = ii_f.id_doc_reasons) as NAME_DOC_REASONS_FIRST"));
    line(QStringLiteral(",(select code from doc_reasons where id = ii_f.id_doc_reasons) as CODE_DOC_REASONS_FIRST"));
    line(QStringLiteral(",(select in_invoices_color from doc_reasons where id = ii_f.id_doc_reasons) as IN_INVOICES_COLOR"));
    line(QStringLiteral(",(select in_invoices_color_font from doc_reasons where id = ii_f.id_doc_reasons) as "
                        "IN_INVOICES_COLOR_FONT"));
    // Reserves columns that the query does not compute. The casts matter because a bare null would
    // not give the dataset the column's type.
    line(QStringLiteral(",cast(null as smallint) as BADTYPE,cast(null as smallint) as BADCENS,cast(null as smallint) as "
                        "THISNAKL"));
    line(QStringLiteral(",cast(null as TQUANTITY) as QUANTITY_PREQ,cast(null as TDNMR) as QUANTITY_PREQ_DNMR,cast(null as "
                        "varchar(100)) as QUANTITY_PREQ_STRING"));
    line(QStringLiteral(",bs.id as ID_BS,cbs.id as ID_CBS,cbs.bs_type as TYPE_BS,cbs.bs_typename as TYPENAME_BS,"
                        "bs.seria as SERIA_BS,bs.name as NAME_BS,bs.name_producers as NAME_PRODUCERS_BS,bsl.name as "
                        "NAME_BSL,bs.param as PARAM_BS,bsl.date_doc as DATE_DOC_BSL,bsl.date_reg as DATE_REG_BSL,"
                        "bsl.descr as DESCR_BSL"));
    line(QStringLiteral(",cast(null as varchar(100)) as THQUANTITY_STRING,cast(null as TQUANTITY) as THQUANTITY,cast(null "
                        "as TDNMR) as THQUANTITY_DNMR"));
    // Stays null when the batch has no row in in_invoices_rows_block.
    line(QStringLiteral(",(select isenabled from in_invoices_rows_block where id = iir.id) as BlockIsEnabled"));
    // Empty in the query; the markups and price limits are worked out from the row's prices in
    // DoPostRecord.
    line(QStringLiteral(",cast(null as tdbl) as PERCENT,cast(null as tdbl) as PERCENT_FIRST,cast(null as tdbl) as "
                        "PERCENT_IN,cast(null as tdbl) as PERCENT_REGISTRY,cast(null as tdbl) as MAXPERCENT,cast(null as "
                        "tdbl) as MAXPERCENT_OPT"));
    line(QStringLiteral(",cast(null as tmoney_null) as MAXPRICE_OUT,cast(null as tmoney_null) as MAXPRICE_OUT_REG,"
                        "cast(null as varchar(50)) as BOX_TYPE_NAME"));
    // The plain joins drop a batch that lacks its invoice, goods, balance record or storage. What
    // is joined with left join below may be missing and then yields nulls.
    line(QStringLiteral("from in_invoices_rows iir"));
    line(QStringLiteral("join in_invoices ii on iir.id_in_invoices = ii.id"));
    line(QStringLiteral("join goods on iir.id_goods = goods.id"));
    line(QStringLiteral("join in_invoices_rows_reg bal on iir.id=bal.id_in_invoices_rows"));
    line(QStringLiteral("join orgs st on ii.id_storage = st.id"));
    line(QStringLiteral("left join cards on iir.id_cards = cards.id"));
    line(QStringLiteral("left join in_invoices_rows iir_f on cards.id_in_invoices_rows = iir_f.id"));
    line(QStringLiteral("left join in_invoices ii_f on iir_f.id_in_invoices = ii_f.id"));
    line(QStringLiteral("left join producers on cards.id_producers = producers.id"));
    line(QStringLiteral("left join countries on producers.id_countries = countries.id"));
    // The procedure takes columns of the tables joined before it, so it has to stand after them.
    // Its arguments already tie it to the row, hence the condition 1=1, and the left join keeps a
    // batch for which it returns nothing. The date falls back from the card to the first invoice
    // and then to this one.
    line(QStringLiteral("left join Get_Registry_price(iir.id_goods,cards.id_producers,cards.barcode,cards.gtin,"
                        "coalesce(cards.date_producer_out,ii_f.date_doc,ii.date_doc),goods.isliveneed) rp on 1=1"));
    // A null id_storage marks attributes that hold for the goods in general; the next join takes
    // those of the batch's own storage. Both sets are returned side by side.
    line(QStringLiteral("left join goods_attributes ga_all on iir.id_goods = ga_all.id_goods and ga_all.id_storage is null"));
    line(QStringLiteral("left join goods_attributes ga on iir.id_goods = ga.id_goods and ii.id_storage = ga.id_storage"));
    line(QStringLiteral("left join cards_bs cbs on cbs.id_cards = cards.id"));
    line(QStringLiteral("left join bad_series bs on bs.id = cbs.id_bad_series"));
    line(QStringLiteral("left join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters"));
    // True for each row, so that the optional conditions below can begin with "and".
    line(QStringLiteral("where 1=1"));
    if (R.FilterIndex == 0 || R.FilterIndex == 2)
        line(QStringLiteral(" and bal.balance_isnot0=1"));
    // Storage 0 means no restriction, even for the choices tied to a storage. The ID is a number
    // and is written into the text, whereas the filter value below travels as a parameter.
    if (R.Storage != 0 && (R.FilterIndex == 0 || R.FilterIndex == 1))
        line(QStringLiteral(" and ii.id_storage = ") + QString::number(R.Storage));
    // Adds a condition and its value together. The name after the colon and the key in Params have
    // to be spelled alike, or the value would not reach its place.
    auto cond = [&](const QString& Text, const QString& Name, const Variant& V) {
        line(Text);
        s.Params.insert(Name, V);
    };
    const QString code = R.Code;
    switch (R.CodeType) {
    case ctID_GOODS:
        cond(QStringLiteral("and iir.id_goods = :ID_GOODS"), QStringLiteral("ID_GOODS"), Variant(CardsCodeAsID(code)));
        break;
    case ctCodeGoods:
        cond(QStringLiteral("and goods.code = :CODE_GOODS"), QStringLiteral("CODE_GOODS"), Variant(code));
        break;
    // One entry in Params serves the three places where :BARCODE stands. In Firebird, containing
    // finds the text anywhere in the value and ignores case.
    case ctBarcode:
        cond(QStringLiteral(" and (cards.barcode containing :BARCODE or goods.barcode containing :BARCODE or  cards.GTIN "
                            "containing :BARCODE)"),
             QStringLiteral("BARCODE"), Variant(code));
        break;
    case ctPrice:
        cond(QStringLiteral("and iir.price_out = :PRICE"), QStringLiteral("PRICE"), Variant(CardsPriceFromText(code)));
        break;
    // A text read as 12.50 gives a floor of 12, so prices from 12.00 to 12.99 match and the
    // fraction typed makes no difference.
    case ctPricePartial:
        // up to, not including, the next whole number
        cond(QStringLiteral("and iir.price_out >= floor(:PRICE_PARTIAL) and iir.price_out < floor(:PRICE_PARTIAL)+1"),
             QStringLiteral("PRICE_PARTIAL"), Variant(CardsPriceFromText(code)));
        break;
    case ctSeria:
        cond(QStringLiteral("and cards.seria = :SERIA"), QStringLiteral("SERIA"), Variant(code));
        break;
    case ctNameLike:
        cond(QStringLiteral("and goods.name containing :NAME_LIKE"), QStringLiteral("NAME_LIKE"), Variant(code));
        break;
    // Lists the goods linked to the given one; the given one itself appears only if the table
    // links it to itself.
    case ctGoodsJoinCash:
        cond(QStringLiteral("and goods.id in (select id_goods_join from goods_join_cash where id_goods = :GOODS_JOIN_CASH)"),
             QStringLiteral("GOODS_JOIN_CASH"), Variant(CardsCodeAsID(code)));
        break;
    case ctMNN:
        cond(QStringLiteral("and goods.mnn = :MNN"), QStringLiteral("MNN"), Variant(code));
        break;
    case ctMNNLike:
        cond(QStringLiteral("and goods.mnn containing :MNN_LIKE"), QStringLiteral("MNN_LIKE"), Variant(code));
        break;
    case ctID_CARDS:
        cond(QStringLiteral("and iir.id_cards = :ID_CARDS"), QStringLiteral("ID_CARDS"), Variant(CardsCodeAsID(code)));
        break;
    // A code type added elsewhere ends up here until it gets a case of its own.
    default:
        throw Exception(QStringLiteral(
            "Данный функционал пока в реализации, обратитесь в техподдержку, если увидели это сообщение"));
    }
    // iir.id comes last to settle ties, so batches with equal dates or names keep the same
    // sequence between runs.
    static const char* orders[] = {"order by ii.date_doc,ii.number_doc,iir.id",
                                   "order by ii.date_doc desc,ii.number_doc desc,iir.id desc",
                                   "order by producers.name,cards.seria,iir.id", "order by cards.seria,producers.name,iir.id",
                                   "order by st.name,iir.id"};
    // An Order outside 0 to 4, such as -1 or 7, falls back to ascending dates instead of reading
    // past the table.
    line(QString::fromLatin1(orders[R.Order >= 0 && R.Order < 5 ? R.Order : 0]));
    return s;
}

// The numbers are written straight into the text, so Params stays empty. The left joins keep a
// batch whose card, goods or storage record is missing.
TNNKartStatement BuildJoinKartSQL(int64_t IDGoods, int64_t IDStorage, bool NonZero, bool Pow10AsDecimal,
                                  const TCardIndexFieldsSQL& FieldsSQL)
{
    TNNKartStatement s;
    auto line = [&s](const QString& L) { s.Lines << L; };
    auto fields = [&](const QString& Table, const QStringList& Columns, const QString& Alias, const QString& Suffix) {
        const QString f = FieldsSQL(Table, Columns, Alias, Suffix);
        if (!f.isEmpty())
            line(u',' + f);
    };
    const QString p10 = Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    line(QStringLiteral("select iir.ID,iir.ID_IN_INVOICES,iir.ID_CARDS,iir.ID_GOODS,iir.QUANTITY,iir.QUANTITY_DNMR,"
                        "iir.PLACE_CAP,iir.PRICE,iir.PRICE_OUT,iir.NDS,iir.NDS_OUT,iir.PLACE_CAP1,iir.COMMENTS"));
    // Here the wanted columns are named, while BuildNNKartSQL passes an empty list to FieldsSQL.
    fields(QStringLiteral("in_invoices"),
           {"ID", "NUMBER_DOC", "NUMBER_DOC_ORGS", "DATE_DOC", "DATE_DOC_ORGS", "DATE_FACT_ORGS", "NUMBER_FACT_ORGS",
            "ID_STORAGE", "ID_DOC_REASONS", "PAY_DEADLINE", "ID_ORGS", "ID_ORGS_CONSIGNOR", "DATE_SHIPPING", "INFO_ORG",
            "INFO_STORAGE", "INFO_REASON", "INFO_PREQ"},
           QStringLiteral("ii"), QStringLiteral("II"));
    fields(QStringLiteral("cards"),
           {"ID", "ID_IN_INVOICES_ROWS", "SERIA", "PRICE_FIRST", "PRICE_REGISTRY", "CERTIFICATE", "ANALIZE",
            "ID_PRODUCERS", "ID_CERTIFIERS", "ID_CERTIFIERS_ANALIZE", "DATE_CERTIFICATE", "DATE_ANALIZE",
            "CUSTOMS_DECLARATION", "REG_NUMBER", "SHELF_LIFE", "PRICE", "NDS", "DATE_DOC", "ID_DOC_REASONS", "BARCODE",
            "NUMBER_DOC", "ID_STORAGE", "ISMARKING", "GTIN"},
           QStringLiteral("cards"), QStringLiteral("CARDS"));
    fields(QStringLiteral("Get_Registry_price"), {}, QStringLiteral("rp"), QStringLiteral("RP"));
    line(QStringLiteral(",goods.code as CODE_GOODS,goods.name as NAME_GOODS,GOODS.PLACE_CAP,goods.isliveneed as "
                        "isliveneed_Goods"));
    // the balance's own two columns: the procedure's BALANCE_STRING would
    // stand twice beside the one made here
    line(QStringLiteral(",bal.BALANCE,bal.BALANCE_DNMR"));
    line(QStringLiteral(",get_rational_norm_string(bal.balance,bal.balance_dnmr,1,") + p10 +
         QStringLiteral(") as BALANCE_STRING"));
    line(QStringLiteral(",st.name as name_storage,st.is_wholesale as is_wholesale_storage,st.first_perc_formula_gnvls,"
                        "st.first_nacen_type"));
    line(QStringLiteral(",(select name from orgs where id = cards.id_orgs) as name_supplier"));
    line(QStringLiteral(",(select name from orgs where id = ii.id_orgs) as name_org"));
    line(QStringLiteral(",(select name from producers where id = cards.id_producers) as name_producer"));
    line(QStringLiteral(",get_rational_norm_string(iir.quantity,iir.quantity_dnmr,1,") + p10 +
         QStringLiteral(") as QUANTITY_STRING"));
    // Markup of the selling price over the card's price: 120 against 100 gives 20. A card price of
    // 0 becomes null through nullif, so the result is null and not a division error.
    line(QStringLiteral(",round((iir.price_out/nullif(cards.price,0) - 1)*100,2) as PERCENT"));
    line(QStringLiteral(",cast(null as tdbl) as PERCENT_FIRST"));
    // "first 1" holds the subselect to a single value, since a batch with several links would
    // otherwise make the query fail.
    line(QStringLiteral(",(select first 1 j.id_out_invoices_rows from in_invoices_rows_join j where "
                        "j.id_in_invoices_rows = iir.id) as ID_OUT_INVOICES_ROWS"));
    line(QStringLiteral(" from in_invoices ii"));
    line(QStringLiteral(" join in_invoices_rows iir on ii.id = iir.id_in_invoices"));
    line(QStringLiteral(" left join cards on iir.id_cards = cards.id"));
    line(QStringLiteral(" left join goods on iir.id_goods = goods.id"));
    line(QStringLiteral(" left join orgs st on ii.id_storage = st.id"));
    // The balance comes from the procedure, called with the batch ID, where BuildNNKartSQL reads
    // the record in in_invoices_rows_reg.
    line(QStringLiteral(" left join get_balances(iir.id) bal on 1=1"));
    // The card's first invoice is not joined in this query, so the second choice of date is the
    // card's own date_doc.
    line(QStringLiteral(" left join Get_Registry_price(iir.id_goods,cards.id_producers,cards.barcode,cards.gtin,"
                        "coalesce(cards.date_producer_out,cards.date_doc,ii.date_doc),goods.isliveneed) rp on 1=1"));
    // This condition is there for each request, so the optional ones after it can begin with
    // "and".
    line(QStringLiteral(" where iir.id_goods = ") + QString::number(IDGoods));
    if (IDStorage != 0)
        line(QStringLiteral(" and ii.id_storage = ") + QString::number(IDStorage));
    // Also drops a batch with a null balance, since comparing null with 0 is not true. Negative
    // balances stay in the list.
    if (NonZero)
        line(QStringLiteral(" and bal.balance<>0"));
    // oldest first, so the first batch offered is the one to write off first
    line(QStringLiteral(" order by ii.date_doc,iir.id"));
    return s;
}

// Accepts the same code types as BuildNNKartSQL, so a new type needs a case in both. GoodsName is
// used for the goods ID filter alone, and the two price filters share one caption.
QString NNKartCaption(int CodeType, const QString& Code, const QString& GoodsName)
{
    switch (CodeType) {
    case ctID_GOODS:
        return QStringLiteral("Карточки товаров с ID товара: ") + Code + QStringLiteral(" : ") + GoodsName;
    case ctCodeGoods:
        return QStringLiteral("Карточки товаров с симв.кодом: ") + Code;
    case ctBarcode:
        return QStringLiteral("Карточки товаров со штрихкодом: ") + Code;
    case ctPrice:
    case ctPricePartial:
        return QStringLiteral("Карточки товаров с ценой: ") + Code;
    case ctSeria:
        return QStringLiteral("Карточки товаров с серией: ") + Code;
    case ctNameLike:
        return QStringLiteral("Карточки товаров с частью наименования: ") + Code;
    case ctGoodsJoinCash:
        return QStringLiteral("Карточки товаров с сопутствующими: ") + Code;
    case ctMNN:
        return QStringLiteral("Карточки товаров с МНН: ") + Code;
    case ctMNNLike:
        return QStringLiteral("Карточки товаров с похожими МНН: ") + Code;
    case ctID_CARDS:
        return QStringLiteral("Карточки товаров с номером партии: ") + Code;
    default:
        throw Exception(QStringLiteral(
            "Данный функционал пока не реализован, обратитесь в техподдержку, если увидели это сообщение!"));
    }
}

// The pricing rules are created in the initialiser list because the body already reads from them.
// The two settings are copied once, so the rows of a load are calculated with the same values.
TGetNNKartFormThread::TGetNNKartFormThread(bool CreateSuspended)
    : TDBThread(CreateSuspended, enUIB), FRules(std::make_unique<TPricingRules>())
{
    FNacenType = FRules->Params().FirstNacenType;
    FFormula = FRules->Params().FirstPercentFormulaGNVLS;
}

TGetNNKartFormThread::~TGetNNKartFormThread() = default;

// Replaces the SQL text held by the thread, then hands over the values under the names used in
// that text.
void TGetNNKartFormThread::SetStatement(const TNNKartStatement& S)
{
    SQLText.clear();
    for (const QString& l : S.Lines)
        AddSQL(l);
    for (auto it = S.Params.cbegin(); it != S.Params.cend(); ++it)
        SetParam(it.key(), it.value());
}

// Adds up exact fractions, so 5 and then 1/2 give 11/2. A null balance adds nothing, and a null
// denominator counts as 1. The sum is not reset here, so it keeps growing for as long as the
// object is fed rows.
void TGetNNKartFormThread::DoGetRecord(TFbQuery* Sender, bool& CanAdd)
{
    TDBThread::DoGetRecord(Sender, CanAdd);
    const Variant b = Sender->FieldByName(QStringLiteral("BALANCE"));
    const Variant d = Sender->FieldByName(QStringLiteral("BALANCE_DNMR"));
    if (!b.IsEmptyOrNull())
        Balance = Balance + TRational(b.ToInt64(), d.IsEmptyOrNull() ? 1 : d.ToInt());
}

// The prices are read from the posted row, completed with the two settings copied in the
// constructor, and the calculated values go back into the same row. FRules is shared by the rows,
// so no rules object is built per record.
void TGetNNKartFormThread::DoPostRecord(TDataSet* Sender)
{
    TDBThread::DoPostRecord(Sender);
    TCardIndexRowPrices r = ReadCardIndexRowPrices(Sender);
    r.SettingFirstNacenType = FNacenType;
    r.SettingFirstPercFormulaGNVLS = FFormula;
    WriteCardIndexRowCalc(Sender, CalcCardIndexRow(r, *FRules));
}
