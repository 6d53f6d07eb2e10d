// The outgoing invoice model on a database: opening the demo shop's
// wholesale sale, saving changes, new documents, marks, the lock held by
// another workstation, a save refused or failed half-way, and deleting.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/Exceptions.h"
#include "db/demo/DemoData.h"
#include "datamodule/Balances.h"
#include "docs_common/ContractPrices.h"
#include "cash/CashModel.h"
#include "docs_out/OutInvoiceDocument.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {
// The markup as the rows show it: to two decimals, 100 without a supplier's price.
double GetPercentOf(Currency Price, Currency Sup)
{
    // The supplier's price is tested for zero before the division. The factor 10000 with the later
    // division by 100 keeps two decimals of a percent: 7.70 over 7.00 gives 0.1, then 1000, then
    // 10.0.
    return Sup == Currency() ? 100.0 : std::round((Price.ToDouble() / Sup.ToDouble() - 1) * 10000) / 100;
}
}  // namespace

// GoogleTest builds a new fixture object for each test, so the lists of questions, alerts and
// scripts start empty, while the database and its settings are shared by the whole suite. That is
// why tests that switch a setting or add reference rows put them back at their end.
class OutInvoiceDbTest : public DocsDmTest {
public:
    // Runs once before the first test of the suite. It hides the base class's static method of the
    // same name, so the base has to be called by hand, and first, because the demo shop is filled
    // into the database behind DB().
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
    }

protected:
    // For queries that give one whole number, a count or a key. Callers that look up a key which
    // may be missing compare the result with 0.
    static int64_t value(const QString& sql, const TVariantDynArray& v = {})
    {
        return DM()->Statements().QueryValue(sql, v).ToInt64();
    }
    // The demo wholesale sale (number 3).
    static int64_t wholesale() { return value(QStringLiteral("select id from out_invoices where number_doc = 3")); }
    // The n-th batch by key, counted from 1: batch(2) asks for "rows 2 to 2". The numbering stays
    // the same between tests as long as no test adds or deletes incoming rows.
    static int64_t batch(int n)
    {
        return value(QStringLiteral("select id from in_invoices_rows order by id rows ") + QString::number(n) +
                     QStringLiteral(" to ") + QString::number(n));
    }
    // Builds a document whose host callbacks are fakes that write to or read from this fixture.
    // They capture the fixture itself, so the document must not outlive it. The answer to
    // questions is fixed for the life of the document: a test that needs a refusal makes it with
    // false.
    std::unique_ptr<TOutInvoiceDocument> doc(bool yes = true)
    {
        TOutInvoiceHost h;
        h.Ask = [this, yes](const QString& q) { questions << q; return yes; };
        // The list is read at the moment of the call, so a test can take a right away and give it
        // back while the document stays open.
        h.HasRight = [this](const QString& k) { return !deniedRights.contains(k); };
        h.IsAdmin = [] { return true; };
        h.Alert = [this](const QString& t, const QString&) { alerts << t; };
        // Each run is noted as "command:key". The returned text is the script's error, and an
        // empty one stands for success.
        h.RunAfterSave = [this](const QString& command, int64_t id, bool) {
            scripts << command + QLatin1Char(':') + QString::number(id);
            return scriptError;
        };
        // An empty list of choices plays the user who cancels the picker; otherwise the prepared
        // choices are handed over as they are.
        h.PickBatch = [this](int64_t, int64_t, QList<TBatchChoice>& c) {
            c = picked;
            return !picked.isEmpty();
        };
        return std::make_unique<TOutInvoiceDocument>(DM(), h);
    }
    // A new invoice of the demo shop's wholesale sale: storage, reason and buyer set.
    std::unique_ptr<TOutInvoiceDocument> newDoc(bool yes = true)
    {
        // Storage and reason are set before the opening with key -1, which asks for a new
        // document; the buyer is set after it, and only if it succeeded. The document is returned
        // in both cases, so callers check IsOpened() or the result of their first call.
        auto d = doc(yes);
        d->Header.IdStorage = value(QStringLiteral("select id from orgs where code = 'ST1'"));
        d->Header.IdDocReasons = value(QStringLiteral("select id from doc_reasons where code = 'OUT'"));
        if (d->OpenInvoice(0, -1)) d->Header.IdOrgs = value(QStringLiteral("select id from orgs where code = 'CL1'"));
        return d;
    }
    // The first two collect what the document said and are cleared by a test that counts from a
    // certain point. The third is an input: rights named in it are refused.
    QStringList questions, alerts, deniedRights;
    QList<TBatchChoice> picked;  // what the fake batch picker chooses
    QStringList scripts;         // after-save commands run
    QString scriptError;
};

// Reads the demo sale and checks it against the database, then types quantities into the open
// document without saving, so the stored sale stays as it was for the other tests.
TEST_F(OutInvoiceDbTest, OpensTheWholesaleSaleWithLookupsSumsAndBalances)
{
    auto d = doc();
    QString err;
    ASSERT_TRUE(d->OpenInvoice(0, wholesale(), &err)) << err.toStdString();
    EXPECT_EQ(d->ActiveID(), wholesale());
    EXPECT_EQ(d->Header.NumberDoc, QStringLiteral("3"));
    EXPECT_NE(d->Header.IdOrgs, 0);
    ASSERT_EQ(d->TaThis.RecordCount(), 3);
    // Loading the rows and filling their lookup and balance fields must not count as an edit, or
    // closing an untouched window would look like losing changes.
    EXPECT_FALSE(d->DocIsChanged);
    Currency total;
    for (d->TaThis.First(); !d->TaThis.Eof(); d->TaThis.Next()) {
        EXPECT_FALSE(d->TaThis.FieldByName(QStringLiteral("NAME"))->AsString().isEmpty());
        EXPECT_NE(d->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency());
        EXPECT_FALSE(d->TaThis.FieldByName(QStringLiteral("BALANCE_STRING"))->AsString().isEmpty());
        // Shipped and unchanged: the future balance equals the present one.
        EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("BALANCE_FUTURE"))->AsLargeInt(),
                  d->TaThis.FieldByName(QStringLiteral("BALANCE"))->AsLargeInt());
        total += d->TaThis.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency();
    }
    // The same sum is reached in three ways: added up over the loaded rows, stored in the header,
    // and counted by Totals(). A difference tells whether loading or totalling is at fault.
    EXPECT_EQ(total, DM()->Statements().QueryValue(QStringLiteral("select summary_price from out_invoices where id = :id"),
                                                   {Variant(wholesale())}).ToCurrency());
    EXPECT_EQ(d->Totals().Summary, total);

    // Raising a row's quantity lowers its future balance by the difference.
    d->TaThis.First();
    const int64_t before = d->TaThis.FieldByName(QStringLiteral("BALANCE_FUTURE"))->AsLargeInt();
    const int64_t q = d->TaThis.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt();
    // The stored quantity has already left the present balance, so just the added part counts:
    // with 10 stored and 12 typed the future balance falls by 2, not by 12.
    d->SetQuantityText(QString::number(q + 2));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("BALANCE_FUTURE"))->AsLargeInt(), before - 2);
    EXPECT_TRUE(d->DocIsChanged);
    // Unreadable text clears the quantity.
    d->SetQuantityText(QStringLiteral("много"));
    // The text is not a number, so the quantity becomes 0 and the row's sum follows it to zero
    // instead of keeping the sum of the former quantity.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 0);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency(), Currency());
}

// Opens the same sale with the search for rejected series off and on, then checks that a save
// stops when the user answers no to the remark.
TEST_F(OutInvoiceDbTest, OpeningMarksRowsOfRejectedSeries)
{
    // A rejected series with the barcode and series of the sale's first batch.
    const QString first = QStringLiteral("(select first 1 a.id_in_invoices_rows from out_invoices_rows a where a.id_out_invoices = %1 order by a.id)")
                              .arg(wholesale());
    // Series and bar code are copied from the card of the first row's batch, so the match holds
    // whatever the demo data contain. The subquery orders by the row's key to pick the row that
    // the test then expects first in the table.
    Exec(QStringLiteral("insert into bad_series (id, name, seria, barcode) select 9001, 'Брак', c.seria, c.barcode "
                        "from in_invoices_rows r join cards c on c.id = r.id_cards where r.id = ") + first);
    auto d = doc();
    ASSERT_TRUE(d->OpenInvoice(0, wholesale()));
    d->TaThis.First();
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID_BS"))->AsLargeInt(), 0);  // the search is off
    DM()->Ini()->WriteString(QStringLiteral("badseries"), QStringLiteral("autoscanbadseries"), QStringLiteral("1"));
    // The marks on the rows come from the opening, so the document has to be opened again after
    // the setting is switched on.
    ASSERT_TRUE(d->OpenInvoice(0, wholesale()));
    d->TaThis.First();
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID_BS"))->AsLargeInt(), 9001);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("TYPE_BS"))->AsInteger(), 7);  // by barcode and series
    d->TaThis.Next();
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID_BS"))->AsLargeInt(), 0);
    // A save asks about them when the shop wants it; refused here.
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("ConfirmBadSeriaInInvoice"), QStringLiteral("1"));
    // A document whose host answers no, so that a question asked by the save turns into a refusal.
    auto no = doc(false);
    ASSERT_TRUE(no->OpenInvoice(0, wholesale()));
    // Nothing was edited here, so the flag is set by hand to give the save something to do.
    no->DocIsChanged = true;
    EXPECT_FALSE(no->SaveInvoice());
    // One position is counted because just the first row's batch matches the rejected series; the
    // row after it was seen above with key 0.
    EXPECT_EQ(no->MSGResult, QStringLiteral("Некоторые товары имеют замечания по забраковке. Позиций: 1"));
    // Both settings and the rejected series are shared with the tests that follow, so they go back
    // to off and the row is deleted.
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("ConfirmBadSeriaInInvoice"), QStringLiteral("0"));
    DM()->Ini()->WriteString(QStringLiteral("badseries"), QStringLiteral("autoscanbadseries"), QStringLiteral("0"));
    Exec(QStringLiteral("delete from bad_series where id = 9001"));
}

