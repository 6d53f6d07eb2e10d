// "ЧЕК" of the receipt window: opens a receipt when none is open, else
// closes it (print and save) and opens the next one.
#include "cash/CashClose.h"
#include "cash/CashModel.h"
#include "cash/gui/CashForm.h"
#include "datamodule/LookupHooks.h"
#include "settings/UserProgram.h"

namespace {
TCashPrintEnv env()
{
    TCashPrintEnv e;
    e.User = TCashUser{CurrentUser().UserName, CurrentUser().ID()};
    return e;
}
}  // namespace

void RegisterCashClosingActions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetCashActionHandler(QStringLiteral("ActionNew"), [](TCashForm* F) {
        TCashModel& m = F->Model();
        if (!m.IsOpen()) {
            F->OpenNaklad();
            F->UpdateState();
            return;
        }
        const TCashCloseResult r = CloseCashReceipt(m, env());
        if (r.Saved && !r.Partial) {
            F->CloseNaklad();
            F->OpenNaklad();
            RefreshBalancesGoodsAfterSave();
        }
        F->UpdateState();
    });
    SetCashActionHandler(QStringLiteral("RecoverReceipt"), [](TCashForm* F) {
        if (RecoverCashReceipt(F->Model(), env()))
            RefreshBalancesGoodsAfterSave();
        F->UpdateState();
    });
}
