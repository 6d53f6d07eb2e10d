// The tool bars of additional-information fields on a window, built from the
// types table of incoming invoices: kept, dropped and rebuilt by document
// reason, and the values put into, read from and cleared in their editors.
#include "DocsDbFixture.h"
#include "core/DateTime.h"
#include "docs_common/AdvInfo.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolBar>

// Builds the field tool bars from a real types table and checks which bars exist, in what order,
// and what their editors hold. The suite setup stores five type rows once, four enabled and one
// disabled, and the tests share them, so a test that changes the rows must put them back. Each
// window test makes its own QMainWindow, lets CreateAdvInfoToolBars fill it, and then reaches a
// bar or its value by the id of the type row. Values pass through SetAdvInfoValue and
// GetAdvInfoValue as Variants, and AdvInfoValueToStr turns what was read into the text to store.
class AdvInfoDbTest : public DocsDbTest {
public:
    static void SetUpTestSuite()
    {
        DocsDbTest::SetUpTestSuite();
        // Rows 1 to 3 have equal id and typeid, but row 4 has typeid 0, so the numbers the tests
        // pass to the bar functions are row ids, not types.
        Exec(QStringLiteral("insert into in_invoices_adv_names (id, typeid, name, \"FORMAT\", isenabled) "
                            "values (1, 1, 'Проверено', 'Да;Нет', 1)"));
        Exec(QStringLiteral("insert into in_invoices_adv_names (id, typeid, name, \"FORMAT\", isenabled) "
                            "values (2, 2, 'Бонус', '0.00', 1)"));
        Exec(QStringLiteral("insert into in_invoices_adv_names (id, typeid, name, \"FORMAT\", isenabled) "
                            "values (3, 3, 'Оплатить до', 'dd.mm.yyyy', 1)"));
        // The one row tied to document reasons; the blank after the semicolon must not stop IN
        // from matching.
        Exec(QStringLiteral("insert into in_invoices_adv_names (id, typeid, name, isenabled, doc_reasons) "
                            "values (4, 0, 'Комментарий', 1, 'OUT; IN')"));
        // Disabled, so it counts among all types but gets no bar.
        Exec(QStringLiteral("insert into in_invoices_adv_names (id, typeid, name, isenabled) values (5, 0, 'Старое', 0)"));
    }

protected:
    // Keeps the order in which AdvInfoToolBars returns the bars, so comparing with a list checks
    // order as well as presence.
    static QStringList barNames(QMainWindow& w)
    {
        QStringList n;
        for (TAdvInfoToolBar* b : AdvInfoToolBars(&w)) n << b->objectName();
        return n;
    }
};

TEST_F(AdvInfoDbTest, LoadsTypesOfANamedTableOnly)
{
    ArrAdvInfoTypes all, enabled;
    LoadAdvInfoTypes(QStringLiteral("in_invoices_adv_names"), false, all);
    // The other letter case must find the same table, as the name is matched without regard to
    // case.
    LoadAdvInfoTypes(QStringLiteral("IN_INVOICES_ADV_NAMES"), true, enabled);
    EXPECT_EQ(all.size(), 5u);
    ASSERT_EQ(enabled.size(), 4u);
    EXPECT_EQ(enabled[0].Name, QStringLiteral("Проверено"));
    EXPECT_EQ(enabled[0].DisplayFormat, QStringLiteral("Да;Нет"));
    // Index 2 is row 3, whose typeid 3 is the date type.
    EXPECT_EQ(enabled[2].TypeID, aitDate);
    // A name that is not a table of the database never reaches a statement.
    for (const QString& bad : {QStringLiteral("no_such_table"), QStringLiteral("orgs; delete from orgs"),
                               QStringLiteral("orgs where 1=0 union select * from in_invoices_adv_names"),
                               QString()}) {
        ArrAdvInfoTypes a;
        EXPECT_THROW(LoadAdvInfoTypes(bad, false, a), Exception) << bad.toStdString();
    }
    // All six organisations are still there, so the delete carried inside the second name did not
    // run.
    EXPECT_EQ(DM()->Statements().QueryValue(QStringLiteral("select count(*) from orgs")).ToInt(), 6);
}