TEST_F(OutInvoiceDbTest, UnknownKeyLeavesNoDocument)
{
    auto d = doc();
    // A real sale is opened first. The failed opening below must also drop it: a window still
    // holding the old rows after an error could save them under a wrong impression.
    ASSERT_TRUE(d->OpenInvoice(0, wholesale()));
    QString err;
    EXPECT_FALSE(d->OpenInvoice(0, 987654321, &err));
    EXPECT_EQ(err, QStringLiteral("Не найдена накладная с ID=987654321"));
    EXPECT_FALSE(d->IsOpened());
    EXPECT_EQ(d->ActiveID(), 0);
    // With no table open the save refuses with a text of its own, without touching the database's
    // documents.
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult, QStringLiteral("Таблица в накладной не открыта"));
    // A stop from the wait window ends the opening the same way.
    QStringList stages;
    // The callback gets the name of the stage about to run, and returning false stops the opening.
    // Here the header passes and the second stage is refused.
    EXPECT_FALSE(d->OpenInvoice(0, wholesale(), &err, [&](const QString& stage, int) {
        stages << stage;
        return stage != QStringLiteral("Состав");
    }));
    // Exactly two names: the opening reported nothing more after the callback said no.
    EXPECT_EQ(stages, (QStringList{QStringLiteral("Шапка"), QStringLiteral("Состав")}));
    EXPECT_EQ(err, QStringLiteral("Операция прервана пользователем"));
    EXPECT_FALSE(d->IsOpened());
}

// Follows one save from the open document to the stored rows, seen through another connection and
// through Firebird's own command line tool, then saves the same window several times more.
TEST_F(OutInvoiceDbTest, SavesAChangedHeaderAndPriceAsFixedPoint)
{
    auto d = doc();
    ASSERT_TRUE(d->OpenInvoice(0, wholesale()));
    // The sale is shared by the suite and may have been logged already, so the log is compared
    // with this count and not with zero.
    const int64_t logsBefore = value(QStringLiteral("select count(*) from out_invoices_logs where old_id = :id"), {Variant(wholesale())});
    d->Header.PayDeadline = Date() + 14;
    d->TaThis.First();
    const int64_t row = d->TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // FromRaw counts in ten-thousandths, so 1234567 is 123.4567. Four decimals that differ show a
    // price which passed through a rounding to kopecks or through a floating point number.
    d->SetPrice(Currency::FromRaw(1234567));  // 123.4567
    d->DocIsChanged = true;
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    EXPECT_FALSE(d->DocIsChanged);

    // Another attachment reads what was written.
    auto other = NewConnection();
    // A transaction on a second connection sees committed data alone, so what it reads proves that
    // the save was committed and not just visible inside its own transaction.
    TFbTransaction tr(nullptr, other.get());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // The fields are read below by position: 0 the deadline, 1 the status, 2 the price, 3 the
    // row's sum, 4 the quantity, 5 the VAT sum, 6 the VAT rate. A column added in the middle
    // shifts the indexes.
    q.SetSQL(QStringLiteral("select h.pay_deadline, h.doc_status, r.price, r.summary_price, r.quantity, r.summary_nds, r.nds "
                            "from out_invoices h join out_invoices_rows r on r.id_out_invoices = h.id where r.id = :r"));
    q.SetParamByName(QStringLiteral("r"), Variant(row));
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    // DateOf on both sides drops the time of day, so the comparison is between calendar days.
    EXPECT_EQ(DateOf(q.FieldValue(0).ToDateTime()), DateOf(Date() + 14));
    EXPECT_EQ(q.FieldValue(1).ToInt(), 1);
    EXPECT_EQ(q.FieldValue(2).ToCurrency(), Currency::FromRaw(1234567));
    // The expected sums are counted from the stored quantity and rate, because both come from the
    // demo sale and are not set by this test.
    const TOutRowSums s = OutRowSums(Currency::FromRaw(1234567), TRational(q.FieldValue(4).ToInt64(), 1), q.FieldValue(6).ToInt());
    EXPECT_EQ(q.FieldValue(3).ToCurrency(), s.Summary);
    EXPECT_EQ(q.FieldValue(5).ToCurrency(), s.SummaryNDS);
    q.Close();
    tr.Commit();
    // The stored document's save is logged; the status passed 2 and came back to 1.
    EXPECT_GT(value(QStringLiteral("select count(*) from out_invoices_logs where old_id = :id"), {Variant(wholesale())}), logsBefore);
    EXPECT_GT(value(QStringLiteral("select count(*) from out_invoices_logs where old_id = :id and doc_status = 2"),
                    {Variant(wholesale())}), 0);

    // isql-fb, which nobody here wrote, reads the same (when it may attach
    // beside this process: on a server, or where the embedded engine shares the file).
    {
        TTestProcess isql;
        QStringList args = {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8")};
        if (TestServer::Enabled())
            args << QStringLiteral("-u") << TestServer::User() << QStringLiteral("-p") << TestServer::Password();
        else
            args << QStringLiteral("-u") << QStringLiteral("SYSDBA");
        args << Database()->ConnectString();
        isql.start(QStringLiteral("isql-fb"), args);
        // When the program is not installed it does not start, and this part of the test is
        // skipped without a failure.
        if (isql.waitForStarted(kTestEventWaitMs)) {
            // "set list on" makes isql print the value beside its column name, without a table
            // layout; the price is then looked for as text in the output.
            isql.write(QStringLiteral("set list on; select price from out_invoices_rows where id = %1;\n").arg(row).toUtf8());
            // Closing the input tells isql that no more commands follow, so it ends by itself.
            // Left open, the program would wait for more input and the next line would wait out
            // its full time.
            isql.closeWriteChannel();
            isql.waitForFinished(kTestEventWaitMs);
            const QString out = QString::fromUtf8(isql.readAllStandardOutput());
            const QString errors = QString::fromUtf8(isql.readAllStandardError());
            // Text on the error channel is taken as a failed attachment, which is printed but does
            // not fail the test; the price is checked when that channel stayed empty.
            if (errors.isEmpty())
                EXPECT_NE(out.indexOf(QStringLiteral("123.4567")), -1) << out.toStdString();
            else
                std::printf("isql-fb could not attach: %s\n", qPrintable(errors.left(200)));
        }
    }

    // Reopened, the change is there.
    auto again = doc();
    ASSERT_TRUE(again->OpenInvoice(0, wholesale()));
    EXPECT_EQ(DateOf(again->Header.PayDeadline), DateOf(Date() + 14));
    // Saving again from the first window still works: it re-read its stamp.
    // An additional field is inserted, changed and, emptied, deleted.
    Exec(QStringLiteral("insert into out_invoices_adv_names (id, typeid, name, isenabled) values (901, 0, 'Маршрут', 1)"));
    // The value is read by the field's name key and the document's key. It is used after each of
    // the three saves that follow.
    const QString adv = QStringLiteral("select fvalue from out_invoices_adv_values where id_out_invoices_adv_names = 901 and id_out_invoices = :id");
    d->Header.InfoOrg = QStringLiteral("позвонить");
    // The map is keyed by the key of the field's name row, 901, which therefore has to exist in
    // out_invoices_adv_names before the save writes a value for it.
    d->Header.AdvValues[901] = QStringLiteral("север");
    EXPECT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    EXPECT_EQ(DM()->Statements().QueryValue(adv, {Variant(wholesale())}).ToString(), QStringLiteral("север"));
    d->Header.AdvValues[901] = QStringLiteral("юг");
    EXPECT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    EXPECT_EQ(DM()->Statements().QueryValue(adv, {Variant(wholesale())}).ToString(), QStringLiteral("юг"));
    // Taking the key out of the map is how a field is emptied; the save then has to notice that a
    // stored value has no counterpart in the map.
    d->Header.AdvValues.remove(901);
    EXPECT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    EXPECT_TRUE(DM()->Statements().QueryValue(adv, {Variant(wholesale())}).IsEmptyOrNull());
    Exec(QStringLiteral("delete from out_invoices_adv_names where id = 901"));
}

// Takes a new document from its first row to a closed, stored invoice, and checks the row
// arithmetic on the way.
TEST_F(OutInvoiceDbTest, NewDocumentGetsItsKeysAndIsClosedWithoutALog)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    EXPECT_FALSE(d->Header.NumberDoc.isEmpty());
    // TRational(3, 2) is one and a half units, so the sum at a price of 10 is 15. A fraction is
    // kept exactly, where a whole number field would lose the half.
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(3, 2), Currency::FromInt(10)));
    d->SetNDS(20);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency(), Currency::FromInt(15));
    // The VAT is contained in the sum: 15 * 20 / 120 = 2.5, which is 25000 in ten-thousandths.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("SUMMARY_NDS"))->AsCurrency(), Currency::FromRaw(25000));
    d->SetNDS(-100);  // without VAT: no VAT, no division by zero
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("SUMMARY_NDS"))->AsCurrency(), Currency());
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PRICE_WITHOUT_NDS"))->AsCurrency(), Currency::FromInt(10));
    // The goods' own price limit caps the highest sale price; a batch without VAT has its price as the net one.
    d->TaThis.Edit();
    d->TaThis.FieldByName(QStringLiteral("GOODS_MAX_PRICE"))->SetAsCurrency(Currency::FromInt(1));
    d->TaThis.FieldByName(QStringLiteral("NDS_OUT"))->SetAsInteger(-100);
    // The fields are recalculated while the row is still being edited, so the new limit and rate
    // are taken into account and the results are posted together with them.
    d->CalcFields();
    d->TaThis.Post();
    // The limit of 1 is far below what would otherwise be allowed, so this value can only come
    // from the cap.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("MAXPRICE_OUT"))->AsCurrency(), Currency::FromInt(1));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PRICE_OUT_WITHOUT_NDS"))->AsCurrency(),
              d->TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency());
    // Two floating point numbers are compared exactly, which works as long as the document and
    // GetPercentOf round in the same way, to two decimals.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PERCENT"))->AsFloat(),
              GetPercentOf(d->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), d->TaThis.FieldByName(QStringLiteral("PRICE_SUP"))->AsCurrency()));
    // The mark is added before the second batch, while the first row is the current one. The count
    // after the save joins marks to rows, so it also shows that the mark was given a stored row's
    // key.
    d->AddMark(QStringLiteral("0104600000000001215ABC"), QStringLiteral("04600000000001215ABC"), QString(), 0);
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(2), TRational(1), Currency::FromInt(5)));
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    const int64_t id = d->ActiveID();
    ASSERT_NE(id, 0);
    EXPECT_EQ(value(QStringLiteral("select doc_status from out_invoices where id = :id"), {Variant(id)}), 1);
    // Saving also fills the document's time, which nothing in this test sets.
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices where id = :id and time_doc is not null"), {Variant(id)}), 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = :id"), {Variant(id)}), 2);
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices_marks m join out_invoices_rows r on r.id = m.id_out_invoices_rows "
                                   "where r.id_out_invoices = :id and m.sent_type is null"), {Variant(id)}), 1);
    // The first closing of a new document leaves no log row.
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices_logs where old_id = :id"), {Variant(id)}), 0);
    // The rows and marks hold their keys now.
    for (d->TaThis.First(); !d->TaThis.Eof(); d->TaThis.Next())
        EXPECT_NE(d->TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 0);
    // A key of 0 means "not stored yet". Had it stayed 0 after the save, the next save of this
    // window would have taken the stored mark for a new one.
    d->CDSMarks.First();
    EXPECT_NE(d->CDSMarks.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 0);

    // The after-save script runs with the key; its failure leaves the save done, with a remark.
    DM()->Ini()->WriteString(QStringLiteral("outinvoice"), QStringLiteral("ScriptAfterSave"), QStringLiteral("after.pas"));
    scriptError = QStringLiteral("нет файла");
    // A change of the header, so that the second save has something to write.
    d->Header.InfoStorage = QStringLiteral("полка 3");
    EXPECT_TRUE(d->SaveInvoice());
    // One entry, although the document was saved twice: the first save came before the setting
    // named a script.
    EXPECT_EQ(scripts, QStringList{QStringLiteral("after.pas:") + QString::number(id)});
    EXPECT_EQ(d->MSGResult, QStringLiteral("Ошибка исполнения скрипта, запускаемого после сохранения накладной: нет файла"));
    // The setting is shared with the other tests, whose saves must not run a script.
    DM()->Ini()->WriteString(QStringLiteral("outinvoice"), QStringLiteral("ScriptAfterSave"), QString());
    scriptError.clear();
}

