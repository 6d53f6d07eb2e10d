// Codes scanned into an outgoing invoice on the demo shop: goods bar codes
// through a batch search the test fixes, weight bar codes, the marks of the
// demo's marked medicine and water, and the removal of every mark.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "db/demo/DemoData.h"
#include "docs_out/OutInvoiceDocument.h"
#include "docs_out/OutInvoiceScan.h"
#include "settings/MyDBIniFile.h"

// Feeds scanned codes to a scanner working on a new, unsaved invoice and checks the rows, marks,
// messages, sounds and questions that result. The batch search and the user are replaced by
// callbacks: a test sets found, chosen and answer before a scan, and the callbacks record what
// they were given in searched, sounds, said and questions. These lists grow from scan to scan, so
// a test clears them where it wants to see one step alone. Invoice, scanner and lists are new for
// each test, while the demo data is filled once for the suite, so a changed goods record has to be
// put back.
class OutInvoiceScanDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
    }

protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use doc and scanner
    // without checking them. The document's own alerts and the scanner's both end up in said, in
    // the order they were raised.
    void SetUp() override
    {
        TOutInvoiceHost h;
        h.Ask = [this](const QString& q) { questions << q; return answer; };
        h.HasRight = [](const QString&) { return true; };
        h.IsAdmin = [] { return true; };
        h.Alert = [this](const QString& t, const QString&) { said << t; };
        doc = std::make_unique<TOutInvoiceDocument>(DM(), h);
        doc->Header.IdStorage = value(QStringLiteral("select id from orgs where code = 'ST1'"));
        doc->Header.IdDocReasons = value(QStringLiteral("select id from doc_reasons where code = 'OUT'"));
        ASSERT_TRUE(doc->OpenInvoice(0, -1));
        doc->Header.IdOrgs = value(QStringLiteral("select id from orgs where code = 'CL1'"));
        TOutInvoiceScanHost s;
        // Returns a copy of found as it is at the moment of the scan, so a test can change the
        // batches between two scans of the same code.
        s.FindBatches = [this](const QString& Code, int64_t) {
            searched << Code;
            TScanSearch r = found;
            r.Choose = [this](QList<TScanBatch>& B) {
                // An empty chosen stands for a cancelled dialog. Otherwise quantities go to the
                // batches by position, and batches past the end of chosen keep what they had.
                if (chosen.isEmpty()) return false;
                for (int i = 0; i < B.size() && i < chosen.size(); ++i) B[i].Chosen = chosen[i];
                return true;
            };
            return r;
        };
        s.PlaySound = [this](const QString& n) { sounds << n; };
        s.Alert = [this](TScanAlert, const QString& t, const QString& h, int) {
            // A heading that is not blank is put in front of the text, so expected strings read
            // "Внимание!: Не найдена марка...", while an alert with a blank heading is recorded as
            // its text alone.
            said << (h.trimmed().isEmpty() ? t : h + QStringLiteral(": ") + t);
        };
        s.Ask = [this](const QString& q) { questions << q; return answer; };
        scanner = std::make_unique<TOutInvoiceScanner>(*doc, s);
    }
    static int64_t value(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v).ToInt64(); }
    // A batch of the storage as the search lists it.
    static TScanBatch batchOf(const QString& GoodsCode, int N, const TRational& Balance)
    {
        TScanBatch b;
        b.Batch = value(QStringLiteral("select r.id from in_invoices_rows r join goods g on g.id = r.id_goods where g.code = :c "
                                       "order by r.id rows %1 to %1")
                            .arg(N),
                        {Variant(GoodsCode)});
        b.Goods = value(QStringLiteral("select id from goods where code = :c"), {Variant(GoodsCode)});
        b.Balance = Balance;
        b.PriceOut = Currency::FromDouble(27.9);
        return b;
    }
    // Lists the invoice as "batch x quantity" pairs, such as "12x5 13x1/2" for batches 12 and 13.
    // It walks a cloned cursor, so the document's current row stays where the scan left it and
    // current() can still be checked afterwards.
    QString rows()
    {
        QStringList r;
        TClientDataSet c;
        c.CloneCursor(&doc->TaThis, true);
        for (c.First(); !c.Eof(); c.Next())
            r << QString::number(c.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt()) + QLatin1Char('x') +
                     c.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString();
        return r.join(QLatin1Char(' '));
    }
    // Reads the row the document's cursor stands on, which also shows which row a scan moved to.
    QString current(const char* Field) { return doc->TaThis.FieldByName(QString::fromLatin1(Field))->AsString(); }
    // A row of the demo's marked goods (0 the medicine, 1 the water) with Quantity units.
    void markedRow(int Goods, int Quantity)
    {
        const int64_t b = value(QStringLiteral("select r.id from in_invoices_rows r join goods g on g.id = r.id_goods where g.code = :c"),
                                {Variant(QString::fromLatin1(Goods == 0 ? "0101006" : "0201004"))});
        // A failed ASSERT leaves only this helper; the calling test goes on without the row.
        ASSERT_TRUE(doc->AddIDInInvoicesRows(b, TRational(Quantity), Currency::FromInt(100)));
    }

    // The scanner is built on *doc and declared after it, so it is destroyed first.
    std::unique_ptr<TOutInvoiceDocument> doc;
    std::unique_ptr<TOutInvoiceScanner> scanner;
    TScanSearch found;
    QList<TRational> chosen;
    QStringList searched, sounds, said, questions;
    // Answers the questions of both the document and the scanner.
    bool answer = true;
};

