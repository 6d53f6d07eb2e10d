/*
 * Decides whether a request may be sent for a row of incoming marks or for its whole invoice, and
 * then sends it. DecideInMarkRow only looks at the row and returns a scheme number, an error, the
 * questions and a log line. RunInMarksAction walks through the rows, puts the questions through
 * the UI interface, calls the builder for the scheme and counts the documents. The two unpacking
 * actions bypass the decision and have their own loop. An exception from a builder ends the run,
 * and documents created before it stay counted.
 */
#include "marking/marks/InMarksActions.h"

#include "core/ErrorHandler.h"
#include "marking/marks/MarksActionChecks.h"
#include "marking/GisMTCash.h"

namespace {

// Two texts for the same state, status 3 or more: actions on rows use the first, actions on an
// invoice the second.
const QString kAnswerFixed = QStringLiteral("Уже был зафиксирован ответ для выбранного товара\r\nПродолжить?");
const QString kAnswerGot = QStringLiteral("Уже был получен ответ для выбранного товара\r\nПродолжить?");
const QString kNotSentYet =
    QStringLiteral("Запрос еще не посылался для выбранного товара.\r\nРекомендуется сделать попытку послать обычный запрос.\r\nПродолжить?");

// One of the two codes is enough, so only a row with neither counts as having no code.
bool inMarksActionsNoCode(const TInMarkRow& R) { return R.SGTIN.isEmpty() && R.BoxNumber.isEmpty(); }
// A row with both codes is a unit taken out of a box that we opened ourselves. Several schemes
// refuse it.
bool extracted(const TInMarkRow& R) { return !R.SGTIN.isEmpty() && !R.BoxNumber.isEmpty(); }

// These texts are shared by the transfer of a row and of an invoice, so a change shows in both.
const char* const k431a = "Невозможно послать запрос на переброс, поскольку не найден ID адреса для отправляющего склада в системе МДЛП";
const char* const k431c = "Невозможно послать запрос на переброс, поскольку не найден ID адреса для получающего склада в системе МДЛП";
const char* const k431e =
    "Невозможно послать запрос на переброс, ID организации разные в МДЛП, а переросы возможны только внутри одного предприятия";
const char* const k431f = "Невозможно послать запрос на переброс, поскольку не указан SGTIN товара или SSCC";

// The checks of a reverse acceptance (416), rows and invoice alike.
QString checks416(const TInMarkRow& R)
{
    // A condition describes what is wrong, so true means the check has failed, and the order
    // decides which message the user sees. The last two work as a pair: a row passes with an SGTIN
    // alone or a box number alone, and fails with neither or with both.
    return FirstFailedCheck({
        {R.SenderStorageID.isEmpty(), "Невозможно послать запрос на обратный акцепт, поскольку не найден ID адреса для нашего контрагента в системе МДЛП"},
        {R.ReceiverStorageID.isEmpty(), "Невозможно послать запрос на обратный акцепт, поскольку не найден ID НАШЕГО адреса"},
        {inMarksActionsNoCode(R), "Невозможно послать запрос на обратный акцепт, поскольку не указан SGTIN товара или SSCC"},
        {extracted(R), "Невозможно послать запрос на обратный акцепт, поскольку указан SGTIN, извлеченный нами из SSCC"},
    });
}

}  // namespace

// For these actions the runner takes only the first row and gives the builders the invoice's ID
// instead of the mark's. A new invoice action has to be added here, or it would run once for each
// row.
bool IsInvoiceScope(TInMarksAction A)
{
    return A == TInMarksAction::AcceptInvoice || A == TInMarksAction::ConfirmInvoice || A == TInMarksAction::ReentryInvoice ||
           A == TInMarksAction::Notify702Invoice;
}

