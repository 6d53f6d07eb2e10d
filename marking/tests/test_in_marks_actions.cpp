// The actions of "Марки в приходных документах" without widgets: every check
// message of each family in its order, the questions by status and row
// count, and the runs with fake builders: one document per row, the date and
// the refusal reason asked once per run, the withdrawal reason per row, a
// refused question, a builder error stopping the run, the unpacking runs.
#include "marking/GisMTCash.h"
#include "marking/marks/InMarksActions.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a supplier row that passes the checks of every action it is tried with; tests then change
// one or two fields to reach one outcome. Box number, exchange status and the transfer, return and
// precursor marks keep the defaults of TInMarkRow.
TInMarkRow goodRow(int64_t Mark = 1001)
{
    TInMarkRow r;
    // The key joins the invoice row ID and the mark ID, the same shape as the ID column of the
    // statement, as in 101:1001. Rows built with other marks share invoice 10, so a call made for
    // the invoice shows 10 and a call made for a row shows the mark.
    r.Key = QStringLiteral("101:%1").arg(Mark);
    r.IDMark = Mark;
    r.IDInvoice = 10;
    r.IDStorage = 1;
    r.IDParentOrg = 1;
    // Sender and receiver organisations differ on purpose, as for a supplier invoice. A transfer
    // needs them equal, so a test that wants a valid transfer has to copy one ID over the other.
    r.SenderID = QStringLiteral("SUP");
    r.SenderStorageID = QStringLiteral("00000000200001");
    r.ReceiverID = QStringLiteral("OUR");
    r.ReceiverStorageID = QStringLiteral("00000000100001");
    // The SGTIN is set while the box number stays empty. With both set, the accept, confirm,
    // refusal and 702 checks take the code as one extracted from an SSCC and reject the row.
    r.SGTIN = QStringLiteral("046012345002155NUROF0000001");
    r.MdlpGoods = true;
    return r;
}

// Stands in for the document builders: each document call is written down as one line of text with
// its arguments, so a test compares scheme, ID, invoice flag, reason and date in a single string.
struct TFake : IInMarksBuilders {
    QStringList Calls;
    // Counts from zero: 1 makes the second call fail. The value -1 never matches, because the size
    // is at least 1 when it is compared.
    int FailAt = -1;  // the call that raises
    // Handed back through BadOwnerC of Outcome416 as the number of positions skipped by the owner
    // check; the run then adds it to the log line of the created document.
    int Bad = 0;
    // The answer of BoxStatus for whichever box is asked about, so all the boxes of one run share
    // one state.
    QString Status;
    QString call(const QString& C)
    {
        // The call is recorded before it can throw, so a failed call is also counted: with FailAt
        // = 1 the list ends with two entries although one document was made.
        Calls << C;
        if (Calls.size() - 1 == FailAt) throw Exception(QStringLiteral("нет связи"));
        // The number is the list size after the append, so the first document is doc-1 and not
        // doc-0.
        return QStringLiteral("doc-%1").arg(Calls.size());
    }
    // The flag is printed as 0 for a row and 1 for a whole invoice, and the date as a plain
    // number: 46000.5 when the user was asked, 0 when no date was set.
    QString Outcome416(int64_t ID, bool Inv, int Owner, int& BadOwnerC, TDateTime Dt) override
    {
        BadOwnerC = Bad;
        return call(QStringLiteral("416 %1 %2 owner=%3 dt=%4").arg(ID).arg(Inv).arg(Owner).arg(Dt));
    }
    QString Outcome431(int64_t ID, bool Inv, TDateTime Dt) override { return call(QStringLiteral("431 %1 %2 dt=%3").arg(ID).arg(Inv).arg(Dt)); }
    QString Outcome701In(int64_t ID, bool Inv, TDateTime Dt) override { return call(QStringLiteral("701 %1 %2 dt=%3").arg(ID).arg(Inv).arg(Dt)); }
    QString Outcome252(int64_t ID, const QString& Reason, TDateTime Dt) override
    {
        return call(QStringLiteral("252 %1 %2 dt=%3").arg(ID).arg(Reason).arg(Dt));
    }
    // An empty reason leaves two spaces in a row before dt, and the expected text for a return row
    // relies on that.
    QString Outcome391(int64_t ID, bool Inv, const QString& Reason, TDateTime Dt) override
    {
        return call(QStringLiteral("391 %1 %2 %3 dt=%4").arg(ID).arg(Inv).arg(Reason).arg(Dt));
    }
    QString Outcome702(int64_t ID, bool Inv, int Type, TDateTime Dt) override
    {
        return call(QStringLiteral("702 %1 %2 type=%3 dt=%4").arg(ID).arg(Inv).arg(Type).arg(Dt));
    }
    QString Unpack912(int64_t Org, const QString& SSCC, TDateTime Dt) override { return call(QStringLiteral("912 %1 %2 dt=%3").arg(Org).arg(SSCC).arg(Dt)); }
    // Not recorded in Calls, so asking for a status neither shifts the indexes the tests read nor
    // uses up the call chosen by FailAt.
    QString BoxStatus(int64_t, const QString&, const QString&) override { return Status; }
    QString BoxDisaggregation(int64_t Org, const QString& Group, const QString& Box) override
    {
        // Group and box go in through one two-argument call, which fills both places at once; a
        // percent sign inside the group could not be taken for the place of the box.
        return call(QStringLiteral("unpack %1 %2 %3").arg(Org).arg(Group, Box));
    }
    // The setting stays 0 in all these tests, so the owner=1 seen in the 416 variant goes with the
    // options given to that run.
    int CheckOwnerSetting() override { return 0; }
};

