// Row logic of the incoming invoice on the demo shop: derived prices, the
// calculated values, the supplier columns, the future balances (fractional
// quantities checked against Python's fractions), quarantine, the write
// phase inside a caller's transaction, deleting an emptied document and the
// import lock.
#include "core/Wait.h"
#include "goods/Summary.h"
#include "docs_in/dbtests/InInvoiceDbFixture.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using docs_in_RowsDb = InInvoiceDemoTest;

// Scoped application setting: the constructor writes the value under "common" and the destructor
// clears the entry again, so a setting ends with the block that declares it. The destructor does
// not bring back a value that stood there before, so a test must not count on one surviving.
class Setting {
public:
    Setting(const char* key, const QString& value) : k(QString::fromLatin1(key))
    {
        DM()->FIni()->WriteString(QStringLiteral("common"), k, value);
    }
    ~Setting() { DM()->FIni()->WriteString(QStringLiteral("common"), k, QString()); }

private:
    // Kept because the destructor needs the same key to clear the entry.
    QString k;
};

// Takes over the given document, fills in supplier, reason and storage and opens it as a new
// invoice, then hands ownership back. The two ids are read in a transaction of their own,
// committed before the document opens. Until the first successful save FActiveID stays 0, which
// several tests rely on.
std::unique_ptr<TInInvoiceDoc> NewInvoice(InInvoiceDemoTest* t, std::unique_ptr<TInInvoiceDoc> d, int64_t storage)
{
    (void)t;
    TFbTransaction tr(nullptr, DM()->UIBDB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // Two scalar subqueries over the one-row rdb$database give exactly one row: a code that is
    // missing yields NULL in its column, and a code found twice makes the statement fail.
    q.SetSQL(QStringLiteral("select (select id from orgs where code = 'SUP3'), (select id from doc_reasons where code = 'IN') from rdb$database"));
    q.ExecQuery();
    d->Header.IDOrgs = q.FieldValue(0).ToInt64();
    d->Header.IDDocReasons = q.FieldValue(1).ToInt64();
    q.Close();
    tr.Commit();
    d->Header.IDStorage = storage;
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(d->OpenInvoice(0, -1));
    return d;
}

// Adds one complete row and posts it, leaving it as the current row, so callers can go on with
// Edit() on it. One rate serves for both NDS and NDS_OUT.
void Row(TInInvoiceDoc& d, int64_t goods, TRational q, double price, double priceOut, int nds = 10)
{
    d.AppendRow();
    d.SetGoods(goods);
    // A quantity is stored as a fraction in two fields: TRational(1, 3) becomes QUANTITY 1 and
    // QUANTITY_DNMR 3, a whole 4 becomes 4 and 1. Both must be set together, or the row keeps a
    // numerator with a foreign denominator.
    DocField(d, "QUANTITY")->SetAsLargeInt(q.Numerator);
    DocField(d, "QUANTITY_DNMR")->SetAsInteger(q.Denominator);
    DocField(d, "PRICE")->SetAsCurrency(Currency::FromDouble(price));
    DocField(d, "PRICE_OUT")->SetAsCurrency(Currency::FromDouble(priceOut));
    DocField(d, "NDS")->SetAsInteger(nds);
    DocField(d, "NDS_OUT")->SetAsInteger(nds);
    d.PostRow();
}

// The balance timer reads every row's balances with one statement; the rows
// show the same values as the row-by-row refresh, stored, new and empty rows alike.
TEST_F(docs_in_RowsDb, BalancesOfAllRowsInOneStatementMatchTheRowByRowRefresh)
{
    const int64_t inv = Id(QStringLiteral("select id from in_invoices where number_doc = 1 order by id"));
    auto d = NewDoc();
    ASSERT_TRUE(d->OpenInvoice(0, inv));
    d->AppendRow();
    d->SetGoods(Goods("0103001"));
    d->TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(4);
    d->PostRow();
    d->AppendRow();
    d->PostRow();  // a row without goods yet
    // Editing that row later (its stored goods and quantity are NULL) posts
    // without a conversion error.
    d->TaThis.Last();
    d->TaThis.Edit();
    d->TaThis.FieldByName(QStringLiteral("COMMENTS"))->SetAsString(QStringLiteral("пустая строка"));
    EXPECT_NO_THROW(d->PostRow());
    // Collects both balance texts of each row in dataset order, joined by " | ". A row with an
    // empty present balance thus begins with " |", which the last check uses. The walk moves the
    // current row to the end.
    auto snapshot = [&] {
        QStringList out;
        for (d->TaThis.First(); !d->TaThis.Eof(); d->TaThis.Next())
            out << d->TaThis.FieldByName(QStringLiteral("BALANCE_STRING"))->AsString() + QStringLiteral(" | ") +
                       d->TaThis.FieldByName(QStringLiteral("BALANCE_FUTURE_STRING"))->AsString();
        return out;
    };
    d->RefreshBalancesGoods();
    const QStringList perRow = snapshot();
    // Both texts are emptied first; otherwise the values left by the row-by-row refresh would make
    // the comparison pass even if the common refresh wrote nothing.
    for (d->TaThis.First(); !d->TaThis.Eof(); d->TaThis.Next()) {
        d->TaThis.Edit();
        d->TaThis.FieldByName(QStringLiteral("BALANCE_STRING"))->SetAsString(QString());
        d->TaThis.FieldByName(QStringLiteral("BALANCE_FUTURE_STRING"))->SetAsString(QString());
        d->TaThis.Post();
    }
    int statements = 0;
    // The log is attached only after the row-by-row refresh, so the counter sees just the
    // statements of the common one.
    d->SetReadLog([&](const QString&, const std::vector<std::pair<QString, Variant>>&) { ++statements; });
    d->RefreshBalancesGoodsAll();
    EXPECT_EQ(statements, 1);
    EXPECT_EQ(snapshot(), perRow);
    // Seven stored rows and the two added above. The count also keeps two empty lists from passing
    // as equal.
    EXPECT_EQ(perRow.size(), 9);
    EXPECT_FALSE(perRow.first().startsWith(QStringLiteral(" |")));
}

// Three blocks, each with its own row and its own settings; the Setting objects die at the closing
// brace, so the rule tested in one block does not act in the next.
TEST_F(docs_in_RowsDb, DerivedPricesRunOncePerChange)
{
    auto d = NewInvoice(this, NewDoc(), Storage());
    const int64_t goods = Goods("0201001");
    {
        // Purchase and sale price always equal: typing a sale price sets the purchase price.
        Setting always("AllWayEqualCens", QStringLiteral("1"));
        d->AppendRow();
        d->SetGoods(goods);
        DocField(*d, "PRICE_OUT")->SetAsCurrency(Currency::FromInt(80));
        // The argument tells which price was typed: false for the sale price, which is then copied
        // to the purchase price (80), true for the purchase price, copied the other way (90).
        d->PriceChanged(false);
        EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Currency::FromInt(80));
        DocField(*d, "PRICE")->SetAsCurrency(Currency::FromInt(90));
        d->PriceChanged(true);
        EXPECT_EQ(DocField(*d, "PRICE_OUT")->AsCurrency(), Currency::FromInt(90));
        d->PostRow();
    }
    {
        // The producer's price from the purchase price: 125 without VAT at 25 % gives 100.
        Setting equal("EqualCens", QStringLiteral("1"));
        Setting pct("EqualCensPercent", QStringLiteral("25"));
        d->AppendRow();
        d->SetGoods(goods);
        // With a supplier's VAT of 0 nothing has to be taken off the purchase price, so the result
        // shows the percentage alone: 125 / 1.25 = 100.
        DocField(*d, "NDS_SUP")->SetAsInteger(0);
        DocField(*d, "PRICE")->SetAsCurrency(Currency::FromInt(125));
        d->CheckCenaInPrihod(true);
        EXPECT_EQ(DocField(*d, "PRICE_FIRST")->AsCurrency(), Currency::FromInt(100));
        // A producer's price already given is never recomputed.
        DocField(*d, "PRICE")->SetAsCurrency(Currency::FromInt(250));
        // Computed afresh, 250 at 25 % would give 200; the 100 that stays shows that the filled
        // field is left alone.
        d->CheckCenaInPrihod(true);
        EXPECT_EQ(DocField(*d, "PRICE_FIRST")->AsCurrency(), Currency::FromInt(100));
        d->PostRow();
    }
    {
        // No sale price given: the goods' current price at the storage, else the one without storage, in whole roubles.
        Exec(QStringLiteral("update or insert into goods_registries (id_goods, id_storage, price_current) values (%1, null, 57.6) "
                            "matching (id_goods, id_storage)").arg(goods));
        d->AppendRow();
        d->SetGoods(goods);
        DocField(*d, "PRICE")->SetAsCurrency(Currency::FromInt(40));
        d->CheckCenaInPrihod(true);
        // The expected price is read from the same table: the storage's own price if there is one,
        // with 0 standing for none. In that case the price without storage counts, and 57.6 rounds
        // to 58.
        const double expected = Value(QStringLiteral("select coalesce((select first 1 price_current from goods_registries where id_goods = ? and id_storage = %1), 0) from rdb$database").arg(Storage()), Variant(goods)).ToDouble();
        EXPECT_EQ(DocField(*d, "PRICE_OUT")->AsCurrency(), Currency::FromDouble(std::round(expected != 0 ? expected : 57.6)));
        d->PostRow();
    }
}

