// The sales-speed window on the demo shop: an empty start, a calculation,
// the filter, the orders, the save and the movement of the current item.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "goods/SpeedInfo.h"
#include "goods/gui/DvigNNForm.h"
#include "goods/gui/SpeedInfoForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Works through the sales-speed window and its filter dialog on a demo shop, calling the form's
// methods and sending key events. SetUp stores the storage in the settings and removes the local
// file before a form exists, because the form takes both into account when it is created. Make
// builds the form and answers its questions with yes, collecting them in asked. Tests then check
// the table, the labels, the buttons and g_alerts, and delete the form themselves.
class SpeedInfoFormTest : public GoodsWindowTest {
protected:
    void SetUp() override
    {
        GoodsWindowTest::SetUp();
        SetAppFileName(m_dir.filePath(QStringLiteral("orvcash")));
        // The window picks its storage from this setting, so it has to be written before Make is
        // called.
        m_ini->WriteInt64(QStringLiteral("TSpeedInfoForm"), QStringLiteral("Sklad"), Storage());
        QFile::remove(GetSpeedTableName(Storage()));
    }
    void TearDown() override
    {
        SetAppFileName(QString());
        GoodsWindowTest::TearDown();
    }
    static int64_t Storage() { return Int(QStringLiteral("select min(id) from orgs where is_storage = 1")); }
    // Creates the form by its class name without a parent, so the caller has to delete it. Confirm
    // is replaced so that no question waits for a user; the lambda holds this, so the form must go
    // before the fixture does.
    TSpeedInfoForm* Make()
    {
        auto* f = qobject_cast<TSpeedInfoForm*>(FindProjectFormClass(QStringLiteral("TSpeedInfoForm"))->Create(nullptr));
        f->Confirm = [this](const QString& q) {
            asked << q;
            return true;
        };
        return f;
    }
    QStringList asked;
};

// The steps build on each other: the calculation opens the table that the filter, the search, the
// order, the movement and the save then work on.
TEST_F(SpeedInfoFormTest, NoFileGivesAnEmptyListThenACalculationFillsIt)
{
    TSpeedInfoForm* f = Make();
    EXPECT_EQ(f->Storage(), Storage());
    EXPECT_FALSE(f->Table()->Active());
    // Without data only the button for a new calculation is of use, so the others must stay
    // disabled until a table is open.
    EXPECT_FALSE(f->SpButtonFilter->isEnabled());
    EXPECT_FALSE(f->SpButtonPrint->isEnabled());
    EXPECT_FALSE(f->BtnDvigNN->isEnabled());
    EXPECT_TRUE(f->SpButtonNew->isEnabled());

    f->NewCalculation();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Вы хотите сформировать новые данные по скорости продаж?")});
    ASSERT_TRUE(f->Table()->Active());
    EXPECT_TRUE(f->SpButtonFilter->isEnabled());
    const int all = f->Table()->RecordCount();
    EXPECT_EQ(f->LabRecCount->text(), QString::number(all));
    EXPECT_EQ(f->LabDays->text(), QStringLiteral("90"));

    // The filter marks the rows; every edit empty passes everything.
    TSpeedFilter name;
    // The mask is in lower case while the name starts with a capital, so the match has to ignore
    // case; the star stands for the rest of the name.
    name.Name = QStringLiteral("анальгин*");
    f->ApplyFilter(name);
    EXPECT_EQ(f->LabRecEnabled->text(), QStringLiteral("1"));
    EXPECT_TRUE(f->SpButtonFilter->isChecked());
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Анальгин табл. 500мг №20"));
    f->ApplyFilter(TSpeedFilter());
    EXPECT_EQ(f->LabRecEnabled->text(), QString::number(all));
    f->ApplyFilter(name);
    f->FilterOff();
    // Switching the filter off brings back all the rows but does not recount, which is why the
    // label below still shows 1.
    EXPECT_EQ(f->Table()->RecordCount(), all);
    EXPECT_EQ(f->LabRecEnabled->text(), QStringLiteral("1"));  // the totals stay until the next ShowSumma

    // Typing in the name column finds the first name that starts with the text.
    f->show();
    // The key events are meant for GridV2, so its page is brought to the front and the grid gets
    // the focus first.
    f->Pager->setCurrentIndex(0);
    f->GridV2->setFocus();
    // The typed text is searched in the selected column, so NAME has to be selected before the
    // letters are sent.
    f->GridV2->SetSelectedField(f->Table()->FieldByName(QStringLiteral("NAME")));
    for (QChar c : QStringLiteral("ибу")) {
        // QTest::keyClick takes key codes or Latin characters, so a Cyrillic letter is sent as a
        // hand-made event that carries it as text with Key_unknown.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(f->GridV2, &press);
    }
    EXPECT_EQ(f->SearchBuffer(), QStringLiteral("ибу"));
    EXPECT_TRUE(f->Table()->FieldByName(QStringLiteral("NAME"))->AsString().startsWith(QStringLiteral("Ибупрофен")));
    QTest::keyClick(f->GridV2, Qt::Key_Down);
    // Moving to another row ends the search, so the next letter starts a new text instead of
    // extending "ибу".
    EXPECT_TRUE(f->SearchBuffer().isEmpty());

    // "Вес" entries leave the order as it was.
    f->EditOrder->setCurrentIndex(20);
    EXPECT_EQ(f->Table()->IndexName(), QStringLiteral("IDX_FULL_COEFF_D"));
    f->EditOrder->setCurrentIndex(18);
    // Entry 20 has set this index; choosing entry 18 must not replace or clear it.
    EXPECT_EQ(f->Table()->IndexName(), QStringLiteral("IDX_FULL_COEFF_D"));

    // The movement of the current item over the calculation period.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("CODE"), Variant("0101001"), {}));
    auto* m = qobject_cast<TDvigNNForm*>(f->OpenMovement());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetIDGoods(), f->Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt());
    EXPECT_EQ(m->GetIDStorage(), Storage());
    EXPECT_EQ(m->GetMaxDate(), Date() - 1);
    // From Date() - 90 to Date() - 1 is 90 days with both ends counted, the number shown in
    // LabDays; today is left out.
    EXPECT_EQ(m->GetMinDate(), Date() - 90);
    // The movement may still be loading when OpenMovement returns, so the test waits for IsOpened
    // before it deletes the window.
    EXPECT_TRUE(WaitFor([&] { return m->IsOpened(); }, 20000));
    delete m;

    // The save, then the window writes the storage back as a 64-bit value.
    f->Save();
    EXPECT_EQ(asked.last(), QStringLiteral("Сохранить скорость продаж в списке товаров?"));
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Операция сохранения коэффициентов продаж завершена"))) << g_alerts.join(u'\n').toStdString();
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Процедура сохранения данных завершена"))) << g_alerts.join(u'\n').toStdString();
    EXPECT_GT(Int(QStringLiteral("select count(*) from goods_registries where speed > 0 and id_storage = %1").arg(Storage())), 0);
    // The storage is written when the form is destroyed, so the setting can be checked only after
    // the delete.
    delete f;
    EXPECT_EQ(m_ini->ReadInt64(QStringLiteral("TSpeedInfoForm"), QStringLiteral("Sklad"), 0), Storage());
}