// Two windows and one outside insert work on the marks of the same row. The rule under test is
// that a save deletes the marks removed in its own window and leaves alone those it has not read.
TEST_F(OutInvoiceDbTest, MarksAddedElsewhereSurviveAndDeletedOnesGo)
{
    auto d = doc();
    ASSERT_TRUE(d->OpenInvoice(0, wholesale()));
    d->TaThis.First();
    d->AddMark(QStringLiteral("MARK-A"), QStringLiteral("SGTIN-A"), QString(), 1);
    d->AddMark(QStringLiteral("MARK-B"), QStringLiteral("SGTIN-B"), QString(), 1);
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    // The key ties the three views together: the outside insert, the search in the second window
    // and the counts at the end.
    const int64_t row = d->TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt();

    // A second window opens it, and meanwhile a notification adds a mark to the row.
    auto w = doc();
    ASSERT_TRUE(w->OpenInvoice(0, wholesale()));
    // This insert goes past the second window, which was opened before it and so has no such mark
    // in its CDSMarks.
    Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) values (") + QString::number(row) +
         QStringLiteral(", 'MARK-602', 'SGTIN-602')"));
    // The row is made current before its mark is looked up, so that DelMark works on the right row
    // and the right mark.
    ASSERT_TRUE(w->FindRecord(QStringLiteral("ID"), QString::number(row)));
    ASSERT_TRUE(w->CDSMarks.Locate(QStringLiteral("BARCODE"), Variant(QStringLiteral("MARK-A"))));
    w->DelMark();
    w->DocIsChanged = true;
    // The save has to pass: a mark inserted from outside is no reason to refuse, unlike a change
    // of the document's own header row.
    ASSERT_TRUE(w->SaveInvoice()) << w->MSGResult.toStdString();
    const QString marks = QStringLiteral("select count(*) from out_invoices_marks where id_out_invoices_rows = :r and barcode = :b");
    // Three outcomes in turn: the mark deleted here is gone, the one left alone stays, and the one
    // this window did not know of survives. Rewriting the whole list of marks would lose the last.
    EXPECT_EQ(value(marks, {Variant(row), Variant(QStringLiteral("MARK-A"))}), 0);
    EXPECT_EQ(value(marks, {Variant(row), Variant(QStringLiteral("MARK-B"))}), 1);
    EXPECT_EQ(value(marks, {Variant(row), Variant(QStringLiteral("MARK-602"))}), 1);
}

// The save is refused twice for different reasons, first by a lock that is held at that moment,
// then by a change that was made and committed earlier. After each refusal the database is checked
// for traces of this window's edits.
TEST_F(OutInvoiceDbTest, AnotherWorkstationsLockOrSaveRefusesAndChangesNothing)
{
    auto d = doc();
    ASSERT_TRUE(d->OpenInvoice(0, wholesale()));
    d->Header.InfoReason = QStringLiteral("не должно записаться");
    d->TaThis.First();
    d->SetPrice(Currency::FromInt(1));
    const QString key = QString::number(wholesale());
    {
        // The block limits the life of the second connection, so the lock and its transaction are
        // gone before the second half of the test.
        auto other = NewConnection();
        TFbTransaction tr(nullptr, other.get());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // In Firebird "with lock" takes the row for this transaction until it ends, without
        // changing it. That is the state another workstation leaves while its own save is running.
        q.SetSQL(QStringLiteral("select id from out_invoices where id = :id with lock"));
        q.SetParamByName(QStringLiteral("id"), Variant(wholesale()));
        q.ExecQuery();
        EXPECT_FALSE(d->SaveInvoice());
        EXPECT_TRUE(d->MSGResult.startsWith(QStringLiteral("Данный документ с ID = ") + key +
                                            QStringLiteral(" заблокирован другим пользователем!")))
            << d->MSGResult.toStdString();
        // The refused window keeps its edits and its changed flag, so the user can save again once
        // the lock is released.
        EXPECT_TRUE(d->DocIsChanged);
        // The query is closed before its transaction is rolled back, and the rollback is what
        // frees the row.
        q.Close();
        tr.Rollback();
    }
    // The reason text was typed into this window alone, so one stored value would mean that the
    // header was written in spite of the lock.
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices where id = :id and info_reason is not null"),
                    {Variant(wholesale())}), 0);
    // The status must be 1, as before: a save passes through 2 on its way, and a refused one must
    // not leave the document there.
    EXPECT_EQ(value(QStringLiteral("select doc_status from out_invoices where id = :id"), {Variant(wholesale())}), 1);

    // A change made elsewhere since opening, by any path: this window must reopen, not overwrite.
    Exec(QStringLiteral("update out_invoices set info_org = 'другое окно' where id = ") + key);
    // The lock is long gone, so this refusal comes from comparing the stored document with what
    // the window read when it was opened.
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_TRUE(d->MSGResult.startsWith(QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: "
                                                       "расходная накладная № 3 от ")))
        << d->MSGResult.toStdString();
    // The price of 1 was set before both attempts; no stored row may carry it.
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = :id and price = 1"),
                    {Variant(wholesale())}), 0);
}

