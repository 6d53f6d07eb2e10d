// Closing a receipt on the demo shop: the print, then every document of the
// receipt saved in one transaction; a failed save keeps the print for the retry.
#include "cash/CashClose.h"
#include "cash/CashGisMT.h"
#include "cash/CashJournal.h"
#include "core/AnsiCodec.h"
#include "cash/CashModel.h"
#include "cash/dbtests/CashRegisterTestShop.h"
#include "marking/tests/GisMTStubs.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Wait.h"
#include "datamodule/Balances.h"
#include "datamodule/LookupSql.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "core/StringList.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <future>
#include <thread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Closes receipts on a till and compares what the closing reports with the traces it leaves:
// documents in the database, entries in the register's log, and the alerts shown. The usual path
// puts rows into model->TaThis, sets options in ini, local or env, calls CloseCashReceipt, then
// reads those traces. Refusals are meant to come before the print, while a failure after it keeps
// the rows and the printed answers for the next call. The derived fixtures add scripted mark
// checks, stub servers, and the demo's virtual register and card terminal. A second till is played
// by another transaction or a TCashReceiptSave, which must hold the batch before the closing under
// test starts.
class CloseCashTest : public CashRegisterShopTest {
protected:
    // A coupon of a type any receipt may use.
    static int64_t newCoupon(const char* Guid)
    {
        // A new type is inserted at each call and its key comes back through "returning id", so a
        // coupon made here shares its type with no other. The minimum of 0 keeps the receipt's sum
        // out of the question.
        const int64_t type = LkInt64(LkExec(DB(), nullptr, QStringLiteral("insert into discount_coupon_types (name, min_summary_use) "
                                                                          "values ('Купон', 0) returning id")));
        // The GUID is the text by which a refusal names the coupon: the test that spends "C-1"
        // twice looks for that text in the error. ISDISABLED 0 leaves the coupon usable.
        return LkInt64(LkExec(DB(), nullptr, QStringLiteral("insert into discount_coupons (GUID, ISDISABLED, ID_DISCOUNT_COUPON_TYPES) "
                                                            "values (:g, 0, :t) returning id"),
                              {{QStringLiteral("g"), QString::fromLatin1(Guid)}, {QStringLiteral("t"), Variant(type)}}));
    }
    // The receipt on the till as the one document of a save, its rows copied into Rows.
    std::vector<TCashSaveGroup> receiptGroups(TClientDataSet& Rows)
    {
        // The group gets a dataset of its own so that another thread can save it while the main
        // thread closes model->TaThis. Sharing one dataset would mix up their cursors and edits.
        Rows.SetData(model->TaThis.Data());
        std::vector<TCashSaveGroup> groups(1);
        // The group holds the bare address of the caller's dataset, so Rows has to outlive the
        // groups and the Commit that reads them. Callers declare it before the groups and before
        // the thread that saves.
        groups[0].Rows = &Rows;
        groups[0].Args.Storage = model->CurrStorage;
        groups[0].Args.DocReason = reason("CASH");
        return groups;
    }
};
}  // namespace


TEST_F(CloseCashTest, TwoReasonsSaveTwoDocumentsWithTheirOwnAnswers)
{
    // Documents are counted as a difference, so the test does not depend on how many the shop's
    // database holds already.
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    // The two CASH rows are split by a CASHBN row, so the grouping has to go by reason and not by
    // neighbouring rows. Three rows give two documents: CASH with 100 + 10 = 110 and CASHBN with
    // 30 * 2 = 60.
    addRow(100, 1, reason("CASH"));
    addRow(30, 2, reason("CASHBN"));
    addRow(10, 1, reason("CASH"));
    const TCashCloseResult r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString() << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.Invoices.size(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before + 2);
    for (int64_t id : r.Invoices) {
        // The header and the number of its rows come in one query. at(0) throws if a returned id
        // has no document, so a wrong id fails here and is not read as empty values.
        const TLkRow h = LkRows(DB(), nullptr, QStringLiteral("select doc_status, cash_serial_num, cash_sign_doc_fn, id_doc_reasons, "
                                                              "(select count(*) from out_invoices_rows r where r.id_out_invoices = i.id) n "
                                                              "from out_invoices i where id = :id"),
                                {{QStringLiteral("id"), Variant(id)}})
                             .at(0);
        EXPECT_EQ(LkInt64(h[QStringLiteral("doc_status")]), 1);
        EXPECT_EQ(LkStr(h[QStringLiteral("cash_serial_num")]), QStringLiteral("SN1"));
        // The order of r.Invoices is not assumed: the reason read from the document tells which of
        // the two it is. CASH must have 2 rows, the other document 1.
        const bool cash = LkInt64(h[QStringLiteral("id_doc_reasons")]) == reason("CASH");
        EXPECT_EQ(LkInt64(h[QStringLiteral("n")]), cash ? 2 : 1);
        EXPECT_FALSE(LkStr(h[QStringLiteral("cash_sign_doc_fn")]).isEmpty());
    }
    // The log separates its prints with semicolons. SkipEmptyParts drops the empty piece after a
    // closing separator and makes an empty log count as 0, so the size is the number of prints:
    // here one per reason.
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
    EXPECT_TRUE(logged.contains(QStringLiteral("Save:Завершено")));
}

TEST_F(CloseCashTest, EveryRefusalKeepsTheRowsAndWritesNothing)
{
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    // Closed before any row is added, to get the refusal of an empty receipt. The table below then
    // starts each case from one good row.
    TCashCloseResult r = CloseCashReceipt(*model, env);
    EXPECT_EQ(r.Error, QStringLiteral("Чек пуст!"));
    // Each case spoils a receipt that would otherwise close, in one respect, and expects the whole
    // message. A message from some other check therefore fails the case, which also pins the order
    // of the checks where a row breaks more than one.
    const struct {
        const char* Expected;
        std::function<void(TCashModel&)> Spoil;
    } cases[] = {
        {"Удалите из чека строки с неверными кодами товара! Возможно, пустые строки?",
         [](TCashModel& m) { m.TaThis.FieldByName(QStringLiteral("ID_GOODS"))->SetValue(Variant::Null()); }},
        {"Удалите из чека строки с нулевыми количествами! Пустое количество или пустые строки",
         [](TCashModel& m) { m.TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(0)); }},
        // A row of -1 from a script, a loaded invoice or a state file: stock comes back only by a return.
        {"Удалите из чека строки с отрицательным количеством! Возврат товара оформляется через \"Касса -> Чек возврата товара\"",
         [](TCashModel& m) { m.TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(-1)); }},
        {"Не на все позиции введены марки!", [](TCashModel& m) { m.TaThis.FieldByName(QStringLiteral("NeedMark"))->SetValue(Variant(true)); }},
        {"Не указана серия в обязательном рецепте",
         [](TCashModel& m) { m.TaThis.FieldByName(QStringLiteral("IsNeedRecept"))->SetValue(Variant(1)); }},
        {"Не указана дата в обязательном рецепте",
         [](TCashModel& m) {
             // The case before leaves out series, number and date, and is told of the series. Here
             // series and number are filled in, so the date is the one thing missing.
             m.TaThis.FieldByName(QStringLiteral("IsNeedRecept"))->SetValue(Variant(1));
             m.ReceptSeria = QStringLiteral("11");
             m.ReceptNumber = QStringLiteral("22");
         }},
        {"Сумма \"получено\" не указана, операция остановлена", [](TCashModel& m) { m.Sert = true; }},
        {"Чек не сохранен: сумма оплаты меньше суммы чека! Чек остается открытым.", [](TCashModel& m) { m.PaidSum = Currency::FromDouble(50); }},
        {"Склад по-умолчанию не указан, сохранение чека будет невозможно", [](TCashModel& m) { m.CurrStorage = 0; }},
        {"Нельзя использовать купон на скидку для заявок",
         [coupon = newCoupon("C-0")](TCashModel& m) {
             // The coupon is created once, while the table is built, and is valid in itself. What
             // is refused is its use together with an order text in InfoPreq.
             m.InfoPreq = QStringLiteral("заявка 5");
             m.FDSC_CP_ID_USED = coupon;
         }},
    };
    for (const auto& c : cases) {
        QFile::remove(model->GetSessionFileName());  // the last case's rows stay with their window
        // The new model comes after the file's removal, because a model picks up the rows of a
        // session file left behind. In the other order the row count of 1 below would include the
        // last case's row.
        newModel();
        addRow(100, 1);
        // The row is put into edit mode before Spoil, so a case can set fields directly. A case
        // that touches the model alone leaves the row as it was, and Post then has nothing to
        // change.
        model->TaThis.Edit();
        c.Spoil(*model);
        model->TaThis.Post();
        r = CloseCashReceipt(*model, env);
        EXPECT_EQ(r.Error, QString::fromUtf8(c.Expected));
        EXPECT_FALSE(r.Saved);
        // The refused row must still be there, so the cashier can correct it and close again
        // without entering it a second time.
        EXPECT_EQ(model->TaThis.RecordCount(), 1) << c.Expected;
    }
    // Checked once after the loop: the log and the document count cover all the cases together, so
    // one print or one document from any of them shows up here.
    EXPECT_TRUE(registerLog().isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before);
}

TEST_F(CloseCashTest, EachJournalModeWritesTheRowsOnceAtItsStep)
{
    // 0 none; 1 rows with the document and row IDs; 2 rows with the document;
    // 3, 4, 5 rows before any document exists.
    for (int mode = 0; mode <= 5; ++mode) {
        // A folder per mode keeps the day's file to one receipt. With a shared folder the file
        // would grow from mode to mode and the line count below would not hold.
        QTemporaryDir journal;
        // The mode is set before the model is created and before the closing, so both work with
        // the same mode.
        local->SetCheckRosnJournal(mode);
        newModel();
        addRow(100, 1);
        addRow(30, 2);
        const TCashCloseResult r = CloseCashReceipt(*model, env, 10, journal.path());
        ASSERT_TRUE(r.Saved) << mode << r.Error.toStdString();
        const QString file = DayJournalFileName(journal.path(), Now());
        // Mode 0 must not create even an empty file, so its existence is tested rather than its
        // contents.
        if (mode == 0) {
            EXPECT_FALSE(QFile::exists(file));
            continue;
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << mode;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Two receipt rows make three lines in all. Rows written at two steps, before the document
        // and again with it, would give more and fail here.
        ASSERT_EQ(lines.size(), 3) << mode;
        const QStringList row = lines[1].split(u'\t');
        ASSERT_EQ(row.size(), 18);
        // Column 2 is the document's id. Modes 1 and 2 write after the document is made and have
        // it, while modes 3 to 5 write earlier and can put only "0" there.
        EXPECT_EQ(row[2], mode <= 2 ? QString::number(r.Invoices.value(0)) : QStringLiteral("0")) << mode;
        // Column 5 is the saved row's id and differs from "0" in mode 1 alone. In mode 2, for
        // example, column 2 holds the document but column 5 is still "0".
        EXPECT_EQ(row[5] != QStringLiteral("0"), mode == 1) << mode;
        EXPECT_EQ(row[10], QStringLiteral("Товар"));
    }
    // Journaling goes back to off, the mode the other closings here expect: they pass no journal
    // folder.
    local->SetCheckRosnJournal(0);
}

TEST_F(CloseCashTest, AFailedSaveLeavesNothingAndTheRetryDoesNotPrintAgain)
{
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    addRow(100, 1, reason("CASH"));
    addRow(30, 2, reason("CASHBN"));
    const int64_t storage = model->CurrStorage;
    // The fault has to strike in the save, after the print, since this test is about a receipt
    // that is already on paper. The real storage is kept aside for the retry.
    model->CurrStorage = -5;  // no such storage: the second document fails
    TCashCloseResult r = CloseCashReceipt(*model, env);
    ASSERT_FALSE(r.Saved);
    // An unchanged count means that no document of the receipt survived: the documents share one
    // transaction, so a failure of one takes back the others.
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before);
    EXPECT_EQ(model->TaThis.RecordCount(), 2);
    EXPECT_TRUE(dialogs.Alerts.join(QLatin1Char('\n')).contains(QStringLiteral("Ошибка при сохранении чека розницы!")));
    // The engine's refusal in Russian, its own text only under "Подробности:".
    EXPECT_TRUE(dialogs.Alerts.join(QLatin1Char('\n')).contains(QStringLiteral("Запись связана с другими данными базы данных.\r\n\r\n"
                                                                               "Подробности: Сохранение чека розницы: ")))
        << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    // The receipt is printed: the cashier is told not to delete it and that F3 saves it.
    EXPECT_TRUE(dialogs.Alerts.join(QLatin1Char('\n')).contains(QStringLiteral("Чек напечатан, но не сохранен. Не удаляйте чек: нажмите F3")))
        << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    model->CurrStorage = storage;
    // A row added after the print is not saved as printed.
    addRow(5, 1);
    r = CloseCashReceipt(*model, env);
    // The printed sum is 100 * 1 + 30 * 2 = 160, while the receipt with the added row comes to
    // 165. Saving it as printed would record 5 more than the paper shows, so the closing names the
    // printed sum and stops.
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Чек уже напечатан на сумму 160,00"))) << r.Error.toStdString();
    // The added row is the last one. Deleting it brings the receipt back to the printed 160, and
    // the next closing accepts it as the printed receipt.
    model->TaThis.Last();
    model->TaThis.Delete();
    r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before + 2);
    // Two prints, one per reason, from the first attempt. A retry that printed again would make it
    // 4.
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
}

