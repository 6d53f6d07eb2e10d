// The register and card-terminal commands of the till driven against small
// recording scripts: which entry runs, with which variables, and what the
// cashier is told when a script is missing, lacks an entry or fails.
#include "cash/CashModel.h"
#include "cash/CashRegister.h"
#include "core/StringList.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the till's commands against Pascal scripts that record what was called, and checks both the
// record and the messages to the cashier. The fixture writes the scripts into a temporary folder
// and names them in a settings file, from which the commands find them. The register script is
// loaded once and held, so its globals add up over several commands until it is dropped. Other
// scripts leave their evidence in text files, which the tests read back. TRecordingDialogs stands
// in for the cashier: it stores alerts and questions and answers with a preset value.
struct TRecordingDialogs : ICashDialogs {
    QStringList Alerts;  // "kind|header|message"
    bool Answer = true;
    QStringList Questions;
    void Alert(TKind Kind, const QString& Msg, const QString& Header, int) override
    {
        // The kind is stored as its number; the expectations below show 1 for a missing script or
        // entry and 2 for a failure.
        Alerts << QString::number(int(Kind)) + QLatin1Char('|') + Header + QLatin1Char('|') + Msg;
    }
    // A test plays the cashier who declines by setting Answer to false beforehand.
    bool Confirm(const QString& Q) override
    {
        Questions << Q;
        return Answer;
    }
};

// A register that appends every call to its global Log; the main block counts loads.
const char* kRegister = R"(
var Log: string; Loads: Integer; Summary: Currency; VarDevice: Variant;
    ResultSerialNumber, ResultSessionNumber, ResultSerialNumberFN, ResultRegNumberFN,
    ResultDocumentNumberFN, ResultDocumentSignFN: string; ResultDocumentNumber: Variant;
    ResultRegisterListNames, ResultRegisterListValues: TStrings;
procedure CASH_CheckDevice; begin VarDevice := 'DEV1'; Log := Log + 'check;'; end;
procedure CASH_OpenDrawer; begin Log := Log + 'drawer;'; end;
procedure CASH_XReport; begin Log := Log + 'x;'; end;
procedure CASH_ZReport; begin Log := Log + 'z;'; raise Exception.Create('бумага кончилась'); end;
procedure CASH_SectionReport; begin Log := Log + 'sections;'; end;
procedure CASH_UsersReport; begin Log := Log + 'users;'; end;
procedure CASH_CancelCheck; begin Log := Log + 'cancel;'; end;
procedure CASH_RepeatCheck; begin Log := Log + 'repeat;'; end;
procedure Cash_DoSummaryIn; begin Log := Log + 'in ' + FormatFloat('0', Summary * 100) + ';'; end;
procedure Cash_DoSummaryOut; begin Log := Log + 'out ' + FormatFloat('0', Summary * 100) + ';'; end;
procedure CASH_CheckShiftState(A, B: Boolean);
begin if A then Log := Log + 'shift T' else Log := Log + 'shift F'; if B then Log := Log + 'T;' else Log := Log + 'F;'; end;
procedure CASH_GetNumbers;
begin ResultSerialNumber := 'SN'; ResultSessionNumber := '7'; ResultDocumentSignFN := 'FP'; end;
procedure Cash_RegistersReport;
begin
  ResultRegisterListNames.Add('a'); ResultRegisterListNames.Add('b'); ResultRegisterListNames.Add('c');
  ResultRegisterListValues.Add('1'); ResultRegisterListValues.Add('2');
end;
procedure CASH_PrintText(Strings: TStrings; NeedConnect: Boolean = True; RepeatPrint: Integer = 1;
  CutAfter: Boolean = False; CutLine: Boolean = False; CutLineText: string = '';
  CutLineLength: Integer = 0; CutLineSleep: Integer = 0);
begin Log := Log + 'text ' + Strings[0] + ' ' + IntToStr(RepeatPrint) + ' ' + CutLineText + ';'; end;
begin Loads := Loads + 1; end.
)";

