// The sales journal on the demo shop: the query on Firebird with its column
// names, the thread's totals, the window's search, selection, filters, the
// row passed to a return window, and the scan against rejected series.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutJournalGoodsForm.h"
#include "goods/gui/NNVariantsFrame.h"
#include "goods/Summary.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// A return window that takes sold rows.
class FakeReturnForm : public QWidget, public IInterfaceOutJournalGoodsRowDestination {
public:
    bool IsOpened() override { return opened; }
    void ShowForm() override { ++shown; }
    void SetRowFromOutJournalGoods(int64_t ID, const TRational& Quantity) override { rows.append({ID, Quantity}); }
    bool opened = true;
    int shown = 0;
    QList<QPair<int64_t, TRational>> rows;
};
}  // namespace

class OutJournalDbTest : public OutInvoiceFormFixture {
protected:
    static int64_t value(const QString& sql) { return DM()->Statements().QueryValue(sql).ToInt64(); }
    // A journal of the last week, opened and waited for.
    static TOutJournalGoodsForm* openWeek()
    {
        auto* f = new TOutJournalGoodsForm;
        f->resize(1200, 600);
        f->show();
        f->EditMinDate->SetValue(Date() - 7);
        f->ActionOpen->trigger();
        waitDone(f);
        return f;
    }
    static void waitDone(TOutJournalGoodsForm* f)
    {
        QElapsedTimer t;
        t.start();
        while (f->IsRunning() && t.elapsed() < kTestEventWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
    // Typed text, one key event per character (any alphabet).
    static void type(QWidget* w, const QString& text)
    {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }
    Alerts alerts;
};

TEST_F(OutJournalDbTest, ColumnListsFollowTheAliasRuleOnTheDatabase)
{
    const QString oi = DM()->GetFieldsSQL(QStringLiteral("out_invoices"), {QStringLiteral("DATE_SHIPPING")}, true,
                                          QStringLiteral("oi"), QStringLiteral("oi"));
    EXPECT_EQ(oi.toUpper(), QStringLiteral("OI.\"DATE_SHIPPING\" AS \"DATE_SHIPPING_OI\""));
    const QString sup = DM()->GetFieldsSQL(QStringLiteral("in_invoices"), {QStringLiteral("ID_ORGS_SOURCE_OF_FINANCE")},
                                           true, QStringLiteral("ii_sup"), QStringLiteral("ii_sup"));
    EXPECT_EQ(sup.toUpper(), QStringLiteral("II_SUP.\"ID_ORGS_SOURCE_OF_FINANCE\" AS \"ID_ORGS_SOURCE_OF_FINANCE_II_SU\""));
}

TEST_F(OutJournalDbTest, OpensTheWeekWithTotalsMarkupsAndSearch)
{
    TOutJournalGoodsForm* f = openWeek();
    ASSERT_TRUE(f->TableOpen()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    TDataSet* t = f->Table();
    EXPECT_EQ(t->RecordCount(), int(value(QStringLiteral("select count(*) from out_invoices_rows"))));
    EXPECT_EQ(f->Pages->currentIndex(), 0);
    // Field names keep the alias rule, compared without regard to case.
    for (const char* n : {"Date_SHIPPING_oi", "NUMBER_DOC_ORGS_II_SUP", "ID_ORGS_SOURCE_OF_FINANCE_ii_su", "PRICE_RP",
                          "QUANTITY_STRING", "TYPE_BS", "PERCENT", "MAXPRICE_OUT_REG"})
        EXPECT_NE(t->FindField(QString::fromLatin1(n)), nullptr) << n;
    // The totals are those of the rows.
    const double sales = DM()->Statements().QueryValue(QStringLiteral("select sum(summary_price) from out_invoices_rows")).ToDouble();
    EXPECT_NEAR(f->Summary()->GetSummaryOut().ToDouble(), sales, 0.01);
    EXPECT_FALSE(f->LabSumma->text().isEmpty());
    EXPECT_NE(f->LabSumma->text(), QStringLiteral("0"));
    // The markup of a row from its batch prices.
    t->First();
    const double out = t->FieldByName(QStringLiteral("PRICE_OUT_IIR"))->AsFloat();
    const double in = t->FieldByName(QStringLiteral("PRICE_CARDS"))->AsFloat();
    if (in > 0) EXPECT_NEAR(t->FieldByName(QStringLiteral("PERCENT"))->AsFloat(), (out / in - 1) * 100, 0.01);

    // Typing with the name column selected finds the row; other keys empty the buffer.
    f->Grid->setFocus();
    f->Grid->SetSelectedField(t->FieldByName(QStringLiteral("NAME_GOODS")));
    t->Last();
    type(f->Grid, QStringLiteral("Ана"));
    EXPECT_EQ(f->ThSearchBuffer(), QStringLiteral("Ана"));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("NAME_GOODS"))->AsString().startsWith(QStringLiteral("Анальгин")));
    QTest::keyClick(f->Grid, Qt::Key_Down);
    EXPECT_TRUE(f->ThSearchBuffer().isEmpty());
    // Not on another column.
    f->Grid->SetSelectedField(t->FieldByName(QStringLiteral("CODE_GOODS")));
    type(f->Grid, QStringLiteral("Ана"));
    EXPECT_TRUE(f->ThSearchBuffer().isEmpty());
    shot(f, QStringLiteral("out_journal.png"));
    f->close();
}

TEST_F(OutJournalDbTest, ABadTimeStartsNoQueryAndTheStartDateFilters)
{
    auto* f = new TOutJournalGoodsForm;
    f->EditMinDate->SetValue(Date() - 7);
    f->EditMinTime.Check->setChecked(true);
    f->EditMinTime.Edit->setText(QStringLiteral("99:99"));
    f->Open();
    EXPECT_FALSE(f->IsRunning());
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral(
        "Ошибка при генерации запроса по журналу продаж: Указано уточняющее минимальное время в недопустимом формате")));
    // Two days back: the receipt of five days ago drops out.
    f->EditMinTime.Check->setChecked(false);
    f->EditMinDate->SetValue(Date() - 2);
    f->Open();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen());
    EXPECT_EQ(f->Table()->RecordCount(), 6);
    // From 13:00 of that day: its 12:30 sale drops out as well.
    f->EditMinTime.Check->setChecked(true);
    f->EditMinTime.Edit->setText(QStringLiteral("13:00"));
    f->Open();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen());
    EXPECT_EQ(f->Table()->RecordCount(), 3);
    f->close();
}

