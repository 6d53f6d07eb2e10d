// "->Расход" from the incoming invoice window on the demo shop: the rows and
// their marks go into a new outgoing invoice window opened by its registered
// class name (a recording stand-in here), or into the open one of the same
// storage; a new till receipt gets a row per row; a changed invoice passes
// nothing.
#include "docs_in/gui/ConfirmOstatForm.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"

#include "cash/CashModel.h"
#include "cash/gui/CashForm.h"
#include "core/ComponentUtils.h"

#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Stands in for the outgoing invoice window: records what it is given.
class FakeOutInvoiceForm : public QWidget,
                           public IInterfaceIDInInvoicesRows,
                           public IInterfaceCurrentRowMarks,
                           public IInterfaceDateDoc,
                           public IInterfaceIDStorage,
                           public IInterfaceOpen {
public:
    // The window is created by the registered factory, not by the test, so this list is how a test
    // reaches it. The constructor adds and the destructor removes, so it holds live windows only
    // and its size tells whether a second one was made.
    static inline std::vector<FakeOutInvoiceForm*> Made;
    FakeOutInvoiceForm() { Made.push_back(this); }
    ~FakeOutInvoiceForm() override { std::erase(Made, this); }
    struct Row {
        int64_t ID;
        TRational Q;
        Currency Price;
        QStringList Marks;
    };
    std::vector<Row> Rows;
    int64_t Storage = 0;
    TDateTime Date = 0;
    bool Opened = false;
    void AddIDInInvoicesRows(int64_t ID, const TRational& Q, Currency P) override { Rows.push_back({ID, Q, P, {}}); }
    // Marks belong to the row added last, so AddIDInInvoicesRows must have been called before; on
    // an empty Rows, back() would be undefined.
    void AddCurrentRowMark(const QString& B, const QString&, const QString&) override { Rows.back().Marks << B; }
    void SetDateDoc(TDateTime V) override { Date = V; }
    TDateTime GetDateDoc() override { return Date; }
    void SetIDStorage(int64_t V) override { Storage = V; }
    int64_t GetIDStorage() override { return Storage; }
    // Both ids are ignored and the window counts as opened at once. IsOpening() stays false, so
    // there is no loading phase to wait for.
    void Open(int64_t, int64_t) override { Opened = true; }
    bool IsOpened() override { return Opened; }
    bool IsOpening() override { return false; }
};

class InInvoiceTransferForm : public InInvoiceFormTest {
public:
    // This static method hides the one of the base class, which therefore has to be called
    // explicitly.
    static void SetUpTestSuite()
    {
        InInvoiceFormTest::SetUpTestSuite();
        // The owner argument is ignored, so the window has no parent and whoever receives it must
        // delete it.
        RegisterProjectForm(QStringLiteral("TOutInvoiceForm"), [](QObject*) -> QObject* { return new FakeOutInvoiceForm; });
    }
};