// Has no side effects and asks nothing itself. The caller has to look at Error first, as the
// questions are collected even when a check has failed.
TInMarkDecision DecideInMarkRow(TInMarksAction A, const TInMarkRow& R, int RowsCount, bool OtherOpenRows)
{
    TInMarkDecision d;
    // With several rows the questions about status are left out, so that a long run is not held up
    // at each row. The checks that give an error still apply to each of them.
    const bool one = RowsCount == 1;  // the questions on one row's status
    const int st = R.IOStatus;
    const QString mark = QString::number(R.IDMark), invoice = QString::number(R.IDInvoice);
    // Questions are put to the user in the order of these calls.
    auto q = [&](bool When, const QString& Text) {
        if (When) d.Questions << Text;
    };
    switch (A) {
    case TInMarksAction::Accept:
        // The transfer flag is tested first, so a row with both flags set is handled as a
        // transfer.
        if (R.IsTransfer) {
            d.Scheme = 431;
            // The comparison of the two organisations stands after the checks for empty IDs, so a
            // missing ID is reported as missing and not as a different organisation.
            d.Error = FirstFailedCheck({
                {R.SenderStorageID.isEmpty(), k431a},
                {R.SenderID.isEmpty(), "Невозможно послать запрос на переброс, поскольку не найден ID отправляющей организации в системе МДЛП"},
                {R.ReceiverStorageID.isEmpty(), k431c},
                {R.ReceiverID.isEmpty(), "Невозможно послать запрос на переброс, поскольку не найден ID получающей организации"},
                {R.ReceiverID != R.SenderID, k431e},
                {inMarksActionsNoCode(R), k431f},
            });
            // Only status 1 or 2 asks about a repeated sending here; the 416 branch below also
            // asks from status 3 on.
            q(one && (st == 1 || st == 2), kMarksAlreadySent);
            q(one && OtherOpenRows, kMarksOtherRowsQuestion);
            d.LogLine = QStringLiteral("Отправка переброса на строку: ") + mark;
        } else if (R.IsReturn) {
            // A return has no scheme for acceptance. The error alone stops it, before the scheme
            // is used.
            d.Error = QStringLiteral("Невозможно послать запрос документа этого типа");
        } else {
            d.Scheme = 416;
            d.Error = checks416(R);
            q(one && (st == 1 || st == 2), kMarksAlreadySent);
            q(one && st >= 3, kAnswerFixed);
            q(one && OtherOpenRows, kMarksOtherRowsQuestion);
            d.LogLine = QStringLiteral("Отправка обратного акцепта на строку: ") + mark;
        }
        break;
    case TInMarksAction::AcceptInvoice:
        if (R.IsTransfer) {
            d.Scheme = 431;
            d.Error = FirstFailedCheck({
                {R.SenderStorageID.isEmpty(), k431a},
                {R.ReceiverStorageID.isEmpty(), k431c},
                {R.ReceiverID != R.SenderID, k431e},
                {inMarksActionsNoCode(R), k431f},
            });
            // For a transfer of the whole invoice any status above 0 brings the question, while
            // the action on a row asks only at 1 and 2.
            q(st > 0, kMarksAlreadySent);
            d.LogLine = QStringLiteral("Отправка запроса на переброс в накладной: ") + invoice;
        } else if (R.IsReturn) {
            d.Error = QStringLiteral("Невозможно послать запрос на документ этого типа");
        } else {
            d.Scheme = 416;
            d.Error = checks416(R);
            // The two status conditions exclude each other, so at most one question is asked:
            // status 2 gives the first, status 4 the second, status 0 none.
            q(st == 1 || st == 2, kMarksAlreadySent);
            q(st >= 3, kAnswerGot);
            d.LogLine = QStringLiteral("Отправка обратного акцепта в МДЛП на накладную: ") + invoice;
        }
        break;
    case TInMarksAction::Confirm:
    case TInMarksAction::ConfirmInvoice: {
        // The row and invoice actions share one branch. This flag picks the texts and decides
        // whether the limit to a single row applies.
        const bool rows = A == TInMarksAction::Confirm;
        d.Scheme = 701;
        d.Error = FirstFailedCheck({
            {R.IsTransfer, rows ? "Невозможно послать подтверждение прямого акцепта, поскольку это товар накладной переброса"
                                : "Невозможно послать подтверждение, поскольку это товар накладной переброса"},
            {R.SenderStorageID.isEmpty(),
             "Невозможно послать подтверждение прямого акцепта, поскольку не найден ID адреса для нашего контрагента в системе МДЛП"},
            {R.ReceiverStorageID.isEmpty(), "Невозможно послать подтверждение прямого акцепта, поскольку не найден ID НАШЕГО адреса"},
            {inMarksActionsNoCode(R), "Невозможно послать подтверждение прямого акцепта, поскольку не указан SGTIN товара или SSCC"},
            {extracted(R), "Невозможно послать подтверждение прямого акцепта, поскольку указан SGTIN, извлеченный нами из SSCC"},
        });
        // For an invoice the question depends on the status alone; for rows it also needs a run of
        // exactly one.
        q((!rows || one) && st >= 3, kMarksConfirmSent);
        q(rows && one && OtherOpenRows, kMarksOtherRowsQuestion);
        d.LogLine = rows ? QStringLiteral("Отправка подтверждения прямого акцепта на строку: ") + mark
                         : QStringLiteral("Отправка подтверждения прямого акцепта в МДЛП на накладную: ") + invoice;
        break;
    }
    // No questions are collected for a refusal. The user is asked for its reason by the runner,
    // once the checks have passed.
    case TInMarksAction::Refusal:
        d.Scheme = 252;
        d.Error = FirstFailedCheck({
            {R.IsReturn || R.IsTransfer, "Невозможно послать запрос отмены, поскольку это товар накладной возврата или переброса"},
            {R.SenderStorageID.isEmpty(), "Невозможно послать запрос отмены, поскольку не найден ID адреса для нашего контрагента в системе МДЛП"},
            {R.SenderID.isEmpty(), "Невозможно послать запрос отмены, поскольку не найден ID нашего контрагента в системе МДЛП"},
            {R.ReceiverStorageID.isEmpty(), "Невозможно послать запрос отмены, поскольку не найден ID НАШЕГО адреса"},
            {R.ReceiverID.isEmpty(), "Невозможно послать запрос отмены, поскольку не найден ID НАШЕЙ организации"},
            {inMarksActionsNoCode(R), "Невозможно послать запрос отмены, поскольку не указан SGTIN товара или SSCC"},
            {extracted(R), "Невозможно послать запрос отмены, поскольку указан SGTIN, извлеченный нами из SSCC"},
        });
        d.LogLine = QStringLiteral("Отправка запроса отмены на строку: ") + mark;
        break;
    case TInMarksAction::ReentryInvoice:
        d.Scheme = 391;
        // The SGTIN itself is required here: a row with only a box number is refused, while one
        // with both codes passes, unlike in the acceptance checks.
        d.Error = FirstFailedCheck({
            {R.ReceiverStorageID.isEmpty(), "Невозможно послать запрос на повторный ввод, поскольку не найден ID НАШЕГО адреса"},
            {R.ReceiverID.isEmpty(), "Невозможно послать запрос на повторный ввод, поскольку не найден ID НАШЕЙ организации"},
            {R.SGTIN.isEmpty(), "Невозможно послать запрос на повторный ввод, поскольку не указан SGTIN или SSCC"},
        });
        // Status 0 asks whether to go on without an ordinary request and status 3 or more whether
        // to send after an answer. At 1 and 2 nothing is asked.
        q(st == 0, kNotSentYet);
        q(st >= 3, kAnswerGot);
        d.LogLine = QStringLiteral("Отправка повторного ввода (391) в МДЛП на накладную: ") + invoice;
        break;
    case TInMarksAction::Reentry:
        d.Scheme = 391;
        // The action on rows also refuses narcotic, psychotropic and precursor goods, and does so
        // before it looks at the code.
        d.Error = FirstFailedCheck({
            {R.ReceiverStorageID.isEmpty(), "Невозможно послать запрос схемы 391, поскольку не найден ID НАШЕГО адреса"},
            {R.ReceiverID.isEmpty(), "Невозможно послать запрос схемы 391, поскольку не найден ID НАШЕЙ организации"},
            {R.IsNarcotic || R.IsPrecursor,
             "Невозможно послать запрос схемы 391 для наркотических и психотропных товаров или товаров, содержащих прекурсоры"},
            {R.SGTIN.isEmpty(), "Невозможно послать запрос схемы 391, поскольку не указан SGTIN или SSCC"},
        });
        q(one && st == 0, kNotSentYet);
        q(one && st >= 3, kAnswerFixed);
        q(one && OtherOpenRows, kMarksOtherRowsQuestion);
        d.LogLine = QStringLiteral("Отправка повторного ввода (391) на строку: ") + mark;
        break;
    case TInMarksAction::Notify702:
    case TInMarksAction::Notify702Invoice: {
        const bool rows = A == TInMarksAction::Notify702;
        d.Scheme = 702;
        // The first condition depends on the scope: rows are refused for returns and transfers, an
        // invoice only for transfers.
        d.Error = FirstFailedCheck({
            {rows ? (R.IsReturn || R.IsTransfer) : R.IsTransfer,
             rows ? "Невозможно послать уведомительный запрос для документа этого типа"
                  : "Невозможно послать уведомительный запрос на документ этого типа"},
            {R.ReceiverStorageID.isEmpty(), "Невозможно послать уведомительный запрос схемы 702, поскольку не найден ID НАШЕГО адреса"},
            {R.ReceiverID.isEmpty(), "Невозможно послать уведомительный запрос схемы 702, поскольку не найден ID НАШЕЙ организации"},
            {inMarksActionsNoCode(R), "Невозможно послать уведомительный запрос схемы 702, поскольку не указан SGTIN или SSCC"},
            {extracted(R), "Невозможно послать уведомительный запрос схемы 702, поскольку указан SGTIN, извлеченный нами из SSCC"},
        });
        q((!rows || one) && st == 0, kNotSentYet);
        q((!rows || one) && st >= 3, rows ? kAnswerFixed : kAnswerGot);
        q(rows && one && OtherOpenRows, kMarksOtherRowsQuestion);
        d.LogLine = rows ? QStringLiteral("Отправка уведомительного акцепта 702 на строку: ") + mark
                         : QStringLiteral("Отправка уведомительного акцепта 702 в МДЛП на накладную: ") + invoice;
        break;
    }
    // The runner sends these two to runUnpack before it asks for a decision, so they leave the
    // result as it was created.
    case TInMarksAction::Unpack912:
    case TInMarksAction::UnpackUITU:
        break;
    }
    return d;
}

