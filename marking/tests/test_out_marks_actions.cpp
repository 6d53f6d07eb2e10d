// The MDLP actions of "Марки в расходных документах" without widgets: every
// check message of each family in its order, the questions by status and row
// count, the runs with fake builders (441 per unregistered row to the end, a
// row without a code stopping or skipped, the refusal reason and the date
// asked once, a builder error ending the run, the stop), the withdrawal's
// documents per place and the questions of the acceptance type's change.
#include "core/ErrorHandler.h"
#include "marking/marks/OutMarksActions.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

TOutMarkRow goodOutRow(int64_t Mark = 1001, int64_t Invoice = 20)
{
    TOutMarkRow r;
    r.Key = QStringLiteral("301:%1").arg(Mark);
    r.IDMark = Mark;
    r.IDInvoice = Invoice;
    r.IDParentOrg = 1;
    r.SenderID = QStringLiteral("OUR");
    r.SenderStorageID = QStringLiteral("00000000100001");
    r.ReceiverID = QStringLiteral("HOSP");
    r.ReceiverStorageID = QStringLiteral("00000000300001");
    r.SGTIN = QStringLiteral("046012345002155NUROF0000001");
    return r;
}

struct TOutFake : IOutMarksBuilders {
    QStringList Calls;
    int FailAt = -1;  // the call that raises
    QString call(const QString& C)
    {
        Calls << C;
        if (Calls.size() - 1 == FailAt) throw Exception(QStringLiteral("нет связи"));
        return QStringLiteral("doc-%1").arg(Calls.size());
    }
    QString Outcome415(int64_t ID, bool Inv, TDateTime Dt) override { return call(QStringLiteral("415 %1 %2 dt=%3").arg(ID).arg(Inv).arg(Dt)); }
    QString Outcome441(int64_t ID, bool Inv, TDateTime Dt) override { return call(QStringLiteral("441 %1 %2 dt=%3").arg(ID).arg(Inv).arg(Dt)); }
    QString Outcome417(int64_t ID, bool Inv, TDateTime Dt) override { return call(QStringLiteral("417 %1 %2 dt=%3").arg(ID).arg(Inv).arg(Dt)); }
    QString Outcome701Out(int64_t ID, bool Inv, TDateTime Dt) override
    {
        return call(QStringLiteral("701 %1 %2 dt=%3").arg(ID).arg(Inv).arg(Dt));
    }
    QString Outcome251(int64_t ID, const QString& Reason, TDateTime Dt) override
    {
        return call(QStringLiteral("251 %1 %2 dt=%3").arg(ID).arg(Reason).arg(Dt));
    }
    QString Send552(int64_t Org, const QStringList& S, const QStringList& B, const QList<int64_t>& M, TDateTime, const QString& Number,
                    const QString& Type, const QString& Place, TDateTime) override
    {
        QStringList marks;
        for (int64_t m : M) marks << QString::number(m);
        return call(QStringLiteral("552 org=%1 %2 sgtin=%3 sscc=%4 marks=%5 %6 %7").arg(Org).arg(Place, S.join(u','), B.join(u','), marks.join(u','), Type, Number));
    }
};

struct TOutScript : IMarksRunUI {
    QStringList Asked, Lines;
    bool Answer = true;
    QList<bool> DateAnswers, ReasonAnswers;  // in turn; then Answer
    int Dates = 0, Reasons = 0, Sent = 0, Steps = 0;
    int StopAfter = -1;  // Stopped() true from this many sent documents on
    QList<TDateTime> DatesShown;
    bool Confirm(const QString& Text) override
    {
        Asked << Text;
        return Answer;
    }
    bool AskOperDT(TDateTime& V) override
    {
        DatesShown << V;
        const bool ok = Dates < DateAnswers.size() ? DateAnswers.at(Dates) : Answer;
        ++Dates;
        if (ok) V = 46000.5 + Dates;
        return ok;
    }
    bool AskRefusalReason(QString& V) override
    {
        const bool ok = Reasons < ReasonAnswers.size() ? ReasonAnswers.at(Reasons) : Answer;
        ++Reasons;
        if (ok) V = QStringLiteral("брак");
        return ok;
    }
    void Log(const QString& Text, bool W, bool E) override { Lines << (E ? QStringLiteral("E ") : W ? QStringLiteral("W ") : QString()) + Text; }
    void DocumentSent() override { ++Sent; }
    void BeginWait(const QString& Text, int) override { Waits << Text; }
    void StepWait() override { ++Steps; }
    void EndWait() override {}
    bool Stopped() override { return StopAfter >= 0 && Steps + Sent >= StopAfter; }
    QStringList Waits;
};

