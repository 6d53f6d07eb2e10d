// The card index statement: the whole text without filters and with many
// of them kept as golden files (ORV_UPDATE_GOLDEN=1 rewrites them), each
// filter's lines and parameters, the orders, and the derived columns.
#include "core/Exceptions.h"
#include "goods/CardIndexQuery.h"
#include "core/MathUtils.h"
#include "goods/Summary.h"

#include "goods/tests/GoldenText.h"

#include <gtest/gtest.h>

namespace {
// With ORV_UPDATE_GOLDEN set the file is rewritten from the given text before it is read back, so
// the comparison then passes by construction. Without the file the result is "missing" and its
// path, which cannot equal a statement, so a forgotten golden file fails the test.
QString indexGolden(const QString& name, const QString& text) { return GoldenText(QStringLiteral("card_index"), name, text); }

// The metadata's field lists, without looking anything up.
QString indexFields(const QString&, const QStringList& Fields, const QString& Alias, const QString& Suffix)
{
    // Alias "ii", field "NUMBER_DOC" and suffix "II" give "ii.NUMBER_DOC as NUMBER_DOC_II". The
    // pieces are joined by a comma without a blank, and the long expected line in the next test
    // depends on exactly that.
    QStringList out;
    for (const QString& f : Fields) out << Alias + u'.' + f + QStringLiteral(" as ") + f + u'_' + Suffix;
    return out.join(u',');
}

// Each test goes through this one call, so the field lists come from the function above and the
// resulting text depends on the filter alone.
TCardIndexStatement build(const TCardIndexFilter& F) { return BuildCardIndexSQL(F, indexFields); }

// The lines after "where true" without the order clause.
QStringList indexConditions(const TCardIndexStatement& S)
{
    // If the marker is missing, indexOf gives -1 and the whole statement is returned, which no
    // expected list matches. The order line is removed only when present, because an order index
    // outside the list has an empty clause; the last condition must not be cut off in its place.
    const int w = int(S.Lines.indexOf(QStringLiteral("where true")));
    QStringList out = S.Lines.mid(w + 1);
    if (!out.isEmpty() && out.last().startsWith(QStringLiteral("order by"))) out.removeLast();
    return out;
}
}  // namespace

TEST(CardIndexText, GoldenTexts)
{
    // Order and balance are set here explicitly, so this golden text does not move when the
    // defaults of the filter change.
    TCardIndexFilter none;
    none.Order = 0;
    none.FiltOstat = 0;
    // The statement is built twice, once to compare and once as the text to store when golden
    // files are being rewritten. Both builds must give the same text, so the builder may not
    // depend on anything that changes between calls.
    EXPECT_EQ(build(none).Text(), indexGolden(QStringLiteral("no_filter"), build(none).Text()));

    // Combines the settings that change the body of the statement, not just its conditions, so
    // that their joins and columns are fixed together in one text. A deliberate change of the
    // builder shows up here as a difference of the whole file and needs the golden file rewritten.
    TCardIndexFilter many;
    many.Pow10AsDecimal = true;
    many.MaxDate = 46000;
    many.FiltOstat = 1;
    many.FilterBadSeries = true;
    many.CalcMarks = true;
    many.GoodsGroupCategories = {3, 5};
    many.Storage.ID = 101;
    many.Goods.Text = QStringLiteral("анальгин");
    many.Order = 1;
    EXPECT_EQ(build(many).Text(), indexGolden(QStringLiteral("storage_goods_history_bad_series"), build(many).Text()));
}

