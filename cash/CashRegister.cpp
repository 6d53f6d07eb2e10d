/*
 * Drives the cash register and the card terminal through scripts: a command sets script variables,
 * evaluates an entry function and, where needed, reads the answer back from variables.
 * GetCashScript loads one register runner on first need, and later commands share it, so its
 * variables carry over until ResetCashScript drops it. Card reports, slip codes and additional
 * scripts each get a fresh runner that dies with the call. Functions that take an ICashDialogs
 * turn script exceptions into alerts, while those without one let them reach the caller.
 */
#include "cash/CashRegister.h"

#include "cash/CashModel.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "core/Parsers.h"
#include <QCoreApplication>
#include <cmath>
#include <memory>

namespace {

// Serves both as the warning of commands that check the setting first and as the exception text of
// GetCashScript.
const QString kNoScript = QStringLiteral("Не указан скрипт для работы с кассой");
const QString kRunError = QStringLiteral("Ошибка исполнения скрипта работы с кассой");

// Emptied when the application object goes, before the script engine's own statics.
std::unique_ptr<TMyFastScript>& holder()
{
    // The static hook makes the registration happen once, at the first call. It needs the
    // application object to exist by then: Qt runs post routines while that object is being
    // destroyed, which is what frees the runner early.
    static std::unique_ptr<TMyFastScript> h;
    static const bool hooked = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(ResetCashScript);
        return true;
    }();
    (void)hooked;
    return h;
}

QString cashScriptName()
{
    // Without local settings the name is empty, the same as not configured. Trimming makes a name
    // of blanks count as empty too, so callers need only one test.
    TAppIniFile* l = AppIniFile();
    return l ? l->CashScriptName().trimmed() : QString();
}

void cashRegisterAlert(ICashDialogs* D, ICashDialogs::TKind Kind, const QString& Msg, const QString& Header, int Sec = -1)
{
    // Without dialogs the message goes to the script error hint, which takes neither the kind nor
    // the seconds.
    if (D)
        D->Alert(Kind, Msg, Header, Sec);
    else
        ShowScriptErrorHint(Msg, Header);
}

// Loads a script into a runner of its own, compiles it and runs its main block.
std::unique_ptr<TMyFastScript> loadOwnRunner(const QString& FileName)
{
    // For scripts that need no variables at compile time. Those that use preset variables
    // undeclared must set them before Compile, so EgaisPrintBarcode and RunCashAdvScript build
    // their runners themselves.
    auto s = std::make_unique<TMyFastScript>();
    s->LoadFromFile(FileName);
    if (!s->Compile())
        s->RaiseErrorStr();
    // The main block has not run yet at this point; callers follow up with runMain before using
    // any entry function.
    return s;
}

void runMain(TMyFastScript* s)
{
    // A failure of the main block is picked up from ErrorMsg and raised here, so callers handle
    // load, compile and run errors alike, as exceptions.
    s->Execute();
    if (!s->ErrorMsg.isEmpty())
        s->RaiseErrorStr();
}

// One register command as the till utilities run it.
bool runCommand(ICashDialogs* D, const QString& Entry, const QString& Missing,
                const std::function<void(TMyFastScript*)>& Before = {}, const QString& Call = QString())
{
    // Checked ahead of GetCashScript so that a till without a script gets a warning under a blank
    // header, not the run error its exception would lead to.
    if (cashScriptName().isEmpty()) {
        cashRegisterAlert(D, ICashDialogs::akWarning, kNoScript, QStringLiteral(" "));
        return false;
    }
    try {
        TMyFastScript* s = GetCashScript();
        if (!s->FindLocal(Entry))
            cashRegisterAlert(D, ICashDialogs::akWarning,
                  Missing.isEmpty() ? QStringLiteral("Функция %1 не прописана в скрипте, работающем с кассой").arg(Entry)
                                    : Missing,
                  QStringLiteral(" "));
        // Runs once the shared runner is loaded and its main block is done, so values set here are
        // not overwritten by that block before the entry function reads them.
        if (Before)
            Before(s);
        // Call replaces the bare name when arguments are needed. The value of the expression is
        // dropped, so true means that the evaluation raised nothing, not that the script answered
        // yes.
        s->Evaluate(Call.isEmpty() ? Entry : Call);
        return true;
    } catch (const Exception& e) {
        cashRegisterAlert(D, ICashDialogs::akError, e.Message(), kRunError);
        return false;
    }
}