// Plays the user: it gives the same answer to every dialog, counts how often each one was opened
// and keeps the question texts and log lines for comparison.
struct TScript : IInMarksRunUI {
    QStringList Asked, Lines;
    // Shared by Confirm and the four Ask methods. A test that sets it to false therefore refuses
    // whichever dialog comes first, and the counters still grow on a refusal.
    bool Answer = true;
    int Dates = 0, Reasons = 0, Withdrawals = 0, Params702 = 0, Sent = 0;
    bool Confirm(const QString& Text) override
    {
        Asked << Text;
        return Answer;
    }
    bool AskOperDT(TDateTime& V) override
    {
        ++Dates;
        // A fixed, easily recognised value: it must turn up again as dt=46000.5 in the builder
        // calls, which proves that the answer reached the document.
        V = 46000.5;
        return Answer;
    }
    bool AskRefusalReason(QString& V) override
    {
        ++Reasons;
        V = QStringLiteral("брак");
        return Answer;
    }
    bool AskWithdrawalReason(QString& V) override
    {
        ++Withdrawals;
        V = QStringLiteral("6");
        return Answer;
    }
    // The date is written only when AskDate is set; otherwise the value the caller passed in stays
    // as it was. The type is always 1, which differs from the 0 sent when the dialog is not
    // opened.
    bool Ask702(int& Type, TDateTime& Dt, bool AskDate) override
    {
        ++Params702;
        Type = 1;
        if (AskDate) Dt = 46000.5;
        return Answer;
    }
    // Puts the severity in front of the text: "E " for an error, "W " for a warning, nothing for a
    // plain line. If both flags are set, the error wins.
    void Log(const QString& Text, bool W, bool E) override { Lines << (E ? QStringLiteral("E ") : W ? QStringLiteral("W ") : QString()) + Text; }
    void DocumentSent() override { ++Sent; }
    void BeginWait(const QString&, int) override {}
    void StepWait() override {}
    void EndWait() override {}
};

}  // namespace

