// The text of the batch-choice statement: whole texts kept as golden files
// (ORV_UPDATE_GOLDEN=1 rewrites them) and the condition and parameters of
// every filter type.
#include "core/Exceptions.h"
#include "goods/CardsQuery.h"

#include "goods/tests/GoldenText.h"

#include <gtest/gtest.h>

namespace {
QString golden(const QString& name, const QString& text) { return GoldenText(QStringLiteral("cards_query"), name, text); }

TCardsQueryRequest cardsReq(int type, const QString& code)
{
    TCardsQueryRequest r;
    r.FilterType = type;
    r.FilterCode = code;
    return r;
}
}  // namespace

TEST(CardsQueryText, GoldenTexts)
{
    TCardsQueryRequest r = cardsReq(ctID_GOODS, QStringLiteral(" 17 "));
    r.CanFreeChoise = true;
    TCardsQuerySettings s;
    EXPECT_EQ(BuildCardsQuery(r, s).SQL, golden("id_goods_free_choice", BuildCardsQuery(r, s).SQL));

    s.PrefixBarCodeGoods = QStringLiteral("29");
    s.Pow10AsDecimal = true;
    r = cardsReq(ctBarcode, QStringLiteral("2900000123453"));
    r.CurrStorage = 5;
    EXPECT_EQ(BuildCardsQuery(r, s).SQL, golden("barcode_prefix_storage", BuildCardsQuery(r, s).SQL));

    s = {};
    s.AnalogueCategory = 3;
    s.UseContracts = true;
    r = cardsReq(ctNameLike, QStringLiteral("аспирин 500"));
    r.BalancesType = 1;
    EXPECT_EQ(BuildCardsQuery(r, s).SQL, golden("name_like_analogues_contracts", BuildCardsQuery(r, s).SQL));

    // The statement that reads every batch is the reference the comparisons
    // and the benchmark measure ours against: it stays as it is.
    s = {};
    r = cardsReq(ctID_GOODS, QStringLiteral("17"));
    r.CurrStorage = 5;
    EXPECT_EQ(BuildCardsQueryEveryBatch(r, s).SQL, golden("every_batch_id_goods_storage", BuildCardsQueryEveryBatch(r, s).SQL));
    s.PrefixBarCodeGoods = QStringLiteral("29");
    r = cardsReq(ctBarcode, QStringLiteral("2900000123453"));
    EXPECT_EQ(BuildCardsQueryEveryBatch(r, s).SQL, golden("every_batch_barcode", BuildCardsQueryEveryBatch(r, s).SQL));
    s = {};
    s.AnalogueCategory = 3;
    r = cardsReq(ctNameLike, QStringLiteral("аспирин"));
    EXPECT_EQ(BuildCardsQueryEveryBatch(r, s).SQL, golden("every_batch_name_like_analogues", BuildCardsQueryEveryBatch(r, s).SQL));
}