TEST_F(OutJournalDbTest, PassesARowToTheReturnWindowUpToTheSoldQuantity)
{
    TOutJournalGoodsForm* f = openWeek();
    ASSERT_TRUE(f->TableOpen());
    f->ActionEnterExecute();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Не найдена форма, в которую можно поместить данные из журнала продаж")));
    FakeReturnForm ret;
    ret.show();
    TDataSet* t = f->Table();
    ASSERT_TRUE(t->Locate(QStringLiteral("QUANTITY"), Variant(10)));
    TRational proposed, max;
    f->AskQuantity = [&](TRational& q, const TRational& m) {
        proposed = q;
        max = m;
        q = TRational(4);
        return true;
    };
    f->ActionEnterExecute();
    ASSERT_EQ(ret.rows.size(), 1);
    EXPECT_EQ(ret.rows[0].first, t->FieldByName(QStringLiteral("ID"))->AsLargeInt());
    EXPECT_EQ(ret.rows[0].second, TRational(4));
    EXPECT_EQ(proposed, TRational(10));
    EXPECT_EQ(max, TRational(10));
    // Above the sold quantity, zero or cancelled: nothing passes.
    for (auto answer : {std::make_pair(TRational(11), true), std::make_pair(TRational(0), true),
                        std::make_pair(TRational(3), false)}) {
        f->AskQuantity = [answer](TRational& q, const TRational&) { q = answer.first; return answer.second; };
        f->ActionEnterExecute();
    }
    EXPECT_EQ(ret.rows.size(), 1);
    f->ActionReturnExecute();
    EXPECT_EQ(ret.shown, 1);
    // A half of a divided row keeps its denominator.
    ASSERT_TRUE(t->Locate(QStringLiteral("QUANTITY_DNMR"), Variant(2)));
    f->AskQuantity = [&](TRational& q, const TRational& m) { max = m; return true; };
    f->ActionEnterExecute();
    EXPECT_EQ(max, TRational(1, 2));
    ASSERT_EQ(ret.rows.size(), 2);
    EXPECT_EQ(ret.rows[1].second, TRational(1, 2));
    f->close();
}

