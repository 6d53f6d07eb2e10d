// Goods groups and document reasons on embedded Firebird: the group list's
// GIS MT name expression run by the server, copying a markup row to other
// storages, correcting goods from their groups and the mass change of goods
// attributes.
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/GisMtCodes.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "refbooks/GoodsGroupTools.h"
#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/dbtests/RefDbFixture.h"

#include <QCoreApplication>

// The rows inserted in SetUpTestSuite are shared by the tests of this suite, and what a test
// commits stays for the next one. That is why each test ends by deleting its rows or resetting the
// columns it changed.
class GoodsGroupsDbTest : public TRefDbTest {
public:
    static void SetUpTestSuite() {
        // The base call has to come first: it prepares the application object and the suite's
        // database that Exec writes to.
        TRefDbTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (name, is_storage) values ('Зал', 1)"));
        Exec(QStringLiteral("insert into orgs (name, is_storage) values ('Склад', 1)"));
        Exec(QStringLiteral("insert into orgs (name, is_storage) values ('Филиал', 1)"));
        // This group has a code and takes in goods by code prefix, here 0101, 0102 and 0103. The
        // two groups below have no code but a category and rates, and get their goods through
        // goods_groups_ref.
        Exec(QStringLiteral("insert into goods_groups (code, name) values ('01', 'Лекарства')"));
        Exec(QStringLiteral("insert into goods_groups (name, id_goods_groups_cat, nds, max_percent) "
                            "values ('Льготные', (select min(id) from goods_groups_cat), 10, 20)"));
        Exec(QStringLiteral("insert into goods_groups (name, id_goods_groups_cat, nds, max_percent) "
                            "values ('Импорт', (select min(id) from goods_groups_cat), 20, 35)"));
        // Each string is a ready piece of a VALUES list. maxpercent is not given, and the
        // correction test relies on its being null.
        for (const char* g : {"'0101', 'Аспирин', 20", "'0102', 'Цитрамон', 20", "'0201', 'Бинт', 10", "'0103', 'Анальгин', 0"})
            Exec(QStringLiteral("insert into goods (code, name, nds) values (") + QString::fromUtf8(g) + u')');
    }

protected:
    static int64_t Storage(const char* Name) {
        // The names are Cyrillic literals, hence fromUtf8. They go between quotes unescaped, so a
        // name with an apostrophe would break the statement.
        return Id(QStringLiteral("select id from orgs where name = '") + QString::fromUtf8(Name) + u'\'');
    }
    static int64_t Group(const char* Name) {
        return Id(QStringLiteral("select id from goods_groups where name = '") + QString::fromUtf8(Name) + u'\'');
    }
    static int64_t Goods(const char* Name) {
        return Id(QStringLiteral("select id from goods where name = '") + QString::fromUtf8(Name) + u'\'');
    }
    static int64_t Id(const QString& sql) { return One(sql).ToInt64(); }
};