// Picks the rows to unpack. With a selection it takes each row of the wanted group that is a box:
// of box A, box B with an SGTIN, and box C, it returns A and C. Without a selection it takes only
// the first row of the group, and the test for a box is not applied. The result may be empty,
// which the runner accepts.
std::vector<TInMarkRow> InMarksUnpackRows(bool Gismt, bool HasSelection, const std::vector<TInMarkRow>& Rows)
{
    std::vector<TInMarkRow> r;
    for (const TInMarkRow& row : Rows) {
        const bool group = Gismt ? !row.GisMTGroup.isEmpty() : row.MdlpGoods;
        if (!group) continue;
        // A filled SGTIN means a single unit, even if its box number is known, and a unit cannot
        // be unpacked.
        if (HasSelection && (row.BoxNumber.isEmpty() || !row.SGTIN.isEmpty())) continue;
        r.push_back(row);
        if (!HasSelection) break;
    }
    return r;
}

namespace {

// First decides the text for an invoice acceptance and gives the box number for Unpack912, so the
// list has to have a row before this is called.
QString waitText(TInMarksAction A, const TInMarkRow& First)
{
    switch (A) {
    case TInMarksAction::Accept:
    case TInMarksAction::Reentry:
    case TInMarksAction::Notify702: return QStringLiteral("Идет отправка запросов в МДЛП");
    case TInMarksAction::AcceptInvoice:
        return First.IsTransfer ? QStringLiteral("Идет отправка запроса на переброс по выбранной накладной в МДЛП")
                                : QStringLiteral("Идет отправка запроса на обратный акцепт по выбранной накладной в МДЛП");
    case TInMarksAction::Confirm: return QStringLiteral("Идет отправка документов в МДЛП");
    case TInMarksAction::ConfirmInvoice: return QStringLiteral("Идет отправка подтверждения прямого акцепта по выбранной накладной в МДЛП");
    case TInMarksAction::Refusal: return QStringLiteral("Идет отправка запроса отмены в МДЛП");
    case TInMarksAction::ReentryInvoice: return QStringLiteral("Идет отправка запроса повторный ввод (391) по выбранной накладной в МДЛП");
    case TInMarksAction::Notify702Invoice:
        return QStringLiteral("Идет отправка запроса на уведомительный акцепт (702) по выбранной накладной в МДЛП");
    case TInMarksAction::Unpack912: return QStringLiteral("Идет разагрегация упаковки ") + First.BoxNumber;
    case TInMarksAction::UnpackUITU: return QStringLiteral("Идет разагрегация упаковок КИТУ ГИС-МТ");
    }
    return QString();
}

// An error ends the run: "Ошибка: " and its message (a GIS MT transport
// error with its whole message) with an error alert; no refresh.
TInMarksRunResult failed(TInMarksRunResult Res, const Exception& E, IInMarksRunUI& UI)
{
    // The pointer form of dynamic_cast gives null for other exceptions, which then show their
    // ordinary message.
    const auto* hard = dynamic_cast<const EGISMT_HARD*>(&E);
    UI.Log(QStringLiteral("Ошибка: ") + (hard ? hard->FullMessage() : E.Message()), false, true);
    // The result came in by value with the count so far, so Sent still tells how many documents
    // were created before the error.
    Res.Failed = true;
    Res.Refresh = false;
    return Res;
}

// Requests go out for the head organisation: storage 9401 under 9400 gives 9400, and a storage
// with parent 0 stands for itself.
int64_t orgOf(const TInMarkRow& R) { return R.IDParentOrg != 0 ? R.IDParentOrg : R.IDStorage; }

// The two unpacking runs.
TInMarksRunResult runUnpack(TInMarksAction A, const TInMarksVariant& V, const std::vector<TInMarkRow>& Rows, IInMarksBuilders& B,
                            IInMarksRunUI& UI)
{
    // Handles one box at a time. A "no" or a cancelled date leaves the loop, so the remaining
    // boxes are not touched, unlike in the runner below, where a refused row is skipped.
    TInMarksRunResult res;
    UI.BeginWait(waitText(A, Rows.front()), int(Rows.size()));
    // The loop can be left by a break or by an exception, and nothing below ends the wait by hand.
    // The guard has to be created right after BeginWait to cover these exits.
    TMarksWaitGuard guard{UI};
    TDateTime operDT = 0;
    // Each warning is given once a run: a "yes" to the first box that brings it holds for the
    // boxes after it.
    bool askedDone = false, askedLow = false;
    try {
        for (const TInMarkRow& r : Rows) {
            if (A == TInMarksAction::Unpack912) {
                // Status 7 and more counts as already unpacked, and below 5 as not yet confirmed.
                // Boxes at 5 or 6 go through without a question.
                if (r.IOStatus > 6 && !askedDone) {
                    askedDone = true;
                    if (!UI.Confirm(QStringLiteral("Данный SSCC уже был разагрегирован!\r\nПродолжить?"))) {
                        UI.Log(QStringLiteral("Остановлено пользователем"), true, false);
                        break;
                    }
                }
                if (r.IOStatus < 5 && !askedLow) {
                    askedLow = true;
                    if (!UI.Confirm(QStringLiteral("Данный SSCC имеет статус меньше, чем \"Подтверждение получено\". Возможно, товар еще не у "
                                                   "нас!\r\nПродолжить?"))) {
                        UI.Log(QStringLiteral("Остановлено пользователем"), true, false);
                        break;
                    }
                }
                // The date is kept for the whole run and is asked for again only while it is still
                // 0. If the variant asks for no date, 0 goes to the builder.
                if (V.AskDate && operDT == 0 && !UI.AskOperDT(operDT)) {
                    UI.Log(kMarksStopped, true, false);
                    break;
                }
                const QString id = B.Unpack912(orgOf(r), r.BoxNumber, operDT);
                UI.Log(QStringLiteral("Документ создан: ") + id, false, false);
                UI.DocumentSent();
            } else {
                // The status is requested for each box, even after the question has been answered.
                // It catches a box that was unpacked elsewhere while our own status is still below
                // 7.
                const QString status = B.BoxStatus(orgOf(r), r.GisMTGroup, r.BoxNumber);
                if ((r.IOStatus >= 7 || status == QStringLiteral("DISAGGREGATED") || status == QStringLiteral("DISAGGREGATION")) && !askedDone) {
                    askedDone = true;
                    if (!UI.Confirm(QStringLiteral("Данный КИТУ уже был разагрегирован!\r\nПродолжить?"))) {
                        UI.Log(QStringLiteral("Остановлено пользователем"), true, false);
                        break;
                    }
                }
                const QString id = B.BoxDisaggregation(orgOf(r), r.GisMTGroup, r.BoxNumber);
                UI.Log(QStringLiteral("Документ создан: ") + id, false, false);
            }
            ++res.Sent;
            UI.StepWait();
        }
    } catch (const Exception& e) {
        return failed(res, e, UI);
    }
    // Reached after a break too, so stopping by the user also refreshes the list, even if nothing
    // was sent.
    res.Refresh = true;
    return res;
}

}  // namespace