// Every check message in its family's order: the row is made good, then one
// datum is spoiled at a time; the first failing check names it.
TEST(InMarksActions, EveryCheckMessage)
{
    // One expected rejection: the action, the change that spoils the good row, and the exact text.
    // The same fault is worded differently by action, so the action is part of the case.
    struct TCase {
        TInMarksAction A;
        std::function<void(TInMarkRow&)> Spoil;
        const char* Message;
    };
    // Makes a valid transfer by copying the receiver's organisation over the sender's. Setting the
    // transfer mark alone would leave SUP against OUR, and the row would fail on differing
    // organisations instead of the fault under test.
    auto transfer = [](TInMarkRow& r) {
        r.IsTransfer = true;
        r.SenderID = r.ReceiverID;
    };
    using A = TInMarksAction;
    // Two transfer cases also fix the order of checks: clearing SenderID or ReceiverID after the
    // helper leaves the two IDs unequal as well, yet the expected text names the missing ID. So
    // the emptiness checks must come before the comparison. The lambdas hold the helper by
    // reference, which is valid because the table lives in the same scope.
    const TCase cases[] = {
        {A::Accept, [&](TInMarkRow& r) { transfer(r); r.SenderStorageID.clear(); },
         "Невозможно послать запрос на переброс, поскольку не найден ID адреса для отправляющего склада в системе МДЛП"},
        {A::Accept, [&](TInMarkRow& r) { transfer(r); r.SenderID.clear(); },
         "Невозможно послать запрос на переброс, поскольку не найден ID отправляющей организации в системе МДЛП"},
        {A::Accept, [&](TInMarkRow& r) { transfer(r); r.ReceiverStorageID.clear(); },
         "Невозможно послать запрос на переброс, поскольку не найден ID адреса для получающего склада в системе МДЛП"},
        {A::Accept, [&](TInMarkRow& r) { transfer(r); r.ReceiverID.clear(); },
         "Невозможно послать запрос на переброс, поскольку не найден ID получающей организации"},
        {A::Accept, [&](TInMarkRow& r) { transfer(r); r.SenderID = QStringLiteral("OTHER"); },
         "Невозможно послать запрос на переброс, ID организации разные в МДЛП, а переросы возможны только внутри одного предприятия"},
        {A::Accept, [&](TInMarkRow& r) { transfer(r); r.SGTIN.clear(); },
         "Невозможно послать запрос на переброс, поскольку не указан SGTIN товара или SSCC"},
        {A::Accept, [](TInMarkRow& r) { r.IsReturn = true; }, "Невозможно послать запрос документа этого типа"},
        {A::Accept, [](TInMarkRow& r) { r.SenderStorageID.clear(); },
         "Невозможно послать запрос на обратный акцепт, поскольку не найден ID адреса для нашего контрагента в системе МДЛП"},
        {A::Accept, [](TInMarkRow& r) { r.ReceiverStorageID.clear(); },
         "Невозможно послать запрос на обратный акцепт, поскольку не найден ID НАШЕГО адреса"},
        {A::Accept, [](TInMarkRow& r) { r.SGTIN.clear(); },
         "Невозможно послать запрос на обратный акцепт, поскольку не указан SGTIN товара или SSCC"},
        {A::Accept, [](TInMarkRow& r) { r.BoxNumber = QStringLiteral("146012345000000026"); },
         "Невозможно послать запрос на обратный акцепт, поскольку указан SGTIN, извлеченный нами из SSCC"},
        {A::AcceptInvoice, [](TInMarkRow& r) { r.IsReturn = true; }, "Невозможно послать запрос на документ этого типа"},
        {A::AcceptInvoice, [&](TInMarkRow& r) { transfer(r); r.ReceiverStorageID.clear(); },
         "Невозможно послать запрос на переброс, поскольку не найден ID адреса для получающего склада в системе МДЛП"},
        {A::Confirm, [](TInMarkRow& r) { r.IsTransfer = true; },
         "Невозможно послать подтверждение прямого акцепта, поскольку это товар накладной переброса"},
        {A::ConfirmInvoice, [](TInMarkRow& r) { r.IsTransfer = true; }, "Невозможно послать подтверждение, поскольку это товар накладной переброса"},
        {A::Confirm, [](TInMarkRow& r) { r.SenderStorageID.clear(); },
         "Невозможно послать подтверждение прямого акцепта, поскольку не найден ID адреса для нашего контрагента в системе МДЛП"},
        {A::Confirm, [](TInMarkRow& r) { r.ReceiverStorageID.clear(); },
         "Невозможно послать подтверждение прямого акцепта, поскольку не найден ID НАШЕГО адреса"},
        {A::Confirm, [](TInMarkRow& r) { r.SGTIN.clear(); },
         "Невозможно послать подтверждение прямого акцепта, поскольку не указан SGTIN товара или SSCC"},
        {A::ConfirmInvoice, [](TInMarkRow& r) { r.BoxNumber = QStringLiteral("1"); },
         "Невозможно послать подтверждение прямого акцепта, поскольку указан SGTIN, извлеченный нами из SSCC"},
        {A::Refusal, [](TInMarkRow& r) { r.IsReturn = true; },
         "Невозможно послать запрос отмены, поскольку это товар накладной возврата или переброса"},
        {A::Refusal, [](TInMarkRow& r) { r.SenderStorageID.clear(); },
         "Невозможно послать запрос отмены, поскольку не найден ID адреса для нашего контрагента в системе МДЛП"},
        {A::Refusal, [](TInMarkRow& r) { r.SenderID.clear(); }, "Невозможно послать запрос отмены, поскольку не найден ID нашего контрагента в системе МДЛП"},
        {A::Refusal, [](TInMarkRow& r) { r.ReceiverStorageID.clear(); }, "Невозможно послать запрос отмены, поскольку не найден ID НАШЕГО адреса"},
        {A::Refusal, [](TInMarkRow& r) { r.ReceiverID.clear(); }, "Невозможно послать запрос отмены, поскольку не найден ID НАШЕЙ организации"},
        {A::Refusal, [](TInMarkRow& r) { r.SGTIN.clear(); }, "Невозможно послать запрос отмены, поскольку не указан SGTIN товара или SSCC"},
        {A::Refusal, [](TInMarkRow& r) { r.BoxNumber = QStringLiteral("1"); },
         "Невозможно послать запрос отмены, поскольку указан SGTIN, извлеченный нами из SSCC"},
        {A::ReentryInvoice, [](TInMarkRow& r) { r.ReceiverStorageID.clear(); },
         "Невозможно послать запрос на повторный ввод, поскольку не найден ID НАШЕГО адреса"},
        {A::ReentryInvoice, [](TInMarkRow& r) { r.ReceiverID.clear(); },
         "Невозможно послать запрос на повторный ввод, поскольку не найден ID НАШЕЙ организации"},
        {A::ReentryInvoice, [](TInMarkRow& r) { r.SGTIN.clear(); },
         "Невозможно послать запрос на повторный ввод, поскольку не указан SGTIN или SSCC"},
        {A::Reentry, [](TInMarkRow& r) { r.ReceiverStorageID.clear(); }, "Невозможно послать запрос схемы 391, поскольку не найден ID НАШЕГО адреса"},
        {A::Reentry, [](TInMarkRow& r) { r.ReceiverID.clear(); }, "Невозможно послать запрос схемы 391, поскольку не найден ID НАШЕЙ организации"},
        {A::Reentry, [](TInMarkRow& r) { r.IsPrecursor = true; },
         "Невозможно послать запрос схемы 391 для наркотических и психотропных товаров или товаров, содержащих прекурсоры"},
        {A::Reentry, [](TInMarkRow& r) { r.SGTIN.clear(); }, "Невозможно послать запрос схемы 391, поскольку не указан SGTIN или SSCC"},
        {A::Notify702Invoice, [](TInMarkRow& r) { r.IsTransfer = true; }, "Невозможно послать уведомительный запрос на документ этого типа"},
        {A::Notify702, [](TInMarkRow& r) { r.IsReturn = true; }, "Невозможно послать уведомительный запрос для документа этого типа"},
        {A::Notify702, [](TInMarkRow& r) { r.ReceiverStorageID.clear(); },
         "Невозможно послать уведомительный запрос схемы 702, поскольку не найден ID НАШЕГО адреса"},
        {A::Notify702, [](TInMarkRow& r) { r.ReceiverID.clear(); },
         "Невозможно послать уведомительный запрос схемы 702, поскольку не найден ID НАШЕЙ организации"},
        {A::Notify702Invoice, [](TInMarkRow& r) { r.SGTIN.clear(); },
         "Невозможно послать уведомительный запрос схемы 702, поскольку не указан SGTIN или SSCC"},
        {A::Notify702, [](TInMarkRow& r) { r.BoxNumber = QStringLiteral("1"); },
         "Невозможно послать уведомительный запрос схемы 702, поскольку указан SGTIN, извлеченный нами из SSCC"},
    };
    for (const TCase& c : cases) {
        TInMarkRow r = goodRow();
        // The untouched row must pass the same action first; otherwise the message below could
        // come from a fault of goodRow and not from the spoiled field.
        EXPECT_TRUE(DecideInMarkRow(c.A, r, 1, false).Error.isEmpty());
        c.Spoil(r);
        EXPECT_EQ(DecideInMarkRow(c.A, r, 1, false).Error.toStdString(), c.Message);
    }
}

