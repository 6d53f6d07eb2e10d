#pragma once
// The register and card-terminal scripts of the till. The program has no
// device driver of its own: the register script (local setting
// "common"/"cashscriptname") is loaded once, kept for the whole program and
// called by entry name; the card terminal's reports use a runner of their own.
// Everything here runs in the main thread.
#include "core/Currency.h"
#include "core/Variant.h"
#include <QString>
#include <functional>

class TMyFastScript;
class TStrings;
class TAppIniFile;
class ICashDialogs;

// The held register script: loaded, compiled and run once on first use.
// Raises "Не указан скрипт для работы с кассой" without a script name and
// the runner's text on a compile error.
TMyFastScript* GetCashScript();
// Drops the held script; the next GetCashScript loads the file again.
void ResetCashScript();
// Loads the register script now; errors are shown, never raised.
void InitCashScript(ICashDialogs* Dialogs);
void FreeCashScript(ICashDialogs* Dialogs);
// True when a register script is named in the local settings.
bool CashScriptConfigured();
// Why the card terminal cannot be switched on or off by its button (the register autonomous, no
// terminal script named); empty when it can.
QString CardTerminalToggleRefusal(bool CashAutonomous, const QString& CardScript);

// The register device object (the script's VarDevice after
// CASH_CheckDevice); Null without a script or without that entry.
Variant CashCheckDevice();

// The seven numbers the register answers after CASH_GetNumbers and CASH_Execute.
struct TCashNumbers {
    QString SerialNumber, Session;
    int NumberDoc = 1;
    QString SerialNumberFN, RegNumberFN, NumberDocFN, SignDocFN;
};
// Reads the seven result variables of the script.
TCashNumbers ReadCashNumbers(TMyFastScript* Script);
using TCashLog = std::function<void(const QString&)>;
bool GetCashSerialNumberAndSession(TCashNumbers& Out, bool Autonomous, ICashDialogs* Dialogs, const TCashLog& Log);

// The register device number of the first device group sharing a selector
// with FilterNNEgais; -1 when none does.
int GetEgaisDeviceNumber(const QString& FilterNNEgais, TAppIniFile* Local);

// The EGAIS slip: after a receipt with alcohol rows went to EGAIS, the script
// named by EgaisQRPrintScript runs once on a runner of its own with the
// answer, the receipt rows and the register's numbers. Nothing happens with
// an autonomous register or without that script; errors go to the caller.
struct TEgaisSlip {
    QString Sign, ChequeData, URL;
    int64_t Storage = 0;
    TObject* Rows = nullptr;
    QString CashSerialNumber, CashSession;
    double DateTime = 0;  // TDateTime of the EGAIS cheque
    int NumberDoc = 0;
};
void EgaisPrintBarcode(bool Autonomous, const TEgaisSlip& Slip, const QString& FilterNNEgais);

// Register commands: warn without a script, warn on a missing entry but call
// it all the same, show any error under "Ошибка исполнения скрипта работы с
// кассой". Each answers whether the call ran without an error.
struct TCashUser {
    QString Name;
    int64_t ID = 0;
};
bool CashOpenDrawer(ICashDialogs* Dialogs);
bool CashXReport(ICashDialogs* Dialogs, const TCashUser& User);
bool CashZReport(ICashDialogs* Dialogs, const TCashUser& User);  // asks first
bool CashSectionReport(ICashDialogs* Dialogs);
bool CashUsersReport(ICashDialogs* Dialogs);
bool CashCancelCheck(ICashDialogs* Dialogs);
bool CashRepeatCheck(ICashDialogs* Dialogs);
bool CashShowProperties(ICashDialogs* Dialogs);
// Cash in (In) or out of Sum; a zero sum calls nothing.
bool CashMoneyInOut(bool In, const Currency& Sum, ICashDialogs* Dialogs);
bool CashCheckShiftState(bool A, bool B, ICashDialogs* Dialogs);
// Fills the two lists with the register's totals by Cash_RegistersReport.
bool CashRegistersReport(TStrings* Names, TStrings* Values, ICashDialogs* Dialogs);
// CASH_PRINTTEXT with its eight arguments; errors go to the caller.
void PrintTextOnCash(TStrings* Strings, bool NeedConnect, int RepeatPrint, bool CutAfter, bool CutLine,
                     const QString& CutLineText, int CutLineLength, int CutLineSleep);
// The card terminal's X (Z false) or Z report by a runner of its own; raises.
void CardTerminalReport(bool Z, const TCashUser& User);

// The refund to the customer's card through the card-terminal script: asks
// the sum, runs RTLCC_ExecuteReturn(False) (and RTLCC_CommitReturn when the
// script asks for two steps) and offers the slip for printing while the
// cashier presses "Распечатать". Everything goes to Log.
struct TCardRefundUi {
    std::function<bool(double& Sum)> AskSum;             // false: cancelled
    std::function<bool(const QString& Slip)> OfferSlip;  // true: "Распечатать" pressed
};
void CardRefundToCustomer(ICashDialogs* Dialogs, const TCardRefundUi& Ui, const TCashLog& Log);

// The "Касса-доп." script item: a runner of its own loads FileName, takes
// Caption as its variable name and runs with the receipt rows.
void RunCashAdvScript(const QString& FileName, const QString& Caption, TObject* Rows, const TCashUser& User);

// The script module of the register (GetMainCashDevice, CashPrintText,
// GetMainCashScript, CloseMainCashScript, FreeMainCashScript).
void RegisterCashScriptModule();
