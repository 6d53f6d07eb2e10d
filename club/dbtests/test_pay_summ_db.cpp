// The journal of payments by day: its by-day table and total against what a
// separate Python computation (club/tests/fixtures/pay_summ_oracle.py, its
// weekdays from datetime) gives for the same payments and filters; the
// statement's conditions; and the window used as a person would: the days
// of a period with their counts and "Всего:", "Выбранный день" and "Все
// дни", the documents a payment paid, the money card, the sales statement,
// the print, a stopped load, the viewing lock and the rights.
#include "club/PaySumm.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PaySummForm.h"
#include "club/gui/SeeOplatForms.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutSummaryGoodsForm.h"
#include "gridviews/ShowColumnProperties.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTabWidget>

namespace {
TDateTime D(int y, int m, int d) { return QDateToDateTime(QDate(y, m, d)); }

// The tests leave the windows they open to TearDown, which waits for background loads, closes them
// and only then lets the base class finish. The payments of June 2020 are put in once and shared
// by the tests that ask for them.
class PaySummTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        // Registered only if the class is not known yet, since the sales statement window is
        // created by its class name and another suite may have registered it already.
        if (!FindProjectFormClass(S("TOutSummaryGoodsForm"))) RegisterOutSummaryGoodsForm();
    }

protected:
    // The order matters: running loads first come to an end, then the windows are closed, then
    // their deletion is carried out, and the database fixture is taken down last, when no window
    // should still be using it.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* f = dynamic_cast<TOutSummaryGoodsForm*>(w)) WaitFor([f] { return !f->IsRunning(); });
            if (auto* c = dynamic_cast<TMoneyOrgCardForm*>(w)) WaitFor([c] { return !c->InRefresh(); });
            if (auto* l = dynamic_cast<TSeeOplatListForm*>(w)) WaitFor([l] { return !l->Loading(); });
            if (w->isWindow()) w->close();
        }
        // Deferred deletions normally wait for the event loop; sending them here destroys the
        // closed windows before the base TearDown runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClubDbTest::TearDown();
    }
    // Creates the window through the form registry by its class name, as the program does for
    // forms opened by name. It has no parent; TearDown closes it.
    static TPaySummForm* NewForm() {
        auto* f = dynamic_cast<TPaySummForm*>(FindProjectFormClass(S("TPaySummForm"))->Create(nullptr));
        f->show();
        return f;
    }
    // The by-day table as "date name count sum" lines.
    static QStringList DayLines(TClientDataSet* Days) {
        QStringList out;
        if (!Days) return out;
        TClientDataSet c;
        // Walks a clone, so the window's own current day stays put; moving that one would also
        // change the payments shown in the one-day mode.
        c.CloneCursor(Days, false, true);
        for (c.First(); !c.Eof(); c.Next())
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(DateTimeToQDate(c.FieldByName(S("DATE_DOC"))->AsDateTime()).toString(Qt::ISODate),
                            c.FieldByName(S("DATE_DAY_NAME"))->AsString())
                       .arg(c.FieldByName(S("CNT"))->AsInteger())
                       .arg(QString::number(c.FieldByName(S("SUMMARY"))->AsCurrency().ToDouble(), 'f', 2));
        return out;
    }
    // The four payments of June 2020 (Monday the 1st three, Sunday the 7th one)
    // and a payment typed by name only.
    static void SeedJune2020() {
        static bool done = false;
        if (done) return;
        done = true;
        Exec(S("insert into orgs (id, name, is_out_orgs) values (70001, 'ООО «Весна»', 1)"));
        Exec(S("insert into orgs (id, name, is_out_orgs) values (70002, 'ООО «Осень»', 1)"));
        // The first day adds up to 100 + 50 + 25 = 175, and with the 10 of the seventh the month
        // is 185. The types 0, 1 and 2 differ, so type names can be told apart.
        Exec(S("insert into in_payments (id, id_orgs, date_doc, number_doc, summary, type_doc) values (70011, 70001, '2020-06-01', 'П1', 100, 0)"));
        Exec(S("insert into in_payments (id, id_orgs, date_doc, number_doc, summary, type_doc) values (70012, 70002, '2020-06-01', 'П2', 50, 1)"));
        Exec(S("insert into in_payments (id, id_orgs, date_doc, number_doc, summary, type_doc) values (70013, 70001, '2020-06-01', 'П3', 25, 2)"));
        // No id_orgs here, so the name shown for this payment can come only from nm_org and
        // ext_org.
        Exec(S("insert into in_payments (id, nm_org, ext_org, date_doc, number_doc, summary, type_doc) "
                           "values (70014, 'Петров П.П.', 'паспорт 4510', '2020-06-07', 'П4', 10, 1)"));
        // The first payment paid an invoice row of the spring's buyer.
        Exec(S("insert into orgs (id, name, is_storage) values (70003, 'Склад', 1)"));
        Exec(S("insert into out_invoices (id, id_orgs, id_storage, date_doc, number_doc) values (70021, 70001, 70003, '2020-05-28', 7)"));
        // Quantity 2 at a price of 50 makes 100, the full amount of payment 70011 that is joined
        // to this row below.
        Exec(S("insert into out_invoices_rows (id, id_out_invoices, quantity, quantity_dnmr, price) values (70022, 70021, 2, 1, 50)"));
        Exec(S("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, quantity, quantity_dnmr, price) "
                           "values (70011, 70022, 2, 1, 50)"));
    }

};

