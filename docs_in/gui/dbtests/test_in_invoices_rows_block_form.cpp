// The register of incoming rows in quarantine on the demo shop: its filters
// by status and balance, the refresh that keeps the current row, and the
// switch that ends with the state the user confirmed even after another
// workstation changed the block.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/ErrorHandler.h"
#include "datamodule/IncomingRows.h"
#include "docs_in/gui/InInvoicesRowsBlockForm.h"
#include "settings/Rights.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>

namespace {
// Runs TInInvoicesRowsBlockForm on the test database: setBlock writes block states through
// TIncomingRows, load lets the form fetch, and stored reads the saved state back past the form's
// own table. Rights come from one check installed for the suite, which looks in the shared set
// s_deny, so a test refuses a right by putting its key there and has to empty the set afterwards.
// Block rows also outlive a test, so each one ends with its rows lifted.
class RowsBlockFormTest : public InInvoiceFormTest {
protected:
    static void SetUpTestSuite()
    {
        InInvoiceFormTest::SetUpTestSuite();
        // The set is looked up on each call, so a test can change s_deny without installing the
        // check again.
        SetAccessRightCheck([](const QString& K) { return !s_deny.contains(K); });
        RegisterInInvoicesRowsBlockForm();
    }
    static void TearDownTestSuite()
    {
        SetAccessRightCheck({});
        InInvoiceFormTest::TearDownTestSuite();
    }
    static void load(TInInvoicesRowsBlockForm* f)
    {
        f->SpButtonRefreshClick();
        QElapsedTimer t;
        // The fetch ends only while events are pumped. After 60 seconds the loop simply stops, and
        // the caller has to notice by checking Table().
        t.start();
        while (f->IsRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
    static QList<int64_t> ids(TInInvoicesRowsBlockForm* f)
    {
        QList<int64_t> r;
        TClientDataSet* t = f->Table();
        if (!t) return r;
        // The walk leaves the form's current row at the end of the table, so a test that needs a
        // certain row must Locate it afterwards.
        for (t->First(); !t->Eof(); t->Next()) r << t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        return r;
    }
    static void setBlock(int64_t Row, int State) { TIncomingRows(dm()->FibDB()).ChangeInInvoicesRowsBlock(Row, State); }
    static int stored(int64_t Row)
    {
        return Value(QStringLiteral("select isenabled from in_invoices_rows_block where id = ?"), Variant(Row)).ToInt();
    }
    static QSet<QString> s_deny;
};
QSet<QString> RowsBlockFormTest::s_deny;
}  // namespace

TEST_F(RowsBlockFormTest, ListsBlocksByStatusAndSwitchesToTheConfirmedState)
{
    ASSERT_TRUE(AccessRightRegistered(QStringLiteral("REPORTS:ININVOICESROWSBLOCK")));
    ASSERT_TRUE(AccessRightRegistered(QStringLiteral("REPORTS:ININVOICESROWSBLOCK:EDIT")));
    // The two smallest ids, so a < b and the sorted ids can be compared with {a, b}.
    const int64_t a = Id(QStringLiteral("select min(id) from in_invoices_rows"));
    const int64_t b = Id(QStringLiteral("select min(id) from in_invoices_rows where id > ?"), Variant(a));
    setBlock(a, 1);
    setBlock(b, 1);
    setBlock(b, 0);  // a block that was lifted stays listed under its status

    auto* f = dynamic_cast<TInInvoicesRowsBlockForm*>(CreateProjectForm(QStringLiteral("TInInvoicesRowsBlockForm")));
    ASSERT_NE(f, nullptr);
    // The unique_ptr below owns the form; with delete-on-close left on, closing it would lead to a
    // second delete.
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    std::unique_ptr<TInInvoicesRowsBlockForm> own(f);
    QStringList hints;
    // The handler holds the local list by reference, so it must be taken off before the test
    // returns.
    SetHintHandler([&](const QString& M, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        hints << M;
        return nullptr;
    });
    f->ActionChangeExecute();
    EXPECT_EQ(hints, QStringList{QStringLiteral("Таблица не открыта")});

    struct Case {
        int Status;
        QList<int64_t> Expected;
    };
    // Index 1 lists the blocked row, 2 the lifted one and 0 both.
    for (const Case& c : {Case{1, {a}}, Case{2, {b}}, Case{0, {a, b}}}) {
        f->EditStatus->setCurrentIndex(c.Status);
        load(f);
        ASSERT_NE(f->Table(), nullptr) << c.Status;
        QList<int64_t> got = ids(f);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.Expected) << c.Status;
    }
    // The row's goods, batch and invoice come along.
    TClientDataSet* t = f->Table();
    // Besides finding the data to check, this makes b the current row that the next refresh has to
    // keep.
    ASSERT_TRUE(t->Locate(QStringLiteral("ID"), Variant(b)));
    EXPECT_FALSE(t->FieldByName(QStringLiteral("NAME"))->AsString().isEmpty());
    EXPECT_FALSE(t->FieldByName(QStringLiteral("NUMBER_DOC"))->AsString().isEmpty());
    EXPECT_EQ(t->FieldByName(QStringLiteral("ISENABLED"))->AsInteger(), 0);

