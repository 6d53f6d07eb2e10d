// The letters of quality control, the rejected-series editor, the synonym
// groups and the search window's letter filters on the demo shop: the
// bodies' captions, the letter editor's body and key, deleting letters with
// their series (asked with the count), allowing letters, the description
// panel's width, the series editor's rules and its shared action list, the
// synonym group made by the first addition, and the search following the
// window it was opened for.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "core/DateTime.h"
#include "core/RefControl.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "goods/LabLetters.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/SearchInBadSeriesForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"
#include "registries/gui/BadSeriesEditForm.h"
#include "registries/gui/LabLettersForms.h"
#include "registries/gui/SynonimsBrakForm.h"
#include "settings/MyDBIniFile.h"
#include "core/gui/EditListForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>

namespace {
// The demo data is filled once for the suite, not before each test, so the tests make letters
// under names of their own and find rows by name or code. The static helpers read and write
// through DM()->Statements(), which lets a test compare what a window did with what is really
// stored.
class LabLettersTest : public RefWindowTestBase {
public:
    // The base suite runs first because the fills need its DB(). The letters window is later
    // opened by its class name, and its editors appear from inside it, so the registrations are
    // done here before a test can ask for them.
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoQualityLetter(DB());
        FillDemoBadSeriesWork(DB());
        InstallRefElementUi();
        RegisterLabLettersForms();
        RegisterBadSeriesEditForm();
        RegisterSynonimsBrakForm();
        RegisterSearchInBadSeriesForm();
    }

protected:
    // An empty or NULL result becomes 0, so a test that needs a row asserts that the id is not 0.
    // The result can't tell a stored 0 from NULL; where that matters the query counts rows with
    // "is null" instead.
    static int64_t Num(const QString& sql, const TVariantDynArray& p = {}) {
        const Variant v = DM()->Statements().QueryValue(sql, p);
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    static QString Text(const QString& sql, const TVariantDynArray& p = {}) {
        return DM()->Statements().QueryValue(sql, p).ToString();
    }
    // A letter with Series rejected series; its id.
    static int64_t Letter(const QString& Name, int Series, int CanUse = 1) {
        // The insert returns the id itself, so no second query by name is needed and two letters
        // of one name could not be mixed up.
        const int64_t id = DM()->Statements()
                               .ExecSQL(QStringLiteral("insert into bad_s_letters (name, date_doc, can_use) values (?, "
                                                       "current_date, ?) returning id"),
                                        {Variant(Name), Variant(CanUse)})
                               .ToInt64();
        // Letter("X", 2) adds the series S0 and S1, both for the goods "Товар X". With Series 0
        // the loop does not run and the letter stays empty, which the deletion test relies on.
        for (int i = 0; i < Series; ++i)
            DM()->Statements().ExecSQL(QStringLiteral("insert into bad_series (id_bad_s_letters, name, seria) values (?, ?, ?)"),
                                       {Variant(id), Variant(QStringLiteral("Товар ") + Name), Variant(QStringLiteral("S%1").arg(i))});
        return id;
    }
    // The caller owns the window; the tests hold it in a unique_ptr so that it is destroyed even
    // when an ASSERT leaves the test early.
    tK5RefLabLettersForm* Open() { return OpenWindow<tK5RefLabLettersForm>("tK5RefLabLettersForm"); }
    // The list may still be opening when trigger() returns, so the helper waits for the opening to
    // end; choosing a row earlier would work on the old rows. A failed ASSERT here leaves only
    // this helper, and the calling test goes on.
    static void Refresh(Tk5RefForm* F) {
        F->ActionRefresh->trigger();
        ASSERT_TRUE(WaitFor([&] { return !F->IsOpening(); }));
    }
};

// A directory window stand-in for the search window's proxy owner.
struct OwnerStub : QObject, IznRefControlInterface {
    QString Class, ID;
    QStringList Calls;
    QString GetID() override { return ID; }
    // Keeps the ids in order of arrival, so a test can check both which code the search window
    // handed over and that it did so once.
    void SetID(const QString& V) override {
        ID = V;
        Calls << V;
    }
    int64_t GetIDInt() override { return ID.toLongLong(); }
    // Goes through SetID so that an id given as a number lands in Calls like one given as text.
    void SetIDInt(int64_t V) override { SetID(QString::number(V)); }
    void Open() override {}
    void RefreshRecord(const QString&) override {}
    bool FindRec(const QString&) override { return true; }
    void CheckSetIDEvent() override {}
    // The search window picks the id it hands back by this name: the goods of the row for a goods
    // directory, the code of the rejected series for the letters. Class is a plain field so that
    // one stub can play both owners in turn.
    QString GetElementClassName() override { return Class; }
    int64_t GetMultiSelectIDCount() override { return 0; }
    QString GetMultiSelectID(int64_t) override { return {}; }
    QString GetFilterString() override { return {}; }
    void SetFilterString(const QString&) override {}
};
}  // namespace