// The server drops the till's attachment while the printed receipt is being
// saved: nothing is saved, the cashier reads that the receipt is printed and
// that F3 saves it once the connection is back, and F3 then saves it
// without printing it again.
TEST_F(CloseCashTest, AConnectionLostAfterThePrintSavesOnTheNextF3WithoutASecondPrint)
{
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    addRow(100, 1, reason("CASH"));
    // The hook breaks the connection once. It stays installed for the second closing, where this
    // flag makes it return at once and lets the save go through.
    bool dropped = false;
    // The closing reports its steps by name. Acting on "in-transaction" alone places the loss
    // after the print and within the save, where the documents are not yet committed.
    env.Checkpoint = [&](const char* Point) {
        if (dropped || std::strcmp(Point, "in-transaction") != 0)
            return;
        dropped = true;
        // Every attachment of the database but the suite's own, the save's among them.
        EXPECT_GT(LoseConnections(), 0);
    };
    TCashCloseResult r = CloseCashReceipt(*model, env);
    // Without this check the test could pass for another reason: a closing that failed earlier,
    // before the hook was reached, would also be unsaved.
    ASSERT_TRUE(dropped);
    ASSERT_FALSE(r.Saved);
    // This query can still run because the suite's own attachment was left out of the drop. It
    // sees no document, as the server undoes the open transaction of a lost attachment.
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before);
    const QString alerts = dialogs.Alerts.join(QLatin1Char('\n'));
    EXPECT_TRUE(alerts.contains(QStringLiteral("Чек напечатан, но не сохранен: потеряно соединение с базой данных. Не удаляйте "
                                               "чек: когда соединение восстановится, нажмите F3 (\"ЧЕК\")")))
        << alerts.toStdString();
    EXPECT_EQ(model->TaThis.RecordCount(), 1);
    // Nothing is repaired by the test between the two calls: the closing itself has to get a
    // working connection again and find that the print is already done.
    r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString() << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before + 1);
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 1);
}

TEST_F(CloseCashTest, ABatchHeldByAnotherTillOrShortOfStockIsRefusedBeforeThePrint)
{
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    // count() returns the first value of whatever query it is given, so here it yields the
    // smallest id of a batch with a balance of 2 or more, not a number of rows. A result of 0
    // means there is no such batch.
    const int64_t batch = count(QStringLiteral("select min(r.id) from in_invoices_rows r where (select b.balance from get_balances(r.id, null) b) >= 2"));
    ASSERT_NE(batch, 0);
    addRow(10, 1, 0, batch);
    // With negative stock forbidden.
    ini->SetCannotMinusOstat(true);
    {
        // The other till has sold from the batch and not yet committed.
        TFbTransaction other(nullptr, DB());
        other.SetParams(true, false, true);
        other.StartTransaction();
        // "with lock" takes a write lock on the batch's row without changing it, and the lock
        // lasts until the rollback below. To the closing this looks like another till that has the
        // batch in an unfinished sale.
        LkRows(DB(), &other, QStringLiteral("select id from in_invoices_rows where id = :id with lock"), {{QStringLiteral("id"), Variant(batch)}});
        // The closing runs while the other transaction is still open, and the rollback comes after
        // it. It therefore has to give up by itself: a wait without a limit would leave the test
        // hanging here.
        const TCashCloseResult r = CloseCashReceipt(*model, env, 1);
        EXPECT_FALSE(r.Saved);
        EXPECT_EQ(r.Error, QStringLiteral("Товар продается на другой кассе, повторите попытку"));
        other.Rollback();
    }
    // The refusal over a held batch must come before the register is used, otherwise the customer
    // would hold a receipt for goods the other till may have sold.
    EXPECT_TRUE(registerLog().isEmpty());
    // Selling more than the batch holds.
    const int64_t stock = count(QStringLiteral("select b.balance / coalesce(b.balance_dnmr, 1) from get_balances(") + QString::number(batch) +
                                QStringLiteral(", null) b"));
    model->TaThis.Edit();
    // One more than the batch holds is the smallest quantity that must be refused. With a stock of
    // 5, for example, the row asks for 6, and the sale of exactly 5 below must pass.
    model->TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(stock + 1));
    model->TaThis.Post();
    TCashCloseResult r = CloseCashReceipt(*model, env, 1);
    // The refusal names the goods and what the batch holds.
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Запрещены отрицательные остатки!\r\nТовар «")) &&
                r.Error.contains(QStringLiteral("»: остаток ")))
        << r.Error.toStdString();
    EXPECT_TRUE(registerLog().isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before);
    // The whole stock sells, and the batch is left with none.
    model->TaThis.Edit();
    model->TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(stock));
    // The batch's prices as the row read them go with the sold row.
    model->TaThis.FieldByName(QStringLiteral("PRICE_IN"))->SetValue(Currency::FromDouble(7.5));
    model->TaThis.Post();
    r = CloseCashReceipt(*model, env, 1);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    // Selling the exact stock is allowed under the rule against negative stock: a balance of 0 is
    // not below zero.
    EXPECT_EQ(count(QStringLiteral("select b.balance from get_balances(") + QString::number(batch) + QStringLiteral(", null) b")), 0);
    // Both prices are compared as one text with their four decimals. The 7.5 put into PRICE_IN
    // above becomes 7.5000, and the row's price of 10 becomes 10.0000, so the saved row takes the
    // values the receipt row carried.
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr, QStringLiteral("select batch_price || '/' || batch_price_out from out_invoices_rows "
                                                          "where id_out_invoices = %1").arg(r.Invoices.value(0)))),
              QStringLiteral("7.5000/10.0000"));
}

TEST_F(CloseCashTest, WithNegativeStockAllowedTwoTillsSellOneBatchWithoutWaitingForEachOther)
{
    // The test rests on the setting as the database has it, so it is read through a fresh
    // TMyDBIniFile. If negative stock were forbidden here, the two tills would rightly wait for
    // each other.
    EXPECT_FALSE(TMyDBIniFile(DB()).CannotMinusOstat());
    // A denominator of 1 makes one sold unit lower the balance by exactly 1. With packs counted in
    // parts the expected stock - 2 at the end would not hold.
    const int64_t batch = count(QStringLiteral("select min(r.id) from in_invoices_rows r where (select b.balance from get_balances(r.id, null) b) >= 2 "
                                               "and coalesce(r.quantity_dnmr, 1) = 1"));
    ASSERT_NE(batch, 0);
    const QString balance = QStringLiteral("select b.balance from get_balances(%1, null) b").arg(batch);
    const int64_t stock = count(balance);
    addRow(10, 1, 0, batch);
    TClientDataSet rows;
    // The copy is made before the thread starts. From then on the other till reads this copy,
    // while the main thread closes the same rows from model->TaThis.
    std::vector<TCashSaveGroup> groups = receiptGroups(rows);
    // The other till has written its receipt of the batch and holds its
    // transaction open until this till's closing has ended (60 s at most).
    std::promise<void> written, closed;
    std::future<void> writtenF = written.get_future();
    // A shared future lets the other till wait for the end of the closing. Its wait has a limit,
    // so a closing that fails to return in time cannot leave both threads waiting for each other
    // for good.
    std::shared_future<void> closedF = closed.get_future().share();
    TCashReceiptSave other(DB());
    // Called within Commit, before the transaction is committed. It first tells the main thread
    // that the receipt is written, then holds the transaction open. In the other order the main
    // thread would not learn when to start.
    other.BeforeCommit = [&] {
        written.set_value();
        closedF.wait_for(std::chrono::seconds(60));
    };
    auto otherDone = std::async(std::launch::async, [&] {
        // The second argument is false because negative stock is allowed here. The tests that
        // forbid it pass true, and there the second till has to wait for the batch.
        other.Begin({{batch, TRational(1)}}, false, 10);
        return other.Commit(groups);
    });
    ASSERT_EQ(writtenF.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const TCashCloseResult r = CloseCashReceipt(*model, env, 10);
    // A wait of zero seconds only asks whether the thread has ended. It must be asked before
    // closed is set: afterwards the other till may finish at any moment and the answer would say
    // nothing about the closing.
    const bool otherStillOpen = otherDone.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    // The other till is released before the results are checked, so it can commit and the balance
    // below can include its sale.
    closed.set_value();
    // get() rethrows what the other thread threw, so a failed save of the other till fails the
    // test here.
    ASSERT_NO_THROW(otherDone.get());
    EXPECT_TRUE(r.Saved) << r.Error.toStdString();
    EXPECT_TRUE(otherStillOpen);
    // Both sales are in the batch's balance.
    EXPECT_EQ(count(balance), stock - 2);
}

TEST_F(CloseCashTest, TheBalancesAreCommittedWithTheReceiptOrQueuedWhenAnotherTransactionHoldsTheirRegister)
{
    // At least 4 units leave room for the two sales of one unit, and a denominator of 1 lets the
    // register be compared in whole numbers.
    const int64_t batch = count(QStringLiteral("select min(r.id) from in_invoices_rows r join in_invoices_rows_reg g on g.id_in_invoices_rows = r.id "
                                               "where g.balance >= 4 and coalesce(r.quantity_dnmr, 1) = 1"));
    ASSERT_NE(batch, 0);
    // Reads the stored register itself, since the test is about the moment at which that table
    // changes. The other tests ask get_balances instead.
    const QString balance = QStringLiteral("select balance from in_invoices_rows_reg where id_in_invoices_rows = %1").arg(batch);
    // Counts the entries of a document still waiting in goods_reg_curr. Zero means the document's
    // movements have been applied to the registers.
    const auto queued = [](int64_t Doc) { return count(QStringLiteral("select count(*) from goods_reg_curr where id_out_invoices = %1").arg(Doc)); };
    const int64_t stock = count(balance);
    // Nobody else writes: the register holds the sale as the receipt is committed.
    addRow(10, 1, 0, batch);
    TCashCloseResult r = CloseCashReceipt(*model, env, 1);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    EXPECT_FALSE(r.PartialBalance);
    EXPECT_EQ(queued(r.Invoices.value(0)), 0);
    EXPECT_EQ(count(balance), stock - 1);
    // Another transaction has changed the batch's register and not committed:
    // the receipt is saved all the same, its entry stays queued, and the
    // queue applies it once the register is free.
    model->OpenNaklad();
    addRow(10, 1, 0, batch);
    TFbTransaction other(nullptr, DB());
    other.SetParams(true, false, true);
    other.StartTransaction();
    // Setting the balance to itself changes no value but still makes an uncommitted version of the
    // row. That is enough to keep other transactions from updating it until the rollback.
    LkExec(DB(), &other, QStringLiteral("update in_invoices_rows_reg set balance = balance where id_in_invoices_rows = :id"), {{QStringLiteral("id"), Variant(batch)}});
    r = CloseCashReceipt(*model, env, 1);
    // The rollback comes after the closing, so the register was held for the whole save, and
    // before the assertions, so the row is free for the steps below.
    other.Rollback();
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    const int64_t doc = r.Invoices.value(0);
    EXPECT_GT(queued(doc), 0);
    // The register still lacks the second sale: it shows the first one alone, and the difference
    // is what the queued entry carries.
    EXPECT_EQ(count(balance), stock - 1);
    // The request names the one document, so the queue is applied for it alone. ShowErrors is off
    // because the test judges by the returned value and the tables.
    TSetGoodsBalancesRequest req;
    req.OutInvoices = {doc};
    req.ShowErrors = false;
    EXPECT_TRUE(SetGoodsBalances(DB(), req));
    EXPECT_EQ(queued(doc), 0);
    EXPECT_EQ(count(balance), stock - 2);
}

TEST_F(CloseCashTest, ACouponIsSpentOnce)
{
    const int64_t coupon = newCoupon("C-1");
    addRow(100, 1);
    model->FDSC_CP_ID_USED = coupon;
    TCashCloseResult r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    // The coupon records the document that used it. Comparing it with the receipt's own id proves
    // more than a mark of being used would.
    EXPECT_EQ(count(QStringLiteral("select ID_OUT_INVOICES_USED from discount_coupons where id = ") + QString::number(coupon)), r.Invoices.value(0));
    // The second till's receipt with the same coupon is not saved.
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    // The same model plays the second till: OpenNaklad starts a fresh receipt, and the coupon is
    // set again as if it had been scanned there.
    model->OpenNaklad();
    addRow(50, 1);
    model->FDSC_CP_ID_USED = coupon;
    r = CloseCashReceipt(*model, env);
    EXPECT_FALSE(r.Saved);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("Указанный дисконтный купон уже использовался ранее (C-1)"))) << r.Error.toStdString();
    // The whole receipt is refused with the coupon: no document remains that was sold at the
    // coupon's price without it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before);
}

