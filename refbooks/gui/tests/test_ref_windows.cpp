// The directory windows offscreen on a database: the combo-edit keys, the
// dialogs, and the currencies scenario (add a currency and its rates,
// search, change a code into another existing code, delete) and an
// enumeration of type "Дата".
#include "refbooks/gui/tests/RefWindowTest.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElements.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/OrgsForms.h"
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefSearchForms.h"
#include "refbooks/gui/RefbooksForms.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

// Walks through the directory windows as a user would, on one database shared by the suite. The
// usual path is to queue an answer with OnNextModal, trigger an action that opens a modal form,
// let the answer fill and accept it, and then compare the list, the texts in g_alerts and the
// stored rows. The currencies scenario counts exactly the three seeded currencies, so it has to
// run before the tests that add their own. Later tests use IDs of their own and, where rows may
// have piled up, check only a lower bound.
class RefWindowsTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        Exec(QStringLiteral("insert into valuta (id, name, smallname) values (501, 'Евро', 'EUR')"));
        Exec(QStringLiteral("insert into valuta (id, name, smallname) values (502, 'Евро (дубль)', 'EU2')"));
        Exec(QStringLiteral("insert into valuta (id, name, smallname) values (503, 'Тенге', 'KZT')"));
        // The only seeded rate belongs to the duplicate 502, so the merge below can be seen to
        // move it to 501.
        Exec(QStringLiteral("insert into valuta_rate (id_valuta, rate, firstdate) values (502, 98.5, '2026-01-01')"));
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterRefbooksForms();
        }
    }
};

