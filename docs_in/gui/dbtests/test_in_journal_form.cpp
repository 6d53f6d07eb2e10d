// The journal of incoming goods on the demo shop: the last 30 days with the
// three totals, the row's invoice opened, the rejected-series scan, the
// quarantine block and "Выбрать"; the till's journal of returns; and the
// producers' barcodes fixed in invoices listed and registered.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "cash/gui/CashCommands.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/Rational.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/gui/CheckBarcodesInInvoicesForm.h"
#include "docs_in/gui/InJournalGoodsForm.h"
#include "goods/Summary.h"
#include "gridviews/TreeViewHelper.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QSet>
#include <QTreeWidget>

namespace {
// Works the journal window, the till's way into it and the barcode window through their own
// commands, then compares the outcome with SQL run directly through dm()->Statements(). Confirm,
// AskQuantity and the hint handler take the place of dialogs, so no step waits for a user. HintLog
// gathers the warnings and RowTaker plays the window that receives chosen rows. The first test is
// one long session: its later steps need the table opened and the row made current by the earlier
// ones.
class InJournalFormTest : public InInvoiceFormTest {
protected:
    static void SetUpTestSuite()
    {
        InInvoiceFormTest::SetUpTestSuite();
        SetAccessRightCheck([](const QString&) { return true; });
        RegisterInJournalGoodsForm();
        RegisterCheckBarcodesInInvoicesForm();
    }
    static void TearDownTestSuite()
    {
        SetAccessRightCheck({});
        InInvoiceFormTest::TearDownTestSuite();
    }
    static Variant value(const QString& sql, const TVariantDynArray& v = {}) { return dm()->Statements().QueryValue(sql, v); }
    static void waitDone(TInJournalGoodsForm* f)
    {
        // Fetches finish while events are pumped. The wait gives up after 60 seconds without
        // failing, so callers check TableOpen or the data themselves.
        QElapsedTimer t;
        t.start();
        while (f->IsRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
};

// A window that takes rows of the journal.
class RowTaker : public QWidget, public IInterfaceInJournalGoodsRowDestination {
public:
    bool IsOpened() override { return true; }
    // Stored with the id first and the quantity second, the reverse of the parameter order.
    void SetRowFromInJournalGoods(const TRational& Quantity, int64_t ID) override { rows.append({ID, Quantity}); }
    QList<QPair<int64_t, TRational>> rows;
};

// Installs the global hint handler for as long as the object lives. The handler keeps this
// object's address, so the object must not be copied or moved, and the destructor has to take the
// handler off.
struct HintLog {
    QStringList texts;
    HintLog()
    {
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            // The header is put in front only when it is not blank, so a hint without one compares
            // equal to its bare text.
            texts << (Header.trimmed().isEmpty() ? Msg : Header + QStringLiteral(": ") + Msg);
            return nullptr;
        });
    }
    ~HintLog() { SetHintHandler({}); }
};
}  // namespace