TEST(InMarksActions, QuestionsByStatusAndRowCount)
{
    using A = TInMarksAction;
    // The texts are told apart by action as well as by status: status 3 gives the "fixed" text for
    // Accept but the "got" text for ReentryInvoice, and status 0 asks only where an ordinary
    // request is expected first.
    const QString sent = QStringLiteral("Запрос уже посылался для выбранного товара\r\nПродолжить?");
    const QString fixed = QStringLiteral("Уже был зафиксирован ответ для выбранного товара\r\nПродолжить?");
    const QString got = QStringLiteral("Уже был получен ответ для выбранного товара\r\nПродолжить?");
    const QString notYet =
        QStringLiteral("Запрос еще не посылался для выбранного товара.\r\nРекомендуется сделать попытку послать обычный запрос.\r\nПродолжить?");
    // Rows is the number of rows in the run, and Other tells the decision that the question about
    // other rows may apply. Questions are compared as a list, so their order counts too.
    struct TCase {
        A Action;
        int Status, Rows;
        bool Other;
        QStringList Questions;
    };
    // With status 3 and Other set, Accept on one row asks two questions, the status first and the
    // other rows second; on three rows it asks none. Refusal with status 6 asks nothing even for
    // one row with Other set.
    const TCase cases[] = {
        {A::Accept, 2, 1, false, {sent}},
        {A::Accept, 3, 1, true, {fixed, kMarksOtherRowsQuestion}},
        {A::Accept, 3, 3, true, {}},  // several rows: sent without questions
        {A::Accept, 0, 1, false, {}},
        {A::AcceptInvoice, 4, 1, false, {got}},
        {A::Confirm, 5, 1, false, {QStringLiteral("Подтверждение уже посылалось для выбранного товара\r\nПродолжить?")}},
        {A::Refusal, 6, 1, true, {}},
        {A::Reentry, 0, 1, false, {notYet}},
        {A::ReentryInvoice, 3, 1, false, {got}},
        {A::Notify702, 4, 1, true, {fixed, kMarksOtherRowsQuestion}},
        {A::Notify702Invoice, 0, 1, false, {notYet}},
    };
    for (const TCase& c : cases) {
        TInMarkRow r = goodRow();
        r.IOStatus = c.Status;
        EXPECT_EQ(DecideInMarkRow(c.Action, r, c.Rows, c.Other).Questions, c.Questions) << int(c.Action) << " " << c.Status;
    }
    // A transfer is accepted by scheme 431, but a status that shows an earlier request brings the
    // same question as for a supplier invoice. The equal organisation IDs are needed to get past
    // the checks to the scheme.
    TInMarkRow t = goodRow();
    t.IsTransfer = true;
    t.SenderID = t.ReceiverID;
    t.IOStatus = 1;
    const TInMarkDecision d = DecideInMarkRow(A::Accept, t, 1, false);
    EXPECT_EQ(d.Scheme, 431);
    EXPECT_EQ(d.Questions, QStringList{sent});
    // The number at the end of the log line is the mark ID, not invoice 10, because this action
    // works on a row.
    EXPECT_EQ(DecideInMarkRow(A::Accept, goodRow(), 1, false).LogLine, QStringLiteral("Отправка обратного акцепта на строку: 1001"));
}