TEST_F(AdvInfoDbTest, BarsFollowTheEnabledTypesAndTheReason)
{
    QMainWindow w;
    // An ordinary bar of the window, which must stay out of barNames and outlive every rebuild.
    auto* main = w.addToolBar(QStringLiteral("Главная"));
    main->addAction(QStringLiteral("Сохранить"));

    // Reason 0 sets no filter, so the comment bar appears although its row lists reasons.
    CreateAdvInfoToolBars(&w, QStringLiteral("in_invoices_adv_names"), 0);
    EXPECT_EQ(barNames(w), (QStringList{QStringLiteral("advToolbar__AdvInfo__1"), QStringLiteral("advToolbar__AdvInfo__2"),
                                        QStringLiteral("advToolbar__AdvInfo__3"), QStringLiteral("advToolbar__AdvInfo__4")}));
    TAdvInfoToolBar* flag = FindAdvInfoToolBar(&w, 1);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->windowTitle(), QStringLiteral("Проверено"));
    EXPECT_EQ(flag->Tag, 1);
    EXPECT_NE(qobject_cast<QCheckBox*>(flag->Editor()), nullptr);
    EXPECT_TRUE(flag->isMovable());
    EXPECT_EQ(w.toolBarArea(flag), Qt::TopToolBarArea);
    // The name is compared without regard to case, Cyrillic included; an unknown name gives 0,
    // which is no row id here.
    EXPECT_EQ(GetAdvInfoIDByName(&w, QStringLiteral("оплатить ДО")), 3);
    EXPECT_EQ(GetAdvInfoIDByName(&w, QStringLiteral("Нет такого")), 0);

    // The reason MOVE drops the comment; the others stay with their values.
    SetAdvInfoValue(&w, 1, true);
    SetAdvInfoValue(&w, 4, QStringLiteral("срочно"));
    CreateAdvInfoToolBars(&w, QStringLiteral("in_invoices_adv_names"), 11);
    EXPECT_EQ(barNames(w).size(), 3);
    EXPECT_EQ(FindAdvInfoToolBar(&w, 1), flag);
    // The same pointer with Tag gone from 1 to 2: the second build kept this bar and marked it
    // anew, which is why its value survives.
    EXPECT_EQ(flag->Tag, 2);
    EXPECT_EQ(FindAdvInfoToolBar(&w, 4), nullptr);
    Variant v;
    GetAdvInfoValue(&w, 1, v);
    EXPECT_EQ(v.Type(), VarType::Boolean);
    EXPECT_TRUE(v.ToBool());
    // A missing bar ignores a value and gives Unassigned, stored as "".
    SetAdvInfoValue(&w, 4, QStringLiteral("потеряно"));
    // v still holds the Boolean read above, so the empty result shows that a missing bar
    // overwrites the output instead of leaving it alone.
    GetAdvInfoValue(&w, 4, v);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(AdvInfoValueToStr(v), QString());

    // Back to IN: the comment returns, empty.
    CreateAdvInfoToolBars(&w, QStringLiteral("in_invoices_adv_names"), 10);
    ASSERT_NE(FindAdvInfoToolBar(&w, 4), nullptr);
    // The text set before the drop is gone with the old bar. An existing editor without text reads
    // as Null, while the missing bar gave Empty.
    GetAdvInfoValue(&w, 4, v);
    EXPECT_TRUE(v.IsNull());

    // A table name that does not read is an alert; the bars stay.
    {
        // The load error ends inside CreateAdvInfoToolBars as one alert and does not reach the
        // caller as an exception.
        Alerts a;
        CreateAdvInfoToolBars(&w, QStringLiteral("in_invoices_adv_names x"), 0);
        ASSERT_EQ(a.texts.size(), 1);
        EXPECT_TRUE(a.texts[0].startsWith(QStringLiteral("Ошибка при загрузке дополнительных полей: ")));
        EXPECT_EQ(barNames(w).size(), 4);
    }

    // No enabled type: every bar goes, the window's own bar stays.
    Exec(QStringLiteral("update in_invoices_adv_names set isenabled = 0"));
    CreateAdvInfoToolBars(&w, QStringLiteral("in_invoices_adv_names"), 10);
    EXPECT_TRUE(barNames(w).isEmpty());
    // The field bars are QToolBars too, so a count of 1 means they have left the window by the
    // time the call returns, not merely been hidden.
    EXPECT_EQ(w.findChildren<QToolBar*>().size(), 1);
    // Puts the shared rows back, since another test expects four bars; row 5 stays disabled as it
    // was seeded.
    Exec(QStringLiteral("update in_invoices_adv_names set isenabled = 1 where id <> 5"));
}

