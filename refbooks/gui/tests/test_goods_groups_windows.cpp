// The goods groups and document reasons windows offscreen on a database:
// the category box and the code rules, memberships, unknown and shared GIS
// MT codes, the markup rows and their copy to another storage, the mass
// change of attributes, the group picker, and the reasons list with its
// decoded MDLP and GIS MT columns.
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/gui/CodeBoxes.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/DocReasonsForms.h"
#include "refbooks/gui/GoodsGroupsForms.h"
#include "refbooks/gui/RefbooksForms.h"
#include "refbooks/gui/tests/RefWindowTest.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// With ORV_TEST_SHOTS naming a folder, the windows are pictured there (run
// under xvfb-run with QT_QPA_PLATFORM=xcb to look at them).
void Shot(QWidget* W, const char* Name) {
    // Without the variable it returns before the wait, so ordinary runs lose no time. With it, the
    // wait runs the event loop, and timers armed earlier can fire here.
    const QString dir = qEnvironmentVariable("ORV_TEST_SHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(100);
    W->grab().save(dir + u'/' + QString::fromLatin1(Name) + QStringLiteral(".png"));
}
}  // namespace

// The rows are inserted once for the suite and shared by its tests. A test that changes a seeded
// group or adds markup rows and attributes puts that back at its end, so that counts in the other
// tests hold in whatever order they run.
class GoodsGroupsWindowsTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        EnsureGuiApp();
        DbTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (name, is_storage) values ('Аптека №1 — торговый зал', 1)"));
        Exec(QStringLiteral("insert into orgs (name, is_storage) values ('Аптека №1 — склад', 1)"));
        Exec(QStringLiteral("insert into goods_groups (code, name) values ('01', 'Лекарственные средства')"));
        Exec(QStringLiteral("insert into goods_groups (code, name) values ('0101', 'Анальгетики')"));
        // The opposite of the two groups above: a category and no code, so it has to be absent
        // from the list of code groups.
        Exec(QStringLiteral("insert into goods_groups (name, id_goods_groups_cat) values ('Сезонные товары', "
                            "(select min(id) from goods_groups_cat))"));
        // Goods belong to a code group by prefix: 010101 and 010102 fall under 0101, while 0201
        // falls outside it. The "2 позиций" of the mass change test rests on this.
        for (const char* g : {"'010101', 'Анальгин'", "'010102', 'Парацетамол'", "'0201', 'Витамин C'"})
            Exec(QStringLiteral("insert into goods (code, name) values (") + QString::fromUtf8(g) + u')');
        Exec(QStringLiteral("insert into doc_reasons (code, name, mdlp_withdrawal_type, gismt_out_action) "
                            "values ('OFF', 'Списание', 6, 'EXPIRY')"));
        // Holds values the code lists do not know, 25 and NO_SUCH, to check that they are shown
        // with a question mark and are not lost on saving.
        Exec(QStringLiteral("insert into doc_reasons (code, name, mdlp_withdrawal_type, gismt_out_action, "
                            "in_invoices_color) values ('ODD', 'Странное', 25, 'NO_SUCH', 255)"));
        // The suite set-up can run more than once in a process, for instance with --gtest_repeat,
        // while the window classes are to be registered once.
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterRefbooksForms();
        }
    }

protected:
    // Collects the displayed text, not the raw value, so a price reads "100,00". It walks the
    // window's live table and leaves it at the end: a test that needs a certain row has to call
    // Locate afterwards.
    static QStringList Column(Tk5RefForm* F, const char* Name, bool Detail = false) {
        TClientDataSet* t = Detail ? F->TableDetail() : F->Table();
        QStringList l;
        for (t->First(); !t->Eof(); t->Next()) l << t->FieldByName(QString::fromLatin1(Name))->DisplayText().trimmed();
        return l;
    }
};

