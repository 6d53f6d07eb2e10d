// Pure helpers of the data module: parameter binding rules, SQL text pieces,
// catalogue names and packing, enumeration texts, lock-conflict detection.
#include "datamodule/Enums.h"
#include "datamodule/FileCatalog.h"
#include "datamodule/Generators.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"

#include <gtest/gtest.h>

namespace {
// Writes the bindings as "NAME=value" in the order MatchParamValues returns them. Index points
// into params, so the statement's own spelling of the name is shown. A parameter without a binding
// does not appear at all, which keeps it apart from one bound to NULL.
QString Bound(const QStringList& params, const QStringList& names, const TVariantDynArray& values) {
    QStringList r;
    for (const TParamBinding& b : MatchParamValues(params, names, values))
        r << params[b.Index] + u'=' + (b.Value.IsNull() ? QStringLiteral("NULL") : b.Value.ToString());
    return r.join(u',');
}
}  // namespace

TEST(DmBinding, PositionalAndNamedRules) {
    const QStringList params{QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("DT")};
    // Bindings by name follow the order of the names given, not that of the parameters: "name",
    // "Missing", "id" yields NAME before ID. The skipped name still uses up its value 5, so ID
    // gets 7.
    struct Case {
        QStringList names;
        TVariantDynArray values;
        const char* expected;
    } cases[] = {
        // positional: in order of the distinct names, surplus values ignored
        {{}, {Variant(1), Variant("a"), Variant(25), Variant(9)}, "ID=1,NAME=a,DT=25"},
        // fewer values: the rest stays unbound (NULL after the reset)
        {{}, {Variant(1)}, "ID=1"},
        {{}, {Variant::Null(), Variant("x")}, "ID=NULL,NAME=x"},
        // named: case ignored, a name the statement lacks is skipped
        {{"name", "Missing", "id"}, {Variant("b"), Variant(5), Variant(7)}, "NAME=b,ID=7"},
        // names beyond the values have nothing to bind
        {{"dt", "id"}, {Variant(3)}, "DT=3"},
    };
    for (const Case& c : cases) EXPECT_EQ(Bound(params, c.names, c.values), QString::fromUtf8(c.expected));
}

TEST(DmBinding, RepeatedColumnNamesAreNumbered) {
    // Names are compared without regard to case but keep their own spelling. The second "id"
    // becomes "id1" and the third "ID" becomes "ID2". The real "ID1" then clashes with the "id1"
    // just made, so it gets a number too and ends as "ID11".
    EXPECT_EQ(UniqueColumnNames({"ID", "NAME", "id", "ID", "ID1"}), (QStringList{"ID", "NAME", "id1", "ID2", "ID11"}));
}

TEST(DmFragments, TextsKeepTheirBlanks) {
    EXPECT_EQ(znRoundToSQL(QStringLiteral("a.price"), 2, 0), QStringLiteral(" znroundto(a.price,2,0)"));
    // The column fragments start with a comma, so they can be appended straight after an existing
    // select list.
    EXPECT_EQ(GetAdvPricesInSQL(QStringLiteral("c.id")),
              QStringLiteral(",cast((select list(price,';') from cards_prices_in where id_cards =c.id) as "
                             "varchar(200)) as adv_prices_in"));
    EXPECT_TRUE(GetAdvPricesInSQL(QStringLiteral("c.id"), QStringLiteral("P")).endsWith(QStringLiteral(" as P")));
    EXPECT_EQ(GetGoodsCodeGroupsNMSQL(QStringLiteral("g.code")),
              QStringLiteral(",cast((select list(name,'->') from ( select name from goods_groups   where "
                             "id_goods_groups_cat is null         and isdisabled = 0         and g.code starting "
                             "with CODE   order by CODE)) as varchar(300)) as goods_groups_code"));
    // An empty alias falls back to "goods_groups", and the category number is added to it, giving
    // goods_groups_3. The flag true takes one group name with "first 1"; false, used below, joins
    // all names with commas.
    EXPECT_EQ(GetGoodsGroupsNMAllSQL(QStringLiteral("g.id"), QString(), true, {3}),
              QStringLiteral(",cast((select first 1 gg.name from goods_groups gg join goods_groups_ref ggr on "
                             "ggr.id_goods_groups = gg.id where gg.id_goods_groups_cat = 3 and ggr.id_goods = "
                             "g.id) as varchar(300)) as goods_groups_3"));
    const QString two = GetGoodsGroupsNMAllSQL(QStringLiteral("g.id"), QStringLiteral("grp"), false, {1, 2});
    EXPECT_EQ(two.count(QStringLiteral("list(gg.name,', ')")), 2);
    EXPECT_TRUE(two.contains(QStringLiteral(" as grp_1,cast(")));
    EXPECT_TRUE(two.endsWith(QStringLiteral(" as grp_2")));
    // With no categories the text is empty, without even the leading comma, so appending it leaves
    // the select list valid.
    EXPECT_TRUE(GetGoodsGroupsNMAllSQL(QStringLiteral("g.id"), QString(), false, {}).isEmpty());
    EXPECT_TRUE(IDGOODSIsMDLPSQL(QStringLiteral("r.id_goods")).contains(QStringLiteral("ggr.id_goods = r.id_goods")));
}