TEST_F(AdvInfoDbTest, ValuesInTheEditors)
{
    QMainWindow w;
    CreateAdvInfoToolBars(&w, QStringLiteral("in_invoices_adv_names"), 0);
    ASSERT_EQ(AdvInfoToolBars(&w).size(), 4);
    // Put a value in, read it back, store it as text.
    struct Case {
        // The id of the type row, which also names the bar.
        int32_t type;
        Variant in;
        VarType outType;
        QString stored;
    };
    const TDateTime day = EncodeDate(2026, 3, 17);
    // An unreadable or absent value reads as false for the flag, Empty for the number, and Null
    // for the date and the text. A number 0 is still a value and is stored as "0", but day 0
    // counts as no date. The date editor drops the time: noon of 17 March 2026 comes back as
    // "17.03.2026".
    const Case cases[] = {
        {1, Variant(QStringLiteral("1")), VarType::Boolean, QStringLiteral("1")},
        {1, Variant(QStringLiteral("нет")), VarType::Boolean, QStringLiteral("0")},
        {1, Variant::Null(), VarType::Boolean, QStringLiteral("0")},
        {1, Variant(QStringLiteral("Да")), VarType::Boolean, QStringLiteral("1")},
        {2, Variant(1.25), VarType::Double, QStringLiteral("1,25")},
        {2, Variant(QStringLiteral("2,5")), VarType::Double, QStringLiteral("2,5")},
        {2, Variant(0.0), VarType::Double, QStringLiteral("0")},
        {2, Variant::Null(), VarType::Empty, QString()},
        {2, Variant(QStringLiteral("не число")), VarType::Empty, QString()},
        {3, Variant::FromDateTime(day + 0.5), VarType::DateTime, QStringLiteral("17.03.2026")},
        {3, Variant(QStringLiteral("17.03.2026")), VarType::DateTime, QStringLiteral("17.03.2026")},
        {3, Variant(QStringLiteral("2026-03-17")), VarType::DateTime, QStringLiteral("17.03.2026")},
        {3, Variant(QString()), VarType::Null, QString()},
        {3, Variant(QStringLiteral("не дата")), VarType::Null, QString()},
        {3, Variant::FromDateTime(0), VarType::Null, QString()},
        {4, Variant(QStringLiteral("текст")), VarType::String, QStringLiteral("текст")},
        {4, Variant::Null(), VarType::Null, QString()},
    };
    // One window serves all cases, so an absent value must also wipe what the case before it left:
    // Null after 0.0 has to read Empty, not 0.
    for (const Case& c : cases) {
        SetAdvInfoValue(&w, c.type, c.in);
        Variant out;
        GetAdvInfoValue(&w, c.type, out);
        EXPECT_EQ(out.Type(), c.outType) << c.type << " " << c.in.ToString().toStdString();
        EXPECT_EQ(AdvInfoValueToStr(out), c.stored) << c.type << " " << c.in.ToString().toStdString();
    }
    // The number edit shows ten decimals at most, trailing zeros trimmed.
    SetAdvInfoValue(&w, 2, 1.0 / 3);
    EXPECT_EQ(qobject_cast<QLineEdit*>(FindAdvInfoToolBar(&w, 2)->Editor())->text(), QStringLiteral("0,3333333333"));
    SetAdvInfoValue(&w, 2, 12.5);
    EXPECT_EQ(qobject_cast<QLineEdit*>(FindAdvInfoToolBar(&w, 2)->Editor())->text(), QStringLiteral("12,5"));

    // Clearing empties every editor.
    SetAdvInfoValue(&w, 1, true);
    SetAdvInfoValue(&w, 3, Variant::FromDateTime(day));
    SetAdvInfoValue(&w, 4, QStringLiteral("x"));
    ClearAdvInfoValues(&w);
    for (int32_t t : {1, 2, 3, 4}) {
        Variant out;
        GetAdvInfoValue(&w, t, out);
        // A check box has no empty state here, so a cleared flag reads false and is stored as "0".
        EXPECT_EQ(AdvInfoValueToStr(out), t == 1 ? QStringLiteral("0") : QString()) << t;
    }
    // Type ids arrive as 32-bit values: a negative one matches no bar.
    EXPECT_EQ(FindAdvInfoToolBar(&w, -1), nullptr);
}