TEST_F(OutInvoiceScanDbTest, ASingleBatchTakesOneUnitPerScanUntilItsBalanceIsTaken)
{
    found.Batches = {batchOf(QStringLiteral("0101001"), 1, TRational(2))};
    // The search reports a balance of 2 every time, so the scanner has to count what the invoice
    // already holds: the scans give 1, then 2, and the third is refused with the row still at 2.
    // The third scan also reaches the search, hence three entries in searched.
    for (int i = 0; i < 3; ++i) scanner->SetBarcode(QStringLiteral("4601234500014"));
    EXPECT_EQ(searched.size(), 3);
    EXPECT_EQ(rows(), QString::number(found.Batches[0].Batch) + QStringLiteral("x2"));
    EXPECT_EQ(doc->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromDouble(27.9));
    EXPECT_EQ(said, QStringList{QStringLiteral("Нет в наличии такого товара или выбрано всё, что оставалось, в чек!")});
    EXPECT_EQ(sounds, QStringList{QStringLiteral("InvoiceMarkError")});
    EXPECT_TRUE(doc->DocIsChanged);

    // The next batch with stock takes over once the first is used up.
    found.Batches << batchOf(QStringLiteral("0101001"), 2, TRational(5));
    // The first batch has 2 of 2 taken and is passed over; the second, with 5, gets a new row,
    // which becomes the current one.
    scanner->SetBarcode(QStringLiteral("4601234500014"));
    EXPECT_EQ(doc->TaThis.RecordCount(), 2);
    EXPECT_EQ(current("ID_IN_INVOICES_ROWS"), QString::number(found.Batches[1].Batch));

    // Nothing found at all.
    found.Batches.clear();
    // An empty search result has a shorter message than batches that are all used up.
    scanner->SetBarcode(QStringLiteral("4000000000000"));
    EXPECT_EQ(said.last(), QStringLiteral("Нет в наличии такого товара!"));
    EXPECT_EQ(doc->TaThis.RecordCount(), 2);

    // A shop that does not take pack capacities from the cards takes the goods'.
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("emfromkart"), QStringLiteral("0"));
    DM()->Statements().ExecSQL(QStringLiteral("update goods set place_cap = 10 where code = '0101002'"), {});
    found.Batches = {batchOf(QStringLiteral("0101002"), 1, TRational(5))};
    scanner->SetBarcode(QStringLiteral("4601234500029"));
    EXPECT_EQ(current("PLACE_CAP"), QStringLiteral("10"));
    DM()->Statements().ExecSQL(QStringLiteral("update goods set place_cap = 1 where code = '0101002'"), {});
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("emfromkart"), QStringLiteral("1"));
}

TEST_F(OutInvoiceScanDbTest, SeveralBatchesGoThroughTheDialogWhoseQuantitiesReplaceTheRows)
{
    found.Batches = {batchOf(QStringLiteral("0101001"), 1, TRational(40)), batchOf(QStringLiteral("0101001"), 2, TRational(30))};
    found.NeedsChoice = true;
    // Cancelled: nothing changes.
    scanner->SetBarcode(QStringLiteral("4601234500014"));
    EXPECT_TRUE(doc->TaThis.IsEmpty());
    // A quantity of zero makes no row, so only the first batch appears.
    chosen = {TRational(3), TRational(0)};
    scanner->SetBarcode(QStringLiteral("4601234500014"));
    EXPECT_EQ(rows(), QString::number(found.Batches[0].Batch) + QStringLiteral("x3"));
    // Again: the row of the first batch takes the dialog's quantity, the second batch a new row.
    chosen = {TRational(5), TRational(1, 2)};
    scanner->SetBarcode(QStringLiteral("4601234500014"));
    EXPECT_EQ(rows(), QString::number(found.Batches[0].Batch) + QStringLiteral("x5 ") + QString::number(found.Batches[1].Batch) +
                          QStringLiteral("x1/2"));
}