TEST(CardIndexText, NoFilterIsSelectFromWhereTrueAndOrder)
{
    // Only the order differs from a default filter, so this also fixes that the defaults
    // themselves add no condition and no parameter, the balance filter included.
    TCardIndexFilter f;
    f.Order = 8;
    const TCardIndexStatement s = build(f);
    EXPECT_TRUE(indexConditions(s).isEmpty());
    EXPECT_TRUE(s.Params.isEmpty());
    EXPECT_EQ(s.Lines.last(), QStringLiteral("order by iir.ID"));
    // Without a filter the joins to balances and rejected series are outer ones, so batches that
    // have no row there stay in the list.
    EXPECT_TRUE(s.Lines.contains(QStringLiteral("left join in_invoices_rows_reg bal on iir.id=bal.id_in_invoices_rows")));
    EXPECT_TRUE(s.Lines.contains(QStringLiteral("left join cards_bs cbs on cards.id = cbs.id_cards")));
    // When the marks are not asked for, the column is still selected as a typed null, so code
    // reading MARKS_LIST finds it in either case.
    EXPECT_TRUE(s.Lines.contains(QStringLiteral(",cast(null as TMEMO) as MARKS_LIST")));
    // contains compares whole entries: the leading comma, the field order and the suffix of each
    // name are all part of the check. A field added to the invoice header list has to be added
    // here at the same position.
    EXPECT_TRUE(s.Lines.contains(QStringLiteral(",ii.NUMBER_DOC as NUMBER_DOC_II,ii.NUMBER_DOC_ORGS as NUMBER_DOC_ORGS_II,"
                                                "ii.DATE_DOC as DATE_DOC_II,ii.DATE_DOC_ORGS as DATE_DOC_ORGS_II,"
                                                "ii.DATE_FACT_ORGS as DATE_FACT_ORGS_II,ii.NUMBER_FACT_ORGS as "
                                                "NUMBER_FACT_ORGS_II,ii.ID_STORAGE as ID_STORAGE_II,ii.ID_DOC_REASONS "
                                                "as ID_DOC_REASONS_II,ii.PAY_DEADLINE as PAY_DEADLINE_II,ii.ID_DB_USERS "
                                                "as ID_DB_USERS_II,ii.ID_ORGS as ID_ORGS_II,ii.ID_ORGS_CONSIGNOR as "
                                                "ID_ORGS_CONSIGNOR_II,ii.ID_ORGS_SOURCE_OF_FINANCE as "
                                                "ID_ORGS_SOURCE_OF_FINANCE_II,ii.ID_ORGS_AGENT as ID_ORGS_AGENT_II,"
                                                "ii.DATE_SHIPPING as DATE_SHIPPING_II,ii.INFO_ORG as INFO_ORG_II,"
                                                "ii.INFO_STORAGE as INFO_STORAGE_II,ii.INFO_REASON as INFO_REASON_II,"
                                                "ii.TIME_DOC as TIME_DOC_II,ii.DOC_STATUS as DOC_STATUS_II,"
                                                "ii.SUMMARY_PRICE as SUMMARY_PRICE_II,ii.SUMMARY_PRICE_OUT as "
                                                "SUMMARY_PRICE_OUT_II,ii.SUMMARY_NDS as SUMMARY_NDS_II,"
                                                "ii.SUMMARY_NDS_OUT as SUMMARY_NDS_OUT_II,ii.ID_IN_ORGS_CONTRACTS as "
                                                "ID_IN_ORGS_CONTRACTS_II,ii.CASH_SERIAL_NUM as CASH_SERIAL_NUM_II,"
                                                "ii.CASH_SESSION as CASH_SESSION_II,ii.ID_IMPORT_INVOICES as "
                                                "ID_IMPORT_INVOICES_II,ii.ID_DB_USERS_CREATE as ID_DB_USERS_CREATE_II,"
                                                "ii.CASH_NUMBER_DOC as CASH_NUMBER_DOC_II,ii.REGDT_CREATED as "
                                                "REGDT_CREATED_II,ii.INFO_PREQ as INFO_PREQ_II")));
}

// One filter setting and what it must produce. Lines are in the order the builder emits them,
// which need not be the order the fields are set in; Params holds every parameter expected, so an
// empty map means that there may be none.
struct ConditionCase {
    const char* What;
    // Applied to a freshly made filter; whatever it leaves alone stays at its default.
    std::function<void(TCardIndexFilter&)> Set;
    QStringList Lines;
    QMap<QString, Variant> Params;
};

