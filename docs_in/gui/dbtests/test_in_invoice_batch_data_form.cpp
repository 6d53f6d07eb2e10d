// Batch data of the incoming invoice from other documents on the demo shop:
// the same series in earlier invoices, its attributes, certificates of the
// supplier's earlier batches and the producers' barcode directory.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"

#include "docs_in/InInvoiceBatchData.h"
#include "docs_in/InInvoiceDoc.h"
#include "gridviews/ZnDBGrid.h"

namespace {

// A new invoice of supplier Supplier with one row of the goods Code and series Seria.
void newRow(TInInvoiceForm& F, int64_t Goods, const char* Seria)
{
    // Each call adds one more row, even for goods already in the invoice. Edit is called only when
    // the choice of goods has left the row neither in edit nor in insert, so a row still being
    // entered is not disturbed. The row is posted through the document's PostRow, and it stays
    // current for the caller.
    F.SetIDGoods(Goods);
    TDataSet& ds = F.Doc().TaThis;
    if (ds.State() != dsEdit && ds.State() != dsInsert) ds.Edit();
    ds.FieldByName(QStringLiteral("SERIA"))->SetAsString(QString::fromLatin1(Seria));
    F.Doc().PostRow();
}

}  // namespace

// One row goes through all the steps, and each step starts from what the one before left in it:
// the search fills the FS fields, N25 copies from the batch they point to, and N27 needs them to
// have somewhere to go.
TEST_F(InInvoiceFormTest, SeriesOfAnEarlierInvoiceIsFoundWithOrWithoutItsProducerAndGivesItsEmptyAttributes)
{
    // The demo invoice that holds series 120523. min(id) settles on one document should several
    // share the number.
    const int64_t first = Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1"));
    // The earlier batch has papers of its own.
    Exec(QStringLiteral("update cards set customs_declaration = 'ДТ 10702070/010124/0001234', "
                        "certificate = 'РОСС RU.АЯ46.Н09999', reg_number = 'П N011122/01' where seria = '120523'"));
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    ASSERT_TRUE(f->NewInvoice());
    newRow(*f, Goods("0101001"), "120523");
    TDataSet& ds = f->Doc().TaThis;
    auto F = [&ds](const char* n) { return ds.FieldByName(QLatin1String(n)); };
    // The choice of goods has already given the row its producer. The first search compares
    // producers, so with another one here it would find nothing for a reason unrelated to the
    // series.
    ASSERT_EQ(F("ID_PRODUCERS")->AsLargeInt(), Id(QStringLiteral("select id from producers where code = 'PHS'")));
    QStringList shown;
    // The search reports through this hook and not through the alerts, so the texts gather in call
    // order: index 0 is N20, 1 and 2 are the two direct searches. value() gives an empty string
    // for a missing entry, so a search that stays silent fails the comparison and does not stop
    // the run.
    f->ShowMessage = [&shown](const QString& T) { shown << T; };

    f->Action("N20")->trigger();
    ASSERT_EQ(shown.value(0), QStringLiteral("Найдено повторов: 1"));
    EXPECT_EQ(F("FSID_DOC")->AsLargeInt(), first);
    EXPECT_EQ(F("FSNUMBER_DOC")->AsInteger(), 1);
    EXPECT_FALSE(F("FSDATE_DOC")->IsNull());

    // Another producer: not found with the producer (the result stays), found without it.
    ds.Edit();
    f->Doc().SetRecordProducer(Id(QStringLiteral("select id from producers where code = 'BAY'")));
    f->Doc().PostRow();
    f->SearchSeries(true);
    EXPECT_EQ(shown.value(1), QStringLiteral("Найдено повторов: 0"));
    EXPECT_EQ(F("FSID_DOC")->AsLargeInt(), first);
    f->SearchSeries(false);
    EXPECT_EQ(shown.value(2), QStringLiteral("Найдено повторов (без учета производителя): 1"));

    // Only empty attributes are copied: the producer and the certificate stay.
    ds.Edit();
    // The certificate is filled while the declaration and the registration number stay empty, so
    // one N25 call shows both outcomes: "своё" survives although the earlier batch has a
    // certificate, and the two empty fields are filled.
    F("CERTIFICATE")->SetAsString(QStringLiteral("своё"));
    f->Doc().PostRow();
    f->Action("N25")->trigger();
    EXPECT_EQ(F("CERTIFICATE")->AsString(), QStringLiteral("своё"));
    EXPECT_EQ(F("CUSTOMS_DECLARATION")->AsString(), QStringLiteral("ДТ 10702070/010124/0001234"));
    EXPECT_EQ(F("REG_NUMBER")->AsString(), QStringLiteral("П N011122/01"));
    // The shelf life was not among the papers written above, so it comes from the demo batch
    // itself.
    EXPECT_EQ(F("SHELF_LIFE")->AsDateTime(), EncodeDate(2028, 5, 1));
    EXPECT_EQ(F("NAME_PRODUCERS")->AsString(), QStringLiteral("Bayer"));

    // A row without a series loses its result.
    ds.Edit();
    F("SERIA")->Clear();
    f->Doc().PostRow();
    f->SearchSeries(false);
    EXPECT_TRUE(F("FSID_DOC_DETAIL")->IsNull());
    EXPECT_TRUE(F("FSID_DOC")->IsNull());
    // The search above has just emptied the FS fields, so the jump has no target and answers with
    // a message.
    f->Action("N27")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Нет серии-клона, куда требовалось бы перейти")));
    f->SetDocIsChanged(false);
}

