// The receipt window's check of the GIS MT servers (the marking library's
// cash client supplies the check itself) and its hand check of a mark.
#include "cash/CashGisMT.h"
#include "cash/gui/CashForm.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "marking/GisMTCash.h"

#include <QTimer>

namespace {
TCashGisMTHostsCheck& gisMTCheck()
{
    static TCashGisMTHostsCheck c;
    return c;
}
}  // namespace

void SetCashGisMTHostsCheck(TCashGisMTHostsCheck Check) { gisMTCheck() = std::move(Check); }

TCashGisMTHostsCheck GisMTCashHostsCheck()
{
    TCashGisMTHostsCheck c;
    // With the permissive mode on, "CheckHostsOnStart" set and the online
    // servers in use (no ESM module, or the older methods kept after it).
    c.OnStart = [] {
        try {
            return GisMTPermissiveActive() && TGisMTCashUtils::GetCheckHostsOnStart() &&
                   (TGisMTCashUtils::GetESMAddress().isEmpty() || TGisMTCashUtils::GetESMESMNotBlockOldMethods());
        } catch (const std::exception&) {
            return false;
        }
    };
    c.Check = [](int64_t Storage) { TGisMTCashUtils::CheckHosts(TGisMTCashUtils::GetToken(Storage), true, false); };
    return c;
}

void TCashForm::CheckGisMTHosts()
{
    const TCashGisMTHostsCheck& c = gisMTCheck();
    if (!c.Check)
        return;
    try {
        TMyWait wait(QStringLiteral("Идет проверка серверов Гис МТ"));
        c.Check(m_model->CurrStorage);
    } catch (const std::exception& e) {
        if (ICashDialogs* d = m_model->Dialogs())
            d->Alert(ICashDialogs::akError, QString::fromUtf8(e.what()), QStringLiteral("Проверка серверов Гис МТ"), 10);
    }
}

void TCashForm::QueueGisMTHostsCheck()
{
    const TCashGisMTHostsCheck& c = gisMTCheck();
    if (FirstCashForm() != this || !c.Check || !c.OnStart || !c.OnStart())
        return;
    QTimer::singleShot(1000, this, [this] { CheckGisMTHosts(); });
}

void TCashForm::NGISMT_CHECK_QUERYClick()
{
    const TShowGisMTQueryMark& show = ShowGisMTQueryMark();
    if (!show || !m_model->TaThis.Active())
        return;
    const QString mark = m_model->TaThis.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString();
    if (mark.isEmpty())
        if (ICashDialogs* d = m_model->Dialogs())
            d->Alert(ICashDialogs::akWarning, QStringLiteral("Не указана марка"), QStringLiteral(" "), -1);
    show(mark, m_model->CurrStorage);
}
