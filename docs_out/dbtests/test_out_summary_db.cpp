// The summary of sold goods on the demo shop: its grouped query on Firebird
// for each detail box and both modes, and the window with its totals, ABC
// classes and the sales plan it writes.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/OutSummaryGoodsQuery.h"
#include "docs_out/gui/OutSummaryGoodsForm.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"
#include "settings/AppIniFile.h"
#include "refbooks/gui/ComboEdit.h"
#include "gridviews/ZnDBGrid.h"
#include "core/tests/TestEvents.h"

#include <QSet>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
// The movement window as the summary sees it.
class FakeMovement : public QWidget, public IInterfaceIDGoods, public IInterfaceIDStorage, public IInterfaceOpen {
public:
    static inline int64_t goods = 0, storage = 0;
    static inline int opened = 0;
    void SetIDGoods(int64_t Value) override { goods = Value; }
    int64_t GetIDGoods() override { return goods; }
    void SetIDStorage(int64_t Value) override { storage = Value; }
    int64_t GetIDStorage() override { return storage; }
    void Open(int64_t, int64_t) override { ++opened; }
    bool IsOpened() override { return opened > 0; }
    bool IsOpening() override { return false; }
};
}  // namespace

class OutSummaryDbTest : public OutInvoiceFormFixture {
protected:
    static TStatements& St() { return DM()->Statements(); }
    static double num(const QString& sql) { return St().QueryValue(sql).ToDouble(); }
    // Runs the built query and returns its rows.
    static std::unique_ptr<TClientDataSet> run(const TOutSummaryGoodsFilter& F)
    {
        const TOutSummaryGoodsSQL Q = BuildOutSummaryGoodsSQL(F, TPricingRules());
        auto t = std::make_unique<TClientDataSet>();
        TVariantDynArray values;
        for (const Variant& v : Q.Params) values.push_back(v);
        St().ReadQueryByName(t.get(), Q.Text(), Q.Params.keys(), values);
        return t;
    }
    static double total(TDataSet* t, const char* field)
    {
        double s = 0;
        for (t->First(); !t->Eof(); t->Next()) s += t->FieldByName(QString::fromLatin1(field))->AsFloat();
        return s;
    }
    static void waitDone(TOutSummaryGoodsForm* f)
    {
        QElapsedTimer t;
        t.start();
        while (f->IsRunning() && t.elapsed() < kTestEventWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
};

TEST_F(OutSummaryDbTest, EveryDetailBoxAndFullDetailRunWithTheSameTotals)
{
    const double sales = num(QStringLiteral("select sum(summary_price) from out_invoices_rows"));
    const double qty = num(QStringLiteral("select sum(cast(quantity as double precision)/coalesce(quantity_dnmr,1)) "
                                          "from out_invoices_rows"));
    ASSERT_GT(sales, 0);
    TOutSummaryGoodsFilter plain;
    auto t = run(plain);
    EXPECT_EQ(t->RecordCount(), int(num(QStringLiteral("select count(distinct id_goods) from out_invoices_rows"))));
    EXPECT_NEAR(total(t.get(), "SUMMARY"), sales, 0.01);
    // Average prices and the per-day sums of one group.
    for (t->First(); !t->Eof(); t->Next()) {
        const double q = t->FieldByName(QStringLiteral("QUANTITY_DBL"))->AsFloat();
        const double s = t->FieldByName(QStringLiteral("SUMMARY"))->AsFloat();
        if (q != 0) EXPECT_NEAR(t->FieldByName(QStringLiteral("PRICE"))->AsFloat(), s / q, 0.0001);
        const double days = t->FieldByName(QStringLiteral("MAX_DATE"))->AsFloat() -
                            t->FieldByName(QStringLiteral("MIN_DATE"))->AsFloat() + 1;
        EXPECT_NEAR(t->FieldByName(QStringLiteral("SUMMARY_PDAY"))->AsFloat(), s / days, 0.0001);
    }
    for (int d = -1; d < sdCount; ++d) {
        TOutSummaryGoodsFilter F;
        if (d < 0) F.FullDetail = true;
        else F.Detail[size_t(d)] = true;
        auto r = run(F);
        const std::string what = d < 0 ? "full" : OutSummaryDetailCaptions()[d].toStdString();
        EXPECT_GE(r->RecordCount(), t->RecordCount()) << what;
        EXPECT_NEAR(total(r.get(), "SUMMARY"), sales, 0.01) << what;
        EXPECT_NEAR(total(r.get(), "QUANTITY_DBL"), qty, 0.001) << what;
    }
    // Storage detail: one row per goods and storage, its name filled.
    TOutSummaryGoodsFilter F;
    F.Detail[sdSklad] = true;
    auto r = run(F);
    EXPECT_EQ(r->RecordCount(),
              int(num(QStringLiteral("select count(*) from (select distinct oir.id_goods, oi.id_storage from "
                                     "out_invoices oi join out_invoices_rows oir on oir.id_out_invoices = oi.id)"))));
    r->First();
    EXPECT_FALSE(r->FieldByName(QStringLiteral("NAME_STORAGE"))->AsString().isEmpty());
}

TEST_F(OutSummaryDbTest, PaymentModeCountsOnlyThePaidRows)
{
    const int64_t row = St().QueryValue(QStringLiteral("select first 1 id from out_invoices_rows order by id")).ToInt64();
    const int64_t goods =
        St().QueryValue(QStringLiteral("select id_goods from out_invoices_rows where id = ?"), {Variant(row)}).ToInt64();
    const Variant pay = St().ExecSQL(
        QStringLiteral("insert into in_payments (type_doc, date_doc, number_doc, summary) values (0, current_date, "
                       "'П-1', 30) returning id"));
    St().ExecSQL(QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, summary, "
                                   "quantity, quantity_dnmr) values (?, ?, 30, 1, 2) returning id"),
                    {pay, Variant(row)});
    TOutSummaryGoodsFilter F;
    F.Payment = true;
    F.MinPayDate = Date() - 1;
    auto t = run(F);
    ASSERT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), goods);
    EXPECT_DOUBLE_EQ(t->FieldByName(QStringLiteral("QUANTITY_DBL"))->AsFloat(), 0.5);
    EXPECT_DOUBLE_EQ(t->FieldByName(QStringLiteral("SUMMARY"))->AsFloat(), 30);
    EXPECT_FALSE(t->FieldByName(QStringLiteral("MIN_DATE_PAY"))->IsNull());
    F.MinPayDate = Date() + 1;
    EXPECT_EQ(run(F)->RecordCount(), 0);
}