using A = TOutMarksAction;

}  // namespace

// Every check message in its family's order: the row is made good, then one
// datum is spoiled at a time; the first failing check names it, with the
// kind of failure (stop, or skip to the next row).
TEST(OutMarksActions, EveryCheckMessage)
{
    struct TCase {
        A Action;
        std::function<void(TOutMarkRow&)> Spoil;
        const char* Message;
        bool Skips;
    };
    auto noPlace = [](TOutMarkRow& r) { r.SenderStorageID.clear(); };
    auto noReceiver = [](TOutMarkRow& r) { r.ReceiverStorageID.clear(); };
    auto same = [](TOutMarkRow& r) { r.ReceiverStorageID = r.SenderStorageID; };
    auto noCode = [](TOutMarkRow& r) { r.SGTIN.clear(); };
    auto ret = [](std::function<void(TOutMarkRow&)> F) {
        return [F](TOutMarkRow& r) {
            r.IsReturn = r.IsReturnOrTransfer = true;
            F(r);
        };
    };
    const TCase cases[] = {
        {A::AcceptInvoice, noPlace, "Невозможно послать акцепт покупателю, поскольку не найден ID адреса для отправляющего склада в системе МДЛП", false},
        {A::AcceptInvoice, noReceiver, "Невозможно послать акцепт покупателю, поскольку не найден ID адреса покупателя в системе МДЛП", false},
        {A::AcceptInvoice, same, "Невозможно послать акцепт покупателю, поскольку оба адреса имеют одинаковый ID в системе МДЛП", false},
        {A::AcceptInvoice, noCode, "Невозможно послать акцепт покупателю, поскольку не указан SGTIN товара или SSCC", false},
        {A::Accept, noPlace, "Невозможно послать акцепт покупателю, поскольку не найден ID адреса для отправляющего склада в системе МДЛП", false},
        {A::Accept, noReceiver, "Невозможно послать акцепт покупателю, поскольку не найден ID адреса покупателя в системе МДЛП", false},
        {A::Accept, same, "Невозможно послать акцепт покупателю, поскольку оба адреса имеют одинаковый ID в системе МДЛП", false},
        {A::Accept, noCode, "Невозможно послать акцепт покупателю, поскольку не указан SGTIN товара или SSCC", false},
        {A::Accept417Invoice, ret(noPlace),
         "Невозможно послать акцепт возврата поставщику, поскольку не найден ID адреса для отправляющего склада в системе МДЛП", false},
        {A::Accept417Invoice, ret(noReceiver), "Невозможно послать акцепт возврата поставщику, поскольку не найден ID адреса покупателя в системе МДЛП",
         false},
        {A::Accept417Invoice, ret(same), "Невозможно послать акцепт возврата поставщику, поскольку оба адреса имеют одинаковый ID в системе МДЛП", false},
        {A::Accept417Invoice, ret(noCode), "Невозможно послать акцепт возврата поставщику, поскольку не указан SGTIN товара или SSCC", false},
        {A::Accept417Selected, ret(noPlace),
         "Невозможно послать акцепт на возврат поставщику, поскольку не найден ID адреса для отправляющего склада в системе МДЛП", false},
        {A::Accept417Selected, ret(noReceiver),
         "Невозможно послать акцепт на возврат поставщику, поскольку не найден ID адреса поставщика в системе МДЛП", false},
        {A::Accept417Selected, ret(same), "Невозможно послать акцепт на возврат поставщику, поскольку оба адреса имеют одинаковый ID в системе МДЛП",
         false},
        {A::Accept417Selected, ret(noCode), "Невозможно послать акцепт поставщику, поскольку не указан SGTIN товара или SSCC", false},
        {A::Accept417Selected, [](TOutMarkRow&) {}, "Невозможно послать запрос на возврат, поскольку это товар не из накладной возврата", true},
        {A::ConfirmInvoice, [](TOutMarkRow& r) { r.IsReturnOrTransfer = true; },
         "Невозможно послать подтверждение, поскольку это товар накладной возврата или переброса", false},
        {A::ConfirmInvoice, noPlace, "Невозможно послать подтверждение обратного акцепта, поскольку не найден ID адреса отправителя в системе МДЛП",
         false},
        {A::ConfirmInvoice, [](TOutMarkRow& r) { r.ReceiverStorageID.clear(); r.ReceiverNotReg = true; },
         "Невозможно послать подтверждение обратного акцепта, поскольку не найден ID адреса получателя", false},
        {A::ConfirmInvoice, noCode, "Невозможно послать подтверждение обратного акцепта, поскольку не указан SGTIN товара или SSCC", false},
        {A::ConfirmSelected, [](TOutMarkRow& r) { r.IsReturnOrTransfer = true; },
         "Невозможно послать подтверждение обратного акцепта, поскольку это товар накладной возврата или переброса", true},
        {A::ConfirmSelected, noPlace, "Невозможно послать подтверждение обратного акцепта, поскольку не найден ID адреса отправителя в системе МДЛП",
         true},
        {A::ConfirmSelected, noReceiver, "Невозможно послать подтверждение обратного акцепта, поскольку не найден ID адреса получателя", true},
        {A::ConfirmSelected, noCode, "Невозможно послать подтверждение обратного акцепта, поскольку не указан SGTIN товара или SSCC", true},
        {A::Refusal, noPlace, "Невозможно послать запрос отмены, поскольку не найден ID адреса отправителя в системе МДЛП", true},
        {A::Refusal, [](TOutMarkRow& r) { r.SenderID.clear(); }, "Невозможно послать запрос отмены, поскольку не найден ID отправителя в системе МДЛП",
         true},
        {A::Refusal, noReceiver, "Невозможно послать запрос отмены, поскольку не найден ID адреса получателя", true},
        {A::Refusal, [](TOutMarkRow& r) { r.ReceiverID.clear(); }, "Невозможно послать запрос отмены, поскольку не найден ID получателя", true},
        {A::Refusal, noCode, "Невозможно послать запрос отмены, поскольку не указан SGTIN товара или SSCC", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        TOutMarkRow good = goodOutRow();
        if (c.Action == A::Accept417Invoice || c.Action == A::Accept417Selected) good.IsReturn = good.IsReturnOrTransfer = true;
        EXPECT_TRUE(DecideOutMarkRow(c.Action, good, 1, false).Error.isEmpty());
        TOutMarkRow r = goodOutRow();
        c.Spoil(r);
        const TOutMarkDecision d = DecideOutMarkRow(c.Action, r, 1, false);
        EXPECT_EQ(d.Error, QString::fromUtf8(c.Message));
        EXPECT_EQ(d.ErrorSkips, c.Skips);
    }
    // An unregistered receiver stands for the receiver's place of a shipment;
    // a box number stands for the code.
    TOutMarkRow notreg = goodOutRow();
    notreg.ReceiverStorageID.clear();
    notreg.ReceiverNotReg = true;
    notreg.SGTIN.clear();
    notreg.BoxNumber = QStringLiteral("146012345000000026");
    EXPECT_EQ(DecideOutMarkRow(A::Accept, notreg, 1, false).Scheme, 441);
    EXPECT_EQ(DecideOutMarkRow(A::AcceptInvoice, notreg, 1, false).Scheme, 441);
    EXPECT_TRUE(DecideOutMarkRow(A::AcceptInvoice, notreg, 1, false).Error.isEmpty());
    // A 417 on the invoice of a sale is refused after the questions and the date.
    const TOutMarkDecision sale417 = DecideOutMarkRow(A::Accept417Invoice, goodOutRow(), 1, false);
    EXPECT_TRUE(sale417.Error.isEmpty());
    EXPECT_EQ(sale417.LateError, QStringLiteral("Невозможно послать запрос на возврат, поскольку это товар не из накладной возврата"));
}

// The status questions: invoice actions by status; the per-row acceptance
// only for a request already sent; the per-row confirmation only with
// exactly one chosen row.
TEST(OutMarksActions, QuestionsByStatusAndRowCount)
{
    const QString sent = QStringLiteral("Запрос уже посылался для выбранного товара\r\nПродолжить?");
    const QString answered = QStringLiteral("Ответ уже был получен для выбранного товара\r\nПродолжить?");
    const QString confirmed = QStringLiteral("Подтверждение уже посылалось для выбранного товара\r\nПродолжить?");
    struct TCase {
        A Action;
        int Status, Rows;
        bool Other;
        QStringList Questions;
    };
    const TCase cases[] = {
        {A::AcceptInvoice, 0, 1, false, {}},
        {A::AcceptInvoice, 2, 1, false, {sent}},
        {A::AcceptInvoice, 3, 1, false, {answered}},
        {A::Accept, 1, 3, false, {sent}},
        {A::Accept, 5, 1, false, {}},
        {A::Accept417Invoice, 6, 1, false, {answered}},
        {A::Accept417Selected, 2, 2, false, {sent}},
        {A::ConfirmInvoice, 3, 1, false, {confirmed}},
        {A::ConfirmInvoice, 2, 1, false, {}},
        {A::ConfirmSelected, 4, 1, true, {confirmed, kMarksOtherRowsQuestion}},
        {A::ConfirmSelected, 0, 1, true, {kMarksOtherRowsQuestion}},
        {A::ConfirmSelected, 4, 2, true, {}},
        {A::Refusal, 5, 1, true, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Action));
        SCOPED_TRACE(c.Status);
        TOutMarkRow r = goodOutRow();
        r.IsReturn = true;  // 417 needs it; the others ignore it
        r.IOStatus = c.Status;
        EXPECT_EQ(DecideOutMarkRow(c.Action, r, c.Rows, c.Other).Questions, c.Questions);
    }
}