TEST_F(InInvoiceTransferForm, RowsAndMarksGoToANewThenTheOpenOutgoingInvoice)
{
    const int64_t id = CopyInvoice(1);
    // The lowest row id is the one expected as Rows[0] after the transfer.
    const int64_t row = Id(QStringLiteral("select min(id) from in_invoices_rows where id_in_invoices = ?"), Variant(id));
    // Two marks that differ in their last digit are stored before SetActiveID, so they are in the
    // database when the form loads the invoice.
    for (int i = 0; i < 2; ++i)
        Value(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode) values (%1, '0104601234567890215TR%2')")
                  .arg(row)
                  .arg(i));
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(id);
    ASSERT_TRUE(f->IsOpened());
    // Replaces running the confirmation dialog: the callback sets the boxes as a user would, and
    // true means confirmed.
    f->ExecConfirmOstat = [](TConfirmOstatForm& D) {
        EXPECT_FALSE(D.CheckExistNakl->isEnabled());  // no outgoing window yet
        D.CheckALL->setChecked(true);
        D.CheckNewNakl->setChecked(true);
        return true;
    };
    // Takes ownership of the window the factory made. It has to stay alive for the second
    // transfer, which looks for an open outgoing invoice.
    std::unique_ptr<QWidget> made(f->SpButtonDoPeresClick());
    ASSERT_EQ(FakeOutInvoiceForm::Made.size(), 1u) << prompt.Alerts.join('\n').toStdString();
    FakeOutInvoiceForm* out = FakeOutInvoiceForm::Made[0];
    EXPECT_EQ(made.get(), out);
    EXPECT_TRUE(out->Opened);
    EXPECT_EQ(out->Storage, f->Doc().Header.IDStorage);
    ASSERT_EQ(out->Rows.size(), 7u);
    EXPECT_EQ(out->Rows[0].ID, row);
    EXPECT_EQ(out->Rows[0].Marks.size(), 2);
    // Too few marks do not cut the row: the full 40 units are passed and the user is merely
    // alerted.
    EXPECT_EQ(out->Rows[0].Q, TRational(40));
    EXPECT_TRUE(Alerted(QStringLiteral("отгружен не в полном объеме")));  // 40 units, 2 marks

    // The open outgoing invoice of the storage can take the rows again.
    f->ExecConfirmOstat = [](TConfirmOstatForm& D) {
        EXPECT_TRUE(D.CheckExistNakl->isEnabled());
        D.CheckExistNakl->setChecked(true);
        return true;
    };
    // A plain pointer on purpose: this is the window `made` already owns, and a second owner would
    // delete it twice.
    QWidget* again = f->SpButtonDoPeresClick();
    EXPECT_EQ(again, out);
    EXPECT_EQ(FakeOutInvoiceForm::Made.size(), 1u);
    // The second transfer appends and does not merge or replace: 7 rows plus 7 rows give 14.
    EXPECT_EQ(out->Rows.size(), 14u);

    // A changed invoice passes nothing.
    f->SetDocIsChanged(true);
    // Earlier alerts are dropped so that the text found below can only come from this call.
    prompt.Alerts.clear();
    EXPECT_EQ(f->SpButtonDoPeresClick(), nullptr);
    EXPECT_TRUE(Alerted(QStringLiteral("Перед выполнением данной операции накладная должна быть сохранена")));
    f->CloseInvoice(true);
}

TEST_F(InInvoiceTransferForm, ANewReceiptGetsARowPerRow)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 2")));
    ASSERT_TRUE(f->IsOpened());
    f->ExecConfirmOstat = [](TConfirmOstatForm& D) {
        D.CheckNewCash->setChecked(true);
        return true;
    };
    // Declared before `owned`, so the folder is removed only after the till window that uses it
    // has been destroyed.
    QTemporaryDir session;
    // Replaces the creation of the till window, so that its session files go to the temporary
    // folder and its right checks all pass.
    f->NewReceiptWindow = [&session] {
        auto* c = new TCashForm(nullptr, DB(), dm()->FIni());
        c->Model().SessionFolder = session.filePath(QStringLiteral("cashtmp"));
        c->Model().HasRight = [](const QString&) { return true; };
        return c;
    };
    auto* cash = qobject_cast<TCashForm*>(f->SpButtonDoPeresClick());
    ASSERT_NE(cash, nullptr) << prompt.Alerts.join('\n').toStdString();
    // The unique_ptr below owns the window; if closing also deleted it, it would be freed twice.
    cash->setAttribute(Qt::WA_DeleteOnClose, false);
    std::unique_ptr<TCashForm> owned(cash);
    TDataSet& r = cash->Model().TaThis;
    EXPECT_EQ(r.RecordCount(), f->Doc().TaThis.RecordCount()) << prompt.Alerts.join('\n').toStdString();
    r.First();
    // The first receipt row must carry the card of the invoice's lowest row id, so the order of
    // rows is checked along with their number.
    EXPECT_EQ(r.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt(),
              Id(QStringLiteral("select id_cards from in_invoices_rows where id = (select min(id) from in_invoices_rows "
                                "where id_in_invoices = ?)"),
                 Variant(f->GetActiveID())));
    f->CloseInvoice(true);
}

}  // namespace