// Both rows have the same goods and differ only in the series, so a certificate landing in the
// wrong row would show.
TEST_F(InInvoiceFormTest, CertificatesComeFromTheSuppliersEarlierBatchOfTheSameSeries)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    ASSERT_TRUE(f->NewInvoice());
    newRow(*f, Goods("0101005"), "NM7734");
    newRow(*f, Goods("0101005"), "OTHER");
    // The search is by supplier, and the new invoice has none yet: the command stops with its
    // message before looking at the rows.
    f->NCheckSertifClick();
    EXPECT_TRUE(Alerted(QStringLiteral("Необходимо сначала указать поставщика в накладной")));

    f->Doc().Header.IDOrgs = Id(QStringLiteral("select id from orgs where code = 'SUP2'"));
    TDataSet& ds = f->Doc().TaThis;
    // The second newRow call left the row of series OTHER current. The command works on the
    // current row when none is marked, so the cursor has to go back to NM7734 first.
    ds.First();
    f->NCheckSertifClick();  // no row marked: the current one
    // One row checked out of the two in the invoice, and one found.
    EXPECT_TRUE(Alerted(QStringLiteral("Найдено 1 позиций из 1 проверенных ")));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("CERTIFICATE"))->AsString(), QStringLiteral("РОСС RU.ФМ08.Д00077"));
    ds.Next();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("CERTIFICATE"))->IsNull());
    f->NCheckSertifClick();  // no such series with a certificate
    EXPECT_TRUE(Alerted(QStringLiteral("Найдено 0 позиций из 1 проверенных ")));
    f->SetDocIsChanged(false);
}