// At a rate of -100 the usual divisor 1 + rate / 100 would be 0. The row has to come out as if it
// had no VAT: the prices without VAT equal the full ones and the VAT sum is zero.
TEST_F(docs_in_RowsDb, CalculatedValuesTreatVatMinus100AsNone)
{
    auto d = NewInvoice(this, NewDoc(), Storage());
    Row(*d, Goods("0401001"), TRational(3), 50, 80, -100);
    // The calculation writes into fields of the current row, so it is called by hand between Edit
    // and Post.
    d->TaThis.Edit();
    d->TaThisCalcFields();
    d->TaThis.Post();
    EXPECT_EQ(DocField(*d, "PRICE_WITHOUT_NDS")->AsCurrency(), Currency::FromInt(50));
    EXPECT_EQ(DocField(*d, "PRICE_OUT_WITHOUT_NDS")->AsCurrency(), Currency::FromInt(80));
    EXPECT_EQ(DocField(*d, "SUMMARY_NDS")->AsCurrency(), Currency());
    EXPECT_EQ(DocField(*d, "SUMMARY_WITHOUT_NDS")->AsCurrency(), DocField(*d, "SUMMARY")->AsCurrency());
    // Markup of the sale price over the purchase price: (80 - 50) / 50 = 60 %.
    EXPECT_DOUBLE_EQ(DocField(*d, "PERCENT")->AsFloat(), 60.0);
    // No registered price at all: the markup over it is 100.
    EXPECT_DOUBLE_EQ(DocField(*d, "PERCENT_RP")->AsFloat(), 100.0);
}