TEST(InMarksActions, RowsRunSendsOneDocumentPerRowAndAsksTheDateOnce)
{
    TFake b;
    TScript ui;
    const std::vector<TInMarkRow> rows{goodRow(1001), goodRow(1002), goodRow(1003)};
    // The first option goes with asking for the date. The callback answers true for every row, yet
    // no question appears below, because a run over several rows does not ask them.
    const auto res = RunInMarksAction(TInMarksAction::Accept, {true, false, false}, rows, [](const TInMarkRow&) { return true; }, b, ui);
    EXPECT_TRUE(res.Refresh);
    // Three marks give three calls with flag 0, and the date from the single dialog is repeated in
    // each of them.
    EXPECT_EQ(b.Calls, (QStringList{QStringLiteral("416 1001 0 owner=0 dt=46000.5"), QStringLiteral("416 1002 0 owner=0 dt=46000.5"),
                                    QStringLiteral("416 1003 0 owner=0 dt=46000.5")}));
    EXPECT_EQ(ui.Dates, 1);
    EXPECT_TRUE(ui.Asked.isEmpty());
    EXPECT_EQ(ui.Sent, 3);
    // For each row the log first names what is being sent and then reports the created document,
    // so the lines come in pairs: 0 and 1 belong to the first mark.
    EXPECT_EQ(ui.Lines.at(0), QStringLiteral("Отправка обратного акцепта на строку: 1001"));
    EXPECT_EQ(ui.Lines.at(1), QStringLiteral("Документ создан: doc-1"));
}