TEST_F(LabLettersTest, BodyCaptionsAndTheirSqlExpression) {
    EXPECT_EQ(OrganTypeCaseSQL(QStringLiteral("a.organ_type")),
              QStringLiteral("case a.organ_type when 1 then 'Департамент КК РФ' when 2 then 'Представительство "
                             "производителя' when 3 then 'Региональная лаборатория' when 4 then 'ФС надзора' else null end"));
    // 0, 5 and -1 lie outside the bodies 1 to 4. The empty caption matches the "else null" of the
    // SQL expression, so the program and the database agree on unknown values.
    for (int v : {0, 5, -1}) EXPECT_TRUE(OrganTypeCaption(v).isEmpty()) << v;
    EXPECT_EQ(OrganTypeCaption(4), QStringLiteral("ФС надзора"));
    // The list shows the caption the database computes.
    std::unique_ptr<tK5RefLabLettersForm> f(Open());
    // The caption and the description below belong to the current row, so a failed Locate has to
    // stop the test here.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("NAME"), Variant(QStringLiteral("01И-2245/24"))));
    EXPECT_EQ(FieldOf(f.get(), "ORGAN_TYPE_NAME"), QStringLiteral("ФС надзора"));
    EXPECT_EQ(f->MemoDescr->toPlainText(), QStringLiteral("О забракованных сериях лекарственных средств"));
}

TEST_F(LabLettersTest, EditorStoresTheBodyAndNeverATypedKey) {
    std::unique_ptr<tK5RefLabLettersForm> f(Open());
    // The handler is set before DoAdd because the modal dialog holds DoAdd until it closes, and
    // the accept() at the end of the handler is what closes it.
    OnNextModal([](QWidget* w) {
        auto* e = qobject_cast<TEditLabLettersForm*>(w);
        e->findChild<QLineEdit*>(QStringLiteral("EditNAME"))->setText(QStringLiteral("№ 01И-124/20"));
        // The list counts from 0 and the column from 1: index 3 is the fourth body and is stored
        // as 4.
        e->EditOrganType()->setCurrentIndex(3);
        e->findChild<QPlainTextEdit*>(QStringLiteral("EditDESCR"))->setPlainText(QStringLiteral("ФС надзора"));
        auto* id = e->findChild<QLineEdit*>(QStringLiteral("EditID"));
        EXPECT_TRUE(id->isReadOnly());
        // Read-only stops the user's typing but not setText, so the foreign key does reach the
        // field. The row's id must still differ from 999999, which shows that the field is not
        // used as the key.
        id->setText(QStringLiteral("999999"));
        e->accept();
    }, "TEditLabLettersForm");
    f->DoAdd();
    const int64_t id = Num(QStringLiteral("select id from bad_s_letters where name = '№ 01И-124/20'"));
    ASSERT_NE(id, 0);
    EXPECT_NE(id, 999999);
    EXPECT_EQ(Num(QStringLiteral("select organ_type from bad_s_letters where id = ?"), {Variant(id)}), 4);
    // Bodies 0 and 5 show no choice; saved so they store 0.
    for (int body : {0, 5}) {
        DM()->Statements().ExecSQL(QStringLiteral("update bad_s_letters set organ_type = ? where id = ?"),
                                   {Variant(body), Variant(id)});
        // The body was changed past the window, so the list is read again before the row is chosen
        // and edited; otherwise the editor could show the former value.
        Refresh(f.get());
        f->SetID(QString::number(id));
        OnNextModal([](QWidget* w) {
            auto* e = qobject_cast<TEditLabLettersForm*>(w);
            // Neither 0 nor 5 has an entry in the list, so nothing is selected. Saving index -1 by
            // the same shift of one gives 0, and a stored 5 does not survive a save without
            // changes.
            EXPECT_EQ(e->EditOrganType()->currentIndex(), -1);
            EXPECT_TRUE(e->EditOrganType()->currentText().isEmpty());
            e->accept();
        }, "TEditLabLettersForm");
        f->DoUpdate();
        EXPECT_EQ(Num(QStringLiteral("select organ_type from bad_s_letters where id = ?"), {Variant(id)}), 0) << body;
    }
}