namespace {

// Another window builds an incoming invoice through the fill interface, as
// the outgoing invoice builds its paired one: header, texts, a row, the save.
TEST_F(InInvoiceTransferForm, AnotherWindowFillsAndSavesANewInvoice)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    // Points into the form owned by `f`, so it is neither deleted nor used after `f`.
    IInterfaceInInvoiceFill* in = nullptr;
    ASSERT_TRUE(SupportsInterface(f.get(), in));
    const int64_t sup = Id(QStringLiteral("select id from orgs where code = 'SUP2'"));
    const int64_t reason = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    // The header is given before FillNewOpen. The reason is checked after opening without being
    // set again, whereas the date and the number have to be repeated.
    in->FillSetOrg(sup);
    in->FillSetStorage(Storage());
    // A date-time counts days, with the time of day as the fraction. floor() cuts the time off, so
    // 46000.75 becomes 46000, and minus 1 gives 45999, yesterday at midnight.
    in->FillSetDateDoc(std::floor(Now()) - 1);
    in->FillSetText(QStringLiteral("EditNumberDocOrg"), QStringLiteral("РН-77"));
    in->FillSetDocReason(reason);
    in->FillNewOpen();
    ASSERT_TRUE(in->FillIsOpened()) << prompt.Alerts.join('\n').toStdString();
    // A new document starts today with empty texts: the caller sets them again.
    in->FillSetDateDoc(std::floor(Now()) - 1);
    in->FillSetText(QStringLiteral("EditNumberDocOrg"), QStringLiteral("РН-77"));
    EXPECT_EQ(in->FillText(QStringLiteral("EditNumberDocOrg")), QStringLiteral("РН-77"));
    EXPECT_EQ(in->FillDocReason(), reason);
    EXPECT_EQ(in->FillDateDoc(), std::floor(Now()) - 1);
    in->FillSetText(QStringLiteral("EditInfoPreq"), QStringLiteral("по заявке 12"));
    in->FillSetDateShipping(std::floor(Now()));
    TDataSet* rows = in->FillRows();
    ASSERT_NE(rows, nullptr);
    // Opens the bracket for filling rows directly through the dataset; FillEndUpdate must close it
    // after Post and before the totals are read.
    in->FillBeginUpdate();
    rows->Append();
    rows->FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(Goods("0103002"));
    rows->FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(6);
    // The quantity is a fraction of two fields, 6 over 1 here, which GetGoodsQuantity later gives
    // as TRational(6).
    rows->FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(1);
    rows->FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromInt(50));
    rows->FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromInt(70));
    rows->FieldByName(QStringLiteral("SERIA"))->SetAsString(QStringLiteral("EN-FILL"));
    rows->FieldByName(QStringLiteral("SHELF_LIFE"))->SetAsDateTime(Now() + 500);
    // Has to run while the appended row is still being edited and after ID_GOODS is set: NAME is
    // not assigned by this caller, yet it must be filled once the call returns.
    in->FillSetRecord();
    EXPECT_FALSE(rows->FieldByName(QStringLiteral("NAME"))->AsString().isEmpty());
    rows->Post();
    in->FillEndUpdate();
    EXPECT_EQ(f->Doc().GetGoodsQuantity(Goods("0103002")), TRational(6));
    // The caller marks the document as changed itself before saving; after a successful save
    // FillChanged() must be false again.
    in->FillSetChanged(true);
    // Twenty positive answers are queued, so questions asked during the save are answered without
    // a user.
    prompt.Answers.assign(20, true);
    in->FillSave();
    // A nonzero id shows that the document was stored. The test stops here otherwise, since the
    // queries below all search by that id.
    ASSERT_NE(in->FillActiveID(), 0) << prompt.Alerts.join('\n').toStdString();
    EXPECT_FALSE(in->FillChanged());
    const int64_t id = in->FillActiveID();
    EXPECT_EQ(Value(QStringLiteral("select number_doc_orgs from in_invoices where id = ?"), Variant(id)).ToString(),
              QStringLiteral("РН-77"));
    EXPECT_EQ(Value(QStringLiteral("select info_preq from in_invoices where id = ?"), Variant(id)).ToString(),
              QStringLiteral("по заявке 12"));
    EXPECT_EQ(Id(QStringLiteral("select id_orgs from in_invoices where id = ?"), Variant(id)), sup);
    EXPECT_EQ(Id(QStringLiteral("select quantity from in_invoices_rows where id_in_invoices = ?"), Variant(id)), 6);
    f->CloseInvoice(true);
}

}  // namespace