// Processes the rows in order: withdrawal reason, checks, questions, further details, then the
// document. Each step can drop the row before anything is sent for it. OtherOpenRows tells whether
// a row has other open rows beside it and may be empty.
TInMarksRunResult RunInMarksAction(TInMarksAction A, const TInMarksVariant& V, const std::vector<TInMarkRow>& Rows,
                                   const std::function<bool(const TInMarkRow&)>& OtherOpenRows, IInMarksBuilders& B, IInMarksRunUI& UI)
{
    TInMarksRunResult res;
    // Nothing is shown or logged for an empty list, and the calls of front() below rely on this
    // exit.
    if (Rows.empty()) return res;
    if (A == TInMarksAction::Unpack912 || A == TInMarksAction::UnpackUITU) return runUnpack(A, V, Rows, B, UI);
    const bool invoice = IsInvoiceScope(A);
    // The first row stands for the whole invoice: its IDs, codes and status are the ones that are
    // checked.
    const std::vector<TInMarkRow> rows = invoice ? std::vector<TInMarkRow>{Rows.front()} : Rows;
    // These answers live outside the loop, so a date, a reason or a type given for one row serves
    // the later ones.
    TDateTime operDT = 0;
    QString refusalReason;
    int receiveType = 0;
    bool asked702 = false;
    UI.BeginWait(waitText(A, rows.front()), int(rows.size()));
    TMarksWaitGuard guard{UI};
    try {
        for (const TInMarkRow& r : rows) {
            // Scope invoice: a check or a refusal ends the action without a refresh.
            auto stop = [&](const QString& Text) {
                UI.Log(Text, true, false);
                // True tells the caller to leave the function, false to go on with the next row. A
                // failed check on one of five rows therefore does not hold up the other four.
                return invoice;
            };
            QString withdrawal;
            const bool reentry = A == TInMarksAction::Reentry || A == TInMarksAction::ReentryInvoice;
            // Asked anew for each row, and before the checks, so the user may give a reason for a
            // row that is then turned down. For a return nothing is asked and the reason stays
            // empty.
            if (reentry && !r.IsReturn && !UI.AskWithdrawalReason(withdrawal)) {
                if (stop(kMarksStopped)) return res;
                continue;
            }
            // The callback is called only for actions on rows and only if it is set, as calling an
            // empty std::function throws.
            const TInMarkDecision d = DecideInMarkRow(A, r, int(rows.size()), !invoice && OtherOpenRows && OtherOpenRows(r));
            if (!d.Error.isEmpty()) {
                if (stop(d.Error)) return res;
                continue;
            }
            bool refused = false;
            // The first "no" ends the questions for this row; the later ones are not shown.
            for (const QString& question : d.Questions)
                if (!UI.Confirm(question)) {
                    refused = true;
                    break;
                }
            // The reason is asked for once and reused. If the dialog is confirmed with an empty
            // text, the next row asks again.
            if (!refused && A == TInMarksAction::Refusal && refusalReason.isEmpty() && !UI.AskRefusalReason(refusalReason)) refused = true;
            if (!refused && (A == TInMarksAction::Notify702 || A == TInMarksAction::Notify702Invoice)) {
                // Ask702 gets the type and the date in one dialog, so scheme 702 does not pass
                // through AskOperDT below. An invoice asks once. Rows ask until the needed values
                // are set: if type 1 is chosen for the first of three rows and no date is needed,
                // the other two are not asked about.
                const bool need = invoice ? (V.AskType || V.AskDate) && !asked702
                                          : (V.AskType && receiveType == 0) || (V.AskDate && operDT == 0);
                if (need) {
                    asked702 = true;
                    if (!UI.Ask702(receiveType, operDT, V.AskDate)) refused = true;
                }
            } else if (!refused && V.AskDate && operDT == 0 && !UI.AskOperDT(operDT)) {
                refused = true;
            }
            if (refused) {
                if (stop(kMarksStopped)) return res;
                continue;
            }
            UI.Log(d.LogLine, false, false);
            // The builders get either kind of ID in the same argument, and the invoice flag tells
            // them which. The two must always agree.
            const int64_t id = invoice ? r.IDInvoice : r.IDMark;
            QString doc, extra;
            switch (d.Scheme) {
            case 416: {
                // 0 turns the owner check off. If the variant wants the check, a setting of 0 is
                // raised to 1 and any other value is passed on as it is.
                const int owner = V.CheckOwner ? (B.CheckOwnerSetting() != 0 ? B.CheckOwnerSetting() : 1) : 0;
                int bad = 0;
                doc = B.Outcome416(id, invoice, owner, bad, operDT);
                // The builder reports through bad how many positions it left out; with 2 the line
                // about the document gets an ending with that number.
                if (bad >= 1) extra = QStringLiteral("\r\nПо проверке владельца пропущено позиций: ") + QString::number(bad);
                break;
            }
            case 431: doc = B.Outcome431(id, invoice, operDT); break;
            case 701: doc = B.Outcome701In(id, invoice, operDT); break;
            // The only builder called without the invoice flag, as a refusal exists for rows only.
            case 252: doc = B.Outcome252(id, refusalReason, operDT); break;
            case 391: doc = B.Outcome391(id, invoice, withdrawal, operDT); break;
            case 702: doc = B.Outcome702(id, invoice, receiveType, operDT); break;
            }
            UI.Log(QStringLiteral("Документ создан: ") + doc + extra, false, false);
            UI.DocumentSent();
            // Counts documents and not marks: an action on an invoice adds 1, however many rows
            // the invoice has.
            ++res.Sent;
            UI.StepWait();
        }
    } catch (const Exception& e) {
        return failed(res, e, UI);
    }
    // Actions on rows get here even if each row was skipped, so the list is refreshed with Sent at
    // 0. A stopped invoice action has already returned without a refresh.
    res.Refresh = true;
    return res;
}
