/*
 * Closes a retail receipt: it checks the rows and the payment, locks the batches and reserves
 * document IDs, prints on the register, then saves one document per reason. CloseCashReceipt takes
 * these steps in that order and, up to the print, can refuse and leave the receipt open. The state
 * from CashPrintState links print and save: reserved IDs, register answers and the EGAIS cheque
 * are kept there, so a receipt whose save failed is saved later without a second print.
 * RecoverCashReceipt reads the same state after an interruption, settles whether the print and the
 * commit happened, and calls CloseCashReceipt again if only the save is left.
 */
#include "cash/CashClose.h"

#include "cash/CashModel.h"
#include "cash/CashEgais.h"
#include "cash/CashGisMT.h"
#include "core/UserErrors.h"
#include "core/ClientDataSet.h"
#include "core/Wait.h"
#include "core/Exceptions.h"
#include "datamodule/Balances.h"
#include "datamodule/Discounts.h"
#include "datamodule/LookupSql.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/MyDBIniFile.h"
#include "settings/AppIniFile.h"
#include "cash/CashJournal.h"
#include "datamodule/GoodsGroups.h"
#include "core/Parsers.h"

#include <QCoreApplication>
#include <QUuid>
#include <QFile>
#include <QThread>
#include <future>
#include <map>
#include <set>
#include <memory>

