// The incoming invoice on the demo shop: opening, adding a row and saving it
// with the balances that follow, the header lock of another workstation, the
// return invoice made by a script, and the save's refusals and mends.
#include "core/ClientDataSet.h"
#include "docs_in/dbtests/InInvoiceDbFixture.h"
#include "scripting/Script.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using docs_in_Demo = InInvoiceDemoTest;

int64_t FirstInvoice() { return 0; }

// Opens demo invoice № 1.
std::unique_ptr<TInInvoiceDoc> OpenFirst(docs_in_Demo* t, std::unique_ptr<TInInvoiceDoc> d, int64_t id)
{
    (void)t;
    // The expectation is not fatal, so the document comes back even when opening fails, and a
    // caller that goes on to read rows has to check TaThis.Active() itself. Ownership passes in
    // with the pointer and returns to the caller.
    EXPECT_TRUE(d->OpenInvoice(0, id));
    return d;
}

// Puts one posted row into the window only; the database sees it when SaveInvoice runs. The cursor
// is left on the new row, which callers use to add marks or set further fields.
void AddRow(TInInvoiceDoc& d, int64_t goods, int qty, const QString& seria, double price, double priceOut)
{
    d.AppendRow();
    // The goods come first and the other fields after, so the caller's quantity, batch and prices
    // are the last values written before PostRow.
    d.SetGoods(goods);
    // The amount is a fraction, QUANTITY over QUANTITY_DNMR. With the denominator fixed at 1 here,
    // a qty of 10 means ten whole packs; half a pack would be 1 over 2.
    d.TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(qty);
    d.TaThis.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(1);
    d.TaThis.FieldByName(QStringLiteral("SERIA"))->SetAsString(seria);
    d.TaThis.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(price));
    d.TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromDouble(priceOut));
    d.TaThis.FieldByName(QStringLiteral("NDS"))->SetAsInteger(10);
    d.TaThis.FieldByName(QStringLiteral("NDS_OUT"))->SetAsInteger(10);
    d.PostRow();
}