TEST_F(OutJournalDbTest, ScanChecksEachBatchOnceAndFiltersCombine)
{
    // The batch named in the demo letter is sold in two more rows.
    const int64_t row = value(QStringLiteral("select min(id) from out_invoices_rows"));
    DM()->Statements().ExecSQL(QStringLiteral(
        "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, nds, "
        "summary_price_manual, summary_nds_manual) select id_out_invoices, id_in_invoices_rows, id_goods, 1, 1, price, nds, 0, 0 "
        "from out_invoices_rows where id = ?"), {Variant(row)});
    DM()->Statements().ExecSQL(QStringLiteral(
        "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, nds, "
        "summary_price_manual, summary_nds_manual) select id_out_invoices, id_in_invoices_rows, id_goods, 1, 1, price, nds, 0, 0 "
        "from out_invoices_rows where id = ?"), {Variant(row)});
    DM()->Statements().ExecSQL(QStringLiteral("delete from cards_bs"));
    TOutJournalGoodsForm* f = openWeek();
    ASSERT_TRUE(f->TableOpen());
    TDataSet* t = f->Table();
    const int rows = t->RecordCount();
    const int batches = int(value(QStringLiteral("select count(distinct id_in_invoices_rows) from out_invoices_rows")));
    ASSERT_GT(rows, batches);

    // The direct check of the same batches gives the counters of the scan.
    int direct = 0;
    for (const Variant& card : DM()->Statements().QueryValuesRows(QStringLiteral(
             "select distinct r.id_cards from out_invoices_rows a join in_invoices_rows r on r.id = a.id_in_invoices_rows")))
        direct += DM()->Statements()
                      .QueryValue(QStringLiteral("select f.result_isbadseria from cards c join in_invoices_rows r on r.id_cards = c.id "
                                                 "join goods g on g.id = r.id_goods cross join "
                                                 "find_in_bad_series(g.id, c.id_producers, c.seria, g.name, c.barcode, c.gtin) f "
                                                 "where c.id = ?"),
                                  {card})
                      .ToInt() > 0;
    ASSERT_EQ(direct, 1);

    TBadSeriesScanResult R = f->ScanBadSeries(false);
    int found = 0;
    for (int k : R.KindCounts) found += k;
    EXPECT_EQ(found, 1);  // one batch, counted once though sold in three rows
    EXPECT_EQ(R.Added, 1);
    EXPECT_EQ(R.Changed + R.Removed, 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from cards_bs")), 1);
    // Its first row carries the link; a second scan saves nothing.
    int linked = 0;
    for (t->First(); !t->Eof(); t->Next()) linked += t->FieldByName(QStringLiteral("TYPE_BS"))->IsNull() ? 0 : 1;
    EXPECT_EQ(linked, 1);
    R = f->ScanBadSeries(false);
    EXPECT_EQ(R.Added + R.Changed + R.Removed, 0);

    // The kind filter and the selection filter combine.
    f->SetBadSeriesKindChecked(0, true);
    EXPECT_EQ(t->RecordCount(), 1);
    f->SetFilterSelected(true);
    EXPECT_EQ(t->RecordCount(), 0);  // nothing selected
    f->SetFilterSelected(false);
    f->SetBadSeriesKindChecked(0, false);
    EXPECT_EQ(t->RecordCount(), rows);
    t->First();
    f->SelectOne();
    f->SetFilterSelected(true);
    EXPECT_EQ(t->RecordCount(), 1);
    f->SetBadSeriesKindChecked(0, true);
    EXPECT_LE(t->RecordCount(), 1);
    f->SetBadSeriesKindChecked(0, false);
    f->SetFilterSelected(false);

    // Report placement: the selected rows (none now) add nothing but finish;
    // the current row adds one, with its letter; the dialog's answers stay.
    f->SelectAll(stNone);
    const int64_t before = value(QStringLiteral("select count(*) from bad_series_report"));
    int asked = 0;
    f->AskReportParams = [&](int& choice, TDateTime&, QString& comment) {
        choice = asked++ == 0 ? 2 : 1;
        comment = QStringLiteral("проверка");
        return true;
    };
    f->PlaceInBadSeriesReport();
    EXPECT_EQ(value(QStringLiteral("select count(*) from bad_series_report")), before);
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Операция завершена")));
    ASSERT_TRUE(t->Locate(QStringLiteral("TYPE_BS"), Variant(7)));
    f->PlaceInBadSeriesReport();
    EXPECT_EQ(value(QStringLiteral("select count(*) from bad_series_report")), before + 1);
    EXPECT_EQ(f->bsCheckRec, 1);
    EXPECT_EQ(f->bsComments, QStringLiteral("проверка"));
    EXPECT_TRUE(DM()->Statements()
                    .QueryValue(QStringLiteral("select first 1 letter from bad_series_report order by id desc"))
                    .ToString()
                    .startsWith(QStringLiteral("Письмо Росздравнадзора 01-1/2024 от ")));
    f->close();
}

TEST_F(OutJournalDbTest, TheReasonAndStorageTreesFilter)
{
    auto* f = new TOutJournalGoodsForm;
    f->EditMinDate->SetValue(Date() - 7);
    // The cash-desk reasons: the two till receipts only.
    auto* reasons = TTreeViewHelper::GetHelperOf<TTreeViewHelperDocReasons>(f->ListDocReasons);
    reasons->SetCheckedAll(false);
    reasons->SelectCashReasons();
    f->Open();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f->Table()->RecordCount(),
              int(value(QStringLiteral("select count(*) from out_invoices_rows a join out_invoices o on o.id = a.id_out_invoices "
                                       "join doc_reasons r on r.id = o.id_doc_reasons where r.code = 'CASH'"))));
    reasons->SetCheckedAll(false);
    // Every storage checked filters nothing; one other storage alone leaves no row.
    auto* storages = TTreeViewHelper::GetHelper(f->ListStorages);
    storages->SetCheckedAll(true);
    f->Open();
    waitDone(f);
    EXPECT_EQ(f->Table()->RecordCount(), int(value(QStringLiteral("select count(*) from out_invoices_rows"))));
    const int64_t other = value(QStringLiteral("select first 1 id from orgs where code <> 'ST1' and is_storage = 1"));
    if (other != 0 && f->ListStorages->topLevelItemCount() > 1) {
        storages->SetCheckedAll(false);
        storages->SetChecked(true, other);
        f->Open();
        waitDone(f);
        EXPECT_EQ(f->Table()->RecordCount(), 0);
    }
    f->close();
}