// Takes the window through three states: the code groups (box item 0), a real category (item 1),
// and the select dialog of an element, which chooses the category itself.
TEST_F(GoodsGroupsWindowsTest, CategoriesCodeRulesAndMemberships) {
    auto* f = OpenWindow<TK5RefGoodsGroupsForm>("TK5RefGoodsGroupsForm");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->EditGoodsGroupsCat->itemText(0), QStringLiteral("Группы на символьных кодах"));
    // The order is by name, not by code: 0101 comes before 01 here. The seasonal group is left out
    // because it has a category.
    EXPECT_EQ(Column(f, "NAME"), (QStringList{QStringLiteral("Анальгетики"), QStringLiteral("Лекарственные средства")}));

    // A new code group without a code is refused and the card comes again.
    OnNextModal([](QWidget* w) {
        static_cast<TEditGoodsGroupsForm*>(w)->EditName->setText(QStringLiteral("Новая"));
        // accept() hides this card, and the refusal makes DoAdd show another. The second timer is
        // armed after that, so it catches the new card; rejecting it is what lets DoAdd return.
        static_cast<QDialog*>(w)->accept();
        OnNextModal([](QWidget* again) { static_cast<QDialog*>(again)->reject(); }, "TEditGoodsGroupsForm");
    }, "TEditGoodsGroupsForm");
    // Blocks until the cards are closed, which is why the action is armed beforehand.
    f->DoAdd();
    ASSERT_FALSE(g_alerts.isEmpty());
    EXPECT_TRUE(g_alerts.last().endsWith(QStringLiteral(
        "Символьный код для групп без категории (то есть с виртуальной категорией \"кодовая группа\") должен быть указан")));
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_groups where name = 'Новая'")).ToInt(), 0);

    // In a real category a code is refused; without one the group is stored there.
    f->EditGoodsGroupsCat->setCurrentIndex(1);
    // The list held two rows before the switch, so waiting for exactly one cannot be satisfied by
    // the old contents.
    WaitFor([f] { return f->Table()->RecordCount() == 1 && !f->IsOpening(); });
    EXPECT_EQ(Column(f, "NAME"), QStringList{QStringLiteral("Сезонные товары")});
    g_alerts.clear();
    OnNextModal([](QWidget* w) {
        auto* card = static_cast<TEditGoodsGroupsForm*>(w);
        EXPECT_FALSE(card->EditCode->isEnabled());
        card->EditName->setText(QStringLiteral("Зимние"));
        Shot(card, "TEditGoodsGroupsForm");
        // Two memberships: only a warning, the card stays open.
        card->CheckMDLP->setChecked(true);
        // Item 8 is the one stored as "milk", as the query below shows. Together with the ticked
        // MDLP box it makes the second membership.
        card->EditGisMTGroup->setCurrentIndex(8);
        card->accept();
        EXPECT_TRUE(card->isVisible());
        // With one membership left the same card passes, and its accept() ends DoAdd.
        card->CheckMDLP->setChecked(false);
        card->accept();
    }, "TEditGoodsGroupsForm");
    f->DoAdd();
    // Alerts are kept as "header|text" and the header here is a single space, hence the leading "
    // |".
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |") + QString::fromUtf8(kGoodsGroupTwoMemberships))) << g_alerts.join('\n').toStdString();
    // Joins three results into one string to compare at once. In SQL a null operand makes the
    // whole concatenation null, so the flag goes through coalesce. The expected category is the
    // first by name, the one behind box item 1.
    EXPECT_EQ(One(QStringLiteral("select gismt_group || '/' || coalesce(is_mdlp, 0) || '/' || "
                                 "(select name from goods_groups_cat c where c.id = g.id_goods_groups_cat) from goods_groups g "
                                 "where name = 'Зимние'")).ToString(),
              QStringLiteral("milk/0/") + One(QStringLiteral("select name from goods_groups_cat order by name")).ToString());
    f->close();
    delete f;
    // Closing the window saves the chosen box item; the dialog below has to leave this 1 as it is.
    EXPECT_EQ(m_ini->ReadInteger(QStringLiteral("TK5RefGoodsGroupsForm"), QStringLiteral("EditGoodsGroupsCat"), -1), 1);

    // As the select dialog of an element of the code groups: its category, and the saved box state stays.
    Tk5RefElementGoodsGroups el;
    auto* dlg = qobject_cast<TK5RefGoodsGroupsForm*>(FindProjectFormClass(QStringLiteral("TK5RefGoodsGroupsForm"))->Create(&el));
    ASSERT_NE(dlg, nullptr);
    // The saved item is 1, yet the category is 0: the element passed to Create outweighs the
    // settings file.
    EXPECT_EQ(dlg->Category(), 0);
    dlg->show();
    WaitFor([dlg] { return dlg->ReadCount() > 0 && !dlg->IsOpening(); });
    EXPECT_EQ(Column(dlg, "NAME"), (QStringList{QStringLiteral("Анальгетики"), QStringLiteral("Лекарственные средства")}));
    dlg->close();
    delete dlg;
    // Still 1 although the dialog showed category 0, so a choice forced by an element does not
    // replace the user's own.
    EXPECT_EQ(m_ini->ReadInteger(QStringLiteral("TK5RefGoodsGroupsForm"), QStringLiteral("EditGoodsGroupsCat"), -1), 1);
}