TEST_F(docs_in_Demo, InvoiceOneTakesTenNoShpaAndTheBalanceRises)
{
    const int64_t inv = Id(QStringLiteral("select id from in_invoices where number_doc = 1 order by id"));
    const int64_t noshpa = Goods("0103001");
    // A zero id means the lookup found nothing, so the test stops here instead of working on a
    // document or goods that do not exist.
    ASSERT_TRUE(inv && noshpa);
    // Stock is compared as a difference from this reading, so the test does not depend on how much
    // the demo shop already holds. TRational keeps the comparison exact for split packs too.
    const TRational before = Balance(noshpa);
    auto d = OpenFirst(this, NewDoc(), inv);
    ASSERT_TRUE(d->TaThis.Active());
    // The seven stored rows plus the one added below give the eight that the isql query has to
    // count.
    EXPECT_EQ(d->TaThis.RecordCount(), 7);
    EXPECT_EQ(d->FActiveID, inv);
    AddRow(*d, noshpa, 10, QStringLiteral("NS-2026-01"), 150, 210);
    // AddRow never writes NAME, so a correct name here shows that it was filled in from the goods
    // id.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Но-шпа табл. 40мг №24"));
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    EXPECT_EQ(Balance(noshpa) - before, TRational(10));
    // The window keeps the new ids; the batch is owned by its row.
    ASSERT_TRUE(d->TaThis.Locate(QStringLiteral("SERIA"), Variant(QStringLiteral("NS-2026-01"))));
    // A row that has not been saved carries 0 in both fields, so non-zero values prove that the
    // save wrote the new keys back into the open window.
    const int64_t row = d->TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const int64_t card = d->TaThis.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt();
    ASSERT_TRUE(row && card);
    // The link runs both ways: the row points to its batch through ID_CARDS, and the batch points
    // back to the row that brought it in.
    EXPECT_EQ(Id(QStringLiteral("select id_in_invoices_rows from cards where id = ?"), Variant(card)), row);
    EXPECT_EQ(Value(QStringLiteral("select seria from cards where id = ?"), Variant(card)).ToString(), QStringLiteral("NS-2026-01"));
    EXPECT_EQ(Id(QStringLiteral("select doc_status from in_invoices where id = ?"), Variant(inv)), 1);

    // isql-fb reads what the triggers keep: the header totals match the document's rows.
    Currency sum, sumOut;
    // The loop leaves the cursor at the end of the dataset, which is why the id and the batch of
    // the new row were read before it. The sums are kept in Currency, so no rounding error builds
    // up before the comparison.
    for (d->TaThis.First(); !d->TaThis.Eof(); d->TaThis.Next()) {
        sum = sum + d->TaThis.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency();
        sumOut = sumOut + d->TaThis.FieldByName(QStringLiteral("SUMMARY_OUT"))->AsCurrency();
    }
    // The first arg replaces every %1 with the invoice id and the second fills %2 with the batch
    // id. The column aliases differ across the three selects because the results are looked up by
    // alias in one joined text.
    const QString out = Isql(QStringLiteral("select count(*) as n_rows, sum(summary_price) as s from in_invoices_rows where id_in_invoices = %1;\n"
                                            "select summary_price as h, summary_price_out as ho from in_invoices where id = %1;\n"
                                            "select seria as sr, id_in_invoices_rows as owner from cards where id = %2;\n")
                                 .arg(inv)
                                 .arg(card));
    // When Isql returns no text, this cross-check is skipped and the test rests on the checks
    // above.
    if (!out.isEmpty()) {
        // Finds the line that starts with the alias and returns the single word after it, so
        // "N_ROWS 8" gives "8". White space must follow the name, which keeps H from matching HO.
        // The aliases are in capitals because Firebird folds unquoted names to upper case. With no
        // match the result is an empty string, which fails the comparisons with text.
        auto num = [&](const char* name) {
            const auto m = QRegularExpression(QStringLiteral("(?m)^%1\\s+(\\S+)$").arg(QString::fromLatin1(name))).match(out);
            return m.hasMatch() ? m.captured(1) : QString();
        };
        EXPECT_EQ(num("N_ROWS"), QStringLiteral("8")) << out.toStdString();
        EXPECT_DOUBLE_EQ(num("H").toDouble(), sum.ToDouble()) << out.toStdString();
        EXPECT_DOUBLE_EQ(num("HO").toDouble(), sumOut.ToDouble()) << out.toStdString();
        EXPECT_EQ(num("SR"), QStringLiteral("NS-2026-01"));
        EXPECT_EQ(num("OWNER").toLongLong(), row);
    }
}

TEST_F(docs_in_Demo, AHeaderLockedElsewhereRefusesTheSaveAndNothingChanges)
{
    const int64_t inv = Id(QStringLiteral("select id from in_invoices where number_doc = 2 order by id"));
    const int64_t goods = Goods("0101001");
    // The row count and the balance are taken before anything is changed; both are compared again
    // after the refused save and after the retry.
    const int64_t rowsBefore = Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(inv));
    const TRational before = Balance(goods);
    auto d = OpenFirst(this, NewDoc(), inv);
    AddRow(*d, goods, 5, QStringLiteral("LOCK-1"), 20, 30);

    auto other = NewConnection();
    // The lock needs a connection and a transaction of its own to act as another user. The query
    // is declared after the transaction and the transaction after the connection, so they are
    // destroyed in the reverse, workable order.
    TFbTransaction tr(nullptr, other.get());
    tr.StartTransaction();
    TFbQuery lock(nullptr, &tr);
    // "With lock" makes Firebird hold the header row for this transaction until it ends. Closing
    // the query does not release it; the Rollback below does.
    lock.SetSQL(QStringLiteral("select id from in_invoices where id = :id with lock"));
    lock.SetParam(0, Variant(inv));
    lock.ExecQuery();
    lock.Close();

    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_TRUE(d->MSGResult().contains(QStringLiteral("заблокирован другим пользователем"))) << d->MSGResult().toStdString();
    // The lock has to go before the retry further down, which saves the same header and would
    // otherwise be refused again.
    tr.Rollback();
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(inv)), rowsBefore);
    EXPECT_EQ(Balance(goods), before);
    // The failed attempt left no ids behind: the row is new again and a retry saves it once.
    d->TaThis.Last();
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 0);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt(), 0);
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    // One more row, not two, and a balance up by 5, not 10: the refused attempt must add nothing
    // to the one that succeeds.
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(inv)), rowsBefore + 1);
    EXPECT_EQ(Balance(goods) - before, TRational(5));
}