// The invoice acceptance: one document for the invoice with its log line;
// an unregistered receiver takes 441; a refused question ends it unsent.
TEST(OutMarksActions, InvoiceAcceptance)
{
    TOutFake b;
    TOutScript ui;
    TOutMarksRunResult res = RunOutMarksAction(A::AcceptInvoice, false, {goodOutRow(1001), goodOutRow(1002)}, {}, b, ui);
    EXPECT_EQ(b.Calls, QStringList{QStringLiteral("415 20 1 dt=0")});
    EXPECT_EQ(ui.Lines, (QStringList{QStringLiteral("Отправка акцепта покупателю в накладной: 20"), QStringLiteral("Документ создан: doc-1")}));
    EXPECT_EQ(ui.Waits, QStringList{QStringLiteral("Идет отправка акцепта покупателю по выбранной накладной в МДЛП")});
    EXPECT_TRUE(res.Refresh);
    EXPECT_EQ(ui.Sent, 1);

    TOutMarkRow notreg = goodOutRow();
    notreg.ReceiverStorageID.clear();
    notreg.ReceiverNotReg = true;
    notreg.IOStatus = 2;
    TOutFake b2;
    TOutScript ui2;
    res = RunOutMarksAction(A::AcceptInvoice, true, {notreg}, {}, b2, ui2);
    EXPECT_EQ(b2.Calls, QStringList{QStringLiteral("441 20 1 dt=46001.5")});
    EXPECT_EQ(ui2.Lines.first(), QStringLiteral("Отправка акцепта на незарегистрированное место деятельности в накладной: 20"));
    EXPECT_EQ(ui2.Asked.size(), 1);

    TOutFake b3;
    TOutScript ui3;
    ui3.Answer = false;
    res = RunOutMarksAction(A::AcceptInvoice, false, {notreg}, {}, b3, ui3);
    EXPECT_TRUE(b3.Calls.isEmpty());
    EXPECT_EQ(ui3.Lines, QStringList{QStringLiteral("W Запрос остановлен пользователем")});
    EXPECT_FALSE(res.Refresh);

    // A 417 for a sale's invoice: asked, dated, then refused.
    TOutFake b4;
    TOutScript ui4;
    res = RunOutMarksAction(A::Accept417Invoice, true, {goodOutRow()}, {}, b4, ui4);
    EXPECT_TRUE(b4.Calls.isEmpty());
    EXPECT_EQ(ui4.Dates, 1);
    EXPECT_EQ(ui4.Lines, QStringList{QStringLiteral("W Невозможно послать запрос на возврат, поскольку это товар не из накладной возврата")});
    EXPECT_FALSE(res.Refresh);
}