TEST_F(OutInvoiceScanDbTest, AWeightBarCodeWritesItsWeightOffBatchByBatch)
{
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("floatbarcodepredicate"), QStringLiteral("21"));
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("floatbarcodelength"), QStringLiteral("5"));
    found.Batches = {batchOf(QStringLiteral("0101001"), 1, TRational(1)), batchOf(QStringLiteral("0101001"), 2, TRational(5))};
    found.Batches[0].PriceOut = Currency::FromDouble(27.9876);
    // Reads as prefix 21, goods code 00123, weight 01234 and a last digit. The code is searched
    // without its leading zeros, and the weight is 1.234: the first batch gives its whole 1, and
    // the second the remaining 0.234, which is 117/500.
    scanner->SetBarcode(QStringLiteral("2100123012347"));
    EXPECT_EQ(searched, QStringList{QStringLiteral("123")});
    EXPECT_EQ(rows(), QString::number(found.Batches[0].Batch) + QStringLiteral("x1 ") + QString::number(found.Batches[1].Batch) +
                          QStringLiteral("x117/500"));
    doc->TaThis.First();
    EXPECT_EQ(doc->TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromDouble(27.99));  // to the price decimals
    EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
    // More than the batches have left.
    scanner->SetBarcode(QStringLiteral("2100123099993"));
    EXPECT_EQ(said, QStringList{QStringLiteral("Не удалось списать товара в таком количестве")});
    EXPECT_EQ(doc->TaThis.RecordCount(), 3);
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("floatbarcodepredicate"), QString());
}

TEST_F(OutInvoiceScanDbTest, MedicineMarksJoinTheRowOfTheirGtinOnceAndAskPastTheQuantity)
{
    // With no row yet that could carry a mark, the scan is refused and nothing is created for it.
    scanner->SetBarcode(DemoMark(0, 1, true));
    EXPECT_EQ(said, QStringList{QStringLiteral("Не введено еще ни одного товара, для которого может быть указана марка")});
    said.clear();
    markedRow(0, 2);
    markedRow(1, 1);  // the water's row is current
    sounds.clear();

    // The medicine's mark moves to the medicine's row.
    scanner->SetBarcode(DemoMark(0, 1, true));
    EXPECT_EQ(current("NAME").left(7), QStringLiteral("Нурофен"));
    // The message names the bar code, which is the GTIN without its first character.
    EXPECT_EQ(said, QStringList{QStringLiteral("Маркированные товары: Марка добавлена к списку марок для штрихкода: ") +
                                DemoMarkGtin(0).mid(1)});
    EXPECT_EQ(sounds, QStringList{QStringLiteral("InvoiceMarkInserted")});
    EXPECT_EQ(current("MARKS_COUNT"), QStringLiteral("1"));
    EXPECT_EQ(doc->CDSMarks.FieldByName(QStringLiteral("SGTIN"))->AsString(), DemoMarkGtin(0) + QStringLiteral("5NUROF0000001"));

    // The same code again, and the same pack without the crypto tail.
    said.clear();
    sounds.clear();
    // Puts the cursor on the water's row, so the NAME check below proves that a refused duplicate
    // also moves to the medicine's row.
    doc->TaThis.Last();
    scanner->SetBarcode(DemoMark(0, 1, true));
    scanner->SetBarcode(DemoMark(0, 1, false));
    // The full code matches as a whole; the one without the tail matches only by its SGTIN, which
    // has a message of its own.
    EXPECT_EQ(said, (QStringList{QStringLiteral("Марка уже введена в накладную!"), QStringLiteral("Данный SGTIN уже введен в накладную!")}));
    EXPECT_EQ(sounds, (QStringList{QStringLiteral("InvoiceMarkDoubleError"), QStringLiteral("InvoiceMarkDoubleError")}));
    EXPECT_EQ(current("NAME").left(7), QStringLiteral("Нурофен"));

    // The second mark fills the row; the third asks first and adds without the success alert.
    said.clear();
    // The row holds 2 units. The second mark is added at a count of 1 and asks nothing; the third
    // finds 2 marks for 2 units and asks. The one message in said comes from the second mark.
    scanner->SetBarcode(DemoMark(0, 2, true));
    EXPECT_TRUE(questions.isEmpty());
    scanner->SetBarcode(DemoMark(0, 3, true));
    EXPECT_EQ(questions, QStringList{QStringLiteral("Количество введенный в данную позицию марок больше или равно количеству единиц.\r\n"
                                                    "Вы хотите продолжить ввод марок в данную позицию?")});
    EXPECT_EQ(said.size(), 1);
    EXPECT_EQ(current("MARKS_COUNT"), QStringLiteral("3"));
    answer = false;
    scanner->SetBarcode(DemoMark(0, 4, true));
    EXPECT_EQ(current("MARKS_COUNT"), QStringLiteral("3"));

    // A pack the batch was not received with cannot be shipped.
    answer = true;
    said.clear();
    scanner->SetBarcode(DemoMark(0, 9, true));
    EXPECT_EQ(said, QStringList{QStringLiteral("Внимание!: Не найдена марка в данной карточке. Отгрузка невозможна!")});
    EXPECT_EQ(doc->CDSMarks.RecordCount(), 3);
    EXPECT_EQ(doc->Totals().Marks, 3);
}