TEST_F(CloseCashTest, ARestartSettlesAReceiptACrashInterrupted)
{
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    // Both halves are needed to act as a restart. The print states kept in memory are dropped, and
    // the new model must take its rows from the session file, which is therefore not removed here
    // as it is between cases elsewhere.
    const auto restart = [this] {
        ForgetCashPrintStates();
        newModel();
    };
    // Killed after the print, before the commit: saved without printing again.
    addRow(100, 1);
    const int64_t storage = model->CurrStorage;
    // A storage that does not exist makes the save fail after the print, which leaves the same
    // traces as a program killed between the two.
    model->CurrStorage = -5;
    ASSERT_FALSE(CloseCashReceipt(*model, env).Saved);
    restart();
    // The restored receipt gets the real storage back, so the save that is still owed can go
    // through.
    model->CurrStorage = storage;
    ASSERT_TRUE(RecoverCashReceipt(*model, env));
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before + 1);
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 1);
    EXPECT_TRUE(model->TaThis.IsEmpty());
    // A second call finds nothing left to settle and says so with false. Repeating the recovery
    // must not make another document.
    EXPECT_FALSE(RecoverCashReceipt(*model, env));

    // Killed after the commit, before the state was cleared: nothing saved twice.
    addRow(40, 1);
    ASSERT_TRUE(CloseCashReceipt(*model, env).Saved);
    // The receipt of 40 is saved, and then its print record is put back by hand, with the sum and
    // the register's answers, as if the program had died before clearing it. Both the state and
    // the session are written out, because restart() throws away what is in memory.
    TCashPrintState& state = CashPrintState(*model);
    state.Printed.push_back({0, 0, Currency::FromDouble(40), {QStringLiteral("SN1"), QStringLiteral("3"), 2, {}, {}, {}, QStringLiteral("FP2")}});
    state.Save();
    model->SaveSession();
    restart();
    // True here means that an interrupted receipt was settled, not that something was saved. The
    // count stays at before + 2, the receipts of 100 and 40.
    EXPECT_TRUE(RecoverCashReceipt(*model, env));
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before + 2);
    EXPECT_TRUE(CashPrintState(*model).Printed.empty());

    // Killed inside CASH_Execute: the cashier says it printed; the register's
    // numbers now are its answers and nothing prints again.
    addRow(25, 2);
    // Group 0 is marked as being printed while no answer for it is stored. That is what a program
    // killed inside the register's call leaves, so the files alone cannot tell whether the paper
    // came out.
    CashPrintState(*model).PrintingGroup = 0;
    CashPrintState(*model).Save();
    model->SaveSession();
    restart();
    // The register's document number moves on to a value not used before, so the saved document
    // can be found by it. It shows that the answers were read from the register during the
    // recovery and not taken from an older print.
    GetCashScript()->SetVariable(QStringLiteral("ResultDocumentNumber"), Variant(903));  // it did print
    ASSERT_TRUE(RecoverCashReceipt(*model, env));
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before + 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices where cash_number_doc = '903'")), 1);
    // No document is left with status 0, so none of the three recoveries left one half made.
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices where doc_status = 0")), 0);
    // Still the two prints of the receipts for 100 and 40. The third receipt was taken as printed
    // on the cashier's word and did not reach the register again.
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
}

TEST_F(CloseCashTest, AFailedPrintOfTheSecondGroupSavesTheFirstAndKeepsTheRest)
{
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    addRow(100, 1, reason("CASH"));
    addRow(30, 2, reason("CASHBN"));
    // The register fails the second receipt.
    GetCashScript()->SetVariable(QStringLiteral("FailSecond"), Variant(true));
    const TCashCloseResult r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    // Saved and Partial are true together: what was printed must be saved, and what was not
    // printed stays open. A caller that looks at Saved alone would take the receipt for finished.
    EXPECT_TRUE(r.Partial);
    EXPECT_EQ(r.Invoices.size(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before + 1);
    ASSERT_EQ(model->TaThis.RecordCount(), 1);
    model->TaThis.First();
    // The row left is the one whose print failed. Had the printed CASH row stayed, the next
    // closing would sell it twice.
    EXPECT_EQ(model->TaThis.FieldByName(QStringLiteral("ID_DOC_REASONS"))->AsLargeInt(), reason("CASHBN"));
}

TEST_F(CloseCashTest, ThePaymentJoinsTheFirstDocumentAndTheAfterSaveScriptSeesTheReceipt)
{
    // The payment of 200 covers the receipt's 160, so its size does not limit the joining.
    const int64_t payment = LkInt64(LkExec(DB(), nullptr, QStringLiteral("insert into in_payments (date_doc, summary) values (current_date, 200) returning id")));
    // The script puts what it was given into Seen, which the test can read back: the sum without
    // decimals, a slash and the number of rows.
    local->SetRTLAfterSaveScript(write("after.pas", R"(
var RTLSummary: Currency; RTLDataset: TDataSet; Seen: string;
begin Seen := FormatFloat('0', RTLSummary) + '/' + IntToStr(RTLDataset.RecordCount); end.
)"));
    // The name source is kept outside the test and its lambda holds this, so it has to be cleared
    // before the test object goes away, as is done at the end. The reset after it makes the next
    // use load the script just written.
    SetEventScriptNameSource(TEventScript::RTLAfterSave, [this] { return local->RTLAfterSaveScript(); });
    ResetRTLAfterSaveScript();
    addRow(100, 1, reason("CASH"));
    addRow(30, 2, reason("CASHBN"));
    model->FID_Payment = payment;
    const TCashCloseResult r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    ASSERT_EQ(r.Invoices.size(), 2);
    const auto joins = [this, payment](int64_t Doc) {
        return count(QStringLiteral("select count(*) from in_payment_joins j join out_invoices_rows r on r.id = j.id_out_invoices_rows "
                                    "where j.id_in_payments = %1 and r.id_out_invoices = %2")
                         .arg(payment)
                         .arg(Doc));
    };
    // The two counts add up to 1, so the payment is joined to one row of one document. Joined to
    // both documents, the same money would be counted twice.
    EXPECT_EQ(joins(r.Invoices[0]) + joins(r.Invoices[1]), 1);
    // The sum covers the whole receipt, 100 + 30 * 2 = 160, and the dataset still has both rows.
    // The script therefore runs once the save is done but before the rows are cleared.
    EXPECT_EQ(GetRTLAfterSaveScript()->GetVariable(QStringLiteral("Seen")).ToString(), QStringLiteral("160/2"));
    SetEventScriptNameSource(TEventScript::RTLAfterSave, {});
    ResetRTLAfterSaveScript();
    local->SetRTLAfterSaveScript(QString());
}

TEST_F(CloseCashTest, AReceiptFromAnOrderInvoiceCallsTheSaleHookWhoseFailureKeepsTheReceipt)
{
    QList<int64_t> told;
    // The hook notes the invoice and then throws, to prove that a failure in it does not undo a
    // saved receipt. It refers to the local list, so it is taken out again before the test ends.
    CashInInvoiceSaleHook() = [&told](TCashModel&, int64_t Invoice) {
        told << Invoice;
        throw Exception(QStringLiteral("поставщик недоступен"));
    };
    // Loaded from an invoice without order information: nothing is told.
    addRow(100, 1, reason("CASH"));
    model->FID_IN_INVOICE = 77;
    // An invoice id alone is not enough to call the hook: without an order text in InfoPreq the
    // receipt counts as an ordinary sale.
    model->InfoPreq.clear();
    TCashCloseResult r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(model->FID_IN_INVOICE, 0);  // the next receipt starts without it
    addRow(100, 1, reason("CASH"));
    model->FID_IN_INVOICE = 78;
    model->InfoPreq = QStringLiteral("ИМ-1");
    r = CloseCashReceipt(*model, env);
    // The exception thrown by the hook does not reach the test, and the receipt is still reported
    // as saved: the goods are paid for and printed by then.
    EXPECT_TRUE(r.Saved) << r.Error.toStdString();
    EXPECT_EQ(told, QList<int64_t>{78});
    CashInInvoiceSaleHook() = nullptr;
    model->InfoPreq.clear();
}

TEST_F(CloseCashTest, AnIssuedCouponPrintsItsSlipAndIsSavedWithTheReceiptOnly)
{
    // The type issues coupons from a sum of 500, so the receipt of 600 below gets one and the
    // receipt of 100 does not.
    const int64_t type = LkInt64(LkExec(DB(), nullptr,
                                        QStringLiteral("insert into discount_coupon_types (name, issue_enabled, issue_min_summary, discount_percent) "
                                                       "values ('Купон 5%', 1, 500, 5) returning id")));
    // The script joins the coupon type's name, the receipt's sign and the coupon's GUID into Slip.
    // Reading this variable tells whether a slip was printed and with what.
    local->SetCashDiscountCouponsPrintScript(write("coupon.pas", R"(
var VarDSC_CP_GUID, VARCashSignDocFN, Slip: string; VarDSC_CP_T_NAME: Variant;
begin Slip := VarDSC_CP_T_NAME + ' ' + VARCashSignDocFN + ' ' + VarDSC_CP_GUID; end.
)"));
    SetEventScriptNameSource(TEventScript::DiscountCouponsPrint, [this] { return local->CashDiscountCouponsPrintScript(); });
    ResetDiscountCouponsPrintScript();
    const auto coupons = [this, type] { return count(QStringLiteral("select count(*) from discount_coupons where id_discount_coupon_types = %1").arg(type)); };
    // A failed save leaves no coupon behind.
    addRow(600, 1);
    const int64_t storage = model->CurrStorage;
    // The receipt is printed and then fails to save. A coupon created or printed at this point
    // would give a discount for a sale that is not recorded.
    model->CurrStorage = -5;
    EXPECT_FALSE(CloseCashReceipt(*model, env).Saved);
    EXPECT_EQ(coupons(), 0);
    // An empty Slip shows that the script has not run: the slip waits for the save, not for the
    // receipt's print.
    EXPECT_TRUE(GetDiscountCouponsPrintScript()->GetVariable(QStringLiteral("Slip")).ToString().isEmpty());
    model->CurrStorage = storage;
    const TCashCloseResult r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    EXPECT_EQ(coupons(), 1);
    const QString guid = LkStr(LkValue(DB(), nullptr, QStringLiteral("select guid from discount_coupons where id_out_invoices_gen = :d"),
                                       {{QStringLiteral("d"), Variant(r.Invoices.value(0))}}));
    // 36 characters are the usual text form of a GUID without braces: 32 hexadecimal digits and 4
    // hyphens.
    EXPECT_EQ(guid.size(), 36);
    EXPECT_TRUE(GetDiscountCouponsPrintScript()->GetVariable(QStringLiteral("Slip")).ToString().startsWith(QStringLiteral("Купон 5% FP")));
    // A small receipt issues none.
    newModel();
    addRow(100, 1);
    ASSERT_TRUE(CloseCashReceipt(*model, env).Saved);
    EXPECT_EQ(coupons(), 1);
    // The type stays in the database, so it is switched off here. Otherwise it would go on issuing
    // coupons to receipts of 500 or more in that database.
    LkExec(DB(), nullptr, QStringLiteral("update discount_coupon_types set issue_enabled = 0 where id = %1").arg(type));
    SetEventScriptNameSource(TEventScript::DiscountCouponsPrint, {});
    ResetDiscountCouponsPrintScript();
}

TEST_F(CloseCashTest, AReceiptPaidShortIsDividedIntoTwoDocumentsOfOneSave)
{
    ini->SetCashCanDivideOther(true);
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    addRow(100, 1);
    addRow(30, 1);
    // The receipt comes to 130 and 100 is paid, so 30 remain for another way of paying.
    model->PaidSum = Currency::FromInt(100);
    // The cashier cancels the division: nothing is divided, printed or written.
    QList<bool> offered;
    // The closing tells which ways of paying the rest it offers and gets a code back. Here 2
    // cancels the division; below, 101 puts the rest on the card.
    env.ChooseDivide = [&offered](bool Nal, bool Kredit, bool Beznal) {
        offered = {Nal, Kredit, Beznal};
        return 2;
    };
    TCashCloseResult r = CloseCashReceipt(*model, env);
    // A cancelled division ends in the same refusal as a short payment with no division offered,
    // and the rows stay undivided.
    EXPECT_EQ(r.Error, QStringLiteral("Чек не сохранен: сумма оплаты меньше суммы чека! Чек остается открытым."));
    EXPECT_EQ(offered, (QList<bool>{false, true, true}));  // cash pays already
    EXPECT_EQ(model->TaThis.RecordCount(), 2);
    EXPECT_TRUE(registerLog().isEmpty());
    // The rest goes to the card.
    env.ChooseDivide = [](bool, bool, bool) { return 101; };
    const int64_t payment = LkInt64(LkExec(DB(), nullptr, QStringLiteral("insert into in_payments (date_doc, summary) values (current_date, 200) returning id")));
    model->FID_Payment = payment;
    r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString() << dialogs.Alerts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.Invoices.size(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before + 2);
    EXPECT_TRUE(logged.contains(QStringLiteral("Деление чека")));
    // Sums a document as price times quantity over its denominator, where a missing denominator
    // counts as 1. The cast to a whole number fits because the prices here have no fraction.
    const auto docSum = [this](int64_t Doc) {
        return count(QStringLiteral("select cast(sum(r.price * r.quantity / coalesce(r.quantity_dnmr, 1)) as integer) from out_invoices_rows r "
                                    "where r.id_out_invoices = %1")
                         .arg(Doc));
    };
    const auto docReason = [this](int64_t Doc) { return count(QStringLiteral("select id_doc_reasons from out_invoices where id = %1").arg(Doc)); };
    // The sums are kept by reason, so the test does not rely on which of the two documents comes
    // first in r.Invoices.
    std::map<int64_t, int64_t> sums;
    for (int64_t d : r.Invoices)
        sums[docReason(d)] = docSum(d);
    // The 100 paid is exactly the first row and the rest of 30 exactly the second, so no row has
    // to be split between the documents.
    EXPECT_EQ(sums[reason("CASH")], 100);
    EXPECT_EQ(sums[reason("CASHCARD")], 30);
    // The payment joins the first document only; the next receipt starts without it.
    EXPECT_EQ(count(QStringLiteral("select count(distinct r.id_out_invoices) from in_payment_joins j join out_invoices_rows r "
                                   "on r.id = j.id_out_invoices_rows where j.id_in_payments = %1").arg(payment)),
              1);
    // The payment and the mark of a divided receipt belong to the receipt just saved. Carried
    // over, they would attach the next customer's receipt to this payment.
    EXPECT_EQ(model->FID_Payment, 0);
    EXPECT_FALSE(model->FCurrDivideCash);
    ini->SetCashCanDivideOther(false);
}

TEST_F(CloseCashTest, MessagesOrderLabelsAndAlcoholHoursStopTheClosing)
{
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    // The automatic messages: "Остановиться и добрать товары" stops once.
    ini->SetCashMessagesAuto(true);
    int shown = 0;
    // The first showing answers 2, which stops the closing, and a later one would answer 1 and go
    // on. The counter also lets the end of the test prove that the messages came up once.
    env.ShowCashMessages = [&shown] { return ++shown == 1 ? 2 : 1; };
    addRow(100, 1);
    TCashCloseResult r = CloseCashReceipt(*model, env);
    EXPECT_EQ(r.Error, QStringLiteral("Остановлено по дополнительным сообщениям"));
    EXPECT_TRUE(model->FCAshMessagesAutoChecked);
    ini->SetCashMessagesAuto(false);
    // Beer outside its hours.
    ini->SetFilterNNEgaisBeer(QStringLiteral("%"));
    ini->SetEgaisMinTime(EncodeTime(10, 0, 0, 0));
    ini->SetEgaisMaxTime(EncodeTime(22, 0, 0, 0));
    // The model takes the time from Clock, so the test sets it: 9:30 lies before the allowed 10:00
    // to 22:00 and is refused, while 12:00 below lies inside.
    model->Clock = [] { return EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 0, 0); };
    r = CloseCashReceipt(*model, env);
    EXPECT_EQ(r.Error, QStringLiteral("Запрещены продажи вино-водочных товаров, а также пива в это время"));
    EXPECT_TRUE(logged.contains(QStringLiteral("Запрещены продажи вино-водочных товаров")));
    model->Clock = [] { return EncodeDate(2026, 12, 14) + EncodeTime(12, 0, 0, 0); };
    ini->SetFilterNNEgaisBeer(QString());
    ini->SetEgaisMinTime(0);
    ini->SetEgaisMaxTime(0);
    // A row of an order while the receipt is not one.
    ini->SetBlockNotInfoPreqFromInfoPreqIn(true);
    model->TaThis.Edit();
    // The row belongs to an order while the receipt's own InfoPreq is empty. It is this mismatch
    // that the setting blocks.
    model->TaThis.FieldByName(QStringLiteral("info_preq"))->SetValue(QStringLiteral("заявка 7"));
    model->TaThis.Post();
    r = CloseCashReceipt(*model, env);
    EXPECT_EQ(r.Error, QStringLiteral("Остановлено по проверкам заявок"));
    ini->SetBlockNotInfoPreqFromInfoPreqIn(false);
    EXPECT_EQ(model->TaThis.RecordCount(), 1);
    EXPECT_TRUE(registerLog().isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before);
    // Nothing stops it now; the messages are not shown again for this receipt.
    r = CloseCashReceipt(*model, env);
    // The same receipt that was stopped three times now closes, so none of the refusals damaged it
    // or left it marked as printed.
    ASSERT_TRUE(r.Saved) << r.Error.toStdString();
    EXPECT_EQ(shown, 1);
}

TEST_F(CloseCashTest, AMarkSellsOnceAndTwoTillsNeverBothSellTheLastUnits)
{
    // A mark another receipt sold is refused before the print.
    addRow(100, 1);
    model->TaThis.Edit();
    model->TaThis.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetValue(QStringLiteral("0104601234567890215MARK-ONCE"));
    model->TaThis.Post();
    ASSERT_TRUE(CloseCashReceipt(*model, env).Saved);
    // The first receipt has printed by now, so the later check compares with this number instead
    // of zero.
    const int printedBefore = int(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size());
    addRow(100, 1);
    model->TaThis.Edit();
    // This is the mark sold above with its ending in small letters, while the expected message has
    // the capitals. A mark read in another letter case still has to be recognised as sold.
    model->TaThis.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetValue(QStringLiteral("0104601234567890215mark-once"));
    model->TaThis.Post();
    TCashCloseResult r = CloseCashReceipt(*model, env);
    EXPECT_EQ(r.Error, CashMarkSoldMessage(QStringLiteral("0104601234567890215MARK-ONCE")));
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), printedBefore);
    QFile::remove(model->GetSessionFileName());
    newModel();

    // Two tills sell the last 2 units of a batch with negative stock forbidden.
    ini->SetCannotMinusOstat(true);
    // Takes the largest id, where the other tests take the smallest, so that it does not depend on
    // a batch that another sale has already emptied.
    const int64_t batch = count(QStringLiteral("select max(r.id) from in_invoices_rows r where (select b.balance from get_balances(r.id, null) b) >= 2 "
                                               "and coalesce(r.quantity_dnmr, 1) = 1"));
    ASSERT_NE(batch, 0);
    const QString balance = QStringLiteral("select b.balance from get_balances(%1, null) b").arg(batch);
    const int64_t stock = count(balance);
    // The first till holds the batch while it prints.
    addRow(10, stock, 0, batch);
    TClientDataSet rows;
    std::vector<TCashSaveGroup> groups = receiptGroups(rows);
    // The batch's whole stock as one quantity with denominator 1. Begin checks and holds the
    // batches by this map, while Commit later writes the rows in groups.
    std::map<int64_t, TRational> sold{{batch, TRational(stock, 1)}};
    TCashReceiptSave first(DB());
    // Begin runs on the main thread, before the other one is started, so the batch is certainly
    // held when the second till's closing begins.
    first.Begin(sold, true, 10);
    auto firstDone = std::async(std::launch::async, [&] {
        // The pause gives the closing below time to reach the held batch and wait there. Without
        // it the first till could commit before the two ever meet.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return first.Commit(groups);
    });
    // The second till's closing waits for it, then is refused before its print.
    const int printed = int(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size());
    r = CloseCashReceipt(*model, env, 10);
    firstDone.get();
    EXPECT_FALSE(r.Saved);
    // Two refusals are right, depending on the moment: the batch may still be held by the first
    // till, or it may be committed and empty. Both must come before the print, as the next check
    // shows.
    EXPECT_TRUE(r.Error == CashSoldElsewhereMessage() || r.Error.startsWith(QStringLiteral("Запрещены отрицательные остатки!"))) << r.Error.toStdString();
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), printed);
    EXPECT_EQ(count(balance), 0);
    EXPECT_EQ(model->TaThis.RecordCount(), 1);
    ini->SetCannotMinusOstat(false);
}