    // A refresh keeps the current row.
    load(f);
    ASSERT_NE(f->Table(), nullptr);
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), b);

    // The user sees b lifted while another workstation blocked it again:
    // "set the block" ends blocked, not flipped back.
    QStringList questions;
    f->Confirm = [&](const QString& Q) {
        questions << Q;
        return true;
    };
    // The table now holds 1 while the loaded row still shows 0. The question follows the loaded
    // row, and a plain flip of the stored value would end at 0.
    setBlock(b, 1);
    f->ActionChangeExecute();
    EXPECT_EQ(questions.last(), QStringLiteral("Установить блокировку для указанного товара?"));
    EXPECT_EQ(stored(b), 1);
    // The loaded row has to follow as well, because the next call picks its question from it.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ISENABLED"))->AsInteger(), 1);
    EXPECT_FALSE(f->Table()->FieldByName(QStringLiteral("REGDT"))->IsNull());
    // And lifting it there lifts it.
    f->ActionChangeExecute();
    EXPECT_EQ(questions.last(), QStringLiteral("Снять с блокировки?"));
    EXPECT_EQ(stored(b), 0);
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ISENABLED"))->AsInteger(), 0);
    // A "no" changes nothing.
    f->Confirm = [](const QString&) { return false; };
    f->ActionChangeExecute();
    EXPECT_EQ(stored(b), 0);

    // "Непроданные" hides a blocked row whose batch has nothing left.
    f->EditStatus->setCurrentIndex(0);
    f->EditBalances->setCurrentIndex(1);
    load(f);
    ASSERT_NE(f->Table(), nullptr);
    for (const int64_t id : ids(f)) {
        // The balance is asked of the database for each listed row, independently of the form's
        // filter.
        const Variant left = Value(QStringLiteral("select balance from get_balances(?)"), Variant(id));
        EXPECT_GT(left.ToDouble(), 0) << id;
    }
    SetHintHandler({});
    setBlock(a, 0);
}

TEST_F(RowsBlockFormTest, WithoutTheEditRightTheListIsShownButNotSwitched)
{
    const int64_t a = Id(QStringLiteral("select min(id) from in_invoices_rows"));
    setBlock(a, 1);
    // Set before the form is built, since the action's state is checked right after the
    // constructor.
    s_deny = {QStringLiteral("REPORTS:ININVOICESROWSBLOCK:EDIT")};
    std::unique_ptr<TInInvoicesRowsBlockForm> f(new TInInvoicesRowsBlockForm);
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_FALSE(f->ActionChange->isEnabled());
    load(f.get());
    ASSERT_NE(f->Table(), nullptr);
    EXPECT_FALSE(f->ActionChange->isEnabled());
    f->Confirm = [](const QString&) { return true; };
    // Called directly, past the disabled action and with a "yes" ready, so the method itself has
    // to refuse.
    f->ActionChangeExecute();
    EXPECT_EQ(stored(a), 1);
    s_deny.clear();
    setBlock(a, 0);
}
