/*
 * Runs the MDLP actions on the marks of outgoing invoices. DecideOutMarkRow turns an action and a
 * row into a decision without touching the user or the exchange: the error, the questions, the
 * scheme, the texts and the flags that steer the loop. RunOutMarksAction carries the decision out
 * through IMarksRunUI and IOutMarksBuilders, row by row, or once for the whole invoice. The 552
 * withdrawal goes its own way: OutMarks552Docs groups the rows by sender place and RunOutMarks552
 * sends one document per group. Exceptions derived from Exception and thrown while sending end up
 * in the result.
 */
#include "marking/marks/OutMarksActions.h"

#include "core/ErrorHandler.h"
#include "marking/marks/MarksActionChecks.h"

#include <map>

namespace {

const QString kAnswered = QStringLiteral("Ответ уже был получен для выбранного товара\r\nПродолжить?");
// Used in two ways: as a late error on the invoice action and as an ordinary, skipping error on
// selected rows.
const QString kNotReturn = QStringLiteral("Невозможно послать запрос на возврат, поскольку это товар не из накладной возврата");

bool outMarksActionsNoCode(const TOutMarkRow& R) { return R.SGTIN.isEmpty() && R.BoxNumber.isEmpty(); }

// The four checks of a shipment (415, 441, 417) with the family's messages.
QString shipmentChecks(const TOutMarkRow& R, const char* const (&Messages)[4])
{
    // The order matters for an unregistered receiver: its address may be empty, and since the
    // sender's is known to be filled by then, the equality test can't take two empty addresses for
    // the same one.
    return FirstFailedCheck({
        {R.SenderStorageID.isEmpty(), Messages[0]},
        {R.ReceiverStorageID.isEmpty() && !R.ReceiverNotReg, Messages[1]},
        {R.SenderStorageID == R.ReceiverStorageID, Messages[2]},
        {outMarksActionsNoCode(R), Messages[3]},
    });
}

// The positions are fixed by shipmentChecks: sender address, receiver address, equal addresses,
// missing code. The two arrays below must keep the same order.
const char* const kAcceptChecks[4] = {
    "Невозможно послать акцепт покупателю, поскольку не найден ID адреса для отправляющего склада в системе МДЛП",
    "Невозможно послать акцепт покупателю, поскольку не найден ID адреса покупателя в системе МДЛП",
    "Невозможно послать акцепт покупателю, поскольку оба адреса имеют одинаковый ID в системе МДЛП",
    "Невозможно послать акцепт покупателю, поскольку не указан SGTIN товара или SSCC",
};
const char* const k417InvoiceChecks[4] = {
    "Невозможно послать акцепт возврата поставщику, поскольку не найден ID адреса для отправляющего склада в системе МДЛП",
    "Невозможно послать акцепт возврата поставщику, поскольку не найден ID адреса покупателя в системе МДЛП",
    "Невозможно послать акцепт возврата поставщику, поскольку оба адреса имеют одинаковый ID в системе МДЛП",
    "Невозможно послать акцепт возврата поставщику, поскольку не указан SGTIN товара или SSCC",
};
const char* const k417RowChecks[4] = {
    "Невозможно послать акцепт на возврат поставщику, поскольку не найден ID адреса для отправляющего склада в системе МДЛП",
    "Невозможно послать акцепт на возврат поставщику, поскольку не найден ID адреса поставщика в системе МДЛП",
    "Невозможно послать акцепт на возврат поставщику, поскольку оба адреса имеют одинаковый ID в системе МДЛП",
    "Невозможно послать акцепт поставщику, поскольку не указан SGTIN товара или SSCC",
};

QString confirmChecks(const TOutMarkRow& R)
{
    return FirstFailedCheck({
        {R.SenderStorageID.isEmpty(), "Невозможно послать подтверждение обратного акцепта, поскольку не найден ID адреса отправителя в системе МДЛП"},
        {R.ReceiverStorageID.isEmpty(), "Невозможно послать подтверждение обратного акцепта, поскольку не найден ID адреса получателя"},
        {outMarksActionsNoCode(R), "Невозможно послать подтверждение обратного акцепта, поскольку не указан SGTIN товара или SSCC"},
    });
}

// Only for actions on selected rows; an invoice action takes its wait text from the decision
// instead.
QString rowsWaitText(TOutMarksAction A)
{
    switch (A) {
    case TOutMarksAction::ConfirmSelected: return QStringLiteral("Идет отправка документов в МДЛП");
    case TOutMarksAction::Refusal: return QStringLiteral("Идет отправка запроса отмены в МДЛП");
    default: return QStringLiteral("Идет отправка запроса контрагенту в МДЛП");
    }
}

}  // namespace

