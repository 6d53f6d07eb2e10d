#pragma once
// The till's hook scripts, compiled once and kept: a holder per hook loads
// and compiles the script named by its setting on first use, keeps it until
// its reset (the "#" button of the settings page, the end of the run), and
// hands the same compiled script to every caller in between.
#include <QString>
#include <functional>
#include <memory>

class TMyFastScript;

enum class TEventScript {
    DiscountCouponsPrint,  // local [common] DiscountCouponsPrintScript
    CreditCard,            // local [Retail] CreditCardScript; main block run once after compiling
    AfterSelectGoods,      // local [Retail] AfterSelectGoodScript
    CashDiscountPercent,   // shared [cashform] CashDiscountPercentScript
    RTLAfterSave,          // local [Retail] AfterSaveScript
    EgaisQRPrint,          // local [egais] EgaisQRPrintScript
    RosnScancodeReceiver,  // local [common] RosnScancodeReceiverEvent
};
inline constexpr int EventScriptCount = 7;

// Where a holder reads its script name (the program points each holder at its
// setting at start-up; tests at their own).
void SetEventScriptNameSource(TEventScript kind, std::function<QString()> source);
// The variables and objects the caller gives the script, declared before it
// compiles so that the script may use them undeclared.
void SetEventScriptDeclarations(TEventScript kind, std::function<void(TMyFastScript&)> declare);

// The holder's compiled script. The script is kept only once it loaded and
// compiled (and, for the card terminal, ran its main block): a failure raises
// at each use ("Скрипт <name> не найден.", the compile error text) and a
// mended file is picked up by the next use.
TMyFastScript* GetEventScript(TEventScript kind);
void ResetEventScript(TEventScript kind);
bool EventScriptLoaded(TEventScript kind);
// Frees all seven (the end of the run).
void ResetAllEventScripts();

TMyFastScript* GetDiscountCouponsPrintScript();
void ResetDiscountCouponsPrintScript();
TMyFastScript* GetCreditCardScript();
void ResetCreditCardScript();
TMyFastScript* GetAfterSelectGoodsScript();
void ResetAfterSelectGoodsScript();
TMyFastScript* GetCashDiscountPercentScript();
void ResetCashDiscountPercentScript();
TMyFastScript* GetRTLAfterSaveScript();
void ResetRTLAfterSaveScript();
TMyFastScript* GetEgaisQRPrintScript();
void ResetEgaisQRPrintScript();
TMyFastScript* GetRosnScancodeReceiverEventScript();
void ResetRosnScancodeReceiverEventScript();
