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
    void AddCurrentRowMark(const QString& B, const QString&, const QString&) override { Rows.back().Marks << B; }
    void SetDateDoc(TDateTime V) override { Date = V; }
    TDateTime GetDateDoc() override { return Date; }
    void SetIDStorage(int64_t V) override { Storage = V; }
    int64_t GetIDStorage() override { return Storage; }
    void Open(int64_t, int64_t) override { Opened = true; }
    bool IsOpened() override { return Opened; }
    bool IsOpening() override { return false; }
};

class InInvoiceTransferForm : public InInvoiceFormTest {
public:
    static void SetUpTestSuite()
    {
        InInvoiceFormTest::SetUpTestSuite();
        RegisterProjectForm(QStringLiteral("TOutInvoiceForm"), [](QObject*) -> QObject* { return new FakeOutInvoiceForm; });
    }
};

TEST_F(InInvoiceTransferForm, RowsAndMarksGoToANewThenTheOpenOutgoingInvoice)
{
    const int64_t id = CopyInvoice(1);
    const int64_t row = Id(QStringLiteral("select min(id) from in_invoices_rows where id_in_invoices = ?"), Variant(id));
    for (int i = 0; i < 2; ++i)
        Value(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode) values (%1, '0104601234567890215TR%2')")
                  .arg(row)
                  .arg(i));
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(id);
    ASSERT_TRUE(f->IsOpened());
    f->ExecConfirmOstat = [](TConfirmOstatForm& D) {
        EXPECT_FALSE(D.CheckExistNakl->isEnabled());  // no outgoing window yet
        D.CheckALL->setChecked(true);
        D.CheckNewNakl->setChecked(true);
        return true;
    };
    std::unique_ptr<QWidget> made(f->SpButtonDoPeresClick());
    ASSERT_EQ(FakeOutInvoiceForm::Made.size(), 1u) << prompt.Alerts.join('\n').toStdString();
    FakeOutInvoiceForm* out = FakeOutInvoiceForm::Made[0];
    EXPECT_EQ(made.get(), out);
    EXPECT_TRUE(out->Opened);
    EXPECT_EQ(out->Storage, f->Doc().Header.IDStorage);
    ASSERT_EQ(out->Rows.size(), 7u);
    EXPECT_EQ(out->Rows[0].ID, row);
    EXPECT_EQ(out->Rows[0].Marks.size(), 2);
    EXPECT_EQ(out->Rows[0].Q, TRational(40));
    EXPECT_TRUE(Alerted(QStringLiteral("отгружен не в полном объеме")));  // 40 units, 2 marks

    // The open outgoing invoice of the storage can take the rows again.
    f->ExecConfirmOstat = [](TConfirmOstatForm& D) {
        EXPECT_TRUE(D.CheckExistNakl->isEnabled());
        D.CheckExistNakl->setChecked(true);
        return true;
    };
    QWidget* again = f->SpButtonDoPeresClick();
    EXPECT_EQ(again, out);
    EXPECT_EQ(FakeOutInvoiceForm::Made.size(), 1u);
    EXPECT_EQ(out->Rows.size(), 14u);

    // A changed invoice passes nothing.
    f->SetDocIsChanged(true);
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
    QTemporaryDir session;
    f->NewReceiptWindow = [&session] {
        auto* c = new TCashForm(nullptr, DB(), dm()->FIni());
        c->Model().SessionFolder = session.filePath(QStringLiteral("cashtmp"));
        c->Model().HasRight = [](const QString&) { return true; };
        return c;
    };
    auto* cash = qobject_cast<TCashForm*>(f->SpButtonDoPeresClick());
    ASSERT_NE(cash, nullptr) << prompt.Alerts.join('\n').toStdString();
    cash->setAttribute(Qt::WA_DeleteOnClose, false);
    std::unique_ptr<TCashForm> owned(cash);
    TDataSet& r = cash->Model().TaThis;
    EXPECT_EQ(r.RecordCount(), f->Doc().TaThis.RecordCount()) << prompt.Alerts.join('\n').toStdString();
    r.First();
    EXPECT_EQ(r.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt(),
              Id(QStringLiteral("select id_cards from in_invoices_rows where id = (select min(id) from in_invoices_rows "
                                "where id_in_invoices = ?)"),
                 Variant(f->GetActiveID())));
    f->CloseInvoice(true);
}

}  // namespace