// A value of 0 leaves that end of the period open, which the cases without a date use.
void SetPeriod(TPaySummForm* F, TDateTime Min, TDateTime Max) {
    F->EditMinData->SetValue(Min);
    F->EditMaxData->SetValue(Max);
}
}  // namespace

// The script supplies the input rows along with the expected results, so both computations work on
// the same payments. One window is used for all cases, and every filter is therefore set anew in
// each of them.
TEST_F(PaySummTest, ByDayTablesMatchThePythonComputationForEachFilter) {
    TTestProcess py;
    py.start(S("/usr/bin/python3"), {QString::fromUtf8(ORV_SOURCE_DIR) + S("/club/tests/fixtures/pay_summ_oracle.py")});
    ASSERT_TRUE(py.waitForFinished(60000));
    // Checked before the output is parsed, so a script that failed shows its own error text and
    // not a puzzling mismatch further down.
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QJsonObject all = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    for (const QJsonValue& o : all[S("orgs")].toArray())
        Exec(S("insert into orgs (id, name, is_out_orgs, is_in_orgs) values (%1, '%2', 1, 1)")
                 .arg(int64_t(o.toArray()[0].toDouble()))
                 .arg(o.toArray()[1].toString()));
    for (const QJsonValue& v : all[S("payments")].toArray()) {
        const QJsonObject p = v.toObject();
        // The flag "out" picks the table, in_payments or out_payments. A JSON null becomes a
        // database null, which keeps payments with only a typed name apart from those with a
        // directory entry. Amounts arrive as text and are parsed as money, so they do not pass
        // through a floating-point number.
        dm->Statements().ExecSQL(
            S("insert into %1_payments (id, id_orgs, nm_org, date_doc, summary, type_doc) values (:i, :o, :n, :d, :s, :t)")
                .arg(p[S("out")].toBool() ? S("out") : S("in")),
            {Variant(int64_t(p[S("id")].toDouble())), p[S("org")].isNull() ? Variant::Null() : Variant(int64_t(p[S("org")].toDouble())),
             p[S("nm_org")].isNull() ? Variant::Null() : Variant(p[S("nm_org")].toString()), Variant(p[S("date")].toString()),
             Variant(ParseMoneyText(p[S("summary")].toString())), Variant(p[S("type")].toInt())});
    }
    TPaySummForm* f = NewForm();
    int n = 0;
    for (const QJsonValue& v : all[S("cases")].toArray()) {
        const QJsonObject c = v.toObject();
        f->EditPO->setCurrentIndex(c[S("po")].toInt());
        const QDate min = QDate::fromString(c[S("min")].toString(), Qt::ISODate), max = QDate::fromString(c[S("max")].toString(), Qt::ISODate);
        // A date that is missing or unreadable is not valid and turns into 0, an open end of the
        // period.
        SetPeriod(f, min.isValid() ? QDateToDateTime(min) : 0, max.isValid() ? QDateToDateTime(max) : 0);
        f->EditType_Doc->setCurrentIndex(c[S("type")].toInt());
        // The id is set in every case, 0 included, so a counterparty chosen by the case before
        // does not linger. The typed name is entered only when there is no id.
        f->EditOrg->findChild<TznRefElement*>()->SetIDInt(int64_t(c[S("org")].toDouble()));
        if (c[S("org")].toDouble() == 0) f->EditOrg->setText(c[S("name_org")].toString());
        // With true the call returns after the load, so the results are read at once and no
        // waiting is needed.
        f->Open(true);
        const QJsonObject e = c[S("expected")].toObject();
        QStringList expected;
        for (const QJsonValue& d : e[S("days")].toArray()) {
            const QJsonArray a = d.toArray();
            // Builds the same line format as DayLines; any change there has to be repeated here.
            expected << QStringLiteral("%1 %2 %3 %4").arg(a[0].toString(), a[1].toString()).arg(a[2].toInt()).arg(a[3].toString());
        }
        ASSERT_TRUE(f->IsOpened()) << "case " << n << g_alerts.join(u'\n').toStdString();
        EXPECT_EQ(DayLines(f->Days()).join(u'\n').toStdString(), expected.join(u'\n').toStdString()) << "case " << n;
        EXPECT_EQ(f->Total(), ParseMoneyText(e[S("total")].toString())) << "case " << n;
        EXPECT_EQ(f->Labsumma->Value(), ParseMoneyText(e[S("total")].toString()).ToDouble()) << "case " << n;
        // Switched to all days before counting, because in the one-day mode the table would hold
        // only the current day's payments.
        f->SpButtonAllDays->trigger();
        EXPECT_EQ(f->Payments()->RecordCount(), e[S("count")].toInt()) << "case " << n;
        ++n;
    }
    // Guards against an empty or cut output, with which the loop would pass without checking
    // anything.
    EXPECT_EQ(n, 4);
}

