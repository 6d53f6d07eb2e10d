// Check-box trees, ID arrays and combo helpers on a real database: the lists
// they read and the goods their conditions select.
#include "gridviews/tests/test_trees_app.h"

#include "datamodule/FileCatalog.h"
#include "db/testing/DbTestFixture.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/IDArray.h"
#include "gridviews/TableCopy.h"
#include "gridviews/TreeViewHelper.h"

#include <QComboBox>
#include <QTreeWidget>
#include <set>

namespace {

// Runs the tree helpers, combo helpers and table copy variants against a real database and
// compares what they read with rows inserted here. Suite setup adds a fixed set of groups, goods,
// organisations and reasons with known ids, and the expectations in the tests below are worked out
// from those rows. The tree tests check nodes, let the helper build an SQL condition and pass it
// to Goods(), which returns the matching ids as a set. A long list also needs its ids saved to
// temp_ids in the same transaction before the condition is run.
class TreesDb : public DbTest {
public:
    // Hides the base version, so that one has to be called explicitly, and first. Rows go in
    // parents first: categories before their groups, goods and groups before the refs,
    // organisation 204 before 201, which points to it.
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        // Category 901 with groups 11 and 12; code groups A > A1 and B;
        // category 902 with 105 groups, one of which (1050) holds goods 106.
        Exec(QStringLiteral("insert into goods_groups_cat (id, name) values (901, 'Форма')"));
        Exec(QStringLiteral("insert into goods_groups_cat (id, name) values (902, 'Много')"));
        Exec(QStringLiteral("insert into goods_groups (id, name, id_goods_groups_cat) values (11, 'Таблетки', 901)"));
        Exec(QStringLiteral("insert into goods_groups (id, name, id_goods_groups_cat) values (12, 'Мази', 901)"));
        Exec(QStringLiteral("insert into goods_groups (id, name, code) values (31, 'Группа A', 'A')"));
        Exec(QStringLiteral("insert into goods_groups (id, name, code) values (32, 'Группа A1', 'A1')"));
        Exec(QStringLiteral("insert into goods_groups (id, name, code) values (33, 'Группа B', 'B')"));
        // Ids 1001 to 1105 inclusive make 105 groups, enough for the helper to put the list into
        // temp_ids.
        Exec(QStringLiteral("execute block as declare i integer = 1001; begin while (i <= 1105) do begin "
                            "insert into goods_groups (id, name, id_goods_groups_cat) values (:i, 'G' || :i, 902); "
                            "i = i + 1; end end"));
        // The second item is a piece of SQL with its own quotes, so that a bare null can be given
        // for goods 104. 'A200' starts with A only, 'A1X' with both A and A1, while 'C' and 'D'
        // fit none of the code groups.
        const char* goods[][2] = {{"101", "'A200'"}, {"102", "'A1X'"}, {"103", "'B5'"},
                                  {"104", "null"},   {"105", "'C'"},   {"106", "'D'"}};
        // The first argument fills both places of %1, the id and the name, so goods 101 is called
        // 'Товар 101'.
        for (auto& g : goods)
            Exec(QStringLiteral("insert into goods (id, name, code) values (%1, 'Товар %1', %2)")
                     .arg(QString::fromLatin1(g[0]), QString::fromLatin1(g[1])));
        // Each row is ref id, goods, group. Goods 103 is left out on purpose: it has no group at
        // all, which the null entry of category 901 must catch.
        const int refs[][3] = {{1, 101, 11}, {2, 102, 12}, {3, 104, 11}, {4, 105, 12}, {5, 106, 1050}};
        for (auto& r : refs)
            Exec(QStringLiteral("insert into goods_groups_ref (id, id_goods, id_goods_groups) values (%1, %2, %3)")
                     .arg(r[0])
                     .arg(r[1])
                     .arg(r[2]));
        // Organisations: head 204 (an MDLP storage) over storage 201; a supplier and a client.
        Exec(QStringLiteral("insert into orgs (id, name, is_storage, mdlp_sys_id) values (204, 'Головная', 1, 'sys-1')"));
        Exec(QStringLiteral("insert into orgs (id, name, is_storage, id_parent_org) values (201, 'Склад №1', 1, 204)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_in_orgs) values (202, 'Поставщик', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (203, 'Покупатель', 1)"));
        // The three reasons differ in their flags: 301 is cash and out, 302 is cash and in, 303 is
        // out but not cash. The cash and return selections are told apart by these.
        Exec(QStringLiteral("insert into doc_reasons (id, name, code, is_cash_reason, is_out) values (301, 'Продажа', 'S', 1, 1)"));
        Exec(QStringLiteral("insert into doc_reasons (id, name, code, is_cash_reason, is_in) values (302, 'Возврат', 'R', 1, 1)"));
        Exec(QStringLiteral("insert into doc_reasons (id, name, code, is_out) values (303, 'Списание', 'W', 1)"));
    }

