// The receipt window's register commands and the till utilities on the demo
// shop, with a recording register script.
#include "cash/CashModule.h"
#include "cash/CashRegister.h"
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/CashForm.h"
#include "cash/gui/CashPayDialogs.h"
#include "cash/gui/CashPrintForms.h"
#include "datamodule/LookupSql.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "refbooks/gui/ComboEdit.h"
#include <QComboBox>
#include "cash/gui/CashRegisterForms.h"
#include "scripting/MyFastScript.h"
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Opens the real till window and its dialogs over a small register script, then reads the script's
// Log variable to see which commands arrived. SetUp writes the script to a file, names it in the
// settings and installs those settings for the whole application. The loaded script is shared by
// the process and keeps its variables, so it is dropped before and after each test. TearDown
// removes the utilities window and the installed settings before the base fixture takes its own
// objects down.
class CashRegisterWindowTest : public CashDMWindowTest {
protected:
    void SetUp() override
    {
        CashDMWindowTest::SetUp();
        RegisterCashModule();
        RegisterCashForms();
        const QString path = dir.filePath(QStringLiteral("register.pas"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Commands append to Log, so it also shows their order. FailNext clears itself before
        // raising the error, which makes exactly one print fail and lets the next one through.
        // CASH_Execute logs only prepayments, in hundredths, so the text holds no decimal
        // separator. The report gives three names but two values on purpose.
        f.write("var Log: string; ResultRegisterListNames, ResultRegisterListValues: TStrings;\n"
                "procedure CASH_XReport; begin Log := Log + 'x;'; end;\n"
                "procedure CASH_OpenDrawer; begin Log := Log + 'drawer;'; end;\n"
                "var Summary: Currency; VarIsPrePayment: Boolean; FailNext: Boolean;\n"
                "procedure CASH_Execute; begin if FailNext then begin FailNext := False; raise Exception.Create('нет бумаги'); end;\n"
                "  if VarIsPrePayment then Log := Log + 'prepay ' + FormatFloat('0', Summary * 100) + ';'; end;\n"
                "procedure Cash_RegistersReport; begin\n"
                "  ResultRegisterListNames.Add('Продажи'); ResultRegisterListNames.Add('Возвраты'); ResultRegisterListNames.Add('Лишнее');\n"
                "  ResultRegisterListValues.Add('10,00'); ResultRegisterListValues.Add('0,00'); end;\n"
                "begin Log := ''; end.\n");
        // Closing writes the buffered text to disk before the script can be loaded from the file.
        f.close();
        local->SetCashScriptName(path);
        local->WriteBool(QStringLiteral("TCashForm"), QStringLiteral("CheckNotKassa"), false);
        SetAppIniFile(local.get());
        // Comes after the name is set, so that the next use of the script loads this file and not
        // one left by an earlier test.
        ResetCashScript();
    }
    void TearDown() override
    {
        // The utilities window is a single shared instance not owned by a test. Deleting null is
        // harmless when a test never opened it.
        delete TCashUtilsForm::Instance();
        ResetCashScript();
        SetAppIniFile(nullptr);
        CashDMWindowTest::TearDown();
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
    // A second F11 must return the existing window.
    EXPECT_EQ(TCashUtilsForm::Instance(), utils);
    // Counts the windows themselves, since the instance pointer alone would not reveal a stray
    // second one. Each match adds 1.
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
    // Log held "x;drawer;" before. It is empty now because the script was released and its main
    // block ran again on this call.
    EXPECT_EQ(GetCashScript()->GetVariable(QStringLiteral("Log")).ToString(), QString());  // loaded afresh
}

TEST_F(CashRegisterWindowTest, ClientPaymentIsSavedOnlyAfterTheRegisterPrintedIt)
{
    TCashForm form(nullptr, DB(), ini.get(), local.get());
    const int64_t cc1 = LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'CC1'"));
    const int64_t cash = LkInt64(LkValue(DB(), nullptr, "select id from doc_reasons where code = 'CASH'"));
    const auto count = [] { return LkInt64(LkValue(DB(), nullptr, "select count(*) from in_payments")); };
    const int64_t before = count();
    // Each call builds a new dialog, fills in the sum, client and payment form, and returns what
    // the print button's handler reports.
    const auto pay = [&](double sum) {
        TCashAddMoneyClientForm d(&form, DB(), local.get());
        d.EditSumma->SetValue(sum);
        d.ClientElement->SetIDInt(cc1);
        // The explicit qlonglong fixes the type inside the variant, whatever int64_t stands for on
        // the platform.
        d.EditPayForm->setCurrentIndex(d.EditPayForm->findData(QVariant::fromValue<qlonglong>(cash)));
        return d.BtnPrintClick();
    };
    GetCashScript()->SetVariable(QStringLiteral("FailNext"), QStringLiteral("boolean"), Variant(true));
    EXPECT_FALSE(pay(99));
    EXPECT_TRUE(saw(QStringLiteral("нет бумаги")));
    // The register failed, so no payment may be recorded: the count equals the one taken at the
    // start.
    EXPECT_EQ(count(), before);
    EXPECT_TRUE(pay(250.5)) << alerts.join(QLatin1Char('\n')).toStdString();
    // 250.5 × 100 gives 25050. The failed 99 left no entry, because the error was raised before
    // the line that logs.
    EXPECT_EQ(GetCashScript()->GetVariable(QStringLiteral("Log")).ToString(), QStringLiteral("prepay 25050;"));
    EXPECT_EQ(count(), before + 1);
    // The payment just added has the highest id; deleting it leaves the demo shop's table as it
    // was.
    LkExec(DB(), nullptr, QStringLiteral("delete from in_payments where id = (select max(id) from in_payments)"));
}

TEST_F(CashRegisterWindowTest, ChequeConfirmationAndSumDialogs)
{
    // A changed total greys the two choices that would use the old cheque.
    TConfirmCreditCardChequeStringForm changed(nullptr, QStringLiteral("СЛИП 90"), true);
    EXPECT_FALSE(changed.Btn1->isEnabled());
    EXPECT_FALSE(changed.Btn2->isEnabled());
    EXPECT_TRUE(changed.Btn3->isEnabled());
    // Tests isHidden and not isVisible, because the dialog is never shown and its children would
    // count as invisible in either case.
    EXPECT_FALSE(changed.LabWARNING->isHidden());
    TConfirmCreditCardChequeStringForm same(nullptr, QStringLiteral("СЛИП 90"), false);
    EXPECT_TRUE(same.Btn1->isEnabled());
    EXPECT_TRUE(same.LabWARNING->isHidden());
    same.Btn2->click();
    // The dialog's result is the code itself: 102 is the answer with which PrintCash goes on
    // without charging again.
    EXPECT_EQ(same.result(), 102);
    // Without register device groups the register number cannot be given.
    TGetMoneyForm money;
    EXPECT_FALSE(money.EditDevice->isEnabled());
    EXPECT_EQ(money.EditSection->value(), 1);
    // The group is set before the second dialog is constructed, so the two dialogs differ only in
    // this setting.
    local->SetCashCheckDeviceGroup(0, QStringLiteral("1"));
    TGetMoneyForm withGroups;
    EXPECT_TRUE(withGroups.EditDevice->isEnabled());
}