TEST_F(InJournalFormTest, OpensTheLastMonthWithItsTotalsAndCommands)
{
    auto* f = dynamic_cast<TInJournalGoodsForm*>(CreateProjectForm(QStringLiteral("TInJournalGoodsForm")));
    ASSERT_NE(f, nullptr);
    f->show();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Журнал регистрации приходов"));
    HintLog hints;

    // Commands on a closed table only warn.
    f->OpenDocument();
    f->ToggleBlock();
    f->ScanBadSeries(false);
    EXPECT_EQ(hints.texts, (QStringList{QStringLiteral("Таблица не открыта"), QStringLiteral("Таблица не открыта"),
                                        QStringLiteral("Необходимо сначала открыть данные, по которым будет проходить запрос")}));
    // Emptied so that the next check sees only its own messages.
    hints.texts.clear();
    // A bad time starts nothing.
    f->EditMinTime.Check->setChecked(true);
    f->EditMinTime.Edit->setText(QStringLiteral("77:77"));
    f->Open();
    EXPECT_FALSE(f->IsRunning());
    EXPECT_FALSE(f->TableOpen());
    EXPECT_TRUE(hints.texts.join('\n').contains(QStringLiteral("Указано уточняющее минимальное время в недопустимом формате")));
    // The bad text stays in the edit; with the box unticked the opening below goes through all the
    // same.
    f->EditMinTime.Check->setChecked(false);

    // Both ends count, so the range covers 31 calendar days: on 31 March it starts on 1 March. The
    // query below uses the same limits.
    f->EditMinDate->SetValue(Date() - 30);
    f->ActionOpen->trigger();
    waitDone(f);
    // On failure the gathered hints are printed, as they may tell why the table did not open.
    ASSERT_TRUE(f->TableOpen()) << hints.texts.join('\n').toStdString();
    TDataSet* t = f->Table();
    // The expected count and totals, worked out without the form. The left join keeps rows that
    // have no card, which count as rows but add nothing to the last sum. The cast keeps that sum
    // out of whole-number division: a quantity of 3 over 2 at a price of 10 gives 15. A null
    // denominator counts as 1.
    const TVariantDynArray hand = dm()->Statements().QueryValues(QStringLiteral(
        "select count(*), sum(r.summary_price), sum(r.summary_price_out), "
        "sum(cast(r.quantity as double precision) / coalesce(r.quantity_dnmr, 1) * c.price) "
        "from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices left join cards c on c.id = r.id_cards "
        "where h.date_doc >= dateadd(-30 day to current_date) and h.date_doc <= current_date"));
    EXPECT_EQ(t->RecordCount(), hand[0].ToInt());
    EXPECT_NEAR(f->Summary()->GetSummaryIn().ToDouble(), hand[1].ToDouble(), 0.01);
    EXPECT_NEAR(f->Summary()->GetSummaryOut().ToDouble(), hand[2].ToDouble(), 0.01);
    EXPECT_NEAR(f->Summary()->GetSummarySup().ToDouble(), hand[3].ToDouble(), 0.01);
    EXPECT_NE(f->LabSumma->text(), QStringLiteral("0"));
    EXPECT_NE(f->LabInpLastSumma->text(), QStringLiteral("0"));
    // The markups of a row come on top of the fetch.
    t->First();
    const double in = t->FieldByName(QStringLiteral("PRICE_CARDS"))->AsFloat();
    const double out = t->FieldByName(QStringLiteral("PRICE_OUT"))->AsFloat();
    // A cost of 100 and a sale price of 125 give 25. The guard avoids dividing by a zero cost.
    if (in > 0) EXPECT_NEAR(t->FieldByName(QStringLiteral("PERCENT"))->AsFloat(), (out / in - 1) * 100, 0.01);

    // "Накладная" opens the row's invoice in the invoice window.
    const int64_t invoice = t->FieldByName(QStringLiteral("ID_IN_INVOICES"))->AsLargeInt();
    EXPECT_TRUE(f->ActionDocument->isVisible());
    // The command does not hand back the window it opens, so the widgets are noted first and the
    // invoice window that was not among them is the new one.
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::allWidgets()) before.insert(w);
    f->ActionDocument->trigger();
    TInInvoiceForm* doc = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = dynamic_cast<TInInvoiceForm*>(w); d && !before.contains(w)) doc = d;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetActiveID(), invoice);

    // The scan finds the demo letter's batch.
    const TBadSeriesScanResult R = f->ScanBadSeries(false);
    // The result counts hits by kind; the test asks only for the total, whatever the kind.
    int found = 0;
    for (int k : R.KindCounts) found += k;
    EXPECT_GE(found, 1);
    EXPECT_EQ(f->ScanBadSeries(false).Added, 0);  // nothing new the second time

    // The quarantine block; the state the user confirmed is stored even when
    // another user switched it meanwhile.
    f->Confirm = [](const QString&) { return true; };
    // Makes the first row current again wherever the scan left off. The block and "Выбрать" steps
    // below both work on this row.
    t->First();
    const int64_t row = t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->ToggleBlock();
    EXPECT_EQ(t->FieldByName(QStringLiteral("BLOCKISENABLED"))->AsInteger(), 1);
    EXPECT_EQ(value(QStringLiteral("select isenabled from in_invoices_rows_block where id = ?"), {Variant(row)}).ToInt(), 1);
    // The stored state is now 0 while the loaded row still shows 1, so the question is about
    // lifting. Flipping the stored value would block the row again.
    dm()->Statements().ExecSQL(QStringLiteral("update in_invoices_rows_block set isenabled = 0 where id = ?"), {Variant(row)});
    f->ToggleBlock();  // "Снять с блокировки?" answered yes
    EXPECT_EQ(value(QStringLiteral("select isenabled from in_invoices_rows_block where id = ?"), {Variant(row)}).ToInt(), 0);
    // Brings the loaded row to 0 before the table is set to 1, the opposite disagreement to the
    // one above.
    t->Edit();
    t->FieldByName(QStringLiteral("BLOCKISENABLED"))->SetValue(Variant(0));
    t->Post();
    dm()->Statements().ExecSQL(QStringLiteral("update in_invoices_rows_block set isenabled = 1 where id = ?"), {Variant(row)});
    f->ToggleBlock();  // "Установить блокировку ..." answered yes: stays blocked, not flipped off
    EXPECT_EQ(value(QStringLiteral("select isenabled from in_invoices_rows_block where id = ?"), {Variant(row)}).ToInt(), 1);
    EXPECT_EQ(t->FieldByName(QStringLiteral("BLOCKISENABLED"))->AsInteger(), 1);

    // "Выбрать": no window to take the row only warns; a quantity of 0 does nothing.
    hints.texts.clear();
    f->ChooseRow();
    EXPECT_EQ(hints.texts, QStringList{QStringLiteral("Не найдена форма, в которую можно поместить данные из журнала приходов")});
    // Being on screen and offering the destination interface is what turns the same command from a
    // warning into a transfer.
    RowTaker taker;
    taker.show();
    // Returns true, so this is an accepted quantity of 0 and not a cancelled question.
    f->AskQuantity = [](TRational& q, const TRational&) {
        q = TRational(0);
        return true;
    };
    f->ChooseRow();
    EXPECT_TRUE(taker.rows.isEmpty());
    // Leaves q as offered, which shows that the proposed quantity is the largest one allowed.
    f->AskQuantity = [](TRational& q, const TRational& max) {
        EXPECT_EQ(q, max);
        return true;
    };
    f->ChooseRow();
    ASSERT_EQ(taker.rows.size(), 1);
    EXPECT_EQ(taker.rows[0].first, row);
    f->close();
}

