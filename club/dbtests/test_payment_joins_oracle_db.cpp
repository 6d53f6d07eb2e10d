// The joins of SummaryJoin and SummaryJoinDoc against those that a separate
// decimal model of the rules (club/tests/fixtures/payment_joins_oracle.py)
// computed for the same random fixtures: contracts, service participants,
// joins of this and another payment (row joins of the till among them),
// loaded into the database, run, and compared join for join.
#include "club/PaymentJoins.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/MathUtils.h"
#include "datamodule/Statements.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Replays a JSON list of prepared cases against the database and compares the resulting joins with
// those stored beside each case. For every case Load writes the documents and earlier joins under
// the keys given in the file, the test runs the one operation the case names, and Joins turns the
// payment's rows into text lines. The expected triples are brought to the same text form, and both
// lists are sorted before they are compared. Keys of new joins take no part, since the database
// assigns them.
class PaymentJoinsOracleTest : public ClubDbTest {
protected:
    TStatements& St() { return dm->Statements(); }
    // Inserts parents before the rows that refer to them: counterparty, contracts, events,
    // participants, payments, then joins. d is the payment's direction and k the opposite one,
    // used for the contracts and invoice rows it pays.
    void Load(const QJsonObject& C, int64_t InvoiceRow) {
        const bool in = C[QStringLiteral("is_in")].toBool();
        const QString d = in ? QStringLiteral("in") : QStringLiteral("out"), k = in ? QStringLiteral("out") : QStringLiteral("in");
        const int64_t org = Id(C[QStringLiteral("org")]);
        St().ExecSQL(QStringLiteral("insert into orgs (id, name) values (:id, 'Контрагент')"), {Variant(org)});
        for (const QJsonValue& v : C[QStringLiteral("contracts")].toArray()) {
            const QJsonObject o = v.toObject();
            St().ExecSQL(QStringLiteral("insert into %1_orgs_contracts (id, id_orgs, date_doc, summary) values (:i, :o, :d, :s)").arg(k),
                         {Variant(Id(o[QStringLiteral("id")])), Variant(org), Variant(o[QStringLiteral("date")].toString()),
                          MoneyOrNull(o[QStringLiteral("summary")])});
        }
        for (const QJsonValue& v : C[QStringLiteral("events")].toArray()) {
            const QJsonObject o = v.toObject();
            // The case holds cancellation as a flag, so a fixed moment stands for yes and null for
            // no.
            St().ExecSQL(QStringLiteral("insert into service_job_journal (id, date_doc, cancelled_dt) values (:i, :d, :c)"),
                         {Variant(Id(o[QStringLiteral("id")])), Variant(o[QStringLiteral("date")].toString()),
                          o[QStringLiteral("cancelled")].toBool() ? Variant(QStringLiteral("2026-03-01 09:00")) : Variant::Null()});
        }
        for (const QJsonValue& v : C[QStringLiteral("participants")].toArray()) {
            const QJsonObject o = v.toObject();
            St().ExecSQL(QStringLiteral("insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary, id_out_orgs_contracts) "
                                        "values (:i, :e, :o, :s, :c)"),
                         {Variant(Id(o[QStringLiteral("id")])), Variant(Id(o[QStringLiteral("event")])), Variant(org),
                          MoneyOrNull(o[QStringLiteral("summary")]), IdOrNull(o[QStringLiteral("contract")])});
        }
        // The operation runs on "payment"; "other" belongs to the same counterparty and is there
        // to hold joins that already use up part of its documents.
        for (const char* p : {"payment", "other"}) {
            const QJsonObject o = C[QLatin1String(p)].toObject();
            St().ExecSQL(QStringLiteral("insert into %1_payments (id, id_orgs, date_doc, summary) values (:i, :o, '2026-03-10', :s)").arg(d),
                         {Variant(Id(o[QStringLiteral("id")])), Variant(org), MoneyOrNull(o[QStringLiteral("summary")])});
        }
        for (const QJsonValue& v : C[QStringLiteral("joins")].toArray()) {
            const QJsonObject o = v.toObject();
            const int kind = o[QStringLiteral("kind")].toInt();
            // The kind picks the one target column that is filled: 1 for an invoice row, 2 for a
            // contract, anything else for a participant. The other target columns are not named in
            // the insert and so get no value from the case.
            const QString target = kind == 1   ? QStringLiteral("id_%1_invoices_rows").arg(k)
                                   : kind == 2 ? QStringLiteral("id_%1_orgs_contracts").arg(k)
                                               : QStringLiteral("id_service_job_journal_cl");
            // Row joins all point to the one shared invoice row, and the case's own target is not
            // read for them. Amount, quantity, divisor and price come from the case, so a join may
            // carry an amount or be counted from its quantity and price.
            St().ExecSQL(QStringLiteral("insert into %1_payment_joins (id, id_%1_payments, %2, summary, quantity, quantity_dnmr, price) "
                                        "values (:i, :p, :t, :s, :q, :n, :pr)")
                             .arg(d, target),
                         {Variant(Id(o[QStringLiteral("id")])), Variant(Id(o[QStringLiteral("payment")])),
                          Variant(kind == 1 ? InvoiceRow : Id(o[QStringLiteral("target")])), MoneyOrNull(o[QStringLiteral("summary")]),
                          IdOrNull(o[QStringLiteral("qty")]), IdOrNull(o[QStringLiteral("dnmr")]), MoneyOrNull(o[QStringLiteral("price")])});
        }
    }
    // The payment's joins as "kind target amount" lines, sorted (row joins' target 0).
    QStringList Joins(bool In, int64_t Pay) {
        const QString d = In ? QStringLiteral("in") : QStringLiteral("out"), k = In ? QStringLiteral("out") : QStringLiteral("in");
        TClientDataSet rows;
        // The case expression gives back the same kind numbers that Load reads. For an outgoing
        // payment the participant column is replaced by a typed null, which coalesce skips.
        St().ReadQuery(&rows,
                       QStringLiteral("select case when id_%2_invoices_rows is not null then 1 when id_%2_orgs_contracts is not null then 2 "
                                      "else 3 end, coalesce(id_%2_orgs_contracts, %3, 0), %4 from %1_payment_joins "
                                      "where id_%1_payments = :p")
                           .arg(d, k, In ? QStringLiteral("id_service_job_journal_cl") : QStringLiteral("cast(null as bigint)"),
                                PaymentJoinAmountSQL()),
                       {Variant(Pay)});
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << QStringLiteral("%1 %2 %3").arg(rows.Fields(0)->AsInteger()).arg(rows.Fields(1)->AsLargeInt())
                       .arg(QString::number(double(rows.Fields(2)->AsCurrency().Raw()) / 10000.0, 'f', 4));
        out.sort();
        return out;
    }
};

}  // namespace