TEST_F(docs_in_Demo, AScriptMakesAReturnInvoiceThatKeepsTheSoldBatches)
{
    // The rows of the first demo receipt (till sale).
    const int64_t receipt = Id(QStringLiteral("select min(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons where r.code = 'CASH'"));
    // Declared before the script that is given its address, so it outlives the script.
    TClientDataSet rows;
    // The division turns the stored fraction into one number, so 1 over 2 becomes 0.5. The cast
    // stops Firebird from dividing whole numbers, where 1/2 would be 0, and coalesce reads an
    // empty denominator as 1.
    dm()->ReadQuery(&rows,
                    QStringLiteral("select o.id as ID_ROW, o.price as PRICE, cast(o.quantity as double precision) / "
                                   "coalesce(o.quantity_dnmr, 1) as QTY, c.seria as SERIA_CARD from out_invoices_rows o "
                                   "join in_invoices_rows r on r.id = o.id_in_invoices_rows join cards c on c.id = r.id_cards "
                                   "where o.id_out_invoices = ? order by o.id"),
                    {Variant(receipt)});
    ASSERT_EQ(rows.RecordCount(), 3);
    // What each sold row points to before the return: the incoming row it was sold from, that
    // row's batch, the row owning the batch, and the goods with their stock.
    struct Src { int64_t row, card, owner, goods; TRational balance; };
    QList<Src> src;
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select r.id, r.id_cards, c.id_in_invoices_rows, r.id_goods from out_invoices_rows o join "
                                "in_invoices_rows r on r.id = o.id_in_invoices_rows join cards c on c.id = r.id_cards where "
                                "o.id_out_invoices = :d order by o.id"));
        q.SetParam(0, Variant(receipt));
        q.ExecQuery();
        while (!q.Eof()) {
            // The values follow the order of the select list. The balance starts at 0 and is
            // filled in by the loop below, once this read transaction has been committed.
            src.append({q.FieldValue(0).ToInt64(), q.FieldValue(1).ToInt64(), q.FieldValue(2).ToInt64(), q.FieldValue(3).ToInt64(), TRational(0)});
            q.Next();
        }
        q.Close();
        tr.Commit();
    }
    for (Src& s : src) s.balance = Balance(s.goods);
    const int64_t client = Id(QStringLiteral("select id from orgs where code = 'SUP1'"));
    const int64_t docsBefore = Id(QStringLiteral("select count(*) from in_invoices"));

    TfsScript script;
    script.AddRTTI();
    // The dataset is registered before Compile because the script text refers to it by the name
    // Rows.
    script.AddObject(QStringLiteral("Rows"), &rows);
    // The pairs in the two maps read target=source: QUANTITY=QTY takes the quantity from the
    // query's QTY column. The supplier and storage ids are written into the text as plain numbers.
    script.Lines = QStringLiteral(
                       "begin\n"
                       "  ImportReturnInvoice(%1, %2, Rows, 'ID_ROW=ID_ROW;PRICE=PRICE;QUANTITY=QTY', 'SERIA=SERIA_CARD', true,\n"
                       "    'RETIN', Date, 'В-1');\n"
                       "end.")
                       .arg(client)
                       .arg(Storage())
                       .split(QLatin1Char('\n'));
    ASSERT_TRUE(script.Compile()) << script.ErrorMsg.toStdString();
    script.Execute();
    // Errors raised while the script runs are reported through ErrorMsg, so it is read again after
    // Execute and not only after Compile.
    ASSERT_TRUE(script.ErrorMsg.isEmpty()) << script.ErrorMsg.toStdString();

    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices")), docsBefore + 1);
    // Exactly one document was added just above, so the highest id is taken as the return invoice.
    const int64_t ret = Id(QStringLiteral("select max(id) from in_invoices"));
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(ret)), 3);
    for (const Src& s : src) {
        // The returned row keeps the sold batch; the batch keeps its owner row.
        EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = %1 and id_cards = ?").arg(ret), Variant(s.card)), 1);
        EXPECT_EQ(Id(QStringLiteral("select id_in_invoices_rows from cards where id = ?"), Variant(s.card)), s.owner);
        // The goods were sold from the very row that owns the batch, so the check before this one
        // shows that the return did not take over the ownership.
        EXPECT_EQ(s.owner, s.row);
        // Only a rise is required, because the returned amounts differ from row to row and one of
        // them is just half a pack.
        EXPECT_GT(Balance(s.goods), s.balance);
    }
    // The half-pack of the first receipt comes back as one half.
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ? and quantity = 1 and quantity_dnmr = 2"), Variant(ret)), 1);
    // Each of the three returned rows must also have its record in the join table.
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows_join j join in_invoices_rows r on r.id = j.id_in_invoices_rows where r.id_in_invoices = ?"), Variant(ret)), 3);
}