// Spells a flag as a script literal, for calls that are put together as text.
QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

void setUser(TMyFastScript* s, const TCashUser& U)
{
    s->SetVariable(QStringLiteral("USER_NAME"), QStringLiteral("string"), Variant(U.Name));
    s->SetVariable(QStringLiteral("USER_ID"), QStringLiteral("integer"), Variant(int(U.ID)));
}

// Adds the card terminal's report to a register report. A till with no card script skips it
// silently, and a failure ends as an alert here, so the result of the register report stands
// either way.
void cardReportAfter(bool Z, ICashDialogs* D, const TCashUser& U)
{
    TAppIniFile* l = AppIniFile();
    if (!l || l->ReadString(QStringLiteral("Retail"), QStringLiteral("CreditCardScript"), QString()).trimmed().isEmpty())
        return;
    try {
        CardTerminalReport(Z, U);
    } catch (const Exception& e) {
        cashRegisterAlert(D, ICashDialogs::akError, e.Message(),
              Z ? QStringLiteral("Ошибка исполнения скрипта работы с картой - Z-Отчет")
                : QStringLiteral("Ошибка исполнения скрипта работы с картой - X-Отчет"));
    }
}

}  // namespace

// Tells only that a name is set; the script may still fail to load or compile.
bool CashScriptConfigured() { return !cashScriptName().isEmpty(); }

// Returns the reason why the terminal cannot be switched on, or an empty string when nothing
// stands in the way. An autonomous till is reported first, even when the card script is missing as
// well.
QString CardTerminalToggleRefusal(bool CashAutonomous, const QString& CardScript)
{
    if (CashAutonomous)
        return QStringLiteral("Касса автономна: терминал оплаты картами работает только с подключенной кассой");
    if (CardScript.trimmed().isEmpty())
        return QStringLiteral("Не указан скрипт работы с терминалом оплаты картами");
    return QString();
}

TMyFastScript* GetCashScript()
{
    // The name is looked at only while no runner is held, so a changed setting takes effect after
    // ResetCashScript and not before.
    if (!holder()) {
        const QString name = cashScriptName();
        if (name.isEmpty())
            throw Exception(kNoScript);
        std::unique_ptr<TMyFastScript> s = loadOwnRunner(name);
        runMain(s.get());
        // Stored only after the main block has succeeded. If loading, compiling or running raises,
        // the holder stays empty and the next call starts again from the file, instead of handing
        // out a half-initialised runner.
        holder() = std::move(s);
    }
    return holder().get();
}

// Destroys the runner, so pointers obtained earlier from GetCashScript are dead afterwards and
// must be fetched again. With nothing loaded it does nothing, and the next GetCashScript loads the
// script anew.
void ResetCashScript() { holder().reset(); }