TEST_F(RefWindowsTest, CurrenciesScenario) {
    auto* f = OpenWindow<TK5RefValutesForm>("TK5RefValutesForm");
    // The window deletes itself some time after close. The guard turns null at that moment, which
    // lets the end of the scenario wait for it without touching f.
    QPointer<QWidget> guard(f);
    EXPECT_EQ(f->Table()->RecordCount(), 3);
    EXPECT_EQ(f->Grid->Columns().Count(), 4);

    // An empty name is refused and the form comes back with what was typed.
    int shown = 0;
    // Answers both openings of the edit form. It is a std::function because the lambda has to name
    // itself in order to queue itself again.
    std::function<void(QWidget*)> step = [&](QWidget* w) {
        ++shown;
        if (shown == 1) {
            Fill(w, QStringLiteral("SMALLNAME"), QStringLiteral("USD"));
            static_cast<QDialog*>(w)->accept();
            // Queuing after accept is early enough: accept only marks the dialog as finished, and
            // the form is opened again after this handler has returned.
            OnNextModal(step, "TRefEditForm");
        } else {
            EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("EditSMALLNAME"))->text(), QStringLiteral("USD"));
            Fill(w, QStringLiteral("NAME"), QStringLiteral("Доллар США"));
            static_cast<QDialog*>(w)->accept();
        }
    };
    OnNextModal(step, "TRefEditForm");
    f->ActionAdd->trigger();
    // One opening that was refused for the empty name and one that was saved.
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Не введено наименование"))) << g_alerts.join(u'\n').toStdString();
    // The new row is in the list and current, without a full re-read.
    EXPECT_EQ(f->Table()->RecordCount(), 4);
    EXPECT_EQ(FieldOf(f, "NAME"), QStringLiteral("Доллар США"));
    // The ID is generated on insert, so it is read from the new row and used below to find the
    // rates.
    const QString usd = FieldOf(f, "ID");

    // Two rates in the lower grid.
    f->GridDetail->setFocus();
    QApplication::processEvents();
    // One rate is written with a point and one with a comma, and both must be read as decimals:
    // 90.12345 + 91.5 = 181.62345.
    for (auto [rate, date] : {std::pair{"90.12345", "01.02.2026"}, std::pair{"91,5", "02.02.2026"}}) {
        OnNextModal([&, rate, date](QWidget* w) {
            Fill(w, QStringLiteral("RATE"), QString::fromLatin1(rate));
            Fill(w, QStringLiteral("FIRSTDATE"), QString::fromLatin1(date));
            static_cast<QDialog*>(w)->accept();
        }, "TRefEditForm");
        // The edit form took the focus in the previous round, so it is set again before each add.
        f->GridDetail->setFocus();
        f->ActionAdd->trigger();
    }
    EXPECT_EQ(f->TableDetail()->RecordCount(), 2);
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta_rate where id_valuta = ") + usd).ToInt(), 2);
    EXPECT_NEAR(One(QStringLiteral("select sum(rate) from valuta_rate where id_valuta = ") + usd).ToDouble(), 181.62345, 1e-6);

    // Typing "дол": one re-read, 500 ms after the last letter. A busy
    // machine may stretch the pauses between the letters: what is checked
    // before the re-read, and that there was only one, holds only while
    // they stayed below half a second.
    f->Grid->setFocus();
    const int reads = f->ReadCount();
    QElapsedTimer sinceLetter;
    sinceLetter.start();
    qint64 longestPause = 0;
    for (const QString& ch : {QStringLiteral("д"), QStringLiteral("о"), QStringLiteral("л")}) {
        // restart returns the time since the previous letter and begins anew, so longestPause ends
        // up as the longest gap before a letter.
        longestPause = std::max(longestPause, sinceLetter.restart());
        f->EditSubText->setText(f->EditSubText->text() + ch);
        QTest::qWait(100);
    }
    // 450 leaves a margin below the delay of 500 ms. Only if no gap reached it can the test demand
    // that no re-read has happened yet.
    const bool quick = std::max(longestPause, sinceLetter.elapsed()) < 450;
    if (quick)
        EXPECT_EQ(f->ReadCount(), reads);
    // Brings the time to about 400 ms after the last letter: the loop has already waited 100. On
    // an idle machine that is still before the re-read, and the elapsed time is checked again in
    // case it is not.
    QTest::qWait(300);
    if (quick && sinceLetter.elapsed() < 450)
        EXPECT_EQ(f->ReadCount(), reads);
    // Not bound to quick: however slow the machine, a re-read has to come in the end.
    EXPECT_TRUE(WaitFor([&] { return f->ReadCount() >= reads + 1; }));
    // Longer than one more full delay, so a second re-read, left over from an earlier letter,
    // would have shown up by now.
    QTest::qWait(700);
    if (quick)
        EXPECT_EQ(f->ReadCount(), reads + 1);
    EXPECT_EQ(f->Table()->RecordCount(), 1);
    EXPECT_EQ(FieldOf(f, "NAME"), QStringLiteral("Доллар США"));
    f->EditSubText->clear();
    // An empty search text lifts the filter, again after the delay, and all four currencies
    // return.
    EXPECT_TRUE(WaitFor([&] { return f->Table()->RecordCount() == 4; }));

    // F2 on "Евро (дубль)" and its code changed to the code of "Евро": merged on confirmation.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("502")));
    f->Grid->setFocus();
    bool asked = false;
    // Two windows are answered here, one inside the other. The inner answer is queued before
    // accept, so it is in place when the question about the existing code appears.
    OnNextModal([&](QWidget* w) {
        Fill(w, QStringLiteral("ID"), QStringLiteral("501"));
        OnNextModal([&](QWidget* c) {
            auto* confirm = qobject_cast<TConfirmForm1*>(c);
            ASSERT_NE(confirm, nullptr);
            asked = confirm->LabelText->text().contains(QStringLiteral("Объединить с данным кодом?"));
            confirm->BtnOk->click();
        }, "TConfirmForm1");
        static_cast<QDialog*>(w)->accept();
    }, "TRefEditForm");
    f->ActionUpdate->trigger();
    EXPECT_TRUE(asked);
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta where id = 502")).ToInt(), 0);
    // The rate of 502 now belongs to 501. The row that stays has the lower code but takes the name
    // from the edited form, so "Евро" becomes "Евро (дубль)".
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta_rate where id_valuta = 501")).ToInt(), 1);
    EXPECT_EQ(One(QStringLiteral("select name from valuta where id = 501")).ToString(), QStringLiteral("Евро (дубль)"));
    f->Open();
    // Of four currencies one was merged away: 501, 503 and the new dollar remain.
    EXPECT_EQ(f->Table()->RecordCount(), 3);

    // A referenced currency is kept with the alert; an unreferenced one goes.
    Exec(QStringLiteral("insert into units (id, name) values (9901, 'шт')"));
    // The goods row refers to 501 through id_currencies and needs the unit inserted above for its
    // own reference.
    Exec(QStringLiteral("insert into goods (id, code, name, units, id_currencies) values (9901, 'G1', 'Товар', 9901, 501)"));
    g_alerts.clear();
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("501")));
    f->Grid->setFocus();
    // The deletion is confirmed and fails only afterwards, on the reference. Hence the alert, and
    // hence the check that the row is still stored.
    OnNextModal([](QWidget* c) { qobject_cast<TConfirmForm1*>(c)->BtnOk->click(); }, "TConfirmForm1");
    f->ActionDelete->trigger();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral(
        "Операция не удалась|Удаление не возможно. На данную запись имеются ссылки из других справочников или документов.")))
        << g_alerts.join(u'\n').toStdString();
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta where id = 501")).ToInt(), 1);
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("503")));
    f->Grid->setFocus();
    OnNextModal([](QWidget* c) { qobject_cast<TConfirmForm1*>(c)->BtnOk->click(); }, "TConfirmForm1");
    f->ActionDelete->trigger();
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta where id = 503")).ToInt(), 0);
    // The referenced 501 and the dollar are left.
    EXPECT_EQ(f->Table()->RecordCount(), 2);
    f->close();
    // The window goes away after close has returned, so its end is waited for instead of checked
    // at once.
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));

    // Справочники → Множества: a list of type "Дата".
    auto* e = OpenWindow<TEnumsForm>("TEnumsForm");
    OnNextModal([](QWidget* w) {
        Fill(w, QStringLiteral("NAME"), QStringLiteral("Даты инвентаризаций"));
        Fill(w, QStringLiteral("FVALUES"), QStringLiteral("01.01.2026;01.07.2026"));
        Fill(w, QStringLiteral("FTYPE"), QStringLiteral("3"));
        static_cast<QDialog*>(w)->accept();
    }, "TRefEditForm");
    e->ActionAdd->trigger();
    EXPECT_EQ(FieldOf(e, "NAME_FTYPE"), QStringLiteral("Дата"));
    EXPECT_EQ(One(QStringLiteral("select ftype from enums where name = 'Даты инвентаризаций'")).ToInt(), 3);
    // A stored type 7 lists as "Строка" and opens with no type selected.
    Exec(QStringLiteral("insert into enums (id, name, ftype) values (777, 'Семь', 7)"));
    e->Open();
    ASSERT_TRUE(e->Table()->Locate(QStringLiteral("ID"), Variant("777")));
    EXPECT_EQ(FieldOf(e, "NAME_FTYPE"), QStringLiteral("Строка"));
    // Starts at 0 so that the -1 expected below can only come from the form.
    int index = 0;
    OnNextModal([&](QWidget* w) {
        index = w->findChild<QComboBox*>(QStringLiteral("EditFTYPE"))->currentIndex();
        static_cast<QDialog*>(w)->reject();
    }, "TRefEditForm");
    e->Grid->setFocus();
    e->ActionUpdate->trigger();
    EXPECT_EQ(index, -1);
    e->close();
}