// Loads a record into a card and writes it back with nothing edited. Whatever code was loaded has
// to come out again, even one that the card's list lacks.
TEST_F(GoodsGroupsWindowsTest, UnknownAndSharedCodesSurviveAnUntouchedSave) {
    Exec(QStringLiteral("update goods_groups set gismt_group = 'cheese' where code = '01'"));
    Tk5RefElementGoodsGroups g;
    ASSERT_TRUE(g.Locate(QStringLiteral("CODE"), Variant("01")));
    TEditGoodsGroupsForm card(nullptr);
    card.GetValues(&g, false, false);
    // The list has no item for this code, so the card shows the raw code with " -?" after it, and
    // SetValues has to return the code without that mark.
    EXPECT_EQ(card.EditGisMTGroup->currentText(), QStringLiteral("cheese -?"));
    EXPECT_EQ(card.EditGisMTCode->text(), QStringLiteral("cheese"));
    card.SetValues(&g, false, false);
    EXPECT_EQ(g.AsString(QStringLiteral("GISMT_GROUP")), QStringLiteral("cheese"));
    // Puts the shared row back to having no code for the tests that follow.
    Exec(QStringLiteral("update goods_groups set gismt_group = null where code = '01'"));

    Tk5RefElementDocReasons r;
    ASSERT_TRUE(r.Locate(QStringLiteral("CODE"), Variant("OFF")));
    TEditDocReasonsForm form(nullptr);
    form.GetValues(&r, false, false);
    form.show();
    Shot(&form, "TEditDocReasonsForm");
    // The page is changed only for the pictures; the values were loaded before and are checked
    // after the form is hidden.
    form.PageControl->setCurrentIndex(1);
    Shot(&form, "TEditDocReasonsForm_mdlp");
    form.PageControl->setCurrentIndex(2);
    Shot(&form, "TEditDocReasonsForm_gismt");
    form.hide();
    EXPECT_EQ(form.EditGisMTAction->currentText(), QStringLiteral("Истечение срока годности"));
    EXPECT_EQ(form.EditMdlpWithdrawalType->currentText(), QStringLiteral("6: Выборочный контроль"));
    form.SetValues(&r, false, false);
    // Compares the code, not the caption: the caption reads the same for the user whichever code
    // lies behind it, so the card must hand back the one it loaded.
    EXPECT_EQ(r.AsString(QStringLiteral("GISMT_OUT_ACTION")), QStringLiteral("EXPIRY"));  // not EXPIRATION
    EXPECT_EQ(r.AsInteger(QStringLiteral("MDLP_WITHDRAWAL_TYPE")), 6);
    // The empty item stores null, not 0.
    form.EditMdlpWithdrawalType->setCurrentIndex(0);
    form.SetValues(&r, false, false);
    EXPECT_TRUE(r.IsNull(QStringLiteral("MDLP_WITHDRAWAL_TYPE")));

    ASSERT_TRUE(r.Locate(QStringLiteral("CODE"), Variant("ODD")));
    // The same card takes a second record, so GetValues has to replace what the first one left,
    // including the withdrawal type just emptied.
    form.GetValues(&r, false, false);
    EXPECT_EQ(form.EditMdlpWithdrawalType->currentText(), QStringLiteral("25 -?"));
    EXPECT_EQ(form.EditGisMTAction->currentText(), QStringLiteral("NO_SUCH -?"));
    form.SetValues(&r, false, false);
    EXPECT_EQ(r.AsInteger(QStringLiteral("MDLP_WITHDRAWAL_TYPE")), 25);
    EXPECT_EQ(r.AsString(QStringLiteral("GISMT_OUT_ACTION")), QStringLiteral("NO_SUCH"));

    // A new reason: standard document, every flag off, no codes, colour 0; the
    // supplier settlements flag is stored as the box says.
    Tk5RefElementDocReasons fresh;
    TEditDocReasonsForm blank(nullptr);
    // The element has located no row and IsInserting is true, so what is checked below comes from
    // the card's own defaults, apart from the name.
    blank.GetValues(&fresh, true, false);
    blank.EditName->setText(QStringLiteral("Новое"));
    blank.SetValues(&fresh, true, false);
    EXPECT_EQ(fresh.AsInteger(QStringLiteral("INVOICE_TYPE")), 0);
    EXPECT_EQ(fresh.AsInteger(QStringLiteral("IS_MONEY_SUPPLIER")), 0);
    EXPECT_EQ(fresh.AsInteger(QStringLiteral("IN_INVOICES_COLOR")), 0);
    EXPECT_TRUE(fresh.IsNull(QStringLiteral("GISMT_OUT_ACTION")));
}