TEST_F(OutInvoiceScanDbTest, CodesOfNoKnownMarkAreRefusedAndABoxCodeIsAsked)
{
    markedRow(1, 2);
    scanner->SetBarcode(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(said, QStringList{QStringLiteral("Марка не опознана как принадлежащая товарам, подлежащим маркировке, ввести невозможно.")});
    EXPECT_EQ(sounds, QStringList{QStringLiteral("InvoiceMarkError")});
    // A box code, without the check against the batch's marks.
    DM()->Ini()->WriteString(QStringLiteral("mdlp"), QStringLiteral("MDLPNeedCheckMarksOutInvoices"), QStringLiteral("0"));
    said.clear();
    // The leading 00 is cut off: 20 characters are scanned and 18 are stored as BOXNUMBER.
    scanner->SetBarcode(QStringLiteral("00046012345000000017"));
    EXPECT_EQ(questions, QStringList{QStringLiteral("Добавить данный SSCC в текущую строку?")});
    EXPECT_EQ(doc->CDSMarks.FieldByName(QStringLiteral("BOXNUMBER"))->AsString(), QStringLiteral("046012345000000017"));
    EXPECT_EQ(said, QStringList{QStringLiteral("Маркированные мед.изделия: Марка добавлена в текущую позицию")});
    // Another goods' code that begins with a GTIN: asked, then the current row takes it with its identifier.
    said.clear();
    questions.clear();
    scanner->SetBarcode(QStringLiteral("04612345678905ABCDEFG123"));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Если это маркируемый товар")));
    // The first 21 characters are kept: the 14 digits of the GTIN and the 7 characters after it.
    // The closing 123 is dropped.
    EXPECT_EQ(doc->CDSMarks.FieldByName(QStringLiteral("SGTIN"))->AsString(), QStringLiteral("04612345678905ABCDEFG"));
    // The box counts as one mark, whatever it may contain, and the single code is the second.
    EXPECT_EQ(current("MARKS_COUNT"), QStringLiteral("2"));
    DM()->Ini()->WriteString(QStringLiteral("mdlp"), QStringLiteral("MDLPNeedCheckMarksOutInvoices"), QStringLiteral("1"));
}

TEST_F(OutInvoiceScanDbTest, ClearingTheMarksKeepsTheStoredOnesForTheSaveToDelete)
{
    markedRow(0, 2);
    scanner->SetBarcode(DemoMark(0, 1, true));
    scanner->SetBarcode(DemoMark(0, 2, true));
    ASSERT_TRUE(doc->SaveInvoice()) << doc->MSGResult.toStdString();
    const int64_t id = doc->ActiveID();
    // Counts in the database, not in the document's memory, so it shows what a save really wrote
    // or deleted.
    auto stored = [id] {
        return value(QStringLiteral("select count(*) from out_invoices_marks m join out_invoices_rows r on r.id = m.id_out_invoices_rows "
                                    "where r.id_out_invoices = :id"),
                     {Variant(id)});
    };
    ASSERT_EQ(stored(), 2);
    // Reopening loads the two saved marks as stored ones, in contrast to the third mark scanned
    // next. That one goes past the row's 2 units and gets in because answer is true.
    ASSERT_TRUE(doc->OpenInvoice(0, id));
    scanner->SetBarcode(DemoMark(0, 3, true));  // one not stored yet
    // Reset after the scan, so that the later check shows the clearing itself marks the document
    // as changed.
    doc->DocIsChanged = false;
    EXPECT_EQ(ClearInvoiceMarks(*doc), 3);
    EXPECT_EQ(doc->CDSMarks.RecordCount(), 0);
    // All three marks leave the row, but only the two stored ones are kept here. The third was
    // never written, so there is nothing to delete for it.
    EXPECT_EQ(doc->CDSMarksDel.RecordCount(), 2);
    EXPECT_EQ(current("MARKS_COUNT"), QStringLiteral("0"));
    EXPECT_TRUE(doc->DocIsChanged);
    // The clearing leaves the database alone; it is this save that brings the stored count from 2
    // to 0.
    ASSERT_TRUE(doc->SaveInvoice()) << doc->MSGResult.toStdString();
    EXPECT_EQ(stored(), 0);
}
