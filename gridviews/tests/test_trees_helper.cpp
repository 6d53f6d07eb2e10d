// Check-box trees without a database: checks, saved lists, SQL conditions.
#include "gridviews/tests/test_trees_app.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/IDArray.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/TreeViewHelperOrderForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QTimer>
#include <QTreeWidget>

namespace {

// A flat tree of storages 1..3 with the "no value" node.
struct FlatTree {
    QTreeWidget tree;
    TTreeViewHelper* h;
    FlatTree(bool useNull = true) {
        // The object name is part of the section under which checks and widths are saved, so two
        // FlatTrees on the same settings share their saved state.
        tree.setObjectName(QStringLiteral("ListStorages"));
        h = new TTreeViewHelper(&tree);
        h->SetUseNull(useNull);
        if (useNull) h->AddNullNode(nullptr);
        h->AddItem(nullptr, 1, QStringLiteral("Склад 1"));
        h->AddItem(nullptr, 2, QStringLiteral("Склад 2"));
        h->AddItem(nullptr, 3, QStringLiteral("Аптека"));
    }
};

// Goods groups: categories 1 and 2 with their groups and "no group" nodes,
// and the code groups "A" > "A1", "B".
struct GoodsTree {
    QTreeWidget tree;
    TTreeViewHelperGoodsGroups* h;
    QTreeWidgetItem *cat1, *cat2, *codes;
    GoodsTree() {
        h = new TTreeViewHelperGoodsGroups(&tree);
        h->SetUseNull(true);
        cat1 = h->AddGroup(nullptr, 1, QStringLiteral("Форма"));
        // Each category gets its own "no group" node, tied to it by the category ID. The code
        // groups use category 0, so that number must stay free for them.
        h->AddNullNode(cat1, 1);
        h->AddItem(cat1, 11, QStringLiteral("Таблетки"));
        h->AddItem(cat1, 12, QStringLiteral("Мази"));
        cat2 = h->AddGroup(nullptr, 2, QStringLiteral("Производитель"));
        h->AddNullNode(cat2, 2);
        h->AddItem(cat2, 21, QStringLiteral("Россия"));
        codes = h->AddGroup(nullptr, 0, TTreeViewHelperGoodsGroups::CodeGroupsCaption);
        h->AddNullNode(codes, 0);
        QTreeWidgetItem* a = h->AddItem(codes, 31, QStringLiteral("Группа А"), QStringLiteral("A"));
        h->AddItem(a, 32, QStringLiteral("Группа А1"), QStringLiteral("A1"));
        h->AddItem(codes, 33, QStringLiteral("Группа O'B"), QStringLiteral("O'B"));
    }
    QString Cond(TIDArray* ids = nullptr) {
        QString c;
        h->GenCheckedSQL(QStringLiteral("g.id"), QStringLiteral("g.code"), c, ids);
        return c;
    }
};

}  // namespace

TEST(TreesHelper, ChecksCountsAndNames) {
    FlatTree t;
    EXPECT_EQ(TTreeViewHelper::GetHelper(&t.tree), t.h);
    EXPECT_EQ(t.h->CheckedCount(), 0);
    // Both ; and , separate the IDs, and spaces are ignored; x is not a number and checks nothing,
    // which leaves 1 and 3.
    t.h->SetChecked(QStringLiteral("1; 3,x"));
    EXPECT_EQ(t.h->CheckedCount(), 2);
    EXPECT_EQ(t.h->GetCheckedIDsAsString(), QStringLiteral("1,3"));
    EXPECT_EQ(t.h->GetCheckedNamesAsString(), QStringLiteral("Склад 1, Аптека"));
    EXPECT_FALSE(t.h->CheckedAll());
    t.h->SetCheckedAll(true);
    EXPECT_TRUE(t.h->CheckedAll());
    EXPECT_EQ(t.h->CheckedCount(), 4);  // the "no value" node counts
    EXPECT_EQ(t.h->GetCheckedIDsArr(), (QList<qint64>{1, 2, 3}));  // but has no ID

    t.h->SetEnabled(2, false);
    // The true argument skips disabled items: of the 4 checked nodes storage 2 drops out, leaving
    // 3, of which the "no value" node has no ID.
    EXPECT_EQ(t.h->CheckedCount(nullptr, true), 3);
    EXPECT_EQ(t.h->GetCheckedIDsAsString(nullptr, true), QStringLiteral("1,3"));

    // A single check clears the other nodes, the "no value" node included, and works on storage 2
    // although it is disabled.
    t.h->SetSingleCheck(nullptr, 2);
    EXPECT_EQ(t.h->GetCheckedIDsAsString(), QStringLiteral("2"));
    EXPECT_FALSE(t.h->NullChecked());
    // The first argument chooses between groups (true) and items (false), so item 3 is not found
    // as a group. A miss gives null.
    ASSERT_NE(t.h->FindNode(false, 3), nullptr);
    EXPECT_EQ(t.h->FindNode(false, 3)->text(0), QStringLiteral("Аптека"));
    EXPECT_EQ(t.h->FindNode(true, 3), nullptr);
    EXPECT_EQ(t.h->FindNode(false, 99), nullptr);
}