TEST_F(docs_in_Demo, ImportReturnInvoiceRefusesEachBadInputBeforeSaving)
{
    TClientDataSet rows;
    // The columns carry the names the import looks for when a field has no mapping, so the calls
    // below can pass an empty map. ID_ROW is text, which lets the refusals quote the value as it
    // was given.
    rows.FieldDefs.Add(QStringLiteral("ID_ROW"), ftString, 20);
    rows.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    rows.FieldDefs.Add(QStringLiteral("QUANTITY"), ftFloat);
    rows.CreateDataSet();
    const int64_t client = Id(QStringLiteral("select id from orgs where code = 'SUP1'"));
    const int64_t docsBefore = Id(QStringLiteral("select count(*) from in_invoices"));
    // Runs the import and returns the text of its exception, or an empty string when it does not
    // throw. An import that wrongly succeeds therefore fails the comparison with the expected
    // message.
    auto fails = [&](int64_t from, int64_t to, TDataSet* ds, const QString& fields, const QString& code) {
        try {
            ImportReturnInvoice(from, to, ds, fields, QString(), true, code, 0, QString());
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // The calls follow the order of the checks inside the import: each one mends the input that
    // stopped the call before it, so the next check is reached. The dataset is open but has no
    // records up to the fifth call.
    EXPECT_EQ(fails(0, Storage(), &rows, {}, QStringLiteral("RETIN")), QStringLiteral("Не указан поставщик"));
    EXPECT_EQ(fails(987654, Storage(), &rows, {}, QStringLiteral("RETIN")), QStringLiteral("Не найден в базе поставщик с кодом: 987654"));
    EXPECT_EQ(fails(client, 0, &rows, {}, QStringLiteral("RETIN")), QStringLiteral("Не указан склад получателя"));
    EXPECT_EQ(fails(client, Storage(), nullptr, {}, QStringLiteral("RETIN")), QStringLiteral("Не указан датасет с данными"));
    EXPECT_EQ(fails(client, Storage(), &rows, {}, QStringLiteral("RETIN")), QStringLiteral("Датасет с данными пуст"));
    // One record gets past the check for an empty dataset. Its ID_ROW of "0" is left in place
    // until the checks of the reason code and of the field map have been seen.
    rows.AppendRecord({QStringLiteral("0"), 10.0, 1.0});
    EXPECT_EQ(fails(client, Storage(), &rows, {}, QString()), QStringLiteral("Не указан  код основания возврата"));
    EXPECT_EQ(fails(client, Storage(), &rows, {}, QStringLiteral("NOPE")), QStringLiteral("Не найден в базе код основания возврата: NOPE"));
    // The name on the right of the pair is the dataset's column, so the message names COST and not
    // PRICE.
    EXPECT_EQ(fails(client, Storage(), &rows, QStringLiteral("PRICE=COST"), QStringLiteral("RETIN")), QStringLiteral("Не найдено поле: COST"));
    EXPECT_EQ(fails(client, Storage(), &rows, {}, QStringLiteral("RETIN")), QStringLiteral("Поле ID_ROW имеет недопустимое значение: 0"));
    // A non-zero id passes the check of the value and fails only when the sold row is looked up in
    // the database.
    rows.Edit();
    rows.FieldByName(QStringLiteral("ID_ROW"))->SetAsString(QStringLiteral("99999999"));
    rows.Post();
    EXPECT_EQ(fails(client, Storage(), &rows, {}, QStringLiteral("RETIN")),
              QStringLiteral("Не найдена строка расходной накладной с ID = 99999999"));
    // Closing comes last because the calls above need the record. A closed dataset has a message
    // of its own, different from those for a null and an empty one.
    rows.Close();
    EXPECT_EQ(fails(client, Storage(), &rows, {}, QStringLiteral("RETIN")), QStringLiteral("Датасет с данными не открыт"));
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices")), docsBefore);
}

TEST_F(docs_in_Demo, SavingUnchangedWritesNoRowBatchOrMark)
{
    const int64_t goods = Goods("0102001");
    auto d = NewDoc();
    d->Header.IDOrgs = Id(QStringLiteral("select id from orgs where code = 'SUP2'"));
    d->Header.IDDocReasons = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    d->Header.IDStorage = Storage();
    // With -1 the window starts a new document instead of loading a stored one.
    ASSERT_TRUE(d->OpenInvoice(0, -1));
    AddRow(*d, goods, 3, QStringLiteral("UNCH-1"), 50, 70);
    // The mark belongs to the current row, which is the one AddRow has just posted; the query at
    // the end of the test finds it by that row's id.
    d->AddMark(QStringLiteral("010460123456789021ABC"), QStringLiteral("ABC"), QStringLiteral("BOX1"));
    // Several prices of one batch travel in a single field, separated by semicolons.
    d->TaThis.FieldByName(QStringLiteral("AdvPricesIn"))->SetAsString(QStringLiteral("51;52;53"));
    d->PostRow();
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    // After the first save FActiveID holds the id the new document received.
    const int64_t id = d->FActiveID;
    ASSERT_TRUE(id);
    // Adds up the record counts of three log tables, so a logged write to a row, a batch or a mark
    // raises the figure. In Firebird rdb$database has exactly one record, which makes the select
    // return one number.
    auto logs = [] {
        return Id(QStringLiteral("select (select count(*) from in_invoices_rows_logs) + (select count(*) from cards_logs) + "
                                 "(select count(*) from in_invoices_marks_logs) from rdb$database"));
    };
    // Read after the first save, whose own log records are thus part of the starting figure; the
    // second save must add none.
    const int64_t before = logs();
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    EXPECT_EQ(logs(), before);
    EXPECT_EQ(Id(QStringLiteral("select doc_status from in_invoices where id = ?"), Variant(id)), 1);

    // Reopened: the box number changed in the window is stored; three batch prices become one.
    ASSERT_TRUE(d->OpenInvoice(0, id));
    EXPECT_EQ(d->CDSMarks.RecordCount(), 1);
    // Two semicolons stand for three prices, so the list came back from the database whole.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("AdvPricesIn"))->AsString().count(QLatin1Char(';')), 2);
    d->CDSMarks.Edit();
    d->CDSMarks.FieldByName(QStringLiteral("BOXNUMBER"))->SetAsString(QStringLiteral("BOX2"));
    d->CDSMarks.Post();
    d->TaThis.Edit();
    d->TaThis.FieldByName(QStringLiteral("AdvPricesIn"))->SetAsString(QStringLiteral("60"));
    d->PostRow();
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    const int64_t card = d->TaThis.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt();
    // The list has to be the single number 60. If any of 51, 52 or 53 were still stored, it would
    // hold several values joined by semicolons.
    EXPECT_EQ(Value(QStringLiteral("select list(price, ';') from cards_prices_in where id_cards = ?"), Variant(card)).ToDouble(), 60.0);
    EXPECT_EQ(Value(QStringLiteral("select boxnumber from in_invoices_marks where id_in_invoices_rows = ?"),
                    d->TaThis.FieldByName(QStringLiteral("ID"))->Value()).ToString(),
              QStringLiteral("BOX2"));
}

TEST_F(docs_in_Demo, RowsWithoutGoodsOrWithDeletedGoodsRefuseTheWholeSave)
{
    const int64_t docsBefore = Id(QStringLiteral("select count(*) from in_invoices"));
    auto d = NewDoc();
    d->Header.IDOrgs = Id(QStringLiteral("select id from orgs where code = 'SUP2'"));
    d->Header.IDDocReasons = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    d->Header.IDStorage = Storage();
    ASSERT_TRUE(d->OpenInvoice(0, -1));
    // A new document without rows is refused outright, whereas emptying a stored one is treated as
    // a request to delete it.
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult(), QStringLiteral("Новая накладная пуста, сохранение невозможно!"));
    AddRow(*d, Goods("0101002"), 1, QStringLiteral("G1"), 10, 12);
    // This row gets a quantity but no SetGoods call. It comes after a valid row, so the messages
    // must say row 2, counted from 1, and the valid row must not be saved alone.
    d->AppendRow();
    d->TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(1);
    d->PostRow();
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult(), QStringLiteral("Строка 2: не указан товар, сохранение невозможно"));
    d->TaThis.Last();
    d->TaThis.Edit();
    // The id is written straight into the field, past SetGoods, to get a code into the row that no
    // goods have.
    d->TaThis.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(77777777);
    d->PostRow();
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult(), QStringLiteral("Строка 2: товар с кодом 77777777 не найден в базе, сохранение невозможно"));
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices")), docsBefore);
    // The user's alert carries a heading in front of the reason, while MSGResult holds the reason
    // alone.
    EXPECT_TRUE(prompt.Alerts.last().startsWith(QStringLiteral("Ошибка при сохранении накладной")));
}