TEST_F(OutJournalDbTest, WithoutItsRightTheWindowIsNotMade)
{
    RegisterOutJournalGoodsForm();
    const TProjectFormClass* cls = FindProjectFormClass(QStringLiteral("TOutJournalGoodsForm"));
    ASSERT_NE(cls, nullptr);
    SetAccessRightCheck([](const QString& key) { return key != QLatin1String("REPORTS:OUTJOURNALGOODS"); });
    alerts.texts.clear();
    EXPECT_EQ(cls->Create(nullptr), nullptr);  // even for a caller that did not ask first
    EXPECT_FALSE(alerts.texts.isEmpty());
    SetAccessRightCheck([](const QString&) { return true; });
    QObject* w = cls->Create(nullptr);
    ASSERT_NE(w, nullptr);
    delete w;
}

TEST_F(OutJournalDbTest, ExportScriptsNeedAnOpenTableAndAScriptOfTheScriptsFolder)
{
    auto* f = new TOutJournalGoodsForm;
    QAction item(QStringLiteral("Выгрузка"));
    item.setToolTip(QStringLiteral("export.pas"));
    EXPECT_FALSE(f->RunExportScript(&item));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Таблица не открыта, исполнение скрипта невозможно")));
    f->EditMinDate->SetValue(Date() - 7);
    f->Open();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen());
    item.setToolTip(QStringLiteral("../../etc/export.pas"));
    EXPECT_FALSE(f->RunExportScript(&item));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Скрипт должен находиться в папке скриптов: ../../etc/export.pas")));
    f->close();
}