TEST(TreesHelper, GetHelperOnATreeWithoutOneRaises) {
    QTreeWidget bare;
    EXPECT_EQ(TTreeViewHelper::GetHelper(&bare, false), nullptr);
    try {
        TTreeViewHelper::GetHelper(&bare);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("GetHelper: искомый объект типа TTreeViewHelper не найден"));
    }
}

TEST(TreesHelper, GroupChecksFollowTheirChildren) {
    GoodsTree t;
    // The state is set on the Qt item, not through the helper, so the helper has to follow the
    // tree's own change and pass the check on to the children: 11, 12 and the "no group" node.
    t.cat1->setCheckState(0, Qt::Checked);  // the user ticks a category
    EXPECT_EQ(t.h->GetCheckedIDsArr(t.cat1), (QList<qint64>{11, 12}));
    EXPECT_TRUE(t.h->NullChecked(t.cat1));
    t.h->SetChecked(false, 12);
    EXPECT_EQ(t.cat1->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(t.h->FindNode(true, 0), t.codes);
}

TEST(TreesHelper, RadioCheckKeepsOneCheck) {
    FlatTree t(false);
    t.h->SetRadioCheck(true);
    t.h->SetChecked(true, 1);
    t.h->SetChecked(true, 3);
    EXPECT_EQ(t.h->GetCheckedIDsAsString(), QStringLiteral("3"));
}

TEST(TreesHelper, EditSyncFollowsTheSingleCheck) {
    FlatTree t;
    QLineEdit edit;
    t.h->SynchronizeFrom(QStringLiteral("2"));
    t.h->SynchronizeTo(&edit);
    EXPECT_EQ(edit.text(), QStringLiteral("2"));
    t.h->SetChecked(true, 3);  // two checks: the edit shows none
    t.h->SynchronizeTo(&edit);
    EXPECT_EQ(edit.text(), QString());
    edit.setText(QString());
    t.h->SynchronizeFrom(&edit);  // an empty code clears the checks
    EXPECT_EQ(t.h->CheckedCount(), 0);

    QComboBox combo;
    auto* ch = new TComboBoxHelper(&combo);
    ch->Add(1, QStringLiteral("Склад 1"));
    ch->Add(3, QStringLiteral("Аптека"));
    t.h->SetChecked(true, 3);
    // For a combo box the ID goes through its TComboBoxHelper, not through the shown text. In the
    // other direction the combo's ID replaces the checks: 3 goes, 1 comes.
    t.h->SynchronizeTo(&combo);
    EXPECT_EQ(ch->GetID(), 3);
    ch->SetID(1);
    t.h->SynchronizeFrom(&combo);
    EXPECT_EQ(t.h->GetCheckedIDsAsString(), QStringLiteral("1"));
}

TEST(TreesHelper, ChecksAndLayoutSurviveInTheSettings) {
    // The settings object is declared first so that it outlives both trees. The second FlatTree
    // has the same object name and so reads what the first one saved.
    TMemIniFile ini;
    {
        FlatTree t;
        t.h->SetIni(&ini);
        t.h->SetChecked(true, 0);
        t.h->SetChecked(true, 2);
        t.tree.setColumnWidth(0, 177);
        t.h->SaveGrid();
    }
    FlatTree t;
    t.h->SetIni(&ini);
    t.h->RestoreGrid();
    EXPECT_EQ(t.h->GetCheckedIDsAsString(), QStringLiteral("2"));
    EXPECT_TRUE(t.h->NullChecked());
    EXPECT_EQ(t.tree.columnWidth(0), 177);

    // Nothing saved under another tree: the checks stay as they are.
    FlatTree other;
    other.tree.setObjectName(QStringLiteral("Other"));
    other.h->SetIni(&ini);
    other.h->SetChecked(true, 1);
    // The settings are the same, but the object name leads to another section. A missing list is
    // not treated as an empty one, so the check on 1 survives.
    other.h->RestoreCheckedList();
    EXPECT_EQ(other.h->GetCheckedIDsAsString(), QStringLiteral("1"));
}

TEST(TreesHelper, FlatConditions) {
    struct Case {
        const char* checks;
        bool null;
        const char* expr;
        const char* want;
    };
    // No check at all gives (1=0), a condition no row meets, rather than an empty text that would
    // let every row through. IDs together with the "no value" node are joined by or inside
    // brackets, so the result can be combined with and. An expression holding %s has the ID list
    // put in that place: 1,2 gives o.id in (1,2).
    const Case cases[] = {
        {"", false, "i.id_storage", "(1=0)"},
        {"1,3", false, "i.id_storage", "i.id_storage in (1,3)"},
        {"2", true, "i.id_doc_reasons", "(i.id_doc_reasons in (2) or i.id_doc_reasons is null)"},
        {"", true, "i.id_doc_reasons", "i.id_doc_reasons is null"},
        {"1,2", false, "exists (select 1 from orgs o where o.id in (%s))",
         "exists (select 1 from orgs o where o.id in (1,2))"},
    };
    for (const Case& c : cases) {
        FlatTree t;
        t.h->SetChecked(QString::fromUtf8(c.checks));
        if (c.null) t.h->SetChecked(true, 0);
        EXPECT_EQ(t.h->GenCheckedSQL(QString::fromUtf8(c.expr)), QString::fromUtf8(c.want)) << c.checks;
    }
}

TEST(TreesHelper, LongListsGoThroughTheIDArray) {
    QTreeWidget tree;
    tree.setObjectName(QStringLiteral("ListOrgs"));
    TTreeViewHelper h(&tree);
    // 101 is the first count above the limit of 100. The IDs then go into the array under the
    // tree's object name, and the SQL fetches them from temp_ids by that same name as TagValue, so
    // the table must be filled from the array before the query runs.
    for (int i = 1; i <= 101; ++i) h.AddItem(nullptr, i, QString::number(i));
    h.SetCheckedAll(true);
    TIDArray ids;
    EXPECT_EQ(h.GenCheckedSQL(QStringLiteral("o.id"), &ids),
              QStringLiteral("o.id in (select ti.id from temp_ids ti where ti.TagValue = 'ListOrgs')"));
    EXPECT_EQ(ids.Count(), 1);
    EXPECT_EQ(ids.Get(QStringLiteral("ListOrgs")).size(), 101);
    // Without an ID array the IDs are listed.
    EXPECT_TRUE(h.GenCheckedSQL(QStringLiteral("o.id")).startsWith(QStringLiteral("o.id in (1,2,3,")));
    // 100 IDs stay in the text.
    h.SetChecked(false, 101);
    TIDArray few;
    EXPECT_TRUE(h.GenCheckedSQL(QStringLiteral("o.id"), &few).endsWith(QStringLiteral(",100)")));
}

TEST(TreesGoodsGroups, ConditionPerCategoryAndCodes) {
    struct Case {
        std::vector<int64_t> checks;
        std::vector<int64_t> nulls;  // categories whose "no group" node is checked
        const char* want;
    };
    const QString in1 = QStringLiteral("g.id in (select id_goods from goods_groups_ref where id_goods_groups in (");
    // Inside a category, checked groups and the "no group" node are joined by or; the categories
    // and the code part are joined by and. Thus 12 and 21, from two categories, give two
    // in-conditions. Code groups match by prefix: checking 31 gives 'A%', while checking only 32
    // below it gives 'A1%'. The quote in O'B is doubled. No check yields an empty text here, not
    // (1=0) as in the flat tree, so the goods are not restricted.
    const Case cases[] = {
        {{}, {}, ""},
        {{11, 12}, {}, "g.id in (select id_goods from goods_groups_ref where id_goods_groups in (11,12))"},
        {{11}, {1},
         "(g.id in (select id_goods from goods_groups_ref where id_goods_groups in (11)) or g.id not in (select "
         "ggr.id_goods from goods_groups_ref ggr join goods_groups gg on ggr.id_goods_groups = gg.id  where "
         "gg.id_goods_groups_cat=1))"},
        {{}, {2},
         "g.id not in (select ggr.id_goods from goods_groups_ref ggr join goods_groups gg on ggr.id_goods_groups = "
         "gg.id  where gg.id_goods_groups_cat=2)"},
        {{12, 21}, {},
         "g.id in (select id_goods from goods_groups_ref where id_goods_groups in (12)) and g.id in (select id_goods "
         "from goods_groups_ref where id_goods_groups in (21))"},
        {{31, 33}, {0}, "(g.code like 'A%' or g.code like 'O''B%' or g.code is null)"},
        {{11, 32}, {},
         "g.id in (select id_goods from goods_groups_ref where id_goods_groups in (11)) and (g.code like 'A1%')"},
    };
    for (const Case& c : cases) {
        GoodsTree t;
        for (int64_t id : c.checks) t.h->SetChecked(true, id);
        // The "no group" node is found by its kind among the children of its category and ticked
        // on the Qt item, since ID 0 would not say which of the three such nodes is meant.
        for (int64_t cat : c.nulls)
            for (int i = 0; i < t.h->FindNode(true, cat)->childCount(); ++i)
                if (TTreeViewHelper::NodeKind(t.h->FindNode(true, cat)->child(i)) == TTreeViewHelper::nkNull)
                    t.h->FindNode(true, cat)->child(i)->setCheckState(0, Qt::Checked);
        EXPECT_EQ(t.Cond(), QString::fromUtf8(c.want));
    }
    Q_UNUSED(in1);
}

TEST(TreesGoodsGroups, AboveHundredIDsJoinTempIDs) {
    QTreeWidget tree;
    TTreeViewHelperGoodsGroups h(&tree);
    QTreeWidgetItem* cat = h.AddGroup(nullptr, 7, QStringLiteral("Категория"));
    // The IDs run from 1001 to 1101, again one above the limit. The tag is GoodsGroups followed by
    // the category ID, 7 here, so the lists of several categories do not mix in temp_ids.
    for (int i = 1; i <= 101; ++i) h.AddItem(cat, 1000 + i, QString::number(i));
    h.SetCheckedAll(true);
    TIDArray ids;
    QString cond;
    h.GenCheckedSQL(QStringLiteral("g.id"), QStringLiteral("g.code"), cond, &ids);
    EXPECT_EQ(cond, QStringLiteral("g.id in (select ggf.id_goods from goods_groups_ref ggf join temp_ids ti on "
                                   "ggf.id_goods_groups = ti.id where ti.TagValue = 'GoodsGroups7')"));
    EXPECT_EQ(ids.Get(QStringLiteral("GoodsGroups7")).size(), 101);

    // Two steps with NoTempTable: the IDs are listed and nothing goes to the array.
    TIDArray none;
    // The first step takes the checks out of the tree; the second is static and needs only the
    // arrays, so it can run without the widget. Its fourth argument, true, keeps all 101 IDs in
    // the text despite the limit.
    const auto arrays = h.GenCheckedArrays();
    ASSERT_EQ(arrays.Categories.size(), 1);
    cond = TTreeViewHelperGoodsGroups::GenCheckedSQLFromArrays(arrays, QStringLiteral("g.id"), QStringLiteral("g.code"),
                                                               true, &none);
    EXPECT_TRUE(cond.startsWith(QStringLiteral("g.id in (select id_goods from goods_groups_ref where id_goods_groups "
                                               "in (1001,1002,")));
    EXPECT_EQ(none.Count(), 0);
}

TEST(TreesOrderForm, MovesWithinTheEdges) {
    TEditGroupsOrderForm f;
    // Checked groups are moved to the front and the others follow in their given order, so
    // Поставщик passes from third to first.
    f.SetGroups({QStringLiteral("Склад"), QStringLiteral("Товар"), QStringLiteral("Поставщик")},
                {QStringLiteral("Поставщик")});
    EXPECT_EQ(f.Groups(), (QStringList{QStringLiteral("Поставщик"), QStringLiteral("Склад"), QStringLiteral("Товар")}));
    EXPECT_EQ(f.CheckedGroups(), QStringList{QStringLiteral("Поставщик")});
    f.MoveUp();  // no selection: nothing
    f.EditGroups->setCurrentRow(0);
    f.MoveUp();  // the first cannot go up
    EXPECT_EQ(f.Groups().first(), QStringLiteral("Поставщик"));
    f.MoveDown();
    EXPECT_EQ(f.Groups(), (QStringList{QStringLiteral("Склад"), QStringLiteral("Поставщик"), QStringLiteral("Товар")}));
    f.EditGroups->setCurrentRow(2);
    f.MoveDown();  // the last cannot go down
    EXPECT_EQ(f.Groups().last(), QStringLiteral("Товар"));
    f.EditGroups->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(f.CheckedGroups(), (QStringList{QStringLiteral("Поставщик"), QStringLiteral("Товар")}));
}

TEST(TreesCombo, IDsOfItems) {
    QComboBox combo;
    EXPECT_EQ(TComboBoxHelper::GetHelper(&combo, false), nullptr);
    EXPECT_THROW(TComboBoxHelper::GetHelper(&combo), Exception);
    auto* h = new TComboBoxHelper(&combo);
    EXPECT_EQ(TComboBoxHelper::GetHelper<TComboBoxHelper>(&combo), h);
    // A helper of another class than the one asked for counts as not found, so false gives null
    // here although the combo has a helper.
    EXPECT_EQ(TComboBoxHelper::GetHelper<TK5ComboBoxHelper>(&combo, false), nullptr);
    h->Add(0, QString());
    // This ID does not fit in 32 bits, so it must stay 64-bit all the way from Add to ID.
    h->Add(5000000000LL, QStringLiteral("Аптека"));
    h->SetID(5000000000LL);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Аптека"));
    EXPECT_EQ(h->ID(), 5000000000LL);
    h->SetID(77);  // unknown: no selection, ID 0
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(h->GetID(), 0);
}

TEST(TreesOrderForm, TreeTakesTheCheckedLevelsInListOrder) {
    QTreeWidget tree;
    TTreeViewHelper h(&tree);
    h.GroupLevels = {QStringLiteral("Склад"), QStringLiteral("Товар"), QStringLiteral("Поставщик")};
    h.GroupsOrder = {QStringLiteral("Товар")};
    int changed = 0;
    h.OnGroupsOrderChanged = [&] { ++changed; };
    // EditGroupsOrder blocks in a modal loop, so the user's part is queued first and runs inside
    // that loop. Without the accept the call would not return.
    QTimer::singleShot(0, [] {
        auto* f = dynamic_cast<TEditGroupsOrderForm*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        // The dialog opens as Товар, Склад, Поставщик, with the checked level first. Ticking the
        // third and moving it up gives Товар, Поставщик, Склад, and the two ticked ones become the
        // new GroupsOrder; Склад is left out.
        f->EditGroups->item(2)->setCheckState(Qt::Checked);  // "Поставщик"
        f->EditGroups->setCurrentRow(2);
        f->MoveUp();
        f->accept();
    });
    ASSERT_TRUE(h.EditGroupsOrder());
    EXPECT_EQ(h.GroupsOrder, (QStringList{QStringLiteral("Товар"), QStringLiteral("Поставщик")}));
    EXPECT_EQ(changed, 1);
}

// A tree of a form shown as an MDI child keeps its lists under the form's
// name, before the form is placed in its sub-window and after (not under the
// main window's name, which every child would share).
TEST(TreesHelper, AFormInAnMdiChildKeepsItsOwnSection) {
    QWidget main;
    main.setObjectName(QStringLiteral("MainForm"));
    auto* area = new QMdiArea(&main);
    // The form has no parent at first, so it is a top-level widget itself; addSubWindow then puts
    // it under a QMdiSubWindow inside main. The search for the section name must therefore stop at
    // the form in both states.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("TJournalForm"));
    auto* page = new QWidget(form);
    auto* tree = new QTreeWidget(page);
    tree->setObjectName(QStringLiteral("ListStorages"));
    auto* h = new TTreeViewHelper(tree);
    const QString section = QStringLiteral("TreeViewHelper.TJournalForm.ListStorages");
    EXPECT_EQ(h->SettingsSection(), section);
    area->addSubWindow(form);
    EXPECT_EQ(h->SettingsSection(), section);
}