// Checks only the text of the statement and runs none of these queries. Each case names a piece
// that must be there and, where it matters, one that must not.
TEST_F(PaySummTest, TheStatementsConditions) {
    struct TCase {
        const char* What;
        TPaySummFilter F;
        const char* Has;
        const char* HasNot;
    };
    TPaySummFilter any;
    TPaySummFilter type3 = any;
    // Item 0 of the list stands for no condition, so the items are one ahead of the stored types:
    // item 3 becomes type_doc = 2.
    type3.TypeIndex = 3;
    TPaySummFilter out = any;
    out.PO = 1;
    TPaySummFilter typed = any;
    typed.NameOrg = S("Вес");
    // Copied from the typed filter, so it holds both a name and an id; the id has to win and the
    // name condition has to disappear.
    TPaySummFilter chosen = typed;
    chosen.IdOrg = 70001;
    TPaySummFilter tree = any;
    tree.OrgsCondition = S("a.id_orgs in (1,2)");
    TPaySummFilter storage = any;
    storage.NameStorage = S("Скл");
    // The two group conditions belong inside one exists, joined by "or", so a counterparty
    // matching either of them is enough.
    TPaySummFilter groups = any;
    groups.OrgGroupsCondition = S("id_orgs_groups in (5)");
    groups.OrgGroups1Condition = S("id_orgs_groups1 in (5)");
    const TCase cases[] = {
        {"item 0 adds no type", any, "from IN_payments a\nwhere true", "type_doc ="},
        {"item 3 is type 2", type3, "and a.type_doc = 2", nullptr},
        {"outgoing", out, "from OUT_payments a", nullptr},
        {"typed counterparty by name", typed, "and a.id_orgs in (select id from orgs where name containing :name_org)", "a.id_orgs = "},
        {"chosen counterparty", chosen, "and a.id_orgs = 70001", "containing :name_org"},
        {"tree", tree, "and  a.id_orgs in (1,2)", nullptr},
        {"typed own enterprise", storage, "name containing :name_pay_storage", "a.id_STORAGE="},
        {"groups", groups, "and exists(select id from orgs where id = a.id_orgs and (id_orgs_groups in (5) or id_orgs_groups1 in (5)))",
         nullptr},
    };
    for (const TCase& c : cases) {
        const QString sql = BuildPaySummSQL(c.F).Text;
        EXPECT_TRUE(sql.contains(S(c.Has))) << c.What << "\n" << sql.toStdString();
        // A null pointer means that the case has nothing to rule out.
        if (c.HasNot) EXPECT_FALSE(sql.contains(S(c.HasNot))) << c.What << "\n" << sql.toStdString();
    }
    EXPECT_EQ(PaySummPaymentTypes(dm->Statements()),
              QStringList({S("Платежное поручение"), S("Кассовый ордер"), S("Взаимозачет"), S("Банковская карта"), S("Прочее")}));
    // The filter text takes the date as day, month, year, unlike the ISO dates of the inserts.
    EXPECT_EQ(PaySummDayFilter(QDate(2020, 6, 7)), S("DATE_DOC = '07.06.2020'"));
}