TEST_F(docs_in_Demo, ADeletedRowWhoseBatchWasSoldStopsTheSaveNamingTheGoods)
{
    // Demo invoice № 1's first row was sold at the till.
    const int64_t inv = Id(QStringLiteral("select id from in_invoices where number_doc = 1 order by id"));
    auto d = OpenFirst(this, NewDoc(), inv);
    // The lowest incoming row id that any sale refers to. The Locate below stops the test if that
    // row is not in this invoice.
    const int64_t sold = Id(QStringLiteral("select min(id_in_invoices_rows) from out_invoices_rows"));
    ASSERT_TRUE(d->TaThis.Locate(QStringLiteral("ID"), Variant(sold)));
    // The name is read before the deletion, since afterwards the row is no longer in the window to
    // be asked.
    const QString name = d->TaThis.FieldByName(QStringLiteral("NAME"))->AsString();
    d->DeleteRow();
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_TRUE(d->MSGResult().contains(name)) << d->MSGResult().toStdString();
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id = ?"), Variant(sold)), 1);
    EXPECT_EQ(Id(QStringLiteral("select doc_status from in_invoices where id = ?"), Variant(inv)), 1);
    // Emptied, the invoice is not deleted either.
    while (!d->TaThis.IsEmpty()) d->DeleteRow();
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_TRUE(d->MSGResult().startsWith(QStringLiteral("Ошибка при удалении накладной: "))) << d->MSGResult().toStdString();
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices where id = ?"), Variant(inv)), 1);
}