// Gives each test its own folder, settings and freshly loaded register. Members are destroyed in
// reverse order, so the settings object goes before the folder that holds its file.
class CashRegisterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TAppIniFile> local;
    TRecordingDialogs dialogs;

    // Puts a script into the test's folder and returns its path. The file is closed when the
    // function returns, so the text is complete before a caller uses the path.
    QString write(const QString& name, const char* text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    void SetUp() override
    {
        RegisterCashScriptModule();
        local = std::make_unique<TAppIniFile>(dir.filePath(QStringLiteral("ws.ini")));
        // Only a raw pointer is handed over; the fixture keeps ownership and must withdraw it
        // before local is destroyed.
        SetAppIniFile(local.get());
        local->SetCashScriptName(write(QStringLiteral("register.pas"), kRegister));
        // A register held from an earlier test would bring its old Log along; after this the next
        // command loads register.pas anew.
        ResetCashScript();
    }
    void TearDown() override
    {
        // The script is dropped while the settings are still in place, then the pointer is
        // cleared.
        ResetCashScript();
        SetAppIniFile(nullptr);
    }
    // Reading a variable goes through GetCashScript, which loads the script if none is held and
    // raises if none is named. After a drop, log() therefore shows the empty Log of a new
    // instance.
    QString log() { return GetCashScript()->GetVariable(QStringLiteral("Log")).ToString(); }
    int loads() { return GetCashScript()->GetVariable(QStringLiteral("Loads")).ToInt(); }
};

}  // namespace

TEST_F(CashRegisterTest, CommandsRunTheirEntryOnTheOneHeldScript)
{
    const TCashUser user{QStringLiteral("Кассир"), 2};
    EXPECT_TRUE(CashOpenDrawer(&dialogs));
    EXPECT_TRUE(CashXReport(&dialogs, user));
    EXPECT_TRUE(CashSectionReport(&dialogs));
    EXPECT_TRUE(CashUsersReport(&dialogs));
    EXPECT_TRUE(CashCancelCheck(&dialogs));
    EXPECT_TRUE(CashRepeatCheck(&dialogs));
    EXPECT_TRUE(CashCheckShiftState(true, false, &dialogs));
    // A zero sum returns false before the script is reached: the expected log goes from "shift TF"
    // straight to "in 50025", and no alert is raised.
    EXPECT_FALSE(CashMoneyInOut(true, Currency(), &dialogs));  // nothing to put in
    // The script logs hundredths so that no decimal separator is involved: 500.25 gives 50025 and
    // 20 gives 2000.
    EXPECT_TRUE(CashMoneyInOut(true, Currency::FromDouble(500.25), &dialogs));
    EXPECT_TRUE(CashMoneyInOut(false, Currency::FromInt(20), &dialogs));
    // Runs CASH_CheckDevice and returns what it left in VarDevice. The single "check;" at the end
    // of the log shows that the commands above did not call it.
    EXPECT_EQ(CashCheckDevice().ToString(), QStringLiteral("DEV1"));
    EXPECT_EQ(log(), QStringLiteral("drawer;x;sections;users;cancel;repeat;shift TF;in 50025;out 2000;check;"));
    EXPECT_EQ(loads(), 1);  // the main block ran once for all of them
    EXPECT_TRUE(dialogs.Alerts.isEmpty()) << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();

    // A script may drop the register; the next command loads it afresh.
    TMyFastScript other;
    other.Lines = QStringList{QStringLiteral("begin FreeMainCashScript; CloseMainCashScript(true); end.")};
    ASSERT_TRUE(other.Run()) << other.GetErrorString().toStdString();
    // Loads is 1 for the old instance and for a new one alike; the empty Log on the next line is
    // what proves the reload.
    EXPECT_EQ(loads(), 1);
    EXPECT_EQ(log(), QString());

    // The slip procedure of scripts prints through CASH_PRINTTEXT.
    TMyFastScript slip;
    // The arguments follow CASH_PrintText: connect, two copies, no cut after, a cut line with the
    // text "8<"; the last two keep their defaults. Reading the device makes the script log
    // "check;", and a wrong device raises, so Run would fail.
    slip.Lines = QStringList{QStringLiteral("var L: TStringList; begin L := TStringList.Create; L.Add('слип');"
                                             " CashPrintText(L, true, 2, false, true, '8<'); L.Free;"
                                             " if GetMainCashDevice <> 'DEV1' then raise Exception.Create('device'); end.")};
    ASSERT_TRUE(slip.Run()) << slip.GetErrorString().toStdString();
    EXPECT_EQ(log(), QStringLiteral("text слип 2 8<;check;"));
}

