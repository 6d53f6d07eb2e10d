// Printing a receipt on the demo shop with recording register and card
// scripts: one receipt per reason, the card payment in one or two steps, the
// pending bank cheque kept across a failure and a restart.
#include "cash/CashModel.h"
#include "cash/CashPrint.h"
#include "cash/dbtests/CashRegisterTestShop.h"
#include "core/DateTime.h"
#include "datamodule/LookupSql.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include <QDir>
#include <QFile>
#include "core/StringList.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>


namespace {
// Puts rows into the cash model, calls PrintCash and compares its result with what the register
// and card scripts recorded. Failures are prepared beforehand by setting variables in the loaded
// scripts, and the cashier's answer comes from the ConfirmCheque callback in env. A payment whose
// receipt failed to print lives on in CashPrintState, which the next PrintCash call consults
// before charging. Loaded scripts keep their variables and logs between calls, so a test that
// needs fresh ones resets them first.
class PrintCashTest : public CashRegisterShopTest {};
}  // namespace

TEST_F(PrintCashTest, TwoReasonsPrintTwoReceiptsAfterTheDelay)
{
    local->SetCashPrintDelay(2);
    addRow(100, 1, reason("CASH"));
    addRow(30, 2, reason("CASHBN"));
    addRow(10, 1, reason("CASH"));
    const TCashPrintResult r = PrintCash(*model, env);
    ASSERT_TRUE(r.Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    // Stops the test on a wrong size, because the second element is read by index below.
    ASSERT_EQ(r.Printed.size(), 2u);
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
    // Each entry is the total and the number of rows: 100 × 1 + 10 × 1 gives 110 from two rows,
    // and 30 × 2 gives 60 from one. The rows of one reason are joined although another reason
    // stands between them.
    EXPECT_TRUE(registerLog().contains(QStringLiteral("110/2;"))) << registerLog().toStdString();
    EXPECT_TRUE(registerLog().contains(QStringLiteral("60/1;"))) << registerLog().toStdString();
    // The setting of 2 arrives as 2000, and only once for two receipts.
    EXPECT_EQ(delays, QList<int>{2000});
    EXPECT_EQ(r.Printed[1].Answers.SignDocFN, QStringLiteral("FP2"));
    // Splitting by reason must leave no trace: the table comes back unfiltered, with all three
    // rows.
    EXPECT_FALSE(model->TaThis.Filtered());
    EXPECT_EQ(model->TaThis.RecordCount(), 3);
    // Both groups' answers reach the closing log.
    EXPECT_EQ(logged.filter(QStringLiteral("Напечатан чек")).size(), 2);

    // The empty register is refused.
    model->DisableBeforePost();
    while (!model->TaThis.IsEmpty()) {
        model->TaThis.First();
        model->TaThis.Delete();
    }
    model->EnableBeforePost();
    const TCashPrintResult empty = PrintCash(*model, env);
    EXPECT_FALSE(empty.Result);
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("Попытка сохранить пустой чек с нулевой суммой. Операция невозможна.")));
    // A receipt whose total is below zero (a row put in past the till's checks) names that cause.
    addRow(100, -1, reason("CASH"));
    const TCashPrintResult negative = PrintCash(*model, env);
    EXPECT_FALSE(negative.Result);
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("Сумма чека меньше нуля. Операция невозможна: возврат товара "
                                                              "оформляется через \"Касса -> Чек возврата товара\".")))
        << dialogs.Alerts.last().toStdString();
    EXPECT_FALSE(dialogs.Alerts.last().contains(QStringLiteral("пустой чек")));
    // The count is still 2, so neither refused receipt reached the register.
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
    model->DisableBeforePost();
    model->TaThis.First();
    model->TaThis.Delete();
    model->EnableBeforePost();

    // An autonomous register prints nothing.
    addRow(5, 1);
    model->CashAutonomous = true;
    EXPECT_FALSE(PrintCash(*model, env).Result);
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
}

TEST_F(PrintCashTest, FixedReasonSwitchedOffPrintsAllRowsOnce)
{
    local->SetRTLCreditCardScript(QString());  // "Бк" without a terminal
    // The rows below carry the same two reasons that gave two receipts in the test above; with
    // this switch they go out together.
    ini->SetDisableFixDocReasonFor(QStringLiteral("BN1"), QString(), true);
    addRow(100, 1, reason("CASH"));
    addRow(30, 1, reason("CASHBN"));
    payByCard();
    const TCashPrintResult r = PrintCash(*model, env);
    ASSERT_TRUE(r.Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.Printed.size(), 1u);
    // 100 + 30 in two rows makes one receipt of 130.
    EXPECT_EQ(registerLog(), QStringLiteral("130/2;"));
}