TEST_F(GoodsGroupsDbTest, GisMtNameExpressionRunsOnTheServer) {
    Exec(QStringLiteral("update goods_groups set gismt_group = 'milk' where code = '01'"));
    Tk5RefElementGoodsGroups el;
    ASSERT_TRUE(el.Locate(QStringLiteral("CODE"), Variant("01")));
    EXPECT_EQ(el.AsString(QStringLiteral("GISMT_GROUP_NAME")), QStringLiteral("Молочная продукция"));
    Exec(QStringLiteral("update goods_groups set gismt_group = 'cheese' where code = '01'"));
    // The ID is cleared so that the second Locate starts without the row found before the update.
    el.SetID(QString());
    ASSERT_TRUE(el.Locate(QStringLiteral("CODE"), Variant("01")));
    // A code that the name table does not know is shown as itself followed by " -?", so it stays
    // visible in the list.
    EXPECT_EQ(el.AsString(QStringLiteral("GISMT_GROUP_NAME")), QStringLiteral("cheese -?"));
    Exec(QStringLiteral("update goods_groups set gismt_group = null where code = '01'"));
    // Codes and names holding an apostrophe reach the server quoted.
    const TNameArr t = {{QStringLiteral("o'k"), QStringLiteral("Рыб'ий жир")}, {QString(), QString()},
                        {QStringLiteral("x"), QStringLiteral("Икс")}};
    // The cast gives the bare "?" a type, which Firebird needs for a parameter in a select list.
    const QString sql = QStringLiteral("select") + TGisMTUtils::GetNamesSQL(t, QStringLiteral("cast(? as varchar(20))")) +
                        QStringLiteral(" from rdb$database");
    // The value is passed twice because the expression holds the placeholder in two places.
    EXPECT_EQ(FibQueryValueDB(sql, {Variant("o'k"), Variant("o'k")}, DB()).ToString(), QStringLiteral("Рыб'ий жир"));
    // "x" stands after the empty pair, so finding it shows that an empty entry does not end the
    // list.
    EXPECT_EQ(FibQueryValueDB(sql, {Variant("x"), Variant("x")}, DB()).ToString(), QStringLiteral("Икс"));
    EXPECT_EQ(FibQueryValueDB(sql, {Variant("y"), Variant("y")}, DB()).ToString(), QStringLiteral("y -?"));
}

TEST_F(GoodsGroupsDbTest, MarkupRowsListByBandWithTheUnboundedLast) {
    Tk5RefElementGoodsGroups el;
    el.SetID(QString::number(Group("Лекарства")));
    // The bands go in as 0, 500, 100, an order that differs from the expected one, so the result
    // can only come from the sorting in SQLTextDetail. A MAX_PRICE of 0 means no upper limit and
    // therefore sorts last, not first.
    for (double band : {0.0, 500.0, 100.0}) {
        // Values of the previous pass are dropped, so each insert starts with just the three
        // fields set below.
        el.ClearValuesDetail();
        el.SetValueDetail(QStringLiteral("ID_GOODS_GROUPS"), Variant(el.IDInt()));
        el.SetValueDetail(QStringLiteral("ID_STORAGE"), Variant(Storage("Зал")));
        el.SetValueDetail(QStringLiteral("MAX_PRICE"), Variant(band));
        el.InsertDetail();
    }
    // Firebird shows a transaction only what others have committed, so reading through a new one
    // also proves that InsertDetail committed its rows.
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(el.SQLTextDetail());
    q.SetParamByName(QStringLiteral("id_master"), Variant(el.IDInt()));
    QStringList bands;
    for (q.ExecQuery(); !q.Eof(); q.Next()) bands << QString::number(q.FieldByName(QStringLiteral("MAX_PRICE")).ToDouble());
    EXPECT_EQ(bands.join(u','), QStringLiteral("100,500,0"));
    q.Close();
    tr.Commit();
    Exec(QStringLiteral("delete from goods_groups_attribs"));
}

