/*
 * Lets tests run a real receipt model while two Pascal scripts stand in for the register and the
 * card terminal. The fixture writes the scripts into its temporary folder, names them in the
 * workstation settings, drops loaded scripts and only then builds the model. Tests add rows to the
 * open receipt, act on the model and read what happened from the scripts' Log variables, the
 * recorded dialogs and the lists filled by the print environment. Settings and script sources are
 * process-wide, so teardown has to detach them before the fixture goes.
 */
#pragma once
// The demo shop with a recording register and card terminal: the register
// logs "sum/rows" per receipt and fails on demand (FailNext: the next
// receipt; FailSecond: the second one), the card terminal logs its steps.
#include "cash/CashModel.h"
#include "cash/CashPrint.h"
#include "cash/dbtests/CashTestShop.h"
#include "datamodule/LookupSql.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Answers the model's questions without a window. An alert is kept as "header | message", its kind
// and number dropped; Confirm says yes and leaves no trace in either list.
struct RecordingCashDialogs : ICashDialogs {
    QStringList Alerts;
    void Alert(TKind, const QString& Msg, const QString& Header, int) override { Alerts << Header + QStringLiteral(" | ") + Msg; }
    bool Confirm(const QString&) override { return true; }
    // Questions with their own buttons: "caption | question | yes/no", answered with AskAnswer.
    QStringList Questions;
    // Stays in force for every later Ask until a test changes it; Confirm ignores it.
    bool AskAnswer = true;
    bool Ask(const QString& Question, const QString& Caption, const QString& Yes, const QString& No) override
    {
        Questions << Caption + QStringLiteral(" | ") + Question + QStringLiteral(" | ") + Yes + u'/' + No;
        return AskAnswer;
    }
};

// The register logs "sum/rows" per receipt; FailNext makes CASH_Execute fail once.
inline constexpr const char kRegister[] = R"(
var Log: string; FailNext, FailSecond: Boolean; Summary: Currency; Dataset: TDataSet; ID_DOC_REASONS_FILTERED: string;
    ResultSerialNumber, ResultSessionNumber, ResultDocumentSignFN: string; ResultDocumentNumber: Integer; Doc: Integer;
procedure CASH_GetNumbers; begin ResultSerialNumber := 'SN1'; ResultSessionNumber := '3'; end;
procedure CASH_Execute;
begin
  if FailNext then begin FailNext := False; raise Exception.Create('нет бумаги'); end;
  if FailSecond and (Doc = 1) then begin FailSecond := False; raise Exception.Create('нет бумаги'); end;
  Doc := Doc + 1;
  ResultSerialNumber := 'SN1'; ResultSessionNumber := '3'; ResultDocumentNumber := Doc; ResultDocumentSignFN := 'FP' + IntToStr(Doc);
  Log := Log + FormatFloat('0', Summary) + '/' + IntToStr(Dataset.RecordCount) + ';';
end;
begin end.
)";

// TwoSteps is set by a test before paying, since RTLCC_Execute copies it to RTLCC_2STEPS. A
// payment of 150 logs "pay 150;" and leaves the slip text that RTLCC_PrintCheque later logs as
// "slip СЛИП 150;". The '0' format shows whole units only, so kopecks never appear in the log.
inline constexpr const char kCard[] = R"(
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

class CashRegisterShopTest : public CashShopTest {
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
        local->SetCheckRosnJournal(0);  // the journal test names its own folder
        SetAppIniFile(local.get());
        // The name is read from the settings at each call, and the lambda holds this fixture, so
        // TearDown must replace it.
        SetEventScriptNameSource(TEventScript::CreditCard, [this] { return local->RTLCreditCardScript(); });
        // Log, Doc and the failure flags live in the loaded script; dropping it keeps them from
        // reaching the next test.
        ResetCashScript();
        ResetCreditCardScript();
        ForgetCashPrintStates();
        newModel();
        env.Log = [this](const QString& s) { logged << s; };
        // Pauses are noted, not waited for.
        env.Delay = [this](unsigned ms) { delays << int(ms); };
        env.User = {QStringLiteral("Кассир"), 2};
    }
    void TearDown() override
    {
        // The model holds plain pointers to the settings and dialogs, so it goes first.
        model.reset();
        ResetCashScript();
        ResetCreditCardScript();
        ForgetCashPrintStates();
        SetEventScriptNameSource(TEventScript::CreditCard, {});
        SetAppIniFile(nullptr);
        // Gone before the table is restored, so it can write nothing over the restored rows.
        ini.reset();
        saved.Restore(DB());
    }
    // A repeated call builds the new model before the old one is destroyed, both over the same
    // settings and session folder.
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
    // Posts a row with the model's before-post handling off, so the values stay as given.
    // addRow(50, 3) makes 3/1 of the goods with the lowest id at price 50; a zero Reason or Batch
    // leaves its field unset.
    void addRow(double Price, int64_t Quantity, int64_t Reason = 0, int64_t Batch = 0)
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
        t.FieldByName(QStringLiteral("ID_GOODS"))->SetValue(Variant(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select min(id) from goods")))));
        // A batch brings its own goods, replacing the default set just above.
        if (Batch) {
            t.FieldByName(QStringLiteral("ID"))->SetValue(Variant(Batch));
            t.FieldByName(QStringLiteral("ID_GOODS"))->SetValue(LkValue(DB(), nullptr, QStringLiteral("select id_goods from in_invoices_rows where id = :id"),
                                                                        {{QStringLiteral("id"), Variant(Batch)}}));
        }
        t.Post();
        model->EnableBeforePost();
    }
    static int64_t reason(const char* Code)
    {
        return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from doc_reasons where code = :c"),
                               {{QStringLiteral("c"), QString::fromLatin1(Code)}}));
    }
    static int64_t count(const QString& Sql) { return LkInt64(LkValue(DB(), nullptr, Sql)); }
    // Receipts of 250 with two rows and 100 with one give "250/2;100/1;". A failed receipt raises
    // before Doc and Log change, so it adds no entry and its retry takes the same number.
    QString registerLog() { return GetCashScript()->GetVariable(QStringLiteral("Log")).ToString(); }
    QString cardLog() { return GetCreditCardScript()->GetVariable(QStringLiteral("Log")).ToString(); }
    void payByCard() { model->ActionDiskontExecute(cbKredit); }

    // Declared first and so destroyed last, after the objects whose files lie in it.
    QTemporaryDir dir;
    RecordingCashDialogs dialogs;
    std::unique_ptr<TMyDBIniFile> ini;
    std::unique_ptr<TAppIniFile> local;
    std::unique_ptr<TCashModel> model;
    TSavedSharedSettings saved;
    TCashPrintEnv env;
    QStringList logged;
    QList<int> delays;
};