TEST_F(docs_in_RowsDb, HeaderChangesReachEachRowThatIsNotItsOwnSupplierRow)
{
    // Demo invoice № 2 opened: its rows are their own supplier rows; a row
    // added now follows the header.
    const int64_t inv = Id(QStringLiteral("select id from in_invoices where number_doc = 2 order by id"));
    auto d = NewDoc();
    ASSERT_TRUE(d->OpenInvoice(0, inv));
    // Read before the header changes, as the value the stored row must still have afterwards.
    const int64_t firstSupplier = DocField(*d, "ID_ORGS_SUP")->AsLargeInt();
    Row(*d, Goods("0101002"), TRational(1), 10, 15);
    d->Header.IDOrgs = Id(QStringLiteral("select id from orgs where code = 'SUP3'"));
    d->TaThis.First();  // the current row is a stored one
    // Called while a stored row is current, yet the added last row must take the new supplier: the
    // header's values go through the whole dataset and not just to the row under the cursor.
    d->SetRecordF(true);
    d->TaThis.First();
    EXPECT_EQ(DocField(*d, "ID_ORGS_SUP")->AsLargeInt(), firstSupplier);
    d->TaThis.Last();
    EXPECT_EQ(DocField(*d, "ID_ORGS_SUP")->AsLargeInt(), d->Header.IDOrgs);
}