// The steps build on each other. The hall starts with 30 percent at price 100 and 20 at price 0,
// the store with 15 at price 0; a row is added and removed again, then the hall's 100 row is
// copied to the store.
TEST_F(GoodsGroupsWindowsTest, MarkupRowsCopyAndMassChange) {
    const int64_t hall = One(QStringLiteral("select id from orgs where name = 'Аптека №1 — торговый зал'")).ToInt64();
    const int64_t store = One(QStringLiteral("select id from orgs where name = 'Аптека №1 — склад'")).ToInt64();
    const int64_t group = One(QStringLiteral("select id from goods_groups where code = '0101'")).ToInt64();
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent) values "
                        "(%1, %2, 100, 30)").arg(group).arg(hall));
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent) values "
                        "(%1, %2, 0, 20)").arg(group).arg(hall));
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent) values "
                        "(%1, %2, 0, 15)").arg(group).arg(store));
    auto* f = OpenWindow<TK5RefGoodsGroupsForm>("TK5RefGoodsGroupsForm");
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("CODE"), Variant("0101")));
    // The detail table follows the current group, so the group is located first.
    f->OpenDetail(QString());
    f->resize(1100, 600);
    Shot(f, "TK5RefGoodsGroupsForm");
    // The markup row editor with a row of the hall.
    f->Element()->SetID(QString::number(group));
    // The editor is filled through the element, not from the grid, so the element has to be given
    // both the group's ID and the ID of the detail row before its values are read.
    f->Element()->SetIDDetail(f->TableDetail()->FieldByName(QStringLiteral("ID"))->AsString());
    {
        Tk5EditGoodsGroupsAttribForm ed(f);
        f->Element()->GetFieldValuesDetail();
        ed.GetValues(f->Element(), false, true);
        ed.show();
        Shot(&ed, "Tk5EditGoodsGroupsAttribForm");
    }
    // The rows were inserted as 100, 0, 0. The expected order fits the hall's two rows by rising
    // price, followed by the store's single row.
    EXPECT_EQ(Column(f, "MAX_PRICE", true), (QStringList{QStringLiteral("0,00"), QStringLiteral("100,00"),
                                                         QStringLiteral("0,00")}));
    // A row added through the row editor; its values are remembered for the next one.
    f->activateWindow();
    f->GridDetail->setFocus();
    // The focus decides what DoAdd adds: with the detail grid focused it opens the markup row
    // editor instead of the group card. Focus may arrive late, so it is waited for.
    ASSERT_TRUE(WaitFor([f] { return f->focusWidget() == f->GridDetail; }));
    OnNextModal([hall](QWidget* w) {
        auto* ed = static_cast<Tk5EditGoodsGroupsAttribForm*>(w);
        // The storage is chosen by giving an ID to the element behind the box, not by typing its
        // name.
        GetElement(ed->EditStorage)->SetID(QString::number(hall));
        ed->EditMaxPrice->setText(QStringLiteral("500"));
        QTest::keyClicks(ed->EditPercent, QStringLiteral("1x2"));  // letters are refused
        EXPECT_EQ(ed->EditPercent->text(), QStringLiteral("12"));
        ed->accept();
    }, "Tk5EditGoodsGroupsAttribForm");
    f->DoAdd();
    // The group was never set in the editor; it has to come from the window's current group.
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_groups_attribs where id_storage = %1 and max_price = 500 and "
                                 "price_percent = 12 and id_goods_groups = %2").arg(hall).arg(group)).ToInt(),
              1);
    {
        // A fresh editor object, so the values it restores were kept outside the one that was
        // accepted. The typed 12 comes back formatted as "12,00".
        Tk5EditGoodsGroupsAttribForm ed(f);
        ed.RestoreLast();
        EXPECT_EQ(GetElement(ed.EditStorage)->IDInt(), hall);
        EXPECT_EQ(ed.EditPercent->text(), QStringLiteral("12,00"));
        EXPECT_TRUE(g_alerts.last().endsWith(QStringLiteral("Предыдущие настройки восстановлены")));
    }
    // Leaves just the three seeded rows for the copy. The deletion bypasses the window, so the
    // detail has to be read again.
    Exec(QStringLiteral("delete from goods_groups_attribs where max_price = 500"));
    f->OpenDetail(QString());
    // With the focus on the list the copy only warns.
    f->Grid->setFocus();
    f->ActionDublicateParams->trigger();
    EXPECT_TRUE(g_alerts.last().endsWith(QStringLiteral("Выделите строку в таблице детализации, которую требуется продублировать")));
    // The hall's 100 band goes to the store; the store's 0 band stays.
    f->activateWindow();
    f->GridDetail->setFocus();
    ASSERT_TRUE(WaitFor([f] { return f->focusWidget() == f->GridDetail; }));
    // Makes the hall's 100 row current, as the copy takes the current detail row.
    ASSERT_TRUE(f->TableDetail()->Locate(QStringLiteral("MAX_PRICE"), Variant(100.0)));
    OnNextModal([store](QWidget* w) {
        auto* list = static_cast<TGetStorageListForm*>(w);
        Shot(list, "TGetStorageListForm");
        list->accept();  // nothing checked: refused
        EXPECT_TRUE(list->isVisible());
        // Storages are checked by ID in the helper of the list; one checked storage is enough for
        // the second accept() to pass.
        list->Helper->SetChecked(true, store);
        list->accept();
    }, "TGetStorageListForm");
    f->ActionDublicateParams->trigger();
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Не выбрано ни одного склада")));
    EXPECT_TRUE(g_alerts.last().endsWith(QStringLiteral("Процедура завершена")));
    // The store keeps its own 15 at price 0 and gains 30 at price 100. The hall's 20 at price 0
    // must not appear, because one row is copied and not the whole set. The casts drop the
    // decimals to keep the expected text short.
    EXPECT_EQ(One(QStringLiteral("select list(cast(max_price as integer) || ':' || cast(price_percent as integer), ' ') from "
                                 "(select * from goods_groups_attribs where id_storage = %1 order by max_price)").arg(store))
                  .ToString(),
              QStringLiteral("0:15 100:30"));

    // "Атрибуты" for the group: every goods item of the code group becomes required.
    g_alerts.clear();
    f->Grid->setFocus();
    OnNextModal([](QWidget* w) {
        auto* d = static_cast<TEditGoodsAttrForm*>(w);
        EXPECT_TRUE(d->EditNDS->isEnabled());
        // This is refused with a message and the dialog stays open, so the next lines go on using
        // it.
        d->accept();  // nothing to set
        // An item index, not the stored value: item 2 ends up as isrequired = 1.
        d->EditIsRequired->setCurrentIndex(2);
        Shot(d, "TEditGoodsAttrForm");
        d->accept();
    }, "TEditGoodsAttrForm");
    f->ActionEditAttribs->trigger();
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Вы не указали ни одного параметра, который нужно выставить")));
    // The two are 010101 and 010102, found by the prefix 0101; 0201 is not counted.
    EXPECT_TRUE(g_alerts.last().endsWith(QStringLiteral("Найдено 2 позиций, изменено 2 позиций."))) << g_alerts.join('\n').toStdString();
    // No storage was checked in the dialog, so the attributes are stored with a null storage.
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_attributes where isrequired = 1 and id_storage is null")).ToInt(), 2);
    f->close();
    delete f;
    // Opened for a storage, the VAT field is off from the start.
    OnNextModal([](QWidget* w) {
        auto* d = static_cast<TEditGoodsAttrForm*>(w);
        EXPECT_FALSE(d->EditNDS->isEnabled());
        EXPECT_EQ(d->Storages->CheckedCount(), 1);
        d->reject();
    }, "TEditGoodsAttrForm");
    // Passing the store has it checked as the dialog opens. The dialog is rejected, so this call
    // only shows its starting state.
    EditGoodsAttr(group, store);
    // Removes the rows this test made in the shared tables.
    Exec(QStringLiteral("delete from goods_groups_attribs"));
    Exec(QStringLiteral("delete from goods_attributes"));
}