TEST_F(LabLettersTest, DeletingLettersTakesTheirSeriesAndAsksWithTheCount) {
    // The letters are made before the window opens, so its first read already holds them. The
    // series counts differ on purpose: 12 for the question's number, 0 for no question, 1 and 2
    // for the marked pair.
    const int64_t twelve = Letter(QStringLiteral("DEL-12"), 12), empty = Letter(QStringLiteral("DEL-0"), 0);
    const int64_t m1 = Letter(QStringLiteral("DEL-M1"), 1), m2 = Letter(QStringLiteral("DEL-M2"), 2),
                  kept = Letter(QStringLiteral("DEL-KEPT"), 1);
    std::unique_ptr<tK5RefLabLettersForm> f(Open());
    QStringList asked;
    // Takes the place of the question box: the text is kept for checking, and the answer 1 lets
    // the deletion go on.
    f->Confirm = [&](const QString& Q) {
        asked << Q;
        return 1;
    };
    // The current letter: asked with its count; its series go first.
    f->SetID(QString::number(twelve));
    f->DoDelete();
    EXPECT_EQ(asked.join('|').toStdString(), "Удалить все содержимое этого письма?\rВсего 12 записей.");
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series where id_bad_s_letters = ?"), {Variant(twelve)}), 0);
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_s_letters where id = ?"), {Variant(twelve)}), 0);
    // Without series: no question.
    asked.clear();
    // The list may be reading again after the deletion; SetID waits until that is over so that it
    // chooses from the new rows.
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    f->SetID(QString::number(empty));
    f->DoDelete();
    EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_s_letters where id = ?"), {Variant(empty)}), 0);
    // Two marked letters go with their series; the current one, not marked, stays.
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    Refresh(f.get());
    // SetID makes the letter current and the next call marks that current row. The marks stay on
    // when the current row moves on to the next letter.
    for (int64_t id : {m1, m2}) {
        f->SetID(QString::number(id));
        f->Grid->SelectedRows().SetCurrentRowSelected(true);
    }
    // The current row is now an unmarked one. With marks present the deletion takes the marked
    // letters and leaves the current letter alone.
    f->SetID(QString::number(kept));
    f->DoDelete();
    // The question for marked letters counts the letters, here 2, and not their 1 + 2 = 3 series.
    // The question for a single letter counts its series.
    EXPECT_EQ(asked.join('|').toStdString(), "Удалить письма с их содержимыми (2 писем)?");
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_s_letters where id in (?, ?)"), {Variant(m1), Variant(m2)}), 0);
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series where id_bad_s_letters in (?, ?)"), {Variant(m1), Variant(m2)}), 0);
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series where id_bad_s_letters = ?"), {Variant(kept)}), 1);
}