TEST_F(CashRegisterTest, MissingScriptEntryOrFailureIsReported)
{
    // A missing entry is named, then called all the same, which fails.
    EXPECT_FALSE(CashShowProperties(&dialogs));
    // One alert for the warning that names the entry, one for the failed call after it.
    ASSERT_EQ(dialogs.Alerts.size(), 2);
    EXPECT_EQ(dialogs.Alerts[0], QStringLiteral("1| |Функция настроек Cash_ShowProperties не прописана в скрипте, работающем с кассой"));
    EXPECT_TRUE(dialogs.Alerts[1].startsWith(QStringLiteral("2|Ошибка исполнения скрипта работы с кассой|")));

    // The Z report asks first; a failed register Z report still runs the card terminal's.
    dialogs.Alerts.clear();
    dialogs.Answer = false;
    EXPECT_FALSE(CashZReport(&dialogs, {}));
    // A declined question runs nothing on the register.
    EXPECT_EQ(log(), QString());
    const QString cardLog = dir.filePath(QStringLiteral("card.txt"));
    // The card script declares USER_NAME itself and the command fills it. The name goes to a file,
    // which exists only if RTLCC_ZReport has run.
    const QByteArray card = QStringLiteral("var L: TStringList; USER_NAME: string;\n"
                                           "procedure RTLCC_ZReport; begin L := TStringList.Create; L.Add('Z ' + USER_NAME);"
                                           " L.SaveToFile('%1'); L.Free; end;\nbegin end.").arg(cardLog).toUtf8();
    local->WriteString(QStringLiteral("Retail"), QStringLiteral("CreditCardScript"), write(QStringLiteral("card.pas"), card.constData()));
    dialogs.Answer = true;
    // The result is false because CASH_ZReport raises after logging, yet the card terminal's
    // report is still made with this cashier's name.
    EXPECT_FALSE(CashZReport(&dialogs, TCashUser{QStringLiteral("Иванова"), 3}));
    EXPECT_EQ(dialogs.Questions.last(), QStringLiteral("Вы хотите выполнить отчет с гашением  (Z-отчет)?"));
    // Only the register's failure is reported; the card report that succeeded adds no alert.
    ASSERT_EQ(dialogs.Alerts.size(), 1);
    EXPECT_TRUE(dialogs.Alerts[0].contains(QStringLiteral("бумага кончилась")));
    TStringList written;
    written.LoadFromFile(cardLog);
    EXPECT_EQ(written.Text().trimmed(), QStringLiteral("Z Иванова"));
    // The card script has no X report: its error comes under its own header.
    dialogs.Alerts.clear();
    // The result speaks for the register alone: it is true although the card terminal's part
    // failed and was reported.
    EXPECT_TRUE(CashXReport(&dialogs, {}));
    ASSERT_EQ(dialogs.Alerts.size(), 1);
    EXPECT_EQ(dialogs.Alerts[0], QStringLiteral("2|Ошибка исполнения скрипта работы с картой - X-Отчет|Не найдена функция RTLCC_XReport"));

    // No register script: a warning and nothing else.
    dialogs.Alerts.clear();
    // The register loaded above is dropped first, so that the next command has to look for a
    // script and finds no name.
    ResetCashScript();
    local->SetCashScriptName(QString());
    EXPECT_FALSE(CashOpenDrawer(&dialogs));
    EXPECT_EQ(dialogs.Alerts, QStringList{QStringLiteral("1| |Не указан скрипт для работы с кассой")});
    // This call takes no dialogs: without a script it gives Null and does not raise, whereas
    // GetCashScript below raises the text that a command shows as a warning.
    EXPECT_TRUE(CashCheckDevice().IsNull());
    try {
        GetCashScript();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указан скрипт для работы с кассой"));
    }
    // At start-up the same lack is an error of kind 2 with its own header, not a warning.
    InitCashScript(&dialogs);
    EXPECT_EQ(dialogs.Alerts.last(), QStringLiteral("2|Ошибка инициализации кассы|Ошибка загрузки драйвера кассы: не указан скрипт"));

    // A script that does not compile: the runner's text under the command's header.
    dialogs.Alerts.clear();
    // No reset is needed before this one: nothing has been loaded since the last, so the command
    // reads the new file.
    local->SetCashScriptName(write(QStringLiteral("broken.pas"), "procedure CASH_XReport; begin x := ; end; begin end."));
    EXPECT_FALSE(CashXReport(&dialogs, {}));
    ASSERT_FALSE(dialogs.Alerts.isEmpty());
    EXPECT_TRUE(dialogs.Alerts[0].startsWith(QStringLiteral("2|Ошибка исполнения скрипта работы с кассой|")));
}