TEST_F(PaySummTest, JuneDaysTheirCountsTotalsColoursAndTheDayModes) {
    SeedJune2020();
    TPaySummForm* f = NewForm();
    EXPECT_EQ(f->windowTitle(), S("Выплаты покупателей"));
    EXPECT_EQ(f->Pages->currentWidget(), f->PageCommon);
    // Five payment types and the item that sets no type.
    EXPECT_EQ(f->EditType_Doc->count(), 6);
    EXPECT_FALSE(f->SpButtonKart->isEnabled());
    EXPECT_FALSE(f->SpButtonPrint->isEnabled());
    SetPeriod(f, D(2020, 6, 1), D(2020, 6, 30));
    f->SpButtonRefresh->trigger();
    // The refresh command loads in the background, unlike Open(true), so the test has to wait
    // before looking at the tables.
    ASSERT_TRUE(WaitFor([f] { return !f->IsOpening(); }));
    ASSERT_TRUE(f->IsOpened());
    EXPECT_EQ(f->Pages->currentWidget(), f->PageData);
    EXPECT_EQ(DayLines(f->Days()), QStringList({S("2020-06-01 понедельник 3 175.00"), S("2020-06-07 воскресенье 1 10.00")}));
    EXPECT_EQ(f->Labsumma->Value(), 185.0);
    EXPECT_EQ(f->Grid1->DataSet(), f->Days());
    EXPECT_EQ(f->Grid1->Columns().ColumnByFieldName(S("DATE_DAY_NAME"))->Title.Caption, S("День недели"));
    EXPECT_EQ(f->Grid2->Columns().ColumnByFieldName(S("NAME_ORG"))->Title.Caption, S("Контрагент"));

    // The weekday cell: Monday bold, Sunday red.
    TField* name = f->Days()->FieldByName(S("DATE_DAY_NAME"));
    // Calls the grid's handler directly for the weekday field. The handler looks at the current
    // record, so Days has to be moved to the wanted day before each call.
    auto cell = [&] {
        TCellFont font;
        TColor bg = clNone;
        f->Grid1->OnGetCellParams(f->Grid1, name, font, bg, false);
        return font;
    };
    f->Days()->First();
    EXPECT_TRUE(cell().Font.bold());
    EXPECT_NE(cell().Color, clRed);
    f->Days()->Next();
    EXPECT_FALSE(cell().Font.bold());
    EXPECT_EQ(cell().Color, clRed);

    // "Выбранный день": the current day's payments only; "Все дни": all of them.
    f->SpButtonOneDay->trigger();
    // In this mode moving the day cursor alone changes the payments: 3 on the first of June, 1 on
    // the seventh.
    f->Days()->First();
    EXPECT_EQ(f->Payments()->RecordCount(), 3);
    f->Days()->Next();
    EXPECT_EQ(f->Payments()->RecordCount(), 1);
    // The payment without a directory row shows its typed name and extension.
    EXPECT_EQ(f->Payments()->FieldByName(S("NAME_ORG"))->AsString(), S("Петров П.П. паспорт 4510"));
    EXPECT_EQ(f->Payments()->FieldByName(S("TYPE_DOC_NAME"))->AsString(), S("Кассовый ордер"));
    f->SpButtonAllDays->trigger();
    EXPECT_EQ(f->Payments()->RecordCount(), 4);
    EXPECT_TRUE(f->SpButtonKart->isEnabled());
    EXPECT_TRUE(f->SpButtonPrint->isEnabled());

    // "Какие накладные оплачены?" on the first payment: the invoice it paid.
    f->SpButtonOneDay->trigger();
    f->Days()->First();
    f->Payments()->First();
    ASSERT_EQ(f->Payments()->FieldByName(S("ID"))->AsLargeInt(), 70011);
    f->ItemSeeOplatNaklads->trigger();
    TSeeOplatListForm* docs = SeeOplatNakladForm(false);
    ASSERT_NE(docs, nullptr);
    // The table is tested for existence too, since it may not be there yet when the window has
    // just been opened.
    ASSERT_TRUE(WaitFor([docs] { return !docs->Loading() && docs->Table() && docs->Table()->Active(); }));
    ASSERT_EQ(docs->Table()->RecordCount(), 1);
    EXPECT_TRUE(docs->Table()->FieldByName(S("NUMBER_DOC"))->AsString().contains(S("7")));
    // Moving to the next payment reloads the list.
    const int loads = docs->LoadCount();
    f->Payments()->Next();
    ASSERT_TRUE(WaitFor([docs, loads] { return docs->LoadCount() > loads && !docs->Loading(); }));
    // The second payment has no joins, so the row of the first one must be gone.
    EXPECT_EQ(docs->Table()->RecordCount(), 0);

    // The print: report group "?", both tables, the variables.
    int runs = 0;
    // Stands in for the real report run. OnNeedData is called by hand because the variables are
    // filled there.
    f->RunReport = [&](TRepoManager& M) {
        ++runs;
        EXPECT_EQ(M.GroupName, S("?"));
        EXPECT_EQ(M.DataSet, f->Days());
        EXPECT_EQ(M.SubDataSet, f->Payments());
        M.OnNeedData(&M);
        const QString vars = M.VarList().Text();
        for (const char* v : {"VARID_ORG", "VARORG_GROUP_NAME_LIST", "VARMINDATE", "VARDOC_TYPE_NAME", "VARPO_NAME", "VARNAME_STORAGE"})
            EXPECT_TRUE(vars.contains(QString::fromLatin1(v))) << v;
    };
    f->SpButtonPrint->trigger();
    // The checks inside the runner count only if it was called, which this makes certain.
    EXPECT_EQ(runs, 1);
}