TEST_F(LabLettersTest, AllowingLettersSkipsTheAllowedOnesAndThePanelKeepsItsWidth) {
    // The last argument is can_use: the first letter starts as not allowed, the second as allowed
    // already. Both have no series.
    const int64_t closed = Letter(QStringLiteral("CAN-0"), 0, 0), open = Letter(QStringLiteral("CAN-1"), 0, 1);
    std::unique_ptr<tK5RefLabLettersForm> f(Open());
    QStringList asked;
    f->Confirm = [&](const QString& Q) {
        asked << Q;
        return 1;
    };
    // The action on a letter that is allowed already ends before the question, so the recorded
    // list must stay empty.
    f->SetID(QString::number(open));
    f->ActionCheckCanUseLetter->trigger();
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    f->SetID(QString::number(closed));
    f->ActionCheckCanUseLetter->trigger();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Пометить письмо как разрешенное к распространению?")});
    EXPECT_EQ(Num(QStringLiteral("select can_use from bad_s_letters where id = ?"), {Variant(closed)}), 1);
    // The description panel's width comes back in the next window.
    f->SplitterDescr->setSizes({500, 321});
    QTest::qWait(20);
    // A splitter fits the requested sizes to the room it has, so the second panel need not be 321
    // wide. The width it really got is read back and compared later; the wait before it lets the
    // layout settle.
    const int width = f->SplitterDescr->sizes().at(1);
    // Destroying the first window before the second one opens gives it the chance to store its
    // width; the next window must then start from the stored value.
    f.reset();
    std::unique_ptr<tK5RefLabLettersForm> again(Open());
    QTest::qWait(20);
    EXPECT_EQ(again->SplitterDescr->sizes().at(1), width);
}