TEST_F(docs_in_Demo, TheOldDateRightCoversTheStoredDateToo)
{
    // The rights are set before the document is opened; lacking the right to edit old documents
    // does not prevent opening one, only saving it.
    admin = false;
    denied << QStringLiteral("OPER:IN_INVOICES:EDIT:OLD_DATE");
    const int64_t inv = Id(QStringLiteral("select id from in_invoices where number_doc = 3 order by id"));
    auto d = OpenFirst(this, NewDoc(), inv);
    // Moving a document of ten days ago to today needs the right as well.
    d->Header.DateDoc = std::floor(Now());
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult(), QStringLiteral("Ограничение доступа к старым документам"));
    // With both rights denied the message changes to the general one, so the right to edit at all
    // is checked before the right to old dates.
    denied << QStringLiteral("OPER:IN_INVOICES:EDIT");
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult(), QStringLiteral("У данного пользователя нет доступа к данной операции"));
}

TEST_F(docs_in_Demo, QuestionsAreAskedAndNoDialogAnswersNo)
{
    // The question about zero prices is asked only with this setting on. The last line of the test
    // turns it off again so that later tests are not stopped by it.
    dm()->FIni()->WriteBool(QStringLiteral("common"), QStringLiteral("ConfirmNullPricesInInvoice"), true);
    auto d = NewDoc();
    d->Header.IDOrgs = Id(QStringLiteral("select id from orgs where code = 'SUP2'"));
    d->Header.IDDocReasons = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    d->Header.IDStorage = Storage();
    ASSERT_TRUE(d->OpenInvoice(0, -1));
    // The outgoing price of 0 is what triggers the question.
    AddRow(*d, Goods("0101004"), 2, QStringLiteral("Q1"), 10, 0);
    EXPECT_FALSE(d->SaveInvoice());
    // No answer has been queued yet, and that counts as a no. The question states the number of
    // such rows, while the result message leaves it out.
    EXPECT_EQ(prompt.Questions.value(0), QStringLiteral("Некоторые товары имеют нулевую отпускную цену. Позиций: 1"));
    EXPECT_EQ(d->MSGResult(), QStringLiteral("Некоторые товары имеют нулевую отпускную цену"));
    d->NoDialog = true;
    // The yes is queued but must not be used while NoDialog is set: the save is refused and the
    // number of questions stays at 1. The same answer is then consumed by the last save, once
    // dialogs are allowed again.
    prompt.Answers = {true};
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(prompt.Questions.size(), 1);
    d->NoDialog = false;
    EXPECT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    dm()->FIni()->WriteBool(QStringLiteral("common"), QStringLiteral("ConfirmNullPricesInInvoice"), false);
}