// Three windows read the document before one of them saves: a and emptied on the first
// workstation, b on the second. The test shows that the first save wins, that the late windows
// lose nothing on screen, and that after reading again the roles can change.
TEST_F(OutInvoiceDbTest, AWindowOpenedBeforeAnotherWorkstationsSaveIsRefusedAndKeepsItsChanges)
{
    // A sale of its own, so that the other tests keep the demo's.
    auto n = newDoc();
    ASSERT_TRUE(n->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));
    ASSERT_TRUE(n->SaveInvoice()) << n->MSGResult.toStdString();
    const int64_t id = n->ActiveID();
    // Runs the query anew at each call, so it shows the stored value of that moment. The column
    // name is put straight into the SQL, which is fine for the literals passed here.
    auto stored = [&](const char* col) {
        return DM()->Statements()
            .QueryValue(QStringLiteral("select ") + QString::fromLatin1(col) + QStringLiteral(" from out_invoices where id = :id"), {Variant(id)})
            .ToString();
    };
    auto rows = [&] { return value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = :id"), {Variant(id)}); };

    auto a = doc();
    ASSERT_TRUE(a->OpenInvoice(0, id));
    // Opened before the second workstation saves, for the case further down where a window that
    // has lost its rows tries to save.
    auto emptied = doc();
    ASSERT_TRUE(emptied->OpenInvoice(0, id));
    auto ws2 = OtherWorkstation();
    // A host of its own, with just two callbacks set, because the fixture's lists are meant for
    // the first workstation's messages.
    TOutInvoiceHost h;
    h.Ask = [](const QString&) { return true; };
    h.IsAdmin = [] { return true; };
    auto b = std::make_unique<TOutInvoiceDocument>(ws2.get(), h);
    ASSERT_TRUE(b->OpenInvoice(0, id));
    b->Header.InfoOrg = QStringLiteral("КТ-90114_ws2");
    ASSERT_TRUE(b->SaveInvoice()) << b->MSGResult.toStdString();

    a->Header.InfoOrg = QStringLiteral("КТ-90114_ws1");
    ASSERT_TRUE(a->AddIDInInvoicesRows(batch(2), TRational(1), Currency::FromInt(10)));
    // The window changed the header and added a row; the checks below show that neither part was
    // stored.
    EXPECT_FALSE(a->SaveInvoice());
    EXPECT_TRUE(a->MSGResult.startsWith(QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: "
                                                       "расходная накладная № ") + a->Header.NumberDoc))
        << a->MSGResult.toStdString();
    EXPECT_TRUE(a->MSGResult.contains(QStringLiteral("(ID = ") + QString::number(id) + QLatin1Char(')'))) << a->MSGResult.toStdString();
    EXPECT_EQ(stored("info_org"), QStringLiteral("КТ-90114_ws2"));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(a->Header.InfoOrg, QStringLiteral("КТ-90114_ws1"));
    // The stored row and the added one are both still on screen. The refusal does not reload the
    // document, so the user can see what has to be entered again.
    EXPECT_EQ(a->TaThis.RecordCount(), 2);
    EXPECT_TRUE(a->DocIsChanged);

    // A window that read it before that save and lost its rows does not delete it.
    emptied->TaThis.First();
    // The document has a single row, so it is now empty, and saving an empty stored document means
    // deleting it. The host would answer yes to the question, so the refusal must come from the
    // comparison of versions.
    emptied->DelRecord();
    EXPECT_FALSE(emptied->SaveInvoice());
    EXPECT_TRUE(emptied->MSGResult.contains(QStringLiteral("Документ изменён на другом рабочем месте"))) << emptied->MSGResult.toStdString();
    EXPECT_EQ(rows(), 1);

    // Read again, the first window saves twice in a row; the second workstation is the older one then.
    ASSERT_TRUE(a->OpenInvoice(0, id));
    a->Header.InfoOrg = QStringLiteral("первое");
    ASSERT_TRUE(a->SaveInvoice()) << a->MSGResult.toStdString();
    a->Header.InfoOrg = QStringLiteral("второе");
    // The reopening above threw away the row that was refused, so it is added once more. With this
    // save the document has two rows.
    ASSERT_TRUE(a->AddIDInInvoicesRows(batch(2), TRational(1), Currency::FromInt(10)));
    ASSERT_TRUE(a->SaveInvoice()) << a->MSGResult.toStdString();
    EXPECT_EQ(stored("info_org"), QStringLiteral("второе"));
    EXPECT_EQ(rows(), 2);
    b->Header.InfoOrg = QStringLiteral("третье");
    // The second workstation's own save was followed by two from the first, so now it holds the
    // outdated copy and is refused in the same way.
    EXPECT_FALSE(b->SaveInvoice());
    EXPECT_EQ(stored("info_org"), QStringLiteral("второе"));
}

// A new document is saved with a fault in its second row, so the database refuses half-way. Both
// the stored data and the keys already handed to the window have to go back.
TEST_F(OutInvoiceDbTest, AFailedSaveForgetsTheKeysItsInsertsHandedOut)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));
    d->AddMark(QStringLiteral("FAIL-MARK"), QString(), QString(), 0);
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(2), TRational(1), Currency::FromInt(10)));
    // The second row names a batch that is not there: its insert fails after
    // the header, the first row and its mark were inserted.
    d->TaThis.Edit();
    // No incoming row has this key, so the reference to the batch cannot be satisfied when the
    // second row is inserted.
    d->TaThis.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->SetAsLargeInt(987654321);
    d->TaThis.Post();
    // Counted before the save; the demo shop and other tests have documents too, so the result is
    // compared with this number.
    const int64_t docs = value(QStringLiteral("select count(*) from out_invoices"));
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_FALSE(d->MSGResult.isEmpty());
    // A key left from an undone insert would name a document that does not exist. The next save of
    // this window would then try to change it instead of inserting it.
    EXPECT_EQ(d->ActiveID(), 0);
    for (d->TaThis.First(); !d->TaThis.Eof(); d->TaThis.Next())
        EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 0);
    d->CDSMarks.First();
    EXPECT_EQ(d->CDSMarks.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices")), docs);
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices_marks where barcode = 'FAIL-MARK'")), 0);
    // Mended, the same window saves it as a new document.
    d->TaThis.Last();
    // The last row is the one with the false batch key. Without it the remaining row and its mark
    // can be stored.
    d->DelRecord();
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    // One document more and not two: the failed attempt left nothing behind.
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices")), docs + 1);
}

// Breaks one condition at a time and checks the text of the refusal. The order of the steps
// matters, because a save stops at the first check that fails.
TEST_F(OutInvoiceDbTest, ChecksRefuseWithTheirTexts)
{
    // The host answers no, so the checks that ask instead of refusing also end in a refusal.
    auto d = newDoc(false);
    ASSERT_TRUE(d->IsOpened());
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult, QStringLiteral("Новая накладная пуста, сохранение невозможно!"));
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));

    struct Case { std::function<void(TOutInvoiceDocument&)> set; QString text; };
    // A copy of the header as it is when everything is in order. It is put back before each case,
    // so that a case meets its own error and not the one left by the case before.
    const TOutInvoiceHeader h = d->Header;
    // Five cases spoil the header; the sixth leaves it alone and takes away the right to edit,
    // which is why the loop also clears the denied rights.
    const Case cases[] = {
        {[](TOutInvoiceDocument& x) { x.Header.IdStorage = 0; }, QStringLiteral("Необходимо указать склад")},
        {[](TOutInvoiceDocument& x) { x.Header.StorageNotFound = true; }, QStringLiteral("Неверно выбран склад!")},
        {[](TOutInvoiceDocument& x) { x.Header.IdDocReasons = 0; }, QStringLiteral("Необходимо указать основание в накладной!")},
        {[](TOutInvoiceDocument& x) { x.Header.OrgNotFound = true; }, QStringLiteral("Неверно выбран получатель (контрагент)!")},
        {[](TOutInvoiceDocument& x) { x.Header.DateDoc = 0; }, QStringLiteral("Пустая дата накладной")},
        {[this](TOutInvoiceDocument&) { deniedRights << QStringLiteral("OPER:OUT_INVOICES:EDIT"); },
         QStringLiteral("У данного пользователя нет доступа к данной операции")},
    };
    for (const Case& c : cases) {
        d->Header = h;
        deniedRights.clear();
        c.set(*d);
        EXPECT_FALSE(d->SaveInvoice());
        EXPECT_EQ(d->MSGResult, c.text);
    }
    deniedRights.clear();
    d->Header = h;
    // A transfer needs a recipient organisation.
    const int64_t transfer = value(QStringLiteral("select first 1 id from doc_reasons where invoice_type = 1"));
    // The transfer case runs only when the demo data have a reason of this type.
    if (transfer != 0) {
        d->Header.IdDocReasons = transfer;
        d->Header.IdOrgs = 0;
        EXPECT_FALSE(d->SaveInvoice());
        EXPECT_EQ(d->MSGResult, QStringLiteral("Необходимо указать получателя (не частное лицо)"));
        d->Header = h;
    }
    // A negative balance asks; refused here.
    d->SetQuantity(TRational(1000000));
    // The million units are accepted when typed and questioned when saved, since the setting that
    // forbids negative balances outright is not switched on here.
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult, QStringLiteral("Появятся отрицательные остатки"));
    EXPECT_TRUE(questions.contains(QStringLiteral("Появятся отрицательные остатки! Вы хотите продолжить?")));
    // Back to one unit, otherwise the balance question would be met again before the check of the
    // goods.
    d->SetQuantity(TRational(1));
    // A row whose goods are gone is named.
    d->TaThis.Edit();
    d->TaThis.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(0);
    d->TaThis.Post();
    EXPECT_FALSE(d->SaveInvoice());
    // Rows are counted from 1 in the message, as the user sees them. The rest of the text is left
    // open by the test.
    EXPECT_TRUE(d->MSGResult.startsWith(QStringLiteral("Строка 1 ("))) << d->MSGResult.toStdString();
}

