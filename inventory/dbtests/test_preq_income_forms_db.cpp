// The incoming requests' windows offscreen: the registry's list with totals,
// marks and the marked-only filter, the execution mark on marked rows, the
// coupled dates, the search highlight and the settings kept; the request
// window's payment term, refused date pick, status box, the commands this
// version does not have, the tool bar menu and the fixed storage of cards.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "docs_common/EmptyDateEdit.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/gui/PreqIncomeForms.h"
#include "refbooks/gui/ComboEdit.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTest>

class PreqIncomeFormsTest : public InventoryFixture {
public:
    static void SetUpTestSuite()
    {
        InventoryFixture::SetUpTestSuite();
        FillDemoIncomingRequests(DB());
    }

protected:
    static bool waitOpen(TPreqIncomeListForm* f)
    {
        WaitUntil([&] { return !(f->IsRunning() || !f->IsOpened()); });
        return f->IsOpened() && !f->IsRunning();
    }
};

TEST_F(PreqIncomeFormsTest, RegistryListsMarksFiltersAndCloses)
{
    Alerts alerts;
    auto* f = new TPreqIncomeListForm;
    EXPECT_EQ(f->EditOrder->currentIndex(), 4);
    EXPECT_EQ(f->EditMinDate->Value(), Date() - 30);
    f->Open();
    ASSERT_TRUE(waitOpen(f)) << alerts.texts.join(u'|').toStdString();
    TClientDataSet* t = f->Rows();
    EXPECT_EQ(t->RecordCount(), 3);
    EXPECT_EQ(t->FieldByName(QStringLiteral("NUMBER_DOC"))->AsString(), QStringLiteral("З-103"));
    EXPECT_TRUE(f->LabelCards->text().startsWith(QStringLiteral("Распределение (открыто/закрыто) ")));

    // Two marked, the rest filtered away; the totals follow.
    f->Marks()->SetSelectionAll(stAll);
    f->Marks()->SetIsSelected(t->FieldByName(QStringLiteral("ID"))->AsString(), false);
    f->ActionFilterMarked->setChecked(true);
    EXPECT_EQ(t->RecordCount(), 2);
    f->ActionDateClose->trigger();
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_preq where date_close = current_date")), 2);
    f->ActionFilterMarked->setChecked(false);
    EXPECT_EQ(t->RecordCount(), 3);

    // The search text only repaints: a matching row takes the SUBTEXT background.
    f->EditAdvInfo->setText(QStringLiteral("интернет"));
    t->Locate(QStringLiteral("NUMBER_DOC"), Variant(QStringLiteral("З-103")));
    TCellFont font;
    TColor bg = clWhite;
    bool hl = false;
    f->Marks()->Clear();
    f->Grid->GetCellParams(f->Grid->currentIndex().row(), 4, font, bg, hl);
    EXPECT_EQ(bg, TColor(0xF0FBFF));

    // The execution date and the period's end follow each other.
    f->EditNowDate->SetValue(EncodeDate(2026, 2, 10));
    f->EditMaxDate->SetValue(EncodeDate(2026, 2, 20));
    EXPECT_EQ(f->EditNowDate->Value(), EncodeDate(2026, 2, 20));
    f->EditNowDate->SetValue(EncodeDate(2026, 2, 5));
    EXPECT_EQ(f->EditMaxDate->Value(), EncodeDate(2026, 2, 5));

    // Commands of this version that would write nothing are disabled with their hint.
    EXPECT_FALSE(f->ActionNaklad->isEnabled());
    EXPECT_EQ(f->ActionNaklad->toolTip(), QStringLiteral("Не реализовано в этой версии программы"));
    f->DateCloseEdit->setCurrentIndex(2);
    delete f;
    EXPECT_EQ(AppIniFile()->ReadInteger(QStringLiteral("TPreqIncomeListForm"), QStringLiteral("dateclose"), 0), 2);
    AppIniFile()->WriteInteger(QStringLiteral("TPreqIncomeListForm"), QStringLiteral("dateclose"), 0);
    exec(QStringLiteral("update in_preq set date_close = null"));
}

TEST_F(PreqIncomeFormsTest, RequestWindowKeepsTermAndRefusesWhatItCannotDo)
{
    Alerts alerts;
    AppIniFile()->SetPreqUseDefaultStorage(true);
    auto* f = new TPreqIncomeForm;
    AppIniFile()->SetPreqUseDefaultStorage(false);
    EXPECT_FALSE(f->EditStorageCards->isEnabled());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Заказ"));
    // The payment term: days from the date and back.
    f->SrokEditDays->setValue(10);
    EXPECT_EQ(f->SROKEdit->Value(), Date() + 10);
    f->SROKEdit->SetValue(Date() + 3);
    EXPECT_EQ(f->SrokEditDays->value(), 3);
    f->SROKEdit->SetValue(0);
    EXPECT_EQ(f->SrokEditDays->value(), 0);
    f->SrokEditDays->setValue(0);
    EXPECT_EQ(f->SROKEdit->Value(), 0);
    // A picked date while the box holds another day goes back to today.
    f->DateEdit->SetValue(Date() - 4);
    f->DatePicked(Date() - 2);
    EXPECT_EQ(f->DateEdit->Value(), Date());
    // With no rows open the status stays "Закрыта" and "Печатать" warns.
    f->SetActiveID(num(QStringLiteral("select min(id) from in_preq")));
    f->StatusNaklad->setCurrentIndex(2);
    f->StatusPicked(2);
    EXPECT_EQ(f->StatusNaklad->currentText(), QStringLiteral("Закрыта"));
    f->BtnPrint->trigger();
    EXPECT_EQ(alerts.texts.value(0), QStringLiteral("Данные не открыты"));
    for (QAction* a : f->NotBuilt) {
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        EXPECT_EQ(a->toolTip(), QStringLiteral("Не реализовано в этой версии программы"));
    }
    f->show();
    f->FillToolBarsMenu();
    ASSERT_EQ(f->PopupMenuToolBars->actions().size(), 2);
    QAction* tools = f->PopupMenuToolBars->actions()[0];
    EXPECT_EQ(tools->text(), QStringLiteral("Инструменты"));
    EXPECT_TRUE(tools->isChecked());
    tools->trigger();
    f->FillToolBarsMenu();
    EXPECT_FALSE(f->PopupMenuToolBars->actions()[0]->isChecked());
    f->SetSortedIndex(2);
    delete f;
    EXPECT_EQ(AppIniFile()->ReadInteger(QStringLiteral("TPreqIncomeForm"), QStringLiteral("SORTEDINDEX"), 0), 2);
}