TEST_F(GoodsGroupsWindowsTest, GroupPickerGivesAConditionThatListsItsIDs) {
    const QString seasonal = One(QStringLiteral("select id from goods_groups where name = 'Сезонные товары'")).ToString();
    const QString code01 = One(QStringLiteral("select id from goods_groups where code = '0101'")).ToString();
    // This text is both input and output. It goes in separated by a semicolon, and the picker
    // checks those groups; it comes back separated by commas.
    QString ids = seasonal + u';' + code01, cond;
    OnNextModal([](QWidget* w) {
        auto* d = static_cast<TSelectGoodsGroupsForm*>(w);
        // The label is visible because a caption, "Фильтр", was passed.
        EXPECT_TRUE(d->LabCaption->isVisible());
        EXPECT_EQ(d->Helper->CheckedCount(), 2);
        Shot(d, "TSelectGoodsGroupsForm");
        d->accept();
    }, "TSelectGoodsGroupsForm");
    ASSERT_TRUE(SelectGoodsGroups(QStringLiteral("g.ID"), QStringLiteral("g.CODE"), ids, cond, QStringLiteral("Фильтр")));
    // The condition is used after the picker has finished, so it must carry the IDs itself and not
    // refer to a table of saved ones.
    EXPECT_FALSE(cond.contains(QStringLiteral("temp_ids"), Qt::CaseInsensitive));
    EXPECT_TRUE(cond.contains(seasonal));
    // The two kinds of group are written differently: a group of a category by its ID, a code
    // group as a prefix of the goods code.
    EXPECT_TRUE(cond.contains(QStringLiteral("g.CODE like '0101%'")));
    QStringList got = ids.split(u',');
    // The order of the returned IDs is not part of the contract, so both lists are sorted before
    // comparing.
    got.sort();
    QStringList want{seasonal, code01};
    want.sort();
    EXPECT_EQ(got, want);
    // The condition still works later, outside any transaction that saved IDs.
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods g where ") + cond).ToInt(), 0);  // "and": nothing in both
    // Both arguments are passed by reference, so copies are kept to show that a rejected picker
    // changes neither.
    QString before = ids, keep = cond;
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, "TSelectGoodsGroupsForm");
    EXPECT_FALSE(SelectGoodsGroups(QStringLiteral("g.ID"), QStringLiteral("g.CODE"), ids, cond));
    EXPECT_EQ(ids, before);
    EXPECT_EQ(cond, keep);
}

TEST_F(GoodsGroupsWindowsTest, ReasonsListDecodesCodes) {
    auto* f = OpenWindow<TK5DocReasonsRefForm>("TK5DocReasonsRefForm");
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("CODE"), Variant("OFF")));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("MDLP_WITHDRAWAL_TYPE"))->DisplayText(),
              QStringLiteral("6: Выборочный контроль"));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("GISMT_OUT_ACTION"))->DisplayText(),
              QStringLiteral("Истечение срока годности"));
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("CODE"), Variant("ODD")));
    // The list marks an unknown number as "25: ?", while the card shows "25 -?". An unknown text
    // code looks the same in both.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("MDLP_WITHDRAWAL_TYPE"))->DisplayText(), QStringLiteral("25: ?"));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("GISMT_OUT_ACTION"))->DisplayText(), QStringLiteral("NO_SUCH -?"));
    // The seeded row leaves this column null, which has to read as empty text and not as an
    // unknown code.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("MDLP_DESTRUCTION_TYPE"))->DisplayText(), QString());
    f->close();
    delete f;
}
