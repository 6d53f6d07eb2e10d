// Holders of the till's hook scripts (main thread only).
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"

namespace {

// Keeps one lazily built script per hook and shares it among all callers. The setters store where
// a hook's script name comes from and what to declare in it; GetEventScript uses both when the
// slot is empty, then loads, compiles and stores the script. A reset drops only the script, so the
// next request reads the name afresh and builds again. The named Get and Reset pairs at the end
// just fix the kind.
struct Holder {
    std::unique_ptr<TMyFastScript> script;
    std::function<QString()> name;
    std::function<void(TMyFastScript&)> declare;
};

Holder& holder(TEventScript kind)
{
    // Built on the first call, so a setter may run at any time. The index is the enum value
    // unchecked: RosnScancodeReceiver is 6, the last of 7 slots, so a new kind needs a larger
    // EventScriptCount.
    static Holder holders[EventScriptCount];
    return holders[int(kind)];
}

}  // namespace

void SetEventScriptNameSource(TEventScript kind, std::function<QString()> source) { holder(kind).name = std::move(source); }

void SetEventScriptDeclarations(TEventScript kind, std::function<void(TMyFastScript&)> declare)
{
    holder(kind).declare = std::move(declare);
}

// The holder keeps ownership; the pointer is valid until that kind is reset, so callers must not
// delete it or hold it across a reset.
TMyFastScript* GetEventScript(TEventScript kind)
{
    Holder& h = holder(kind);
    if (h.script) return h.script.get();
    // Kept only once it works, so that a failure is reported at each use and
    // a mended file or setting is taken up without a reset.
    auto script = std::make_unique<TMyFastScript>();
    // Without a name source a null string is passed. Declarations follow the load and precede
    // Compile, which has to know the names.
    script->LoadFromFile(h.name ? h.name() : QString());
    if (h.declare) h.declare(*script);
    if (!script->Compile()) script->RaiseErrorStr();
    if (kind == TEventScript::CreditCard) {
        // The card terminal's globals are set up once, before its entry points run.
        script->Execute();
        // Execute's result is read from ErrorMsg, so a failed main block leaves the holder empty
        // too.
        if (!script->ErrorMsg.isEmpty()) script->RaiseErrorStr();
    }
    h.script = std::move(script);
    return h.script.get();
}

void ResetEventScript(TEventScript kind) { holder(kind).script.reset(); }
bool EventScriptLoaded(TEventScript kind) { return bool(holder(kind).script); }

void ResetAllEventScripts()
{
    for (int i = 0; i < EventScriptCount; ++i) ResetEventScript(TEventScript(i));
}

TMyFastScript* GetDiscountCouponsPrintScript() { return GetEventScript(TEventScript::DiscountCouponsPrint); }
void ResetDiscountCouponsPrintScript() { ResetEventScript(TEventScript::DiscountCouponsPrint); }
TMyFastScript* GetCreditCardScript() { return GetEventScript(TEventScript::CreditCard); }
void ResetCreditCardScript() { ResetEventScript(TEventScript::CreditCard); }
TMyFastScript* GetAfterSelectGoodsScript() { return GetEventScript(TEventScript::AfterSelectGoods); }
void ResetAfterSelectGoodsScript() { ResetEventScript(TEventScript::AfterSelectGoods); }
TMyFastScript* GetCashDiscountPercentScript() { return GetEventScript(TEventScript::CashDiscountPercent); }
void ResetCashDiscountPercentScript() { ResetEventScript(TEventScript::CashDiscountPercent); }
TMyFastScript* GetRTLAfterSaveScript() { return GetEventScript(TEventScript::RTLAfterSave); }
void ResetRTLAfterSaveScript() { ResetEventScript(TEventScript::RTLAfterSave); }
TMyFastScript* GetEgaisQRPrintScript() { return GetEventScript(TEventScript::EgaisQRPrint); }
void ResetEgaisQRPrintScript() { ResetEventScript(TEventScript::EgaisQRPrint); }
TMyFastScript* GetRosnScancodeReceiverEventScript() { return GetEventScript(TEventScript::RosnScancodeReceiver); }
void ResetRosnScancodeReceiverEventScript() { ResetEventScript(TEventScript::RosnScancodeReceiver); }