TEST_F(OutSummaryDbTest, TheWindowOpensTheWeekClassifiesAndWritesAPlan)
{
    auto* f = new TOutSummaryGoodsForm;
    f->resize(1250, 700);
    f->show();
    f->EditMinData->SetValue(Date() - 7);
    f->DetailBoxes[sdSklad]->setChecked(true);
    f->DetailBoxes[sdCena]->setChecked(true);
    f->ActionOpen->trigger();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    TDataSet* t = f->Table();
    ASSERT_GT(t->RecordCount(), 0);
    EXPECT_EQ(f->Pages->currentIndex(), 0);
    EXPECT_NE(f->LabSummary->text(), QStringLiteral("0"));
    EXPECT_NEAR(f->Summary()->GetSummaryOut().ToDouble(), total(t, "SUMMARY"), 0.01);
    // The thread numbers the rows in their order and counts the distinct goods into every row.
    QSet<qint64> goods;
    int row = 0;
    for (t->First(); !t->Eof(); t->Next()) {
        EXPECT_EQ(t->FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger(), ++row);
        goods.insert(t->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    }
    t->First();
    EXPECT_EQ(t->FieldByName(QStringLiteral("CNT_ID_GOODS"))->AsInteger(), goods.size());
    EXPECT_EQ(f->LabCNTCodes->text(), QString::number(goods.size()));
    EXPECT_TRUE(alerts.texts.join(QLatin1Char('\n')).contains(QStringLiteral("не отображаются")));

    // "ABC" fills the classes.
    f->Ask = [](const QString&) { return true; };
    f->ActionABC->trigger();
    ASSERT_TRUE(f->TableOpen());
    double last = 0;
    for (t->First(); !t->Eof(); t->Next()) {
        EXPECT_FALSE(t->FieldByName(QStringLiteral("ABCNEW"))->AsString().isEmpty());
        last = std::max(last, t->FieldByName(QStringLiteral("IncreasingCoeff"))->AsFloat());
    }
    EXPECT_NEAR(last, 100, 0.5);
    t->First();
    f->Grid->SetSelectedField(t->FieldByName(QStringLiteral("ABCNEW")));
    shot(f, QStringLiteral("out_summary_abc.png"));

    // "Движение" opens the movement of the row's goods.
    const bool fake = !FindProjectFormClass(QStringLiteral("TDvigNNForm"));
    if (fake) RegisterProjectForm(QStringLiteral("TDvigNNForm"), [](QObject*) -> QObject* { return new FakeMovement; });
    t->First();
    f->ActionDvigNN->trigger();
    if (fake) {
        EXPECT_EQ(FakeMovement::goods, t->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
        EXPECT_EQ(FakeMovement::opened, 1);
    }

    // "В план продаж": one plan row per summary row.
    const Variant header = St().ExecSQL(
        QStringLiteral("insert into goods_out_plan_headers (date_start, months_count) values (current_date, 1) "
                       "returning id"));
    f->AskPlanHeader = [&](int64_t) { return header.ToInt64(); };
    alerts.texts.clear();
    f->ActionGoodsOutPlan->trigger();
    EXPECT_TRUE(alerts.texts.join(QLatin1Char('\n')).contains(QStringLiteral("Данные сохранены.")));
    EXPECT_EQ(int(St().QueryValue(QStringLiteral("select count(*) from goods_out_plan_rows where "
                                                 "id_goods_out_plan_headers = ?"),
                                  {header})
                      .ToInt64()),
              t->RecordCount());
    f->close();
}

TEST_F(OutSummaryDbTest, BadTimeAndClosedTableGiveTheirMessages)
{
    auto* f = new TOutSummaryGoodsForm;
    f->Ask = [](const QString&) { return true; };
    f->ActionABC->trigger();
    f->ActionGoodsOutPlan->trigger();
    QAction script(QStringLiteral("Выгрузка"));
    script.setToolTip(QStringLiteral("export.fs"));
    EXPECT_FALSE(f->RunScript(&script));
    f->EditMinTimeCheck->setChecked(true);
    f->EditMinTime->setText(QStringLiteral("99:99"));
    f->ActionOpen->trigger();
    EXPECT_FALSE(f->IsRunning());
    const QString all = alerts.texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Не открыта таблица."))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Не открыты данные")));
    EXPECT_TRUE(all.contains(QStringLiteral("Таблица не открыта, исполнение скрипта невозможно")));
    EXPECT_TRUE(all.contains(QStringLiteral("Указано уточняющее минимальное время в недопустимом формате")));
    // Full detail disables the boxes but keeps their states.
    f->DetailBoxes[sdUsers]->setChecked(true);
    f->EditFullDetail->setChecked(true);
    EXPECT_FALSE(f->DetailBoxes[sdUsers]->isEnabled());
    EXPECT_TRUE(f->DetailBoxes[sdUsers]->isChecked());
    // The report sees the filters, the boxes and a copy of the totals.
    QMap<QString, Variant> vars;
    QObject owner;
    f->EditMinTime->setText(QStringLiteral("09:30"));
    f->ReportVariables([&](const QString& Name, const Variant& Value) { vars.insert(Name, Value); }, &owner);
    EXPECT_TRUE(vars.value(QStringLiteral("VARDETAILFULL")).ToBool());
    EXPECT_TRUE(vars.value(QStringLiteral("VARDETAILUSERS")).ToBool());
    EXPECT_FALSE(vars.value(QStringLiteral("VARDETAILPRICES")).ToBool());
    EXPECT_NEAR(vars.value(QStringLiteral("VARMINTIME")).ToDouble(), 9.5 / 24, 1e-6);
    EXPECT_EQ(vars.value(QStringLiteral("VARPAY")).ToString(), QStringLiteral("По факту отгрузки (из расходных документов)"));
    EXPECT_EQ(owner.children().size(), 1);  // the totals' copy
    // Checking one storage chooses it in the field; unchecking it clears the field.
    ASSERT_GT(f->ListStorages->topLevelItemCount(), 0);
    QTreeWidgetItem* storage = f->ListStorages->topLevelItem(0);
    while (storage->childCount() > 0) storage = storage->child(0);
    storage->setCheckState(0, Qt::Checked);
    EXPECT_NE(f->Filter().IDStorage, 0);
    storage->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(f->Filter().IDStorage, 0);
    // A contract shows its number and date and filters the documents.
    const int64_t contract = St().QueryValue(QStringLiteral("select first 1 id from out_orgs_contracts order by id")).ToInt64();
    ASSERT_NE(contract, 0);
    f->SetID_Contracts(contract);
    EXPECT_TRUE(f->EditOutContract->text().contains(QStringLiteral(" от "))) << f->EditOutContract->text().toStdString();
    EXPECT_EQ(f->Filter().IDContracts, contract);
    // A producer chosen from its directory filters by its ID; a typed name
    // that names no element filters by the name.
    const int64_t producer = St().QueryValue(QStringLiteral("select first 1 id from producers order by id")).ToInt64();
    ASSERT_NE(producer, 0);
    TznRefElement* producerRef = f->EditProducer->findChild<TznRefElement*>();
    ASSERT_NE(producerRef, nullptr);
    producerRef->SetIDInt(producer);
    EXPECT_EQ(f->Filter().IDProducer, producer);
    EXPECT_TRUE(f->Filter().NameProducer.isEmpty());
    EXPECT_TRUE(BuildOutSummaryGoodsSQL(f->Filter(), TPricingRules()).Text().contains(
        QStringLiteral("cards.id_producers = ") + QString::number(producer)));
    producerRef->SetIDInt(0);
    f->EditProducer->setText(QStringLiteral("Фарм"));
    EXPECT_EQ(f->Filter().IDProducer, 0);
    EXPECT_EQ(f->Filter().NameProducer, QStringLiteral("Фарм"));
    f->NotSave = true;
    delete f;
}