// Loads the register script ahead of the first command, so that a bad script shows up here. The
// error is only shown, not passed on: a caller cannot tell from the return whether the register is
// ready, and later commands will try the load again.
void InitCashScript(ICashDialogs* D)
{
    try {
        if (cashScriptName().isEmpty())
            throw Exception(QStringLiteral("Ошибка загрузки драйвера кассы: не указан скрипт"));
        GetCashScript();
    } catch (const Exception& e) {
        cashRegisterAlert(D, ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка инициализации кассы"));
    }
}

void FreeCashScript(ICashDialogs* D)
{
    try {
        ResetCashScript();
    } catch (const Exception& e) {
        cashRegisterAlert(D, ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка при освобождении модулей кассового аппарата!"));
    }
}

// Gets the device in two steps: the script function is evaluated for its effect, then the device
// is read from VarDevice. No configured script, or a script without the function, gives Null; a
// script that fails to load or run raises.
Variant CashCheckDevice()
{
    if (cashScriptName().isEmpty())
        return Variant::Null();
    TMyFastScript* s = GetCashScript();
    if (!s->FindLocal(QStringLiteral("Cash_CheckDevice")))
        return Variant::Null();
    s->Evaluate(QStringLiteral("CASH_CheckDevice"));
    return s->GetVariable(QStringLiteral("VarDevice"));
}

// Collects the answers that CASH_GetNumbers left in script variables, so it has to follow that
// call on the same runner. Unset or null texts become empty strings.
TCashNumbers ReadCashNumbers(TMyFastScript* s)
{
    const auto text = [s](const char* n) {
        const Variant v = s->GetVariable(QLatin1String(n));
        return v.IsEmptyOrNull() ? QString() : v.ToString();
    };
    TCashNumbers r;
    r.SerialNumber = text("ResultSerialNumber");
    r.Session = text("ResultSessionNumber");
    const Variant doc = s->GetVariable(QStringLiteral("ResultDocumentNumber"));
    // Blank text is caught before the conversion to a number: null, an empty string and "  " all
    // give 0, while "42" gives 42.
    r.NumberDoc = doc.IsEmptyOrNull() || doc.ToString().trimmed().isEmpty() ? 0 : doc.ToInt();
    r.SerialNumberFN = text("ResultSerialNumberFN");
    r.RegNumberFN = text("ResultRegNumberFN");
    r.NumberDocFN = text("ResultDocumentNumberFN");
    r.SignDocFN = text("ResultDocumentSignFN");
    return r;
}

bool GetCashSerialNumberAndSession(TCashNumbers& Out, bool Autonomous, ICashDialogs* D, const TCashLog& Log)
{
    const auto log = [&Log](const QString& s) {
        if (Log)
            Log(s);
    };
    // Cleared before the first check, and filled only when everything has been read, so each false
    // return leaves empty numbers and not those of an earlier request.
    Out = TCashNumbers();
    log(QStringLiteral("Запрос серийных номеров"));
    if (Autonomous) {
        log(QStringLiteral(" - ошибка: касса автономна!"));
        return false;
    }
    // Every refusal from here on is both logged and shown, with 10 passed as the alert's seconds.
    // The autonomous case above is logged only.
    if (cashScriptName().isEmpty()) {
        log(QStringLiteral("Ошибка: не указан скрипт для работы с кассой."));
        cashRegisterAlert(D, ICashDialogs::akWarning, kNoScript, QStringLiteral(" "), 10);
        return false;
    }
    try {
        TMyFastScript* s = GetCashScript();
        if (!s->FindLocal(QStringLiteral("CASH_GetNumbers"))) {
            const QString m = QStringLiteral("Функция запроса рег.номера кассы, номера сессии и документа CASH_GetNumbers "
                                             "не прописана в скрипте, работающем с кассой");
            log(m);
            cashRegisterAlert(D, ICashDialogs::akWarning, m, QStringLiteral(" "), 10);
            return false;
        }
        s->Evaluate(QStringLiteral("CASH_GetNumbers"));
        Out = ReadCashNumbers(s);
        return true;
    } catch (const Exception& e) {
        log(QStringLiteral("Ошибка: ") + e.Message());
        cashRegisterAlert(D, ICashDialogs::akError, e.Message(), kRunError, 10);
        return false;
    }
}

// Finds the device number of the first check group that shares an entry with the filter. With
// filter "5;7", group 0 "1,2" and group 1 "7", the match is in group 1 and the value of
// CashDeviceGroup1 is returned. No settings or no match gives -1; a matched group without a device
// number gives 0.
int GetEgaisDeviceNumber(const QString& FilterNNEgais, TAppIniFile* Local)
{
    if (!Local)
        return -1;
    const QStringList seps{QStringLiteral(";"), QStringLiteral(",")};
    const QStringList egais = StringToArrayMulti(FilterNNEgais, seps, true);
    // Groups are numbered from 0 without gaps: the first missing key ends the search, so with keys
    // 0, 1 and 3 group 3 is not looked at.
    for (int n = 0; Local->ValueExists(QStringLiteral("CashDevices"), QStringLiteral("CashCheckDeviceGroup") + QString::number(n)); ++n) {
        const QStringList group = StringToArrayMulti(Local->CashCheckDeviceGroup(n), seps, true);
        for (const QString& g : group)
            for (const QString& e : egais)
                if (!g.isEmpty() && g == e)
                    return Local->ReadInteger(QStringLiteral("CashDevices"), QStringLiteral("CashDeviceGroup") + QString::number(n), 0);
    }
    return -1;
}

void EgaisPrintBarcode(bool Autonomous, const TEgaisSlip& E, const QString& FilterNNEgais)
{
    TAppIniFile* l = AppIniFile();
    const QString script = l ? l->EgaisQRPrintScript().trimmed() : QString();
    // Printing the code is optional, so an autonomous till or an unset script is a quiet return
    // and not an error.
    if (Autonomous || script.isEmpty())
        return;
    // Asked from the shared register runner before the slip script is loaded, so a register
    // failure raises before any slip work starts. A Null device does not stop the slip; its script
    // runs and sees the Null.
    const Variant device = CashCheckDevice();
    auto s = std::make_unique<TMyFastScript>();
    s->LoadFromFile(script);
    const auto set = [&s](const char* n, const char* t, const Variant& v) { s->SetVariable(QLatin1String(n), QLatin1String(t), v); };
    set("VarDevice", "variant", device);
    set("VARDeviceNumber", "integer", Variant(GetEgaisDeviceNumber(FilterNNEgais, l)));
    set("VAREgaisSign", "string", Variant(E.Sign));
    set("VarEgaisChequeData", "string", Variant(E.ChequeData));
    set("VAREgaisURL", "string", Variant(E.URL));
    set("VARID_STorage", "integer", Variant(int(E.Storage)));
    set("Dataset", "Tdataset", Variant::FromObject(E.Rows));
    set("VARCashSerialNumber", "string", Variant(E.CashSerialNumber));
    set("VARCashSession", "string", Variant(E.CashSession));
    set("VARDateTime", "tdatetime", Variant::FromDateTime(E.DateTime));
    set("VARNumberDoc", "integer", Variant(E.NumberDoc));
    // Set before compiling, so a slip script may use them undeclared.
    if (!s->Compile())
        s->RaiseErrorStr();
    // The main block does the whole job here: no entry function is called, and the runner is
    // destroyed on return.
    runMain(s.get());
}

bool CashOpenDrawer(ICashDialogs* D)
{
    return runCommand(D, QStringLiteral("CASH_OpenDrawer"),
                      QStringLiteral("Функция открытия ящика CASH_OpenDrawer не прописана в скрипте, работающем с кассой"));
}

bool CashXReport(ICashDialogs* D, const TCashUser& User)
{
    const bool ok = runCommand(D, QStringLiteral("CASH_XReport"), QString());
    // Runs even when the register report failed, because the terminal keeps its own totals; only
    // the register's outcome is returned.
    cardReportAfter(false, D, User);
    return ok;
}

bool CashZReport(ICashDialogs* D, const TCashUser& User)
{
    // A refusal stops both the register report and the card report. Without dialogs nobody is
    // asked and the report runs at once, so such callers must have settled the question
    // beforehand.
    if (D && !D->Confirm(QStringLiteral("Вы хотите выполнить отчет с гашением  (Z-отчет)?")))
        return false;
    const bool ok = runCommand(D, QStringLiteral("CASH_ZReport"), QString());
    cardReportAfter(true, D, User);
    return ok;
}

bool CashSectionReport(ICashDialogs* D) { return runCommand(D, QStringLiteral("CASH_SectionReport"), QString()); }
bool CashUsersReport(ICashDialogs* D) { return runCommand(D, QStringLiteral("CASH_UsersReport"), QString()); }
bool CashCancelCheck(ICashDialogs* D) { return runCommand(D, QStringLiteral("CASH_CancelCheck"), QString()); }
bool CashRepeatCheck(ICashDialogs* D) { return runCommand(D, QStringLiteral("CASH_RepeatCheck"), QString()); }

bool CashShowProperties(ICashDialogs* D)
{
    return runCommand(D, QStringLiteral("Cash_ShowProperties"),
                      QStringLiteral("Функция настроек Cash_ShowProperties не прописана в скрипте, работающем с кассой"));
}

bool CashMoneyInOut(bool In, const Currency& Sum, ICashDialogs* D)
{
    // A zero sum is turned away without an alert and without touching the script. The sign is not
    // checked: the direction comes from In alone, and the sum goes to the script as given.
    if (Sum == Currency())
        return false;
    return runCommand(D, In ? QStringLiteral("Cash_DoSummaryIn") : QStringLiteral("Cash_DoSummaryOut"), QString(),
                      [Sum](TMyFastScript* s) { s->SetVariable(QStringLiteral("Summary"), QStringLiteral("currency"), Variant(Sum)); });
}

bool CashCheckShiftState(bool A, bool B, ICashDialogs* D)
{
    // The plain name is used for the lookup and the text with arguments for the evaluation: A true
    // and B false give "Cash_CheckShiftState(True,False)". The script's own answer is not
    // returned.
    return runCommand(D, QStringLiteral("CASH_CheckShiftState"), QString(), {},
                      QStringLiteral("Cash_CheckShiftState(") + boolText(A) + QStringLiteral(",") + boolText(B) + QStringLiteral(")"));
}

bool CashRegistersReport(TStrings* Names, TStrings* Values, ICashDialogs* D)
{
    // Emptied before anything can fail, so a false result does not leave the lines of an earlier
    // report. Both lists must exist, and the script receives these very objects to fill in place.
    Names->Clear();
    Values->Clear();
    return runCommand(D, QStringLiteral("Cash_RegistersReport"),
                      QStringLiteral("Функция настроек Cash_RegistersReport не прописана в скрипте, работающем с кассой"),
                      [Names, Values](TMyFastScript* s) {
                          s->SetVariable(QStringLiteral("ResultRegisterListNames"), QStringLiteral("TStrings"), Variant::FromObject(Names));
                          s->SetVariable(QStringLiteral("ResultRegisterListValues"), QStringLiteral("TSTrings"), Variant::FromObject(Values));
                      });
}

void PrintTextOnCash(TStrings* Strings, bool NeedConnect, int RepeatPrint, bool CutAfter, bool CutLine,
                     const QString& CutLineText, int CutLineLength, int CutLineSleep)
{
    TMyFastScript* s = GetCashScript();
    if (!s->FindLocal(QStringLiteral("CASH_PrintText")))
        ShowScriptErrorHint(QStringLiteral("Функция печати текста CASH_PrintText не прописана в скрипте, работающем с кассой"),
                            QStringLiteral(" "));
    // Passed by position, so the order must stay that of the script function's parameters and of
    // the CashPrintText declaration in the module below.
    std::vector<Variant> args{Variant::FromObject(Strings), Variant(NeedConnect), Variant(RepeatPrint), Variant(CutAfter),
                              Variant(CutLine), Variant(CutLineText), Variant(CutLineLength), Variant(CutLineSleep)};
    s->CallFunction(QStringLiteral("CASH_PRINTTEXT"), args);
    // An error left in ErrorMsg by the call is raised as an exception, since this function has no
    // result to report it with.
    if (!s->ErrorMsg.isEmpty())
        s->RaiseErrorStr();
}

// Runs one report in a runner of its own and raises on any failure; cardReportAfter turns that
// into an alert for the register reports.
void CardTerminalReport(bool Z, const TCashUser& User)
{
    TAppIniFile* l = AppIniFile();
    const QString name = l ? l->ReadString(QStringLiteral("Retail"), QStringLiteral("CreditCardScript"), QString()).trimmed() : QString();
    std::unique_ptr<TMyFastScript> s = loadOwnRunner(name);
    runMain(s.get());
    // Set after the main block, so these values replace whatever it assigned. The device is Null
    // because this report does not involve the register.
    s->SetVariable(QStringLiteral("VarDevice"), QStringLiteral("variant"), Variant::Null());
    setUser(s.get(), User);
    const QString entry = QStringLiteral("RTLCC_") + (Z ? QStringLiteral("ZReport") : QStringLiteral("XReport"));
    if (!s->FindLocal(entry))
        throw Exception(QStringLiteral("Не найдена функция ") + entry);
    s->Evaluate(entry);
}

// Runs a refund from asking the sum to printing the slip, logging each step. The terminal's script
// does the work through variables: Summary goes in and ChequeString comes out. Errors are logged
// and shown, and do not leave this function.
void CardRefundToCustomer(ICashDialogs* D, const TCardRefundUi& Ui, const TCashLog& Log)
{
    const auto log = [&Log](const QString& s) {
        if (Log)
            Log(s);
    };
    try {
        log(QStringLiteral("Возврат средств в скрипте терминала оплаты"));
        double sum = 0;
        // A missing AskSum callback counts as a cancel, so no refund can start without a sum
        // having been entered.
        if (!Ui.AskSum || !Ui.AskSum(sum)) {
            log(QStringLiteral("Отменено пользователем"));
            return;
        }
        // Rounded to hundredths before the limit test, so what is checked, logged and sent is one
        // and the same amount. 0.004 becomes 0 and is refused, 0.006 becomes 0.01 and passes;
        // negative sums are refused as well.
        sum = std::round(sum * 100) / 100;
        const QString sumText = FormatFloat(QStringLiteral(",0.00"), sum);
        if (sum < 0.01) {
            cashRegisterAlert(D, ICashDialogs::akError, QStringLiteral("Слишком маленькая сумма: ") + sumText, QStringLiteral("Ошибка"));
            log(QStringLiteral("Слишком маленькая сумма: ") + sumText);
            return;
        }
        log(QStringLiteral("Введена сумма: ") + sumText);
        TMyFastScript* s = GetCreditCardScript();
        if (!s)
            throw Exception(QStringLiteral("Не указан скрипт для работы с картой"));
        if (!s->FindLocal(QStringLiteral("RTLCC_ExecuteReturn"))) {
            const QString m = QStringLiteral("В скрипте для работы с картой не найдена процедура RTLCC_ExecuteReturn");
            cashRegisterAlert(D, ICashDialogs::akWarning, m, QStringLiteral(" "), 10);
            log(m);
        } else {
            log(QStringLiteral("Обнуляем ChequeString"));
            s->SetVariable(QStringLiteral("Summary"), Variant(Currency::FromDouble(sum)));
            // Cleared so that a slip left by an earlier operation is not taken for the result of
            // this one.
            s->SetVariable(QStringLiteral("ChequeString"), Variant(QString()));
            log(QStringLiteral("Выполнение RTLCC_ExecuteReturn"));
            s->Evaluate(QStringLiteral("RTLCC_ExecuteReturn(False)"));
            // Read after the first step, so the script can decide during it whether a commit is
            // needed. Unset, null or false means that the refund was complete in one step.
            const Variant two = s->GetVariable(QStringLiteral("RTLCC_RETURN2STEPS"));
            if (!two.IsEmptyOrNull() && two.ToBool()) {
                log(QStringLiteral("Выполнение RTLCC_CommitReturn"));
                s->Evaluate(QStringLiteral("RTLCC_CommitReturn"));
            }
            log(QStringLiteral("ChequeString:"));
            const Variant cheque = s->GetVariable(QStringLiteral("ChequeString"));
            // Taken after the possible commit, so text added by that step is included. An empty
            // slip skips printing altogether.
            const QString slip = cheque.IsEmptyOrNull() ? QString() : cheque.ToString();
            if (!slip.isEmpty()) {
                log(slip);
                if (s->FindLocal(QStringLiteral("RTLCC_PrintCheque"))) {
                    // Offers the slip again after every attempt, printed or failed, until the
                    // answer is no; this allows further copies and retries. Without the callback
                    // nothing is printed.
                    while (Ui.OfferSlip && Ui.OfferSlip(slip)) {
                        try {
                            log(QStringLiteral("Проверка подключенной кассы"));
                            // Fetched anew for each attempt, so a register that was reconnected
                            // between two tries is picked up.
                            s->SetVariable(QStringLiteral("VarDevice"), QStringLiteral("variant"), CashCheckDevice());
                            log(QStringLiteral("Выполнение RTLCC_PrintCheque"));
                            s->Evaluate(QStringLiteral("RTLCC_PrintCheque(true)"));
                        } catch (const Exception& e) {
                            log(QStringLiteral("Ошибка печати: ") + e.Message());
                            cashRegisterAlert(D, ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка печати"), 10);
                        }
                    }
                } else {
                    const QString m = QStringLiteral("Не найдена процедура RTLCC_PrintCheque в модуле работы с терминалом оплаты, распечатать невозможно.");
                    log(m);
                    cashRegisterAlert(D, ICashDialogs::akWarning, m, QStringLiteral(" "), 10);
                }
            }
        }
        log(QStringLiteral("Скрипт терминала оплаты завершен"));
    } catch (const Exception& e) {
        log(QStringLiteral("Ошибка: ") + e.Message());
        cashRegisterAlert(D, ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка исполнения скрипта"));
    }
}

void RunCashAdvScript(const QString& FileName, const QString& Caption, TObject* Rows, const TCashUser& User)
{
    // Fetched first, so an error in the register script raises before the additional script is
    // loaded. A till without a register script still runs it, with a Null device.
    const Variant device = CashCheckDevice();
    auto s = std::make_unique<TMyFastScript>();
    s->LoadFromFile(FileName);
    s->ScriptVarName = Caption;
    // Known before compiling, so a script may use them undeclared.
    s->SetVariable(QStringLiteral("DATASET"), Variant::FromObject(Rows));
    s->SetVariable(QStringLiteral("VarDevice"), QStringLiteral("variant"), device);
    setUser(s.get(), User);
    if (!s->Compile())
        s->RaiseErrorStr();
    runMain(s.get());
}

// ---- the script module -------------------------------------------------------------------

namespace {

// Offers the register to other scripts. The constructor declares the functions to the engine with
// their default arguments and descriptions, and calls come back to Methods, except
// GetMainCashDevice, which has a handler of its own. They work on the same shared runner as the
// program's commands, so freeing it from a script affects those too.
class TCallMethodCash : public TfsRTTIModule {
public:
    explicit TCallMethodCash(TfsScript* s) : TfsRTTIModule(s)
    {
        const QString cat = QStringLiteral("Orvanta");
        s->AddMethod(QStringLiteral("function GetMainCashDevice :Variant"),
                     [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper&) { return CashCheckDevice(); }, cat,
                     QStringLiteral("Получить ссылку на проинициализированный драйвер кассы"));
        const struct {
            const char* Decl;
            const char* Desc;
        } decls[] = {
            {"procedure CashPrintText(Strings :tStrings; NeedConnect :boolean = true; RepeatPrint :integer =1; CutAfter "
             ":boolean=false;CutLine :boolean =false;CutLineText :string =''; CutLineLength :integer = 0; CutLineSleep "
             ":integer = 0)",
             "Распечатать слип в кассе"},
            {"function GetMainCashScript :TMyFastScript", "Получить ссылку на рабочий скрипт драйвера кассы"},
            {"procedure CloseMainCashScript(ImmediateFree :boolean = false)",
             "Закрыть скрипт драйвера кассы (устарело, ничего не делает)"},
            {"procedure FreeMainCashScript", "Выгрузить скрипт драйвера кассы"},
        };
        // These declarations share one handler, so a new entry in the table also needs a branch in
        // Methods, or calling it does nothing.
        for (const auto& d : decls)
            s->AddMethod(QString::fromUtf8(d.Decl), &TCallMethodCash::Methods, cat, QString::fromUtf8(d.Desc));
    }

    // Picks the action by the function's name, which is compared in upper case.
    // CloseMainCashScript has no branch and falls through to the empty result, which is also what
    // the procedures return.
    static Variant Methods(TObject*, TfsClassVariable*, const QString& Name, TfsMethodHelper& H)
    {
        if (Name == QLatin1String("CASHPRINTTEXT")) {
            auto* list = dynamic_cast<TStrings*>(H.ParamObject(0));
            PrintTextOnCash(list, H.GetVParam(1).ToBool(), H.GetVParam(2).ToInt(), H.GetVParam(3).ToBool(),
                            H.GetVParam(4).ToBool(), H.ParamStr(5), H.GetVParam(6).ToInt(), H.GetVParam(7).ToInt());
        } else if (Name == QLatin1String("GETMAINCASHSCRIPT")) {
            // Loads the register script if it is not yet held, and raises when none is configured.
            // The runner stays owned by the holder.
            return Variant::FromObject(GetCashScript());
        } else if (Name == QLatin1String("FREEMAINCASHSCRIPT")) {
            ResetCashScript();
        }
        return Variant();
    }
};

}  // namespace

void RegisterCashScriptModule() { fsRegisterModule<TCallMethodCash>(QStringLiteral("TCallMethodCash")); }