TEST(CardIndexText, EachFilterGivesItsLinesAndParameters)
{
    // Day counts without a time part, 100 days apart, so a lower bound put in place of the upper
    // one is noticed.
    const TDateTime d1 = 45000, d2 = 45100;
    const ConditionCase cases[] = {
        {"invoice", [](auto& f) { f.IDInvoice = 77; }, {"and ii.id=77"}, {}},
        {"balance non-zero", [](auto& f) { f.FiltOstat = 1; }, {"and bal.balance<>0"}, {}},
        {"balance zero", [](auto& f) { f.FiltOstat = 2; }, {"and bal.balance=0"}, {}},
        {"balance negative", [](auto& f) { f.FiltOstat = 3; }, {"and bal.balance<0"}, {}},
        {"internal dates and number",
         [=](auto& f) { f.MinDataPrih = d1; f.MaxDataPrih = d2; f.NomerNakl = QStringLiteral(" 15 "); },
         {"and cards.date_doc>=:min_date_invoices", "and cards.date_doc<=:max_date_invoices",
          "and cards.number_doc=:number_doc_invoice"},
         {{"min_date_invoices", Variant::FromDateTime(d1)}, {"max_date_invoices", Variant::FromDateTime(d2)},
          {"number_doc_invoice", Variant(int64_t(15))}}},
        {"supplier's dates and number are the primary invoice's",
         [=](auto& f) { f.MinDataPrihType = 1; f.MinDataPrih = d1; f.NomerNakl = QStringLiteral("А-15"); },
         {"and ii_sup.date_doc_orgs>=:min_date_invoices", "and ii_sup.number_doc_orgs=:number_doc_invoice"},
         {{"min_date_invoices", Variant::FromDateTime(d1)}, {"number_doc_invoice", Variant(QStringLiteral("А-15"))}}},
        {"no transfers", [](auto& f) { f.NotPerebros = true; },
         {"and cards.id_doc_reasons not in (select id from doc_reasons where invoice_type=1)"}, {}},
        {"finance chosen", [](auto& f) { f.Finance.ID = 5; },
         {"and coalesce(ii_sup.id_orgs_source_of_finance,ii.id_orgs_source_of_finance) = :id_finance"},
         {{"id_finance", Variant(int64_t(5))}}},
        {"finance typed", [](auto& f) { f.Finance.Text = QStringLiteral(" ОМС "); },
         {"and exists(select id from orgs where id = coalesce(ii_sup.id_orgs_source_of_finance,"
          "ii.id_orgs_source_of_finance) and name containing :name_finance)"},
         {{"name_finance", Variant(QStringLiteral("ОМС"))}}},
        {"requests not empty", [](auto& f) { f.InfoPreq = 1; },
         {"and coalesce(ii.info_preq,ii_sup.info_preq) is not null"}, {}},
        {"requests empty", [](auto& f) { f.InfoPreq = 2; }, {"and coalesce(ii.info_preq,ii_sup.info_preq) is  null"}, {}},
        {"shelf life empty wins over its dates", [=](auto& f) { f.NullSrok = true; f.SrokFrom = d1; },
         {"and cards.shelf_life is null"}, {}},
        {"shelf life and certificate ranges",
         [=](auto& f) { f.SrokFrom = d1; f.SrokTo = d2; f.SrokSertifTo = d2; },
         {"and cards.shelf_life >= :min_shelf_life", "and cards.shelf_life <= :max_shelf_life",
          "and cards.shelf_life_certificate <= :max_shelf_life_certificate"},
         {{"min_shelf_life", Variant::FromDateTime(d1)}, {"max_shelf_life", Variant::FromDateTime(d2)},
          {"max_shelf_life_certificate", Variant::FromDateTime(d2)}}},
        {"code exact", [](auto& f) { f.CodeGoods = QStringLiteral("0101"); },
         {"and iir.id_goods in (select id from goods where code  = :code_goods)"},
         {{"code_goods", Variant(QStringLiteral("0101"))}}},
        {"code like", [](auto& f) { f.CodeGoods = QStringLiteral("0101"); f.CodeGoodsLike = true; },
         {"and iir.id_goods in (select id from goods where code  like :code_goods)"},
         {{"code_goods", Variant(QStringLiteral("%0101%"))}}},
        {"goods chosen", [](auto& f) { f.Goods.ID = 42; f.Goods.Text = QStringLiteral("x"); },
         {"and iir.id_goods = 42"}, {}},
        {"goods typed", [](auto& f) { f.Goods.Text = QStringLiteral("анальг"); },
         {"and goods.name containing :name_goods"}, {{"name_goods", Variant(QStringLiteral("анальг"))}}},
        {"series, barcode, card alike",
         [](auto& f) {
             // The "like" flag changes both the operator and the value: "ab" is bound as "%ab%".
             // Without the flag, as in the exact code case above, the text is bound unchanged.
             f.Seria = QStringLiteral("ab"); f.SeriaLike = true;
             // The one parameter serves three columns, the batch's barcode, its GTIN and the goods
             // item's barcode, so it is expected once in the map.
             f.Barcode = QStringLiteral("460"); f.BarcodeLike = true;
             // The card number has no percent signs added and stays the text "12", compared for
             // equality beside the two pattern searches.
             f.Card = QStringLiteral("12");
         },
         {"and cards.seria like :seria",
          "and (cards.barcode like :barcode or cards.GTIN like :barcode or  goods.barcode  like :barcode)",
          "and iir.id_cards = :id_cards"},
         {{"seria", Variant(QStringLiteral("%ab%"))}, {"barcode", Variant(QStringLiteral("%460%"))},
          {"id_cards", Variant(QStringLiteral("12"))}}},
        {"without a box selects rows with no box", [](auto& f) { f.NNBoxIndex = 1; f.NNBox = QStringLiteral("Без ящиков"); },
         {"and coalesce(ga.box,ga_all.box) is null"}, {}},
        {"a box name", [](auto& f) { f.NNBoxIndex = 2; f.NNBox = QStringLiteral("А1"); },
         {"and coalesce(ga.box,ga_all.box)  = :nnbox"}, {{"nnbox", Variant(QStringLiteral("А1"))}}},
        {"required, box type, certificate, analysis, id number",
         [](auto& f) { f.IsRequired = 2; f.NNBoxType = 2; f.FiltSertif = 1; f.FiltAnalize = 2; f.FiltRegn = 1; },
         {"and (coalesce(ga.isrequired,0)=0 and coalesce(ga_all.isrequired,0)=0)", "and goods.box_type = 2",
          "and cards.certificate is  not  NULL", "and cards.analize is  NULL", "and cards.reg_number is  not  NULL"},
         {}},
        {"goods flags",
         [](auto& f) { f.IsRecepted = 1; f.NeedRecept = 2; f.FloatBarcode = 2; f.IsLiveNeed = 1; f.IsNarcotic = 2; },
         {"and goods.isrecepted = 1", "and goods.isneedrecept = 0", "and goods.isfloatbarcode = 0",
          "and goods.isliveneed = 1", "and goods.isnarcotic = 0"},
         {}},
        {"registry price found", [](auto& f) { f.FilterReestr = 1; },
         {"and (cards.price_registry is not NULL or rp.id is not null)"}, {}},
        {"registry price missing", [](auto& f) { f.FilterReestr = 2; },
         {"and cards.price_registry is null and  rp.id is NULL"}, {}},
        {"marking, order, portions",
         [](auto& f) { f.IsMarking = 1; f.IndividualOrder = 2; f.FilterDivNum = 2; },
         {"and cards.ismarking = 1", "and cards.individual_order = 0", "and iir.quantity_dnmr is  NULL"}, {}},
        {"max percent and rates", [](auto& f) {
             // The percent is typed text and may have a decimal comma: "25,5" is bound as the
             // number 25.5.
             f.MaxPercentIndex = 1; f.MaxPercent = QStringLiteral("25,5");
             // Tax rates are trimmed and read as numbers, so " 10 " gives 10. Text that is no
             // number gives 0 and still adds its condition, unlike the internal invoice number,
             // which raises an error.
             f.NDS = QStringLiteral(" 10 "); f.NDSOut = QStringLiteral("x"); },
         {"and goods.maxpercent = :maxpercent", "and iir.NDS = :NDS", "and iir.NDS_out = :NDS_out"},
         {{"maxpercent", Variant(25.5)}, {"NDS", Variant(10)}, {"NDS_out", Variant(0)}}},
        {"group, code-set and list conditions come as given",
         [](auto& f) {
             // The single letters show that these ready conditions are put in verbatim after
             // "and", without parsing or parameters. Whoever fills them must therefore give
             // complete SQL over the statement's own aliases.
             f.GoodsGroupsCondition = QStringLiteral("G");
             // The parentheses belong to the given text; the builder adds none. A condition
             // containing "or" has to bring its own, or it would bind differently with the
             // conditions around it.
             f.CodeSetCondition = QStringLiteral("(iir.id_goods in (1))");
             f.StoragesCondition = QStringLiteral("S");
             // This one is not used alone: it is wrapped in a subselect, so inside it column names
             // refer to orgs and not to the outer statement.
             f.ParentOrgsCondition = QStringLiteral("P");
             f.StoragesFirstCondition = QStringLiteral("SF");
             f.OrgsLastCondition = QStringLiteral("OL");
             f.OrgsFirstCondition = QStringLiteral("OF");
             f.DocReasonsSupCondition = QStringLiteral("RS");
             f.DocReasonsLastCondition = QStringLiteral("RL");
             f.AssortGroupsCondition = QStringLiteral("A");
         },
         {"and G", "and (iir.id_goods in (1))", "and  S", "and ii.id_storage in (select id from orgs where P)",
          "and  SF", "and  OL", "and  OF", "and  RS", "and  RL", "and  A"},
         {}},
        {"chosen elements win over lists",
         [](auto& f) {
             // Both a chosen storage and a list are given, and only "ii.id_storage = 1" comes out:
             // the chosen ID replaces S instead of narrowing it. The IDs in this case are written
             // into the text, which is why no parameters are expected.
             f.Storage.ID = 1; f.StoragesCondition = QStringLiteral("S");
             // The "first" and "last" fields read different tables: the first storage and
             // organisation come from cards, the last organisation from ii, and the first document
             // reason from ii_sup. Distinct numbers make a swap between them visible.
             f.StorageFirst.ID = 2; f.OrgLast.ID = 3; f.OrgFirst.ID = 4; f.DocReasonFirst.ID = 5;
             // The producer is compared directly, while its parent needs a look-up in producers,
             // as cards holds only the producer's own ID.
             f.DocReasonLast.ID = 6; f.Producer.ID = 7; f.ProducerParent.ID = 8; f.Country.ID = 9;
         },
         {"and ii.id_storage = 1", "and cards.id_storage = 2", "and ii.id_orgs = 3", "and cards.id_orgs = 4",
          "and ii_sup.id_doc_reasons = 5", "and ii.id_doc_reasons = 6", "and cards.id_producers = 7",
          "and exists(select id from producers where id=cards.id_producers and id_parent = 8)", "and countries.id = 9"},
         {}},
        {"typed elements",
         [](auto& f) {
             // With no ID chosen, typed text becomes a search by name. Its value is bound as
             // typed, without percent signs, because "containing" already matches anywhere in the
             // name.
             f.Storage.Text = QStringLiteral("зал"); f.StorageFirst.Text = QStringLiteral("склад");
             f.OrgLast.Text = QStringLiteral("пост"); f.OrgFirst.Text = QStringLiteral("перв");
             f.DocReasonFirst.Text = QStringLiteral("пр"); f.DocReasonLast.Text = QStringLiteral("вт");
             // Producer and country names are tested on tables already joined, whereas the
             // organisations are looked up by a subselect. The parent search reads producers a
             // second time and so needs the alias a to tell it from the joined row.
             f.Producer.Text = QStringLiteral("bay"); f.ProducerParent.Text = QStringLiteral("конц");
             f.Country.Text = QStringLiteral("гер");
         },
         {"and ii.id_storage in (select id from orgs where name containing :name_storage)",
          "and exists(select id from orgs where id = cards.id_storage and name containing :name_storage_first)",
          "and exists(select id from orgs where id = ii.id_orgs and name containing :name_org_last)",
          "and exists(select id from orgs where id = cards.id_orgs and name containing :name_org_first)",
          "and exists(select id from doc_reasons where id = ii_sup.id_doc_reasons and name containing "
          ":name_doc_reason_first)",
          "and exists(select id from doc_reasons where id = ii.id_doc_reasons and name containing :name_doc_reason_last)",
          "and producers.name containing :name_producer",
          "and exists(select a.id from producers a where a.id = producers.id_parent and a.name containing "
          ":name_producer_parent)",
          "and countries.name containing :name_country"},
         {{"name_storage", Variant(QStringLiteral("зал"))}, {"name_storage_first", Variant(QStringLiteral("склад"))},
          {"name_org_last", Variant(QStringLiteral("пост"))}, {"name_org_first", Variant(QStringLiteral("перв"))},
          {"name_doc_reason_first", Variant(QStringLiteral("пр"))}, {"name_doc_reason_last", Variant(QStringLiteral("вт"))},
          {"name_producer", Variant(QStringLiteral("bay"))}, {"name_producer_parent", Variant(QStringLiteral("конц"))},
          {"name_country", Variant(QStringLiteral("гер"))}}},
        {"rejected series: exclusions keep their blanks, registration dates, unmarked",
         [=](auto& f) {
             // DateType 1 applies the dates to the letter's registration date, date_reg. IsChecked
             // 2 asks for rows without the processed mark; the date range is enough to make it
             // count here, although FilterBadSeries is not set.
             f.MinDateBadSeria = d1; f.MaxDateBadSeria = d2; f.DateType = 1; f.IsChecked = 2;
             // The text is split at ";" and each part gets its own numbered parameter, upper-cased
             // to match upper(bs.param). The blank after the semicolon survives: the second
             // pattern is "% БРАК%", which excludes only texts having a blank before that word.
             f.BadSeriesParam = QStringLiteral("подделка; брак");
         },
         {"and upper(bs.param) not like :bs_not_param0", "and upper(bs.param) not like :bs_not_param1",
          "and bsl.date_reg>=:mindatebadseria", "and bsl.date_reg<=:maxdatebadseria", "and cards_checked.id is  null"},
         {{"bs_not_param0", Variant(QStringLiteral("%ПОДДЕЛКА%"))}, {"bs_not_param1", Variant(QStringLiteral("% БРАК%"))},
          {"mindatebadseria", Variant::FromDateTime(d1)}, {"maxdatebadseria", Variant::FromDateTime(d2)}}},
        {"rejected series box without dates: marked only",
         [](auto& f) { f.FilterBadSeries = true; f.IsChecked = 1; }, {"and cards_checked.id is not null"}, {}},
        {"the processed mark needs the rejected-series filter", [](auto& f) { f.IsChecked = 1; }, {}, {}},
        {"sale price range", [](auto& f) { f.MinPrice = QStringLiteral("10.5"); f.MaxPrice = QStringLiteral("20"); },
         {"and iir.price_out >= :min_price_out", "and iir.price_out <= :max_price_out"},
         {{"min_price_out", Variant(10.5)}, {"max_price_out", Variant(20.0)}}},
    };
    // Every case starts from a new filter, so no setting leaks into the next one; the case's name
    // is printed on failure.
    for (const ConditionCase& c : cases) {
        TCardIndexFilter f;
        c.Set(f);
        const TCardIndexStatement s = build(f);
        EXPECT_EQ(indexConditions(s), c.Lines) << c.What;
        // QMap returns its keys sorted, so the order in which a case lists its parameters does not
        // matter, but an extra or missing one fails.
        EXPECT_EQ(s.Params.keys(), c.Params.keys()) << c.What;
        // Values are compared by their texts, so Variant(10) matches any number that prints as
        // "10". The loop covers the expected names only; the key comparison above takes care of
        // the others.
        for (auto it = c.Params.cbegin(); it != c.Params.cend(); ++it)
            EXPECT_EQ(s.Params.value(it.key()).ToString(), it.value().ToString()) << c.What << " " << it.key().toStdString();
    }
}

