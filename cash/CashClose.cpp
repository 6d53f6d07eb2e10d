#include "cash/CashClose.h"

#include "cash/CashModel.h"
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "datamodule/Balances.h"
#include "settings/MyDBIniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <future>
#include <map>
#include <memory>

namespace {

void log(const TCashPrintEnv& Env, const QString& S)
{
    if (Env.Log)
        Env.Log(S);
    else
        SaveCashLog(S);
}

int payType(const TCashModel& M)
{
    if (M.Sert)
        return CashPayTypeCode(QStringLiteral("Се"));
    if (M.Beznal)
        return CashPayTypeCode(QStringLiteral("Бн"));
    if (M.Kredit)
        return CashPayTypeCode(QStringLiteral("Бк"));
    return M.Nal ? CashPayTypeCode(QStringLiteral("Нал")) : 0;
}

int clientType(const TCashModel& M)
{
    const std::pair<bool, const char*> t[] = {{M.Diskont, "Ди"}, {M.Diskont1, "Ди1"}, {M.Pension, "Пн"},
                                              {M.Vip, "VIP"},    {M.Insurance, "Ст."}, {M.Preq, "Зак"}};
    for (const auto& [on, text] : t)
        if (on)
            return CashClientTypeCode(QString::fromUtf8(text));
    return 0;
}

// The refusal of a closing: shown, logged, nothing written.
TCashCloseResult refuse(TCashModel& M, const TCashPrintEnv& Env, const QString& Msg)
{
    if (ICashDialogs* d = M.Dialogs())
        d->Alert(ICashDialogs::akWarning, Msg, QStringLiteral(" "), -1);
    log(Env, QStringLiteral("Закрытие чека: ") + Msg);
    TCashCloseResult r;
    r.Error = Msg;
    return r;
}

// Runs Step on a worker thread; this thread keeps the windows painted. The
// worker's error is raised here.
template <class F>
auto onWorker(F Step)
{
    auto fut = std::async(std::launch::async, std::move(Step));
    while (fut.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents();
    return fut.get();
}

}  // namespace

TCashCloseResult CloseCashReceipt(TCashModel& M, const TCashPrintEnv& Env, int LockTimeout)
{
    TClientDataSet& t = M.TaThis;
    if (!t.Active())
        return refuse(M, Env, QStringLiteral("Таблица не активна, обратитесь в техподдержку."));
    if (t.State() != dsBrowse)
        t.Post();
    if (t.IsEmpty())
        return refuse(M, Env, QStringLiteral("Чек пуст!"));
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() == 0)
            return refuse(M, Env, QStringLiteral("В чеке есть строка без товара!"));
        if (t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt() <= 0)
            return refuse(M, Env, QStringLiteral("В чеке есть строка без количества!"));
    }
    const int64_t osnov = M.GetOsnov();
    if (osnov == 0)
        return refuse(M, Env, QStringLiteral("Не настроено основание накладной для данного типа оплаты и данного модификатора"));
    log(Env, QStringLiteral("Save:Старт"));
    log(Env, QStringLiteral("Save:основание: ") + QString::number(osnov));

    // Stock warning: a row whose stock after the sale is below 0.
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName(QStringLiteral("BALANCE_FUTURE"))->AsLargeInt() < 0) {
            if (ICashDialogs* d = M.Dialogs(); d && !d->Confirm(QStringLiteral("Появятся отрицательные остатки! Вы хотите продолжить?")))
                return refuse(M, Env, QStringLiteral("Чек не закрыт: отрицательные остатки"));
            break;
        }
    // The receipt's batches are locked (and their stock checked) before the print.
    std::map<int64_t, TRational> batches;
    for (t.First(); !t.Eof(); t.Next())
        if (const int64_t b = t.FieldByName(QStringLiteral("ID"))->AsLargeInt(); b != 0) {
            int64_t d = t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsLargeInt();
            batches[b] = batches[b] + TRational(t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), int32_t(d > 0 ? d : 1));
        }
    TCashReceiptSave save(M.DB());
    const bool noMinus = M.Ini() && M.Ini()->CannotMinusOstat();
    try {
        onWorker([&] { save.Begin(batches, noMinus, LockTimeout); });
    } catch (const Exception& e) {
        return refuse(M, Env, e.Message());
    }

    // The register's answers per reason: kept from a print whose save failed,
    // else printed now.
    TCashPrintState& state = CashPrintState(M);
    std::vector<TCashPrintedGroup> printed;
    if (!state.Printed.empty() && state.PrintingGroup == -1) {
        printed = state.Printed;
        log(Env, QStringLiteral("Save:чек уже напечатан, только сохранение"));
    } else if (!M.CashAutonomous) {
        const TCashPrintResult p = PrintCash(M, Env);
        printed = p.Printed;
        if (printed.empty()) {
            TCashCloseResult r;
            r.Error = QStringLiteral("Чек не напечатан");
            return r;
        }
    }
    // Documents: one per reason of the rows (rows without one take the receipt's).
    std::map<int64_t, TCashNumbers> answers;
    for (const TCashPrintedGroup& g : printed)
        answers.emplace(g.Reason == 0 ? osnov : g.Reason, g.Answers);
    const bool divide = !M.GetIsDisabledFixOsn();
    std::map<int64_t, std::unique_ptr<TClientDataSet>> rows;
    const QByteArray data = t.Data();
    for (t.First(); !t.Eof(); t.Next()) {
        int64_t r = divide ? t.FieldByName(QStringLiteral("ID_DOC_REASONS"))->AsLargeInt() : 0;
        if (r == 0)
            r = osnov;
        // Only printed groups are saved; the rest stay in the receipt.
        if (!M.CashAutonomous && !answers.count(r))
            continue;
        auto& ds = rows[r];
        if (!ds) {
            ds = std::make_unique<TClientDataSet>();
            ds->SetData(data);
            ds->First();
            while (!ds->Eof())
                ds->Delete();
        }
        ds->Append();
        for (int i = 0; i < t.FieldCount(); ++i)
            if (TField* src = t.Fields(i); src->FieldKind() == fkData)
                if (TField* dst = ds->FindField(src->FieldName()); dst && dst->FieldKind() == fkData)
                    dst->SetValue(src->Value());
        ds->Post();
    }
    std::vector<TCashSaveGroup> groups;
    bool first = true;
    for (auto& [reason, ds] : rows) {
        TCashSaveGroup g;
        TCashDocArgs& a = g.Args;
        a.ClientName = M.ClientText;
        a.PayType = payType(M);
        a.ClientType = clientType(M);
        a.DocReason = reason;
        a.Storage = M.CurrStorage;
        a.ClientID = M.ClientID;
        a.Discount = M.ActiveNakladNacenka;
        a.DiscountWithSummary = M.ActiveNakladNacenkaWithSummary;
        a.AddInfo = M.AddInfo;
        a.InfoPreq = M.InfoPreq;
        a.EMail = M.EMail;
        if (auto it = answers.find(reason); it != answers.end())
            a.Answers = it->second;
        a.UserID = Env.User.ID;
        a.CouponUsed = first ? M.FDSC_CP_ID_USED : 0;
        a.ReceptSeria = M.ReceptSeria.trimmed();
        a.ReceptNumber = M.ReceptNumber.trimmed();
        a.ReceptDate = M.ReceptDate;
        g.Rows = ds.get();
        groups.push_back(std::move(g));
        first = false;
    }
    TCashCloseResult result;
    try {
        const TCashSaveResult s = onWorker([&] { return save.Commit(groups); });
        result.PartialBalance = s.PartialBalance;
    } catch (const Exception& e) {
        if (ICashDialogs* d = M.Dialogs())
            d->Alert(ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка при сохранении чека розницы!"), -1);
        log(Env, QStringLiteral("Save: Общая ошибка при сохранении чека розницы: ") + e.Message());
        // What was printed stays for the retry, which only saves.
        state.Printed = printed;
        state.PrintingGroup = -1;
        state.Save();
        result.Error = e.Message();
        return result;
    }
    for (const TCashSaveGroup& g : groups)
        result.Invoices << g.Args.InvoiceID;
    result.Saved = true;
    if (result.PartialBalance)
        if (ICashDialogs* d = M.Dialogs())
            d->Alert(ICashDialogs::akWarning, QStringLiteral("Не все остатки были изменены. Они изменятся позже."), QStringLiteral(" "), -1);
    state.Printed.clear();
    state.PrintingGroup = -1;
    state.Save();
    M.StopRestoreCashSession = false;
    QFile::remove(M.GetSessionFileName());
    log(Env, QStringLiteral("Save:Завершено"));
    return result;
}