// The same goods item is received in four rows whose denominators differ: 1/3 + 2/7 + 5/6 + 11/30
// = 382/210 = 191/105. One sum is checked in three places: the future balance before saving, the
// real balance after it, and the future balance once the invoice is opened again.
TEST_F(docs_in_RowsDb, FractionalReceiptsAddUpAsPythonFractionsSay)
{
    const int64_t goods = Goods("0101005");  // sold in parts of 30
    const QList<TRational> parts = {TRational(1, 3), TRational(2, 7), TRational(5, 6), TRational(11, 30)};
    const TRational before = Balance(goods);
    auto d = NewInvoice(this, NewDoc(), Storage());
    d->Header.DateShipping = 0;  // not shipped: the future balances are the present ones
    for (const TRational& q : parts) Row(*d, goods, q, 300, 420);
    d->TaThis.First();
    EXPECT_EQ(TRational(DocField(*d, "BALANCE_FUTURE_STORAGE")->AsLargeInt(), DocField(*d, "BALANCE_FUTURE_STORAGE_DNMR")->AsInteger()),
              TRational(DocField(*d, "BALANCE_STORAGE")->AsLargeInt(), DocField(*d, "BALANCE_STORAGE_DNMR")->AsInteger()));
    // The whole part of the current time is today's date. With a shipping date the four rows count
    // towards the future balance, but the rows show it only after the refresh that follows.
    d->Header.DateShipping = std::floor(Now());
    d->RefreshBalancesGoods();
    d->TaThis.First();
    // Taken before saving, so that the forecast can be compared with the balance the save really
    // produces.
    const TRational future(DocField(*d, "BALANCE_FUTURE_STORAGE")->AsLargeInt(), DocField(*d, "BALANCE_FUTURE_STORAGE_DNMR")->AsInteger());
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    const TRational after = Balance(goods);

    // Python's Fraction adds the parts exactly and apart from TRational, so an error in TRational
    // cannot hide in the expected value. A balance without a positive denominator is passed with
    // 1, since Fraction refuses a zero denominator.
    TTestProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("from fractions import Fraction as F\n"
                             "b=F(%1,%2); s=b+F(1,3)+F(2,7)+F(5,6)+F(11,30)\n"
                             "print(s.numerator, s.denominator)")
                  .arg(before.Numerator)
                  .arg(before.Denominator > 0 ? before.Denominator : 1)});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    const QStringList nd = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    // A script that failed prints nothing, and splitting an empty text gives one part; stopping
    // here keeps nd[1] from being read out of range.
    ASSERT_EQ(nd.size(), 2);
    const TRational expected(nd[0].toLongLong(), int32_t(nd[1].toInt()));
    EXPECT_EQ(after, expected);
    EXPECT_EQ(future, expected);
    // Opened again, the stored shipped invoice does not count its own quantities twice.
    const int64_t id = d->FActiveID;
    ASSERT_TRUE(d->OpenInvoice(0, id));
    d->TaThis.First();
    EXPECT_EQ(TRational(DocField(*d, "BALANCE_FUTURE_STORAGE")->AsLargeInt(), DocField(*d, "BALANCE_FUTURE_STORAGE_DNMR")->AsInteger()), expected);
}

// The mark is set on a row not saved yet, which has no ID to refer to. One SaveInvoice has to
// write the row and then its entry in in_invoices_rows_block under the new ID, which the query
// reads back from the current row.
TEST_F(docs_in_RowsDb, NewRowsGoIntoQuarantineInTheSameTransaction)
{
    auto d = NewInvoice(this, NewDoc(), Storage());
    Row(*d, Goods("0102002"), TRational(4), 30, 45);
    d->TaThis.Edit();
    DocField(*d, "BlockIsEnabled")->SetAsInteger(1);
    d->PostRow();
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    EXPECT_EQ(Id(QStringLiteral("select isenabled from in_invoices_rows_block where id = ?"), DocField(*d, "ID")->Value()), 1);
}

// Shows the order for saving inside a foreign transaction: CheckInvoice for each document,
// WriteInvoice with the caller's started transaction, the caller's Commit, and only then
// TakeWrittenIds. Ids taken earlier would name records that a rollback removes.
TEST_F(docs_in_RowsDb, TwoDocumentsWriteThroughOneCallersTransaction)
{
    auto a = NewInvoice(this, NewDoc(), Storage());
    auto b = NewInvoice(this, NewDoc(), Storage());
    Row(*a, Goods("0102003"), TRational(2), 20, 30);
    Row(*b, Goods("0102003"), TRational(3), 20, 30);
    ASSERT_TRUE(a->CheckInvoice());
    ASSERT_TRUE(b->CheckInvoice());
    TFbTransaction tr(nullptr, dm()->UIBDB());
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    a->WriteInvoice(&tr);
    b->WriteInvoice(&tr);
    EXPECT_EQ(a->FActiveID, 0);  // nothing taken before the commit
    tr.Commit();
    a->TakeWrittenIds();
    b->TakeWrittenIds();
    ASSERT_TRUE(a->FActiveID && b->FActiveID);
    EXPECT_NE(a->FActiveID, b->FActiveID);
    // One row from each document; the same goods item in both does not merge them.
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices in (%1, %2)").arg(a->FActiveID).arg(b->FActiveID)), 2);
}