TEST(CardIndexText, BadSeriesJoinsAndTheBoxCheckedByADate)
{
    // The explicit filter turns the outer joins into inner ones, leaving just batches with a
    // rejected series. The expected lines begin with a blank where "left" would otherwise stand.
    TCardIndexFilter f;
    f.FilterBadSeries = true;
    TCardIndexStatement s = build(f);
    EXPECT_TRUE(s.Lines.contains(QStringLiteral(" join cards_bs cbs on cards.id = cbs.id_cards")));
    EXPECT_TRUE(s.Lines.contains(QStringLiteral(" join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters")));
    // The box is already set by the user, so the statement does not ask the window to set it.
    EXPECT_FALSE(s.CheckFilterBadSeries);
    // A date alone implies the filter without setting it: the builder reports this through
    // CheckFilterBadSeries and leaves the box to its caller. The flag must be read from the
    // statement after building.
    TCardIndexFilter d;
    d.MinDateBadSeria = 45000;
    s = build(d);
    EXPECT_TRUE(s.CheckFilterBadSeries);  // the window checks the box; the joins stay outer
    EXPECT_TRUE(s.Lines.contains(QStringLiteral("left join bad_series bs on bs.id = cbs.id_bad_series")));
}

TEST(CardIndexText, AnInternalNumberMustBeAnInteger)
{
    TCardIndexFilter f;
    f.NomerNakl = QStringLiteral("12а");
    // The message is checked as well as the type, so the exception is caught by hand. FAIL covers
    // the path on which nothing is thrown; without it the test would pass silently.
    try {
        build(f);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Номер внутренней накладной в фильтре указан некорректно (некорректное целое число)"));
    }
    // The same "12а" is accepted once the number is matched with number_doc_orgs, where it is
    // bound as text and needs no conversion.
    f.MinDataPrihType = 1;  // the supplier's number is text
    EXPECT_NO_THROW(build(f));
}