// Per-row shipment: each unregistered row gets its own 441 and the loop goes
// to the end; a 415 row logs no "created" line; a row without a code stops
// the loop (and the list is read again); the date is asked per row,
// prefilled with the previous answer; the stop ends the loop after a 415.
TEST(OutMarksActions, PerRowShipment)
{
    std::vector<TOutMarkRow> rows;
    for (int64_t m : {1001, 1002, 1003}) {
        TOutMarkRow r = goodOutRow(m);
        r.ReceiverStorageID.clear();
        r.ReceiverNotReg = true;
        rows.push_back(r);
    }
    TOutFake b;
    TOutScript ui;
    ui.StopAfter = 0;  // pressed from the start: 441 rows go on
    TOutMarksRunResult res = RunOutMarksAction(A::Accept, false, rows, {}, b, ui);
    EXPECT_EQ(b.Calls, (QStringList{QStringLiteral("441 1001 0 dt=0"), QStringLiteral("441 1002 0 dt=0"), QStringLiteral("441 1003 0 dt=0")}));
    EXPECT_EQ(ui.Sent, 3);
    EXPECT_TRUE(res.Refresh);

    std::vector<TOutMarkRow> mixed{goodOutRow(1001), goodOutRow(1002), goodOutRow(1003)};
    mixed[1].SGTIN.clear();
    TOutFake b2;
    TOutScript ui2;
    res = RunOutMarksAction(A::Accept, true, mixed, {}, b2, ui2);
    EXPECT_EQ(b2.Calls, QStringList{QStringLiteral("415 1001 0 dt=46001.5")});
    EXPECT_EQ(ui2.Lines, (QStringList{QStringLiteral("Отправка акцепта покупателю в строке: 301:1001"),
                                      QStringLiteral("W Невозможно послать акцепт покупателю, поскольку не указан SGTIN товара или SSCC")}));
    EXPECT_EQ(ui2.Sent, 0);
    EXPECT_TRUE(res.Refresh);

    TOutFake b3;
    TOutScript ui3;
    res = RunOutMarksAction(A::Accept, true, {goodOutRow(1001), goodOutRow(1002)}, {}, b3, ui3);
    EXPECT_EQ(ui3.DatesShown, (QList<TDateTime>{0, 46001.5}));
    EXPECT_EQ(b3.Calls.last(), QStringLiteral("415 1002 0 dt=46002.5"));

    TOutFake b4;
    TOutScript ui4;
    ui4.StopAfter = 0;
    res = RunOutMarksAction(A::Accept, false, {goodOutRow(1001), goodOutRow(1002)}, {}, b4, ui4);
    EXPECT_EQ(b4.Calls.size(), 1);
    EXPECT_TRUE(res.Refresh);

    // 417 per row: a sale's row is skipped, a return's row sent; a cancelled date stops.
    std::vector<TOutMarkRow> r417{goodOutRow(1001), goodOutRow(1002), goodOutRow(1003)};
    r417[1].IsReturn = r417[2].IsReturn = true;
    TOutFake b5;
    TOutScript ui5;
    ui5.DateAnswers = {true, false};
    res = RunOutMarksAction(A::Accept417Selected, true, r417, {}, b5, ui5);
    EXPECT_EQ(b5.Calls, QStringList{QStringLiteral("417 1002 0 dt=46001.5")});
    EXPECT_EQ(ui5.Lines.first(), QStringLiteral("W Невозможно послать запрос на возврат, поскольку это товар не из накладной возврата"));
    EXPECT_EQ(ui5.Lines.last(), QStringLiteral("W Запрос остановлен пользователем"));
    EXPECT_TRUE(res.Refresh);
}

