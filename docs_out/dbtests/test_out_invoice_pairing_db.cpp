// The incoming invoice paired with a saved movement: a fake incoming window
// (registered under the incoming window's class name) receives the header and
// rows; a second run updates the paired rows and drops the others; a paired
// invoice on another storage is refused.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/gui/PartnerForms.h"
#include "db/demo/DemoData.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/OutInvoicePairing.h"
#include "refbooks/gui/ComboEdit.h"

#include <QComboBox>
#include <QLineEdit>

namespace {
// The real outgoing window is driven through a save and several manual pairing runs, while this
// widget keeps the incoming rows and marks in client datasets and the header in plain members that
// the test reads. The suite registers a factory for it, so the pairing code reaches it through
// IInterfaceInInvoiceFill, and the static Last pointer leads the test to the instance created.
// Nothing here writes to the database, so the test inserts the incoming document and its join row
// by hand. The steps of the test build on each other and cannot be reordered.
class TFakeInInvoiceForm : public QWidget, public IInterfaceInInvoiceFill {
public:
    TFakeInInvoiceForm()
    {
        // The factory gives the widget no parent, so closing it is what frees it. A pointer to it
        // must not be used after close().
        setAttribute(Qt::WA_DeleteOnClose);
        // The constructor only defines the fields; the datasets are created in open().
        // FillIsOpened therefore answers false until an invoice has been loaded or started.
        for (const char* f : {"IDPRIMARY", "ID", "ID_GOODS", "QUANTITY", "ID_CARDS", "ID_OUT_INVOICES_ROWS"})
            Rows.FieldDefs.Add(QString::fromLatin1(f), ftLargeint);
        for (const char* f : {"QUANTITY_DNMR", "NDS", "NDS_OUT"}) Rows.FieldDefs.Add(QString::fromLatin1(f), ftInteger);
        for (const char* f : {"PRICE", "PRICE_OUT", "PRICE_REGISTRY"}) Rows.FieldDefs.Add(QString::fromLatin1(f), ftCurrency);
        for (const char* f : {"BarCode", "GTIN", "SERIA", "AdvPricesIn"}) Rows.FieldDefs.Add(QString::fromLatin1(f), ftString, 200);
        Marks.FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftLargeint);
        for (const char* f : {"BARCODE", "BOXNUMBER", "SGTIN"}) Marks.FieldDefs.Add(QString::fromLatin1(f), ftString, 200);
        Last = this;
    }
    // The check keeps a newer window's pointer intact when an older window is destroyed later.
    ~TFakeInInvoiceForm() override { if (Last == this) Last = nullptr; }
    bool FillIsOpened() override { return Rows.Active(); }
    int64_t FillActiveID() override { return ActiveID; }
    // Takes the id without reading the database, and rows left from an earlier opening stay as
    // they are.
    void FillLoad(int64_t ID) override { ActiveID = ID; open(); }
    void FillNewOpen() override { ActiveID = 0; open(); }
    void FillSetOrg(int64_t ID) override { Org = ID; }
    void FillSetStorage(int64_t ID) override { Storage = ID; }
    TDateTime FillDateDoc() override { return DateDoc; }
    void FillSetDateDoc(TDateTime V) override { DateDoc = V; }
    int64_t FillDocReason() override { return Reason; }
    void FillSetDocReason(int64_t ID) override { Reason = ID; }
    QString FillText(const QString& E) override { return Texts.value(E); }
    void FillSetText(const QString& E, const QString& V) override { Texts[E] = V; }
    TDateTime FillDateShipping() override { return DateShipping; }
    void FillSetDateShipping(TDateTime V) override { DateShipping = V; }
    TDataSet* FillRows() override { return &Rows; }
    TDataSet* FillMarks() override { return &Marks; }
    // A row gets its key once: 0 becomes the next number, starting from 1, and a key already set
    // is kept. An updated row thus keeps the IDPRIMARY by which Marks refers to it.
    void FillSetRecord() override
    {
        if (Rows.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt() == 0) Rows.FieldByName(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(++Primary);
    }
    // Begin and end move one counter up and down, so any value but 0 after a run means an
    // unbalanced pair.
    void FillBeginUpdate() override { ++Updates; }
    void FillEndUpdate() override { --Updates; }
    bool FillChanged() override { return Changed; }
    void FillSetChanged(bool V) override { Changed = V; }
    // Saving only counts the call and clears the changed flag; no document appears in the
    // database.
    void FillSave() override { ++Saves; Changed = false; }
    void FillClose() override { close(); }
    void FillShow() override { show(); }

    // Can be called again on an open window: a dataset that is already active is left with its
    // rows.
    void open()
    {
        if (!Rows.Active()) Rows.CreateDataSet();
        if (!Marks.Active()) Marks.CreateDataSet();
    }
    TClientDataSet Rows, Marks;
    int64_t ActiveID = 0, Org = 0, Storage = 0, Reason = 0, Primary = 0;
    TDateTime DateDoc = 0, DateShipping = 0;
    QHash<QString, QString> Texts;
    int Updates = 0, Saves = 0;
    bool Changed = false;
    static TFakeInInvoiceForm* Last;
};
TFakeInInvoiceForm* TFakeInInvoiceForm::Last = nullptr;
}  // namespace

