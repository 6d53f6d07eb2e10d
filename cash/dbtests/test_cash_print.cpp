// Printing a receipt on the demo shop with recording register and card
// scripts: one receipt per reason, the card payment in one or two steps, the
// pending bank cheque kept across a failure and a restart.
#include "cash/CashModel.h"
#include "cash/CashPrint.h"
#include "cash/dbtests/CashTestShop.h"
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

inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

struct Dialogs : ICashDialogs {
    QStringList Alerts;
    void Alert(TKind, const QString& Msg, const QString& Header, int) override { Alerts << Header + QStringLiteral(" | ") + Msg; }
    bool Confirm(const QString&) override { return true; }
};

// The register logs "sum/rows" per receipt; FailNext makes CASH_Execute fail once.
const char* kRegister = R"(
var Log: string; FailNext: Boolean; Summary: Currency; Dataset: TDataSet; ID_DOC_REASONS_FILTERED: string;
    ResultSerialNumber, ResultSessionNumber, ResultDocumentSignFN: string; ResultDocumentNumber: Integer; Doc: Integer;
procedure CASH_GetNumbers; begin ResultSerialNumber := 'SN1'; ResultSessionNumber := '3'; end;
procedure CASH_Execute;
begin
  if FailNext then begin FailNext := False; raise Exception.Create('нет бумаги'); end;
  Doc := Doc + 1;
  ResultSerialNumber := 'SN1'; ResultSessionNumber := '3'; ResultDocumentNumber := Doc; ResultDocumentSignFN := 'FP' + IntToStr(Doc);
  Log := Log + FormatFloat('0', Summary) + '/' + IntToStr(Dataset.RecordCount) + ';';
end;
begin end.
)";

const char* kCard = R"(
var Log: string; RTLCC_2STEPS: Boolean; TwoSteps: Boolean; ChequeString, ClientCard, CardName, TermNum: string; Summary: Currency;
procedure RTLCC_Execute;
begin
  Log := Log + 'pay ' + FormatFloat('0', Summary) + ';';
  RTLCC_2STEPS := TwoSteps;
  ChequeString := 'СЛИП ' + FormatFloat('0', Summary);
  ClientCard := '****1234'; CardName := 'МИР'; TermNum := 'T1';
end;
procedure RTLCC_Commit; begin Log := Log + 'commit;'; end;
procedure RTLCC_PrintCheque(OnlyPrint: Boolean); begin Log := Log + 'slip ' + ChequeString + ';'; end;
begin end.
)";

class PrintCashTest : public CashShopTest {
protected:
    void SetUp() override
    {
        // The shared settings are put back as they were after each test.
        saved.Save(DB());
        ini = std::make_unique<TMyDBIniFile>(DB());
        local = std::make_unique<TAppIniFile>(dir.filePath("orvcash.ini"));
        local->SetCurrentStorage(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'ST1'"))));
        local->SetCashScriptName(write("register.pas", kRegister));
        local->SetRTLCreditCardScript(write("card.pas", kCard));
        SetAppIniFile(local.get());
        SetEventScriptNameSource(TEventScript::CreditCard, [this] { return local->RTLCreditCardScript(); });
        ResetCashScript();
        ResetCreditCardScript();
        ForgetCashPrintStates();
        newModel();
        env.Log = [this](const QString& s) { logged << s; };
        env.Delay = [this](unsigned ms) { delays << int(ms); };
        env.User = {QStringLiteral("Кассир"), 2};
    }
    void TearDown() override
    {
        model.reset();
        ResetCashScript();
        ResetCreditCardScript();
        ForgetCashPrintStates();
        SetEventScriptNameSource(TEventScript::CreditCard, {});
        SetAppIniFile(nullptr);
        ini.reset();
        saved.Restore(DB());
    }
    void newModel()
    {
        model = NewTestCashModel(DB(), ini.get(), local.get(), &dialogs, dir);
        model->CashAutonomous = false;
        model->CardsAutonomous = false;
    }
    QString write(const char* name, const char* text)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    void addRow(double Price, int64_t Quantity, int64_t Reason = 0)
    {
        TClientDataSet& t = model->TaThis;
        model->DisableBeforePost();
        t.Append();
        t.FieldByName(QStringLiteral("CODE"))->SetValue(QStringLiteral("100"));
        t.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("Товар"));
        for (const char* f : {"PRICE_OUT", "PRICE"})
            t.FieldByName(QLatin1String(f))->SetValue(Currency::FromDouble(Price));
        t.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(Quantity));
        t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(Variant(1));
        if (Reason)
            t.FieldByName(QStringLiteral("ID_DOC_REASONS"))->SetValue(Variant(Reason));
        t.Post();
        model->EnableBeforePost();
    }
    static int64_t reason(const char* Code)
    {
        return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from doc_reasons where code = :c"),
                               {{QStringLiteral("c"), QString::fromLatin1(Code)}}));
    }
    QString registerLog() { return GetCashScript()->GetVariable(QStringLiteral("Log")).ToString(); }
    QString cardLog() { return GetCreditCardScript()->GetVariable(QStringLiteral("Log")).ToString(); }
    void payByCard() { model->ActionDiskontExecute(cbKredit); }

    QTemporaryDir dir;
    Dialogs dialogs;
    std::unique_ptr<TMyDBIniFile> ini;
    std::unique_ptr<TAppIniFile> local;
    std::unique_ptr<TCashModel> model;
    TSavedSharedSettings saved;
    TCashPrintEnv env;
    QStringList logged;
    QList<int> delays;
};

}  // namespace