TEST_F(InJournalFormTest, TheTillOpensTheJournalOfReturnsForToday)
{
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::allWidgets()) before.insert(w);
    // Returns only success or failure, so the new window is again found by comparing the widgets
    // before and after.
    ASSERT_TRUE(OpenCashJournal(QStringLiteral("TInJournalGoodsForm"), 2, false));
    TInJournalGoodsForm* f = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* j = dynamic_cast<TInJournalGoodsForm*>(w); j && !before.contains(w)) f = j;
    ASSERT_NE(f, nullptr);
    // Nothing here calls Open; the till's command starts the fetch itself, and the test just waits
    // for it.
    waitDone(f);
    EXPECT_EQ(f->GetMinDate(), Date());
    EXPECT_EQ(f->GetMaxDate(), Date());
    auto* h = TTreeViewHelper::GetHelperOf<TTreeViewHelperDocReasons>(f->ListDocReasons, false);
    ASSERT_NE(h, nullptr);
    // Some document reasons are already ticked, though the test has touched none.
    EXPECT_GT(h->CheckedCount(), 0);
    EXPECT_TRUE(f->TableOpen());
    f->close();
}

TEST_F(InJournalFormTest, FromInvoicesListsAndRegistersAFixedProducerBarcode)
{
    auto* f = dynamic_cast<TCheckBarcodesInInvoicesForm*>(CreateProjectForm(QStringLiteral("TCheckBarcodesInInvoicesForm")));
    ASSERT_NE(f, nullptr);
    f->Refresh();
    TClientDataSet* list = f->List();
    // The demo data must hold at least one such barcode, or there is nothing to register.
    ASSERT_GT(list->RecordCount(), 0);
    const QString barcode = list->FieldByName(QStringLiteral("barcode"))->AsString();
    // A listed barcode is one the register does not have yet; this is the starting point for the
    // count of 1 below.
    EXPECT_EQ(value(QStringLiteral("select count(*) from producers_barcodes where barcode = ?"), {barcode}).ToInt(), 0);
    f->Confirm = [](const QString&) { return true; };
    f->RegisterBarcodes();
    EXPECT_EQ(value(QStringLiteral("select count(*) from producers_barcodes where barcode = ?"), {barcode}).ToInt(), 1);
    // Read through the pointer taken before registering, so RegisterBarcodes has to refresh the
    // same table object and not replace it.
    EXPECT_FALSE(list->Locate(QStringLiteral("barcode"), Variant(barcode)));
    f->close();
}