// The stop is set before saving begins, so the save meets it on its way. It must return false,
// leave the number of invoices as it was, and leave the document without an id, still a new one.
TEST_F(docs_in_RowsDb, AStopDuringTheWriteRollsEverythingBack)
{
    const int64_t before = Id(QStringLiteral("select count(*) from in_invoices"));
    auto d = NewInvoice(this, NewDoc(), Storage());
    Row(*d, Goods("0103002"), TRational(2), 20, 30);
    TMyWait wait(QStringLiteral("Идет сохранение накладной"), nullptr, nullptr, true);
    wait.SetStopped(true);
    d->Wait = &wait;
    EXPECT_FALSE(d->SaveInvoice());
    // The document holds a plain pointer to a local object. As wait is declared after d it is
    // destroyed first, so the pointer is taken away before that.
    d->Wait = nullptr;
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices")), before);
    EXPECT_EQ(d->FActiveID, 0);
}

// The second save finds no rows left and removes the invoice instead of storing an empty one; it
// still counts as a success, tells the user and closes the dataset.
TEST_F(docs_in_RowsDb, AnEmptiedDocumentIsDeleted)
{
    auto d = NewInvoice(this, NewDoc(), Storage());
    Row(*d, Goods("0103003"), TRational(1), 20, 30);
    ASSERT_TRUE(d->SaveInvoice());
    // Kept from the first save, because the query after the deletion needs the id of a document
    // that is gone.
    const int64_t id = d->FActiveID;
    d->TaThis.First();
    d->DeleteRow();
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult().toStdString();
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices where id = ?"), Variant(id)), 0);
    EXPECT_TRUE(prompt.Alerts.join(QLatin1Char('|')).contains(QStringLiteral("Накладная удалена")));
    EXPECT_FALSE(d->TaThis.Active());
}

TEST_F(docs_in_RowsDb, NegativeBalancesAreRefusedWithoutDialogs)
{
    // A stored shipped invoice reduced below what was sold of it.
    const int64_t inv = Id(QStringLiteral("select id from in_invoices where number_doc = 1 order by id"));
    // An incoming row that an outgoing row refers to. It has to belong to the opened invoice,
    // which the Locate below makes sure of.
    const int64_t sold = Id(QStringLiteral("select min(id_in_invoices_rows) from out_invoices_rows"));
    auto d = NewDoc();
    ASSERT_TRUE(d->OpenInvoice(0, inv));
    ASSERT_TRUE(d->TaThis.Locate(QStringLiteral("ID"), Variant(sold)));
    d->TaThis.Edit();
    // With 0 received, the quantity already sold from this row has no cover left, so its balance
    // would fall below zero.
    DocField(*d, "QUANTITY")->SetAsLargeInt(0);
    d->PostRow();
    // In this mode the refusal is only returned: the text goes to MSGResult and no question is put
    // to the user.
    d->NoDialog = true;
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult(), QStringLiteral("Появятся отрицательные остатки"));
    EXPECT_TRUE(prompt.Questions.isEmpty());
}

// The script calls a procedure that does not exist, so it fails after the invoice is stored. The
// save must still return true, with the error passed on in MSGResult and as an alert.
TEST_F(docs_in_RowsDb, AFailingAfterSaveScriptIsANonFatalRemark)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("after.pas"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("begin\n  NoSuchProcedure(ID);\nend.\n");
    // Closing writes the buffered text out, so the script can be read by its path. The temporary
    // directory must outlive the save and is removed at the end of the test.
    f.close();
    dm()->FIni()->WriteString(QStringLiteral("ininvoice"), QStringLiteral("ScriptAfterSave"), file);
    auto d = NewInvoice(this, NewDoc(), Storage());
    Row(*d, Goods("0101003"), TRational(1), 20, 30);
    // The result is kept in a variable so that the script setting is cleared before the first
    // check, and a failing check cannot leave it behind for other tests.
    const bool saved = d->SaveInvoice();
    dm()->FIni()->WriteString(QStringLiteral("ininvoice"), QStringLiteral("ScriptAfterSave"), QString());
    EXPECT_TRUE(saved);
    EXPECT_TRUE(d->MSGResult().startsWith(QStringLiteral("Ошибка исполнения скрипта, запускаемого после сохранения накладной:\r\n")))
        << d->MSGResult().toStdString();
    EXPECT_TRUE(prompt.Alerts.last().startsWith(QStringLiteral("Нефатальная ошибка")));
    // The reason and the manager are remembered for the next invoice.
    EXPECT_EQ(AppIniFile()->ReadInt64(QStringLiteral("TInInvoiceForm"), QStringLiteral("LastOsnov"), 0), d->Header.IDDocReasons);
}