TEST_F(GoodsGroupsDbTest, DuplicateReplacesOnlyTheSameBandOfEachStorage) {
    const int64_t g = Group("Лекарства"), hall = Storage("Зал"), store = Storage("Склад"), branch = Storage("Филиал");
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent) values "
                        "(%1, %2, 100, 30)").arg(g).arg(hall));
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent) values "
                        "(%1, %2, 0, 15)").arg(g).arg(store));
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent) values "
                        "(%1, %2, 100, 99)").arg(g).arg(store));
    // The row exists only in memory and deliberately differs from the hall's stored row (12.5
    // against 30), which shows that the copies take their values from this argument. MaxPrice
    // 100.00004 must still match the stored band 100.
    TGoodsGroupsAttribRow row;
    row.IDGoodsGroups = g;
    row.IDStorage = hall;
    row.MaxPrice = 100.00004;
    row.PricePercent = 12.5;
    row.PricePercentDiscount = 0;
    row.PricePercent1 = 7.6;
    // A stop before the end commits nothing.
    int calls = 0;
    // The callback asks to stop on its third call. The result is then -1 and the three original
    // rows remain, so the work on the storages before the stop is rolled back too.
    EXPECT_EQ(DuplicateGoodsGroupsAttrib(DB(), row, {hall, store, branch},
                                         [&](const QString&, int, int) { return ++calls == 3; }),
              -1);
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_groups_attribs")).ToInt(), 3);
    // The hall's own row is skipped although checked.
    EXPECT_EQ(DuplicateGoodsGroupsAttrib(DB(), row, {hall, store, branch}), 2);
    // Null is turned into -1 because joining a null with || would make the whole string null. The
    // parts are percent, discount percent and percent1, so "12/-1/8" has no discount.
    auto band = [&](int64_t st, int price) {
        return One(QStringLiteral("select coalesce(cast(price_percent as integer), -1) || '/' || "
                                  "coalesce(cast(price_percent_discount as integer), -1) || '/' || "
                                  "coalesce(cast(price_percent1 as integer), -1) from goods_groups_attribs where id_storage = %1 "
                                  "and max_price = %2").arg(st).arg(price)).ToString();
    };
    // 12.5 is stored as 12 and 7.6 as 8: rounding goes to the nearest whole number, and this half
    // goes to the even one. Cutting off the fraction would have given 7.
    EXPECT_EQ(band(store, 100), QStringLiteral("12/-1/8"));  // whole numbers; 0 as null
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_groups_attribs where price_percent = 12 and price_percent1 = 8")).ToInt(), 2);
    EXPECT_EQ(band(store, 0), QStringLiteral("15/-1/-1"));   // the other band of the storage stays
    EXPECT_EQ(band(branch, 100), QStringLiteral("12/-1/8"));
    // The source storage keeps its stored 30, although the row passed in says 12.5.
    EXPECT_EQ(band(hall, 100), QStringLiteral("30/-1/-1"));
    // Three rows plus one: the branch gained a band, while the store's band 100 was replaced and
    // not added a second time.
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_groups_attribs")).ToInt(), 4);
    Exec(QStringLiteral("delete from goods_groups_attribs"));
}

TEST_F(GoodsGroupsDbTest, CorrectionTakesTheFirstGroupAndCountsGoods) {
    const int64_t aspirin = Goods("Аспирин"), bandage = Goods("Бинт");
    // Аспирин (rate 20) meets a group with 10 and one with 20, and Бинт (rate 10) meets one with
    // 20. So the first must end at 10 and the second at 20.
    for (const auto& [goods, group] : {std::pair{aspirin, "Льготные"}, std::pair{aspirin, "Импорт"},
                                       std::pair{bandage, "Импорт"}})
        Exec(QStringLiteral("insert into goods_groups_ref (id_goods, id_goods_groups) values (%1, %2)")
                 .arg(goods).arg(Group(group)));
    const TCheckPercentsResult r = CheckGoodsPercentsFromGroups(DB());
    EXPECT_FALSE(r.Stopped);
    EXPECT_EQ(r.NdsChanged, 2);  // three rows read, two goods
    EXPECT_EQ(r.MaxPercentChanged, 0);  // goods without a maximum are never compared (null <> x is unknown)
    // The comparison is with the constant 20, the rate Аспирин had before the correction, because
    // the goods row already holds the new one.
    const int64_t first = Id(QStringLiteral("select first 1 ggr.id_goods_groups from goods_groups_ref ggr join goods_groups gg "
                                            "on gg.id = ggr.id_goods_groups where ggr.id_goods = %1 and gg.nds <> 20").arg(aspirin));
    EXPECT_EQ(first, Group("Льготные"));
    EXPECT_EQ(One(QStringLiteral("select nds from goods where id = %1").arg(aspirin)).ToInt(), 10);
    EXPECT_EQ(One(QStringLiteral("select nds from goods where id = %1").arg(bandage)).ToInt(), 20);
    // With 0 in place of null the comparison with the group's maximum gives a definite answer, so
    // the second run can change it.
    Exec(QStringLiteral("update goods set maxpercent = 0"));
    const TCheckPercentsResult m = CheckGoodsPercentsFromGroups(DB());
    // All three links differ from 0, yet Аспирин with its two groups counts once.
    EXPECT_EQ(m.MaxPercentChanged, 2);
    EXPECT_EQ(One(QStringLiteral("select maxpercent from goods where id = %1").arg(bandage)).ToInt(), 35);
    Exec(QStringLiteral("delete from goods_groups_ref"));
    Exec(QStringLiteral("update goods set maxpercent = null, nds = 20 where code in ('0101','0102')"));
    Exec(QStringLiteral("update goods set maxpercent = null, nds = 10 where code = '0201'"));
}