TEST_F(PaymentJoinsOracleTest, JoinsMatchTheDecimalModelCaseForCase) {
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/payment_joins_cases.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("cases")].toArray();
    // A file that does not parse gives an empty array, and the loop would then pass without
    // checking anything; the lower bound stops that.
    ASSERT_GE(cases.size(), 300);
    // Set here because the mode is shared by the whole process and another test may have changed
    // it.
    SetDefaultRoundMode(rpNearest);  // the model rounds half to even
    // One invoice row for the till's row joins.
    const int64_t store = 799999;
    St().ExecSQL(QStringLiteral("insert into orgs (id, name) values (:id, 'Склад')"), {Variant(store)});
    const int64_t inv = St().ExecSQL(QStringLiteral("insert into out_invoices (date_doc, id_storage) values ('2026-03-10', :s) returning id"),
                                     {Variant(store)}).ToInt64();
    const int64_t row = St().ExecSQL(QStringLiteral("insert into out_invoices_rows (id_out_invoices) values (:i) returning id"), {Variant(inv)})
                            .ToInt64();
    int checked = 0;
    for (const QJsonValue& v : cases) {
        const QJsonObject c = v.toObject();
        // Nothing is deleted between cases, so the keys in the file must differ from case to case.
        Load(c, row);
        const bool in = c[QStringLiteral("is_in")].toBool();
        const int64_t pay = Id(c[QStringLiteral("payment")].toObject()[QStringLiteral("id")]);
        const QJsonObject op = c[QStringLiteral("op")].toObject();
        // "join" spreads the whole payment; any other kind sets the total of one payment and
        // document. That total is stored as text and parsed straight to money, so it does not pass
        // through a JSON floating-point number.
        if (op[QStringLiteral("kind")].toString() == QLatin1String("join"))
            SummaryJoin(St(), in, pay, nullptr);
        else
            SummaryJoinDoc(St(), in, pay, op[QStringLiteral("type")].toInt(), Id(op[QStringLiteral("doc")]),
                           ParseMoneyText(op[QStringLiteral("summary")].toString()), nullptr);
        QStringList expected;
        // Each entry is a triple of kind, target key and amount text, in the order in which Joins
        // prints them.
        for (const QJsonValue& e : c[QStringLiteral("expected")].toArray()) {
            const QJsonArray a = e.toArray();
            expected << QStringLiteral("%1 %2 %3").arg(a[0].toInt()).arg(Id(a[1])).arg(a[2].toString());
        }
        // Sorted as text like the list from Joins; without this, a mere difference in row order
        // would count as a failure.
        expected.sort();
        // A mismatch prints the case number and its full JSON, enough to find it in the file and
        // run it alone. EXPECT lets the remaining cases go on.
        EXPECT_EQ(Joins(in, pay).join(u'|').toStdString(), expected.join(u'|').toStdString())
            << "case " << checked << ": " << QJsonDocument(c).toJson(QJsonDocument::Compact).toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, cases.size());
}