TEST(CardIndexText, Orders)
{
    // Fixes the valid indexes as 0 to 19, which makes 20 and -1 below the nearest values outside.
    // Both must give an empty clause rather than an error.
    ASSERT_EQ(CardIndexOrderItems().size(), 20);
    const std::pair<int, const char*> cases[] = {
        {0, "order by CODE_GOODS,iir.ID_GOODS,date_doc_ii,number_doc_ii,iir.id"},
        {1, "order by name_goods,date_doc_ii,number_doc_ii"},
        {4, "order by date_doc_cards,time_doc_ii_sup,iir.ID"},
        {13, "order by CODE_GOODS,NAME_PRODUCERS,iir.ID"},
        {19, "order by iir.REGDT"},
        {20, ""},
        {-1, ""},
    };
    for (const auto& [i, text] : cases) EXPECT_EQ(CardIndexOrderClause(i), QString::fromUtf8(text)) << i;
}

TEST(CardIndexText, BoxTypeNames)
{
    // Known types give their names; any other number must remain readable, so 7 is shown as "7 :
    // ?" instead of an empty text or an exception.
    EXPECT_EQ(CardIndexBoxTypeName(1), QStringLiteral("Открытая"));
    EXPECT_EQ(CardIndexBoxTypeName(2), QStringLiteral("Закрытая"));
    EXPECT_EQ(CardIndexBoxTypeName(7), QStringLiteral("7 : ?"));
}