bool IsInvoiceScope(TOutMarksAction A)
{
    // An action listed here works on the first row only and passes the invoice's ID to the
    // builder. A new invoice action must be added here, or it would send one document per selected
    // row.
    return A == TOutMarksAction::AcceptInvoice || A == TOutMarksAction::Accept417Invoice || A == TOutMarksAction::ConfirmInvoice;
}

// Fills in the questions even when Error is set; the runner looks at the error first and then asks
// none of them. RowsCount and OtherOpenRows matter only to ConfirmSelected.
TOutMarkDecision DecideOutMarkRow(TOutMarksAction A, const TOutMarkRow& R, int RowsCount, bool OtherOpenRows)
{
    TOutMarkDecision d;
    const int st = R.IOStatus;
    const QString invoice = QString::number(R.IDInvoice);
    // Questions are asked in the order they are added here.
    auto q = [&](bool When, const QString& Text) {
        if (When) d.Questions << Text;
    };
    switch (A) {
    case TOutMarksAction::AcceptInvoice:
        d.Error = shipmentChecks(R, kAcceptChecks);
        // The two ranges don't overlap, so at most one question is asked: status 2 gives the
        // "already sent" one, status 3 the "answered" one, status 0 none.
        q(st == 1 || st == 2, kMarksAlreadySent);
        q(st >= 3, kAnswered);
        if (R.ReceiverNotReg) {
            d.Scheme = 441;
            d.WaitText = QStringLiteral("Идет отправка акцепта на незарегистрированное место деятельности по выбранной накладной в МДЛП");
            d.LogLine = QStringLiteral("Отправка акцепта на незарегистрированное место деятельности в накладной: ") + invoice;
        } else {
            d.Scheme = 415;
            d.WaitText = QStringLiteral("Идет отправка акцепта покупателю по выбранной накладной в МДЛП");
            d.LogLine = QStringLiteral("Отправка акцепта покупателю в накладной: ") + invoice;
        }
        break;
    case TOutMarksAction::Accept:
        d.Error = shipmentChecks(R, kAcceptChecks);
        // Unlike the invoice action, a single row with status 3 or more is sent without a
        // question.
        q(st == 1 || st == 2, kMarksAlreadySent);
        if (R.ReceiverNotReg) {
            d.Scheme = 441;
            d.LogLine = QStringLiteral("Отправка акцепта на незарегистрированное место деятельности в накладной: ") + invoice;
        } else {
            d.Scheme = 415;
            d.LogLine = QStringLiteral("Отправка акцепта покупателю в строке: ") + R.Key;
            // The selected-row 415 gives no "document created" line and no DocumentSent notice for
            // each row, and lets the user stop between rows. The 441 branch above sets neither
            // flag.
            d.Created = false;
            d.PollStop = true;
        }
        break;
    case TOutMarksAction::Accept417Invoice:
        d.Scheme = 417;
        d.Error = shipmentChecks(R, k417InvoiceChecks);
        q(st == 1 || st == 2, kMarksAlreadySent);
        q(st >= 3, kAnswered);
        // Kept apart from Error so that the runner reports it only after the questions and the
        // date have been answered.
        if (!R.IsReturn) d.LateError = kNotReturn;
        d.WaitText = QStringLiteral("Идет отправка акцепта поставщику по выбранной накладной в МДЛП");
        d.LogLine = QStringLiteral("Отправка акцепта поставщику в накладной: ") + invoice;
        break;
    case TOutMarksAction::Accept417Selected:
        d.Scheme = 417;
        d.Error = shipmentChecks(R, k417RowChecks);
        // Tested only when the shipment checks pass, because ErrorSkips is raised for this case
        // alone: a row that is not a return is passed over and the next one is tried.
        if (d.Error.isEmpty() && !R.IsReturn) {
            d.Error = kNotReturn;
            d.ErrorSkips = true;
        }
        q(st == 1 || st == 2, kMarksAlreadySent);
        d.LogLine = QStringLiteral("Отправка акцепта покупателю в строке: ") + R.Key;
        d.Created = false;
        d.PollStop = true;
        break;
    case TOutMarksAction::ConfirmInvoice:
        d.Scheme = 701;
        // The kind of invoice is tested before the addresses, so a return or transfer gets this
        // message even if its addresses are missing as well.
        d.Error = R.IsReturnOrTransfer
                      ? QStringLiteral("Невозможно послать подтверждение, поскольку это товар накладной возврата или переброса")
                      : confirmChecks(R);
        q(st >= 3, kMarksConfirmSent);
        d.WaitText = QStringLiteral("Идет отправка подтверждения обратного акцепта по выбранной накладной в МДЛП");
        d.LogLine = QStringLiteral("Отправка подтверждения обратного акцепта в МДЛП по выбранной накладной: ") + invoice;
        break;
    case TOutMarksAction::ConfirmSelected:
        d.Scheme = 701;
        d.Error = R.IsReturnOrTransfer
                      ? QStringLiteral("Невозможно послать подтверждение обратного акцепта, поскольку это товар накладной возврата или переброса")
                      : confirmChecks(R);
        d.ErrorSkips = true;
        // Both questions are for a single selected row. With five rows selected neither is asked,
        // so the batch isn't interrupted for each one.
        q(RowsCount == 1 && st >= 3, kMarksConfirmSent);
        q(RowsCount == 1 && OtherOpenRows, kMarksOtherRowsQuestion);
        d.LogLine = QStringLiteral("Отправка подтверждения обратного акцепта на строку: ") + R.Key;
        d.PollStop = true;
        d.Step = true;
        break;
    case TOutMarksAction::Refusal:
        d.Scheme = 251;
        d.Error = FirstFailedCheck({
            {R.SenderStorageID.isEmpty(), "Невозможно послать запрос отмены, поскольку не найден ID адреса отправителя в системе МДЛП"},
            {R.SenderID.isEmpty(), "Невозможно послать запрос отмены, поскольку не найден ID отправителя в системе МДЛП"},
            {R.ReceiverStorageID.isEmpty(), "Невозможно послать запрос отмены, поскольку не найден ID адреса получателя"},
            {R.ReceiverID.isEmpty(), "Невозможно послать запрос отмены, поскольку не найден ID получателя"},
            {outMarksActionsNoCode(R), "Невозможно послать запрос отмены, поскольку не указан SGTIN товара или SSCC"},
        });
        // A row that can't be refused is logged and passed over; the others still go out.
        d.ErrorSkips = true;
        d.LogLine = QStringLiteral("Отправка запроса отмены на строку: ") + R.Key;
        d.Step = true;
        break;
    }
    return d;
}

