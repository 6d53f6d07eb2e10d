// The receipt window's register commands and the till utilities on the demo
// shop, with a recording register script.
#include "cash/CashModule.h"
#include "cash/CashRegister.h"
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/CashForm.h"
#include "cash/gui/CashRegisterForms.h"
#include "scripting/MyFastScript.h"
#include <QAction>
#include <QFile>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class CashRegisterWindowTest : public CashWindowTest {
protected:
    void SetUp() override
    {
        CashWindowTest::SetUp();
        RegisterCashModule();
        RegisterCashForms();
        const QString path = dir.filePath(QStringLiteral("register.pas"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("var Log: string; ResultRegisterListNames, ResultRegisterListValues: TStrings;\n"
                "procedure CASH_XReport; begin Log := Log + 'x;'; end;\n"
                "procedure CASH_OpenDrawer; begin Log := Log + 'drawer;'; end;\n"
                "procedure Cash_RegistersReport; begin\n"
                "  ResultRegisterListNames.Add('Продажи'); ResultRegisterListNames.Add('Возвраты'); ResultRegisterListNames.Add('Лишнее');\n"
                "  ResultRegisterListValues.Add('10,00'); ResultRegisterListValues.Add('0,00'); end;\n"
                "begin Log := ''; end.\n");
        f.close();
        local->SetCashScriptName(path);
        local->WriteBool(QStringLiteral("TCashForm"), QStringLiteral("CheckNotKassa"), false);
        SetAppIniFile(local.get());
        ResetCashScript();
    }
    void TearDown() override
    {
        delete TCashUtilsForm::Instance();
        ResetCashScript();
        SetAppIniFile(nullptr);
        CashWindowTest::TearDown();
    }
};

}  // namespace

TEST_F(CashRegisterWindowTest, ConnectedTillRunsRegisterCommandsAndOneUtilitiesWindow)
{
    TCashForm form(nullptr, DB(), ini.get(), local.get());
    form.show();
    EXPECT_EQ(form.SpButtonDoCash->toolTip(), QStringLiteral("Касса активна!"));
    EXPECT_TRUE(form.BtnCashAdv->isEnabled());
    form.Action(QStringLiteral("ActionXReport"))->trigger();
    form.Action(QStringLiteral("ActionOpenDraw"))->trigger();
    EXPECT_EQ(GetCashScript()->GetVariable(QStringLiteral("Log")).ToString(), QStringLiteral("x;drawer;"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();

    form.Action(QStringLiteral("ActionF11"))->trigger();
    TCashUtilsForm* utils = TCashUtilsForm::Instance();
    ASSERT_TRUE(utils);
    EXPECT_EQ(utils->windowTitle(), QStringLiteral("Функции ККМ"));
    form.Action(QStringLiteral("ActionF11"))->trigger();
    EXPECT_EQ(TCashUtilsForm::Instance(), utils);
    int windows = 0;
    for (QWidget* w : qApp->topLevelWidgets())
        windows += qobject_cast<TCashUtilsForm*>(w) != nullptr;
    EXPECT_EQ(windows, 1);
    // "Отчет (F3)": three names and two values make two rows.
    utils->ReportExecute();
    EXPECT_EQ(utils->Pages->currentIndex(), 1);
    ASSERT_EQ(utils->ListRegisters->topLevelItemCount(), 2);
    EXPECT_EQ(utils->ListRegisters->topLevelItem(0)->text(0), QStringLiteral("Продажи"));
    EXPECT_EQ(utils->ListRegisters->topLevelItem(1)->text(1), QStringLiteral("0,00"));
    Shot(utils, "cash_utils.png");
    // Without a user-list right only the two fixed choices, the current user chosen.
    EXPECT_GE(utils->ComboUsers->count(), 2);

    // An autonomous register releases its script and greys the extra menu.
    form.Model().CashAutonomous = true;
    form.UpdateState();
    EXPECT_FALSE(form.BtnCashAdv->isEnabled());
    EXPECT_EQ(form.SpButtonDoCash->toolTip(), QStringLiteral("Касса работает автономно либо отключена"));
    EXPECT_EQ(GetCashScript()->GetVariable(QStringLiteral("Log")).ToString(), QString());  // loaded afresh
}