namespace {

// The environment's own log function replaces the cash log, so a line goes to one of them and not
// to both.
void cashCloseLog(const TCashPrintEnv& Env, const QString& S)
{
    if (Env.Log)
        Env.Log(S);
    else
        SaveCashLog(S);
}

// The flags are tested in a fixed order and the first one set wins, so a receipt with both Sert
// and Nal set gets the certificate's code. With none set the result is 0.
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

// The pay type a document records when its reason is another payment's
// (the part of a divided receipt paid otherwise).
int payTypeOf(TTypeClose T)
{
    // The enum value is used as the index, so the captions must stay in the order of TTypeClose
    // and cover each value passed in.
    static const char* const captions[] = {"Нал", "Бн", "Бк", "Се"};
    return CashPayTypeCode(QString::fromUtf8(captions[T]));
}

// The first set flag in the table's order decides: with Diskont and Vip both set, the code of "Ди"
// is returned. Reordering the table changes what is recorded for such receipts; 0 stands for no
// modifier.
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
TCashCloseResult refuse(TCashModel& M, const TCashPrintEnv& Env, const QString& Msg, const QString& Header = QString(),
                        const QString& LogLine = QString())
{
    // Without dialogs the refusal is still logged and returned in Error, so a caller that has no
    // windows learns the cause from the result.
    if (ICashDialogs* d = M.Dialogs())
        d->Alert(ICashDialogs::akError, Msg, Header.isEmpty() ? QStringLiteral(" ") : Header, -1);
    cashCloseLog(Env, LogLine.isEmpty() ? Msg : LogLine);
    TCashCloseResult r;
    r.Error = Msg;
    return r;
}

// A check that told the cashier itself ends the closing: only the log line.
TCashCloseResult stop(const TCashPrintEnv& Env, const QString& LogLine)
{
    // The log line doubles as Error here, whereas refuse keeps the cashier's message in Error and
    // may log a shorter text.
    cashCloseLog(Env, LogLine);
    TCashCloseResult r;
    r.Error = LogLine;
    return r;
}

// A receipt paid short is divided: the part paid stays, the rest moves to
// another payment (its reason) or, for a certificate, to a payment the
// customer makes now. False when the division was refused (told and logged).
bool divideShortPaid(TCashModel& M, const TCashPrintEnv& Env, TCashCloseResult& Refusal)
{
    // The receipt is not cancelled: it stays open for another payment.
    const QString cancelled = QStringLiteral("Чек не сохранен: сумма оплаты меньше суммы чека! Чек остается открытым.");
    const QString logLine = QStringLiteral("Сумма оплаты меньше суммы чека");
    const TTypeClose type = M.GetTypeClose(0);
    TMyDBIniFile* ini = M.Ini();
    // Without settings both ways of dividing count as off, and the short payment is refused: a
    // certificate needs a method of at least 1, the other pay types need CashCanDivideOther.
    const int sertMethod = ini ? ini->CashDivideSertMethod() : 0;
    if ((type == tcSert && sertMethod < 1) || (type != tcSert && !(ini && ini->CashCanDivideOther()))) {
        Refusal = refuse(M, Env, cancelled, QString(), logLine);
        return false;
    }
    const Currency total = M.ShowSumma(true);
    // With method 2 the customer pays the rest of a certificate receipt at once. For a total of
    // 1000 and 700 paid, PayRest is asked for 300 and returns the payment's ID; 0, or no PayRest
    // at all, refuses the division.
    if (type == tcSert && sertMethod == 2) {
        const int64_t payment = Env.PayRest ? Env.PayRest(M.ClientID, total - M.PaidSum) : 0;
        if (payment == 0) {
            Refusal = refuse(M, Env, cancelled, QString(), logLine);
            return false;
        }
        M.DivideCashWithSummary(M.PaidSum, 0, payment);
        return true;
    }
    // A pay type is offered only when the receipt is not already paid that way and a reason is set
    // up for it, since the reason is what the second part is recorded under.
    const bool nal = !M.Nal && M.GetOsnov(tcNal) != 0;
    const bool kredit = !M.Kredit && M.GetOsnov(tcKredit) != 0;
    const bool beznal = !M.Beznal && M.GetOsnov(tcBeznal) != 0;
    // The answers 100, 101 and 102 select cash, Kredit and Beznal. They are checked against the
    // offered flags again, so an answer for a type that was not offered refuses the division, as
    // does any other number.
    const int choice = Env.ChooseDivide ? Env.ChooseDivide(nal, kredit, beznal) : 0;
    int64_t reason = 0;
    if (choice == 100 && nal)
        reason = M.GetOsnov(tcNal);
    else if (choice == 101 && kredit)
        reason = M.GetOsnov(tcKredit);
    else if (choice == 102 && beznal)
        reason = M.GetOsnov(tcBeznal);
    else {
        Refusal = refuse(M, Env, cancelled, QString(), logLine);
        return false;
    }
    if (reason == 0) {
        Refusal = refuse(M, Env, QStringLiteral("Не определено основание для выбранного типа оплаты и модификатора клиента"), QString(), logLine);
        return false;
    }
    // One reason would print both parts as one receipt paid one way.
    if (reason == M.GetOsnov()) {
        Refusal = refuse(M, Env, QStringLiteral("Чек не разделен: у выбранного типа оплаты то же основание, что и у чека. Чек остается открытым."),
                         QString(), logLine);
        return false;
    }
    // Goods move only in the parts they are sold in: what cannot move stays
    // with the paid part, which the cashier agrees to first.
    const Currency left = M.DivideCashLeftover(M.PaidSum);
    if (left > Currency()) {
        // What cannot move is added to the paid part. With a total of 1000, 700 paid and 50 left
        // over, the split becomes 750 and 250.
        const Currency paid = M.PaidSum + left;
        const auto money = [](Currency c) { return FormatFloat(QStringLiteral(",0.00"), c.ToDouble()); };
        // Once the enlarged part reaches the total, nothing remains for the second payment: with
        // 300 left over in the same example, 700 + 300 = 1000 and the division is refused.
        if (!(paid < total)) {
            Refusal = refuse(M, Env,
                             QStringLiteral("Чек не разделен: на остаток %1 нельзя отделить ни одну позицию (товары продаются только "
                                            "целыми упаковками или разрешенными частями упаковки). Чек остается открытым.")
                                 .arg(money(total - M.PaidSum)),
                             QString(), logLine);
            return false;
        }
        // Other choices have already returned above, so the last branch can only be 102.
        const TTypeClose restType = choice == 100 ? tcNal : choice == 101 ? tcKredit : tcBeznal;
        const QString question =
            QStringLiteral("Чек нельзя разделить точно по сумме оплаты %1: товары продаются только целыми упаковками или "
                           "разрешенными частями упаковки.\r\nМожно разделить так: %2 - %3, %4 - %5.\r\nРазделить чек так?")
                .arg(money(M.PaidSum), CashPaymentWords(type), money(paid), CashPaymentWords(restType), money(total - paid));
        // The split differs from the sum the cashier entered, so it needs consent. Without dialogs
        // nobody can give it, which counts as a refusal; the message then names the sum that would
        // fit.
        ICashDialogs* d = M.Dialogs();
        if (!d || !d->Ask(question, QStringLiteral("Деление чека"), QStringLiteral("Разделить"), QStringLiteral("Отменить"))) {
            Refusal = refuse(M, Env,
                             QStringLiteral("Чек не разделен: укажите сумму оплаты %1 или оплатите чек одним способом. Чек остается открытым.")
                                 .arg(money(paid)),
                             QString(), logLine);
            return false;
        }
        cashCloseLog(Env, QStringLiteral("Деление чека: оплачено %1, остаток %2").arg(money(paid), money(total - paid)));
    }
    cashCloseLog(Env, QStringLiteral("Деление чека"));
    // Here the reason is set and the payment is 0, the reverse of the certificate branch above:
    // the rest goes to another reason, not to a payment already made.
    M.DivideCashWithSummary(M.PaidSum, reason, 0);
    return true;
}

// Runs Step on a worker thread; this thread keeps the windows painted. The
// worker's error is raised here.
template <class F>
auto onWorker(F Step)
{
    // Step may capture the caller's locals by reference, because this function is left only after
    // the worker has ended. Even if an event handler throws during the wait, the destructor of a
    // future made by std::async blocks until the worker is done.
    auto fut = std::async(std::launch::async, std::move(Step));
    // The wait is cut into slices of 20 ms so that events can be handled in between. They are
    // handled only when the caller is the application's main thread; on another thread, or without
    // an application object, the loop just waits.
    while (fut.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents();
    // get returns the step's result or rethrows its exception on this thread, so callers can use
    // an ordinary try block around onWorker.
    return fut.get();
}

// Runs a hook script's main block; its run-time error raises.
void runHook(TMyFastScript* S)
{
    // The message is cleared first so that text left from an earlier run is not taken for a
    // failure of this one.
    S->ErrorMsg.clear();
    S->Execute();
    // The failure is read from ErrorMsg after Execute and turned into an Exception, which lets the
    // callers handle script errors and their own errors in one catch.
    if (!S->ErrorMsg.isEmpty())
        throw Exception(S->GetErrorString());
}

// A failed hook script is reported and logged; the closing goes on.
void hookFailed(TCashModel& M, const TCashPrintEnv& Env, const Exception& E, const QString& Header, const QString& Sep)
{
    if (ICashDialogs* d = M.Dialogs())
        d->Alert(ICashDialogs::akWarning, E.Message(), Header, 10);
    cashCloseLog(Env, Header + Sep + E.Message());
}

// The slip of an issued coupon ("common"/"DiscountCouponsPrintScript"); its
// failure is only reported.
void printCoupon(TCashModel& M, const TCashPrintEnv& Env, int64_t Type, const QString& Guid, const TCashNumbers& A)
{
    cashCloseLog(Env, QStringLiteral("Параметры скрипта скидочного купона"));
    try {
        TMyFastScript* s = GetDiscountCouponsPrintScript();
        // Takes the variable's name, the script's type name and the value, so each line below
        // defines one variable for the script.
        const auto set = [s](const QString& n, const char* t, const Variant& v) { s->SetVariable(n, QLatin1String(t), v); };
        set(QStringLiteral("VARID_STorage"), "int64", Variant(M.CurrStorage));
        set(QStringLiteral("VARCashSerialNumber"), "string", A.SerialNumber);
        set(QStringLiteral("VARCashSession"), "string", A.Session);
        set(QStringLiteral("VARCashNumberDoc"), "string", Variant(A.NumberDoc));
        set(QStringLiteral("VARCashSerialNumberFN"), "string", A.SerialNumberFN);
        set(QStringLiteral("VARCashRegNumberFN"), "string", A.RegNumberFN);
        set(QStringLiteral("VARCashNumberDocFN"), "string", A.NumberDocFN);
        set(QStringLiteral("VARCashSignDocFN"), "string", A.SignDocFN);
        set(QStringLiteral("Dataset"), "Tdataset", Variant::FromObject(&M.TaThis));
        set(QStringLiteral("VarDSC_CP_GUID"), "string", Guid);
        // Each column of the coupon type's row becomes a variable named VarDSC_CP_T_ plus the
        // column name, so a column added to the table reaches the script with no change here. If
        // the type is not found, none of these variables are set by this run.
        const std::vector<TLkRow> type = LkRows(M.DB(), nullptr, QStringLiteral("select * from discount_coupon_types where id = :id"),
                                                {{QStringLiteral("id"), Variant(Type)}}, 1);
        if (!type.empty())
            for (const QString& n : type[0].Names)
                set(QStringLiteral("VarDSC_CP_T_") + n, "Variant", type[0][n]);
        runHook(s);
    } catch (const Exception& e) {
        hookFailed(M, Env, e, QStringLiteral("Ошибка при печати скидочного купона"), QStringLiteral(":"));
    }
}

}  // namespace

// The reference lets other code install its handler by assignment. There is a single instance for
// the program, and it stays empty until then, so the caller tests it before the call.
TCashInInvoiceSaleHook& CashInInvoiceSaleHook()
{
    static TCashInInvoiceSaleHook hook;
    return hook;
}

namespace {

// The shop's script after a saved receipt ("Retail"/"AfterSaveScript").
void runAfterSaveScript(TCashModel& M, const TCashPrintEnv& Env)
{
    // A shop without a script leaves here, before the script object is fetched and the totals are
    // computed.
    if (!M.Local() || M.Local()->RTLAfterSaveScript().trimmed().isEmpty())
        return;
    try {
        // The variables are filled from the model's fields, such as the paid sum and the
        // discounts. resetReceiptState clears the discounts, so this function has to run before
        // it.
        TMyFastScript* s = GetRTLAfterSaveScript();
        Currency discount;
        const Currency total = M.ShowSummaWithNalog(discount, true);
        const auto set = [s](const char* n, const char* t, const Variant& v) { s->SetVariable(QLatin1String(n), QLatin1String(t), v); };
        set("RTLSummary", "currency", Variant(total));
        set("RTLPaySummary", "currency", Variant(M.PaidSum));
        set("RTLDiscount", "double", Variant(M.ActiveNakladNacenka));
        set("RTLDiscountWithSummary", "double", Variant(M.ActiveNakladNacenkaWithSummary));
        set("RTLDiscountisliveneed", "double", Variant(M.ActiveNakladNacenkaIsLiveneed));
        set("RTLDiscountMG", "double", Variant(M.ActiveNakladNacenkaMG));
        set("RTLDiscountisliveneedMG", "double", Variant(M.ActiveNakladNacenkaMGIsLiveneed));
        set("RTLDiscountMGisliveneed", "double", Variant(M.ActiveNakladNacenkaMGIsLiveneed));
        set("RTLDiscountSummary", "double", Variant(discount.ToDouble()));
        set("RTLClientName", "string", M.ClientText);
        set("RTLADDINFO", "string", M.AddInfo);
        set("RTLINFOPREQ", "string", M.InfoPreq);
        set("RTLEMAIL", "string", M.EMail);
        set("RTLDOC_REASON", "string", QString::number(M.GetOsnov()));
        set("RTLDataset", "TDataset", Variant::FromObject(&M.TaThis));
        // The EGAIS variables are defined with neutral values, so a script that names them finds
        // them set on a receipt without alcohol too.
        for (const char* n : {"VAREgaisSign", "VAREgaisURL", "VarEgaisChequeData"})
            set(n, "string", QString());
        set("VAREgaisDT", "tdatetime", Variant::FromDateTime(0));
        set("VAREgaisNumberDoc", "integer", Variant(1));
        set("VarReceptSeria", "string", M.ReceptSeria);
        set("VarReceptNumber", "string", M.ReceptNumber);
        set("VarReceptDate", "date", Variant::FromDateTime(M.ReceptDate));
        runHook(s);
    } catch (const Exception& e) {
        hookFailed(M, Env, e, QStringLiteral("Ошибка при выполнении скрипта после сохранения"), QStringLiteral(": "));
    }
}

// After a saved receipt the next one starts without its payment, coupon,
// division, modifiers and forced reasons.
void resetReceiptState(TCashModel& M)
{
    M.FID_Payment = 0;
    M.FID_IN_INVOICE = 0;
    M.FSummary_Payment = M.FSummary_Payment_Balance = Currency();
    M.FIsPrepayment = false;
    // Left set, this flag would make the next closing treat its receipt as part of a divided one,
    // both when it judges a short payment and when it sets the sum of the rows left over.
    M.FCurrDivideCash = false;
    // The additional messages are shown again for the next receipt, even if they were skipped on a
    // repeated attempt at this one.
    M.FCAshMessagesAutoChecked = false;
    // A coupon ID left here would also keep the next receipt from issuing a coupon, since one is
    // issued only when none was applied.
    M.FDSC_CP_ID_USED = 0;
    M.Diskont = M.Diskont1 = M.Pension = M.Vip = M.Insurance = M.Preq = false;
    M.AdvOsnov = M.AdvOsnovBN = M.AdvOsnovBN1 = M.AdvOsnovSert = 0;
    M.AdvSection = M.AdvSectionBN = M.AdvSectionBN1 = M.AdvSectionSert = 0;
    M.ActiveNakladNacenka = M.ActiveNakladNacenkaIsLiveneed = 0;
    M.ActiveNakladNacenkaMG = M.ActiveNakladNacenkaMGIsLiveneed = 0;
    M.ActiveNakladNacenkaWithSummary = 0;
    // The automatic discount is set last, because the lines above zero the discount fields and
    // would wipe what it puts there.
    M.SetAutoDiscount();
}

}  // namespace

// Ends in one of three ways: Error is filled and nothing is saved, Saved is set and the receipt is
// cleared, or Saved comes with Partial when rows of unprinted groups remain. A caller has to look
// at Partial before it treats the receipt as finished.
TCashCloseResult CloseCashReceipt(TCashModel& M, const TCashPrintEnv& Env, int LockTimeout, const QString& JournalFolder, bool ShowWait)
{
    // Stays null when ShowWait is false, so the uses below have to allow for that. Being a local
    // owner, it takes the window down on every return.
    std::unique_ptr<TMyWait> wait;
    if (ShowWait)
        wait = std::make_unique<TMyWait>(QStringLiteral("Идет оформление чека"));
    const auto step = [&wait](const char* Text) {
        if (wait)
            wait->SetAdvancedText(QString::fromUtf8(Text));
    };
    const auto checkpoint = [&Env](const char* Point) {
        if (Env.Checkpoint)
            Env.Checkpoint(Point);
    };
    TClientDataSet& t = M.TaThis;
    if (!t.Active())
        return refuse(M, Env, QStringLiteral("Таблица не активна, обратитесь в техподдержку."));
    cashCloseLog(Env, QStringLiteral("Старт"));
    // A row still being edited is posted first, so the checks, the sums and the saved copy all see
    // the values just entered.
    if (t.State() != dsBrowse)
        t.Post();
    if (t.IsEmpty())
        return refuse(M, Env, QStringLiteral("Чек пуст!"));
    step("проверка скидок");
    cashCloseLog(Env, QStringLiteral("Проверка скидок"));
    if (!M.CheckDiscountAllowed(false, true))
        return stop(Env, QStringLiteral("Проверка скидок не пройдена"));
    step("проверка модификаторов");
    cashCloseLog(Env, QStringLiteral("Проверка модификаторов"));
    if (!M.CheckModificatorsEnabled(true))
        return stop(Env, QStringLiteral("Проверка модификаторов не пройдена"));
    step("проверка обязательных рецептов");
    // Reads the current row and treats a missing field and a null alike as 0. A dataset without
    // IsNeedRecept therefore needs no prescription, and a null goods code counts as an empty one.
    const auto i64 = [&t](const char* Name) {
        TField* f = t.FindField(QLatin1String(Name));
        return f && !f->IsNull() ? f->AsLargeInt() : int64_t(0);
    };
    // A prescription some row needs.
    bool recept = false;
    // The loop stops at the first row that needs a prescription: series, number and date are kept
    // once for the whole receipt, so one such row makes all three obligatory.
    for (t.First(); !t.Eof() && !recept; t.Next())
        recept = i64("IsNeedRecept") != 0;
    if (recept) {
        if (M.ReceptSeria.trimmed().isEmpty())
            return refuse(M, Env, QStringLiteral("Не указана серия в обязательном рецепте"));
        if (M.ReceptNumber.trimmed().isEmpty())
            return refuse(M, Env, QStringLiteral("Не указан номер в обязательном рецепте"));
        if (M.ReceptDate == 0)
            return refuse(M, Env, QStringLiteral("Не указана дата в обязательном рецепте"));
    }
    if (!M.InfoPreq.trimmed().isEmpty() && M.FDSC_CP_ID_USED != 0)
        return refuse(M, Env, QStringLiteral("Нельзя использовать купон на скидку для заявок"));
    // The storage goes into the locks, the EGAIS cheque, the journal and each document, so it is
    // required before any of them is started.
    if (M.CurrStorage == 0)
        return refuse(M, Env, QStringLiteral("Склад по-умолчанию не указан, сохранение чека будет невозможно"),
                      QStringLiteral("Ошибка сохранения"), QStringLiteral("Склад по-умолчанию не указан"));
    step("проверка атрибутов");
    cashCloseLog(Env, QStringLiteral("Проверка атрибутов"));
    // The loop header has no step because Delete already puts the cursor on the following row;
    // calling Next after it as well would skip a row unchecked.
    for (t.First(); !t.Eof();) {
        // Only a fully blank row is dropped silently. A row with quantity 3 and no goods code, or
        // with a goods code and quantity 0, is refused below, because it may be a mistake the
        // cashier has to see.
        if (i64("ID_GOODS") == 0 && i64("QUANTITY") == 0) {
            t.Delete();
            continue;
        }
        if (i64("ID_GOODS") == 0)
            return refuse(M, Env, QStringLiteral("Удалите из чека строки с неверными кодами товара! Возможно, пустые строки?"), QString(),
                          QStringLiteral("Некоторые позиции в чеке имеют неверный код товара! Возможно, пустые строки?"));
        // Stock comes back only through the return window.
        if (i64("QUANTITY") < 0)
            return refuse(M, Env, QStringLiteral("Удалите из чека строки с отрицательным количеством! Возврат товара "
                                                 "оформляется через \"Касса -> Чек возврата товара\""),
                          QString(), QStringLiteral("Некоторые позиции в чеке имеют отрицательное количество!"));
        if (i64("QUANTITY") == 0)
            return refuse(M, Env, QStringLiteral("Удалите из чека строки с нулевыми количествами! Пустое количество или пустые строки"), QString(),
                          QStringLiteral("Некоторые позиции в чеке имеют неверное количество! Пустое количество или пустые строки?"));
        // Either of the two mark fields satisfies the check. When the dataset has no NeedMark
        // field, f is null and the row passes.
        if (TField* f = t.FindField(QStringLiteral("NeedMark")); f && f->AsBoolean() &&
            t.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString().trimmed().isEmpty() &&
            t.FieldByName(QStringLiteral("MARKS_SGTIN"))->AsString().trimmed().isEmpty())
            return refuse(M, Env, QStringLiteral("Не на все позиции введены марки!"));
        t.Next();
    }
    // Tested a second time, since a receipt made only of blank rows passes the first test and is
    // emptied by the loop above.
    if (t.IsEmpty())
        return refuse(M, Env, QStringLiteral("Чек пуст!"));
    step("проверка остатков");
    if (!M.CheckOstat())
        return stop(Env, QStringLiteral("Чек не закрыт: отрицательные остатки"));
    // Only a certificate needs an entered sum. For the other pay types a sum of 0 is let through,
    // and the test for a short payment below ignores it as well.
    if (M.PaidSum == Currency() && M.Sert)
        return refuse(M, Env, QStringLiteral("Сумма \"получено\" не указана, операция остановлена"), QString(),
                      QStringLiteral("Сумма \"получено\" не указано"));
    // A divided receipt printed already is saved as it was printed.
    const TCashPrintState& printState = CashPrintState(M);
    // Answers in Printed together with PrintingGroup at -1 mean that a print has finished and only
    // its save is outstanding. Dividing such a receipt again would change rows that are already on
    // paper.
    const bool dividedAndPrinted = M.FCurrDivideCash && !printState.Printed.empty() && printState.PrintingGroup == -1;
    // With a total of 1000, a payment of 700 is short and leads to a division, while 0 and 1000 go
    // straight on.
    if (M.PaidSum > Currency() && M.PaidSum < M.ShowSumma(true) && !dividedAndPrinted) {
        TCashCloseResult refusal;
        if (!divideShortPaid(M, Env, refusal))
            return refusal;
    }
    step("проверка дополнительных сообщений");
    // The answers 0, 1 and 12 let the closing go on. Any other one stops it and sets the flag, so
    // the next attempt is not held up by the same messages; the flag is not set when the closing
    // goes on.
    if (M.Ini() && M.Ini()->CashMessagesAuto() && !M.FCAshMessagesAutoChecked && Env.ShowCashMessages) {
        const int answer = Env.ShowCashMessages();
        if (answer != 0 && answer != 1 && answer != 12) {
            M.FCAshMessagesAutoChecked = true;
            return stop(Env, QStringLiteral("Остановлено по дополнительным сообщениям"));
        }
    }
    step("проверка заявок");
    {
        // The rows are read through a clone with a cursor of its own, so the position of the
        // receipt's dataset does not move.
        TClientDataSet rows;
        rows.CloneCursor(&t, false, true);
        TField* label = rows.FieldByName(QStringLiteral("info_preq"));
        TField* name = rows.FieldByName(QStringLiteral("NAME"));
        for (int r = 0; r < rows.RecordCount(); ++r)
            if (!M.CheckInfoPreq(rows.ValueAt(r, label).ToString(), rows.ValueAt(r, name).ToString(), true))
                return stop(Env, QStringLiteral("Остановлено по проверкам заявок"));
    }
    step("проверка марок по разрешительному режиму");
    cashCloseLog(Env, QStringLiteral("Проверка разрешительного режима"));
    if (!CheckGisMTMarks(M, Env, false, wait.get()))
        return stop(Env, QStringLiteral("Чек не закрыт: проверка марок по разрешительному режиму"));
    if (TMyDBIniFile* ini = M.Ini()) {
        // GoodsEgaisCnt is called with true here and with false when the EGAIS cheque is decided
        // below, so the two counts are separate and must not be merged into one variable.
        if (M.GoodsEgaisCnt(true) > 0 && !M.CheckNowTime(ini->EgaisMinTime(), ini->EgaisMaxTime()))
            return refuse(M, Env, QStringLiteral("Запрещены продажи вино-водочных товаров, а также пива в это время"), QString(),
                          QStringLiteral("Запрещены продажи вино-водочных товаров"));
    }
    // Read after a possible division. This is the reason for each row that has none of its own, so
    // the closing cannot go on with 0.
    const int64_t osnov = M.GetOsnov();
    if (osnov == 0)
        return refuse(M, Env, QStringLiteral("Не настроено основание накладной для данного типа оплаты и данного модификатора"));
    cashCloseLog(Env, QStringLiteral("Save:основание: ") + QString::number(osnov));
    const int journal = M.Local() ? M.Local()->CheckRosnJournal() : 0;
    // The setting chooses the moment: 5 writes before the print, 4 and 3 after it, and other
    // values write nothing here. An error is shown and logged but does not stop the closing,
    // because the journal is only a reserve copy.
    const auto writeJournal = [&](int Mode) {
        if (journal != Mode)
            return;
        cashCloseLog(Env, QStringLiteral("Резервный журнал (%1)").arg(Mode));
        TCashDocArgs a;
        a.Storage = M.CurrStorage;
        a.Discount = M.ActiveNakladNacenka;
        a.DiscountWithSummary = M.ActiveNakladNacenkaWithSummary;
        try {
            for (t.First(); !t.Eof(); t.Next())
                WriteDayJournalLine(CashJournalLine(t, a, 0, 0), JournalFolder);
        } catch (const Exception& e) {
            if (ICashDialogs* d = M.Dialogs())
                d->Alert(ICashDialogs::akError, e.Message(), QStringLiteral("Резервный журнал (%1)").arg(Mode), 10);
            cashCloseLog(Env, e.Message());
        }
    };

    // The receipt's batches are locked (and their stock checked) before the print.
    // So are the marks sold whole, and one sold meanwhile refuses the receipt.
    const bool divide = !M.GetIsDisabledFixOsn();
    // Quantities are summed per batch as exact fractions, so two rows taking 1/2 and 1/3 of one
    // batch ask for 5/6 in a single lock.
    std::map<int64_t, TRational> batches;
    QStringList marks;
    std::set<int64_t> reasons;
    for (t.First(); !t.Eof(); t.Next()) {
        const int64_t q = t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt();
        int64_t d = t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsLargeInt();
        // A missing or zero denominator counts as 1, which makes the quantity a whole number and
        // keeps a zero out of the fraction.
        d = d > 0 ? d : 1;
        if (const int64_t b = t.FieldByName(QStringLiteral("ID"))->AsLargeInt(); b != 0)
            batches[b] = batches[b] + TRational(q, int32_t(d));
        // Equal numerator and denominator mean exactly one whole unit, such as 1/1 or 10/10. The
        // marks of a row sold in part, such as 3/10, are not added to the list.
        if (q == d)
            for (const QString& m : t.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString().split(QStringLiteral("\r\n")))
                if (!m.trimmed().isEmpty())
                    marks << m.trimmed();
        // A row's reason falls back to the receipt's when it is 0 or when rows may not have their
        // own. The grouping for the save and the removal of saved rows below repeat this rule; all
        // three have to agree, or IDs, answers and rows would no longer match.
        const int64_t r = divide ? t.FieldByName(QStringLiteral("ID_DOC_REASONS"))->AsLargeInt() : 0;
        reasons.insert(r == 0 ? osnov : r);
    }
    // One object carries the work from Begin, before the print, to Commit after it, so it has to
    // live across the whole print.
    TCashReceiptSave save(M.DB());
    const bool noMinus = M.Ini() && M.Ini()->CannotMinusOstat();
    TCashPrintState& state = CashPrintState(M);
    try {
        onWorker([&] {
            save.Begin(batches, noMinus, LockTimeout, marks, M.CurrStorage);
            // The documents' IDs are kept before anything is printed.
            std::vector<int64_t> missing;
            // IDs from an earlier attempt are reused. With reasons 3 and 7 and document 101
            // already held for reason 3, kept is {101}, missing is {7}, and a single new ID is
            // reserved.
            QList<int64_t> kept;
            for (int64_t r : reasons)
                if (auto it = state.Documents.find(r); it == state.Documents.end())
                    missing.push_back(r);
                else
                    kept << it->second;
            const QList<int64_t> ids = save.ReserveDocumentIDs(int(missing.size()), kept);
            // The new IDs are matched to the missing reasons by position, so both lists must keep
            // their order.
            for (size_t i = 0; i < missing.size(); ++i)
                state.Documents[missing[i]] = ids[qsizetype(i)];
        });
        // The IDs are stored before the print, so that after a crash RecoverCashReceipt can look
        // for exactly these documents in the database.
        state.Save();
        if (wait)
            wait->SetAttachmentID(save.AttachmentID());
    } catch (const Exception& e) {
        return refuse(M, Env, e.Message());
    }

    // A coupon this receipt issues, when the shop prints coupons and none was applied.
    int64_t couponType = 0;
    QString couponGuid;
    // The coupon's type and GUID are fixed before the save because they are written with the first
    // document. A type of 0 means this receipt earns no coupon, and the GUID then stays empty.
    if (M.FDSC_CP_ID_USED == 0 && M.Local() && !M.Local()->CashDiscountCouponsPrintScript().trimmed().isEmpty() && M.DB()) {
        couponType = TDiscounts(M.DB(), M.Ini()).GetDiscountCouponType(M.ShowSumma(true), osnov, M.CurrStorage);
        if (couponType != 0)
            couponGuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    writeJournal(5);
    // The register's answers per reason: kept from a print whose save failed,
    // else printed now.
    std::vector<TCashPrintedGroup> printed;
    // Three cases follow: a finished print is reused, a receipt on a working register is printed
    // now, and with CashAutonomous neither branch runs, so printed stays empty and the rows are
    // saved without register answers.
    if (!state.Printed.empty() && state.PrintingGroup == -1) {
        printed = state.Printed;
        // Rows changed after the print would be saved unprinted.
        Currency printedSum;
        for (const TCashPrintedGroup& g : printed)
            printedSum += g.Summ;
        // Groups printed for 600 and 400 fit a receipt of 1000. If a row added since makes it
        // 1100, the closing is refused until the rows are put back.
        if (printedSum != M.ShowSumma(true))
            return refuse(M, Env, QStringLiteral("Чек уже напечатан на сумму %1, а строки чека изменены. Верните строки чека как были.")
                                      .arg(FormatFloat(QStringLiteral(",0.00"), printedSum.ToDouble())));
        cashCloseLog(Env, QStringLiteral("Save:чек уже напечатан, только сохранение"));
    } else if (!M.CashAutonomous) {
        // The alcohol rows go to EGAIS before the print.
        const bool egais = M.Ini() && M.Ini()->EgaisRTL() && M.GoodsEgaisCnt(false) > 0;
        TCashNumbers egaisNumbers;
        TDateTime egaisTime = 0;
        TEgaisChequeResult cheque;
        const QString egaisUrl = M.Local() ? M.Local()->EgaisUrl() : QString();
        const auto egaisAlert = [&](const QString& Msg, const QString& Header) {
            if (ICashDialogs* d = M.Dialogs())
                d->Alert(ICashDialogs::akError, Msg, Header, 10);
        };
        if (egais) {
            step("ЕГАИС");
            cashCloseLog(Env, QStringLiteral("ЕГАИС"));
            egaisTime = M.NowTime();
            // The cheque carries the register's serial number, session and document number, so
            // they are read first. A failure here stops the closing while nothing has been sent or
            // printed.
            if (!GetCashSerialNumberAndSession(egaisNumbers, M.CashAutonomous, M.Dialogs(), Env.Log)) {
                egaisAlert(QString(), QStringLiteral("Ошибка при работе с модулем ЕГАИС (номер сессии)"));
                return stop(Env, QStringLiteral("Ошибка при работе с модулем ЕГАИС (номер сессии): "));
            }
            // The false argument reports the sale; the same call with true takes it back if the
            // print fails. Both calls use the same numbers and the time fixed above, so that they
            // describe the same cheque.
            cheque = SendEgaisCheque(M.DB(), M.Ini(), t, false, egaisNumbers.SerialNumber, M.CurrStorage, egaisNumbers.Session,
                                     int(egaisNumbers.NumberDoc), egaisTime, egaisUrl);
            if (!cheque.Ok) {
                egaisAlert(cheque.ResultText, QStringLiteral("Ошибка при работе с модулем ЕГАИС (сохранение чека)"));
                return stop(Env, QStringLiteral("Ошибка при работе с модулем ЕГАИС (сохранение чека): ") + cheque.ResultText);
            }
        }
        step("печать чека");
        cashCloseLog(Env, QStringLiteral("Печать чека"));
        checkpoint("before-print");
        // Only an empty list counts as a failed print. If some groups were printed, the closing
        // goes on with those, and the rows of the others stay in the receipt.
        const TCashPrintResult p = PrintCash(M, Env);
        printed = p.Printed;
        if (!printed.empty())
            checkpoint("after-print");
        if (printed.empty()) {
            cashCloseLog(Env, QStringLiteral("Печать чека завершилась ошибкой"));
            if (egais) {
                // The cheque reported for a receipt never printed is taken back.
                const TEgaisChequeResult back =
                    SendEgaisCheque(M.DB(), M.Ini(), t, true, egaisNumbers.SerialNumber, M.CurrStorage, egaisNumbers.Session,
                                    int(egaisNumbers.NumberDoc), egaisTime, egaisUrl);
                // A cancellation that fails is shown and logged, but the outcome stays the same:
                // the receipt was not printed and is not saved.
                if (!back.Ok) {
                    egaisAlert(back.ResultText, QStringLiteral("Ошибка при работе с модулем ЕГАИС"));
                    cashCloseLog(Env, QStringLiteral("Ошибка при работе с модулем ЕГАИС (отмена чека(1)): ") + back.ResultText);
                }
            }
            TCashCloseResult r;
            r.Error = QStringLiteral("Чек не напечатан");
            return r;
        }
        cashCloseLog(Env, QStringLiteral("Печать чека завершена успешно."));
        if (egais) {
            // Kept with the printed answers: a save done again keeps the cheque.
            state.EgaisSign = cheque.Sign;
            state.EgaisURL = cheque.URL;
            state.EgaisChequeData = cheque.SentData;
            state.Save();
            // The slip needs both a URL from EGAIS and a script set up by the shop. Its errors are
            // caught here, because the receipt is already printed and still has to be saved.
            if (!cheque.URL.isEmpty() && M.Local() && !M.Local()->EgaisQRPrintScript().trimmed().isEmpty()) {
                cashCloseLog(Env, QStringLiteral("Печать слипа"));
                try {
                    TEgaisSlip slip;
                    slip.Sign = cheque.Sign;
                    slip.URL = cheque.URL;
                    slip.ChequeData = cheque.SentData;
                    slip.Storage = M.CurrStorage;
                    slip.Rows = &t;
                    slip.CashSerialNumber = egaisNumbers.SerialNumber;
                    slip.CashSession = egaisNumbers.Session;
                    slip.DateTime = egaisTime;
                    slip.NumberDoc = int(egaisNumbers.NumberDoc);
                    // The settings are used without a test because egais can be true only when
                    // they exist.
                    EgaisPrintBarcode(M.CashAutonomous, slip, M.Ini()->FilterNNEgais());
                } catch (const Exception& e) {
                    if (ICashDialogs* d = M.Dialogs())
                        d->Alert(ICashDialogs::akWarning, e.Message(), QStringLiteral("Ошибка при печати QR-чека"), 10);
                    cashCloseLog(Env, QStringLiteral("Ошибка:") + e.Message());
                }
            }
        }
    }
    writeJournal(4);
    writeJournal(3);
    // Documents: one per reason of the rows (rows without one take the receipt's).
    std::map<int64_t, TCashNumbers> answers;
    // A printed group without a reason belongs to the receipt's own. emplace keeps the first
    // entry, so when one reason was printed as several tax groups, its document gets the answers
    // of the first of them.
    for (const TCashPrintedGroup& g : printed)
        answers.emplace(g.Reason == 0 ? osnov : g.Reason, g.Answers);
    // Owns one dataset per reason. The save groups below hold plain pointers into this map, so it
    // must not be changed or destroyed before Commit has finished.
    std::map<int64_t, std::unique_ptr<TClientDataSet>> rows;
    bool skipped = false;
    const QByteArray data = t.Data();
    for (t.First(); !t.Eof(); t.Next()) {
        int64_t r = divide ? t.FieldByName(QStringLiteral("ID_DOC_REASONS"))->AsLargeInt() : 0;
        if (r == 0)
            r = osnov;
        // Only printed groups are saved; the rest stay in the receipt.
        if (!M.CashAutonomous && !answers.count(r)) {
            // Remembered for the end: the receipt then loses only its saved rows and stays open
            // with the rest.
            skipped = true;
            continue;
        }
        auto& ds = rows[r];
        if (!ds) {
            ds = std::make_unique<TClientDataSet>();
            // Loading the whole receipt gives the new dataset the same fields; its rows are then
            // deleted, and only those of this reason are appended.
            ds->SetData(data);
            ds->First();
            while (!ds->Eof())
                ds->Delete();
        }
        ds->Append();
        // Only stored fields are copied, matched by name. Calculated and lookup fields get their
        // values from the dataset itself and are not to be written.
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
        // The receipt's own reason takes its pay type from the receipt's flags. For another
        // reason, as in a divided receipt, the type is found from the reason itself, because the
        // flags describe the other part.
        a.PayType = reason == osnov ? payType(M) : payTypeOf(M.GetTypeClose(reason));
        a.ClientType = clientType(M);
        a.DocReason = reason;
        // The document gets the ID reserved before the print, the one RecoverCashReceipt searches
        // for, so a repeated attempt does not produce a second ID.
        if (auto it = state.Documents.find(reason); it != state.Documents.end())
            a.ReservedID = it->second;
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
        // The used coupon, the payment and the issued coupon go to the first document only. A
        // receipt with two reasons would otherwise record each of them twice. The first is the one
        // with the lowest reason, as the map is sorted.
        a.CouponUsed = first ? M.FDSC_CP_ID_USED : 0;
        a.PaymentID = first ? M.FID_Payment : 0;
        if (first) {
            a.CouponTypeGenerated = couponType;
            a.CouponGUIDGenerated = couponGuid;
        }
        // Taken from the kept state and not from the cheque variable above, which is not available
        // when an earlier print is only being saved.
        a.EgaisSign = state.EgaisSign;
        a.EgaisURL = state.EgaisURL;
        a.EgaisChequeData = state.EgaisChequeData;
        a.ReceptSeria = M.ReceptSeria.trimmed();
        a.ReceptNumber = M.ReceptNumber.trimmed();
        a.ReceptDate = M.ReceptDate;
        a.JournalMode = journal;
        a.JournalFolder = JournalFolder;
        g.Rows = ds.get();
        groups.push_back(std::move(g));
        first = false;
    }
    TCashCloseResult result;
    try {
        step("сохранение чека в базе данных");
        cashCloseLog(Env, QStringLiteral("Сохранение в базе"));
        // These two are handed to the save object, whose Commit runs on the worker thread, so the
        // checkpoint function must not count on being called from the main thread.
        save.BeforeCommit = [&checkpoint] { checkpoint("in-transaction"); };
        save.AfterCommit = [&checkpoint] { checkpoint("before-balances"); };
        // The groups are captured by reference, as the invoice IDs and journal errors are read
        // back from them after the commit.
        const TCashSaveResult s = onWorker([&] { return save.Commit(groups); });
        checkpoint("after-commit");
        result.PartialBalance = s.PartialBalance;
    } catch (const Exception& e) {
        // A printed receipt that is deleted now leaves a sale with no record:
        // the cashier reads that it is printed and that F3 saves it without
        // printing it again.
        QString printedLead;
        if (!printed.empty())
            printedLead = IsLostConnection(e)
                              ? QStringLiteral("Чек напечатан, но не сохранен: потеряно соединение с базой данных. Не удаляйте "
                                               "чек: когда соединение восстановится, нажмите F3 (\"ЧЕК\") - чек сохранится без "
                                               "повторной печати.")
                              : QStringLiteral("Чек напечатан, но не сохранен. Не удаляйте чек: нажмите F3 (\"ЧЕК\") еще раз - "
                                               "чек сохранится без повторной печати.");
        M.ShowError(e, QStringLiteral("Ошибка при сохранении чека розницы!"), -1, printedLead);
        cashCloseLog(Env, QStringLiteral("Save: Общая ошибка при сохранении чека розницы: ") + e.Message());
        // What was printed stays for the retry, which only saves.
        state.Printed = printed;
        // Filled answers and -1 here are exactly what the next closing tests before it skips the
        // print. The reserved IDs stay in the state too, so the retry saves under the same ones.
        // If nothing was printed, the next closing starts as usual.
        state.PrintingGroup = -1;
        state.Save();
        result.Error = e.Message();
        return result;
    }
    for (const TCashSaveGroup& g : groups) {
        result.Invoices << g.Args.InvoiceID;
        // The first line of a journal error is the window's header and the rest is its text, so
        // "A\nB" is shown as B under the header A.
        for (const QString& e : g.Args.JournalErrors)
            if (ICashDialogs* d = M.Dialogs())
                d->Alert(ICashDialogs::akError, e.section(u'\n', 1), e.section(u'\n', 0, 0), 10);
    }
    result.Saved = true;
    // The IDs now belong to committed documents and must not be handed out again. Those of reasons
    // left unsaved are kept for the next closing.
    for (const auto& [reason, ds] : rows)
        state.Documents.erase(reason);
    if (result.PartialBalance)
        if (ICashDialogs* d = M.Dialogs())
            d->Alert(ICashDialogs::akWarning, QStringLiteral("Не все остатки были изменены. Они изменятся позже."), QStringLiteral(" "), -1);
    // The print state is cleared only after the commit. Should the program end before it is stored
    // below, RecoverCashReceipt still finds the old state and learns from the database that the
    // receipt is saved.
    state.Printed.clear();
    state.PrintingGroup = -1;
    state.EgaisSign.clear();
    state.EgaisURL.clear();
    state.EgaisChequeData.clear();
    if (!skipped)
        state.Documents.clear();
    state.Save();
    // The coupon's slip prints once its coupon is in the database, so a slip
    // never carries a coupon a failed save lost.
    if (!couponGuid.isEmpty())
        printCoupon(M, Env, couponType, couponGuid, printed.empty() ? TCashNumbers() : printed.front().Answers);
    if (skipped) {
        // The saved rows leave the receipt; the unprinted ones stay.
        result.Partial = true;
        // Switched off only for the removal of rows and switched on again right after it; the two
        // calls must stay paired.
        M.DisableBeforePost();
        // As in the check of the rows, Delete moves the cursor by itself, so Next is called only
        // for a row that stays.
        for (t.First(); !t.Eof();) {
            int64_t r = divide ? t.FieldByName(QStringLiteral("ID_DOC_REASONS"))->AsLargeInt() : 0;
            if (rows.count(r == 0 ? osnov : r))
                t.Delete();
            else
                t.Next();
        }
        M.EnableBeforePost();
        // The part of a divided receipt left is paid in full by its own payment.
        if (M.FCurrDivideCash)
            M.PaidSum = M.ShowSumma(true);
        // The session is stored again without the saved rows, so restoring it later does not bring
        // them back for a second sale.
        M.SaveSession();
        cashCloseLog(Env, QStringLiteral("Save:сохранены напечатанные группы, остальные строки остались в чеке"));
        // The shop's script, the hook and the reset are left out here, because the receipt is not
        // finished; they run in the closing that saves its last rows.
        return result;
    }
    M.StopRestoreCashSession = false;
    // The receipt is in the database now, and a session file left behind could bring it back as an
    // open one.
    QFile::remove(M.GetSessionFileName());
    runAfterSaveScript(M, Env);
    // Called before the reset, which clears the very ID that is passed here. Errors of any kind
    // are swallowed, because they must not turn a saved receipt into a failed one.
    if (M.FID_IN_INVOICE != 0 && !M.InfoPreq.trimmed().isEmpty() && CashInInvoiceSaleHook()) {
        try {
            CashInInvoiceSaleHook()(M, M.FID_IN_INVOICE);
        } catch (...) {
            // The receipt is saved whatever the hook met.
        }
    }
    resetReceiptState(M);
    cashCloseLog(Env, QStringLiteral("Save:Завершено"));
    cashCloseLog(Env, QStringLiteral("Финиш"));
    return result;
}

// Returns true when the printed receipt is in the database, whether it was found there or saved
// now, and false when nothing was printed or the receipt still waits to be saved.
bool RecoverCashReceipt(TCashModel& M, const TCashPrintEnv& Env)
{
    TCashPrintState& state = CashPrintState(M);
    if (state.PrintingGroup == -1 && state.Printed.empty())
        return false;
    // A value other than -1 is the index of the group whose print was under way at the
    // interruption; the groups finished before it are already in Printed.
    if (state.PrintingGroup != -1) {
        cashCloseLog(Env, QStringLiteral("Восстановление: печать чека была прервана"));
        ICashDialogs* d = M.Dialogs();
        // The register's numbers now against those before the print; the
        // cashier is asked only when they do not tell.
        TCashNumbers now;
        const TCashNumbers& before = state.Before;
        // Document numbers can be compared only within one session of one register, so the
        // register decides only when it answers and both its serial number and its session are
        // unchanged.
        const bool told = !before.SerialNumber.isEmpty() && GetCashSerialNumberAndSession(now, M.CashAutonomous, nullptr, Env.Log) &&
                          now.SerialNumber == before.SerialNumber && now.Session == before.Session;
        bool printed = false;
        if (told) {
            // If the number was 120 before the print, 121 now means the receipt came out, and 120
            // still means it did not.
            printed = now.NumberDoc > before.NumberDoc;
            cashCloseLog(Env, QStringLiteral("Восстановление: номер документа ККМ до печати %1, сейчас %2").arg(before.NumberDoc).arg(now.NumberDoc));
        } else {
            // Without dialogs there is nobody to ask, and the group counts as not printed.
            printed = d && d->Confirm(QStringLiteral("Был ли напечатан чек в кассе?"));
        }
        if (printed) {
            TCashPrintedGroup g;
            if (M.IsOpen()) {
                // PrintingGroup is a position in this list, so the groups must come in the order
                // used for printing. An index of 1 skips one group and takes the reason and tax
                // type of the second.
                std::unique_ptr<TClientDataSet> groups = M.GetDocReasonTaxGroups(true);
                int i = 0;
                for (groups->First(); !groups->Eof() && i < state.PrintingGroup; groups->Next())
                    ++i;
                if (!groups->Eof()) {
                    g.Reason = groups->FieldByName(QStringLiteral("id_doc_reasons"))->AsLargeInt();
                    g.TaxType = groups->FieldByName(QStringLiteral("taxtype"))->AsInteger();
                }
            }
            // The numbers that settled the question are reused. After the cashier's answer they
            // are read again, this time with dialogs.
            if (told)
                g.Answers = now;
            else
                GetCashSerialNumberAndSession(g.Answers, M.CashAutonomous, d, Env.Log);
            // Its sum: what the printed groups before it leave of the receipt.
            g.Summ = M.IsOpen() ? M.ShowSumma(true) : Currency();
            // For a receipt of 1000 with an earlier group of 600, this group gets 400. The printed
            // sums then add up to the total that CloseCashReceipt compares them with.
            for (const TCashPrintedGroup& p : state.Printed)
                g.Summ = g.Summ - p.Summ;
            state.Printed.push_back(g);
            cashCloseLog(Env, QStringLiteral("Восстановление: чек напечатан, документ %1").arg(g.Answers.NumberDoc));
        }
        // Reset and stored for both answers, so the question is settled once and a further start
        // does not raise it again.
        state.PrintingGroup = -1;
        state.Before = TCashNumbers();
        state.Save();
    }
    if (state.Printed.empty())
        return false;
    // Committed already (the crash came after the commit): the session goes.
    bool committed = M.DB() != nullptr;
    // Starts as true when there is a database and turns false at the first group not found, so the
    // receipt counts as saved only if every printed group has its document.
    for (const TCashPrintedGroup& g : state.Printed) {
        const TCashNumbers& a = g.Answers;
        if (!committed)
            break;
        // The reserved ID is the exact key and is tried first; the register's numbers below are
        // used only for a group that has none.
        if (auto it = state.Documents.find(g.Reason == 0 ? M.GetOsnov() : g.Reason); it != state.Documents.end()) {
            committed = LkInt64(LkValue(M.DB(), nullptr, QStringLiteral("select count(*) from out_invoices where id = :id and doc_status = 1"),
                                        {{QStringLiteral("id"), Variant(it->second)}})) > 0;
            continue;
        }
        // An empty session is passed as null, and "is not distinct from" lets null match null,
        // which a plain equals sign in SQL would not. Without a serial number there is nothing to
        // search by, and the group counts as not saved.
        committed = !a.SerialNumber.isEmpty() &&
                    LkInt64(LkValue(M.DB(), nullptr,
                                    QStringLiteral("select count(*) from out_invoices where doc_status = 1 and cash_serial_num = :sn "
                                                   "and cash_session is not distinct from :s and cash_number_doc = :n"),
                                    {{QStringLiteral("sn"), a.SerialNumber},
                                     {QStringLiteral("s"), a.Session.isEmpty() ? Variant::Null() : Variant(a.Session)},
                                     {QStringLiteral("n"), QString::number(a.NumberDoc)}})) > 0;
    }
    if (committed) {
        cashCloseLog(Env, QStringLiteral("Восстановление: чек уже сохранен"));
        state.Printed.clear();
        state.Documents.clear();
        state.Save();
        // The session file is removed between closing and reopening, so the new receipt does not
        // start from the rows already saved.
        M.CloseNaklad();
        QFile::remove(M.GetSessionFileName());
        M.OpenNaklad();
        return true;
    }
    // Without rows there is nothing to save. The printed answers stay in the state, so a later
    // recovery can still use them.
    if (!M.IsOpen() || M.TaThis.IsEmpty())
        return false;
    cashCloseLog(Env, QStringLiteral("Восстановление: сохранение напечатанного чека"));
    // The state now holds finished answers, so this call takes the branch that does not print. The
    // checks before it run again all the same and may refuse, in which case the receipt stays
    // open.
    const TCashCloseResult r = CloseCashReceipt(M, Env);
    // After a partial save the receipt still holds the unprinted rows, so it is not reopened,
    // although the result is true.
    if (r.Saved && !r.Partial) {
        M.CloseNaklad();
        M.OpenNaklad();
    }
    return r.Saved;
}