TEST(CardIndexRow, DerivedColumnsAsAPersonWorksThemOut)
{
    TPricingSnapshot snapshot;
    const TPricingRules rules(snapshot);
    // The prices are chosen so that each percentage can be checked by hand. The first price of 100
    // plus 10 % tax is 110, and 121 / 110 = 1.10 gives the 10 % of PercentIn.
    TCardIndexRowPrices r;
    r.PriceFirst = Currency::FromInt(100);
    r.NDSCards = 10;
    r.PriceCards = Currency::FromInt(121);
    r.PriceOut = Currency::FromInt(150);
    r.NDSOut = 10;
    r.NDS = 10;
    r.PriceRP = Currency::FromInt(120);
    r.BoxType = 2;
    const TCardIndexRowCalc c = CalcCardIndexRow(r, rules);
    EXPECT_DOUBLE_EQ(c.PercentIn, 10.0);        // 121 / (100 * 1.10) - 1
    EXPECT_DOUBLE_EQ(c.PercentRegistry, 25.0);  // 150 / 120 - 1, one decimal
    // 150 / 121 is 1.23966..., so the markup is about 23.97; the tolerance accepts it whether or
    // not the result is rounded to two decimals.
    EXPECT_NEAR(c.Percent, 23.97, 0.005);       // 150 / 121 - 1 at the same rate
    EXPECT_EQ(c.BoxTypeName, QStringLiteral("Закрытая"));
    // beside the invoice's registry price the reference one comes first, or
    // the invoice's when the setting says so
    r.PriceRegistryCards = Currency::FromInt(125);
    // 25 is 150 / 120 - 1, so the reference price was used; the invoice's 125 would have given 20.
    EXPECT_DOUBLE_EQ(CalcCardIndexRow(r, rules).PercentRegistry, 25.0);
    // The setting is changed in the snapshot and new rules are made from it for the next call. The
    // row is the same, so the step from 25 to 20, which is 150 / 125 - 1, comes from the priority
    // alone.
    snapshot.Params.MaxOutPriceFromRegistryPriority = 1;
    EXPECT_DOUBLE_EQ(CalcCardIndexRow(r, TPricingRules(snapshot)).PercentRegistry, 20.0);
}