TEST_F(RefWindowsTest, ComboEditKeysAndChoice) {
    Exec(QStringLiteral("insert into valuta (id, name) values (612, 'Фунт')"));
    QWidget host;
    // The host owns the edits and deletes them when the test ends; they must not be deleted here.
    auto* edit = new TznComboEdit(&host);
    int events = 0;
    // Ties an element to the edit and returns it. The callback counts changes of the code, checked
    // further down.
    TznRefElement* el = InitComboEdit(edit, &Tk5RefElementValutes::staticMetaObject, QString(),
                                      [&](TznRefElement*) { ++events; });
    host.show();
    el->SetID(QStringLiteral("612"));
    EXPECT_EQ(edit->text(), QStringLiteral("Фунт"));
    // Underlining marks text that has no code behind it, so a name found by its code is plain.
    EXPECT_FALSE(edit->font().underline());
    edit->setFocus();
    edit->selectAll();
    // Moving the cursor is not editing: even with the whole text selected, the code must survive
    // an arrow key.
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(el->ID(), QStringLiteral("612"));
    QTest::keyClick(edit, Qt::Key_End);
    // The first typed letter drops the code and the old name with it, so the text is "x" and not
    // "Фунтx".
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(el->ID(), QString());
    EXPECT_EQ(edit->text(), QStringLiteral("x"));
    EXPECT_TRUE(edit->font().underline());
    // One event for SetID and one for the dropped code; the cursor keys raised none.
    EXPECT_EQ(events, 2);
    el->SetID(QStringLiteral("999999"));
    EXPECT_EQ(edit->text(), QStringLiteral("( Не найдено! )"));

    // Enter opens the choice filtered by the typed text; "Выбор" takes the row.
    el->SetID(QString());
    edit->setText(QStringLiteral("фун"));
    OnNextModal([](QWidget* w) {
        auto* f = qobject_cast<TK5RefValutesForm*>(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->EditSubText->text(), QStringLiteral("фун"));
        ASSERT_TRUE(WaitFor([&] { return f->ReadCount() > 0 && !f->IsOpening(); }));
        EXPECT_EQ(f->Table()->RecordCount(), 1);
        f->ActionSelect->trigger();
    }, "TK5RefValutesForm");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(el->ID(), QStringLiteral("612"));
    // A single choice also counts as a selection of one row, so code that reads the multiple
    // selection finds it too.
    EXPECT_EQ(el->MultiSelectIDCount(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("Фунт"));
    // "Без выбора" clears the code.
    OnNextModal([](QWidget* w) { qobject_cast<Tk5RefForm*>(w)->ActionNOVibor->trigger(); }, "TK5RefValutesForm");
    // The button opens the same window as Enter. The code 612 is still set at this point, so an
    // empty ID shows that "Без выбора" replaced it.
    edit->ClickButton();
    EXPECT_EQ(el->ID(), QString());

    // Enter passes on when the binding does not use it.
    auto* plain = new TznComboEdit(&host);
    // The last argument switches off the use of Enter for this binding.
    InitComboEdit(plain, &Tk5RefElementValutes::staticMetaObject, QString(), {}, {}, false);
    bool opened = false;
    QTimer* watch = OnNextModal([&](QWidget* w) {
        opened = true;
        static_cast<QDialog*>(w)->reject();
    });
    QTest::keyClick(plain, Qt::Key_Return);
    // Gives a window opened by mistake the time to appear and set the flag.
    QTest::qWait(50);
    EXPECT_FALSE(opened);
    // No dialog came, so the answer is still waiting. Left alive, it would reject the next dialog
    // of the test and write to opened.
    delete watch;

    // A select window of another element class is not shown.
    class TWrongClass : public Tk5RefElementValutes {
    public:
        QString GetSelectFormClass() override { return QStringLiteral("TEnumsForm"); }
    } wrong;
    EXPECT_FALSE(wrong.SelectDialog());
    Tk5RefElementGoodsMiss miss;
    EXPECT_FALSE(miss.SelectDialog());
}

TEST_F(RefWindowsTest, MergeWindowAndSearchHistory) {
    Exec(QStringLiteral("insert into valuta (id, name) values (701, 'Лира')"));
    Exec(QStringLiteral("insert into valuta (id, name) values (702, 'Лира турецкая')"));
    Tk5RefElementValutes el;
    TJoinIDsForm j(&el);
    // The name is looked up as soon as the code is set, without leaving the field.
    j.EditID->setText(QStringLiteral("701"));
    EXPECT_EQ(j.EditName->text(), QStringLiteral("Лира"));
    // Both refusals come before any data is touched: first no target code at all, then a code that
    // is not in the table.
    for (auto [code, message] : {std::pair{"", "Не указан код, с которым нужно будет объединять"},
                                 std::pair{"123456", "Указанный код не существует"}}) {
        j.EditNewID->setText(QString::fromLatin1(code));
        QString texts;
        OnNextModal([&](QWidget* w) {
            // The message is gone once TryJoin returns, so its label texts are gathered while it
            // is open.
            for (QLabel* l : w->findChildren<QLabel*>()) texts += l->text() + u'|';
            w->close();
        });
        EXPECT_FALSE(j.TryJoin());
        EXPECT_TRUE(texts.contains(QString::fromUtf8(message))) << code << ": " << texts.toStdString();
    }
    j.EditNewID->setText(QStringLiteral("702"));
    EXPECT_EQ(j.EditNewName->text(), QStringLiteral("Лира турецкая"));
    EXPECT_TRUE(j.TryJoin());
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta where id = 701")).ToInt(), 0);
    // After the merge the element points to the code that remains, since its old one no longer
    // exists.
    EXPECT_EQ(el.ID(), QStringLiteral("702"));

    // The search window follows the open directory window.
    auto* f = OpenWindow<TK5RefValutesForm>("TK5RefValutesForm");
    TAdvFindForm* find = ShowAdvFindForm();
    find->EditText->setCurrentText(QStringLiteral("турец"));
    find->Find();
    // The search took its table from the directory window opened just before, not from an
    // argument.
    EXPECT_EQ(find->TableName, QStringLiteral("VALUTA"));
    EXPECT_EQ(find->Grid->DataSet()->RecordCount(), 1);
    // Moves the directory window to the row found by the search, which the next check reads from f
    // and not from the search grid.
    EXPECT_TRUE(find->Follow());
    EXPECT_EQ(FieldOf(f, "ID"), QStringLiteral("702"));
    EXPECT_EQ(find->History().value(0), QStringLiteral("турец"));
    find->close();
    f->close();

    // The history: 20 lines at most, newest first; a damaged file gives none.
    const QString file = m_dir.filePath(QStringLiteral("FindOptions.ini"));
    QStringList h;
    // Builds 21 lines with the newest, number 20, in front. One has to go on saving, and it is the
    // oldest, number 0, so the list read back ends with number 1.
    for (int i = 0; i < 21; ++i) h.prepend(QStringLiteral("текст %1").arg(i));
    SaveFindHistory(file, h);
    const QStringList back = LoadFindHistory(file);
    ASSERT_EQ(back.size(), 20);
    EXPECT_EQ(back.first(), QStringLiteral("текст 20"));
    EXPECT_EQ(back.last(), QStringLiteral("текст 1"));
    QFile bad(file);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The length is given because the data contain a zero byte, at which a plain C string would
    // end.
    bad.write(QByteArray("\xff\xfe\x00garbage", 10));
    bad.close();
    EXPECT_TRUE(LoadFindHistory(file).isEmpty());
}

TEST_F(RefWindowsTest, RowRefreshFilterActionsAndRights) {
    Exec(QStringLiteral("insert into countries (id, name, isdisabled) values (801, 'Гренландия', 0)"));
    Exec(QStringLiteral("insert into countries (id, name, isdisabled) values (802, 'Гренада', 1)"));
    auto* f = OpenWindow<tk5RefCountriesForm>("tk5RefCountriesForm");
    // The list has ISDISABLED but not ISLIVENEED: the actions of the missing field are hidden.
    EXPECT_TRUE(f->FindFilterMenuItem(QStringLiteral("FilterIsDISABLEDNOT"))->isVisible());
    EXPECT_FALSE(f->FindFilterMenuItem(QStringLiteral("FilterIsLiveNeed"))->isVisible());
    EXPECT_FALSE(f->FindFilterMenuItem(QStringLiteral("FilterIsLiveNeedNot"))->isVisible());
    // The element's default action is checked: the disabled country is left out.
    EXPECT_TRUE(f->FindFilterMenuItem(QStringLiteral("FilterIsDISABLEDNOT"))->isChecked());
    EXPECT_TRUE(f->ActionFilterButton->isChecked());
    f->EditSubText->setText(QStringLiteral("грен"));
    // Both names begin with "грен"; only the default action on disabled rows keeps 802 out, so a
    // single row shows that the two filters work together.
    EXPECT_TRUE(WaitFor([&] { return f->Table()->RecordCount() == 1; }));
    EXPECT_EQ(FieldOf(f, "NAME"), QStringLiteral("Гренландия"));
    // A row changed so that it leaves the filter goes from the list without a full read.
    const int reads = f->ReadCount();
    Exec(QStringLiteral("update countries set isdisabled = 1 where id = 801"));
    // Reads one row again under the current filter. 801 is now disabled and no longer fits, so it
    // is taken out of the list; the unchanged ReadCount shows that the rest was not read.
    f->RefreshRecord(QStringLiteral("801"));
    EXPECT_EQ(f->Table()->RecordCount(), 0);
    EXPECT_EQ(f->ReadCount(), reads);
    // The certification bodies have no table of external codes: no action to clear them.
    auto* s = OpenWindow<tK5RefSertifForm>("tK5RefSertifForm");
    EXPECT_FALSE(s->ActionClearExternalCodes->isVisible());
    f->close();
    s->close();

    // Curators: editing follows the right.
    SetAccessRightCheck([](const QString& key) { return key != QLatin1String("REF:CURATORS:EDIT"); });
    auto* c = OpenWindow<tk5RefCuratorsForm>("tk5RefCuratorsForm");
    EXPECT_FALSE(c->ActionAdd->isVisible());
    EXPECT_FALSE(c->ActionUpdate->isEnabled());
    c->close();
    SetAccessRightCheck([](const QString&) { return true; });
    auto* c2 = OpenWindow<tk5RefCuratorsForm>("tk5RefCuratorsForm");
    EXPECT_TRUE(c2->ActionAdd->isVisible());
    OnNextModal([](QWidget* w) {
        Fill(w, QStringLiteral("NAME"), QStringLiteral("Петров П.П."));
        static_cast<QDialog*>(w)->accept();
    }, "TRefEditForm");
    c2->ActionAdd->trigger();
    // The form was given just a name. The window itself has to mark the new row of orgs as a
    // curator, or the row would be missing from its own list.
    EXPECT_EQ(One(QStringLiteral("select is_curator from orgs where name = 'Петров П.П.'")).ToInt(), 1);
    EXPECT_EQ(FieldOf(c2, "NAME"), QStringLiteral("Петров П.П."));
    c2->close();

    // "Выбор" on an empty list keeps the dialog open with no code; the dialog keeps its own layout variant.
    Tk5RefElementCountries el;
    // A text that fits no country, so that the dialog opens with an empty list.
    el.SetFilterString(QStringLiteral("нет такой страны"));
    bool stayed = false;
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<tk5RefCountriesForm*>(w);
        ASSERT_TRUE(WaitFor([&] { return d->ReadCount() > 0 && !d->IsOpening(); }));
        EXPECT_EQ(d->Grid->Saver()->ThVariant, QStringLiteral("COUNTRIES.dialog"));
        // Waits again, because the filter may take effect only after the first read.
        EXPECT_TRUE(WaitFor([&] { return d->Table()->IsEmpty(); }));
        d->ActionSelect->trigger();
        stayed = d->isVisible();
        // Select was refused, so the dialog has to be ended by cancelling; SelectDialog then
        // returns false and the ID stays empty.
        d->ActionCancel->trigger();
    }, "tk5RefCountriesForm");
    EXPECT_FALSE(el.SelectDialog());
    EXPECT_TRUE(stayed);
    EXPECT_EQ(el.ID(), QString());
}