TEST_F(PaySummTest, TheMoneyCardAndTheSalesStatementOfAPayment) {
    SeedJune2020();
    TPaySummForm* f = NewForm();
    SetPeriod(f, D(2020, 6, 1), D(2020, 6, 30));
    f->Open(true);
    ASSERT_TRUE(f->IsOpened());
    // The first payment is 70011 of counterparty 70001, dated the first of June; both windows
    // below take their filters from it.
    f->Payments()->First();

    f->SpButtonKart->trigger();
    TMoneyOrgCardForm* card = nullptr;
    // The command does not hand back the window it opens, so it is looked for among the top-level
    // ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<TMoneyOrgCardForm*>(w)) card = c;
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->OrgID(), 70001);
    EXPECT_EQ(card->EditMindate->date(), QDate(2020, 6, 1));
    // The card takes the whole period of the journal, while the sales statement below takes just
    // the payment's own day for both ends.
    EXPECT_EQ(card->EditMaxDate->date(), QDate(2020, 6, 30));
    ASSERT_TRUE(WaitFor([card] { return !card->InRefresh(); }));
    EXPECT_TRUE(card->IsOpened());

    f->SpButtonOutSummary->trigger();
    TOutSummaryGoodsForm* sales = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = dynamic_cast<TOutSummaryGoodsForm*>(w)) sales = s;
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(sales->CheckOplat->currentIndex(), 1);
    EXPECT_EQ(sales->GetMinDate(), D(2020, 6, 1));
    EXPECT_EQ(sales->GetMaxDate(), D(2020, 6, 1));
    EXPECT_EQ(sales->EditOrg->findChild<TznRefElement*>()->IDInt(), 70001);
    EXPECT_TRUE(WaitFor([sales] { return !sales->IsRunning(); }));
    EXPECT_TRUE(sales->IsOpened());

    // Without the card's right: the warning, no window.
    SetAccessRightCheck([](const QString& K) { return K != QLatin1String("MONEYS:CARD"); });
    f->FollowDay();
    EXPECT_FALSE(f->SpButtonKart->isEnabled());
    g_alerts.clear();
    // The button is disabled by now, so the method is called directly to show that it checks the
    // right itself.
    f->ShowMoneyCard();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(S("Запрос картотеки контрагента закрыт для данной группы пользователей")));
    // The card's right is granted again by this check, so its button has to come back while the
    // sales statement is refused.
    SetAccessRightCheck([](const QString& K) { return K != QLatin1String("REPORTS:OUTSUMMARYGOODS"); });
    f->FollowDay();
    EXPECT_FALSE(f->SpButtonOutSummary->isEnabled());
    EXPECT_TRUE(f->SpButtonKart->isEnabled());
    // Everything is allowed again, so the refusal does not reach beyond this test.
    SetAccessRightCheck([](const QString&) { return true; });
}