    // The goods the condition selects, run in the transaction (which may hold temp_ids rows).
    static std::set<int64_t> Goods(const QString& cond, TFbTransaction* tr = nullptr) {
        // Declared before the query, so the query is destroyed while its transaction still exists.
        std::unique_ptr<TFbTransaction> own;
        if (!tr) {
            own = std::make_unique<TFbTransaction>(nullptr, DB());
            own->StartTransaction();
            tr = own.get();
        }
        TFbQuery q(nullptr, tr);
        // The condition is pasted in after "and", so it must not be empty. The id range keeps any
        // other goods in the database out of the result.
        q.SetSQL(QStringLiteral("select g.id from goods g where g.id between 101 and 106 and ") + cond);
        q.ExecQuery();
        std::set<int64_t> r;
        for (; !q.Eof(); q.Next()) r.insert(q.FieldValue(0).ToInt64());
        return r;
    }
};

}  // namespace

TEST_F(TreesDb, GoodsGroupsTreeAndItsConditions) {
    QTreeWidget tree;
    TTreeViewHelperGoodsGroups h(&tree, DB());
    h.SetUseNull(true);
    h.GenerateList();
    // With true the lookup is for a branch, with false for a group inside one; the branch of code
    // groups has the id 0.
    QTreeWidgetItem* codes = h.FindNode(true, 0);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes->text(0), QStringLiteral("[Группы на символьных кодах]"));
    QTreeWidgetItem* a1 = h.FindNode(false, 32);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->parent(), h.FindNode(false, 31));  // A1 nests under A
    EXPECT_EQ(h.FindNode(false, 11)->parent(), h.FindNode(true, 901));

    struct Case {
        std::vector<int64_t> checks;
        bool nullOfCat1;
        bool nullCode;
        std::set<int64_t> want;
    };
    // Checks within a branch widen the result and the two branches narrow each other. Group 11
    // gives 101 and 104; its category's null entry adds 103, which has no group, and 106, whose
    // only group is in category 902. Code A gives 101 and 102, A1 only 102. Together, 11 and 31
    // leave the common 101, while 12 (102, 105) and 33 (103) have nothing in common.
    const Case cases[] = {
        {{11}, false, false, {101, 104}},
        {{11}, true, false, {101, 103, 104, 106}},
        {{31}, false, false, {101, 102}},
        {{32}, false, false, {102}},
        {{}, false, true, {104}},
        {{11, 31}, false, false, {101}},
        {{12, 33}, false, false, {}},
    };
    for (const Case& c : cases) {
        // One tree serves all the cases, so checks of the previous case have to be cleared.
        h.SetCheckedAll(false);
        for (int64_t id : c.checks) h.SetChecked(true, id);
        // Null entries are found by their kind among the children of a branch and are set either
        // way in each case, so no state carries over.
        for (QTreeWidgetItem* branch : {h.FindNode(true, 901), codes})
            for (int i = 0; i < branch->childCount(); ++i)
                if (TTreeViewHelper::NodeKind(branch->child(i)) == TTreeViewHelper::nkNull)
                    branch->child(i)->setCheckState(
                        0, (branch == codes ? c.nullCode : c.nullOfCat1) ? Qt::Checked : Qt::Unchecked);
        QString cond;
        h.GenCheckedSQL(QStringLiteral("g.id"), QStringLiteral("g.code"), cond);
        EXPECT_EQ(Goods(cond), c.want) << cond.toStdString();
    }
}