namespace {
// Receipts of a goods item in a group checked in the permissive mode, with
// a scripted ESM module.
class PermissiveModeTest : public CloseCashTest {
protected:
    // The base is set up first, because the database, the model and env used below come from it.
    // The link between goods and group is what puts the goods under the mark check.
    void SetUp() override
    {
        CloseCashTest::SetUp();
        goods = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select min(id) from goods")));
        // Any group will do that is switched on for the check and has a group name that is not
        // blank. The assertion below stops the test if the shop has none.
        group = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select first 1 id from goods_groups where gismt_check = 1 "
                                                               "and coalesce(trim(gismt_group), '') <> ''")));
        ASSERT_NE(group, 0);
        LkExec(DB(), nullptr, QStringLiteral("insert into goods_groups_ref (id_goods, id_goods_groups) values (:g, :r)"),
               {{QStringLiteral("g"), Variant(goods)}, {QStringLiteral("r"), Variant(group)}});
        // Plays the module from a list of prepared answers, taken from the front, one per call.
        // The marks asked for are recorded before anything can fail, so a failed call is seen in
        // asked as well.
        env.QueryMarksESM = [this](const QStringList& Marks, QString&, TStringList& Result) {
            asked << Marks;
            // With no answer left the call fails. A question the test did not expect thus becomes
            // a failed check and does not pass quietly as a good mark.
            if (answers.empty())
                throw EGISMT(QStringLiteral("no answer"));
            auto a = answers.front();
            answers.erase(answers.begin());
            // A status other than 0 is thrown together with its number, because what happens next
            // depends on it: 514 is asked again, 203 lets the sale go on, 500 goes by the method.
            if (a.Status != 0)
                throw EGISMT_HARD(QStringLiteral("Ошибка исполнения запроса"), a.Status, QStringLiteral("busy"));
            Result.Clear();
            Result.SetValues(QStringLiteral("ESM"), QStringLiteral("1"));
            // The value comes in quotes. The row keeps it without them, as req-7, while the saved
            // check data has it as it came.
            Result.SetValues(QStringLiteral("reqId"), QStringLiteral("\"req-7\""));
            Result.SetValues(QStringLiteral("reqTimestamp"), QStringLiteral("1700000000"));
            // The lines of one answer are repeated for each mark asked, with the mark's position
            // in front, such as "mark0.found=true". The position in the request is what ties an
            // answer to its mark.
            for (int i = 0; i < Marks.size(); ++i)
                for (const QString& line : a.Lines)
                    Result.Add(QStringLiteral("mark%1.").arg(i) + line);
        };
    }
    void TearDown() override
    {
        // The link is deleted even though the goods stay, since otherwise the receipts of other
        // tests on this database would be checked too.
        LkExec(DB(), nullptr, QStringLiteral("delete from goods_groups_ref where id_goods = :g and id_goods_groups = :r"),
               {{QStringLiteral("g"), Variant(goods)}, {QStringLiteral("r"), Variant(group)}});
        // The switch is shared by the whole program, and one test turns it off. Set back here, it
        // cannot leak into the next test even when that one stops half way.
        GisMTPermissiveActive() = true;
        CloseCashTest::TearDown();
    }
    void addMarkedRow(const QString& Mark)
    {
        // The row is posted first and the mark is put in by a second edit, so the mark lands on
        // the row that addRow has just made current.
        addRow(100, 1);
        model->TaThis.Edit();
        model->TaThis.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetAsString(Mark);
        model->TaThis.Post();
    }
    struct Answer {
        int Status = 0;  // not 0: the module fails with this status
        QStringList Lines;
    };
    // The answer of a mark that passes every check. Tests change single lines of it, so that a
    // failure can be traced to the line changed.
    static QStringList good() { return {"utilised=true", "realizable=true", "found=true", "valid=true", "verified=true", "sold=false", "isOwner=true", "errorcode=0"}; }
    int64_t goods = 0, group = 0;
    std::vector<Answer> answers;
    // Collects the marks and not the calls. The two numbers agree where a receipt has one marked
    // row, which is how the tests compare them.
    QStringList asked;
};
}  // namespace

TEST_F(PermissiveModeTest, MethodDecidesWhatAFailedMarkDoes)
{
    QStringList sold = good();
    sold.replace(sold.indexOf(QStringLiteral("sold=false")), QStringLiteral("sold=true"));
    // Method 0 asks nothing, 1 warns and sells, 2 leaves it to the cashier, 3 refuses. Status 203
    // sells with a notice even under method 3, and under method 2 a bad mark leads to a question,
    // so no alert is expected there.
    const struct {
        const char* Name;
        int Method;
        std::vector<Answer> Answers;
        bool Saved;
        const char* Alert;  // part of an alert shown, empty for none
    } cases[] = {
        {"off", 0, {}, true, ""},
        {"all well", 3, {{0, good()}}, true, ""},
        {"sold, warned", 1, {{0, sold}}, true, "Товар выведен из оборота"},
        {"sold, the cashier goes on", 2, {{0, sold}}, true, ""},
        {"sold, refused", 3, {{0, sold}}, false, "Товар выведен из оборота"},
        {"busy, then answered", 3, {{514, {}}, {0, good()}}, true, ""},
        {"general failure", 3, {{203, {}}}, true, "Общий сбой на серверах проверки, продажа марок разрешена"},
        {"module down, warned", 1, {{500, {}}}, true, "Ошибка при запросе статуса марок (ТС ПИОТ): "},
        {"module down, refused", 3, {{500, {}}}, false, "Ошибка при запросе статуса марок (ТС ПИОТ): "},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ++n;
        ini->SetGISMT_CHECK_METHOD(c.Method);
        answers = c.Answers;
        asked.clear();
        dialogs.Alerts.clear();
        QFile::remove(model->GetSessionFileName());
        newModel();
        // The mark gets the case's number because a mark sold in one case is refused in the next,
        // whatever the module answers.
        addMarkedRow(QStringLiteral("010460700363097121MARK%1").arg(n));
        addRow(30, 1);  // no mark: never asked
        const TCashCloseResult r = CloseCashReceipt(*model, env);
        EXPECT_EQ(r.Saved, c.Saved) << r.Error.toStdString();
        // One mark per call makes this the number of calls. The busy case has two prepared answers
        // and must use both; with method 0 the module must not be called although an answer could
        // be given.
        EXPECT_EQ(asked.size(), c.Method == 0 ? 0 : qsizetype(c.Answers.size()));
        if (*c.Alert)
            EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QString::fromUtf8(c.Alert))) << dialogs.Alerts.join(u'\n').toStdString();
        else
            EXPECT_TRUE(dialogs.Alerts.isEmpty()) << dialogs.Alerts.join(u'\n').toStdString();
        if (!c.Saved)
            EXPECT_EQ(model->TaThis.RecordCount(), 2);
        // The check data is looked for where the last call brought an answer. A case that ends in
        // status 203 or 500 is left out, for it has no answer to store.
        if (c.Saved && c.Method != 0 && c.Answers.back().Status == 0) {
            // The answer goes with the mark into the saved receipt.
            const QString data = LkStr(LkValue(DB(), nullptr, QStringLiteral("select first 1 m.gismt_checkdata from out_invoices_marks m "
                                                                            "join out_invoices_rows r on r.id = m.id_out_invoices_rows "
                                                                            "where r.id_out_invoices = :i"),
                                               {{QStringLiteral("i"), Variant(r.Invoices.value(0))}}));
            EXPECT_TRUE(data.contains(QStringLiteral(".found=true"))) << data.toStdString();
            EXPECT_TRUE(data.contains(QStringLiteral("reqId=\"req-7\""))) << data.toStdString();
        }
    }
    // Delays are noted by the fixture in a list, so the pause before the busy module is asked
    // again can be checked without measuring time.
    EXPECT_TRUE(delays.contains(200));  // the busy module was asked again
    ini->SetGISMT_CHECK_METHOD(0);
}