// For each row the order is error, questions, refusal reason, operation date, late error, then
// sending. Nothing is sent for a row that fails any of these. An empty list returns before a wait
// window is opened.
TOutMarksRunResult RunOutMarksAction(TOutMarksAction A, bool AskDate, const std::vector<TOutMarkRow>& Rows,
                                     const std::function<bool(const TOutMarkRow&)>& OtherOpenRows, IOutMarksBuilders& B, IMarksRunUI& UI)
{
    TOutMarksRunResult res;
    if (Rows.empty()) return res;
    const bool invoice = IsInvoiceScope(A);
    // An invoice action keeps just the first row, which stands for the whole invoice, so the loop
    // below runs once.
    const std::vector<TOutMarkRow> rows = invoice ? std::vector<TOutMarkRow>{Rows.front()} : Rows;
    const int count = int(rows.size());
    // The guard is created right after this call, so EndWait runs on every way out, the early
    // returns included.
    UI.BeginWait(invoice ? DecideOutMarkRow(A, rows.front(), count, false).WaitText : rowsWaitText(A), count);
    TMarksWaitGuard guard{UI};
    // Stays 0 when AskDate is false, and the builders then receive 0.
    TDateTime operDT = 0;
    QString reason;  // the refusal's, asked once per run
    // A cancelled date skips the row in the confirmation and the refusal.
    const bool dateSkips = A == TOutMarksAction::ConfirmSelected || A == TOutMarksAction::Refusal;
    try {
        for (const TOutMarkRow& r : rows) {
            // OtherOpenRows is asked per row, and only for row actions; an unset function counts
            // as no other rows.
            const TOutMarkDecision d = DecideOutMarkRow(A, r, count, !invoice && OtherOpenRows && OtherOpenRows(r));
            enum { Next, EndLoop, EndAction } how = Next;
            // A failed check or a refusal: logged with an alert; then the row,
            // the loop or (on the invoice) the action ends.
            auto fail = [&](const QString& Text, bool Skips) {
                UI.Log(Text, true, false);
                // On an invoice a failure always ends the action, whatever Skips says. For rows,
                // Skips chooses between going on with the next row and leaving the loop.
                how = invoice ? EndAction : Skips ? Next : EndLoop;
            };
            bool ok = true;
            if (!d.Error.isEmpty()) {
                fail(d.Error, d.ErrorSkips);
                ok = false;
            }
            // The first "no" ends the questions and, for selected rows, the loop too; rows already
            // sent stay counted.
            for (int i = 0; ok && i < d.Questions.size(); ++i)
                if (!UI.Confirm(d.Questions.at(i))) {
                    fail(kMarksStopped, false);
                    ok = false;
                }
            // A reason once given is kept for the following rows. If the user cancels or leaves it
            // empty, only this row is skipped and the next one asks again; clearing it drops any
            // text that a cancelled dialog left behind.
            if (ok && A == TOutMarksAction::Refusal && reason.isEmpty() && (!UI.AskRefusalReason(reason) || reason.isEmpty())) {
                reason.clear();
                fail(kMarksStopped, true);
                ok = false;
            }
            // The refusal asks for the date until one is given and then reuses it. Other actions
            // ask on each row, starting from the date given last. The dialog works on a copy, so a
            // cancelled one can't change the kept date.
            if (ok && AskDate && !(A == TOutMarksAction::Refusal && operDT != 0)) {
                TDateTime value = operDT;
                if (UI.AskOperDT(value)) operDT = value;
                else {
                    fail(kMarksStopped, dateSkips);
                    ok = false;
                }
            }
            if (ok && !d.LateError.isEmpty()) {
                fail(d.LateError, false);
                ok = false;
            }
            if (!ok) {
                // Leaves without setting Refresh, so a failed invoice check doesn't ask for the
                // list to be read again. Leaving the loop for selected rows does reach Refresh
                // below.
                if (how == EndAction) return res;
                if (how == EndLoop) break;
                continue;
            }
            UI.Log(d.LogLine, false, false);
            // The invoice flag passed to the builders tells them which of the two IDs this is.
            // Refusal exists only for rows, so its builder takes no flag.
            const int64_t id = invoice ? r.IDInvoice : r.IDMark;
            QString doc;
            switch (d.Scheme) {
            case 415: doc = B.Outcome415(id, invoice, operDT); break;
            case 441: doc = B.Outcome441(id, invoice, operDT); break;
            case 417: doc = B.Outcome417(id, invoice, operDT); break;
            case 701: doc = B.Outcome701Out(id, invoice, operDT); break;
            case 251: doc = B.Outcome251(id, reason, operDT); break;
            }
            // Reached only when the builder returned: if the third row throws, Sent stays at 2.
            ++res.Sent;
            if (d.Created) {
                UI.Log(QStringLiteral("Документ создан: ") + doc, false, false);
                UI.DocumentSent();
            }
            if (d.Step) UI.StepWait();
            // The stop is polled after sending, so the current row is finished and counted before
            // the loop ends.
            if (d.PollStop && UI.Stopped()) break;
        }
    } catch (const Exception& e) {
        // Documents already sent stay sent; the list is not read again.
        UI.Log(QStringLiteral("Ошибка: ") + e.Message(), false, true);
        res.Failed = true;
        return res;
    }
    // Also set when the user stopped the loop or every row was skipped, so it doesn't mean that
    // something was sent.
    res.Refresh = true;
    return res;
}