// Checks the demo data and not the document code: the cashiers' policy for editing is off, and
// there is exactly one incoming reason RETIN of invoice type 2, which the batch test further down
// uses.
TEST_F(docs_in_RowsDb, TheDemoCashierMayNotEditIncomingInvoices)
{
    EXPECT_EQ(Id(QStringLiteral("select p.enabled from db_policies p join db_users_groups g on g.id = p.id_db_users_groups "
                                "where g.name = 'Кассиры' and p.name = 'OPER:IN_INVOICES:EDIT'")), 0);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from doc_reasons where code = 'RETIN' and invoice_type = 2 and is_in = 1")), 1);
}

// Two refused saves on one document. First a change and a new row fail together, and the database
// must keep the state of the first save; then the header itself is gone.
TEST_F(docs_in_RowsDb, AHeaderDeletedMeanwhileOrADatabaseErrorWritesNothing)
{
    auto d = NewInvoice(this, NewDoc(), Storage());
    Row(*d, Goods("0201001"), TRational(2), 20, 30);
    ASSERT_TRUE(d->SaveInvoice());
    const int64_t id = d->FActiveID;
    // A row pointing at a batch that does not exist fails in the middle of
    // the write (after the header and the first row): nothing of the save stays.
    const int64_t rows = Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(id));
    d->TaThis.First();
    d->TaThis.Edit();
    // A second sign of a partial write: the stored row has 30, so finding 33 in the database after
    // the failure would mean that its update had survived.
    DocField(*d, "PRICE_OUT")->SetAsCurrency(Currency::FromInt(33));
    d->PostRow();
    Row(*d, Goods("0201001"), TRational(1), 21, 31);
    d->TaThis.Edit();
    DocField(*d, "ID_CARDS")->SetAsLargeInt(999999999);
    d->PostRow();
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(id)), rows);
    EXPECT_EQ(Id(QStringLiteral("select doc_status from in_invoices where id = ?"), Variant(id)), 1);
    EXPECT_EQ(Value(QStringLiteral("select price_out from in_invoices_rows where id_in_invoices = ?"), Variant(id)).ToDouble(), 30.0);
    d->TaThis.Last();
    // The new row must not keep an ID from the failed write, or a later save would take it for a
    // stored row.
    EXPECT_EQ(DocField(*d, "ID")->AsLargeInt(), 0);
    // Deleted by another workstation meanwhile.
    Exec(QStringLiteral("delete from in_invoices_rows where id_in_invoices = %1").arg(id));
    // The header goes after its rows, since they refer to it.
    Exec(QStringLiteral("delete from in_invoices where id = %1").arg(id));
    // The last row still holds the batch that does not exist, yet the message is about the missing
    // document: the header is looked for before that row is written.
    EXPECT_FALSE(d->SaveInvoice());
    EXPECT_EQ(d->MSGResult(), QStringLiteral("Данный документ с ID = %1 не найден в базе!\r\rВозможно, он был кем-то удален только что.\rСохранение невозможно").arg(id));
}

TEST_F(docs_in_RowsDb, TheContractTotalsAndOpenDocumentsAreAtHand)
{
    const int64_t supplier = Id(QStringLiteral("select id from orgs where code = 'SUP3'"));
    Exec(QStringLiteral("insert into in_orgs_contracts (id_orgs, date_doc, number_doc, comments) values (%1, '2026-02-01', 'Д-7', 'поставка')").arg(supplier));
    auto d = NewInvoice(this, NewDoc(), Storage());
    d->Header.IDContracts = Id(QStringLiteral("select max(id) from in_orgs_contracts"));
    // Builds the text from number, comment in brackets and date as day.month.year, and marks the
    // document as changed.
    d->CheckContracts();
    EXPECT_EQ(d->ContractText, QStringLiteral("Д-7 (поставка) от 01.02.2026"));
    EXPECT_TRUE(d->DocIsChanged);
    Row(*d, Goods("0102001"), TRational(2), 110, 150, 10);
    Row(*d, Goods("0401001"), TRational(1), 50, 70, 20);
    TSummary s(nullptr, QString(), {10, 20});
    d->GetSummary(s);
    // Sale side: 2 x 150 + 1 x 70 = 370. The purchase side is asked for rate by rate: 2 x 110 =
    // 220 at 10 % and 50 at 20 %, together 270.
    EXPECT_EQ(s.GetSummaryOut(), Currency::FromInt(370));
    EXPECT_EQ(s.GetSummarySup(10, -1) + s.GetSummarySup(20, -1), Currency::FromInt(270));
    ASSERT_TRUE(d->SaveInvoice());
    QObject holder;
    // The document is saved first because the search goes by FActiveID, which is 0 until then. It
    // must be removed again before holder, declared after d, is destroyed, or the list would keep
    // a dead pointer.
    AddOpenInInvoice(d.get(), &holder);
    EXPECT_EQ(FindOpenInInvoiceForm(d->FActiveID), &holder);
    EXPECT_EQ(FindOpenInInvoiceForm(d->FActiveID + 1000), nullptr);
    RemoveOpenInInvoice(d.get());
    EXPECT_EQ(FindOpenInInvoiceForm(d->FActiveID), nullptr);
}