// A failed mark is told one line per cause, in the service's terms: a sold
// mark only as sold, an unknown code only as unknown, an expiry as a date.
TEST_F(PermissiveModeTest, EachCauseOfAFailedMarkIsOneLine)
{
    // Method 1 reports a failed mark and still lets the check pass, so each case can look at the
    // text alone.
    ini->SetGISMT_CHECK_METHOD(1);
    // Builds an answer from the good one. A change whose name is already there replaces that line,
    // and a new name is added: "sold=true" takes the place of "sold=false", while "isblocked=true"
    // goes to the end.
    const auto with = [](const QStringList& Changes) {
        QStringList a = good();
        for (const QString& c : Changes) {
            const QString name = c.section(u'=', 0, 0) + u'=';
            // The pattern has to match a whole line, hence the ".*" after the name, and the name
            // runs up to and including "=", so a line whose name merely starts the same way is not
            // hit.
            const int i = int(a.indexOf(QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(".*"))));
            if (i >= 0)
                a[i] = c;
            else
                a << c;
        }
        return a;
    };
    // Several cases break more than one line on purpose. The unknown code comes with four false
    // flags and an error code and must still give one line, because the other causes only follow
    // from the first.
    const struct {
        const char* Name;
        QStringList Answer;
        QStringList Lines;
    } cases[] = {
        {"sold", with({"sold=true", "realizable=false"}), {"Товар выведен из оборота"}},
        {"expired", with({"expiredate=\"2020-03-01T00:00:00.000Z\""}), {"Просрочено:  срок годности: 01.03.2020"}},
        {"not found",
         with({"found=false", "utilised=false", "realizable=false", "valid=false", "verified=false", "errorcode=10"}),
         {"Код не найден в базе данных"}},
        {"blocked", with({"isblocked=true"}), {"Продажа заблокирована"}},
        {"not in circulation", with({"realizable=false"}), {"Эта марка не введена в оборот"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        answers = {{0, c.Answer}};
        dialogs.Alerts.clear();
        QFile::remove(model->GetSessionFileName());
        newModel();
        addMarkedRow(QStringLiteral("010460700363097121CAUSE%1").arg(++n));
        const QString name = model->TaThis.FieldByName(QStringLiteral("NAME"))->AsString();
        EXPECT_TRUE(CheckGisMTMarks(*model, env, false));
        // The list is compared as a whole, so a second alert fails the case as well as a second
        // line for the same cause.
        EXPECT_EQ(dialogs.Alerts, QStringList{QStringLiteral("Разрешительный режим! | ") + name + QStringLiteral("\r\n") +
                                               c.Lines.join(QStringLiteral("\r\n"))});
    }
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(PermissiveModeTest, CheckedMarksAreKeptAndNotAskedAgain)
{
    ini->SetGISMT_CHECK_METHOD(3);
    addMarkedRow(QStringLiteral("MARK-A"));
    answers = {{0, good()}};
    ASSERT_TRUE(CheckGisMTMarks(*model, env, false));
    TClientDataSet& t = model->TaThis;
    t.First();
    EXPECT_EQ(t.FieldByName(QStringLiteral("GISMT_CHECKED"))->AsInteger(), 1);
    // The module sent this value in quotes and the row must have it without them.
    EXPECT_EQ(t.FieldByName(QStringLiteral("GISMT_REQID"))->AsString(), QStringLiteral("req-7"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("GISMT_REQTIMESTAMP"))->AsString(), QStringLiteral("1700000000"));
    // Closing asks nothing for a mark checked already.
    asked.clear();
    EXPECT_TRUE(CheckGisMTMarks(*model, env, false));
    EXPECT_TRUE(asked.isEmpty());
    // The switch off asks nothing either; only a user with the right turns it.
    addMarkedRow(QStringLiteral("MARK-B"));
    // A refused switch has to return false, leave the mode as it was and tell the user. The three
    // checks that follow take these one by one.
    model->HasRight = [](const QString&) { return false; };
    EXPECT_FALSE(GisMTToggleActive(*model));
    EXPECT_TRUE(GisMTPermissiveActive());
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("Запрещено! | Операция включения/отключения")));
    model->HasRight = [](const QString& Key) { return Key == QLatin1String("OPER:CASH_INVOICES:GISMT_DISABLE"); };
    EXPECT_TRUE(GisMTToggleActive(*model));
    EXPECT_FALSE(GisMTPermissiveActive());
    // MARK-B has not been checked yet, so a mode that was still on would ask for it here.
    EXPECT_TRUE(CheckGisMTMarks(*model, env, false));
    EXPECT_TRUE(asked.isEmpty());
    ini->SetGISMT_CHECK_METHOD(0);
    // True means that the user was allowed to use the switch, not that the mode is on: with method
    // 0 the mode stays off, as the next line shows.
    EXPECT_TRUE(GisMTToggleActive(*model));
    EXPECT_FALSE(GisMTPermissiveActive());  // on again only with a check method
    ini->SetGISMT_CHECK_METHOD(3);
    EXPECT_TRUE(GisMTToggleActive(*model));
    EXPECT_TRUE(GisMTPermissiveActive());
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(PermissiveModeTest, AMissingRequisiteStopsWhateverTheMethod)
{
    ini->SetGISMT_CHECK_METHOD(1);
    addMarkedRow(QStringLiteral("MARK-C"));
    // The answer says the mark was found but has neither request id nor timestamp. Without these
    // the sale cannot show that the check was made, so even method 1, which otherwise only warns,
    // stops.
    env.QueryMarksESM = [](const QStringList&, QString&, TStringList& Result) {
        Result.Add(QStringLiteral("ESM=1"));
        Result.Add(QStringLiteral("mark0.found=true"));
    };
    EXPECT_FALSE(CheckGisMTMarks(*model, env, false));
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("не найден параметр REQID")));
    // The stop key of the wait window ends the check before the module is asked.
    addMarkedRow(QStringLiteral("MARK-E"));
    bool asked = false;
    // This replaces the fixture's scripted module and notes any call in the local flag, which
    // hides the member of the same name.
    env.QueryMarksESM = [&asked](const QStringList&, QString&, TStringList&) { asked = true; };
    TMyWait wait(QStringLiteral("Идет оформление чека"), nullptr, nullptr, true);
    wait.SetStopped(true);
    EXPECT_FALSE(CheckGisMTMarks(*model, env, false, &wait));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("Разрешительный режим | Операция остановлена пользователем")));
    EXPECT_TRUE(logged.contains(QStringLiteral("Остановлено пользователем")));
    // The stop has been used up by the check. If it remained, the next wait window would end at
    // once without a key being pressed.
    EXPECT_FALSE(CheckStopMessage());  // no stop is left for the next wait
    // Without the module's address nothing is asked and the check fails as the method says.
    env.QueryMarksESM = {};
    dialogs.Alerts.clear();
    ini->SetGISMT_CHECK_METHOD(3);
    // The rows of MARK-C and MARK-E would come back with the session file, so it is removed before
    // the last part starts with one mark.
    QFile::remove(model->GetSessionFileName());
    newModel();
    addMarkedRow(QStringLiteral("MARK-D"));
    EXPECT_FALSE(CheckGisMTMarks(*model, env, false));
    // With no module set the check turns to the online servers and the offline module. The alerts
    // name what each of them lacks: the token and the address.
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("нет действующего токена разрешительного режима")));
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("не задан адрес оффлайн-модуля")));
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(CloseCashTest, TwoTillsClosingTheLastUnitsAtOnceSaveOneAndRefuseTheOtherWithTheStockMessage)
{
    // Negative stock is allowed by default; the demo pharmacy forbids it.
    EXPECT_FALSE(TMyDBIniFile(DB()).CannotMinusOstat());
    FillDemoPharmacyRules(DB());
    EXPECT_TRUE(TMyDBIniFile(DB()).CannotMinusOstat());
    ini->SetCannotMinusOstat(true);
    // The batch must have no sale so far, so that the quantity sold at the end can be compared
    // with the stock alone. The denominator of 1 keeps that sum in whole units.
    const int64_t batch = count(QStringLiteral("select min(r.id) from in_invoices_rows r where (select b.balance from get_balances(r.id, null) b) >= 2 "
                                               "and coalesce(r.quantity_dnmr, 1) = 1 and not exists (select 1 from out_invoices_rows o where o.id_in_invoices_rows = r.id)"));
    ASSERT_NE(batch, 0);
    const QString balance = QStringLiteral("select b.balance from get_balances(%1, null) b").arg(batch);
    const int64_t stock = count(balance);
    const int64_t documents = count(QStringLiteral("select count(*) from out_invoices"));
    // Each till sells the last units of the batch; the other till's attachment
    // takes the batch first, the two meet at the barrier, and it commits
    // while this till's closing waits for the batch.
    addRow(10, stock, 0, batch);
    TClientDataSet rows;
    std::vector<TCashSaveGroup> groups = receiptGroups(rows);
    // Both sides have to arrive before either goes on. The other thread arrives after its Begin,
    // so once the main thread is through, the batch is already held.
    std::latch barrier(2);
    auto other = std::async(std::launch::async, [&] {
        TCashReceiptSave save(DB());
        save.Begin({{batch, TRational(stock, 1)}}, true, 10);
        barrier.arrive_and_wait();
        // Holding the batch a little longer lets this till's closing run into it and wait. The
        // commit then happens during that wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return save.Commit(groups);
    });
    barrier.arrive_and_wait();
    const int printed = int(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size());
    const TCashCloseResult r = CloseCashReceipt(*model, env, 10);
    // An error in the other thread would come out here. The other till has to succeed, or the
    // refusal below would have another cause.
    ASSERT_NO_THROW(other.get());
    EXPECT_FALSE(r.Saved);
    // After its wait the closing must read the balance anew and find 0. A balance read before the
    // wait would still show the full stock and let the sale through.
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Запрещены отрицательные остатки!")) && r.Error.endsWith(QStringLiteral(": остаток 0")))
        << r.Error.toStdString();
    // Nothing printed, nothing saved, the receipt kept; the batch at 0, never below.
    EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), printed);
    // One document more, the other till's. This till's receipt adds none and keeps its row for the
    // cashier.
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), documents + 1);
    EXPECT_EQ(model->TaThis.RecordCount(), 1);
    EXPECT_EQ(count(balance), 0);
    // Adds up what booked documents sold from the batch. It equals the stock exactly because the
    // batch was picked without earlier sales.
    EXPECT_EQ(count(QStringLiteral("select sum(o.quantity) from out_invoices_rows o join out_invoices h on h.id = o.id_out_invoices "
                                   "where h.doc_status = 1 and o.id_in_invoices_rows = %1").arg(batch)),
              stock);
}