TEST_F(LabLettersTest, SeriesEditorRulesAndTheSharedActionList) {
    const int64_t noshpa = Num(QStringLiteral("select id from goods where code = '0103001'"));
    const int64_t series = Num(QStringLiteral("select id from bad_series where code = 'RZN-1'"));
    const int64_t letter = Num(QStringLiteral("select id_bad_s_letters from bad_series where id = ?"), {Variant(series)});
    const int64_t producer = Num(QStringLiteral("select id from producers where id_countries is not null"));
    const int64_t country = Num(QStringLiteral("select id_countries from producers where id = ?"), {Variant(producer)});
    const int64_t repeal = Letter(QStringLiteral("REPEAL"), 0);
    // Links the series to a goods item and a repealing letter, so that the save below can be seen
    // to keep the first link and clear the second.
    DM()->Statements().ExecSQL(QStringLiteral("update bad_series set id_goods = ?, id_bad_s_letters_repeal = ? where id = ?"),
                               {Variant(noshpa), Variant(repeal), Variant(series)});
    Tk5RefElementBadSeries el;
    el.SetID(QString::number(series));
    TEditBadSeriesForm f;
    // The element works on a form that is not shown: OnGetValues fills it from the row,
    // OnSetValues checks the fields and takes them back, and Update writes them. The test calls
    // these steps itself in that order.
    el.OnGetValues(&f, false);
    EXPECT_EQ(f.EditNameTovar->text(), QStringLiteral("Но-шпа табл. 40мг №24"));
    EXPECT_FALSE(f.LabDateLetter->text().isEmpty());
    EXPECT_EQ(f.EditSeria->maxLength(), 100);
    EXPECT_EQ(f.EditParAction->count(), 3);  // the demo's shared list
    // A producer chosen brings its country; a typed one leaves it.
    GetElement(f.EditNameProducer)->SetIDInt(producer);
    EXPECT_EQ(GetElement(f.EditCountry)->IDInt(), country);
    // The refusals, in order; the series' leading blanks are kept.
    f.EditSeria->setText(QStringLiteral("   "));
    try {
        el.OnSetValues(&f, false);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указана серия"));
    }
    f.EditSeria->setText(QStringLiteral("  NS5521"));
    // A form is typed although the series is linked to a goods item. The check after the save
    // expects the form column to be null beside the kept id_goods.
    f.EditForm->setText(QStringLiteral("таблетки"));
    f.EditParAction->setCurrentText(QStringLiteral("Уничтожить"));
    // An empty id takes the repealing letter off, and the column must become NULL rather than 0.
    GetElement(f.EditLetterRepeal)->SetID(QString());
    el.OnSetValues(&f, false);
    el.Update();
    EXPECT_EQ(Text(QStringLiteral("select seria from bad_series where id = ?"), {Variant(series)}), QStringLiteral("  NS5521"));
    // The conditions share one count, so the result is 1 only when they hold together. The nulls
    // are tested inside the SQL because Num would turn NULL into 0. The chosen producer is stored
    // by its id, with no name beside it.
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series where id = ? and form is null and id_goods = ? "
                                 "and id_bad_s_letters_repeal is null and name_producers is null and id_producers = ? "
                                 "and id_bad_s_letters = ?"),
                  {Variant(series), Variant(noshpa), Variant(producer), Variant(letter)}),
              1);
    EXPECT_EQ(Text(QStringLiteral("select par_action from bad_series where id = ?"), {Variant(series)}), QStringLiteral("Уничтожить"));
    // Both the link and the text are cleared, since either of them could still name the goods.
    // With neither the save must be refused.
    GetElement(f.EditNameTovar)->SetID(QString());
    f.EditNameTovar->clear();
    EXPECT_THROW(el.OnSetValues(&f, false), Exception);
    // "..." adds an action to the shared list; the next editor offers it.
    OnNextModal([](QWidget* w) {
        auto* l = qobject_cast<TEditListForm*>(w);
        EXPECT_EQ(l->windowTitle(), QStringLiteral("Редактирование списка:"));
        l->SetItems(l->Items() << QStringLiteral("Изъять"));
        l->accept();
    }, "TEditListForm");
    f.BtnEditParActionClick();
    // The shared list is one string with ";" between the actions. The new action was appended, so
    // it has to be the last part.
    EXPECT_TRUE(DM()->Ini()->ParAction().endsWith(QStringLiteral(";Изъять")));
    TEditBadSeriesForm next;
    // findText gives -1 when the text is absent. A form built after the change must already offer
    // the new action.
    EXPECT_GE(next.EditParAction->findText(QStringLiteral("Изъять")), 0);
}

TEST_F(LabLettersTest, SeriesEditorShownAgainWithItsValuesAfterARefusal) {
    const int64_t series = Num(QStringLiteral("select id from bad_series where code = 'RZN-2'"));
    Tk5RefElementBadSeries el;
    el.SetID(QString::number(series));
    int round = 0;
    // The handler has to name itself to be set again, which a plain auto lambda can't do, hence
    // std::function. It is captured by reference and stays alive because UpdateDialog returns
    // within this scope.
    std::function<void(QWidget*)> step = [&](QWidget* w) {
        auto* e = qobject_cast<TEditBadSeriesForm*>(w);
        ++round;
        if (round == 1) {
            e->EditNamePost->setText(QStringLiteral("Поставщик-1"));
            e->EditSeria->setText(QStringLiteral(" "));
            // A handler serves one modal dialog. It is set again before accept(), because the
            // blank series is refused and the editor comes up a second time.
            OnNextModal(step, "TEditBadSeriesForm");
        } else {
            // The supplier typed in the first round must still be there: after a refusal the
            // editor keeps the user's input and does not fill itself from the row again.
            EXPECT_EQ(e->EditNamePost->text(), QStringLiteral("Поставщик-1"));
            e->EditSeria->setText(QStringLiteral("KF0413"));
        }
        e->accept();
    };
    OnNextModal(step, "TEditBadSeriesForm");
    g_alerts.clear();
    // The result is true because the second round is accepted. The single alert belongs to the
    // first round, so the refusal was told once.
    EXPECT_TRUE(el.UpdateDialog());
    EXPECT_EQ(round, 2);
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_TRUE(g_alerts[0].endsWith(QStringLiteral("|Не указана серия")));
    EXPECT_EQ(Text(QStringLiteral("select seria || '|' || name_post from bad_series where id = ?"), {Variant(series)}),
              QStringLiteral("KF0413|Поставщик-1"));
}