// The label on the invoice is compared with the label on the chosen batch, under three separate
// settings. The second half checks the right to edit the rows.
TEST_F(OutInvoiceDbTest, RequestLabelsAndTheBodyRight)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    // Each setting refuses its case; off, everything passes.
    struct Case { const char* setting; const char* own; const char* batch; bool allowed; const char* text; };
    // Each case gives the setting that is on, the invoice's label, the batch's label, whether the
    // choice is allowed, and the alert. The first case names no setting, so all three are written
    // as 0.
    const Case cases[] = {
        {"", "З-1", "", true, ""},
        {"BlockInfoPreqFromNotInfoPreqIn", "З-1", "", false, "Нельзя выбирать товар без метки \"Заявка\" в накладную с меткой \"Заявка\": Аспирин"},
        {"BlockDifferentInfoPreq", "З-1", "З-2", false,
         "Нельзя в накладную с меткой \"Заявка\" выбирать товар с отличающейся пометкой \"Заявка\" : Аспирин"},
        {"BlockDifferentInfoPreq", "З-1", "З-1", true, ""},
        {"BlockNotInfoPreqFromInfoPreqIn", "", "З-2", false, "Нельзя выбирать товар с меткой \"Заявка\" в обычную накладную: Аспирин"},
    };
    for (const Case& c : cases) {
        // All three settings are written for each case, one of them as 1 at most, so nothing
        // remains from the case before.
        for (const char* k : {"BlockInfoPreqFromNotInfoPreqIn", "BlockDifferentInfoPreq", "BlockNotInfoPreqFromInfoPreqIn"})
            DM()->Ini()->WriteString(QStringLiteral("common"), QString::fromLatin1(k),
                                     QString::fromLatin1(k) == QString::fromLatin1(c.setting) ? QStringLiteral("1") : QStringLiteral("0"));
        d->Header.InfoPreq = QString::fromUtf8(c.own);
        alerts.clear();
        EXPECT_EQ(d->CheckInfoPreq(QString::fromUtf8(c.batch), QStringLiteral("Аспирин"), true), c.allowed) << c.setting;
        EXPECT_EQ(alerts.join(QString()), QString::fromUtf8(c.text));
    }
    // The three settings are shared by the suite and go back to 0.
    for (const char* k : {"BlockInfoPreqFromNotInfoPreqIn", "BlockDifferentInfoPreq", "BlockNotInfoPreqFromInfoPreqIn"})
        DM()->Ini()->WriteString(QStringLiteral("common"), QString::fromLatin1(k), QStringLiteral("0"));
    // Without the right to edit the body no row is added, and none is deleted.
    deniedRights << QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY");
    // Adding without the right throws, while DelRecord further down returns quietly and leaves the
    // row. A caller has to be ready for both.
    EXPECT_THROW(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(1)), EOutInvoiceWarning);
    deniedRights.clear();
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(1)));
    deniedRights << QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY");
    d->DelRecord();
    EXPECT_EQ(d->TaThis.RecordCount(), 1);
    deniedRights.clear();
}

// Covers the checks made at the moment of entry, before a save: a batch chosen twice, a balance
// exceeded, and the split into packages.
TEST_F(OutInvoiceDbTest, TypedQuantitiesAreChecked)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    auto setting = [](const char* key, const char* v) {
        DM()->Ini()->WriteString(QStringLiteral("common"), QString::fromLatin1(key), QString::fromLatin1(v));
    };
    // One batch in two rows.
    setting("NotDoubleKartInNakl", "1");
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));
    // The second choice of the same batch is refused by the result and an alert, not by an
    // exception, and leaves the table as it was.
    EXPECT_FALSE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));
    EXPECT_EQ(d->TaThis.RecordCount(), 1);
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Нельзя выбирать два раза одну карточку\rв один документ! Карточки: ")));
    setting("NotDoubleKartInNakl", "0");

    // Negative balances, when forbidden: the smaller of the storage's and the batch's balance passes, one more does not.
    const int64_t goods = d->TaThis.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    // Two balances limit a row: that of the goods at the document's storage and that of the batch
    // itself. Either can be the smaller one, so the test takes the minimum and does not rely on
    // the demo's numbers.
    const TRational storage = GetBalances1(DM()->UIBDB(), goods, d->Header.IdStorage);
    const TRational cards = GetBalances(DM()->UIBDB(), batch(1));
    const TRational most = storage < cards ? storage : cards;
    setting("CannotMinusOstat", "1");
    // For example, with 10 available the request is 12. The row's own unit is allowed for, which
    // leaves 11, one more than there is.
    EXPECT_FALSE(d->SetQuantity(most + TRational(2)));  // the row's 1 counts back
    EXPECT_EQ(alerts.last(), QStringLiteral("Запрещены отрицательные остатки!"));
    // A refused quantity leaves 0 in the row and not the former 1, so the next call starts from
    // nothing and may take exactly the whole balance.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 0);
    EXPECT_TRUE(d->SetQuantity(most));
    setting("CannotMinusOstat", "0");

    // Packages of ten and loose units; 25 units are 2 packages and 5.
    d->TaThis.Edit();
    d->TaThis.FieldByName(QStringLiteral("PLACE_CAP"))->SetAsInteger(10);
    d->TaThis.Post();
    // Packages times their capacity plus the loose units: 2 * 10 + 5 = 25. The two parts are then
    // read back from the row.
    EXPECT_TRUE(d->SetPlaces(2, TRational(5)));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), QStringLiteral("25"));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("QUANTITY_PLACES"))->AsLargeInt(), 2);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("QUANTITY_SCATTERED_STRING"))->AsString(), QStringLiteral("5"));
}

// Goods arrive by their key alone, and the host's picker decides which batches and quantities
// become rows.
TEST_F(OutInvoiceDbTest, GoodsFromAnotherWindowGoThroughTheBatchPicker)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    const int64_t goods = value(QStringLiteral("select id_goods from in_invoices_rows where id = ") + QString::number(batch(1)));
    // Unknown goods are an error and throw; a cancelled picker is an ordinary outcome and returns
    // false.
    EXPECT_THROW(d->SetIDGoods(987654321), EOutInvoiceWarning);
    picked.clear();
    EXPECT_FALSE(d->SetIDGoods(goods));  // cancelled
    // Two choices are returned, 2 units at 7 and 0 units at 1. The first gives the sum of 14
    // checked below.
    picked = {{batch(1), TRational(2), Currency::FromInt(7)}, {batch(2), TRational(0), Currency::FromInt(1)}};
    EXPECT_TRUE(d->SetIDGoods(goods));
    ASSERT_EQ(d->TaThis.RecordCount(), 1);  // a batch chosen without a quantity adds nothing
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency(), Currency::FromInt(14));
    EXPECT_TRUE(d->DocIsChanged);
    // No price given: the batch's sale price.
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(3), TRational(1), Currency()));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(),
              DM()->Statements().QueryValue(QStringLiteral("select price_out from in_invoices_rows where id = ") + QString::number(batch(3))).ToCurrency());
}

// Shows how the price of a new row is chosen when no contract price list is used: the batch's
// price, raised by the header's percentage, or the purchase price for a return.
TEST_F(OutInvoiceDbTest, PickedBatchesTakeTheMarkupOrTheReturnsPurchasePrice)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    const int64_t goods = value(QStringLiteral("select id_goods from in_invoices_rows where id = ") + QString::number(batch(1)));
    d->Header.DiscountPercent = 10;
    picked = {{batch(1), TRational(1), Currency::FromInt(7)}};
    ASSERT_TRUE(d->SetIDGoods(goods));
    // The percentage is added in spite of the field's name: 7 plus 10 percent is 7.7.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromDouble(7.7));
    // A markup limited to a group the goods are not in leaves the batch's price.
    d->ActiveNacGroup = 987654321;
    // With a group set, the markup applies to goods of that group; the key used here belongs to no
    // group, so the 10 percent is not added and 7 comes back.
    EXPECT_EQ(d->NewRowPrice(goods, batch(1), Currency::FromInt(7)), Currency::FromInt(7));
    // A return takes the purchase price.
    d->Header.IdDocReasons = value(QStringLiteral("select id from doc_reasons where code = 'RET'"));
    // For the return reason both the offered price of 7 and the markup are set aside in favour of
    // the batch's "price" column, which is the purchase price; the sale price is in "price_out".
    EXPECT_EQ(d->NewRowPrice(goods, batch(1), Currency::FromInt(7)),
              DM()->Statements().QueryValue(QStringLiteral("select price from in_invoices_rows where id = ") + QString::number(batch(1))).ToCurrency());
}