TEST_F(OutSummaryDbTest, AFailedQueryLeavesTheGridEmpty)
{
    auto* f = new TOutSummaryGoodsForm;
    f->ActionOpen->trigger();
    waitDone(f);
    ASSERT_TRUE(f->TableOpen());
    // A rate the server cannot read as a number fails the query.
    f->EditFiltNDS->setText(QStringLiteral("abc"));
    f->ActionOpen->trigger();
    waitDone(f);
    EXPECT_FALSE(f->TableOpen());
    EXPECT_EQ(f->Table(), nullptr);
    EXPECT_EQ(f->Grid->DataSet(), nullptr);
    EXPECT_TRUE(f->ActionOpen->isEnabled());
    f->NotSave = true;
    delete f;
}

TEST_F(OutSummaryDbTest, DetailBoxesAndTreeChecksComeBackInTheNextWindow)
{
    if (!AppIniFile()) GTEST_SKIP() << "no local settings in this run";
    // The first window sits inside the main window, the next stands alone.
    QMainWindow host;
    host.setObjectName(QStringLiteral("MainOrvCashForm"));
    auto* area = new QMdiArea(&host);
    host.setCentralWidget(area);
    auto* f = new TOutSummaryGoodsForm;
    area->addSubWindow(f);
    f->DetailBoxes[sdAgent2]->setChecked(true);
    f->DetailBoxes[sdBarcodes]->setChecked(false);
    ASSERT_GT(f->ListUsers->topLevelItemCount(), 0);
    QTreeWidgetItem* node = f->ListUsers->topLevelItem(f->ListUsers->topLevelItemCount() - 1);
    node->setCheckState(0, Qt::Checked);
    const QString name = node->text(0);
    delete f;
    f = new TOutSummaryGoodsForm;
    EXPECT_TRUE(f->DetailBoxes[sdAgent2]->isChecked());
    EXPECT_FALSE(f->DetailBoxes[sdBarcodes]->isChecked());
    const auto found = f->ListUsers->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.first()->checkState(0), Qt::Checked);
    found.first()->setCheckState(0, Qt::Unchecked);
    f->DetailBoxes[sdAgent2]->setChecked(false);
    delete f;
}