TEST_F(docs_in_Demo, OpeningAMissingDocumentEndsClosed)
{
    auto d = NewDoc();
    EXPECT_FALSE(d->OpenInvoice(0, 123456789));
    EXPECT_FALSE(d->TaThis.Active());
    // A failed opening leaves neither an open dataset nor an active id, so a later save cannot be
    // aimed at some document by mistake.
    EXPECT_EQ(d->FActiveID, 0);
    EXPECT_EQ(prompt.Alerts.value(0), QStringLiteral("Возникла ошибка при открытии накладной!: Не найдена накладная с ID=123456789"));
}

TEST_F(docs_in_Demo, AWindowOpenedBeforeAnotherWorkstationsSaveIsRefusedAndKeepsItsChanges)
{
    // The test works on a copy of its own, so the saves and the emptied window below do not alter
    // the demo invoice.
    const int64_t inv = CopyInvoice(2);
    ASSERT_NE(inv, 0);
    const int64_t goods = Goods("0101001");
    auto rows = [&] { return Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(inv)); };
    // The column name is joined into the text because SQL takes parameters only for values, not
    // for names.
    auto stored = [&](const char* col) {
        return Value(QStringLiteral("select ") + QString::fromLatin1(col) + QStringLiteral(" from in_invoices where id = ?"), Variant(inv))
            .ToString();
    };
    auto other = NewConnection();
    // Both workstations open the invoice; the second saves first.
    auto a = NewDoc();
    ASSERT_TRUE(a->OpenInvoice(0, inv));
    auto gone = NewDoc();  // another window of the first, to empty and delete the invoice
    ASSERT_TRUE(gone->OpenInvoice(0, inv));
    // All three windows read the invoice before anyone saves it, so the first save makes the other
    // two out of date.
    auto b = NewDoc(other.get());
    ASSERT_TRUE(b->OpenInvoice(0, inv));
    b->Header.NumberDocOrgs = QStringLiteral("КТ-90114_ws2");
    ASSERT_TRUE(b->SaveInvoice()) << b->MSGResult().toStdString();
    const int64_t rowsB = rows();

    a->Header.NumberDocOrgs = QStringLiteral("КТ-90114_ws1");
    AddRow(*a, goods, 3, QStringLiteral("WS1"), 20, 30);
    EXPECT_FALSE(a->SaveInvoice());
    // The expected text stops before the date, and the id and the time of the last save are
    // matched separately, so the test does not depend on the exact moment.
    const QString expected = QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: приходная накладная № ") +
                             a->Header.NumberDoc + QStringLiteral(" от ");
    EXPECT_TRUE(a->MSGResult().startsWith(expected)) << a->MSGResult().toStdString();
    EXPECT_TRUE(a->MSGResult().contains(QStringLiteral("(ID = ") + QString::number(inv) + QStringLiteral("), последнее сохранение: ")))
        << a->MSGResult().toStdString();
    EXPECT_TRUE(prompt.Alerts.last().startsWith(QStringLiteral("Ошибка при сохранении накладной: Документ изменён")))
        << prompt.Alerts.last().toStdString();
    // The second workstation's save stands; the first one's window is as it was.
    EXPECT_EQ(stored("number_doc_orgs"), QStringLiteral("КТ-90114_ws2"));
    EXPECT_EQ(rows(), rowsB);
    EXPECT_EQ(a->Header.NumberDocOrgs, QStringLiteral("КТ-90114_ws1"));
    // The refused row is still in the window, one more than the database holds, and its id is
    // still 0.
    EXPECT_EQ(a->TaThis.RecordCount(), rowsB + 1);
    a->TaThis.Last();
    EXPECT_EQ(a->TaThis.FieldByName(QStringLiteral("SERIA"))->AsString(), QStringLiteral("WS1"));
    EXPECT_EQ(a->TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 0);
    EXPECT_EQ(a->FActiveID, inv);

    // Emptied in a window that read it before that save, it is not deleted.
    while (!gone->TaThis.IsEmpty()) gone->DeleteRow();
    EXPECT_FALSE(gone->SaveInvoice());
    EXPECT_TRUE(gone->MSGResult().contains(QStringLiteral("Документ изменён на другом рабочем месте"))) << gone->MSGResult().toStdString();
    EXPECT_EQ(rows(), rowsB);

    // Read again, the first saves, and saves again: its own save is no other's.
    ASSERT_TRUE(a->OpenInvoice(0, inv));
    a->Header.InfoOrg = QStringLiteral("первое");
    ASSERT_TRUE(a->SaveInvoice()) << a->MSGResult().toStdString();
    a->Header.InfoOrg = QStringLiteral("второе");
    AddRow(*a, goods, 2, QStringLiteral("WS1-2"), 20, 30);
    // There is no reopening between the two saves: the first must refresh what the window knows of
    // the stored version, or the second would be refused as another's change.
    ASSERT_TRUE(a->SaveInvoice()) << a->MSGResult().toStdString();
    EXPECT_EQ(stored("info_org"), QStringLiteral("второе"));
    // The number entered at the other workstation survives, because this window had read it before
    // saving its own header.
    EXPECT_EQ(stored("number_doc_orgs"), QStringLiteral("КТ-90114_ws2"));
    EXPECT_EQ(rows(), rowsB + 1);
    // Now the second workstation's window is the older one.
    b->Header.InfoOrg = QStringLiteral("третье");
    EXPECT_FALSE(b->SaveInvoice());
    EXPECT_EQ(stored("info_org"), QStringLiteral("второе"));
}

}  // namespace