TEST(InMarksActions, CheckFailuresRefusalsAndErrors)
{
    // A failed check skips the row and the rest go on.
    {
        TFake b;
        TScript ui;
        // The faulty row stands between two good ones, so the two calls counted below show that
        // the run went on past it and did not just stop early.
        TInMarkRow bad = goodRow(1002);
        bad.SenderStorageID.clear();
        const auto res = RunInMarksAction(TInMarksAction::Confirm, {}, {goodRow(1001), bad, goodRow(1003)}, {}, b, ui);
        EXPECT_TRUE(res.Refresh);
        EXPECT_EQ(b.Calls.size(), 2);
        EXPECT_TRUE(ui.Lines.contains(QStringLiteral("W Невозможно послать подтверждение прямого акцепта, поскольку не найден ID адреса для "
                                                     "нашего контрагента в системе МДЛП")));
    }
    // Scope invoice: a refused question ends the action without a refresh.
    {
        TFake b;
        TScript ui;
        ui.Answer = false;
        TInMarkRow r = goodRow();
        // Status 2 is what makes the decision ask; with the default status there would be no
        // question to refuse.
        r.IOStatus = 2;
        const auto res = RunInMarksAction(TInMarksAction::AcceptInvoice, {}, {r}, {}, b, ui);
        EXPECT_FALSE(res.Refresh);
        EXPECT_TRUE(b.Calls.isEmpty());
        // The whole log is this one line: the text about sending is written only after the
        // questions have been answered.
        EXPECT_EQ(ui.Lines, QStringList{QStringLiteral("W Запрос остановлен пользователем")});
    }
    // A builder error stops the run: the documents sent stay, no refresh.
    {
        TFake b;
        b.FailAt = 1;
        TScript ui;
        const auto res = RunInMarksAction(TInMarksAction::Refusal, {}, {goodRow(1001), goodRow(1002), goodRow(1003)}, {}, b, ui);
        EXPECT_FALSE(res.Refresh);
        // Sent counts finished documents, so it is 1, while Calls holds 2 because the fake records
        // the failing call too. The third row is never tried.
        EXPECT_EQ(res.Sent, 1);
        EXPECT_EQ(b.Calls.size(), 2);
        EXPECT_EQ(ui.Lines.last(), QStringLiteral("E Ошибка: нет связи"));
        EXPECT_EQ(ui.Reasons, 1);  // the refusal reason once per run
        EXPECT_TRUE(b.Calls.at(0).contains(QStringLiteral("брак")));
    }
}