namespace {
// The permissive mode without an ESM module: the online servers of the
// storage's token and the offline module, stand-ins on 127.0.0.1.
class OnlineCheckTest : public PermissiveModeTest {
protected:
    // An empty QueryMarksESM takes away the scripted module of the base, so the check goes on to
    // the servers. The token is entered for the till's storage, where the servers' check looks for
    // it.
    void SetUp() override
    {
        PermissiveModeTest::SetUp();
        env.QueryMarksESM = {};
        SetAppFileName(folder.filePath(QStringLiteral("orvcash")));  // the server list's file goes there
        storage = model->CurrStorage;
        LkExec(DB(), nullptr, QStringLiteral("insert into orgs_tokens (id_orgs, token, token_type) values (:o, 'tok-9', 'GISMT_CASH')"),
               {{QStringLiteral("o"), Variant(storage)}});
        // A short timeout, so that the tests with a silent server do not wait long for it.
        // TearDown sets it to 10.
        ini->SetGisMTServerTimeout(1);
        // The list of servers and its locks outlive a test, so it is emptied before and after. A
        // server locked in one test would otherwise be missing in the next.
        TGisMTCashUtils::ResetHostList();
        // The utilities get bare pointers to this fixture's settings. TearDown hands them an empty
        // environment before the base takes the settings apart.
        TGisMTCashUtils::SetEnv({DB(), ini.get(), local.get()});
    }
    // Undoes the settings first, then the shared server list and environment, and calls the base
    // last, since ini, local and the database are still needed until then.
    void TearDown() override
    {
        LkExec(DB(), nullptr, QStringLiteral("delete from orgs_tokens"));
        ini->SetGisMTServerTimeout(10);
        ini->SetGisMTOfflineAddress(QString());
        ini->SetGisMTOfflineLoginAndPassword(QString());
        ini->SetGisMTOfflineMaxServers(0);
        ini->SetESMESMNotBlockOldMethods(false);
        ini->SetCheckMarksAfterSelect(false);
        ini->SetCheckMarksAfterSelectDelOnError(false);
        local->SetESMAddress(QString());
        TGisMTCashUtils::ResetHostList();
        TGisMTCashUtils::SetEnv({});
        SetAppFileName(QString());
        PermissiveModeTest::TearDown();
    }
    // Table changes the answers for single marks, and a mark not in it gets a good answer. Hosts
    // are the servers on offer. The last argument to Start is the login that the offline module
    // accepts.
    void start(const TJson& Table, const QStringList& Hosts)
    {
        ASSERT_TRUE(stubs.Start(Table, Hosts, QStringLiteral("kassa:pass")));
        local->SetGisMTCdnAddress(stubs.Url("cdn"));
    }
    // Reads through a cloned cursor, so that looking at row Row, counted from 0, does not move the
    // current record of the receipt under test.
    QString rowValue(int Row, const char* Field)
    {
        TClientDataSet c;
        c.CloneCursor(&model->TaThis, false, true);
        c.First();
        for (int i = 0; i < Row; ++i)
            c.Next();
        return c.FieldByName(QString::fromLatin1(Field))->AsString();
    }
    QTemporaryDir folder;
    gismtstub::Stubs stubs;
    int64_t storage = 0;
};
}  // namespace

TEST_F(OnlineCheckTest, TheMethodDecidesWhatABlockedMarkDoesAndGoodAnswersAreKept)
{
    TJson table = TJson::object();
    for (int n = 1; n <= 4; ++n)
        table["010460700363097121BLOCKED" + std::to_string(n)] = {{"isBlocked", true}};  // one mark a receipt: a sold one is refused
    start(table, {"fast"});
    ini->SetGISMT_CHECK_METHOD(3);
    addMarkedRow(QStringLiteral("010460700363097121GOOD"));
    const TCashCloseResult ok = CloseCashReceipt(*model, env);
    ASSERT_TRUE(ok.Saved) << ok.Error.toStdString() << dialogs.Alerts.join(u'\n').toStdString();
    const QString data = LkStr(LkValue(DB(), nullptr, QStringLiteral("select first 1 m.gismt_checkdata from out_invoices_marks m "
                                                                    "join out_invoices_rows r on r.id = m.id_out_invoices_rows "
                                                                    "where r.id_out_invoices = :i"),
                                       {{QStringLiteral("i"), Variant(ok.Invoices.value(0))}}));
    // The request id is made of the server's name and a running number, so it shows both which
    // server answered and in which request.
    EXPECT_TRUE(data.contains(QStringLiteral("reqId=\"fast-1\""))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral(".found=true"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("Online=1")));

    const struct {
        const char* Name;
        int Method;
        bool Answer;  // the cashier's answer to the question
        bool Saved;
    } cases[] = {{"warned", 1, true, true}, {"asked, goes on", 2, true, true}, {"asked, cancelled", 2, false, false}, {"refused", 3, true, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ini->SetGISMT_CHECK_METHOD(c.Method);
        dialogs.Alerts.clear();
        dialogs.Questions.clear();
        // The answer is set for every case, but only method 2 asks. In the case "refused" it is
        // true and must have no effect.
        dialogs.AskAnswer = c.Answer;
        QFile::remove(model->GetSessionFileName());
        newModel();
        addMarkedRow(QStringLiteral("010460700363097121BLOCKED%1").arg(++n));
        const TCashCloseResult r = CloseCashReceipt(*model, env);
        EXPECT_EQ(r.Saved, c.Saved) << r.Error.toStdString();
        // Method 2 puts the reason into a question, the others into an alert, so the text is
        // looked for in different lists.
        if (c.Method == 2) {
            ASSERT_EQ(dialogs.Questions.size(), 1);
            EXPECT_TRUE(dialogs.Questions[0].startsWith(QStringLiteral("Внимание, разрешительный режим! | ")));
            EXPECT_TRUE(dialogs.Questions[0].contains(QStringLiteral("Продажа заблокирована")));
            EXPECT_TRUE(dialogs.Questions[0].endsWith(QStringLiteral(" | Продолжить продажу/Отмена")));
        } else {
            EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("Продажа заблокирована"))) << dialogs.Alerts.join(u'\n').toStdString();
        }
        if (!c.Saved)
            EXPECT_EQ(model->TaThis.RecordCount(), 1);
    }
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(OnlineCheckTest, ASilentServerIsLockedAndTheNextBestAsked)
{
    start(TJson::object(), {"slow", "silent"});
    ini->SetGISMT_CHECK_METHOD(3);
    ini->SetGisMTAutobanInterval(45);
    addMarkedRow(QStringLiteral("010460700363097121SILENT"));
    ASSERT_TRUE(CheckGisMTMarks(*model, env, false)) << dialogs.Alerts.join(u'\n').toStdString();
    // One request to each: the silent server is tried, runs into the timeout, and the same mark
    // goes to the slow one. The check as a whole succeeds and the cashier is not asked.
    EXPECT_EQ(stubs.Count("silent", gismtstub::kCheck), 1);
    EXPECT_EQ(stubs.Count("slow", gismtstub::kCheck), 1);
    EXPECT_EQ(rowValue(0, "GISMT_REQID"), QStringLiteral("slow-1"));
    EXPECT_TRUE(logged.contains(QStringLiteral("Сервер ") + stubs.Url("silent") +
                                QStringLiteral(" не отвечает... Временно блокируем сервер на 45 минут")));
    TClientDataSet hosts;
    TGisMTCashUtils::CheckHosts(QStringLiteral("tok-9"), false, false);
    // The list is copied out for reading, so moving the cursor with Locate does not touch the one
    // in use.
    TGisMTCashUtils::CopyHostList(hosts);
    ASSERT_TRUE(hosts.Locate(QStringLiteral("NAME"), Variant(stubs.Url("silent"))));
    // Times are in days, so the difference times 1440 gives minutes: 0.03125 days are 45 minutes.
    // The lower limit of 40 leaves room for the time since the lock, the upper one a little for
    // rounding.
    const double minutes = (hosts.FieldByName(QStringLiteral("LockedDTTo"))->AsDateTime() - Now()) * 1440;
    EXPECT_GT(minutes, 40);
    EXPECT_LE(minutes, 45.1);
    EXPECT_EQ(hosts.FieldByName(QStringLiteral("AutoLock"))->AsInteger(), 1);
    ini->SetGisMTAutobanInterval(60);
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(OnlineCheckTest, TheOfflineModuleIsAskedAfterTheSecondLock)
{
    start(TJson::object(), {"refused", "silent", "slow"});
    ini->SetGISMT_CHECK_METHOD(3);
    ini->SetGisMTOfflineAddress(stubs.Url("offline"));
    ini->SetGisMTOfflineLoginAndPassword(QStringLiteral("kassa:pass"));
    // After two servers are locked during a check, the offline module is asked. The refusing and
    // the silent server use up this limit, which is why the slow one, though it would answer, gets
    // no request.
    ini->SetGisMTOfflineMaxServers(2);
    addMarkedRow(QStringLiteral("010460700363097121OFF"));
    ASSERT_TRUE(CheckGisMTMarks(*model, env, false)) << dialogs.Alerts.join(u'\n').toStdString();
    EXPECT_EQ(stubs.Count("silent", gismtstub::kCheck), 1);
    EXPECT_EQ(stubs.Count("slow", gismtstub::kCheck), 0);
    EXPECT_EQ(stubs.Count("offline", gismtstub::kOffline), 1);
    EXPECT_EQ(rowValue(0, "GISMT_REQID"), QStringLiteral("off-1"));
    EXPECT_EQ(rowValue(0, "GISMT_INST"), QStringLiteral("inst-9"));
    EXPECT_EQ(rowValue(0, "GISMT_VERSION"), QStringLiteral("v-3"));
    const TJson s = stubs.Stats();
    // HTTP Basic authorisation sends login and password joined by a colon in Base64, so the
    // expected header is built from the setting used above.
    EXPECT_EQ(s["auth"][0].get<std::string>(), "Basic " + QByteArray("kassa:pass").toBase64().toStdString());

    // A wrong password: the module's own text, and the receipt stays open.
    ini->SetGisMTOfflineLoginAndPassword(QStringLiteral("kassa:nope"));
    // The first two servers are still locked from the check above. With this one locked as well,
    // the check has only the offline module left, and its refusal decides.
    TGisMTCashUtils::SetLockingServer(stubs.Url("slow"), Now(), 0, false);  // no server is left
    addMarkedRow(QStringLiteral("010460700363097121OFF2"));
    dialogs.Alerts.clear();
    EXPECT_FALSE(CheckGisMTMarks(*model, env, false));
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("Неверный логин или пароль"))) << dialogs.Alerts.join(u'\n').toStdString();
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(OnlineCheckTest, AFailingESMModuleFallsThroughToTheServers)
{
    start(TJson::object(), {"fast"});
    ini->SetGISMT_CHECK_METHOD(3);
    // The module's address points to a port where connections are refused, so the failure comes
    // from a real request and not from a scripted exception.
    local->SetESMAddress(QStringLiteral("127.0.0.1:%1").arg(stubs.Port("refused")));
    ini->SetESMErrorsTimeout(0);
    addMarkedRow(QStringLiteral("010460700363097121ESM"));
    // Blocked: the ESM failure decides.
    EXPECT_FALSE(CheckGisMTMarks(*model, env, false));
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 0);
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("Ошибка при запросе статуса марок (ТС ПИОТ): ")));
    // With this setting the same failure is written to the log, and the mark goes on to the
    // servers, whose good answer decides.
    ini->SetESMESMNotBlockOldMethods(true);
    EXPECT_TRUE(CheckGisMTMarks(*model, env, false)) << dialogs.Alerts.join(u'\n').toStdString();
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 1);
    EXPECT_TRUE(logged.join(u'\n').contains(QStringLiteral("Ошибка при проверке марок в ПИОТ: ")));
    ini->SetESMErrorsTimeout(5);
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(OnlineCheckTest, AHundredAndOneMarksGoInTwoRequestsEachMarkWithItsOwnAnswer)
{
    start(TJson::object(), {"fast"});
    ini->SetGISMT_CHECK_METHOD(3);
    // 101 is one mark more than a request takes. The numbers are padded to three digits, N000 to
    // N100, so that no mark is the beginning of another.
    for (int i = 0; i < 101; ++i)
        addMarkedRow(QStringLiteral("010460700363097121N%1").arg(i, 3, 10, QLatin1Char('0')));
    ASSERT_TRUE(CheckGisMTMarks(*model, env, false)) << dialogs.Alerts.join(u'\n').toStdString();
    const TJson s = stubs.Stats();
    ASSERT_EQ(s["marks"]["fast"].size(), 2u);
    EXPECT_EQ(s["marks"]["fast"][0].size(), 100u);
    EXPECT_EQ(s["marks"]["fast"][1].size(), 1u);
    EXPECT_EQ(s["bad_json"].get<int>(), 0);
    EXPECT_EQ(rowValue(0, "GISMT_REQID"), QStringLiteral("fast-1"));
    EXPECT_EQ(rowValue(99, "GISMT_REQID"), QStringLiteral("fast-1"));
    // The mark with index 100 is the first of the second request. It must take that request's id
    // and time, not those of the hundred marks before it.
    EXPECT_EQ(rowValue(100, "GISMT_REQID"), QStringLiteral("fast-2"));
    EXPECT_EQ(rowValue(100, "GISMT_REQTIMESTAMP"), QStringLiteral("1700000002"));
    // Each row keeps its own mark's lines only: mark 1 takes none of mark 10's.
    const QString one = rowValue(1, "GISMT_CHECKDATA");
    // One ".cis=" line means the answer of one mark. A search by "mark1" without the dot would
    // also collect marks 10 to 19 and count 11 here.
    EXPECT_EQ(one.count(QStringLiteral(".cis=")), 1) << one.toStdString();
    EXPECT_TRUE(one.contains(QStringLiteral(".cis=\"010460700363097121N001\"")));
    // In its own request this mark has position 0 again, so the answers have to be matched within
    // a request and not by the row's place in the receipt.
    EXPECT_TRUE(rowValue(100, "GISMT_CHECKDATA").contains(QStringLiteral(".cis=\"010460700363097121N100\"")));
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(OnlineCheckTest, NoTokenNoServersAndNoAnswerKeepTheReceiptOpen)
{
    start(TJson::object(), {"refused"});
    ini->SetGISMT_CHECK_METHOD(1);
    addMarkedRow(QStringLiteral("010460700363097121NONE"));
    // The only server refuses: it is locked, none is left, and the rescan is declined.
    dialogs.AskAnswer = false;
    EXPECT_TRUE(CheckGisMTMarks(*model, env, false));  // method 1: warned
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("Список серверов недоступен, либо не осталось не заблокированных нами серверов")))
        << dialogs.Alerts.join(u'\n').toStdString();
    ASSERT_EQ(dialogs.Questions.size(), 1);
    EXPECT_TRUE(dialogs.Questions[0].endsWith(QStringLiteral(" | Повторить/Выход и остановка")));
    // The sale is allowed by method 1, but the row must not count as checked: no server has judged
    // the mark.
    EXPECT_NE(rowValue(0, "GISMT_CHECKED"), QStringLiteral("1"));
    // Without a token but with an offline module: the token's error is a
    // failed check, the method decides (1 warns, 3 stops); nothing is asked.
    LkExec(DB(), nullptr, QStringLiteral("delete from orgs_tokens"));
    ini->SetGisMTOfflineAddress(stubs.Url("offline"));
    for (const int method : {1, 3}) {
        ini->SetGISMT_CHECK_METHOD(method);
        dialogs.Alerts.clear();
        // The same error passes with method 1 and stops with method 3. It is a failed check like
        // others, not a missing requisite, which would stop under either method.
        EXPECT_EQ(CheckGisMTMarks(*model, env, false), method == 1);
        const QString shown = dialogs.Alerts.join(u'\n');
        EXPECT_TRUE(shown.contains(QStringLiteral("Получение токена: Токен не найден"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("(окно \"Токены ГИС МТ\")"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("оффлайн-модуля"))) << shown.toStdString();
    }
    // An offline module is set and would answer, yet it gets no request: it replaces servers that
    // fail and not a missing token.
    EXPECT_EQ(stubs.Count("offline", gismtstub::kOffline), 0);
    ini->SetGISMT_CHECK_METHOD(0);
}

// A second "ЧЕК" refuses or asks as the first did: the stored answers are
// judged again, and an answer without its requisites is asked for again.
// Nothing is printed or saved until the mark passes.
TEST_F(OnlineCheckTest, ARefusedMarkStaysRefusedAtTheNextClosing)
{
    TJson table = TJson::object();
    table["010460700363097121ASKED"] = {{"sold", true}};
    table["010460700363097121BLOCK"] = {{"expireDate", "2020-03-01T00:00:00.000Z"}};
    start(table, {"fast"});
    // The first two marks are judged again from the stored answer, so the second press makes no
    // request. The third has an answer without its id, which cannot be used, so it is asked for
    // once more.
    const struct {
        const char* Name;
        int Method;
        const char* Mark;
        bool NoReqId;        // the service answers without "reqId"
        const char* Shown;   // in the question (method 2) or an alert
        int AskedEachTime;   // requests to the service a closing makes after the first
    } cases[] = {
        {"asked, cancelled", 2, "010460700363097121ASKED", false, "Товар выведен из оборота", 0},
        {"blocked", 3, "010460700363097121BLOCK", false, "Просрочено:  срок годности: 01.03.2020", 0},
        {"no REQID", 1, "010460700363097121NOREQ", true, "не найден параметр REQID", 1},
    };
    dialogs.AskAnswer = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ini->SetGISMT_CHECK_METHOD(c.Method);
        // Set for every case, because the stub keeps its configuration between them.
        ASSERT_TRUE(stubs.Configure({{"no_reqid", c.NoReqId}}));
        QFile::remove(model->GetSessionFileName());
        newModel();
        addMarkedRow(QString::fromLatin1(c.Mark));
        const int64_t documents = count(QStringLiteral("select count(*) from out_invoices"));
        const qsizetype printed = registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size();
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            dialogs.Alerts.clear();
            dialogs.Questions.clear();
            // The stub counts over the whole test, so the number before the press is noted and the
            // difference is compared.
            const int asked = stubs.Count("fast", gismtstub::kCheck);
            const TCashCloseResult r = CloseCashReceipt(*model, env);
            EXPECT_FALSE(r.Saved);
            const QString shown = (c.Method == 2 ? dialogs.Questions : dialogs.Alerts).join(u'\n');
            EXPECT_TRUE(shown.contains(QString::fromUtf8(c.Shown))) << shown.toStdString();
            // Only the second press is compared. The first has to ask for the mark in any case,
            // since nothing is stored yet.
            if (press == 2)
                EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck) - asked, c.AskedEachTime);
            EXPECT_EQ(model->TaThis.RecordCount(), 1);
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), documents);
        EXPECT_EQ(registerLog().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), printed);
    }
    // The service answers in full again: the mark asked for again passes and is sold.
    ASSERT_TRUE(stubs.Configure({{"no_reqid", false}}));
    // The receipt of the last case is still open with its one row, so this third press shows that
    // a refusal for a missing id is not final.
    const TCashCloseResult r = CloseCashReceipt(*model, env);
    EXPECT_TRUE(r.Saved) << r.Error.toStdString() << dialogs.Alerts.join(u'\n').toStdString();
    ini->SetGISMT_CHECK_METHOD(0);
}

