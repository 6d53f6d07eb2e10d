// The rejected-series menu of the incoming invoice window on the demo shop:
// the scan of a stored invoice holding the demo's rejected batch, the filter
// by kinds, and the quarantine block of a new and of a stored row.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST_F(InInvoiceFormTest, BadSeriesScanReportsStoresOnceAndFiltersByKind)
{
    // The invoice holding the batch the demo's rejection letter names.
    const int64_t invoice = Id(QStringLiteral(
        "select first 1 r.id_in_invoices from in_invoices_rows r join cards c on c.id = r.id_cards "
        "join bad_series b on b.barcode = c.barcode and b.seria = c.seria"));
    ASSERT_NE(invoice, 0);
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    // Closed: the scan refuses.
    f->ActionBadSeriesAllExecute();
    EXPECT_TRUE(Alerted(QStringLiteral("Необходимо сначала открыть данные")));
    f->SetActiveID(invoice);
    ASSERT_TRUE(f->IsOpened()) << prompt.Alerts.join('\n').toStdString();
    TDataSet& ds = f->Doc().TaThis;
    const int rows = ds.RecordCount();
    ASSERT_GE(rows, 2);
    ASSERT_FALSE(f->BadSeriesKindItems.isEmpty());

    prompt.Alerts.clear();
    f->Action(QStringLiteral("ActionBadSeriesAll"))->trigger();
    ASSERT_EQ(prompt.Alerts.size(), 1);
    EXPECT_TRUE(prompt.Alerts[0].startsWith(QStringLiteral("!: "))) << prompt.Alerts[0].toStdString();
    EXPECT_TRUE(prompt.Alerts[0].endsWith(QStringLiteral(", Всего : 1 позиций."))) << prompt.Alerts[0].toStdString();
    const QString links = QStringLiteral(
        "select count(*) from cards_bs cbs join in_invoices_rows r on r.id_cards = cbs.id_cards where r.id_in_invoices = ?");
    EXPECT_EQ(Value(links, Variant(invoice)).ToInt(), 1);
    int kind = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
        if (ds.FieldByName(QStringLiteral("ID_BS"))->AsLargeInt() != 0) kind = ds.FieldByName(QStringLiteral("type_bs"))->AsInteger();
    ASSERT_GT(kind, 0);
    ASSERT_LE(kind, f->BadSeriesKindItems.size());

    // The second scan finds the same and stores nothing more.
    f->Action(QStringLiteral("ActionBadSeriesAll"))->trigger();
    EXPECT_EQ(Value(links, Variant(invoice)).ToInt(), 1);

    // Only the rows of the checked kind; another kind shows none; all back when unchecked.
    f->BadSeriesKindItems[kind - 1]->trigger();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("type_bs"))->AsInteger(), kind);
    f->BadSeriesKindItems[kind - 1]->trigger();
    EXPECT_EQ(ds.RecordCount(), rows);
    f->NFilterAll->trigger();
    EXPECT_TRUE(f->BadSeriesKindItems.last()->isChecked());
    EXPECT_EQ(ds.RecordCount(), 1);
    // A kind unchecked takes the "all" mark away; the scan removes every filter.
    const int other = kind == 1 ? 2 : 1;
    f->BadSeriesKindItems[other - 1]->trigger();
    EXPECT_FALSE(f->NFilterAll->isChecked());
    f->Action(QStringLiteral("ActionBadSeriesAll"))->trigger();
    EXPECT_FALSE(f->BadSeriesKindItems[kind - 1]->isChecked());
    EXPECT_EQ(ds.RecordCount(), rows);
    // The selected-rows filter and the kind filter act together.
    f->Grid->SelectedRows().Clear();
    ds.First();
    f->Grid->SelectedRows().SetCurrentRowSelected(true);
    const bool firstIsBad = ds.FieldByName(QStringLiteral("type_bs"))->AsInteger() == kind;
    f->Action(QStringLiteral("NFilterSelected"))->setChecked(true);
    EXPECT_EQ(ds.RecordCount(), 1);
    f->BadSeriesKindItems[kind - 1]->trigger();
    EXPECT_EQ(ds.RecordCount(), firstIsBad ? 1 : 0);
    f->Action(QStringLiteral("NFilterSelected"))->setChecked(false);
    EXPECT_EQ(ds.RecordCount(), 1);
    // Closing drops the filters: the invoice opens again whole.
    f->CloseInvoice(true);
    EXPECT_FALSE(f->BadSeriesKindItems[kind - 1]->isChecked());
    f->SetActiveID(invoice);
    EXPECT_EQ(ds.RecordCount(), rows);
    DM()->Statements().ExecSQL(QStringLiteral("delete from cards_bs"));
}

TEST_F(InInvoiceFormTest, QuarantineMarksNewRowsAndSwitchesStoredOnesAtOnce)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->ActionInInvoicesRowsBlockExecute();
    EXPECT_TRUE(Alerted(QStringLiteral("Таблица не открыта")));
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened());
    f->ActionInInvoicesRowsBlockExecute();
    EXPECT_TRUE(Alerted(QStringLiteral("Таблица пуста")));
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));
    AddRow(f.get(), "0101001", "3", 10);
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_EQ(ds.RecordCount(), 1) << prompt.Alerts.join('\n').toStdString();

    // A "no" changes nothing; a "yes" marks the new row only.
    f->ActionInInvoicesRowsBlockExecute();
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Установить блокировку для указанного товара?"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BlockIsEnabled"))->AsInteger(), 0);
    prompt.Answers = {true};
    f->ActionInInvoicesRowsBlockExecute();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BlockIsEnabled"))->AsInteger(), 1);
    EXPECT_TRUE(Alerted(QStringLiteral("Блокировка будет установлена после оприходования накладной")));

    // The save writes the block; a stored row switches it in the database at once.
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t row = ds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    ASSERT_NE(row, 0);
    const QString state = QStringLiteral("select isenabled from in_invoices_rows_block where id = ?");
    EXPECT_EQ(Value(state, Variant(row)).ToInt(), 1);
    prompt.Answers = {true};
    f->ActionInInvoicesRowsBlockExecute();
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Снять с блокировки?"));
    EXPECT_EQ(Value(state, Variant(row)).ToInt(), 0);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BlockIsEnabled"))->AsInteger(), 0);
    EXPECT_FALSE(f->DocIsChanged());
}

}  // namespace