TEST_F(RefWindowsTest, OrganisationsCardAccountsAndFilters) {
    Exec(QStringLiteral("insert into countries (id, name) values (601, 'Россия')"));
    Exec(QStringLiteral("insert into countries (id, name) values (602, 'Германия')"));
    // Each city belongs to a different country, which the card test uses to see the two fields
    // correct each other.
    Exec(QStringLiteral("insert into cities (id, name, id_countries) values (701, 'Москва', 601)"));
    Exec(QStringLiteral("insert into cities (id, name, id_countries) values (702, 'Берлин', 602)"));
    Exec(QStringLiteral("insert into banks (id, name, bik, corr_account) values (801, 'Сбербанк', '044525225', "
                        "'30101810400000000225')"));
    Exec(QStringLiteral("insert into orgs (id, name, inn, is_storage) values (1001, 'Аптека №1 — склад', '7701000001', 1)"));
    Exec(QStringLiteral("insert into orgs (id, name, inn, is_in_orgs, mdlp_client_secret) values (1002, 'ООО «Протек»', "
                        "'7724053916', 1, 's3cret')"));
    // Replaces the caption of the IS_OUT_ORGS box; it has to be stored before the card is opened.
    Exec(QStringLiteral("insert into db_vars_extended (name, fvalue) values ('ORGS_IS_OUT_ORGS_NAME', 'Клиент')"));
    auto* f = OpenWindow<tK5RefOrgsForm>("tK5RefOrgsForm");
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Организации"));
    // Only a lower bound, as other tests of the suite add rows to orgs as well.
    EXPECT_GE(f->Table()->RecordCount(), 2);
    // The MDLP client secret is never read into the list.
    EXPECT_EQ(f->Table()->FindField(QStringLiteral("MDLP_CLIENT_SECRET")), nullptr);
    EXPECT_NE(f->Table()->FindField(QStringLiteral("NAME_ORG_TYPE")), nullptr);

    // INN filter, and the filter string carries it.
    f->EditINN->setText(QStringLiteral("77240"));
    ASSERT_TRUE(WaitFor([&] { return f->Table()->RecordCount() == 1 && !f->IsOpening(); }));
    EXPECT_EQ(FieldOf(f, "ID"), QStringLiteral("1002"));
    // The INN is the last line of the filter string, after the parts shared with other windows.
    EXPECT_TRUE(f->GetFilterString().endsWith(QStringLiteral("\r\n77240")));
    f->EditINN->clear();
    ASSERT_TRUE(WaitFor([&] { return f->Table()->RecordCount() >= 2 && !f->IsOpening(); }));

    // The card: a bad SYS_ID keeps the form open with the input; city and country follow each other.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1001")));
    f->Grid->setFocus();
    int shown = 0;
    QString cityAfterCountry, countryAfterCity;
    // Runs twice: the first pass enters a wrong SYS_ID along with good values, the second finds
    // them kept and corrects only the SYS_ID.
    std::function<void(QWidget*)> card = [&](QWidget* w) {
        ++shown;
        auto* form = qobject_cast<TEditOrgsForm*>(w);
        ASSERT_NE(form, nullptr);
        if (shown == 1) {
            EXPECT_EQ(qobject_cast<QCheckBox*>(form->Control(QStringLiteral("IS_OUT_ORGS")))->text(), QStringLiteral("Клиент"));
            EXPECT_TRUE(form->OkButton()->isEnabled());
            EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("EditPAY_PERIOD_W"))->text(), QString());
            EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("EditFIRST_NACEN_TYPE"))->currentIndex(), 0);
            Fill(w, QStringLiteral("MDLP_SYS_ID"), QStringLiteral("abc"));
            Fill(w, QStringLiteral("MDLP_STORAGE_ID"), QStringLiteral("123"));
            Fill(w, QStringLiteral("FIRST_NACEN_TYPE"), QStringLiteral("3"));
            // A zero period is stored as null, whereas 30 below is stored as a number.
            Fill(w, QStringLiteral("PAY_PERIOD_W"), QStringLiteral("0"));
            Fill(w, QStringLiteral("PAY_PERIOD_S"), QStringLiteral("30"));
            TznRefElement* city = GetElement(form->Control(QStringLiteral("ID_CITIES")));
            TznRefElement* country = GetElement(form->Control(QStringLiteral("ID_COUNTRIES")));
            // City 702 sets its country, 602. Changing the country to 601 then clears the city,
            // since 702 is not in it. City 701 belongs to 601, so the pair saved at the end is
            // 701/601.
            city->SetID(QStringLiteral("702"));
            countryAfterCity = country->ID();
            country->SetID(QStringLiteral("601"));
            cityAfterCountry = city->ID();
            city->SetID(QStringLiteral("701"));
            // Unlike the account form further down, this card closes and is opened anew after a
            // refusal, so the answer for the second opening is queued before accept.
            OnNextModal(card, "TEditOrgsForm");
            form->accept();
        } else {
            EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("EditMDLP_SYS_ID"))->text(), QStringLiteral("abc"));
            Fill(w, QStringLiteral("MDLP_SYS_ID"), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
            form->accept();
        }
    };
    OnNextModal(card, "TEditOrgsForm");
    f->ActionUpdate->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(countryAfterCity, QStringLiteral("602"));
    EXPECT_EQ(cityAfterCountry, QString());
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Неверный формат SYS_ID (должен быть корректный UUID)")))
        << g_alerts.join(u'\n').toStdString();
    // The typed "123" is filled up with zeros on the left to 14 characters.
    EXPECT_EQ(One(QStringLiteral("select mdlp_storage_id from orgs where id = 1001")).ToString(),
              QStringLiteral("00000000000123"));
    EXPECT_EQ(One(QStringLiteral("select mdlp_sys_id from orgs where id = 1001")).ToString(),
              QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    // Joining with || gives null if either part is null, so one comparison checks both columns.
    EXPECT_EQ(One(QStringLiteral("select id_cities || '/' || id_countries from orgs where id = 1001")).ToString(),
              QStringLiteral("701/601"));
    EXPECT_EQ(One(QStringLiteral("select first_nacen_type from orgs where id = 1001")).ToInt(), 2);
    EXPECT_TRUE(One(QStringLiteral("select pay_period_w from orgs where id = 1001")).IsNull());
    EXPECT_EQ(One(QStringLiteral("select pay_period_s from orgs where id = 1001")).ToInt(), 30);
    // The secret of another row is untouched by the list and the card.
    EXPECT_EQ(One(QStringLiteral("select mdlp_client_secret from orgs where id = 1002")).ToString(), QStringLiteral("s3cret"));

    // An account: refused without a bank, the bank's BIK shown once chosen.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1001")));
    g_alerts.clear();
    QString bik;
    bool stayedOpen = false;
    OnNextModal([&](QWidget* w) {
        auto* form = qobject_cast<TEditOrg_ACCForm*>(w);
        ASSERT_NE(form, nullptr);
        Fill(w, QStringLiteral("ACCOUNT"), QStringLiteral("40702810000000001001"));
        // The bank is missing, so this accept is refused and the same form stays open; no second
        // answer has to be queued.
        form->accept();
        stayedOpen = form->isVisible();
        GetElement(form->Control(QStringLiteral("ID_BANKS")))->SetID(QStringLiteral("801"));
        // Choosing the bank fills its BIK at once, before anything is saved.
        bik = form->findChild<QLineEdit*>(QStringLiteral("EditBIK"))->text();
        form->accept();
    }, "TEditOrg_ACCForm");
    f->GridDetail->setFocus();
    QApplication::processEvents();
    f->ActionAdd->trigger();
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Необходимо указать банк")));
    EXPECT_EQ(bik, QStringLiteral("044525225"));
    // The ID is generated, so it is read from the table and compared later with the stored default
    // account.
    const Variant acc = One(QStringLiteral("select id from orgs_accounts where id_orgs = 1001"));
    ASSERT_FALSE(acc.IsNull());
    ASSERT_EQ(f->TableDetail()->RecordCount(), 1);
    EXPECT_EQ(f->TableDetail()->FieldByName(QStringLiteral("NAME_BANK"))->AsString(), QStringLiteral("Сбербанк"));

    // The default account: stored, and drawn bold.
    f->SetDefaultAccount();
    EXPECT_EQ(One(QStringLiteral("select id_account_default from orgs where id = 1001")).ToInt64(), acc.ToInt64());
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1001")));
    // Lets the lower grid follow the row found above before its cell event is called by hand.
    QApplication::processEvents();
    TCellFont font;
    TColor bg = clWindow;
    f->GridDetail->OnGetCellParams(f->GridDetail, f->TableDetail()->FieldByName(QStringLiteral("ACCOUNT")), font, bg, false);
    EXPECT_TRUE(font.Font.bold());
    // Choosing the organisation makes its default account current.
    tk5RefElementOrgs el;
    el.SetID(QStringLiteral("1001"));
    EXPECT_EQ(el.IDDetail(), acc.ToString());

    // Without the card and edit rights the card is refused; without the telephone right its field is locked.
    SetAccessRightCheck([](const QString& key) { return !key.startsWith(QLatin1String("REF:ORGS:")); });
    g_alerts.clear();
    f->Grid->setFocus();
    f->DoUpdate();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Нет доступа к карточкам контрагента данной группе пользователей")));
    // Refuses only two keys, so the card opens for reading, with its OK button and the telephone
    // field disabled.
    SetAccessRightCheck([](const QString& key) { return key != QLatin1String("REF:ORGS:EDIT:TELEPHONE") &&
                                                        key != QLatin1String("REF:ORGS:EDIT"); });
    // Both start as true, so a false can only have been read from the form.
    bool okEnabled = true, phoneEnabled = true;
    g_alerts.clear();
    // A known value to compare with: the attempt to save "222" must leave it as it is.
    Exec(QStringLiteral("update orgs set telephone = '111' where id = 1001"));
    OnNextModal([&](QWidget* w) {
        auto* form = qobject_cast<TEditOrgsForm*>(w);
        okEnabled = form->OkButton()->isEnabled();
        phoneEnabled = form->findChild<QLineEdit*>(QStringLiteral("EditTELEPHONE"))->isEnabled();
        // Saving is refused even when the dialog is accepted some other way; the form comes back.
        Fill(w, QStringLiteral("TELEPHONE"), QStringLiteral("222"));
        // The refused save brings the card back, and this answer ends it. It is queued before
        // accept for that reason.
        OnNextModal([](QWidget* again) { static_cast<QDialog*>(again)->reject(); }, "TEditOrgsForm");
        form->accept();
    }, "TEditOrgsForm");
    f->DoUpdate();
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(phoneEnabled);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Нет доступа к редактированию элементов справочника контрагентов")));
    EXPECT_EQ(One(QStringLiteral("select telephone from orgs where id = 1001")).ToString(), QStringLiteral("111"));
    // Deleting is refused without its right, before anything is asked.
    SetAccessRightCheck([](const QString& key) { return key != QLatin1String("REF:ORGS:DELETE"); });
    g_alerts.clear();
    // Called without a queued answer: the right is checked before the question, so no dialog may
    // appear and the refusal is the only alert.
    f->DoDelete();
    EXPECT_EQ(g_alerts.size(), 1);
    EXPECT_EQ(One(QStringLiteral("select count(*) from orgs where id = 1001")).ToInt(), 1);
    // Grants all rights again, so that the refusal does not reach the part below.
    SetAccessRightCheck([](const QString&) { return true; });
    f->close();

    // Not registered in MDLP but with a storage ID: accepted only when the user confirms.
    for (bool confirm : {false, true}) {
        TEditOrgsForm card(nullptr);
        qobject_cast<QCheckBox*>(card.Control(QStringLiteral("MDLP_NOTREGISTERED")))->setChecked(true);
        Fill(&card, QStringLiteral("MDLP_STORAGE_ID"), QStringLiteral("5"));
        QString question;
        OnNextModal([&](QWidget* c) {
            auto* box = qobject_cast<TConfirmForm1*>(c);
            question = box->LabelText->text();
            (confirm ? box->BtnOk : box->BtnNo)->click();
        }, "TConfirmForm1");
        card.accept();
        EXPECT_TRUE(question.contains(QStringLiteral("и одновременно указан адрес Storage_ID МДЛП"))) << question.toStdString();
        // Answering "no" leaves accept without effect, so the result is still Rejected, the value
        // a dialog starts with.
        EXPECT_EQ(card.result(), confirm ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }
}

// A search text longer than the searched column is refused in Russian,
// naming the field, never with the engine's text.
TEST_F(RefWindowsTest, SearchTextLongerThanTheColumnAndAnEmptyResult) {
    auto* f = OpenWindow<TK5RefValutesForm>("TK5RefValutesForm");
    ASSERT_TRUE(WaitFor([&] { return f->ReadCount() > 0 && !f->IsOpening(); }));
    // Reads the declared length of the column, in characters, from the system tables of the
    // database, so the test follows a change of the schema.
    const int length = One(QStringLiteral("select f.rdb$character_length from rdb$relation_fields rf join rdb$fields f on "
                                          "f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = 'VALUTA' and "
                                          "rf.rdb$field_name = 'NAME'")).ToInt();
    ASSERT_GT(length, 2);
    g_alerts.clear();
    // One letter less than the column holds, so the text alone would fit; the two "%" make it one
    // too long. With a column of 100 that is 99 letters and a pattern of 101.
    f->EditSubText->setText(QString(length - 1, u'Я'));  // with "%" at both ends it cannot be bound
    ASSERT_TRUE(WaitFor([&] { return !g_alerts.isEmpty() && !f->IsOpening(); }));
    // The message counts what the user typed, length - 1, and not the pattern with its added
    // signs.
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Поле \"Наименование\": введено %1 символов").arg(length - 1)))
        << g_alerts.join(u'\n').toStdString();
    EXPECT_FALSE(g_alerts.join(u'\n').contains(QStringLiteral("truncation"))) << g_alerts.join(u'\n').toStdString();
}