namespace {
// Lets the helpers below write SQL with question marks. They are replaced from the left by named
// parameters: "values (?, ?)" becomes "values (:p0, :p1)". The text needs one mark for each value
// and must not contain a question mark inside a literal.
void exec(const QString& Sql, const TVariantDynArray& Values = {})
{
    QStringList names;
    for (size_t i = 0; i < Values.size(); ++i) names << QStringLiteral("p") + QString::number(i);
    QString sql = Sql;
    for (const QString& n : names) sql.replace(sql.indexOf(QLatin1Char('?')), 1, QLatin1Char(':') + n);
    DM()->Statements().ExecSQLByName(sql, names, Values);
}
// Inserts a contract and finds its key by the number, so the number has to be unique among the
// contracts. A null end date makes a contract without an end.
int64_t newContract(int64_t Org, const QString& Number, TDateTime Start, const Variant& End)
{
    exec(QStringLiteral("insert into out_orgs_contracts (id_orgs, date_doc, number_doc, date_end) values (?, ?, ?, ?)"),
         {Variant(Org), Variant::FromDateTime(Start), Variant(Number), End});
    return DM()->Statements().QueryValue(QStringLiteral("select id from out_orgs_contracts where number_doc = :n"), {Variant(Number)}).ToInt64();
}
// A key given as 0 and an empty bar code are stored as null, which leaves the line open on that
// point: it can then match whatever is asked for there.
int64_t contractLine(int64_t Contract, int64_t Goods, int64_t Producer, const QString& Barcode, int Price)
{
    exec(QStringLiteral("insert into out_orgs_spec (id_out_orgs_contracts, id_goods, id_producers, barcode, price) values (?, ?, ?, ?, ?)"),
         {Variant(Contract), Goods == 0 ? Variant::Null() : Variant(Goods), Producer == 0 ? Variant::Null() : Variant(Producer),
          Barcode.isEmpty() ? Variant::Null() : Variant(Barcode), Variant(Currency::FromInt(Price))});
    // Takes the highest key as that of the new line, which holds while keys grow and nobody else
    // inserts lines at the same time.
    return DM()->Statements().QueryValue(QStringLiteral("select max(id) from out_orgs_spec")).ToInt64();
}
}  // namespace

// Looks up prices directly, without a document: first within one contract, then through the buyer,
// where the choice of the contract comes first.
TEST_F(OutInvoiceDbTest, PriceListLinesFromTheMostExactToOneKey)
{
    const int64_t org = value(QStringLiteral("select id from orgs where code = 'CL1'"));
    const int64_t k = newContract(org, QStringLiteral("СП-1"), Date() - 30, Variant::Null());
    const int64_t g = value(QStringLiteral("select id from goods order by id rows 1")),
                  g2 = value(QStringLiteral("select id from goods order by id rows 2 to 2")),
                  p = value(QStringLiteral("select id from producers order by id rows 1")),
                  p2 = value(QStringLiteral("select id from producers order by id rows 2 to 2"));
    // Four lines that differ in the keys they name. Their prices differ as well, so a wrong price
    // in a failed case tells which line was taken.
    const int64_t all = contractLine(k, g, p, QStringLiteral("B"), 88), goodsOnly = contractLine(k, g, 0, QString(), 77),
                  codeOnly = contractLine(k, 0, 0, QStringLiteral("B2"), 66), noGoods = contractLine(k, 0, p, QStringLiteral("B"), 55);
    struct Case {
        int64_t contract, goods, producer;
        const char* barcode;
        int64_t line;
        int price;
    };
    // In the second case the line priced 88 also names these goods, but it names a producer and a
    // bar code that were not asked for, so the line with the goods alone is taken.
    const Case cases[] = {
        {k, g, p, "B", all, 88},          // every key named
        {k, g, 0, "", goodsOnly, 77},     // the goods alone
        {k, g2, p, "B", noGoods, 55},     // a line open on the goods
        {k, g2, p2, "B2", codeOnly, 66},  // the bar code alone, the last resort
        {k, 0, 0, "", 0, 0},              // nothing to look for
        {0, g, p, "B", 0, 0},             // no contract
    };
    for (const Case& c : cases) {
        const TContractPrice r = GetPriceFromSpecByContract(DM()->Statements(), false, c.contract, c.goods, c.producer, QString::fromLatin1(c.barcode));
        // A key of 0 together with a zero price is how the lookup says that no line was found.
        EXPECT_EQ(r.ID, c.line) << c.goods << ' ' << c.barcode;
        EXPECT_EQ(r.Price, Currency::FromInt(c.price)) << c.goods << ' ' << c.barcode;
    }
    // By the buyer: the newest current contract with a line; an ended one is passed over.
    const int64_t ended = newContract(org, QStringLiteral("СП-2"), Date() - 10, Variant::FromDateTime(Date() - 1));
    contractLine(ended, g, 0, QString(), 11);
    // The second contract ended yesterday, so for today the search falls back to the older one and
    // its line for the goods alone.
    EXPECT_EQ(GetPriceFromSpecByOrg(DM()->Statements(), false, org, g, 0, QString(), Date()).ID, goodsOnly);
    // Two days ago the second contract, which began ten days ago, was still running. It is newer
    // than the one begun thirty days ago, so its price of 11 wins: the date passed in decides, not
    // today's.
    EXPECT_EQ(GetPriceFromSpecByOrg(DM()->Statements(), false, org, g, 0, QString(), Date() - 2).Price, Currency::FromInt(11));
    EXPECT_EQ(GetPriceFromSpecByOrg(DM()->Statements(), false, 0, g, 0, QString(), Date()).ID, 0);
    // The lines go before the contracts they refer to.
    exec(QStringLiteral("delete from out_orgs_spec"));
    exec(QStringLiteral("delete from out_orgs_contracts where number_doc starting with 'СП-'"));
}

// The same batch is picked three times while the settings and the header change between the picks.
// The checks read the row just added, so they show which source gave its price: the picker, the
// buyer's contract or the markup.
TEST_F(OutInvoiceDbTest, NewRowsTakeTheBuyersContractPriceAndTheRegisteredPrice)
{
    const int64_t b = batch(1);
    const int64_t goods = value(QStringLiteral("select id_goods from in_invoices_rows where id = ") + QString::number(b));
    const int64_t card = value(QStringLiteral("select id_cards from in_invoices_rows where id = ") + QString::number(b));
    // The register by bar code holds a price for the batch's code.
    exec(QStringLiteral("update cards set barcode = '4601234500017' where id = ?"), {Variant(card)});
    // Selects the way the register of prices is searched; this test needs the one that goes by bar
    // code. It is put back to 0 at the end.
    exec(QStringLiteral("update db_vars set registrypricesalgorithm = 2"));
    // The entry took effect 400 days ago, so it is in force for today's document.
    exec(QStringLiteral("insert into registry_prices (id, date_start, order_number, reg_date, price, barcode) "
                        "values (gen_id(gen_registry_prices_id, 1), ?, 'П-17', ?, 123.45, '4601234500017')"),
         {Variant::FromDateTime(Date() - 400), Variant::FromDateTime(Date() - 400)});
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    // The contract and its line exist from here on, so the first pick shows that they are ignored
    // while the setting is off.
    const int64_t contract = newContract(d->Header.IdOrgs, QStringLiteral("СП-3"), Date() - 5, Variant::Null());
    const int64_t line = contractLine(contract, goods, 0, QString(), 42);
    picked = {{b, TRational(1), Currency::FromInt(7)}};
    // Prices from contract price lists are off: the batch's price.
    ASSERT_TRUE(d->SetIDGoods(goods));
    // The markup is still zero at this point, so the picker's 7 arrives unchanged, and the key of
    // the price list line stays 0.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromInt(7));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID_SPEC"))->AsLargeInt(), 0);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PRICE_RP"))->AsCurrency(), Currency::FromDouble(123.45));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("DESCR_RP"))->AsString(), QStringLiteral("П-17"));
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("censfromspec"), QStringLiteral("1"));
    // The buyer's current contract has a line for the goods: its price, whatever the markup.
    d->Header.DiscountPercent = 10;
    ASSERT_TRUE(d->SetIDGoods(goods));
    // The contract's 42 is taken as it stands; with the markup it would be 46.2. The next check
    // makes sure that the row also remembers which line the price came from.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromInt(42));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID_SPEC"))->AsLargeInt(), line);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency(), Currency::FromInt(42));
    // The invoice's own contract has none: the marked-up price.
    d->Header.IdContracts = value(QStringLiteral("select id from out_orgs_contracts where number_doc = 'Д-4/25'"));
    // Once the invoice names a contract, that one alone is searched. The buyer's other contract
    // still has its line at 42, yet the price is 7 plus 10 percent.
    ASSERT_TRUE(d->SetIDGoods(goods));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromDouble(7.7));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("ID_SPEC"))->AsLargeInt(), 0);
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("censfromspec"), QStringLiteral("0"));
    exec(QStringLiteral("update db_vars set registrypricesalgorithm = 0"));
    exec(QStringLiteral("delete from out_orgs_spec"));
    exec(QStringLiteral("delete from out_orgs_contracts where number_doc starting with 'СП-'"));
}