TEST_F(SpeedInfoFormTest, DamagedFileIsReportedAndLeavesTheTableClosed)
{
    // The broken file must be in place before Make, because the form opens it while it is being
    // created.
    QFile file(GetSpeedTableName(Storage()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The XML breaks off inside the field list, so the file exists and begins correctly but cannot
    // be loaded. The form must report this and still come up with its table closed.
    file.write("<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS>");
    file.close();
    TSpeedInfoForm* f = Make();
    EXPECT_FALSE(f->Table()->Active());
    EXPECT_FALSE(f->SpButtonFilter->isEnabled());
    // An assert, because first() in the next check needs a list that is not empty.
    ASSERT_FALSE(g_alerts.isEmpty());
    EXPECT_TRUE(g_alerts.first().startsWith(QStringLiteral("Открытие данных|"))) << g_alerts.first().toStdString();
    delete f;
}

TEST_F(SpeedInfoFormTest, FilterDialogRefusesLettersAndEmptyEditsMeanNoBound)
{
    TConfirmFilterSpeedForm d;
    // The text is typed key by key so that each refused letter is dropped alone: "a1b2" leaves
    // "12".
    QTest::keyClicks(d.EditFilterMinKol, QStringLiteral("a1b2"));
    EXPECT_EQ(d.EditFilterMinKol->text(), QStringLiteral("12"));
    QTest::keyClicks(d.EditFilterMaxSumma, QStringLiteral("12,5x0"));
    // The comma is accepted as the decimal sign and only the x is lost; Filter() below reads the
    // text as 12.5.
    EXPECT_EQ(d.EditFilterMaxSumma->text(), QStringLiteral("12,50"));
    d.EditFilterNN->setText(QStringLiteral("Анальг?н*"));
    TSpeedFilter f = d.Filter();
    EXPECT_EQ(f.MinKol, 12);
    EXPECT_DOUBLE_EQ(f.MaxSumma, 12.5);
    // An empty edit gives the NoInt or NoDouble mark, which keeps "no bound" apart from a real
    // bound.
    EXPECT_EQ(f.MaxKol, TSpeedFilter::NoInt);
    EXPECT_EQ(f.MinSumma, TSpeedFilter::NoDouble);
    EXPECT_EQ(f.Name, QStringLiteral("Анальг?н*"));
    EXPECT_EQ(f.IDGoods, 0);
    // Shown again: the set bounds and the mask, the others empty.
    TConfirmFilterSpeedForm again;
    again.SetFilter(f);
    EXPECT_EQ(again.EditFilterMinKol->text(), QStringLiteral("12"));
    // The second dialog gets only the number 12.5, so the two decimals come from its own
    // formatting and not from the text typed before.
    EXPECT_EQ(again.EditFilterMaxSumma->text(), QStringLiteral("12,50"));
    EXPECT_TRUE(again.EditFilterMaxKol->text().isEmpty());
    EXPECT_EQ(again.EditFilterNN->text(), QStringLiteral("Анальг?н*"));
}

}  // namespace