// Per-row confirmation: the other-rows question with one chosen row; a row
// without a code skipped; a cancelled date skips; progress per document.
TEST(OutMarksActions, PerRowConfirmation)
{
    TOutFake b;
    TOutScript ui;
    std::vector<TOutMarkRow> rows{goodOutRow(1001)};
    RunOutMarksAction(A::ConfirmSelected, false, rows, [](const TOutMarkRow&) { return true; }, b, ui);
    EXPECT_EQ(ui.Asked, QStringList{kMarksOtherRowsQuestion});
    EXPECT_EQ(b.Calls, QStringList{QStringLiteral("701 1001 0 dt=0")});
    EXPECT_EQ(ui.Lines, (QStringList{QStringLiteral("Отправка подтверждения обратного акцепта на строку: 301:1001"),
                                     QStringLiteral("Документ создан: doc-1")}));

    std::vector<TOutMarkRow> three{goodOutRow(1001), goodOutRow(1002), goodOutRow(1003)};
    three[0].BoxNumber.clear();
    three[0].SGTIN.clear();
    TOutFake b2;
    TOutScript ui2;
    ui2.DateAnswers = {false, true};
    const TOutMarksRunResult res = RunOutMarksAction(A::ConfirmSelected, true, three, [](const TOutMarkRow&) { return true; }, b2, ui2);
    EXPECT_TRUE(ui2.Asked.isEmpty());
    EXPECT_EQ(b2.Calls, QStringList{QStringLiteral("701 1003 0 dt=46002.5")});
    EXPECT_EQ(ui2.Steps, 1);
    EXPECT_TRUE(res.Refresh);
}