// The lock belongs to the id of the imported invoice and not to the document object: without an id
// it cannot be taken, and a second document with the same id is refused until the first one
// unlocks.
TEST_F(docs_in_RowsDb, TheImportLockIsHeldOncePerImportedInvoice)
{
    auto a = NewDoc();
    EXPECT_THROW(a->LockImportInvoice(), Exception);
    a->FIDImportInvoice = 42;
    a->LockImportInvoice();
    auto b = NewDoc();
    b->FIDImportInvoice = 42;
    try {
        b->LockImportInvoice();
        // Reached only if no exception came. The try block stands in place of EXPECT_THROW because
        // the message is checked too.
        ADD_FAILURE() << "the second lock was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Импортируемая накладная с ID :42 уже заблокирована другой процедурой импорта"));
    }
    a->UnlockImportInvoice();
    b->LockImportInvoice();
    // Released at the end, so id 42 is free again for whatever runs next.
    b->UnlockImportInvoice();
}

}  // namespace

// Under "NotDoubleKartInNakl" a batch already received in another row of the
// invoice (with a quantity and without marks) empties the new quantity with
// a warning naming that row, also while a row filter hides it; transfers and
// returns (invoice types 1 and 2) are not checked.
TEST_F(docs_in_RowsDb, ABatchTwiceInOneInvoiceEmptiesTheSecondQuantity)
{
    // The first case is the plain refusal. The next five change one condition each (setting off,
    // two other reasons, marks, an empty first row) and all let the quantity through. The last two
    // hide the first row: it still counts, and so do its marks.
    struct Case {
        const char* Setting;  // "NotDoubleKartInNakl"
        const char* Reason;   // nullptr: the invoice's own
        int FirstMarks;       // MARKS_COUNT of the row holding the batch
        bool FirstEmpty;      // that row's quantity 0
        bool FirstHidden;     // a row filter hides that row
        bool Refused;
    } cases[] = {{"1", nullptr, 0, false, false, true},  {"0", nullptr, 0, false, false, false},
                 {"1", "MOVE", 0, false, false, false},  {"1", "RETIN", 0, false, false, false},
                 {"1", nullptr, 2, false, false, false}, {"1", nullptr, 0, true, false, false},
                 {"1", nullptr, 0, false, true, true},   {"1", nullptr, 2, false, true, false}};
    const int64_t inv = Id(QStringLiteral("select id from in_invoices where number_doc = 1 order by id"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Setting) + (c.Reason ? c.Reason : "-") + std::to_string(c.FirstMarks) +
                     std::to_string(c.FirstEmpty) + std::to_string(c.FirstHidden));
        Setting on("NotDoubleKartInNakl", QString::fromLatin1(c.Setting));
        // Each case opens the stored invoice afresh and never saves, so the changes to the first
        // row do not reach the next case.
        auto d = NewDoc();
        ASSERT_TRUE(d->OpenInvoice(0, inv));
        if (c.Reason)
            d->Header.IDDocReasons = Id(QStringLiteral("select id from doc_reasons where code = ?"), QString::fromLatin1(c.Reason));
        d->TaThis.First();
        const int64_t card = DocField(*d, "ID_CARDS")->AsLargeInt(), goods = DocField(*d, "ID_GOODS")->AsLargeInt();
        const int64_t firstID = DocField(*d, "ID")->AsLargeInt();
        ASSERT_NE(card, 0);
        d->TaThis.Edit();
        DocField(*d, "MARKS_COUNT")->SetAsInteger(c.FirstMarks);
        if (c.FirstEmpty) DocField(*d, "QUANTITY")->SetAsLargeInt(0);
        d->PostRow();
        if (c.FirstHidden) {
            const int64_t hidden = DocField(*d, "IDPRIMARY")->AsLargeInt();
            // The key is captured by value, and the filter compares IDPRIMARY because that
            // identifies a row within the dataset.
            d->TaThis.SetOnFilterRecord([hidden](TDataSet& ds, bool& Accept) {
                Accept = ds.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt() != hidden;
            });
            d->TaThis.SetFiltered(true);
            // Proves that the filter works: an ordinary Locate no longer reaches the row, so the
            // refusal expected below has to come from a search that looks past the filter.
            ASSERT_FALSE(d->TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(hidden)));
        }
        // Switched on once the first row is ready. With the handlers on, writing QUANTITY_STRING
        // works out QUANTITY and QUANTITY_PLACES and runs the batch check.
        d->SetQuantityHandlers(true);
        d->AppendRow();
        d->SetGoods(goods);
        // Edit is called only if the row is not already being edited or inserted, so the test does
        // not depend on the state SetGoods leaves.
        if (d->TaThis.State() != dsEdit && d->TaThis.State() != dsInsert) d->TaThis.Edit();
        DocField(*d, "ID_CARDS")->SetAsLargeInt(card);
        // With 2 units to a place, the 3 units typed below give 1 full place. The batch must also
        // be set before the quantity, as the check compares it at that moment.
        DocField(*d, "PLACE_CAP")->SetAsInteger(2);
        // Earlier steps may have raised alerts; from here on the list holds only those caused by
        // the quantity.
        prompt.Alerts.clear();
        DocField(*d, "QUANTITY_STRING")->SetAsString(QStringLiteral("3"));
        if (c.Refused) {
            EXPECT_EQ(DocField(*d, "QUANTITY")->AsLargeInt(), 0);
            EXPECT_EQ(DocField(*d, "QUANTITY_STRING")->AsString(), QString());
            EXPECT_EQ(DocField(*d, "QUANTITY_PLACES")->AsInteger(), 0);
            // An ASSERT, because the next line reads Alerts[0].
            ASSERT_EQ(prompt.Alerts.size(), 1);
            EXPECT_TRUE(prompt.Alerts[0].contains(QStringLiteral("Номера карточек не уникальны!\r Карточки:   ") +
                                                  QString::number(firstID)))
                << prompt.Alerts[0].toStdString();
        } else {
            EXPECT_EQ(DocField(*d, "QUANTITY")->AsLargeInt(), 3);
            EXPECT_EQ(DocField(*d, "QUANTITY_PLACES")->AsInteger(), 1);
            EXPECT_TRUE(prompt.Alerts.isEmpty()) << prompt.Alerts.join('\n').toStdString();
        }
        d->SetQuantityHandlers(false);
        d->TaThis.SetFiltered(false);
        d->CloseInvoice();
    }
}