TEST_F(TreesDb, LongGroupListsGoThroughTempIDs) {
    QTreeWidget tree;
    TTreeViewHelperGoodsGroups h(&tree, DB());
    h.GenerateList();
    h.SetCheckedAll(h.FindNode(true, 902), true);
    h.SetChecked(true, 11);
    TIDArray ids;
    QString cond;
    // Checks in two branches give two lists in the array, although the short one, with group 11
    // alone, is not written to temp_ids.
    h.GenCheckedSQL(QStringLiteral("g.id"), QStringLiteral("g.code"), cond, &ids);
    ASSERT_TRUE(cond.contains(QStringLiteral("temp_ids")));
    EXPECT_EQ(ids.Count(), 2);

    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    // The condition refers to rows in temp_ids, so they must be saved in the transaction that will
    // run it.
    ids.Save(&tr);
    // Only the long list is written.
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select count(*), count(distinct TagValue) from temp_ids"));
    q.ExecQuery();
    EXPECT_EQ(q.FieldValue(0).ToInt64(), 105);
    EXPECT_EQ(q.FieldValue(1).ToInt64(), 1);
    q.Close();
    // Category 902 holds only goods 106, which is in no group of category 901.
    EXPECT_EQ(Goods(cond, &tr), std::set<int64_t>{});
    h.SetChecked(false, 11);
    TIDArray ids2;
    // ids2 is not saved: the new condition is run against the rows that ids wrote, so it must
    // still find the 105 groups there.
    h.GenCheckedSQL(QStringLiteral("g.id"), QStringLiteral("g.code"), cond, &ids2);
    EXPECT_EQ(Goods(cond, &tr), std::set<int64_t>{106});
    tr.Commit();
    // The rows belong to the transaction: a new one sees none.
    TFbTransaction tr2(nullptr, DB());
    tr2.StartTransaction();
    TFbQuery q2(nullptr, &tr2);
    q2.SetSQL(QStringLiteral("select count(*) from temp_ids"));
    q2.ExecQuery();
    EXPECT_EQ(q2.FieldValue(0).ToInt64(), 0);
}

TEST_F(TreesDb, ReadyListsReadTheirEntries) {
    struct Case {
        std::function<TTreeViewHelper*(QTreeWidget*)> make;
        std::vector<int64_t> in, out;
    };
    // Organisation 204 belongs to two lists, as a storage itself and as the parent of 201. Only
    // the named ids are looked up, so other rows in the tables do no harm.
    const Case cases[] = {
        {[](QTreeWidget* t) { return new TTreeViewHelperStorages(t, DB()); }, {201, 204}, {202, 203}},
        {[](QTreeWidget* t) { return new TTreeViewHelperParentOrgs(t, DB()); }, {204}, {201, 202}},
        {[](QTreeWidget* t) { return new TTreeViewHelperSuppliers(t, DB()); }, {202}, {201, 203}},
        {[](QTreeWidget* t) { return new TTreeViewHelperClients(t, DB()); }, {203}, {202}},
        {[](QTreeWidget* t) { return new TTreeViewHelperDocReasons(t, DB()); }, {301, 302, 303}, {}},
    };
    for (const Case& c : cases) {
        QTreeWidget tree;
        TTreeViewHelper* h = c.make(&tree);
        h->GenerateList();
        for (int64_t id : c.in) EXPECT_NE(h->FindNode(false, id), nullptr) << id;
        for (int64_t id : c.out) EXPECT_EQ(h->FindNode(false, id), nullptr) << id;
    }
    // Other kinds at least read their tables.
    for (auto make : std::vector<std::function<TTreeViewHelper*(QTreeWidget*)>>{
             [](QTreeWidget* t) { return new TTreeViewHelperDBUsers(t, DB()); },
             [](QTreeWidget* t) { return new TTreeViewHelperORGGroups(t, DB()); },
             [](QTreeWidget* t) { return new TTreeViewHelperAssortGroups(t, DB()); },
             [](QTreeWidget* t) { return new TTreeViewHelperOutOrgsContractTypes(t, DB()); }}) {
        QTreeWidget tree;
        EXPECT_NO_THROW(make(&tree)->GenerateList());
    }
}