// Refusal: the reason asked once for the run at the first row that passes
// the checks, asked again after a cancel; the date asked once.
TEST(OutMarksActions, RefusalAsksTheReasonOnce)
{
    std::vector<TOutMarkRow> rows{goodOutRow(1001), goodOutRow(1002), goodOutRow(1003), goodOutRow(1004)};
    rows[0].ReceiverID.clear();
    TOutFake b;
    TOutScript ui;
    ui.ReasonAnswers = {false, true};
    const TOutMarksRunResult res = RunOutMarksAction(A::Refusal, true, rows, {}, b, ui);
    EXPECT_EQ(ui.Reasons, 2);
    EXPECT_EQ(ui.Dates, 1);
    EXPECT_EQ(b.Calls, (QStringList{QStringLiteral("251 1003 брак dt=46001.5"), QStringLiteral("251 1004 брак dt=46001.5")}));
    EXPECT_EQ(ui.Lines.mid(0, 2), (QStringList{QStringLiteral("W Невозможно послать запрос отмены, поскольку не найден ID получателя"),
                                               QStringLiteral("W Запрос остановлен пользователем")}));
    EXPECT_EQ(ui.Waits, QStringList{QStringLiteral("Идет отправка запроса отмены в МДЛП")});
    EXPECT_EQ(ui.Steps, 2);
    EXPECT_TRUE(res.Refresh);
}