// Changes fields of one row directly and asks which highlight rules apply. The values stay from
// step to step, so the order of the statements is part of the test.
TEST_F(OutInvoiceDbTest, HighlightRulesInTheirOrder)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));
    TDataSet& r = d->TaThis;
    // Writes one field in an edit of its own and posts it, so the rules see a finished row.
    auto set = [&](const char* f, const Variant& v) {
        r.Edit();
        r.FieldByName(QString::fromLatin1(f))->SetValue(v);
        r.Post();
    };
    // Some rules colour a single column, so the field is part of the question; the name column is
    // the default.
    auto has = [&](const char* rule, const char* field = "NAME") {
        return d->HighlightRules(r, QString::fromLatin1(field)).contains(QString::fromLatin1(rule));
    };
    set("NDS", Variant(r.FieldByName(QStringLiteral("NDS_OUT"))->AsInteger()));
    set("NDS_SUP", Variant(r.FieldByName(QStringLiteral("NDS_OUT"))->AsInteger()));
    // The sale rate is first made equal to the batch's and the supplier's rates, which gives a row
    // without a difference to start from.
    EXPECT_FALSE(has("DIFF_NDS"));
    set("NDS", Variant(-100));
    EXPECT_TRUE(has("DIFF_NDS"));
    set("QUANTITY", Variant(int64_t(0)));
    EXPECT_TRUE(has("BLANKSTR"));
    set("QUANTITY", Variant(int64_t(1)));
    set("PRICE", Variant(Currency()));
    EXPECT_TRUE(has("NULLCENA"));
    // Of the balance and price rules only the first that applies.
    set("BALANCE_FUTURE", Variant(int64_t(-1)));
    // The price is still zero from the step before, so both conditions hold and the negative
    // balance is the one reported.
    EXPECT_TRUE(has("MINUSBALANCE"));
    EXPECT_FALSE(has("NULLCENA"));
    set("BALANCE_FUTURE", Variant(int64_t(5)));
    set("PRICE", Variant(Currency::FromInt(10)));
    set("SHELF_LIFE", Variant::FromDateTime(d->Header.DateDoc - 1));
    // The shelf life ends a day before the document's date. This rule answers for its own column,
    // so the name column asked about next does not get it.
    EXPECT_TRUE(has("SHELFLIFE", "SHELF_LIFE"));
    EXPECT_FALSE(has("SHELFLIFE", "NAME"));
    set("ISMARKING", Variant(1));
    EXPECT_TRUE(has("ISMARKING"));
    set("MARKS_COUNT", Variant(1));
    // One mark for a quantity of one: the marked goods are complete and the rule falls away.
    EXPECT_FALSE(has("ISMARKING"));
    set("GOODS_MAX_PRICE", Variant(Currency::FromInt(5)));
    // The price of 10 is over the limit of 5 and the rate is still -100, so two rules apply to one
    // column. Their order in the list is what is checked, not just their presence.
    const QStringList rules = d->HighlightRules(r, QStringLiteral("PRICE"));
    EXPECT_LT(rules.indexOf(QStringLiteral("MAXCENA")), rules.indexOf(QStringLiteral("DIFF_NDS")));
}

// One open window tries to save its emptied document three times: without dialogs, with a mark
// already sent to the exchange, and with nothing in the way. A refusal must leave both the stored
// document and the window usable for the next attempt.
TEST_F(OutInvoiceDbTest, AnEmptiedDocumentIsDeletedOnlyAfterTheQuestion)
{
    // A document of its own, with a mark.
    auto make = [this]() {
        auto d = newDoc();
        EXPECT_TRUE(d->AddIDInInvoicesRows(batch(3), TRational(1), Currency::FromInt(10)));
        d->AddMark(QStringLiteral("DEL-MARK"), QString(), QString(), 0);
        EXPECT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
        return d->ActiveID();
    };
    const int64_t id = make();
    auto d = doc();
    // Without dialogs the question cannot be asked, and the document must then be kept, even
    // though this host would have answered yes.
    d->NoDialog = true;
    ASSERT_TRUE(d->OpenInvoice(0, id));
    d->DelRecord();
    // The document's one row was deleted in the window, so this save would be a deletion; it is
    // refused and the stored document stays.
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices where id = :id"), {Variant(id)}), 1);

    // Marks that went to the exchange keep the document.
    const int64_t mark = value(QStringLiteral("select m.id from out_invoices_marks m join out_invoices_rows r on r.id = m.id_out_invoices_rows "
                                              "where r.id_out_invoices = :id"), {Variant(id)});
    Exec(QStringLiteral("insert into out_invoices_marks_io (id_out_invoices_marks, io_type, oper_result) values (") +
         QString::number(mark) + QStringLiteral(", 1, 0)"));
    d->NoDialog = false;
    // Dialogs are allowed again and the answer is yes, so it is the exchange row of the mark that
    // holds the deletion back.
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices where id = :id"), {Variant(id)}), 1);
    Exec(QStringLiteral("delete from out_invoices_marks_io where id_out_invoices_marks = ") + QString::number(mark));

    // Asked and answered yes: deleted with everything that hangs on it.
    Exec(QStringLiteral("insert into out_invoices_marks_io (id_out_invoices_marks, io_type, oper_result) values (") +
         QString::number(mark) + QStringLiteral(", 1, 0)"));
    Exec(QStringLiteral("delete from out_invoices_marks_io where id_out_invoices_marks = ") + QString::number(mark));
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    EXPECT_TRUE(alerts.contains(QStringLiteral("Накладная удалена")));
    // The deleted document is closed in the window as well, so it cannot be saved again by
    // mistake.
    EXPECT_FALSE(d->IsOpened());
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices where id = :id"), {Variant(id)}), 0);
    // The mark is looked up by the key read earlier, because the row that led to it no longer
    // exists.
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices_marks where id = :m"), {Variant(mark)}), 0);
}

// Here the document is deleted by a plain SQL statement, past the document model. What disappears
// with it is therefore the work of the database's own rules.
TEST_F(OutInvoiceDbTest, DeletingADocumentCascades)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(2), TRational(1), Currency::FromInt(7)));
    d->AddMark(QStringLiteral("CASCADE"), QString(), QString(), 0);
    ASSERT_TRUE(d->SaveInvoice());
    const QString id = QString::number(d->ActiveID());
    // The field's name row is needed before a value can refer to it. It does not belong to the
    // document, so it survives the deletion and is removed at the end.
    Exec(QStringLiteral("insert into out_invoices_adv_names (id, typeid, name, isenabled) values (900, 0, 'Комментарий', 1)"));
    Exec(QStringLiteral("insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) values (900, ") + id +
         QStringLiteral(", 'x')"));
    Exec(QStringLiteral("insert into out_invoices_egais (id, url) values (") + id + QStringLiteral(", 'u')"));
    // The exchange row hangs on the mark, which hangs on the row, which hangs on the document: the
    // longest chain the deletion has to follow.
    Exec(QStringLiteral("insert into out_invoices_marks_io (id_out_invoices_marks, io_type) select m.id, 1 from out_invoices_marks m "
                        "join out_invoices_rows r on r.id = m.id_out_invoices_rows where r.id_out_invoices = ") + id);
    Exec(QStringLiteral("delete from out_invoices where id = ") + id);
    // Rows, values and the egais record are found by the document's key. The marks have lost the
    // row that led to them, so they are sought by bar code, and exchange rows by a missing mark;
    // "%1 > 0" is true there and just gives arg() a place to fill.
    for (const char* t : {"select count(*) from out_invoices_rows where id_out_invoices = %1",
                          "select count(*) from out_invoices_adv_values where id_out_invoices = %1",
                          "select count(*) from out_invoices_egais where id = %1",
                          "select count(*) from out_invoices_marks where barcode = 'CASCADE' and %1 > 0",
                          "select count(*) from out_invoices_marks_io io where not exists "
                          "(select 1 from out_invoices_marks m where m.id = io.id_out_invoices_marks) and %1 > 0"})
        EXPECT_EQ(value(QString::fromLatin1(t).arg(id)), 0) << t;
    Exec(QStringLiteral("delete from out_invoices_adv_names where id = 900"));
}

// The batch's incoming invoice gets a source of finance, and that organisation gets a list of
// reasons under which its goods may not be shipped.
TEST_F(OutInvoiceDbTest, ASourceOfFinanceBannedForTheReasonRefusesTheQuantity)
{
    const int64_t in = value(QStringLiteral("select id_in_invoices from in_invoices_rows where id = :id"), {Variant(batch(1))});
    const int64_t finance = value(QStringLiteral("select id from orgs where code = 'CL1'"));
    DM()->Statements().ExecSQL(QStringLiteral("update in_invoices set id_orgs_source_of_finance = :f where id = :id"),
                               {Variant(finance), Variant(in)});
    // The value is a list of reason codes parted by semicolons, and OUT is the reason newDoc()
    // sets. "Update or insert" with "matching" replaces an existing entry of the same name instead
    // of adding a second one.
    DM()->Statements().ExecSQL(QStringLiteral("update or insert into orgs_adv (id_orgs, name, fvalue) values (:id, 'FILTERFINANCEOSN', 'X1;OUT') "
                                              "matching (id_orgs, name)"),
                               {Variant(finance)});
    auto d = newDoc();
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));
    // The row itself was added; the ban is met when its quantity is changed, and it leaves the
    // quantity at 0.
    EXPECT_FALSE(d->SetQuantity(TRational(2)));
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last(), QStringLiteral("Товар с данным источником финансирования запрещен к отгрузке с данным основанием"));
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 0);
    // Another reason code passes.
    DM()->Statements().ExecSQL(QStringLiteral("update orgs_adv set fvalue = 'X1' where id_orgs = :id and name = 'FILTERFINANCEOSN'"),
                               {Variant(finance)});
    // The list now holds X1 alone, and the same open document accepts the quantity, so the list is
    // read again at the check and not kept from the opening.
    EXPECT_TRUE(d->SetQuantity(TRational(2)));
    // Other tests sell the same batch under the same reason, so the source of finance is taken off
    // its invoice.
    DM()->Statements().ExecSQL(QStringLiteral("update in_invoices set id_orgs_source_of_finance = null where id = :id"), {Variant(in)});
}

