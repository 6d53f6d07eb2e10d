// "ЧЕК" of the receipt window: opens a receipt when none is open, else
// closes it (print and save) and opens the next one.
#include "cash/CashClose.h"
#include "cash/CashModel.h"
#include "cash/gui/CashForm.h"
#include "core/Parsers.h"
#include "datamodule/LookupHooks.h"
#include <QAction>
#include <QLabel>
#include "settings/UserProgram.h"
#include "settings/AppIniFile.h"
#include "cash/gui/CashPayDialogs.h"
#include "core/gui/Prompts.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace {
// Builds what CloseCashReceipt and RecoverCashReceipt need from the user interface. Without a form
// only the user is filled in and both callbacks stay empty, which is how the recovery of a receipt
// runs.
TCashPrintEnv env(TCashForm* F = nullptr)
{
    TCashPrintEnv e;
    e.User = TCashUser{CurrentUser().UserName, CurrentUser().ID()};
    if (!F)
        return e;
    e.ChooseDivide = [F](bool Nal, bool Kredit, bool Beznal) {
        TConfirmDivideCashOsnovForm d(F, F->Model().Ini());
        d.BtnNal->setEnabled(Nal);
        d.BtnKredit->setEnabled(Kredit);
        d.BtnBeznal->setEnabled(Beznal);
        return d.exec();
    };
    // Returns the ID of the additional payment, or 0 when the window is cancelled. The sum is
    // locked to the missing rest, and a known client is locked too.
    e.PayRest = [F](int64_t Client, Currency Rest) -> int64_t {
        TCashAddMoneyClientForm d(F);
        d.LabCap->setText(QStringLiteral("Сумма оплаты меньше суммы чека.\rВнести дополнительную оплату?"));
        d.EditSumma->SetValue(Rest.ToDouble());
        d.EditSumma->setEnabled(false);
        if (Client != 0 && d.ClientElement) {
            d.ClientElement->SetIDInt(Client);
            d.EditClient->setEnabled(false);
        }
        return d.exec() == QDialog::Accepted ? d.ResultID_Payment : 0;
    };
    return e;
}
}  // namespace

void RegisterCashClosingActions()
{
    // A second run would put the plain handler back over the one that RegisterCashCommandActions
    // wraps around "ActionNew".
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
        // No second closing while this one waits for the register or the database.
        QAction* action = F->Action(QStringLiteral("ActionNew"));
        if (!action->isEnabled())
            return;
        action->setEnabled(false);
        // The destructor enables the action again on every way out, including an exception from
        // the closing.
        struct TEnable {
            QAction* a;
            ~TEnable() { a->setEnabled(true); }
        } enable{action};
        // Both sums are read before the closing, because the change is shown only after a new
        // receipt has replaced this one.
        const Currency total = m.ShowSumma(true);
        const Currency paid = m.PaidSum;
        const TCashCloseResult r = CloseCashReceipt(m, env(F), 10, QString(), true);
        if (r.Saved)
            RefreshBalancesGoodsAfterSave();
        // A partly closed receipt stays open, so the rest of it can still be closed.
        if (r.Saved && !r.Partial) {
            F->CloseNaklad();
            F->OpenNaklad();
            // The next receipt starts with the workstation's default payment.
            const int mode = m.Local() ? m.Local()->RTLDefaultPayMode() : 0;
            // Mode 1 selects cbKredit, 2 selects cbBeznal, and 0 or another number selects cbNal.
            // With 1000 paid on a total of 850, the label then shows a change of 150.
            m.ActionDiskontExecute(mode == 1 ? cbKredit : mode == 2 ? cbBeznal : cbNal);
            F->SyncButtons();
            // The change of the closed receipt stays shown over the new one.
            if (paid > total && F->LabItogNal)
                F->LabItogNal->setText(FormatFloat(QStringLiteral(",0.00"), (paid - total).ToDouble()));
        }
        F->UpdateState();
    });
    SetCashActionHandler(QStringLiteral("RecoverReceipt"), [](TCashForm* F) {
        if (RecoverCashReceipt(F->Model(), env()))
            RefreshBalancesGoodsAfterSave();
        F->UpdateState();
    });
}
