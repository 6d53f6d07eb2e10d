// The receipt window's check of the GIS MT servers; the marking unit
// supplies the check itself.
#include "cash/gui/CashForm.h"
#include "core/Exceptions.h"
#include "core/Wait.h"

#include <QTimer>

namespace {
TCashGisMTHostsCheck& gisMTCheck()
{
    static TCashGisMTHostsCheck c;
    return c;
}
}  // namespace

void SetCashGisMTHostsCheck(TCashGisMTHostsCheck Check) { gisMTCheck() = std::move(Check); }

void TCashForm::CheckGisMTHosts()
{
    const TCashGisMTHostsCheck& c = gisMTCheck();
    if (!c.Check)
        return;
    try {
        TMyWait wait(QStringLiteral("Идет проверка серверов Гис МТ"));
        c.Check(m_model->CurrStorage);
    } catch (const Exception& e) {
        if (ICashDialogs* d = m_model->Dialogs())
            d->Alert(ICashDialogs::akError, e.Message(), QStringLiteral("Проверка серверов Гис МТ"), 10);
    }
}

void TCashForm::QueueGisMTHostsCheck()
{
    const TCashGisMTHostsCheck& c = gisMTCheck();
    if (FirstCashForm() != this || !c.Check || !c.OnStart || !c.OnStart())
        return;
    QTimer::singleShot(1000, this, [this] { CheckGisMTHosts(); });
}