// With no server left the cashier reads what the servers said last: the
// status and reason of a refusal, the status of a redirect.
TEST_F(OnlineCheckTest, WithNoServerLeftTheServersLastAnswerIsShown)
{
    start(TJson::object(), {"fast"});
    ini->SetGISMT_CHECK_METHOD(3);
    dialogs.AskAnswer = false;  // no rescan
    // No table is given: the stub server answers these two marks with the status in their text. A
    // refusal carries a reason to show, a redirect only its number.
    const struct {
        const char* Mark;
        QStringList Shown;
    } cases[] = {
        {"REFUSED-500", {QStringLiteral(" ответил 500"), QStringLiteral("Сервис проверки перегружен")}},
        {"REDIRECT-307", {QStringLiteral(" ответил 307")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mark);
        // A lock time of 0 frees the server. The case before has left it locked, and without this
        // the second mark would not reach it.
        TGisMTCashUtils::SetLockingServer(stubs.Url("fast"), 0, 0, false);
        dialogs.Alerts.clear();
        QFile::remove(model->GetSessionFileName());
        newModel();
        addMarkedRow(QString::fromLatin1(c.Mark));
        EXPECT_FALSE(CheckGisMTMarks(*model, env, false));
        const QString shown = dialogs.Alerts.join(u'\n');
        // The general message is expected to be followed directly by the server's address, so the
        // cashier sees which server gave the answer shown after it.
        const QString generic = QStringLiteral("Список серверов недоступен, либо не осталось не заблокированных нами серверов\r\n") +
                                QStringLiteral("Сервер 127.0.0.1:%1").arg(stubs.Port("fast"));
        EXPECT_TRUE(shown.contains(generic)) << shown.toStdString();
        for (const QString& part : c.Shown)
            EXPECT_TRUE(shown.contains(part)) << shown.toStdString();
    }
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(OnlineCheckTest, AMarkScannedIsCheckedAtOnceAndRemovedWhenItFails)
{
    TJson table = TJson::object();
    table["010460700363097121SCANBAD"] = {{"sold", true}};
    start(table, {"fast"});
    ini->SetGISMT_CHECK_METHOD(3);
    addMarkedRow(QStringLiteral("010460700363097121SCANOK"));
    // Off: nothing is asked.
    EXPECT_TRUE(CheckMarksAfterSelect(*model, env, QStringLiteral("010460700363097121SCANOK")));
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 0);
    ini->SetCheckMarksAfterSelect(true);
    EXPECT_TRUE(CheckMarksAfterSelect(*model, env, QStringLiteral("010460700363097121SCANOK")));
    EXPECT_EQ(rowValue(0, "GISMT_CHECKED"), QStringLiteral("1"));
    addMarkedRow(QStringLiteral("010460700363097121SCANBAD"));
    // The check fails, but the mark stays in the row while removal is not set, so the cashier can
    // decide what to do with it.
    EXPECT_FALSE(CheckMarksAfterSelect(*model, env, QStringLiteral("010460700363097121SCANBAD")));
    EXPECT_EQ(rowValue(1, "MARKS_BARCODES"), QStringLiteral("010460700363097121SCANBAD"));  // kept without the removal
    ini->SetCheckMarksAfterSelectDelOnError(true);
    dialogs.Alerts.clear();
    // With removal set the mark is cleared and the row goes back to unchecked, since the stored
    // answer belonged to the mark that is gone. The row itself stays and needs a mark again.
    EXPECT_FALSE(CheckMarksAfterSelect(*model, env, QStringLiteral("010460700363097121SCANBAD")));
    EXPECT_EQ(rowValue(1, "MARKS_BARCODES"), QString());
    EXPECT_EQ(rowValue(1, "GISMT_CHECKED"), QStringLiteral("0"));
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("Внимание | Марка не введена")));
    // One request for the good mark and one for each of the two checks of the bad one. The first
    // call, made while the setting was off, adds none.
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 3);
    ini->SetGISMT_CHECK_METHOD(0);
}