TEST_F(GoodsGroupsDbTest, MassChangeReachesCodeGroupsOnceAndCreatesMissingRows) {
    const int64_t aspirin = Goods("Аспирин"), hall = Storage("Зал");
    // The aspirin is also a member of two categorised groups: still one goods item.
    for (const char* group : {"Льготные", "Импорт"})
        Exec(QStringLiteral("insert into goods_groups_ref (id_goods, id_goods_groups) values (%1, %2)").arg(aspirin).arg(Group(group)));
    // This row has no storage, which makes it the data common to all storages. It already holds
    // the wanted value, so the change below must find it without counting it as changed.
    Exec(QStringLiteral("insert into goods_attributes (id_goods, id_storage, isrequired) values (%1, null, 1)").arg(aspirin));
    // The condition is SQL over the goods under the alias g. Бинт with code 0201 stays outside it.
    const QString codeGroup01 = QStringLiteral("(g.code like '01%')");
    TGoodsAttrChange c;
    c.IsRequired = 1;
    const TGoodsAttrResult r = ApplyGoodsAttrChange(DB(), codeGroup01, {}, {}, c);
    EXPECT_EQ(r.Found, 3);    // 0101, 0102, 0103
    EXPECT_EQ(r.Changed, 2);  // the aspirin already was required
    // One row was there before and two were created, for 0102 and 0103.
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_attributes where id_storage is null and isrequired = 1")).ToInt(), 3);
    // One storage: only its rows; the common rows stay.
    c.IsRequired = 0;
    c.MinQuantity = Variant(5);
    const TGoodsAttrResult s = ApplyGoodsAttrChange(DB(), codeGroup01, {}, {hall}, c);
    // The hall had no attribute rows yet, so all three goods count as changed, each through a
    // newly created row.
    EXPECT_EQ(s.Changed, 3);
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_attributes where id_storage = %1 and isrequired = 0 and "
                                 "min_quantity = 5").arg(hall)).ToInt(),
              3);
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_attributes where id_storage is null and isrequired = 1")).ToInt(), 3);
    // VAT of the goods themselves; a stop keeps what was committed.
    TGoodsAttrChange v;
    v.Nds = Variant(0);
    int calls = 0;
    const TGoodsAttrResult stopped =
        ApplyGoodsAttrChange(DB(), codeGroup01, {}, {}, v, [&](const QString&, int, int) { return ++calls == 2; });
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(stopped.Changed, 1);
    // The two are the item changed before the stop and Анальгин (0103), whose rate was 0 from the
    // start.
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods where code starting '01' and nds = 0")).ToInt(), 2);
    Exec(QStringLiteral("delete from goods_attributes"));
    Exec(QStringLiteral("delete from goods_groups_ref"));
    // The rates are set back by code because the stop leaves open which of the two goods was
    // changed.
    Exec(QStringLiteral("update goods set nds = 20 where code in ('0101','0102')"));
    Exec(QStringLiteral("update goods set nds = 0 where code = '0103'"));
}