// Reading a card's code works like a scanner at the counter: each reading adds one unit of the
// batch until nothing is left.
TEST_F(OutInvoiceDbTest, ABatchCardCodeAddsUnitsUntilTheBalanceIsTaken)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    // No card has this key. The result is false with an alert, not an exception.
    EXPECT_FALSE(d->SetIDCards(-1));
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last(), QStringLiteral("Нет в наличии товаров с данной карточкой"));

    // A card with one batch at the storage.
    const int64_t card = value(QStringLiteral("select first 1 r.id_cards from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                                              "where h.id_storage = :s group by r.id_cards having count(*) = 1 order by r.id_cards"),
                               {Variant(d->Header.IdStorage)});
    // The query looks for a card with a single batch at this storage, so there is no choice
    // between batches to be made and the test knows which one is taken.
    ASSERT_NE(card, 0);
    const int64_t only = value(QStringLiteral("select r.id from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                                              "where r.id_cards = :c and h.id_storage = :s"),
                               {Variant(card), Variant(d->Header.IdStorage)});
    const TRational balance = GetBalances(DM()->UIBDB(), only);
    // Two readings follow, so the batch needs at least two units; otherwise the second would be
    // refused for lack of goods.
    ASSERT_GE(balance, TRational(2));
    ASSERT_TRUE(d->SetIDCards(card));
    ASSERT_TRUE(d->SetIDCards(card));
    // The second reading finds the row of the same batch and raises it from 1 to 2 instead of
    // adding a row.
    EXPECT_EQ(d->TaThis.RecordCount(), 1);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), QStringLiteral("2"));
    // All of the balance taken: one more is refused and the row keeps its quantity.
    ASSERT_TRUE(d->SetQuantity(balance));
    EXPECT_FALSE(d->SetIDCards(card));
    EXPECT_EQ(alerts.last(), QStringLiteral("Нет в наличии такого товара или Вы уже выбрали все, что оставалось, в чек!"));
    // The refusal changes neither the number of rows nor, as the next check shows, the quantity.
    // This differs from a refused SetQuantity, which leaves 0.
    EXPECT_EQ(d->TaThis.RecordCount(), 1);
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), balance.ToString());
}

// A reason can forbid marked goods to be shipped together with others. The question about it has
// to be put even when dialogs are switched off.
TEST_F(OutInvoiceDbTest, AReasonBanningMixedMarkedGoodsAsksEvenWithoutDialogs)
{
    const QString text =
        QStringLiteral("Данное основание в списке запрещенных в отгрузке товаров с маркируемыми, размещенными вперемежку с другими товарами!");
    Exec(QStringLiteral("update doc_reasons set mdlp_out_mix_disabled = 1 where code = 'OUT'"));
    auto d = newDoc(false);
    // The flag alone would silence questions; the host answers no, so if this one is asked the
    // save must fail with its text.
    d->NoDialog = true;
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(2), TRational(1), Currency::FromInt(10)));
    // The row added last is the current one. It becomes marked while the first stays as it was, so
    // the document is mixed.
    d->TaThis.Edit();
    d->TaThis.FieldByName(QStringLiteral("ISMARKING"))->SetAsInteger(1);
    d->TaThis.Post();
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult, text);
    EXPECT_TRUE(questions.contains(text + QStringLiteral("\r\nПродолжить сохранение?")));
    // Marked goods alone pass this check.
    d->TaThis.First();
    d->TaThis.Edit();
    d->TaThis.FieldByName(QStringLiteral("ISMARKING"))->SetAsInteger(1);
    d->TaThis.Post();
    d->TaThis.Last();
    d->TaThis.Edit();
    d->TaThis.FieldByName(QStringLiteral("ISMARKING"))->SetAsInteger(1);
    d->TaThis.Post();
    questions.clear();
    // The result is left out on purpose: another check may still refuse this save. The two checks
    // below care about the mixed goods alone.
    d->SaveInvoice();
    EXPECT_NE(d->MSGResult, text);
    EXPECT_FALSE(questions.contains(text + QStringLiteral("\r\nПродолжить сохранение?")));
    Exec(QStringLiteral("update doc_reasons set mdlp_out_mix_disabled = 0 where code = 'OUT'"));
}

// The stage names are shown to the user while a save runs, so both their texts and their order are
// compared with an exact list.
TEST_F(OutInvoiceDbTest, ASaveNamesItsStagesInOrder)
{
    auto d = newDoc();
    ASSERT_TRUE(d->AddIDInInvoicesRows(batch(1), TRational(1), Currency::FromInt(10)));
    QStringList stages;
    // The list is captured by reference and has to live as long as saves are made through this
    // document.
    d->OnSaveStage = [&stages](const QString& s) { stages << s; };
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    // The stage after the commit deals with the balances, so a listener must not take the commit
    // for the end of the save.
    EXPECT_EQ(stages, (QStringList{QStringLiteral("Шапка документа"), QStringLiteral("Товар документа - сбор данных"),
                                   QStringLiteral("Товар документа: удалённые строки..."),
                                   QStringLiteral("Товар документа: измененные и добавленные строки"),
                                   QStringLiteral("Фиксация изменений"), QStringLiteral("Сохранение остатков по товару накладной")}));
    // Emptied of rows, the stored document goes after the question.
    stages.clear();
    d->TaThis.First();
    d->DelRecord();
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    // A deletion takes another path with stages of its own; the test fixes just the first of them.
    ASSERT_FALSE(stages.isEmpty());
    EXPECT_EQ(stages.first(), QStringLiteral("Удаление документа"));
}

// The till and an outgoing invoice sell a batch at one VAT rate: the batch's
// sale rate after the shop's settings (NDSValueOut, then FixNDSOut).
TEST_F(OutInvoiceDbTest, TheTillAndAnInvoiceSellABatchAtOneVatRate)
{
    // Goods and batch both carry 20 percent, so a different rate in the result comes from the
    // settings. The batch needs a card.
    const int64_t batch = value(QStringLiteral("select first 1 r.id from in_invoices_rows r join goods g on g.id = r.id_goods "
                                               "where r.nds_out = 20 and g.nds = 20 and r.id_cards is not null order by r.id"));
    ASSERT_NE(batch, 0);
    TMyDBIniFile* shared = DM()->Ini();
    // The present rules are kept to be put back at the end.
    const QString rules = shared->FixNDSOut();
    EXPECT_EQ(rules, QString());  // the demo replaces no rate
    // The till needs an object for its dialogs. This one swallows the messages and agrees to each
    // question, so the test does not wait for a user.
    struct TNoDialogs : ICashDialogs {
        void Alert(TKind, const QString&, const QString&, int) override {}
        bool Confirm(const QString&) override { return true; }
    } dialogs;
    // The folder is removed with its contents when the test ends. It is declared before the
    // settings file and the till, so it is destroyed after them.
    QTemporaryDir dir;
    TAppIniFile local(dir.filePath(QStringLiteral("orvcash.ini")));
    // The same storage that newDoc() sets, so the till and the invoice sell from one place.
    local.SetCurrentStorage(value(QStringLiteral("select id from orgs where code = 'ST1'")));
    TCashModel till(DM()->FibDB(), shared, &local, &dialogs);
    // The folder and the right are set before the storage is read and the receipt opened, so the
    // till works in the temporary folder from the start.
    till.SessionFolder = dir.filePath(QStringLiteral("cashtmp"));
    till.HasRight = [](const QString&) { return true; };
    till.ReadStorage();
    till.OpenNaklad();
    // A rule is "old=new", several are parted by semicolons, and one without a left side stands
    // for the remaining rates. With "10=0;=18" the batch's 20 is not 10, so it becomes 18. In the
    // last case the setting has already given 0, and the rule for 20 finds nothing to replace.
    const struct {
        int Setting;        // NDSValueOut
        const char* Rules;  // FixNDSOut
        int Rate;
    } cases[] = {
        {-1, "", 20},         // the batch's own rate
        {-1, "20=22", 22},    // replaced by the shop's rule
        {-1, "10=0;=18", 18}, // the rule for any other rate
        {10, "", 10},         // the shop's one rate for goods with VAT
        {0, "20=22", 0},      // without VAT
    };
    for (const auto& c : cases) {
        // Adds the setting and the rules to the message of a failed check, which would otherwise
        // not tell the cases apart.
        SCOPED_TRACE(std::to_string(c.Setting) + " " + c.Rules);
        shared->SetNDSValueOut(c.Setting);
        shared->SetFixNDSOut(QString::fromLatin1(c.Rules));
        // A new document for each case, so that its row is made under the settings just written.
        auto d = newDoc();
        ASSERT_TRUE(d->AddIDInInvoicesRows(batch, TRational(1), Currency()));
        EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("NDS"))->AsInteger(), c.Rate);
        till.TaThis.Append();
        till.TaThis.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(batch);
        // The till's row holds just the batch's key; this call fills in the rest, the rate
        // included.
        till.SetRecord();
        EXPECT_EQ(till.TaThis.FieldByName(QStringLiteral("NDS"))->AsInteger(), c.Rate);
        // The unposted row is dropped, so the till's table is empty again for the next case.
        till.TaThis.Cancel();
    }
    // With -1 the batch's own rate applies again. Both settings are shared with the other tests.
    shared->SetNDSValueOut(-1);
    shared->SetFixNDSOut(rules);
}