TEST(DmFileNames, CanonicalForm) {
    // Outer blanks go, both slashes become one backslash, and leading ones are dropped. The colon
    // of "c:" vanishes, while each other forbidden or control character turns into its own
    // underscore: ">|" gives two.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  RepoEdit\\Накладная.fr3 ", "RepoEdit\\Накладная.fr3"},
        {"scripts/lib/a.pas", "scripts\\lib\\a.pas"},
        {"c:\\x\\\\y//z", "c\\x\\y\\z"},
        {"\\\\\\lead", "lead"},
        {"a<b>|c?d*e\"f", "a_b__c_d_e_f"},
        {"tab\there", "tab_here"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DBFileCheckName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(DBFileExtractFileName(QStringLiteral("a/b\\c.txt")), QStringLiteral("c.txt"));
    EXPECT_EQ(DBFileExtractFileName(QStringLiteral("c.txt")), QStringLiteral("c.txt"));
    EXPECT_EQ(DBFileMaskToLike(QString()), QStringLiteral("%"));
    // The pattern comes out in upper case, so it has to be compared with an upper-cased file name.
    EXPECT_EQ(DBFileMaskToLike(QStringLiteral("scripts/*.pas")), QStringLiteral("SCRIPTS\\%.PAS"));
}

TEST(DmFileNames, PackRoundTripAndDamage) {
    // Repeated text is sure to compress, which makes the size check below meaningful; short or
    // random data could grow when packed.
    const QByteArray data = QByteArray("строка данных ").repeated(200);
    for (TPackType t : {ptNone, ptZip, ptZLib}) {
        const QByteArray packed = DBFilePack(data, t, QStringLiteral("dir\\file.txt"));
        if (t != ptNone) EXPECT_LT(packed.size(), data.size());
        EXPECT_EQ(DBFileUnpack(packed, t), data);
    }
    for (int t : {int(ptZip), int(ptZLib)}) {
        try {
            DBFileUnpack(QByteArray("not packed at all"), t);
            // Without this line an unpack that quietly returned something would pass the test. It
            // records the failure without ending the loop, so the other kind is still tried.
            ADD_FAILURE() << "no error for kind " << t;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Не удалось распаковать содержимое файла"));
        }
    }
}

TEST(DmEnums, DelimiterAndSplit) {
    EXPECT_EQ(EnumDelimiterOf(QStringLiteral("0;10;20")), QStringLiteral(";"));
    EXPECT_EQ(EnumDelimiterOf(QStringLiteral("a, b;c")), QStringLiteral(","));
    // Blanks around values are trimmed and empty pieces dropped, so neither ";;" nor a closing ";"
    // adds a value.
    EXPECT_EQ(SplitEnumValues(QStringLiteral(" 0; 10;;20 ;"), QStringLiteral(";")),
              (QStringList{"0", "10", "20"}));
    EXPECT_EQ(SplitEnumValues(QStringLiteral("a, b;c"), QStringLiteral(",")), (QStringList{"a", "b;c"}));
    // Line breaks of all three styles separate values in addition to the given delimiter, and
    // "\r\n" does not leave an empty value between its two characters.
    EXPECT_EQ(SplitEnumValues(QStringLiteral("0\r\n10\n20\r-100;5"), QStringLiteral(";")),
              (QStringList{"0", "10", "20", "-100", "5"}));
}

TEST(DmGenerators, ConcurrentErrorText) {
    // The conflict is recognised from the error text alone, here a message of two lines; an
    // unrelated error such as a lost connection must not count as one.
    EXPECT_TRUE(TDBGenerators::IsConcurrentError(
        QStringLiteral("lock conflict on no wait transaction\n-concurrent transaction number is 42")));
    EXPECT_FALSE(TDBGenerators::IsConcurrentError(QStringLiteral("connection lost")));
}