TEST(InMarksActions, VariantsOf416391And702)
{
    {
        TFake b;
        b.Bad = 2;
        TScript ui;
        // The second option goes with owner=1 in the call. For an invoice action the call carries
        // the invoice ID 10 and flag 1 in place of a mark ID and 0.
        RunInMarksAction(TInMarksAction::AcceptInvoice, {false, true, false}, {goodRow()}, {}, b, ui);
        EXPECT_EQ(b.Calls, QStringList{QStringLiteral("416 10 1 owner=1 dt=0")});
        // The skipped count joins the same log entry after a line break, so it is still the last
        // entry.
        EXPECT_EQ(ui.Lines.last(), QStringLiteral("Документ создан: doc-1\r\nПо проверке владельца пропущено позиций: 2"));
    }
    {
        // 391 over rows of a non-return invoice: the reason per row; a return takes none.
        TFake b;
        TScript ui;
        TInMarkRow ret = goodRow(1003);
        ret.IsReturn = true;
        RunInMarksAction(TInMarksAction::Reentry, {}, {goodRow(1001), goodRow(1002), ret}, {}, b, ui);
        // Three rows but two questions: the return row is sent without asking, and its call below
        // has an empty reason, hence the double space.
        EXPECT_EQ(ui.Withdrawals, 2);
        EXPECT_EQ(b.Calls.last(), QStringLiteral("391 1003 0  dt=0"));
    }
    {
        TFake b;
        TScript ui;
        RunInMarksAction(TInMarksAction::Notify702, {true, false, true}, {goodRow(1001), goodRow(1002)}, {}, b, ui);
        EXPECT_EQ(ui.Params702, 1);
        // The second row gets the type and date given once for the first, so the answer is kept
        // for the whole run.
        EXPECT_EQ(b.Calls.at(1), QStringLiteral("702 1002 0 type=1 dt=46000.5"));
        // Fresh fakes keep the counters and calls of the rows run out of the invoice run, which
        // opens no dialog and so sends type 0 and date 0.
        TFake b2;
        TScript ui2;
        RunInMarksAction(TInMarksAction::Notify702Invoice, {}, {goodRow()}, {}, b2, ui2);
        EXPECT_EQ(ui2.Params702, 0);
        EXPECT_EQ(b2.Calls, QStringList{QStringLiteral("702 10 1 type=0 dt=0")});
    }
}

TEST(InMarksActions, UnpackingRuns)
{
    TInMarkRow box = goodRow(1005);
    // No SGTIN and a filled box number make the row a group code; status 7 below is what brings
    // the "already unpacked" question.
    box.SGTIN.clear();
    box.BoxNumber = QStringLiteral("146012345000000026");
    box.IOStatus = 7;
    TInMarkRow box2 = box;
    box2.IDMark = 1007;
    TInMarkRow unit = goodRow(1001);
    // With a selection only the boxes of the group; without, the current row.
    EXPECT_EQ(InMarksUnpackRows(false, true, {unit, box, box2}).size(), 2u);
    EXPECT_EQ(InMarksUnpackRows(false, false, {unit, box}).front().IDMark, 1001);
    // With the first argument true the same box is not picked: neither row carries a GisMTGroup,
    // unlike the rows given to the UITU run below.
    EXPECT_TRUE(InMarksUnpackRows(true, true, {unit, box}).empty());
    {
        TFake b;
        TScript ui;
        const auto res = RunInMarksAction(TInMarksAction::Unpack912, {true, false, false}, {box, box2}, {}, b, ui);
        EXPECT_TRUE(res.Refresh);
        // Both boxes have status 7, yet the question is put once; the answer then covers the
        // second box, and both documents are sent.
        EXPECT_EQ(ui.Asked, QStringList{QStringLiteral("Данный SSCC уже был разагрегирован!\r\nПродолжить?")});
        EXPECT_EQ(ui.Dates, 1);
        EXPECT_EQ(b.Calls.size(), 2);
    }
    {
        TFake b;
        b.Status = QStringLiteral("DISAGGREGATED");
        TScript ui;
        TInMarkRow g = box;
        // The stored status is cleared, so the question that follows can only come from the answer
        // of BoxStatus.
        g.IOStatus = 0;
        g.GisMTGroup = QStringLiteral("water");
        TInMarkRow g2 = g;
        const auto res = RunInMarksAction(TInMarksAction::UnpackUITU, {}, {g, g2}, {}, b, ui);
        EXPECT_TRUE(res.Refresh);
        EXPECT_EQ(ui.Asked.size(), 1);  // once per run, not once per box
        EXPECT_EQ(b.Calls.at(0), QStringLiteral("unpack 1 water 146012345000000026"));
        EXPECT_EQ(ui.Sent, 0);  // no alert for GIS MT
        // The same script is used again, so its lists still hold the earlier run; that is why only
        // the last log line is checked. DISAGGREGATION leads to the question just as DISAGGREGATED
        // does.
        ui.Answer = false;
        TFake b3;
        b3.Status = QStringLiteral("DISAGGREGATION");
        RunInMarksAction(TInMarksAction::UnpackUITU, {}, {g}, {}, b3, ui);
        EXPECT_EQ(ui.Lines.last(), QStringLiteral("W Остановлено пользователем"));
    }
}