class OutInvoicePairingDbTest : public DocsDmTest {
public:
    // The base setup runs first, since the fill needs the database. The right check answers yes to
    // everything, so no step of the test stops on access rights.
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
        SetAccessRightCheck([](const QString&) { return true; });
        // The factory ignores its argument and makes a new widget per call; the constructor then
        // records it in Last.
        RegisterProjectForm(QStringLiteral("TInInvoiceForm"), [](QObject*) -> QObject* { return new TFakeInInvoiceForm; });
    }
    // Removes the permissive right check, so that it does not outlive this suite.
    static void TearDownTestSuite()
    {
        SetAccessRightCheck({});
        DocsDmTest::TearDownTestSuite();
    }

protected:
    static int64_t id(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v).ToInt64(); }
    // Parameters are matched by name, with names and values in the same order. With "returning id"
    // in the statement the result is the new record's key.
    static int64_t exec(const QString& sql, const QStringList& names, const TVariantDynArray& v)
    {
        return DM()->Statements().ExecSQLByName(sql, names, v).ToInt64();
    }
    Alerts alerts;
};

// A save first creates the incoming invoice. Then the pair is stored by hand, a manual run removes
// a surplus row, a further run finds nothing to do, and a run against a moved pair is refused.
TEST_F(OutInvoicePairingDbTest, SavedMovementMakesTheIncomingInvoiceAndASecondRunBringsItIntoStep)
{
    const int64_t shop = id(QStringLiteral("select id from orgs where code = 'ST1'"));
    const int64_t store = id(QStringLiteral("select id from orgs where code = 'ST2'"));
    auto* f = new TOutInvoiceForm;
    f->show();
    f->SetIDStorage(shop);
    f->EditDocReason->setCurrentIndex(f->EditDocReason->findText(QStringLiteral("Перемещение")));
    f->ActionNew->trigger();
    ASSERT_TRUE(f->IsOpened());
    f->SetIDORG(store);
    const int64_t batch = id(QStringLiteral("select id from in_invoices_rows order by id rows 1"));
    // The price has more decimals than kopecks: 12.3456 is expected in the incoming row as
    // PRICE_OUT 12.35.
    f->AddIDInInvoicesRows(batch, TRational(1), Currency::FromDouble(12.3456));
    QStringList questions;
    // Stands in for the question: true agrees to the pairing, while save and close set to false
    // leave the incoming window open and unsaved for the checks below.
    f->PairConfirm = [&](const QString& q, bool& save, bool& close) {
        questions << q;
        save = false;
        close = false;
        return true;
    };
    f->ActionSave->trigger();
    ASSERT_NE(f->GetActiveID(), 0) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Сформировать приходную накладную?")});
    TFakeInInvoiceForm* in = TFakeInInvoiceForm::Last;
    ASSERT_NE(in, nullptr);
    // The direction turns round: the storage the goods leave (ST1) becomes the supplier of the
    // incoming invoice, and the receiver (ST2) becomes its storage.
    EXPECT_EQ(in->Org, shop);
    EXPECT_EQ(in->Storage, store);
    EXPECT_EQ(in->Texts.value(QStringLiteral("EditNumberDocOrg")), f->EditNumberDoc->text());
    EXPECT_TRUE(in->Changed);
    EXPECT_EQ(in->Updates, 0);
    ASSERT_EQ(in->Rows.RecordCount(), 1);
    // The row's key exists only after the save. It is the link by which a later run recognises the
    // incoming row.
    const int64_t outRow = id(QStringLiteral("select id from out_invoices_rows where id_out_invoices = :id"), {Variant(f->GetActiveID())});
    EXPECT_EQ(in->Rows.FieldByName(QStringLiteral("ID_OUT_INVOICES_ROWS"))->AsLargeInt(), outRow);
    EXPECT_EQ(in->Rows.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 1);
    EXPECT_NE(in->Rows.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt(), 0);  // a movement keeps the card
    EXPECT_EQ(in->Rows.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency(), Currency::FromDouble(12.35));

    // The incoming invoice saved (written here by hand) with its pair, plus a row added by hand.
    const int64_t inDoc = exec(QStringLiteral("insert into in_invoices (date_doc, id_storage, doc_status) values (current_date, :s, 1) returning id"),
                               {QStringLiteral("s")}, {Variant(store)});
    const int64_t goods = id(QStringLiteral("select id_goods from out_invoices_rows where id = :id"), {Variant(outRow)});
    const int64_t inRow = exec(QStringLiteral("insert into in_invoices_rows (id_in_invoices, id_goods, quantity) values (:d, :g, 1) returning id"),
                               {QStringLiteral("d"), QStringLiteral("g")}, {Variant(inDoc), Variant(goods)});
    // This join record is what makes the two documents a pair: from outRow it leads to inRow, and
    // so to the incoming invoice and its storage, the two values FindPairedInInvoice returns.
    exec(QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (:r, :o) returning id"),
         {QStringLiteral("r"), QStringLiteral("o")}, {Variant(inRow), Variant(outRow)});
    EXPECT_EQ(FindPairedInInvoice(DM(), {outRow}), qMakePair(inDoc, store));
    // Past the literal list the keys go through TEMP_IDS.
    QList<int64_t> many;
    // 2000 made-up keys are followed by the one real key, so the longer route must still find the
    // same pair.
    for (int i = 0; i < 2000; ++i) many << 900000000 + i;
    many << outRow;
    EXPECT_EQ(FindPairedInInvoice(DM(), many), qMakePair(inDoc, store));

    // The window now passes for the saved incoming invoice, so the next run is expected to find it
    // by its id and not to open another.
    in->ActiveID = inDoc;
    // The row carries no ID_OUT_INVOICES_ROWS, so it answers to no outgoing row. The run has to
    // drop it, taking the count from 2 back to 1.
    in->Rows.Append();
    in->Rows.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(goods);
    in->Rows.Post();
    // Cleared, so that a true value after the run can only come from the run.
    in->Changed = false;
    f->ActionDoPeres->trigger();  // the manual run: no question
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(TFakeInInvoiceForm::Last, in);  // the open window of the pair
    EXPECT_EQ(in->Rows.RecordCount(), 1);
    EXPECT_TRUE(in->Changed);
    // Nothing more to change.
    in->Changed = false;
    // The rows already agree, so this run must not raise the changed flag: it marks a real
    // difference, not the mere fact of a run.
    f->ActionDoPeres->trigger();
    EXPECT_FALSE(in->Changed);

    // The pair on another storage: refused, nothing changes.
    exec(QStringLiteral("update in_invoices set id_storage = :s where id = :id"), {QStringLiteral("s"), QStringLiteral("id")},
         {Variant(shop), Variant(inDoc)});
    // Earlier messages are dropped, so the text looked for below can only come from this run.
    alerts.texts.clear();
    // With the rows emptied, a run that went ahead would have to add the outgoing row again. A
    // count still at 0 shows the refusal came before any row was touched.
    in->Rows.First();
    in->Rows.Delete();
    f->ActionDoPeres->trigger();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Согласование приходной накладной: В сгенерированном ранее приходе указан другой склад, "
                                                     "согласование невозможно. Удалите приходную накладную и сгенерируйте заново.")))
        << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(in->Rows.RecordCount(), 0);
    in->close();
    f->SetDocIsChanged(false);
    f->close();
}