TEST_F(PaySummTest, EmptyStoppedAndLockedLoads) {
    SeedJune2020();
    TPaySummForm* f = NewForm();
    // Nothing loaded yet: the commands answer with the texts.
    g_alerts.clear();
    // Called as methods, because the print button is disabled until there is data.
    f->Print();
    f->ShowPaidDocuments();
    EXPECT_EQ(g_alerts.size(), 2);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(S("Данные не открыты")));

    // A stopped load leaves both grids empty.
    SetPeriod(f, D(2020, 6, 1), D(2020, 6, 30));
    f->Open(false);
    ASSERT_NE(f->Thread(), nullptr);
    // The load is stopped right after its start, before the test processes any events that could
    // deliver its result.
    f->Thread()->Terminate();
    ASSERT_TRUE(WaitFor([f] { return !f->IsOpening(); }));
    EXPECT_FALSE(f->IsOpened());
    // After a stopped load there is no table at all, unlike a finished load without payments,
    // which gives a table with 0 rows, as at the end of this test.
    EXPECT_EQ(f->Days(), nullptr);
    EXPECT_EQ(f->Grid1->DataSet(), nullptr);
    EXPECT_EQ(f->Grid2->DataSet(), nullptr);
    EXPECT_EQ(f->Labsumma->Value(), 0.0);

    // A period start before the viewing lock is raised to it.
    TMyDBIniFile* ini = dm->Ini();
    ini->SetMinDateSeeDoc(D(2020, 6, 3));
    SetPeriod(f, D(2020, 6, 1), D(2020, 6, 30));
    // The expected start is taken from the lookup itself, and the test asks only that it be later
    // than the first of June.
    const TDateTime raised = TDMLookups(dm.get()).CorrectMinDateSeeDoc(D(2020, 6, 1));
    ASSERT_GT(raised, D(2020, 6, 1));
    f->Open(true);
    EXPECT_EQ(f->EditMinData->Value(), raised);
    // The three payments of the first of June now fall before the period, so only the day of the
    // seventh is left.
    EXPECT_EQ(DayLines(f->Days()), QStringList({S("2020-06-07 воскресенье 1 10.00")}));
    // The lock is removed again; otherwise the period set below would be raised as well.
    ini->SetMinDateSeeDoc(0);

    // Outgoing payments: the caption and an empty month.
    f->EditPO->setCurrentIndex(1);
    // The caption follows the choice at once, before anything is loaded.
    EXPECT_EQ(f->windowTitle(), S("Выплаты поставщикам"));
    // The start was raised by the load above, so the period is entered again.
    SetPeriod(f, D(2020, 6, 1), D(2020, 6, 30));
    f->Open(true);
    ASSERT_TRUE(f->IsOpened());
    EXPECT_EQ(f->Days()->RecordCount(), 0);
    EXPECT_FALSE(f->SpButtonKart->isEnabled());
    EXPECT_EQ(f->Labsumma->Value(), 0.0);
}