TEST(CardIndexRow, TheStoragesMarkupTypeFallsBackToTheSetting)
{
    TPricingSnapshot snapshot;
    const TPricingRules rules(snapshot);
    TCardIndexRowPrices r;
    r.PriceFirst = Currency::FromInt(100);
    r.PriceCards = Currency::FromInt(110);
    r.PriceOut = Currency::FromInt(140);
    r.NDSCards = r.NDSOut = r.NDS = 10;
    r.IsLiveNeed = 1;
    // The setting's type is 1, different from the storage's type 2 used last, so the two sources
    // can be told apart by the expected call.
    r.SettingFirstNacenType = 1;
    r.SettingFirstPercFormulaGNVLS = 0;
    // The expected value comes from the same rules and rounding, with only the markup type varied.
    // The test therefore fixes which type is chosen, not the formula behind the percentage. The
    // row is captured by reference and read at each call.
    auto first = [&](int Type) {
        return znRoundTo(rules.GetFirstPercent(r.PriceOut, r.PriceCards, r.PriceFirst, r.PriceRP, r.PriceRegistryCards,
                                               r.NDSOut, r.NDSCards, r.IsLiveNeed, r.IsWholesale, Type, 0),
                         -2, rpDefault);
    };
    // Null and 0 are separate cases, both leading to the setting's type 1; a check for null alone
    // would pass 0 on as a type.
    r.FirstNacenType = Variant::Null();  // no type at the storage: the setting
    EXPECT_DOUBLE_EQ(CalcCardIndexRow(r, rules).PercentFirst, first(1));
    r.FirstNacenType = Variant(0);  // 0 falls back for the markup percent
    EXPECT_DOUBLE_EQ(CalcCardIndexRow(r, rules).PercentFirst, first(1));
    // A type other than 0 at the storage wins over the setting, which still holds 1.
    r.FirstNacenType = Variant(2);
    EXPECT_DOUBLE_EQ(CalcCardIndexRow(r, rules).PercentFirst, first(2));
}