TEST_F(PrintCashTest, TwoReasonsPrintTwoReceiptsAfterTheDelay)
{
    local->SetCashPrintDelay(2);
    addRow(100, 1, reason("CASH"));
    addRow(30, 2, reason("CASHBN"));
    addRow(10, 1, reason("CASH"));
    const TCashPrintResult r = PrintCash(*model, env);
    ASSERT_TRUE(r.Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.Printed.size(), 2u);
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
    EXPECT_TRUE(registerLog().contains(QStringLiteral("110/2;"))) << registerLog().toStdString();
    EXPECT_TRUE(registerLog().contains(QStringLiteral("60/1;"))) << registerLog().toStdString();
    EXPECT_EQ(delays, QList<int>{2000});
    EXPECT_EQ(r.Printed[1].Answers.SignDocFN, QStringLiteral("FP2"));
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

    // An autonomous register prints nothing.
    addRow(5, 1);
    model->CashAutonomous = true;
    EXPECT_FALSE(PrintCash(*model, env).Result);
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
}

TEST_F(PrintCashTest, FixedReasonSwitchedOffPrintsAllRowsOnce)
{
    local->SetRTLCreditCardScript(QString());  // "Бк" without a terminal
    ini->SetDisableFixDocReasonFor(QStringLiteral("BN1"), QString(), true);
    addRow(100, 1, reason("CASH"));
    addRow(30, 1, reason("CASHBN"));
    payByCard();
    const TCashPrintResult r = PrintCash(*model, env);
    ASSERT_TRUE(r.Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.Printed.size(), 1u);
    EXPECT_EQ(registerLog(), QStringLiteral("130/2;"));
}

TEST_F(PrintCashTest, TwoStepCardPaymentCommitsAfterTheRegister)
{
    addRow(100, 1);
    payByCard();
    GetCreditCardScript()->SetVariable(QStringLiteral("TwoSteps"), QStringLiteral("boolean"), Variant(true));
    const TCashPrintResult r = PrintCash(*model, env);
    ASSERT_TRUE(r.Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(cardLog(), QStringLiteral("pay 100;commit;"));
    EXPECT_EQ(registerLog(), QStringLiteral("100/1;"));
    EXPECT_FALSE(CashPrintState(*model).HasPendingCheque());
    EXPECT_EQ(model->AddInfo, QStringLiteral("****1234:МИР:T1::"));
}

TEST_F(PrintCashTest, OneStepPaymentThenRegisterFailureKeepsTheChequeAcrossARestart)
{
    addRow(100, 1);
    payByCard();
    GetCashScript()->SetVariable(QStringLiteral("FailNext"), QStringLiteral("boolean"), Variant(true));
    TCashPrintResult r = PrintCash(*model, env);
    EXPECT_FALSE(r.Result);
    EXPECT_TRUE(dialogs.Alerts.last().startsWith(QStringLiteral("Ошибка при печати чека | ")));
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("нет бумаги")));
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
    EXPECT_EQ(cardLog(), QStringLiteral("commit;"));  // not charged again after the restart
    EXPECT_EQ(registerLog(), QStringLiteral("100/1;"));
    EXPECT_FALSE(CashPrintState(*model).HasPendingCheque());
}

TEST_F(PrintCashTest, ChangedTotalOffersOnlyANewChargeAndMissingNumbersStop)
{
    addRow(100, 1);
    payByCard();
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
    env.ConfirmCheque = [](const QString&, bool) { return 103; };
    ASSERT_TRUE(PrintCash(*model, env).Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(cardLog(), QStringLiteral("pay 100;commit;"));

    // A register that cannot tell its numbers stops the card payment.
    ResetCashScript();
    local->SetCashScriptName(write("bare.pas", "procedure CASH_Execute; begin end; begin end."));
    EXPECT_FALSE(PrintCash(*model, env).Result);
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("CASH_GetNumbers")));
    EXPECT_EQ(cardLog(), QStringLiteral("pay 100;commit;"));
}

TEST_F(PrintCashTest, VirtualRegisterAndTerminalOfTheDemo)
{
    const QString scripts = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());  // the paper files of both devices go here
    local->SetCashScriptName(scripts + QStringLiteral("virtual_register.pas"));
    local->SetRTLCreditCardScript(scripts + QStringLiteral("virtual_card_terminal.pas"));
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
    env.ConfirmCheque = [](const QString&, bool changed) { return changed ? 2 : 101; };
    ASSERT_TRUE(PrintCash(*model, env).Result) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(GetCashScript()->GetVariable(QStringLiteral("ResultDocumentNumber")).ToInt(), 1);
    TStringList terminal;
    terminal.LoadFromFile(dir.filePath(QStringLiteral("virtual_card_terminal.txt")));
    EXPECT_EQ(terminal.Text().count(QStringLiteral("ОПЛАТА 200")), 3) << terminal.Text().toStdString();  // declined, paid, reprinted
    EXPECT_TRUE(terminal.Text().contains(QStringLiteral("ПОДТВЕРЖДЕНО 200")));
    TStringList journal;
    journal.LoadFromFile(dir.filePath(QStringLiteral("virtual_register.txt.journal")));
    EXPECT_EQ(journal.Count(), 1);
    QDir::setCurrent(cwd);
}