TEST_F(CashRegisterTest, NumbersRegistersAndEgaisDevice)
{
    TCashNumbers n;
    QStringList logged;
    const TCashLog log = [&logged](const QString& s) { logged << s; };
    // With the second argument true the register counts as autonomous: the request is logged, then
    // refused without numbers.
    EXPECT_FALSE(GetCashSerialNumberAndSession(n, true, &dialogs, log));
    EXPECT_EQ(logged, (QStringList{QStringLiteral("Запрос серийных номеров"), QStringLiteral(" - ошибка: касса автономна!")}));
    ASSERT_TRUE(GetCashSerialNumberAndSession(n, false, &dialogs, log));
    EXPECT_EQ(n.SerialNumber, QStringLiteral("SN"));
    EXPECT_EQ(n.Session, QStringLiteral("7"));
    // CASH_GetNumbers does not touch ResultDocumentNumber, and the unset variant comes out as 0.
    EXPECT_EQ(n.NumberDoc, 0);  // left empty by the script
    EXPECT_EQ(n.SignDocFN, QStringLiteral("FP"));

    // Three names and two values make two rows.
    TStringList names, values;
    EXPECT_TRUE(CashRegistersReport(&names, &values, &dialogs));
    // The lists come back as the script filled them, with no padding. Code that pairs them by
    // index has to stop at the shorter one, as there is no third value.
    EXPECT_EQ(names.Count(), 3);
    EXPECT_EQ(values.Count(), 2);

    // Without CASH_GetNumbers the numbers stay cleared, the document number 1.
    local->SetCashScriptName(write(QStringLiteral("bare.pas"), "begin end."));
    // Drops register.pas, loaded by the calls above, so that bare.pas is used.
    ResetCashScript();
    EXPECT_FALSE(GetCashSerialNumberAndSession(n, false, &dialogs, log));
    // n still held 0 from the successful call; 1 shows that it is reset even when the entry is
    // missing.
    EXPECT_EQ(n.NumberDoc, 1);
    EXPECT_TRUE(dialogs.Alerts.last().contains(QStringLiteral("CASH_GetNumbers не прописана")));
    EXPECT_TRUE(CashCheckDevice().IsNull());  // no Cash_CheckDevice, no warning

    // Device groups: the first sharing an alcohol selector gives its device.
    EXPECT_EQ(GetEgaisDeviceNumber(QStringLiteral("45;12"), local.get()), -1);
    local->SetCashCheckDeviceGroup(0, QStringLiteral("7;8"));
    local->SetCashDeviceGroup(0, 1);
    // This list mixes commas, colons, semicolons and a space. Group 0 with 7 and 8 shares nothing
    // with "45; 12", so the search goes on to this group and gives its device 4.
    local->SetCashCheckDeviceGroup(1, QStringLiteral("12, :N10;3:45"));
    local->SetCashDeviceGroup(1, 4);
    EXPECT_EQ(GetEgaisDeviceNumber(QStringLiteral("45; 12"), local.get()), 4);
    EXPECT_EQ(GetEgaisDeviceNumber(QStringLiteral("n10"), local.get()), -1);  // case counts
    EXPECT_EQ(GetEgaisDeviceNumber(QStringLiteral(""), local.get()), -1);
}

TEST_F(CashRegisterTest, RefundToTheCustomersCard)
{
    // The terminal script comes from the source tree, so this test depends on the text that script
    // prints.
    const QString scripts = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/");
    const QString paper = dir.filePath(QStringLiteral("virtual_card_terminal.txt"));
    const QString cwd = QDir::currentPath();
    // The slip file is looked for in the test's folder, so that is made the current one for the
    // run; the old folder is put back at the end.
    QDir::setCurrent(dir.path());
    local->WriteString(QStringLiteral("Retail"), QStringLiteral("CreditCardScript"), scripts + QStringLiteral("virtual_card_terminal.pas"));
    // The lambda captures this, so the source must be emptied before the fixture is gone; the end
    // of the test does that.
    SetEventScriptNameSource(TEventScript::CreditCard, [this] { return local->RTLCreditCardScript(); });
    ResetCreditCardScript();
    QStringList logged;
    int offers = 0;
    TCardRefundUi ui;
    // Above zero, but 0,00 when shown with two decimals, so it is refused as too small.
    double asked = 0.004;
    // asked is captured by reference, so changing it later changes the answer for the second
    // refund; true means that a sum was entered.
    ui.AskSum = [&asked](double& s) {
        s = asked;
        return true;
    };
    // True asks for one more copy. The counter moves only for a slip with the expected text: calls
    // one and two give 1 and 2 and print, call three gives 3 and ends the loop.
    ui.OfferSlip = [&offers](const QString& slip) { return slip.contains(QStringLiteral("ВОЗВРАТ 150")) && ++offers <= 2; };
    CardRefundToCustomer(&dialogs, ui, [&logged](const QString& s) { logged << s; });
    EXPECT_EQ(dialogs.Alerts.last(), QStringLiteral("2|Ошибка|Слишком маленькая сумма: 0,00"));
    asked = 150;
    CardRefundToCustomer(&dialogs, ui, [&logged](const QString& s) { logged << s; });
    EXPECT_EQ(offers, 3);  // printed twice, then closed
    EXPECT_TRUE(logged.contains(QStringLiteral("Скрипт терминала оплаты завершен")));
    TStringList printed;
    printed.LoadFromFile(paper);
    EXPECT_EQ(printed.Text().count(QStringLiteral("ВОЗВРАТ 150")), 3);  // the slip and two copies
    // The script is dropped first, then the lambda that refers to this fixture.
    ResetCreditCardScript();
    SetEventScriptNameSource(TEventScript::CreditCard, {});
    QDir::setCurrent(cwd);
}