// A builder error ends the run: the documents sent stay, "Ошибка: " with an
// error alert, no reload.
TEST(OutMarksActions, BuilderErrorEndsTheRun)
{
    TOutFake b;
    b.FailAt = 1;
    TOutScript ui;
    const TOutMarksRunResult res = RunOutMarksAction(A::Refusal, false, {goodOutRow(1001), goodOutRow(1002), goodOutRow(1003)}, {}, b, ui);
    EXPECT_EQ(b.Calls.size(), 2);
    EXPECT_EQ(res.Sent, 1);
    EXPECT_TRUE(res.Failed);
    EXPECT_FALSE(res.Refresh);
    EXPECT_EQ(ui.Lines.last(), QStringLiteral("E Ошибка: нет связи"));
}

// The withdrawal: one document per place in ascending order, each with the
// head organisation of its own first row that has one; a box's code goes to
// the SSCC list; rows without a place or a code are left out.
TEST(OutMarksActions, WithdrawalPerPlace)
{
    std::vector<TOutMarkRow> rows{goodOutRow(1001), goodOutRow(1002), goodOutRow(1003), goodOutRow(1004)};
    rows[0].SenderStorageID = QStringLiteral("00000000100009");
    rows[0].IDParentOrg = 0;
    rows[1].SenderStorageID = QStringLiteral("00000000100009");
    rows[1].IDParentOrg = 7;
    rows[1].SGTIN.clear();
    rows[1].BoxNumber = QStringLiteral("146012345000000026");
    rows[3].SenderStorageID.clear();
    TOutFake b;
    TOutScript ui;
    const TDateTime now = 46005.5;  // 12.12.2025 12:00
    const TOut552Result res = RunOutMarks552(rows, QStringLiteral("10"), now, b, ui);
    EXPECT_EQ(b.Calls, (QStringList{
                           QStringLiteral("552 org=1 00000000100001 sgtin=046012345002155NUROF0000001 sscc= marks=1003 10 ") +
                               DateTimeToQDateTime(now).toString(QStringLiteral("ddMMyy_hhmmss")),
                           QStringLiteral("552 org=7 00000000100009 sgtin=046012345002155NUROF0000001 sscc=146012345000000026 marks=1001,1002 10 ") +
                               DateTimeToQDateTime(now).toString(QStringLiteral("ddMMyy_hhmmss")),
                       }));
    EXPECT_EQ(res.Documents, (QStringList{QStringLiteral("doc-1"), QStringLiteral("doc-2")}));
    EXPECT_TRUE(res.Error.isEmpty());
    EXPECT_EQ(ui.Steps, 2);

    TOutFake b2;
    b2.FailAt = 0;
    const TOut552Result bad = RunOutMarks552(rows, QStringLiteral("10"), now, b2, ui);
    EXPECT_TRUE(bad.Documents.isEmpty());
    EXPECT_EQ(bad.Error, QStringLiteral("нет связи"));
    EXPECT_TRUE(OutMarks552Docs({rows[3]}).empty());
    // A goods row without a mark adds no mark id to the place's document.
    TOutMarkRow bare = goodOutRow(0);
    bare.SGTIN.clear();
    const std::vector<TOut552Doc> one = OutMarks552Docs({bare, goodOutRow(1003)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Marks, QList<int64_t>{1003});
    EXPECT_TRUE(OutMarks552Docs({bare}).empty());
}

// The change of the acceptance type asks by status and type.
TEST(OutMarksActions, ChangeAcceptQuestions)
{
    const QString confirmed = QStringLiteral("Подтверждение уже сформировано для выбранного товара\r\nПродолжить?");
    EXPECT_EQ(OutMarksChangeAcceptQuestions(0, Variant::Null()), QStringList{QStringLiteral("Установить типа акцепта на \"Прямой акцепт\"?")});
    EXPECT_EQ(OutMarksChangeAcceptQuestions(5, Variant(0)), QStringList{QStringLiteral("Установить типа акцепта на \"Обратный акцепт\"?")});
    EXPECT_EQ(OutMarksChangeAcceptQuestions(6, Variant(1)),
              (QStringList{confirmed, QStringLiteral("Установить типа акцепта на \"Не указано\"?")}));
    EXPECT_EQ(OutMarksChangeAcceptQuestions(8, Variant(3)), QStringList{confirmed});
}
