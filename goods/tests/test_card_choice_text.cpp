// The card choice list's statement: balance and storage filters, the
// condition of every filter type, orders and captions.
#include "core/Exceptions.h"
#include "goods/CardsQuery.h"
#include "goods/NNKartQuery.h"

#include <gtest/gtest.h>

namespace {
QString fields(const QString& Table, const QStringList&, const QString& Alias, const QString& Suffix)
{
    return Alias + QStringLiteral(".* /*") + Table + u' ' + Suffix + QStringLiteral("*/");
}
// The lines after "where 1=1" without the order.
QStringList conditions(const TNNKartStatement& S)
{
    // The marker must match a whole entry. Were it gone, indexOf would give -1 and mid(0) the
    // entire statement, so the comparisons would fail instead of passing on an empty list. The
    // last entry is taken to be the order and dropped unchecked.
    QStringList out = S.Lines.mid(int(S.Lines.indexOf(QStringLiteral("where 1=1"))) + 1);
    out.removeLast();
    return out;
}
TNNKartRequest req(int Type, const char* Code, int Filter = 0, int64_t Storage = 7)
{
    TNNKartRequest r;
    r.CodeType = Type;
    r.Code = QString::fromUtf8(Code);
    r.FilterIndex = Filter;
    r.Storage = Storage;
    return r;
}
}  // namespace

TEST(CardChoiceText, BalanceAndStorageFilters)
{
    // The four indexes combine two independent conditions: 0 sets both, 1 the storage alone, 2 the
    // non-zero balance alone, 3 neither. The goods condition follows them. Leading blanks count,
    // since whole lines are compared.
    const std::pair<int, QStringList> cases[] = {
        {0, {" and bal.balance_isnot0=1", " and ii.id_storage = 7", "and iir.id_goods = :ID_GOODS"}},
        {1, {" and ii.id_storage = 7", "and iir.id_goods = :ID_GOODS"}},
        {2, {" and bal.balance_isnot0=1", "and iir.id_goods = :ID_GOODS"}},  // every storage
        {3, {"and iir.id_goods = :ID_GOODS"}},
    };
    for (const auto& [filter, lines] : cases)
        EXPECT_EQ(conditions(BuildNNKartSQL(req(ctID_GOODS, "12", filter), fields)), lines) << filter;
    // Storage 0 means no storage to filter by: index 0 then gives the lines of index 2 rather than
    // "ii.id_storage = 0".
    EXPECT_EQ(conditions(BuildNNKartSQL(req(ctID_GOODS, "12", 0, 0), fields)),
              (QStringList{" and bal.balance_isnot0=1", "and iir.id_goods = :ID_GOODS"}));
}

TEST(CardChoiceText, FilterTypes)
{
    struct Case {
        int Type;
        const char* Code;
        const char* Line;
        const char* Param;
        Variant Value;
    } cases[] = {
        {ctID_GOODS, "x", "and iir.id_goods = :ID_GOODS", "ID_GOODS", Variant(int64_t(0))},
        {ctCodeGoods, "0101", "and goods.code = :CODE_GOODS", "CODE_GOODS", Variant(QStringLiteral("0101"))},
        {ctBarcode, "4601",
         " and (cards.barcode containing :BARCODE or goods.barcode containing :BARCODE or  cards.GTIN containing :BARCODE)",
         "BARCODE", Variant(QStringLiteral("4601"))},
        {ctPrice, "12,5", "and iir.price_out = :PRICE", "PRICE", Variant(12.5)},
        {ctPricePartial, "12.7", "and iir.price_out >= floor(:PRICE_PARTIAL) and iir.price_out < floor(:PRICE_PARTIAL)+1",
         "PRICE_PARTIAL", Variant(12.7)},
        {ctSeria, "A1", "and cards.seria = :SERIA", "SERIA", Variant(QStringLiteral("A1"))},
        {ctNameLike, "асп", "and goods.name containing :NAME_LIKE", "NAME_LIKE", Variant(QStringLiteral("асп"))},
        {ctGoodsJoinCash, "5", "and goods.id in (select id_goods_join from goods_join_cash where id_goods = :GOODS_JOIN_CASH)",
         "GOODS_JOIN_CASH", Variant(int64_t(5))},
        {ctMNN, "m", "and goods.mnn = :MNN", "MNN", Variant(QStringLiteral("m"))},
        {ctMNNLike, "m", "and goods.mnn containing :MNN_LIKE", "MNN_LIKE", Variant(QStringLiteral("m"))},
        {ctID_CARDS, "33", "and iir.id_cards = :ID_CARDS", "ID_CARDS", Variant(int64_t(33))},
    };
    // Index 3 adds no balance or storage line, so the type's own condition must be the only one
    // left and its parameter the only key. Codes are converted by type: "12,5" becomes the number
    // 12.5, and "x" as a goods ID becomes 0 without an error.
    for (const Case& c : cases) {
        const TNNKartStatement s = BuildNNKartSQL(req(c.Type, c.Code, 3), fields);
        EXPECT_EQ(conditions(s), QStringList{QString::fromUtf8(c.Line)}) << c.Type;
        EXPECT_EQ(s.Params.keys(), QStringList{QString::fromLatin1(c.Param)}) << c.Type;
        EXPECT_EQ(s.Params.value(QString::fromLatin1(c.Param)).ToString(), c.Value.ToString()) << c.Type;
    }
    EXPECT_THROW(BuildNNKartSQL(req(99, ""), fields), Exception);
    EXPECT_THROW(NNKartCaption(99, {}, {}), Exception);
    // A non-empty name is appended to the code after " : "; the barcode caption below, given no
    // name, ends at the code.
    EXPECT_EQ(NNKartCaption(ctID_GOODS, QStringLiteral("1"), QStringLiteral("Анальгин")),
              QStringLiteral("Карточки товаров с ID товара: 1 : Анальгин"));
    EXPECT_EQ(NNKartCaption(ctBarcode, QStringLiteral("46"), {}), QStringLiteral("Карточки товаров со штрихкодом: 46"));
}

TEST(CardChoiceText, Orders)
{
    const char* orders[] = {"order by ii.date_doc,ii.number_doc,iir.id",
                            "order by ii.date_doc desc,ii.number_doc desc,iir.id desc",
                            "order by producers.name,cards.seria,iir.id", "order by cards.seria,producers.name,iir.id",
                            "order by st.name,iir.id"};
    // The array position is the Order value itself, so an order inserted in the middle renumbers
    // those after it.
    for (int i = 0; i < 5; ++i) {
        TNNKartRequest r = req(ctID_GOODS, "1");
        r.Order = i;
        EXPECT_EQ(BuildNNKartSQL(r, fields).Lines.last(), QString::fromLatin1(orders[i]));
    }
}