TEST_F(LabLettersTest, SynonymGroupsAreMadeJoinedAndLeft) {
    auto code = [](const char* C) { return Num(QStringLiteral("select id from goods where code = ?"), {Variant(QString::fromLatin1(C))}); };
    const int64_t a = code("0103001"), b = code("0103901"), c = code("0101001"), d = code("0101003"), e = code("0101002");
    // Existing groups are cleared first, so that the counts below come only from this test. Then d
    // and e get a group of their own, 424242, to serve as the other group.
    DM()->Statements().ExecSQL(QStringLiteral("update goods set id_group_bad_series = null"));
    DM()->Statements().ExecSQL(QStringLiteral("update goods set id_group_bad_series = 424242 where id in (?, ?)"),
                               {Variant(d), Variant(e)});
    ASSERT_TRUE(ShowSynonimsBrak());
    TSynonimsBrakForm* w = TSynonimsBrakForm::Existing();
    ASSERT_NE(w, nullptr);
    // Setting the property points the window at a goods item. That item has no group yet, so the
    // list is empty and does not show even the item itself.
    w->setProperty("ThisNN", QString::number(a));
    EXPECT_EQ(w->Query()->RecordCount(), 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Синонимы к: Но-шпа табл. 40мг №24 (%1)").arg(a));
    QStringList chosen{QString::number(b), QString::number(c)};
    // Takes the place of the choice dialog. It reads chosen by reference, so a later assignment to
    // chosen decides what the next addition brings; true means that a choice was made.
    w->ChooseGoods = [&](QStringList& IDs) {
        IDs = chosen;
        return true;
    };
    w->ActionADD->trigger();
    const int64_t group = Num(QStringLiteral("select id_group_bad_series from goods where id = ?"), {Variant(a)});
    ASSERT_NE(group, 0);
    // The first addition makes the group and puts the shown item into it as well: a with b and c
    // makes 3.
    EXPECT_EQ(Num(QStringLiteral("select count(*) from goods where id_group_bad_series = ?"), {Variant(group)}), 3);
    EXPECT_EQ(w->Query()->RecordCount(), 3);
    // A goods item of another group moves into this one.
    chosen = {QString::number(d)};
    w->ActionADD->trigger();
    // Only the chosen item changes its group. Its former companion e keeps 424242, so the two
    // groups are not merged.
    EXPECT_EQ(Num(QStringLiteral("select id_group_bad_series from goods where id = ?"), {Variant(d)}), group);
    EXPECT_EQ(Num(QStringLiteral("select id_group_bad_series from goods where id = ?"), {Variant(e)}), 424242);
    // The current row leaves; the shown code leaving empties the list.
    ASSERT_TRUE(w->Query()->Locate(QStringLiteral("ID"), Variant(c)));
    w->ActionDELETE->trigger();
    EXPECT_EQ(Num(QStringLiteral("select count(*) from goods where id = ? and id_group_bad_series is null"), {Variant(c)}), 1);
    ASSERT_TRUE(w->Query()->Locate(QStringLiteral("ID"), Variant(a)));
    w->ActionDELETE->trigger();
    // The list shows the group of the item the window was opened for. That item has no group now,
    // so nothing is listed although b and d still share theirs.
    EXPECT_EQ(w->Query()->RecordCount(), 0);
    w->close();
    QApplication::processEvents();
    DM()->Statements().ExecSQL(QStringLiteral("update goods set id_group_bad_series = null"));
}

TEST_F(LabLettersTest, SearchByLettersFollowsTheOwnerAndFillsOnlyWhatItShould) {
    // No window: a follow-up call does nothing.
    ShowSearchInBadSeries(TBadSeriesSearchCall::Follow().WithSeria(QStringLiteral("X")).WithGoods(1));
    EXPECT_EQ(TSearchInBadSeriesForm::Existing(), nullptr);
    OwnerStub owner;
    owner.Class = QStringLiteral("Tk5RefElementGoods");
    TSearchInBadSeriesForm* w = TSearchInBadSeriesForm::GetSearchInBadSeriesForm(&owner);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ProxyOwner(), &owner);
    w->show();
    const int64_t noshpa = Num(QStringLiteral("select id from goods where code = '0103001'"));
    const int64_t letter = Num(QStringLiteral("select id from bad_s_letters where name = '01И-2245/24'"));
    // The series field left empty stays empty; the goods field is empty too, so only the search runs.
    ShowSearchInBadSeries(TBadSeriesSearchCall::Follow().WithSeria(QStringLiteral("NS5521")).WithGoods(noshpa));
    EXPECT_TRUE(w->EditSeria->text().isEmpty());
    EXPECT_EQ(w->GetID_GoodsThis(), 0);
    ASSERT_TRUE(w->IsOpened());
    const int all = w->Query()->RecordCount();
    // A series with several registrations gives a row for each of them, one without any still
    // gives one row, and a series without a letter is left out. The expected number is therefore
    // counted over the same joins and not over bad_series alone.
    EXPECT_EQ(all, Num(QStringLiteral("select count(*) from bad_series a join bad_s_letters b on b.id = a.id_bad_s_letters "
                                      "left join bad_series_reg r on r.id_bad_series = a.id")));
    // The letter filter narrows to its series and shows the body.
    GetElement(w->EditLabLetter)->SetIDInt(letter);
    w->ActionFind->trigger();
    EXPECT_EQ(w->Query()->RecordCount(), 2);
    EXPECT_EQ(w->Query()->FieldByName(QStringLiteral("LETTER_ORGAN_TYPE_NAME"))->AsString().trimmed(), QStringLiteral("ФС надзора"));
    // Overwrite fills the goods; the rows follow its registrations, and the owner (a goods directory) the row's goods.
    owner.Calls.clear();
    ShowSearchInBadSeries(TBadSeriesSearchCall().WithGoods(noshpa));
    EXPECT_EQ(w->GetID_GoodsThis(), noshpa);
    // The letter filter set above is still on, so this one row satisfies the letter and the goods
    // together.
    ASSERT_EQ(w->Query()->RecordCount(), 1);
    EXPECT_EQ(w->Query()->FieldByName(QStringLiteral("SERIA"))->AsString().trimmed(), QStringLiteral("NS5521"));
    EXPECT_EQ(owner.Calls, QStringList{QString::number(noshpa)});
    // Any other owner gets the rejected series' own code.
    owner.Class = QStringLiteral("tk5RefElementLabLetters");
    owner.Calls.clear();
    w->ActionFind->trigger();
    EXPECT_EQ(owner.Calls, QStringList{w->Query()->FieldByName(QStringLiteral("ID"))->AsString()});
    // A goods code without a row is searched by the code itself: nothing found.
    GetElement(w->EditLabLetter)->SetID(QString());
    ShowSearchInBadSeries(TBadSeriesSearchCall().WithGoods(987654321));
    EXPECT_EQ(w->Query()->RecordCount(), 0);
    w->close();
    QApplication::processEvents();
}
