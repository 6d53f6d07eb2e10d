// The two lists that follow the money card: payments of a document and
// documents of a payment, their sums, the empty list of another kind, the
// marked rows, and exactly one more load for a request during a load.
#include "club/MoneyCardLists.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/SeeOplatForms.h"
#include "core/ClientDataSet.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

// One seeded client ties the suite together: payment 6021 is joined to a contract, an invoice row
// and a service participant, and payment 6022 to the same contract. The first test runs the list
// statements straight against the database. The second drives the windows built on such lists,
// whose loads run in the background, so it has to wait before reading sums or marks.
class MoneyCardListsTest : public ClubDbTest {
public:
    // Parents go in before the rows that name them. Payment 6021 ends with 600 + 150 + 100 = 850
    // of its 1000 joined, and contract 6011 with 600 + 500 = 1100 of its 2000 paid.
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        Exec(S("insert into orgs (id, name) values (6001, 'Клиент')"));
        Exec(S("insert into orgs (id, name) values (6002, 'Склад')"));
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary) values (6011, 6001, '2026-01-01', 'Д-1', 2000)"));
        Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (6021, 6001, '2026-01-05', 1000)"));
        Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (6022, 6001, '2026-01-06', 500)"));
        Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (6021, 6011, 600)"));
        Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (6022, 6011, 500)"));
        Exec(S("insert into out_invoices (id, id_orgs, id_storage, date_doc) values (6031, 6001, 6002, '2026-01-07')"));
        Exec(S("insert into out_invoices_rows (id, id_out_invoices) values (6032, 6031)"));
        // An invoice join carries no summary, so its amount has to be worked out from price,
        // quantity and quantity_dnmr: 100 * 3 / 2 = 150.
        Exec(S("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, quantity, quantity_dnmr, price) values (6021, 6032, 3, 2, 100)"));
        Exec(S("insert into service_jobs (id, name) values (6041, 'Йога')"));
        Exec(S("insert into service_job_journal (id, date_doc, id_service_jobs) values (6042, '2026-01-08', 6041)"));
        // The participant row names contract 6011 itself; the window test relies on that link for
        // the marked row.
        Exec(S("insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary, id_out_orgs_contracts) "
               "values (6043, 6042, 6001, 250, 6011)"));
        Exec(S("insert into in_payment_joins (id_in_payments, id_service_job_journal_cl, summary) values (6021, 6043, 100)"));
    }

protected:
    // Keeps the statement's own row order, so the joined strings also check sorting.
    // QString::number drops trailing zeros, which turns 600.00 into "600", but it keeps six
    // significant digits, so larger seeded amounts would come out rounded.
    QStringList Rows(const QString& Sql, int64_t Id, const char* A, const char* B) {
        TClientDataSet d;
        dm->Statements().ReadQueryByName(&d, Sql, {S("ID")}, {Variant(Id)});
        QStringList r;
        for (d.First(); !d.Eof(); d.Next())
            r << d.FieldByName(QString::fromLatin1(A))->AsString() + u' ' +
                     QString::number(d.FieldByName(QString::fromLatin1(B))->AsCurrency().ToDouble());
        return r;
    }
};
}  // namespace

TEST_F(MoneyCardListsTest, PaymentsOfADocumentAndDocumentsOfAPayment) {
    EXPECT_EQ(Rows(PaymentsOfDocumentStatement(300), 6011, "ID", "SUMMARY_PAY").join(u','), S("6021 600,6022 500"));
    EXPECT_EQ(Rows(PaymentsOfDocumentStatement(500), 6031, "ID", "SUMMARY_PAY").join(u','), S("6021 150")) << "100 * 3 / 2";
    EXPECT_EQ(Rows(PaymentsOfDocumentStatement(700), 6043, "ID", "SUMMARY_PAY").join(u','), S("6021 100"));
    // Invoice 6031 does have a payment under kind 500, so an empty result here comes from the kind
    // and not from missing data.
    EXPECT_TRUE(Rows(PaymentsOfDocumentStatement(550), 6031, "ID", "SUMMARY_PAY").isEmpty());
    EXPECT_EQ(Rows(DocumentsOfPaymentStatement(201), 6021, "TYPE_DOC_NAME", "SUMMARY_PAY").join(u','),
              S("Договор 600,Накладная 150,Услуга: Йога 100"));
    EXPECT_TRUE(Rows(DocumentsOfPaymentStatement(300), 6021, "TYPE_DOC_NAME", "SUMMARY_PAY").isEmpty());
    EXPECT_TRUE(Rows(DocumentsOfPaymentStatement(101), 6021, "TYPE_DOC_NAME", "SUMMARY_PAY").isEmpty()) << "not an outgoing payment";
}

TEST_F(MoneyCardListsTest, OneWindowOfEachKindWithItsTotalsMarksAndOneMoreLoad) {
    TSeeOplatListForm* f = SeeOplatForNaklForm(true);
    ASSERT_TRUE(f);
    EXPECT_EQ(SeeOplatForNaklForm(true), f);
    EXPECT_EQ(f->windowTitle(), S("Список оплат к документу"));
    f->SetRow(6001, 6011, 300, 2000);
    f->Open();
    // The first call starts a load; the next two arrive while it runs and only raise
    // NeedNewRefresh, so three calls end as two loads.
    f->Open();
    f->Open();
    EXPECT_TRUE(f->NeedNewRefresh);
    // Both flags are watched, because a raised NeedNewRefresh means another load is still to come.
    WaitUntil([&] { return !(f->Loading() || f->NeedNewRefresh); });
    EXPECT_EQ(f->LoadCount(), 2) << "requests during a load give exactly one more";
    // LabPay adds up what was joined to the contract, 600 + 500, while LabAll adds up the whole
    // payments, 1000 + 500.
    EXPECT_EQ(f->LabPay->text(), S("1\u00A0100,00"));
    EXPECT_EQ(f->LabAll->text(), S("1\u00A0500,00"));
    f->close();
    // Lets the event loop run so the closed window can go before it is asked for again; with false
    // the function only looks and creates nothing.
    QTest::qWait(20);
    EXPECT_EQ(SeeOplatForNaklForm(false), nullptr) << "the reference is cleared with the window";

    TSeeOplatListForm* d = SeeOplatNakladForm(true);
    d->SetRow(6001, 6021, 200, 1000);
    d->Open();
    WaitUntil([&] { return !d->Loading(); });
    ASSERT_TRUE(d->Table()->Locate(S("TYPE_DOC"), Variant(int64_t(3))));
    EXPECT_TRUE(d->RowMarked()) << "a participant covered by a contract";
    ASSERT_TRUE(d->Table()->Locate(S("TYPE_DOC"), Variant(int64_t(2))));
    EXPECT_FALSE(d->RowMarked());
    // No Open() follows: the mark is judged against the row's current counterparty, so the loaded
    // document of 6001 becomes marked once the row belongs to 6099.
    d->SetRow(6099, 6021, 200, 1000);
    EXPECT_TRUE(d->RowMarked()) << "another counterparty's document";
    d->close();
}