TEST_F(PrintCashTest, TwoStepCardPaymentCommitsAfterTheRegister)
{
    addRow(100, 1);
    payByCard();
    // The variable is set in the loaded script, the same instance PrintCash uses afterwards, so it
    // must not be reset in between.
    GetCreditCardScript()->SetVariable(QStringLiteral("TwoSteps"), QStringLiteral("boolean"), Variant(true));
    const TCashPrintResult r = PrintCash(*model, env);
    ASSERT_TRUE(r.Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(cardLog(), QStringLiteral("pay 100;commit;"));
    EXPECT_EQ(registerLog(), QStringLiteral("100/1;"));
    // Once the payment is committed and the receipt printed, no cheque may stay pending, or the
    // next sale would offer it again.
    EXPECT_FALSE(CashPrintState(*model).HasPendingCheque());
    EXPECT_EQ(model->AddInfo, QStringLiteral("****1234:МИР:T1::"));
}

TEST_F(PrintCashTest, OneStepPaymentThenRegisterFailureKeepsTheChequeAcrossARestart)
{
    addRow(100, 1);
    payByCard();
    // The register will fail after the card has already been charged, which is the case the
    // pending cheque exists for.
    GetCashScript()->SetVariable(QStringLiteral("FailNext"), QStringLiteral("boolean"), Variant(true));
    TCashPrintResult r = PrintCash(*model, env);
    EXPECT_FALSE(r.Result);
    EXPECT_TRUE(dialogs.Alerts.last().startsWith(QStringLiteral("Ошибка при печати чека | ")));
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("нет бумаги")));
    // The payment went through but no commit followed, so the cheque has to be remembered.
    EXPECT_EQ(cardLog(), QStringLiteral("pay 100;"));
    ASSERT_TRUE(CashPrintState(*model).HasPendingCheque());

    // The program is killed and started again: the state file still holds the cheque.
    model.reset();
    ForgetCashPrintStates();
    ResetCashScript();
    ResetCreditCardScript();
    newModel();
    payByCard();
    ASSERT_TRUE(CashPrintState(*model).HasPendingCheque());
    EXPECT_EQ(CashPrintState(*model).PendingCheque, QStringLiteral("СЛИП 100"));
    QStringList offered;
    // Starts as true so that the false expected below proves the callback ran and was told that
    // the total is the same.
    bool changed = true;
    env.ConfirmCheque = [&](const QString& cheque, bool sumChanged) {
        offered << cheque;
        changed = sumChanged;
        return 102;  // go on without charging again
    };
    r = PrintCash(*model, env);
    ASSERT_TRUE(r.Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(offered, QStringList{QStringLiteral("СЛИП 100")});
    EXPECT_FALSE(changed);
    // The card script was loaded afresh, so its log starts empty; a second charge would show up
    // here as "pay 100;".
    EXPECT_EQ(cardLog(), QStringLiteral("commit;"));  // not charged again after the restart
    EXPECT_EQ(registerLog(), QStringLiteral("100/1;"));
    EXPECT_FALSE(CashPrintState(*model).HasPendingCheque());
}

TEST_F(PrintCashTest, ChangedTotalOffersOnlyANewChargeAndMissingNumbersStop)
{
    addRow(100, 1);
    payByCard();
    // Plants a pending cheque for 90 against a receipt of 100, which makes the totals differ
    // without a failed print first.
    CashPrintState(*model).PendingCheque = QStringLiteral("СЛИП 90");
    CashPrintState(*model).PendingSum = Currency::FromInt(90);
    bool changed = false;
    env.ConfirmCheque = [&](const QString&, bool sumChanged) {
        changed = sumChanged;
        return 101;  // not allowed with a changed total
    };
    EXPECT_FALSE(PrintCash(*model, env).Result);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("Операция остановлена пользователем")));
    // The answer 103 charges anew for the full 100, not for the difference of 10.
    env.ConfirmCheque = [](const QString&, bool) { return 103; };
    ASSERT_TRUE(PrintCash(*model, env).Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(cardLog(), QStringLiteral("pay 100;commit;"));

    // A register that cannot tell its numbers stops the card payment.
    ResetCashScript();
    local->SetCashScriptName(write("bare.pas", "procedure CASH_Execute; begin end; begin end."));
    EXPECT_FALSE(PrintCash(*model, env).Result);
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("CASH_GetNumbers")));
    // The log has not grown, which shows that the register's numbers are asked for before the card
    // is charged.
    EXPECT_EQ(cardLog(), QStringLiteral("pay 100;commit;"));
}

TEST_F(PrintCashTest, VirtualRegisterAndTerminalOfTheDemo)
{
    const QString scripts = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());  // the paper files of both devices go here
    local->SetCashScriptName(scripts + QStringLiteral("virtual_register.pas"));
    local->SetRTLCreditCardScript(scripts + QStringLiteral("virtual_card_terminal.pas"));
    // 100 × 2 gives the 200 that the terminal's paper shows below.
    addRow(100, 2);
    payByCard();
    // A declined card prints nothing.
    GetCreditCardScript()->SetVariable(QStringLiteral("DeclineNext"), QStringLiteral("boolean"), Variant(true));
    EXPECT_FALSE(PrintCash(*model, env).Result);
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("Операция по карте отклонена банком")));
    EXPECT_FALSE(CashPrintState(*model).HasPendingCheque());
    // The register fails after a one-step payment: the cheque is kept and
    // printed on the next attempt instead of charging again.
    GetCashScript()->SetVariable(QStringLiteral("FailNextEntry"), QStringLiteral("string"), Variant(QStringLiteral("CASH_Execute")));
    EXPECT_FALSE(PrintCash(*model, env).Result);
    ASSERT_TRUE(CashPrintState(*model).HasPendingCheque());
    // Answers 101 only while the total is unchanged, since that answer is refused for a changed
    // one.
    env.ConfirmCheque = [](const QString&, bool changed) { return changed ? 2 : 101; };
    ASSERT_TRUE(PrintCash(*model, env).Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    // The receipt gets number 1, so the failed attempt used up none.
    EXPECT_EQ(GetCashScript()->GetVariable(QStringLiteral("ResultDocumentNumber")).ToInt(), 1);
    TStringList terminal;
    terminal.LoadFromFile(dir.filePath(QStringLiteral("virtual_card_terminal.txt")));
    EXPECT_EQ(terminal.Text().count(QStringLiteral("ОПЛАТА 200")), 3) << terminal.Text().toStdString();  // declined, paid, reprinted
    EXPECT_TRUE(terminal.Text().contains(QStringLiteral("ПОДТВЕРЖДЕНО 200")));
    TStringList journal;
    journal.LoadFromFile(dir.filePath(QStringLiteral("virtual_register.txt.journal")));
    EXPECT_EQ(journal.Count(), 1);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(cwd);
}