TEST(CardsQueryText, ConditionAndParametersOfEachFilter)
{
    const struct {
        int type;
        const char* code;
        const char* condition;
        const char* param;
        Variant value;
    } cases[] = {
        // a goods item's batches with stock, from the balance index
        {ctID_GOODS, "x1", " and bal.id_goods=:P_ID_GOODS and bal.balance_isnot0=1 and iir.id_goods+0=:P_ID_GOODS",
         "P_ID_GOODS", Variant(int64_t(0))},
        {ctCodeGoods, "01", " and goods.code containing :P_CODE_GOODS", "P_CODE_GOODS", Variant(QStringLiteral("01"))},
        {ctPrice, "100,5", " and iir.price_out=:P_PRICE", "P_PRICE", Variant(100.5)},
        {ctPricePartial, "100.5", "iir.price_out<floor(:P_PRICE_PART+1)", "P_PRICE_PART", Variant(100.5)},
        {ctPrice, "abc", " and iir.price_out=:P_PRICE", "P_PRICE", Variant(0.0)},
        {ctSeria, "AB", " and cards.seria containing :P_SERIA", "P_SERIA", Variant(QStringLiteral("AB"))},
        {ctNameLike, "аспирин 500", " and upper(goods.name) like :P_NM_LIKE", "P_NM_LIKE",
         Variant(QStringLiteral("%АСПИРИН%500%"))},
        {ctGoodsJoinCash, "7", "where :P_ID_GOODS_JOIN containing (',' || j.id_goods || ','))", "P_ID_GOODS_JOIN",
         Variant(QStringLiteral(",7,"))},
        {ctGoodsJoinCash, "7, 12 or 1=1", "where :P_ID_GOODS_JOIN containing (',' || j.id_goods || ','))",
         "P_ID_GOODS_JOIN", Variant(QStringLiteral(",7,"))},
        {ctMNN, "ibuprofen", " and upper(goods.mnn) = :P_MNN", "P_MNN", Variant(QStringLiteral("IBUPROFEN"))},
        {ctMNNLike, "*buprof*", " and upper(goods.mnn) like :P_MNN_LIKE", "P_MNN_LIKE", Variant(QStringLiteral("%BUPROF%"))},
        {ctID_CARDS, "5 or 1=1", " and iir.id_cards=:P_ID_CARDS", "P_ID_CARDS", Variant(int64_t(0))},
        {ctID_CARDS, "12", " and iir.id_cards=:P_ID_CARDS", "P_ID_CARDS", Variant(int64_t(12))},
        {ctBarcode, "*46", "where c.barcode like :P_BARCODE", "P_BARCODE", Variant(QStringLiteral("%46"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const TCardsQueryStatement st = BuildCardsQuery(cardsReq(c.type, QString::fromUtf8(c.code)), {});
        EXPECT_TRUE(st.SQL.contains(QString::fromUtf8(c.condition)));
        ASSERT_EQ(st.Params.size(), 1);
        EXPECT_EQ(st.Params[0].first, QLatin1String(c.param));
        EXPECT_EQ(st.Params[0].second.ToString(), c.value.ToString());
        // Nothing of the code is written into the text.
        EXPECT_FALSE(st.SQL.contains(QStringLiteral("1=1)")));
        // Analogues and the free-choice row only where they belong.
        EXPECT_FALSE(st.SQL.contains(QStringLiteral("temp_ids")));
        EXPECT_FALSE(st.SQL.contains(QStringLiteral("select NAME,DNMR")));
    }
    EXPECT_THROW(BuildCardsQuery(cardsReq(11, "1"), {}), Exception);
}

TEST(CardsQueryText, BarcodeCodesThatAreGoodsIDs)
{
    EXPECT_EQ(CardsGoodsIDFromBarcode(QStringLiteral("2900000123453"), QStringLiteral("29")), 12345);
    EXPECT_EQ(CardsGoodsIDFromBarcode(QStringLiteral("2100000123453"), QStringLiteral("29")), 0);
    EXPECT_EQ(CardsGoodsIDFromBarcode(QStringLiteral("2900000123453"), QString()), 0);
    EXPECT_EQ(CardsGoodsIDFromBarcode(QStringLiteral("12345678901"), QString()), 12345678901);
    EXPECT_EQ(CardsGoodsIDFromBarcode(QStringLiteral("12a"), QString()), 0);
    TCardsQuerySettings s;
    s.PrefixBarCodeGoods = QStringLiteral("29");
    const auto st = BuildCardsQuery(cardsReq(ctBarcode, QStringLiteral("2900000123453")), s);
    ASSERT_EQ(st.Params.size(), 3);
    EXPECT_EQ(st.Params[1].second.ToInt64(), 12345);
    EXPECT_EQ(st.Params[2].second.ToString(), QStringLiteral("12345"));
    // A pattern with fixed leading characters is looked up by them first.
    const auto like = BuildCardsQuery(cardsReq(ctBarcode, QStringLiteral("46012_45*")), {});
    ASSERT_EQ(like.Params.size(), 2);
    EXPECT_EQ(like.Params[0].second.ToString(), QStringLiteral("46012_45%"));
    EXPECT_EQ(like.Params[1].first, QStringLiteral("P_BARCODE_START"));
    EXPECT_EQ(like.Params[1].second.ToString(), QStringLiteral("46012"));
    EXPECT_TRUE(like.SQL.contains(QStringLiteral("where c.GTIN starting with :P_BARCODE_START and c.GTIN like :P_BARCODE")));
    // Without a goods ID only the three barcode columns are looked at.
    EXPECT_EQ(BuildCardsQuery(cardsReq(ctBarcode, QStringLiteral("4601234500017")), s).Params.size(), 1);
}

// The declarations follow the column types of each call, also when the
// statement was built just before with other types or none.
TEST(CardsQueryText, DeclarationsFollowTheColumnTypesOfEachCall)
{
    const TCardsQueryRequest r = cardsReq(ctBarcode, QStringLiteral("4600000000017"));
    TCardsQuerySettings none, narrow, wide;
    narrow.ColumnTypes.insert(QStringLiteral("cards.barcode"), QStringLiteral("varchar(20)"));
    wide.ColumnTypes.insert(QStringLiteral("cards.barcode"), QStringLiteral("varchar(40)"));
    for (int round = 0; round < 2; ++round) {
        const QString a = BuildCardsQuery(r, narrow).SQL, b = BuildCardsQuery(r, wide).SQL, c = BuildCardsQuery(r, none).SQL;
        EXPECT_TRUE(a.contains(QStringLiteral("BARCODE_CARDS varchar(20)"))) << round;
        EXPECT_TRUE(b.contains(QStringLiteral("BARCODE_CARDS varchar(40)"))) << round;
        EXPECT_TRUE(c.contains(QStringLiteral("BARCODE_CARDS type of column cards.barcode"))) << round;
        EXPECT_TRUE(b.contains(QStringLiteral("P_BARCODE varchar(40)"))) << round;
    }
}

// A text built before for the same kind of request is given again; every
// input that changes the text gives its own, in whatever order they come.
TEST(CardsQueryText, EachInputOfTheTextGivesItsOwnTextAlsoAfterOthers)
{
    const auto withStorage = [](TCardsQueryRequest r) { r.CurrStorage = 5; return r; };
    const auto allBalances = [](TCardsQueryRequest r) { r.BalancesType = 1; return r; };
    const auto freeChoice = [](TCardsQueryRequest r) { r.CanFreeChoise = true; return r; };
    const TCardsQueryRequest goods = cardsReq(ctID_GOODS, QStringLiteral("17"));
    const TCardsQueryRequest barcode = cardsReq(ctBarcode, QStringLiteral("4600000000017"));
    TCardsQuerySettings plain, contracts, analogues, prefix;
    contracts.UseContracts = true;
    analogues.AnalogueCategory = 3;
    prefix.PrefixBarCodeGoods = QStringLiteral("46");
    const std::vector<std::pair<TCardsQueryRequest, TCardsQuerySettings>> variants = {
        {goods, plain},           {withStorage(goods), plain},   {allBalances(goods), plain},
        {freeChoice(goods), plain}, {goods, contracts},          {goods, analogues},
        {barcode, plain},         {barcode, prefix},             {cardsReq(ctBarcode, QStringLiteral("46*")), plain},
        {cardsReq(ctBarcode, QStringLiteral("*46")), plain},     {cardsReq(ctID_CARDS, QStringLiteral("17")), plain},
    };
    std::vector<QString> first;
    for (const auto& [r, s] : variants)
        first.push_back(BuildCardsQuery(r, s).SQL);
    for (size_t i = 0; i < first.size(); ++i)
        for (size_t j = i + 1; j < first.size(); ++j)
            EXPECT_NE(first[i], first[j]) << i << " and " << j;
    // Again in the opposite order, the codes changed where that keeps the text.
    for (size_t k = variants.size(); k-- > 0;) {
        TCardsQueryRequest r = variants[k].first;
        if (r.FilterType == ctID_GOODS || r.FilterType == ctID_CARDS)
            r.FilterCode = QStringLiteral("18");
        const TCardsQueryStatement st = BuildCardsQuery(r, variants[k].second);
        EXPECT_EQ(st.SQL, first[k]) << k;
        if (r.FilterType == ctID_GOODS)
            EXPECT_EQ(st.Params.last().second.ToInt64(), 18) << k;
    }
}

// The display numbers given to the rows read, before they go into the
// dataset: by the order's keys (nulls first), main rows before analogues,
// analogues after their parent or apart, contract rows first.
TEST(CardsQueryNumbering, OrdersMainRowsAnaloguesAndContractRows)
{
    const QStringList cols = {"ID", "NAME_GOODS", "DATE_DOC_II", "PRICE_OUT", "ORDER_FIELD", "ID_PARENT_ANALOGUE",
                              "FOUND_SPEC"};
    auto row = [](int64_t id, const char* name, double date, double price, int64_t parent, int onContract) {
        return std::vector<Variant>{id ? Variant(id) : Variant::Null(), Variant(QString::fromUtf8(name)), Variant(date),
                                    Variant(price), Variant(0), parent ? Variant(parent) : Variant::Null(), Variant(onContract)};
    };
    // 1 and 2 main rows of "Б" and "А"; 3 an analogue of 2; 4 the free-choice row (no ID).
    const std::vector<std::vector<Variant>> rows = {row(1, "Б", 10, 5, 0, 1), row(2, "А", 20, 9, 0, 0),
                                                    row(3, "В", 5, 1, 2, 1), row(0, "Б", 1, 7, 0, 0)};
    const struct {
        int order, filter, analogueOrder;
        bool contracts;
        std::vector<int> expected;  // ORDER_FIELD of rows 1..4
    } cases[] = {
        {0, ctBarcode, 0, false, {3000, 1000, 4000, 2000}},  // name, date: А, Б(date 1), Б(date 10); analogue last
        {3, ctBarcode, 0, false, {1000, 3000, 4000, 2000}},  // price: 5, 7, 9
        {2, ctBarcode, 0, false, {2000, 3000, 4000, 1000}},  // date: 1, 10, 20
        {0, ctBarcode, 1, false, {3000, 1000, 1001, 2000}},  // the analogue right after its parent
        {0, ctMNN, 0, true, {1000, 3000, 2000, 4000}},       // contract rows (1 and 3) first, each by name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " filter " << c.filter);
        std::vector<std::vector<Variant>> r = rows;
        TCardsQuerySettings s;
        s.AnalogueOrder = c.analogueOrder;
        s.UseContracts = c.contracts;
        NumberCardsRows(r, cols, c.order, c.filter, s);
        std::vector<int> got;
        for (const auto& x : r)
            got.push_back(x[4].ToInt());
        EXPECT_EQ(got, c.expected);
    }
}