TEST_F(OutJournalDbTest, TheCodeSetPageAndTheContractFilterNarrowTheRows)
{
    auto* f = new TOutJournalGoodsForm;
    f->EditMinDate->SetValue(Date() - 7);
    ASSERT_NE(f->NNVars, nullptr);
    EXPECT_EQ(f->Pages->tabText(f->Pages->count() - 1), QStringLiteral("Фильтры по кодам"));
    const QString code = DM()->Statements()
                             .QueryValue(QStringLiteral("select first 1 g.code from out_invoices_rows a join goods g on "
                                                        "g.id = a.id_goods order by a.id"))
                             .ToString();
    ASSERT_FALSE(code.isEmpty());
    // One code in the set: only that goods' rows.
    f->NNVars->CDS()->Append();
    f->NNVars->CDS()->FieldByName(QStringLiteral("CODE"))->SetAsString(code);
    f->NNVars->CDS()->Post();
    f->resize(1000, 500);
    f->show();
    f->Pages->setCurrentIndex(f->Pages->count() - 1);
    shot(f, QStringLiteral("out_journal_codes.png"));
    f->Open();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    const int64_t byCode = value(QStringLiteral("select count(*) from out_invoices_rows a join goods g on g.id = a.id_goods "
                                                "where g.code = '") + code + QLatin1Char('\''));
    ASSERT_GT(byCode, 0);
    EXPECT_EQ(f->Table()->RecordCount(), int(byCode));
    for (f->Table()->First(); !f->Table()->Eof(); f->Table()->Next())
        EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("CODE_GOODS"))->AsString(), code);
    f->NNVars->ClearEntries();

    // The contract button: the chosen contract shows and filters; none clears.
    const int64_t doc = value(QStringLiteral("select first 1 id from out_invoices where id_orgs is not null order by id"));
    const int64_t org = value(QStringLiteral("select id_orgs from out_invoices where id = ") + QString::number(doc));
    const int64_t contract = value(QStringLiteral("select coalesce(max(id), 0) + 1000 from out_orgs_contracts"));
    DM()->Statements().ExecSQL(QStringLiteral("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, comments) "
                                              "values (?, ?, current_date, '17/К', 'поставка')"),
                               {Variant(contract), Variant(org)});
    DM()->Statements().ExecSQL(QStringLiteral("update out_invoices set id_out_orgs_contracts = ? where id = ?"),
                               {Variant(contract), Variant(doc)});
    int64_t asked = -1;
    f->ChooseContract = [&](int64_t current, int64_t) {
        asked = current;
        return contract;
    };
    f->findChild<QToolButton*>(QStringLiteral("BtnOutContract"))->click();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f->ID_Contracts(), contract);
    EXPECT_TRUE(f->EditOutContract->text().contains(QStringLiteral("Номер: 17/К (поставка)")));
    f->Open();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen());
    EXPECT_EQ(f->Table()->RecordCount(),
              int(value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = ") + QString::number(doc))));
    f->ChooseContract = [](int64_t, int64_t) { return int64_t(0); };
    f->findChild<QToolButton*>(QStringLiteral("BtnOutContract"))->click();
    EXPECT_EQ(f->ID_Contracts(), 0);
    EXPECT_TRUE(f->EditOutContract->text().isEmpty());
    DM()->Statements().ExecSQL(QStringLiteral("update out_invoices set id_out_orgs_contracts = null where id = ?"), {Variant(doc)});
    DM()->Statements().ExecSQL(QStringLiteral("delete from out_orgs_contracts where id = ?"), {Variant(contract)});
    f->close();
}