TEST_F(CashRegisterTest, EgaisSlipRunsItsScriptWithTheDeviceNumber)
{
    const QString out = dir.filePath(QStringLiteral("egais.txt"));
    // The script declares only L; the device, its number, the URL and the document number must be
    // supplied by the call, or it could not run.
    const QByteArray text = QStringLiteral("var L: TStringList;\n"
                                           "begin L := TStringList.Create;"
                                           " L.Add(VarDevice + ' ' + IntToStr(VARDeviceNumber) + ' ' + VAREgaisURL + ' ' + IntToStr(VARNumberDoc));"
                                           " L.SaveToFile('%1'); L.Free; end.").arg(out).toUtf8();
    // The selector "45;12" used below shares entries with this list, which leads to device 5.
    local->SetCashCheckDeviceGroup(0, QStringLiteral("12, :N10;3:45"));
    local->SetCashDeviceGroup(0, 5);
    TEgaisSlip slip;
    slip.URL = QStringLiteral("https://check.egais.ru?id=1");
    slip.NumberDoc = 7;
    EgaisPrintBarcode(false, slip, QStringLiteral("45;12"));
    EXPECT_FALSE(QFile::exists(out));  // no slip script: nothing
    local->SetEgaisQRPrintScript(write(QStringLiteral("egais.pas"), text.constData()));
    EgaisPrintBarcode(true, slip, QStringLiteral("45;12"));
    EXPECT_FALSE(QFile::exists(out));  // autonomous register: nothing
    // Only now are both conditions met: a slip script is set and the register is not autonomous.
    EgaisPrintBarcode(false, slip, QStringLiteral("45;12"));
    TStringList written;
    written.LoadFromFile(out);
    // DEV1 comes from the register's CASH_CheckDevice, 5 from the device group, the URL and 7 from
    // the slip.
    EXPECT_EQ(written.Text().trimmed(), QStringLiteral("DEV1 5 https://check.egais.ru?id=1 7"));
}

TEST_F(CashRegisterTest, AdvancedMenuScriptGetsRowsDeviceAndUser)
{
    const QString out = dir.filePath(QStringLiteral("adv.txt"));
    // VarDevice, USER_NAME and USER_ID are declared by the script and already filled when its main
    // block runs; DATASET is not declared and stands for the rows passed in.
    const QByteArray text = QStringLiteral("var L: TStringList; VarDevice: Variant; USER_NAME: string; USER_ID: Integer;\n"
                                           "begin L := TStringList.Create; L.Add(IntToStr(DATASET.Count) + ' ' + VarDevice + ' ' + USER_NAME"
                                           " + ' ' + IntToStr(USER_ID)); L.SaveToFile('%1'); L.Free; end.").arg(out).toUtf8();
    TStringList rows;
    rows.Add(QStringLiteral("a"));
    rows.Add(QStringLiteral("b"));
    RunCashAdvScript(write(QStringLiteral("adv.pas"), text.constData()), QStringLiteral("Печать слипа"), &rows,
                     TCashUser{QStringLiteral("Кассир"), 2});
    TStringList written;
    written.LoadFromFile(out);
    // The leading 2 is the number of rows, the last one the cashier's ID.
    EXPECT_EQ(written.Text().trimmed(), QStringLiteral("2 DEV1 Кассир 2"));
}
