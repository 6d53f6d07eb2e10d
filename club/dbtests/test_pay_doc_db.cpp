// Spreading a payment by hand: the list of open documents, paying all of them
// or one after another within the free amount, a typed amount capped at the
// need, the accept question and the saved joins; the spreading window from
// the money card and from the incoming payment editor.
#include "club/PayDoc.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PayDocForm.h"
#include "club/gui/PaymentEditForms.h"
#include "core/ClientDataSet.h"
#include "core/LogFile.h"
#include "core/VarUtils.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/manager/RepoManager.h"
#include "reports/printtests/PrintTestUtils.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QAction>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QPushButton>

namespace {

// Seeds counterparty 7001 once for the whole suite: three open documents of 60, 70 and 50, 180 in
// all, and a fourth that another payment covers. The expected strings below rely on these sums and
// on the list keeping the documents in date order.
class PayDocTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        Exec(S("insert into orgs (id, name) values (7001, 'Клиент')"));
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary) values (7011, 7001, '2026-01-01', 'A', 60)"));
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary) values (7012, 7001, '2026-01-02', 'B', 70)"));
        Exec(S("insert into service_job_journal (id, date_doc) values (7021, '2026-01-03')"));
        // The counterparty and the amount of a service are on the journal line, so joins refer to
        // 7022 and not to the header 7021.
        Exec(S("insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (7022, 7021, 7001, 50)"));
        // Paid in full by another payment: not listed.
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary) values (7013, 7001, '2026-01-04', 'C', 40)"));
        Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (7031, 7001, '2026-01-05', 40)"));
        Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (7031, 7013, 40)"));
    }

protected:
    // The runners are set through free functions and outlive a test, so they are emptied here;
    // otherwise the next test would open its windows through a lambda of this one.
    void TearDown() override {
        SetPaymentEditorRunner({});
        SetPayDocRunner({});
        ClubDbTest::TearDown();
    }
    // Joins the amounts in row order, so one string checks both what each document got and where
    // it stands in the list; 60, 40 and 0 give "60,40,0".
    static QString Paid(const TPayDocModel& M) {
        QStringList p;
        for (const TPayDocRow& r : M.Rows) p << QString::number(r.SummaryThis.ToDouble());
        return p.join(u',');
    }
};
}  // namespace

// Works on the model alone, with no window and nothing saved.
TEST_F(PayDocTest, PayingAllOrOneAfterAnotherWithinTheFreeAmount) {
    struct Case {
        const char* name;
        double full;
        std::vector<int> steps;  // a row index to toggle, or -1 for "pay all"
        const char* paid;
        bool asks;
    };
    // Paying all takes the needs whole, 180, even when 100 is free, while single toggles stop at
    // the free amount: 60, then the remaining 40, then 0. The question is due when an amount is
    // set and the spread differs from it, as 180 or 0 against 100; with no amount, or with exactly
    // 100 spread, there is nothing to ask.
    const Case cases[] = {
        {"all of 100", 100, {-1}, "60,70,50", true},
        {"one after another of 100", 100, {0, 1, 2}, "60,40,0", false},
        {"all without an amount", 0, {-1}, "60,70,50", false},
        {"a toggle twice unpays", 100, {0, 0}, "0,0,0", true},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so amounts toggled in the previous one do not carry over.
        TPayDocModel m;
        m.Load(dm->Statements(), 7001, 0);
        ASSERT_EQ(m.Rows.size(), 3u) << "the contract paid elsewhere is left out";
        m.SummaFull = Currency::FromDouble(c.full);
        for (int s : c.steps) {
            if (s < 0)
                m.PayAll(1);
            else {
                m.PayDoc(size_t(s), 0);
                m.ShowSummary();
            }
        }
        EXPECT_EQ(Paid(m), QString::fromLatin1(c.paid)) << c.name;
        EXPECT_EQ(m.NeedsSummaryQuestion(), c.asks) << c.name;
    }
    // No free amount is set on this model, so the cap comes from the document's own need: 80 typed
    // into the contract of 60 becomes 60, and the returned text says so.
    TPayDocModel m;
    m.Load(dm->Statements(), 7001, 0);
    EXPECT_EQ(m.TypeAmount(0, Currency::FromInt(80)), S("Оплачиваемая сумма больше допустимой в данном документе, выставлено в максимум"));
    EXPECT_EQ(m.Rows[0].SummaryThis, Currency::FromInt(60));
    EXPECT_EQ(m.Rows[0].Status(), S("V"));
    EXPECT_EQ(m.ChangedCNT(), 1);
    // An amount that fits is kept and gives an empty text. 20 of 70 is a part payment, hence "+"
    // and not the "V" of a row paid in full.
    EXPECT_EQ(m.TypeAmount(1, Currency::FromInt(20)), QString());
    EXPECT_EQ(m.Rows[1].Status(), S("+"));
    EXPECT_EQ(m.SummaThis, Currency::FromInt(80));
    // Still open after both entries: nothing on A, 70 - 20 = 50 on B and 50 on the service.
    EXPECT_EQ(m.Summa, Currency::FromInt(50 + 50));
    // Preselected for a contract: its whole open amount.
    TPayDocModel pre;
    pre.Load(dm->Statements(), 7001, 0, 2, 7012);
    EXPECT_EQ(Paid(pre), S("0,70,0"));
}