// The producers' barcode directory is checked in three ways: the marked rows are stored in it, a
// row without a barcode is filled from it, and a stored invoice is written to it by the hook.
TEST_F(InInvoiceFormTest, ProducersBarcodesAreStoredCountedAndFetched)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    ASSERT_TRUE(f->NewInvoice());
    const int64_t goods = Goods("0101002");
    const QString existing = Value(QStringLiteral("select first 1 barcode from producers_barcodes where id_goods = ?"),
                                   Variant(goods)).ToString();
    // Without a known barcode the third row would be empty and could not be counted as unchanged.
    ASSERT_FALSE(existing.isEmpty());
    TDataSet& ds = f->Doc().TaThis;
    // The four rows differ in nothing but the barcode, so the code alone decides the outcome: the
    // five-character one is skipped, the six-character one is added, the existing one is unchanged
    // and the last one stays unmarked.
    for (const QString& code : {QStringLiteral("12345"), QStringLiteral("123456"), existing, QStringLiteral("4607000000011")}) {
        newRow(*f, goods, "S1");
        ds.Edit();
        ds.FieldByName(QStringLiteral("BarCode"))->SetAsString(code);
        f->Doc().PostRow();
    }
    // The first three rows marked; the fourth is not taken.
    for (int row = 0; row < 3; ++row) f->Grid->SelectedRows().SetRowSelected(row, true);
    f->Action("NSaveBarcodeInReestr")->trigger();
    // The three counters add up to the three marked rows: 1 skipped + 1 added + 1 unchanged.
    EXPECT_TRUE(Alerted(QStringLiteral("Операция завершена.\rПропущено 1, недостаточно параметров\rДобавлено: 1 кодов\r"
                                       "Без изменений: 1 кодов")))
        << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(Id(QStringLiteral("select count(*) from producers_barcodes where barcode = '123456'")), 1);
    EXPECT_EQ(Id(QStringLiteral("select id_goods from producers_barcodes where barcode = '123456'")), goods);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from producers_barcodes where barcode = '4607000000011'")), 0);

    // Fetching gives each marked row the directory's barcode of its goods and producer.
    f->Grid->SelectedRows().Clear();
    // With the marks cleared the command takes the current row, the one whose code 12345 was
    // skipped. The directory now holds at least two barcodes of these goods, so the check below
    // asks only that some barcode came.
    ds.First();
    ds.Edit();
    ds.FieldByName(QStringLiteral("BarCode"))->Clear();
    f->Doc().PostRow();
    f->Action("N11")->trigger();
    EXPECT_FALSE(ds.FieldByName(QStringLiteral("BarCode"))->AsString().isEmpty());

    // A saved invoice stores the new barcodes of all its rows.
    const int64_t invoice = Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1"));
    Exec(QStringLiteral("update cards set barcode = '4607000000028' where seria = '120523'"));
    // The hook gets a database and an invoice id, so it works on stored rows and not on the
    // unsaved invoice open in the window. Series 120523 belongs to invoice number 1, so its new
    // barcode must appear in the directory exactly once.
    InInvoiceHooks().StoreProducersBarcodes(DB(), invoice);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from producers_barcodes where barcode = '4607000000028'")), 1);
    // Closing a changed invoice asks whether to save it, so the flag is dropped before the window
    // goes.
    f->SetDocIsChanged(false);
}

TEST_F(InInvoiceFormTest, MarkedRowsGoIntoTheRejectedSeriesReportWithTheDocumentAsComment)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    // Results are compared with this count, so rows already in the report do not matter.
    const int64_t before = Id(QStringLiteral("select count(*) from bad_series_report"));
    int asked = 0;
    // Stands in for the parameters window. The comment is returned empty, which makes the command
    // compose it from the document; the counter shows that one answer serves all the marked rows.
    f->QueryBadSeriesParams = [&](int& Choice, TDateTime& Date, QString& Comment) {
        ++asked;
        Choice = 2;
        Date = 0;
        Comment.clear();
        return true;
    };
    // Rows 0 and 2 leave a gap between them, so an increase of exactly two means that the unmarked
    // row was passed over.
    f->Grid->SelectedRows().SetRowSelected(0, true);
    f->Grid->SelectedRows().SetRowSelected(2, true);
    f->Action("N32")->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Alerted(QStringLiteral("Операция завершена")));
    EXPECT_EQ(Id(QStringLiteral("select count(*) from bad_series_report")), before + 2);
    const QString comment = Value(QStringLiteral("select first 1 comments from bad_series_report order by id desc")).ToString();
    EXPECT_TRUE(comment.startsWith(QStringLiteral("Накладная № 1 от "))) << comment.toStdString();
    EXPECT_TRUE(comment.contains(QStringLiteral(", осн: "))) << comment.toStdString();
    EXPECT_EQ(Id(QStringLiteral("select first 1 id_storage from bad_series_report order by id desc")), Storage());

    // Cancelled parameters write nothing.
    f->QueryBadSeriesParams = [](int&, TDateTime&, QString&) { return false; };
    // The total is still the one after the first run, so the refusal added nothing to it.
    f->Action("N32")->trigger();
    EXPECT_EQ(Id(QStringLiteral("select count(*) from bad_series_report")), before + 2);
}