// Gives one document per sender place, sorted by place whatever the order of the rows. Rows of
// places B, A, B give two documents, A with one mark and B with two.
std::vector<TOut552Doc> OutMarks552Docs(const std::vector<TOutMarkRow>& Rows)
{
    std::map<QString, TOut552Doc> places;  // ordered by place
    for (const TOutMarkRow& r : Rows) {
        // A row without a place, or without a code (a goods row without a
        // mark), has nothing to withdraw: recording its mark as sent in a
        // document that does not hold it would be false.
        if (r.SenderStorageID.isEmpty() || outMarksActionsNoCode(r)) continue;
        // The first row of a place creates its entry, and later rows add to it.
        TOut552Doc& d = places[r.SenderStorageID];
        d.Place = r.SenderStorageID;
        d.Marks << r.IDMark;
        // A row with both codes goes in by its SGTIN alone; the box number is used only when there
        // is no SGTIN. Either way the mark's ID is recorded once.
        if (!r.SGTIN.isEmpty()) d.SGTIN << r.SGTIN;
        else if (!r.BoxNumber.isEmpty()) d.SSCC << r.BoxNumber;
        // The first non-zero organisation of the place is kept: rows with 0, 7 and 9 give 7.
        if (d.Org == 0) d.Org = r.IDParentOrg;
    }
    std::vector<TOut552Doc> docs;
    for (auto& p : places) docs.push_back(std::move(p.second));
    return docs;
}