// The second half depends on the first: the 20 moved to the service leaves 30 of its 50 open,
// which is exactly what the new payment covers.
TEST_F(PayDocTest, TheCardsSpreadingWindowMovesAnAmountAndTheEditorSavesItsSpread) {
    // The two joins below spread 130 of this 200, so 70 is free from the start.
    Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (7041, 7001, '2026-02-01', 200)"));
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (7041, 7011, 60)"));
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (7041, 7012, 70)"));
    QObject* o = FindProjectFormClass(S("TMoneyOrgCardForm"))->Create(nullptr);
    auto* f = dynamic_cast<TMoneyOrgCardForm*>(o);
    f->SetOrgID(7001);
    // The period has to begin before the payment's date, 2026-02-01, for the row to be in the card
    // when it is located below.
    f->EditMindate->setDate(QDate(2025, 1, 1));
    f->Open(0, -1, true);
    ASSERT_TRUE(f->Table()->Locate(S("ID"), Variant(int64_t(7041))));
    // "Привяз.док.": 20 of contract B moved to the service, accepted as it is.
    f->PayDocRunner = [](TPayDocForm& P) {
        EXPECT_EQ(P.windowTitle(), S("Привязка документов к оплате"));
        // A and B have nothing left to pay, yet they are listed, because this very payment is the
        // one that paid them.
        ASSERT_EQ(P.Model().Rows.size(), 3u);
        // The new spread is 60 + 50 + 20 = 130 against a payment of 200, so accepting must raise
        // the question.
        P.Model().TypeAmount(1, Currency::FromInt(50));
        P.Model().TypeAmount(2, Currency::FromInt(20));
        // Answer 2 saves the joins and leaves the payment's own amount alone, which the check for
        // 200 below confirms.
        P.AskSummary = [](const QString& Q) {
            EXPECT_EQ(Q, PayDocSummaryQuestion());
            return 2;
        };
        P.Accept();
    };
    f->SpeedButtonPayInvoice->trigger();
    // The card reloads in the background after the spread, so its current row is read only once
    // that is over.
    WaitUntil([&] { return !f->InRefresh(); });
    EXPECT_EQ(One(S("select sum(summary) from in_payment_joins where id_in_payments = 7041 and id_out_orgs_contracts = 7012")).ToCurrency(),
              Currency::FromInt(50));
    EXPECT_EQ(One(S("select sum(summary) from in_payment_joins where id_in_payments = 7041 and id_service_job_journal_cl = 7022")).ToCurrency(),
              Currency::FromInt(20));
    EXPECT_EQ(One(S("select summary from in_payments where id = 7041")).ToCurrency(), Currency::FromInt(200)) << "accepted as it is";
    EXPECT_EQ(f->CurrentID(), 7041);
    delete f;

    // The editor: a new payment of 30 spread by hand onto the service; its
    // joins are written with the payment.
    SetPayDocRunner([](TPayDocForm& P) {
        EXPECT_TRUE(P.OwnedByEditor);
        WaitUntil([&] { return !P.InRefresh(); });  // the list loads in the background
        // The service is found by its type and not by index, since contract A is now paid in full
        // by 7041 and the rows need not stand where they stood above.
        for (size_t i = 0; i < P.Model().Rows.size(); ++i)
            if (P.Model().Rows[i].TypeDoc == 3) P.Model().TypeAmount(i, Currency::FromInt(30));
        P.Accept();
        return P.result() == QDialog::Accepted;
    });
    // The amount is entered before the spreading window is called up, so the 30 typed there
    // matches the payment.
    SetPaymentEditorRunner([](TEditPayForm& E) {
        E.EditSumma->setValue(30);
        E.BtnInvoiceClick();
        return true;
    });
    const int64_t pay = EditInPay(nullptr, 7001, 0, 0, 0, Currency());
    ASSERT_NE(pay, 0);
    EXPECT_EQ(One(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = %1 and id_service_job_journal_cl = 7022").arg(pay))
                  .ToCurrency(),
              Currency::FromInt(30));
    // One join only: documents left at zero must not get rows of their own.
    EXPECT_EQ(One(QStringLiteral("select count(*) from in_payment_joins where id_in_payments = %1").arg(pay)).ToInt64(), 1);
}

// Follows one window from refused commands through loading, typing, paying and printing to saving.
// The steps build on each other: the amounts set by paying all are the ones saved at the end.
TEST_F(PayDocTest, TheListWindowLoadsInTheBackgroundColoursItsRowsAndPrints) {
    Exec(S("insert into orgs (id, name) values (7101, 'Поликлиника')"));
    Exec(S("insert into orgs (id, name, is_storage) values (7102, 'Склад №1', 1)"));
    Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary, id_storage, comments, pay_deadline) "
           "values (7111, 7101, '2026-01-01', 'K-1', 100, 7102, 'по заявке', '2026-03-01')"));
    // Overpaid by another payment: listed with a negative remainder.
    Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary) values (7112, 7101, '2026-01-02', 'K-2', 30)"));
    Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (7131, 7101, '2026-01-05', 50)"));
    // 35 paid on a contract of 30 leaves a remainder of -5, which the totals and the cell colours
    // below rely on.
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (7131, 7112, 35)"));
    Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (7141, 7101, '2026-02-01', 100)"));

    TPayDocForm f;
    f.IdOrg = 7101;
    f.ThisID = 7141;
    f.SetSummaFull(100);
    QStringList reports;
    // Records the report group, the ID_ORG variable and whether the data is the window's own table
    // in one line, so a single comparison covers all three. A missing variable shows as "-".
    f.RunReport = [&](TRepoManager& M) {
        const int i = M.VarList().IndexOfName(S("ID_ORG"));
        reports << M.GroupName + u':' + (i < 0 ? S("-") : dynamic_cast<TVarListObject*>(M.VarList().GetObject(i))->Value.ToString()) +
                       (M.DataSet == f.Table() ? "" : " other data");
    };
    // Before the list is open: the commands refuse; an outgoing payment is not served.
    f.Print();
    f.ActionPayDoc->trigger();
    f.ActionPayAll->trigger();
    f.IsPayIn = false;
    f.Open(true);
    f.IsPayIn = true;
    // The texts stand in the order of the four calls: printing, paying one, paying all and opening
    // for an outgoing payment.
    EXPECT_EQ(g_alerts.join(u'\n'), S(" |Данные не открыты\n |Таблица не открыта\n |Таблица не открыта\n"
                                       " |Работа с поставщиками еще в разработке. Обратитесь в техподдержку"));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(f.Table()->Active());
    // Later checks compare the whole alert text, so the refusals must not stay in it.
    g_alerts.clear();

    // The load's time goes to the log "CheckTimes".
    QFile log(GetLogFilesDir() + S("CheckTimes.log"));
    // The log may hold lines of earlier loads; only what is added past this size is read.
    const qint64 logSize = log.exists() ? log.size() : 0;
    f.show();
    f.Open();
    // Checked before any events are processed: Open has to return while the load is still under
    // way.
    EXPECT_TRUE(f.InRefresh());
    WaitUntil([&] { return !f.InRefresh(); });
    ASSERT_TRUE(f.Table()->Active());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logSize);
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(QRegularExpression(S("TPayDocForm: [0-9]+[.,][0-9]{3}")).match(logged).hasMatch()) << logged.toStdString();
    ASSERT_EQ(f.Table()->RecordCount(), 2);
    QStringList captions;
    for (int i = 0; i < f.Grid->Columns().Count(); ++i) captions << f.Grid->Columns()[i]->Title.Caption;
    EXPECT_EQ(captions.join(u'|'), S("ID|Документ|Дата документа|Номер документа|Склад|Сумма|Статус|Оплачено|Оплачено не здесь|"
                                     "Оплачено здесь|Остаток|Комментарий к документу|Срок оплаты"));
    f.Table()->First();
    // Looks the field up at each call and so reads whatever row the table stands on at that
    // moment.
    auto field = [&](const char* n) { return f.Table()->FieldByName(QString::fromLatin1(n)); };
    EXPECT_EQ(field("ID")->AsLargeInt(), 7111);
    EXPECT_EQ(field("ID_STORAGE")->AsLargeInt(), 7102);
    EXPECT_EQ(field("NAME_STORAGE")->AsString(), S("Склад №1"));
    EXPECT_EQ(field("COMMENTS")->AsString(), S("по заявке"));
    EXPECT_EQ(field("PAY_DEADLINE")->DisplayText(), S("01.03.2026"));
    EXPECT_EQ(f.Model().Rows[0].NameStorage, S("Склад №1"));

    // A typed amount above the need is capped, the row turns bold and paid.
    f.Table()->Edit();
    // The need is 100, so after posting the table must show 100 and not the typed 150, with the
    // model and the totals in step.
    field("SUMMARY_THIS")->SetValue(Variant(Currency::FromInt(150)));
    f.Table()->Post();
    EXPECT_EQ(g_alerts.join(u'\n'), S(" |Оплачиваемая сумма больше допустимой в данном документе, выставлено в максимум"));
    EXPECT_EQ(field("SUMMARY_THIS")->AsCurrency(), Currency::FromInt(100));
    EXPECT_EQ(field("SUMMARY_BALANCE")->AsCurrency(), Currency());
    EXPECT_EQ(field("STATUS")->AsString(), S("V"));
    EXPECT_EQ(f.LabSummaThis->Value(), 100);
    // K-1 has 0 left and K-2 has -5, so the overpayment takes the total below zero.
    EXPECT_EQ(f.LabSumma->Value(), -5);
    EXPECT_EQ(f.Model().ChangedCNT(), 1);
    const int balanceCol = f.Grid->Columns().IndexOf(f.Grid->Columns().ColumnByFieldName(S("SUMMARY_BALANCE")));
    const int nameCol = f.Grid->Columns().IndexOf(f.Grid->Columns().ColumnByFieldName(S("TYPE_DOC_NAME")));
    // GetCellParams returns the look through its reference arguments, so colours and fonts are
    // checked without painting anything.
    auto cell = [&](int Row, int Col) {
        TCellFont font;
        TColor bg = clNone;
        bool hl = false;
        f.Grid->GetCellParams(Row, Col, font, bg, hl);
        return std::pair{font, bg};
    };
    EXPECT_TRUE(cell(0, nameCol).first.Font.bold());
    EXPECT_FALSE(cell(1, nameCol).first.Font.bold());
    // The negative remainder in the colours of the local settings.
    EXPECT_EQ(cell(1, balanceCol).first.Color, AppIniFile()->ColorMinusOstat());
    // The colour belongs to the negative remainder alone: neither another cell of the overpaid row
    // nor the zero remainder of the paid one may take it.
    EXPECT_NE(cell(1, nameCol).first.Color, AppIniFile()->ColorMinusOstat());
    EXPECT_NE(cell(0, balanceCol).first.Color, AppIniFile()->ColorMinusOstat());

    // Unpaying all documents writes every row back into the list.
    f.ActionUnPayAll->trigger();
    for (f.Table()->First(); !f.Table()->Eof(); f.Table()->Next()) EXPECT_EQ(field("SUMMARY_THIS")->AsCurrency(), Currency());
    EXPECT_EQ(f.LabSummaThis->Value(), 0);
    // The amounts are back at the loaded zeros, so no row counts as changed.
    EXPECT_EQ(f.Model().ChangedCNT(), 0);
    // "Оплатить все документы" with 100 free: the first contract takes it all.
    f.ActionPayAll->trigger();
    // The loop above ended past the last row, so the cursor is put back before a row is read.
    f.Table()->First();
    EXPECT_EQ(field("SUMMARY_THIS")->AsCurrency(), Currency::FromInt(100));
    EXPECT_EQ(f.Model().ChangedCNT(), 1) << "the overpaid contract has nothing to pay";

    // "Печать": the list and the counterparty, in its report group.
    f.ActionPrint->trigger();
    EXPECT_EQ(reports.join(u'\n'), S("ПривязкаНакладныхКОплате:7101"));

    // The demo printed form of the group makes a PDF of the list.
    StoreDemoScripts(DB());
    // The PDF goes to a temporary directory that is removed with this object.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(S("pay.pdf"));
    // Replaces the recording runner with one that really executes the report into the file.
    f.RunReport = [&](TRepoManager& M) {
        M.ExportFileName = pdf;
        M.CurrentReportName = S("Основной");
        M.CurrentReportType = rtQR;
        M.Execute(5);
    };
    g_alerts.clear();
    f.Print();
    ASSERT_TRUE(QFile::exists(pdf)) << g_alerts.join(u'\n').toStdString();
    // The text can be checked only where pdftotext is installed; elsewhere the existence of the
    // file is the whole check.
    if (printtest::HaveTool(S("pdftotext"))) {
        const QString text = printtest::Tool(S("pdftotext"), {S("-layout"), pdf, S("-")});
        EXPECT_TRUE(text.contains(S("Привязка документов к оплате"))) << text.toStdString();
        EXPECT_TRUE(text.contains(S("K-2"))) << text.toStdString();
    }

    // Saved by the window itself: the join is written and the list reloads.
    int saved = 0;
    f.OnSaved = [&] { ++saved; };
    // The 100 spread on K-1 equals the free 100, so saving has no difference to ask about.
    f.Accept(false);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(One(S("select sum(summary) from in_payment_joins where id_in_payments = 7141 and id_out_orgs_contracts = 7111")).ToCurrency(),
              Currency::FromInt(100));
    WaitUntil([&] { return !f.InRefresh(); });
    ASSERT_TRUE(f.Table()->Active());
    // After the reload the saved 100 is the starting amount, so K-1 is marked paid while no row
    // counts as changed.
    EXPECT_EQ(f.Model().ChangedCNT(), 0);
    f.Table()->First();
    EXPECT_EQ(field("SUMMARY_THIS_OLD")->AsCurrency(), Currency::FromInt(100));
    EXPECT_EQ(field("STATUS")->AsString(), S("V"));
}
