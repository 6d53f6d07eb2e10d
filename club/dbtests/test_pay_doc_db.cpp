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
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QPushButton>

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }

class PayDocTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        Exec(S("insert into orgs (id, name) values (7001, 'Клиент')"));
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary) values (7011, 7001, '2026-01-01', 'A', 60)"));
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary) values (7012, 7001, '2026-01-02', 'B', 70)"));
        Exec(S("insert into service_job_journal (id, date_doc) values (7021, '2026-01-03')"));
        Exec(S("insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (7022, 7021, 7001, 50)"));
        // Paid in full by another payment: not listed.
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary) values (7013, 7001, '2026-01-04', 'C', 40)"));
        Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (7031, 7001, '2026-01-05', 40)"));
        Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (7031, 7013, 40)"));
    }

protected:
    void TearDown() override {
        SetPaymentEditorRunner({});
        SetPayDocRunner({});
        ClubDbTest::TearDown();
    }
    static QString Paid(const TPayDocModel& M) {
        QStringList p;
        for (const TPayDocRow& r : M.Rows) p << QString::number(r.SummaryThis.ToDouble());
        return p.join(u',');
    }
};
}  // namespace

TEST_F(PayDocTest, PayingAllOrOneAfterAnotherWithinTheFreeAmount) {
    struct Case {
        const char* name;
        double full;
        std::vector<int> steps;  // a row index to toggle, or -1 for "pay all"
        const char* paid;
        bool asks;
    };
    const Case cases[] = {
        {"all of 100", 100, {-1}, "60,70,50", true},
        {"one after another of 100", 100, {0, 1, 2}, "60,40,0", false},
        {"all without an amount", 0, {-1}, "60,70,50", false},
        {"a toggle twice unpays", 100, {0, 0}, "0,0,0", true},
    };
    for (const Case& c : cases) {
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
    TPayDocModel m;
    m.Load(dm->Statements(), 7001, 0);
    EXPECT_EQ(m.TypeAmount(0, Currency::FromInt(80)), S("Оплачиваемая сумма больше допустимой в данном документе, выставлено в максимум"));
    EXPECT_EQ(m.Rows[0].SummaryThis, Currency::FromInt(60));
    EXPECT_EQ(m.Rows[0].Status(), S("V"));
    EXPECT_EQ(m.ChangedCNT(), 1);
    EXPECT_EQ(m.TypeAmount(1, Currency::FromInt(20)), QString());
    EXPECT_EQ(m.Rows[1].Status(), S("+"));
    EXPECT_EQ(m.SummaThis, Currency::FromInt(80));
    EXPECT_EQ(m.Summa, Currency::FromInt(50 + 50));
    // Preselected for a contract: its whole open amount.
    TPayDocModel pre;
    pre.Load(dm->Statements(), 7001, 0, 2, 7012);
    EXPECT_EQ(Paid(pre), S("0,70,0"));
}

TEST_F(PayDocTest, TheCardsSpreadingWindowMovesAnAmountAndTheEditorSavesItsSpread) {
    Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (7041, 7001, '2026-02-01', 200)"));
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (7041, 7011, 60)"));
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (7041, 7012, 70)"));
    QObject* o = FindProjectFormClass(S("TMoneyOrgCardForm"))->Create(nullptr);
    auto* f = dynamic_cast<TMoneyOrgCardForm*>(o);
    f->SetOrgID(7001);
    f->EditMindate->setDate(QDate(2025, 1, 1));
    f->Open(0, -1, true);
    ASSERT_TRUE(f->Table()->Locate(S("ID"), Variant(int64_t(7041))));
    // "Привяз.док.": 20 of contract B moved to the service, accepted as it is.
    f->PayDocRunner = [](TPayDocForm& P) {
        EXPECT_EQ(P.windowTitle(), S("Привязка документов к оплате"));
        ASSERT_EQ(P.Model().Rows.size(), 3u);
        P.Model().TypeAmount(1, Currency::FromInt(50));
        P.Model().TypeAmount(2, Currency::FromInt(20));
        P.AskSummary = [](const QString& Q) {
            EXPECT_EQ(Q, PayDocSummaryQuestion());
            return 2;
        };
        P.Accept();
    };
    f->SpeedButtonPayInvoice->trigger();
    for (int i = 0; i < 500 && f->InRefresh(); ++i) QTest::qWait(10);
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
        for (size_t i = 0; i < P.Model().Rows.size(); ++i)
            if (P.Model().Rows[i].TypeDoc == 3) P.Model().TypeAmount(i, Currency::FromInt(30));
        P.Accept();
        return P.result() == QDialog::Accepted;
    });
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
    EXPECT_EQ(One(QStringLiteral("select count(*) from in_payment_joins where id_in_payments = %1").arg(pay)).ToInt64(), 1);
}