namespace {
// Receipts of the demo's goods closed on its virtual register and card
// terminal, whose paper and slips go to the test's folder.
class DividedReceiptTest : public CloseCashTest {
public:
    // With the marked medicine, its stock booked.
    static void SetUpTestSuite()
    {
        CloseCashTest::SetUpTestSuite();
        FillDemoMarks(DB());
        // Selecting from the procedure is what runs it, and count(*) reads it to its end, so the
        // balances are brought up to date before the first test compares them.
        LkExec(DB(), nullptr, QStringLiteral("select count(*) from set_goods_balances"));
    }

protected:
    void SetUp() override
    {
        CloseCashTest::SetUp();
        const QString scripts = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/");
        // The virtual devices write their paper into the current folder, so the test moves to its
        // own. The folder belongs to the whole process, hence the old one is kept for TearDown.
        cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        local->SetCashScriptName(scripts + QStringLiteral("virtual_register.pas"));
        local->SetRTLCreditCardScript(scripts + QStringLiteral("virtual_card_terminal.pas"));
        // The scripts are reset after their names are set, so the next use loads the virtual
        // devices and not the register script of the base.
        ResetCashScript();
        ResetCreditCardScript();
        ini->SetCashCanDivideOther(true);
        storage = local->CurrentStorage();
    }
    void TearDown() override
    {
        // Goes back before the base is torn down, so the process is not left standing in a folder
        // that may be deleted.
        QDir::setCurrent(cwd);
        CloseCashTest::TearDown();
    }
    // A batch of the goods code on the sales floor with stock to sell.
    int64_t batchOf(const char* Code)
    {
        // The smallest id that fits, or 0 when there is none, which the test checks before use.
        // Status 1 limits the search to booked invoices.
        return count(QStringLiteral("select min(r.id) from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                                    "join goods g on g.id = r.id_goods where g.code = '%1' and h.id_storage = %2 and h.doc_status = 1 "
                                    "and (select b.balance from get_balances(r.id, null) b) >= 2")
                         .arg(QLatin1String(Code))
                         .arg(storage));
    }
    // A row selling Q of the batch at its sale price, with its mark when given.
    void addSale(int64_t Batch, const TRational& Q, const QString& Mark = QString())
    {
        const TLkRow b = LkRows(DB(), nullptr, QStringLiteral("select r.id_goods, g.code, g.name, r.price_out from in_invoices_rows r "
                                                              "join goods g on g.id = r.id_goods where r.id = :id"),
                                {{QStringLiteral("id"), Variant(Batch)}})
                             .at(0);
        TClientDataSet& t = model->TaThis;
        // The row is filled by hand from the batch, so the handler that runs before a post is held
        // off while the fields are set. It must be switched on again after Post, or later edits of
        // the receipt would go without it.
        model->DisableBeforePost();
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetValue(Variant(Batch));
        t.FieldByName(QStringLiteral("ID_GOODS"))->SetValue(b[QStringLiteral("id_goods")]);
        t.FieldByName(QStringLiteral("CODE"))->SetValue(b[QStringLiteral("code")]);
        t.FieldByName(QStringLiteral("NAME"))->SetValue(b[QStringLiteral("name")]);
        for (const char* f : {"PRICE_OUT", "PRICE"})
            t.FieldByName(QLatin1String(f))->SetValue(Currency::FromDouble(LkDouble(b[QStringLiteral("price_out")])));
        // The quantity is stored as a fraction in two fields: one and a half packs are 3 and 2.
        // Kept this way, a fifth of a pack has no rounding error.
        t.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(Q.Numerator));
        t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(Variant(int(Q.Denominator)));
        if (!Mark.isEmpty())
            t.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetValue(Mark);
        t.Post();
        model->EnableBeforePost();
    }
    // The rows of the saved documents, sorted: "reason pay-type goods quantity", a row
    // without a batch marked "NO BATCH", a row's marks after it.
    QStringList savedRows(const QList<int64_t>& Invoices)
    {
        QStringList out;
        for (int64_t doc : Invoices)
            for (const TLkRow& r : LkRows(DB(), nullptr,
                                          QStringLiteral("select d.code reason, h.cash_pay_type, g.code, o.quantity, o.quantity_dnmr, o.id_in_invoices_rows, "
                                                         "(select list(m.barcode) from out_invoices_marks m where m.id_out_invoices_rows = o.id) marks "
                                                         "from out_invoices_rows o join out_invoices h on h.id = o.id_out_invoices "
                                                         "join doc_reasons d on d.id = h.id_doc_reasons join goods g on g.id = o.id_goods "
                                                         "where h.id = :d order by g.code, o.quantity"),
                                          {{QStringLiteral("d"), Variant(doc)}}, 100)) {
                // A missing or zero denominator reads as 0 and is taken as 1, a whole number of
                // packs. TRational is thus not given a zero denominator.
                const int64_t d = LkInt64(r[QStringLiteral("quantity_dnmr")]);
                QString line = LkStr(r[QStringLiteral("reason")]) + u' ' + LkStr(r[QStringLiteral("cash_pay_type")]) + u' ' +
                               LkStr(r[QStringLiteral("code")]) + u' ' +
                               TRational(LkInt64(r[QStringLiteral("quantity")]), int32_t(d > 0 ? d : 1)).AsNormString(0);
                if (LkInt64(r[QStringLiteral("id_in_invoices_rows")]) == 0)
                    line += QStringLiteral(" NO BATCH");
                if (!LkStr(r[QStringLiteral("marks")]).isEmpty())
                    line += u' ' + LkStr(r[QStringLiteral("marks")]);
                out << line;
            }
        // Sorted at the end because neither the order of the documents nor that of their rows is
        // under test. The expected lists are written in the same order.
        out.sort();
        return out;
    }
    // Goods whose balance on the sales floor is not the sum of its batches'
    // there, and batches whose balance is not what their documents moved.
    QStringList stockOff(const std::vector<int64_t>& Batches)
    {
        QStringList off;
        for (int64_t batch : Batches) {
            const int64_t goods = count(QStringLiteral("select id_goods from in_invoices_rows where id = %1").arg(batch));
            // Adds the balances as fractions, each with its own denominator, so 4/5 and 1/5 make
            // exactly 1. With decimal numbers an exact comparison could fail through rounding
            // alone.
            const auto sum = [](const std::vector<TLkRow>& Rows) {
                TRational s(0);
                for (const TLkRow& r : Rows) {
                    const int64_t d = LkInt64(r[QStringLiteral("balance_dnmr")]);
                    s = s + TRational(LkInt64(r[QStringLiteral("balance")]), int32_t(d > 0 ? d : 1));
                }
                return s;
            };
            // The stock of the goods on the floor is kept in one register and that of their
            // batches in another. A sale that reached only one of them makes the two sums differ.
            const TRational own = sum(LkRows(DB(), nullptr, QStringLiteral("select balance, balance_dnmr from goods_registries "
                                                                          "where id_goods = %1 and id_storage = %2").arg(goods).arg(storage), {}, 10));
            const TRational batches = sum(LkRows(DB(), nullptr, QStringLiteral("select balance, balance_dnmr from in_invoices_rows_reg "
                                                                              "where id_goods = %1 and id_storage = %2").arg(goods).arg(storage), {}, 1000));
            if (!(own == batches))
                off << QStringLiteral("goods %1: %2, batches %3").arg(goods).arg(own.AsNormString(0), batches.AsNormString(0));
            // The entry must start with the batch's number and a colon, so batch 12 does not take
            // the entry of 123. Entries still queued are reported whatever batch they belong to.
            for (const QString& b : BatchesOffTheirMovements(DB()))
                if (b.startsWith(QString::number(batch) + u':') || b.startsWith(QStringLiteral("queued")))
                    off << b;
        }
        // The queued entries are found again for each batch asked about, so repeated lines are
        // dropped.
        off.removeDuplicates();
        return off;
    }
    // What the paper of a device holds since the last call ("" when none), lines joined by "|".
    QString paper(const char* File)
    {
        // The file is deleted once it is read, which is how a call returns only what was printed
        // since the one before. A device that printed nothing leaves no file and gives an empty
        // text.
        const QString path = dir.filePath(QLatin1String(File));
        if (!QFile::exists(path))
            return QString();
        TStringList l;
        l.LoadFromFile(path);
        QFile::remove(path);
        // Money with a decimal comma whatever the locale.
        return l.Text().replace(QRegularExpression(QStringLiteral("(\\d)\\.(\\d\\d)\\b")), QStringLiteral("\\1,\\2")).trimmed().replace(
            QStringLiteral("\r\n"), QStringLiteral("|"));
    }
    // The register's rows and payment lines of each receipt.
    static QString registerLines(const QString& Paper)
    {
        // Keeps the indented rows of goods and the lines for total, cash, card and change, and
        // leaves out the rest of the paper, such as headings, so the expected text holds
        // quantities and money alone.
        QStringList keep;
        for (const QString& l : Paper.split(u'|'))
            if (l.startsWith(QStringLiteral("  ")) || l.startsWith(QStringLiteral("ИТОГ")) || l.startsWith(QStringLiteral("НАЛИЧНЫМИ")) ||
                l.startsWith(QStringLiteral("БЕЗНАЛИЧНЫМИ")) || l.startsWith(QStringLiteral("СДАЧА")))
                keep << l.trimmed();
        return keep.join(u'|');
    }
    QString cwd;
    int64_t storage = 0;
};
}  // namespace

// A receipt paid partly by card and partly in cash: every saved row sells
// from its batch, a pack divides only as its goods are sold (a rest that
// cannot divide so stays with the paid part once the cashier agrees, else
// nothing prints), the register prints each receipt's quantities and what it
// was paid, and the card terminal is asked once, for the card part.
TEST_F(DividedReceiptTest, ADividedReceiptKeepsStockAndMoneyExact)
{
    const int64_t thermometer = batchOf("0301003"), cream = batchOf("0401001"), ibuprofen = batchOf("0101004"),
                  analgin = batchOf("0101001"), nurofen = batchOf("0101006");
    for (int64_t b : {thermometer, cream, ibuprofen, analgin, nurofen})
        ASSERT_NE(b, 0);
    // Takes a mark of the batch that no saved document has sold. A sold one would be refused for
    // that reason before the division is tried.
    const QString mark = LkStr(LkValue(DB(), nullptr,
                                       QStringLiteral("select first 1 m.barcode from in_invoices_marks m where m.id_in_invoices_rows = :b "
                                                      "and not exists (select 1 from out_invoices_marks o where o.barcode = m.barcode) "
                                                      "order by m.id"),
                                       {{QStringLiteral("b"), Variant(nurofen)}}));
    ASSERT_FALSE(mark.isEmpty());
    struct Sale {
        int64_t Batch;
        TRational Quantity;
        QString Mark;
    };
    // Card says who pays first and Paid how much, and the division finds what goes to the other
    // way. For 64,90 + 27,90 = 92,80 with 51,92 by card, 40,88 remain: the pack of 27,90 and
    // 12,98, which is a fifth of 64,90. The card keeps the other 4/5, again 51,92.
    const struct {
        const char* What;
        std::vector<Sale> Sales;
        bool Card;         // paid by card, the rest in cash; else the reverse
        // When the rest cannot be split off exactly, the paid part grows. Of 690 + 139 = 829 with
        // 500 paid, 329 remain, but only the item for 139 can move, so the question offers 690 and
        // 139.
        double Paid;
        // In the case where nothing can move, the value has no effect: the receipt has one item
        // that cannot be divided, and it is refused without a question.
        bool Agree;        // the answer to a rest that cannot divide
        const char* Question;  // part of it, "" when none is asked
        const char* Error;     // the refusal, "" when saved
        // Marks are part of the row's text. The marked pack of 249 goes whole into the cash part
        // although 200 were offered, because its one mark cannot belong to two documents.
        QStringList Rows;      // saved
        const char* Register;  // rows and payments of the receipts
        const char* Terminal;  // the terminal's payments
    } cases[] = {
        {"the thermometer stays whole with the card part",
         {{thermometer, 1, {}}, {cream, 1, {}}}, true, 500, true, "картой - 690,00, наличными - 139,00", "",
         {"CASH 1 0401001 1", "CASHCARD 2 0301003 1"},
         "1 x 690,00 = 690,00|ИТОГ: 690,00|БЕЗНАЛИЧНЫМИ: 690,00|1 x 139,00 = 139,00|ИТОГ: 139,00|НАЛИЧНЫМИ: 139,00|СДАЧА: 0,00",
         "ОПЛАТА 690,00"},
        {"the cashier keeps the receipt whole",
         {{thermometer, 1, {}}, {cream, 1, {}}}, true, 500, false, "картой - 690,00, наличными - 139,00",
         "Чек не разделен: укажите сумму оплаты 690,00 или оплатите чек одним способом. Чек остается открытым.", {}, "", ""},
        {"nothing can move",
         {{thermometer, 1, {}}}, true, 500, true, "",
         "Чек не разделен: на остаток 190,00 нельзя отделить ни одну позицию (товары продаются только целыми упаковками или "
         "разрешенными частями упаковки). Чек остается открытым.", {}, "", ""},
        {"a fifth of a pack goes to the cash part",
         {{ibuprofen, 1, {}}, {analgin, 1, {}}}, true, 51.92, true, "", "",
         {"CASH 1 0101001 1", "CASH 1 0101004 1/5", "CASHCARD 2 0101004 4/5"},
         "4/5 x 64,90 = 51,92|ИТОГ: 51,92|БЕЗНАЛИЧНЫМИ: 51,92|1 x 27,90 = 27,90|1/5 x 64,90 = 12,98|ИТОГ: 40,88|НАЛИЧНЫМИ: 40,88|СДАЧА: 0,00",
         "ОПЛАТА 51,92"},
        {"a half of a pack in cash, the rest by card",
         {{analgin, TRational(3, 2), {}}, {cream, 1, {}}}, false, 13.95, true, "", "",
         {"CASH 1 0101001 1/2", "CASHCARD 2 0101001 1", "CASHCARD 2 0401001 1"},
         "1/2 x 27,90 = 13,95|ИТОГ: 13,95|НАЛИЧНЫМИ: 13,95|СДАЧА: 0,00|1 x 139,00 = 139,00|1 x 27,90 = 27,90|ИТОГ: 166,90|БЕЗНАЛИЧНЫМИ: 166,90",
         "ОПЛАТА 166,90"},
        {"a marked pack moves only whole, with its mark",
         {{nurofen, 1, mark}, {analgin, 2, {}}}, false, 200, true, "наличными - 249,00, картой - 55,80", "",
         {"CASH 1 0101006 1 " + mark, "CASHCARD 2 0101001 2"},
         "1 x 249,00 = 249,00|ИТОГ: 249,00|НАЛИЧНЫМИ: 249,00|СДАЧА: 0,00|2 x 27,90 = 55,80|ИТОГ: 55,80|БЕЗНАЛИЧНЫМИ: 55,80",
         "ОПЛАТА 55,80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(model->GetSessionFileName());
        newModel();
        dialogs.Questions.clear();
        dialogs.AskAnswer = c.Agree;
        std::vector<int64_t> batches;
        for (const Sale& s : c.Sales) {
            addSale(s.Batch, s.Quantity, s.Mark);
            batches.push_back(s.Batch);
        }
        // Called after the rows are in, so that it applies to the whole receipt. Without it the
        // receipt counts as paid in cash.
        if (c.Card)
            payByCard();
        model->PaidSum = Currency::FromDouble(c.Paid);
        // The rest goes to the way that did not pay first: 100 puts it into cash, 101 on the card.
        env.ChooseDivide = [&c](bool, bool, bool) { return c.Card ? 100 : 101; };
        const TCashCloseResult r = CloseCashReceipt(*model, env);
        // An empty text is contained in anything, so this check says nothing when no question is
        // expected. The next line covers that case by asking that the list be empty.
        EXPECT_EQ(dialogs.Questions.join(u'\n').contains(QString::fromUtf8(c.Question)), true) << dialogs.Questions.join(u'\n').toStdString();
        EXPECT_EQ(dialogs.Questions.isEmpty(), !*c.Question);
        EXPECT_EQ(r.Error, QString::fromUtf8(c.Error));
        // A refused receipt has no invoices, so its list of rows is empty, as the refused cases
        // expect.
        EXPECT_EQ(savedRows(r.Invoices), c.Rows);
        EXPECT_EQ(stockOff(batches), QStringList());
        EXPECT_EQ(registerLines(paper("virtual_register.txt")), QString::fromUtf8(c.Register));
        // Read in refused cases too: an empty text proves that the terminal was not asked for
        // money. Reading also removes the file, so the next case starts without it.
        const QString terminal = paper("virtual_card_terminal.txt");
        QStringList payments;
        for (const QString& l : terminal.split(u'|'))
            if (l.startsWith(QStringLiteral("ОПЛАТА")))
                payments << l;
        EXPECT_EQ(payments.join(u'|'), QString::fromUtf8(c.Terminal)) << terminal.toStdString();
        if (!*c.Error)
            continue;
        // Refused: the receipt stays as it was, nothing divided.
        EXPECT_EQ(model->TaThis.RecordCount(), int(c.Sales.size()));
        // addSale leaves the reason empty and the division is what fills it in. A reason found
        // after a refusal would mean that part of the division had stayed in the receipt.
        for (model->TaThis.First(); !model->TaThis.Eof(); model->TaThis.Next())
            EXPECT_TRUE(model->TaThis.FieldByName(QStringLiteral("ID_DOC_REASONS"))->IsNull());
    }
}