TEST_F(TreesDb, CashAndReturnReasons) {
    QTreeWidget tree;
    TTreeViewHelperDocReasons h(&tree, DB());
    EXPECT_TRUE(h.UseNull());
    h.GenerateList();
    h.SelectCashReasons();
    QList<qint64> ids = h.GetCheckedIDsArr();
    EXPECT_TRUE(ids.contains(301));
    EXPECT_FALSE(ids.contains(302));
    EXPECT_FALSE(ids.contains(303));
    // Cleared first, so that 301 from the cash selection cannot remain among the checked ids.
    h.SetCheckedAll(false);
    h.SelectReturnReasons();
    ids = h.GetCheckedIDsArr();
    EXPECT_TRUE(ids.contains(302));
    EXPECT_FALSE(ids.contains(301));
    // Checks survive reading the list again.
    h.GenerateList();
    EXPECT_TRUE(h.GetCheckedIDsArr().contains(302));
}

TEST_F(TreesDb, CombosFromTheDatabase) {
    QComboBox combo;
    // The query returns two rows; the third item counted below comes with the last argument, true.
    auto* h = new TK5ComboBoxHelper(&combo, QStringLiteral("select id, name from orgs where id in (202, 203) order by id"),
                                    DB(), true);
    EXPECT_EQ(combo.count(), 3);
    h->SetID(203);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Покупатель"));
    EXPECT_EQ(TComboBoxHelper::GetHelper<TK5ComboBoxHelper>(&combo), h);

    QComboBox orgs;
    auto* m = new TMDLPOurOrgsHelper(&orgs, true, DB());
    // 204 is the one organisation inserted with an mdlp_sys_id; the other item is the empty one,
    // which has the ID 0.
    ASSERT_EQ(orgs.count(), 2);
    m->SetID(204);
    EXPECT_EQ(orgs.currentText(), QStringLiteral("Головная"));
    m->SetID(0);
    EXPECT_EQ(m->GetID(), 0);
}

TEST_F(TreesDb, VariantInTheFileCatalogue) {
    TDBFiles files(DB());
    // Saving with tsDatabase and loading by a name marked "(база)" go through the catalogue set
    // here.
    SetTab2TabDBFiles(&files);
    SaveTableCopyVariant({QStringLiteral("Наименование=NAME"), QStringLiteral("Цена=PRICE")}, QStringLiteral("Прайс"),
                         tsDatabase);
    // The variant is saved under its plain name but listed, and later loaded, with the suffix that
    // tells where it is stored.
    EXPECT_TRUE(TableCopyVariants().contains(QStringLiteral("Прайс -(база)")));
    QStringList fields;
    ASSERT_TRUE(LoadTableCopyVariant(fields, QStringLiteral("Прайс -(база)")));
    EXPECT_EQ(fields, (QStringList{QStringLiteral("Наименование=NAME"), QStringLiteral("Цена=PRICE")}));
    EXPECT_FALSE(LoadTableCopyVariant(fields, QStringLiteral("Нет такого -(база)")));
    // The catalogue is a local object, so the pointer to it is dropped before it is destroyed.
    SetTab2TabDBFiles(nullptr);
}