namespace {
// The scans' read transaction stays open between scans: a barcode another
// attachment gives a goods item meanwhile is found by the next scan, and a
// failed scan leaves the following ones working.
TEST_F(docs_in_RowsDb, ScansSeeBarcodesCommittedBetweenThem)
{
    auto d = NewInvoice(this, NewDoc(), Storage());
    const int64_t goods = Goods("0101001");
    ASSERT_NE(goods, 0);
    const QString code = QStringLiteral("4600000099917");
    // Changes the barcode through a second connection with its own transaction, committed before
    // the lambda returns; the document's own connection has no part in it.
    auto setBarcode = [&](const Variant& v) {
        TFbDatabase other;
        other.AssignConnectionParams(*DB());
        other.Open();
        TFbTransaction tr(nullptr, &other);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("update goods set barcode = :b where id = :id"));
        q.SetParamByName(QStringLiteral("b"), v);
        q.SetParamByName(QStringLiteral("id"), Variant(goods));
        q.ExecQuery();
        tr.Commit();
        other.Close();
    };
    // Kept as a Variant so that an absent barcode can be written back as absent too.
    const Variant old = Value(QStringLiteral("select barcode from goods where id = ?"), Variant(goods));
    int64_t g = 0, pr = 0;
    // This miss matters: it starts the read transaction before the other connection commits.
    // Without it the next scan would find the barcode even if the transaction saw only the data of
    // its start.
    EXPECT_FALSE(d->FindGoodsByBarcode(code, g, pr));
    setBarcode(Variant(code));
    EXPECT_TRUE(d->FindGoodsByBarcode(code, g, pr));
    EXPECT_EQ(g, goods);
    // Too long for the column: the engine refuses it, the next scan still works.
    EXPECT_ANY_THROW(d->FindGoodsByBarcode(QString(300, u'9'), g, pr));
    // Puts the demo data back, and the scan after it shows that a barcode taken away meanwhile is
    // noticed as well.
    setBarcode(old);
    EXPECT_FALSE(d->FindGoodsByBarcode(code, g, pr));
}
}  // namespace