TOut552Result RunOutMarks552(const std::vector<TOutMarkRow>& Rows, const QString& WithdrawalType, TDateTime Now, IOutMarksBuilders& B,
                             IMarksRunUI& UI)
{
    TOut552Result res;
    UI.BeginWait(QStringLiteral("Идет отправка данных по схеме 552"), 0);
    TMarksWaitGuard guard{UI};
    const std::vector<TOut552Doc> docs = OutMarks552Docs(Rows);
    // Opens the wait again with the number of documents as its maximum. A single document gets 0,
    // and StepWait is then not called either.
    UI.BeginWait(QStringLiteral("Формирование документов"), docs.size() > 1 ? int(docs.size()) : 0);
    // One number is shared by all documents of the run; 5 March 2024, 14:07:09 gives
    // "050324_140709".
    const QString number = DateTimeToQDateTime(Now).toString(QStringLiteral("ddMMyy_hhmmss"));
    try {
        for (const TOut552Doc& d : docs) {
            // The cast drops the fraction of Now, so the document date carries no time of day,
            // while the last argument passes Now whole.
            res.Documents << B.Send552(d.Org, d.SGTIN, d.SSCC, d.Marks, double(int64_t(Now)), number, WithdrawalType, d.Place, Now);
            if (docs.size() > 1) UI.StepWait();
        }
    } catch (const Exception& e) {
        // Documents sent before the failure stay in res.Documents beside the error, and the
        // remaining places are not tried.
        res.Error = e.Message();
    }
    return res;
}

// Returns the questions to ask before the acceptance type is changed; asking them and making the
// change is left to the caller.
QStringList OutMarksChangeAcceptQuestions(int IOStatus, const Variant& SentType)
{
    QStringList r;
    if (IOStatus >= 6) r << QStringLiteral("Подтверждение уже сформировано для выбранного товара\r\nПродолжить?");
    // The type offered is the next one in a cycle: null leads to direct, 0 to reverse and 1 back
    // to unset. For another value no type question is added.
    const QString type = SentType.IsNull()              ? QStringLiteral("Прямой акцепт")
                         : SentType.ToInt64() == 0      ? QStringLiteral("Обратный акцепт")
                         : SentType.ToInt64() == 1      ? QStringLiteral("Не указано")
                                                        : QString();
    if (!type.isEmpty()) r << QStringLiteral("Установить типа акцепта на \"") + type + QStringLiteral("\"?");
    return r;
}
