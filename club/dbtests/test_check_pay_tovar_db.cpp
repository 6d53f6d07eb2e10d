// The check of payment joins: the list against a decimal model of the rules
// for random fixtures (joins to another counterparty's contracts, invoice
// rows and service participants, the till's row joins among them) under the
// filters; the repairs of one payment; the repair of the whole list in three
// passes afterwards checked by the model, and a run stopped in its second pass.
#include "club/CheckPayTovar.h"
#include "club/dbtests/CheckPayFixture.h"
#include "core/Exceptions.h"

namespace {

QStringList ListRows(TClientDataSet& D)
{
    QStringList out;
    for (D.First(); !D.Eof(); D.Next()) out << CheckPayRowText(D);
    return out;
}

QString Money(Currency C) { return QString::number(double(C.Raw()) / 10000.0, 'f', 4); }

class CheckPayOracleTest : public ClubDbTest {
protected:
    TStatements& St() { return dm->Statements(); }
};

}  // namespace

TEST_F(CheckPayOracleTest, TheListAndItsTotalsMatchTheDecimalModelUnderEveryFilter) {
    const QJsonObject gen = RunCheckPayOracle({QStringLiteral("gen"), QStringLiteral("11")});
    ASSERT_FALSE(gen.isEmpty());
    LoadCheckPayFixture(St(), gen[QStringLiteral("fixture")].toObject());
    const QJsonObject expected = gen[QStringLiteral("expected")].toObject();
    ASSERT_EQ(expected.size(), 7);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QStringList key = it.key().split(u'|');
        TClientDataSet list;
        ReadCheckPayList(St(), list, key[0].toInt(), key[1].toLongLong(), key[2].toLongLong());
        QStringList want;
        for (const QJsonValue& r : it.value().toObject()[QStringLiteral("rows")].toArray()) want << CheckPayRowText(r.toArray());
        ASSERT_GT(want.size(), 0) << it.key().toStdString();
        EXPECT_EQ(ListRows(list).join(u'\n').toStdString(), want.join(u'\n').toStdString()) << "filter " << it.key().toStdString();
        const QJsonArray totals = it.value().toObject()[QStringLiteral("totals")].toArray();
        const TCheckPayTotals t = CheckPayTotals(list);
        EXPECT_EQ(Money(t.Summary), totals[0].toString()) << it.key().toStdString();
        EXPECT_EQ(Money(t.Join), totals[1].toString()) << it.key().toStdString();
        EXPECT_EQ(Money(t.Join1), totals[2].toString()) << it.key().toStdString();
    }
}

namespace {
class CheckPayPassesTest : public CheckPayOracleTest {
protected:
    QJsonObject Fixture() {
        static QJsonObject fx;
        if (fx.isEmpty()) fx = RunCheckPayOracle({QStringLiteral("passes")})[QStringLiteral("fixture")].toObject();
        return fx;
    }
    // What the model still finds to repair in the database's joins.
    QStringList Left() {
        const QJsonObject now = FixtureWithJoinsFromDatabase(St(), Fixture());
        const QJsonObject r = RunCheckPayOracle({QStringLiteral("check")}, QJsonDocument(now).toJson(QJsonDocument::Compact));
        QStringList out;
        for (const QJsonValue& v : r[QStringLiteral("left")].toArray()) out << CheckPayRowText(v.toArray());
        return out;
    }
    void Reset() {
        Exec(QStringLiteral("delete from in_payment_joins"));
        Exec(QStringLiteral("delete from out_payment_joins"));
        Exec(QStringLiteral("delete from in_payments"));
        Exec(QStringLiteral("delete from out_payments"));
        static bool loaded = false;
        QJsonObject fx = Fixture();
        if (loaded) {
            // The documents stay; the payments and their joins come back.
            QJsonArray keep;
            for (const QJsonValue& t : fx[QStringLiteral("tables")].toArray())
                if (t.toArray()[0].toString().contains(QLatin1String("payment"))) keep.append(t);
            fx[QStringLiteral("tables")] = keep;
        }
        LoadCheckPayFixture(St(), fx);
        loaded = true;
    }
};
}  // namespace

TEST_F(CheckPayPassesTest, JoinAllRepairsEveryPaymentInThreePassesAndTheModelFindsNothingLeft) {
    Reset();
    const int before = Left().size();
    ASSERT_EQ(before, 11);
    TClientDataSet list;
    ReadCheckPayList(St(), list, 0, 0, 0);
    QStringList passes, touched;
    int reloads = 0;
    TCheckPayAllHooks h;
    h.Reload = [&] {
        ++reloads;
        ReadCheckPayList(St(), list, 0, 0, 0);
        return list.Active();
    };
    h.PassStarted = [&](int, const QString& Text) { passes << Text; };
    h.Touching = [&](const QString& Name) { touched << Name; };
    h.RowDone = [] { return true; };
    EXPECT_TRUE(JoinAllPayments(St(), list, h));
    EXPECT_EQ(passes, (QStringList{QStringLiteral(" 1/3: Идет исправление привязок с оплат, где привязки не требуются"),
                                   QStringLiteral(" 2/3: Идет согласование переплат"), QStringLiteral("3/3: Идет согласование недоплат")}));
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(touched.size(), 4 + 3 + 6);
    EXPECT_EQ(Left(), QStringList());
    // Payments meant to stay without joins lost theirs and got none back.
    EXPECT_EQ(One(QStringLiteral("select count(*) from in_payment_joins j join in_payments p on p.id = j.id_in_payments "
                                 "where p.is_without_joins = 1")).ToInt64(), 0);
    // The excess over the small contract was taken back from it.
    EXPECT_EQ(Row(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = 7300029")), QStringLiteral("10"));
}

TEST_F(CheckPayPassesTest, AStopInTheSecondPassKeepsWhatWasDoneAndTheLoadedList) {
    Reset();
    TClientDataSet list;
    ReadCheckPayList(St(), list, 0, 0, 0);
    int pass = 0;
    TCheckPayAllHooks h;
    h.Reload = [&] {
        ReadCheckPayList(St(), list, 0, 0, 0);
        return true;
    };
    h.PassStarted = [&](int P, const QString&) { pass = P; };
    // Stop right after the second pass handled the small contract's payment.
    h.RowDone = [&] { return !(pass == 2 && list.FieldByName(QStringLiteral("ID"))->AsLargeInt() == 7300029); };
    EXPECT_FALSE(JoinAllPayments(St(), list, h));
    // The first pass's deletions stay.
    EXPECT_EQ(Row(QStringLiteral("select count(*) from in_payment_joins where id_in_payments = 7300009")), QStringLiteral("0"));
    EXPECT_EQ(Row(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = 7300011")), QStringLiteral("70"));
    // The payment handled in the second pass is repaired, the later ones are not.
    EXPECT_EQ(Row(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = 7300029")), QStringLiteral("10"));
    EXPECT_EQ(Row(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = 7300014")), QStringLiteral("90"));
    // The list shows the state loaded before the pass (reloaded after the first).
    ASSERT_TRUE(list.Locate(QStringLiteral("ID"), Variant(int64_t(7300029))));
    EXPECT_EQ(Money(list.FieldByName(QStringLiteral("SUMMARY_JOIN"))->AsCurrency()), QStringLiteral("45.0000"));
    EXPECT_FALSE(list.Locate(QStringLiteral("ID"), Variant(int64_t(7300009))));
}

namespace {
// One counterparty's world, ids from Base: its contract with Open amount
// unpaid, another counterparty's contract, and the payments of a case.
class CheckPayRepairTest : public CheckPayOracleTest {
protected:
    int64_t base = 0;
    int64_t org = 0, other = 0, own = 0, foreign = 0;
    void World(int64_t Base) {
        base = Base;
        org = Base + 1;
        other = Base + 2;
        own = Base + 3;
        foreign = Base + 4;
        Exec(QStringLiteral("insert into orgs (id, name) values (%1, 'Своя %1')").arg(org));
        Exec(QStringLiteral("insert into orgs (id, name) values (%1, 'Чужая %1')").arg(other));
        Exec(QStringLiteral("insert into out_orgs_contracts (id, id_orgs, date_doc, summary) values (%1, %2, '2026-01-01', 1000)").arg(own).arg(org));
        Exec(QStringLiteral("insert into out_orgs_contracts (id, id_orgs, date_doc, summary) values (%1, %2, '2026-01-01', 1000)")
                 .arg(foreign).arg(other));
    }
    int64_t Pay(int64_t Id, const char* Summary, int Without = 0) {
        Exec(QStringLiteral("insert into in_payments (id, id_orgs, date_doc, summary, is_without_joins) values (%1, %2, '2026-03-01', %3, %4)")
                 .arg(Id).arg(org).arg(QString::fromLatin1(Summary)).arg(Without));
        return Id;
    }
    void Join(int64_t Pay, int64_t Contract, const char* Summary) {
        Exec(QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (%1, %2, %3)")
                 .arg(Pay).arg(Contract).arg(QString::fromLatin1(Summary)));
    }
    QStringList List(int PO = 0, int64_t Org1 = 0) {
        TClientDataSet l;
        ReadCheckPayList(St(), l, PO, org, Org1);
        return ListRows(l);
    }
    TCheckPayRow RowOf(int64_t Pay) {
        TClientDataSet l;
        ReadCheckPayList(St(), l, 0, org, 0);
        EXPECT_TRUE(l.Locate(QStringLiteral("ID"), Variant(Pay)));
        return CheckPayRowOf(l);
    }
    QString Joins(int64_t Pay) {
        return Row(QStringLiteral("select list(id_out_orgs_contracts || '=' || cast(summary as numeric(18,2)), ' ') from "
                                  "(select id_out_orgs_contracts, summary from in_payment_joins where id_in_payments = %1 order by id)")
                       .arg(Pay));
    }
};
}  // namespace

TEST_F(CheckPayRepairTest, TheCasesOfOnePayment) {
    World(7500000);
    // Joined its amount to its own contract: not listed.
    const int64_t ok = Pay(7500101, "100");
    Join(ok, own, "100");
    // 30 of 100 to another counterparty's contract: wrong joins 30, difference 0.
    const int64_t wrong = Pay(7500102, "100");
    Join(wrong, own, "70");
    Join(wrong, foreign, "30");
    // Meant to stay without joins, joined short: listed.
    const int64_t without = Pay(7500103, "100", 1);
    Join(without, own, "40");
    // Meant to stay without joins, joined exactly: not listed.
    const int64_t withoutExact = Pay(7500104, "50", 1);
    Join(withoutExact, own, "50");
    // The till's row join (price and quantity, no summary) counts in full.
    Exec(QStringLiteral("insert into out_invoices (id, date_doc, id_storage, id_orgs) values (7500201, '2026-03-01', %1, %1)").arg(org));
    Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices) values (7500202, 7500201)"));
    const int64_t till = Pay(7500105, "25");
    Exec(QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, price, quantity, quantity_dnmr) "
                        "values (%1, 7500202, 12.5, 4, 2)").arg(till));
    // An outgoing payment, short.
    Exec(QStringLiteral("insert into out_payments (id, id_orgs, date_doc, summary) values (7500106, %1, '2026-03-01', 10)").arg(org));

    EXPECT_EQ(List(), (QStringList{QStringLiteral("7500102 0 100.0000 100.0000 30.0000 0.0000"),
                                   QStringLiteral("7500103 0 100.0000 40.0000 0.0000 60.0000"),
                                   QStringLiteral("7500106 1 10.0000 0.0000 0.0000 10.0000")}));
    EXPECT_EQ(List(cpIncoming).size(), 2);
    EXPECT_EQ(List(cpOutgoing), QStringList{QStringLiteral("7500106 1 10.0000 0.0000 0.0000 10.0000")});
    // Only wrong joins to the chosen counterparty's documents count.
    EXPECT_EQ(List(cpIncoming, other).first(), QStringLiteral("7500102 0 100.0000 100.0000 30.0000 0.0000"));
    EXPECT_EQ(List(cpIncoming, org), QStringList{QStringLiteral("7500103 0 100.0000 40.0000 0.0000 60.0000")});

    // "Привязать": the 30 to the other's contract goes, 30 more to its own.
    RepairPayment(St(), RowOf(wrong));
    EXPECT_EQ(Joins(wrong), QStringLiteral("%1=70.00 %1=30.00").arg(own));
    // Without joins: all of them deleted.
    RepairPayment(St(), RowOf(without));
    EXPECT_EQ(Joins(without), QStringLiteral("<null>"));
    EXPECT_FALSE(List().join(u' ').contains(QStringLiteral("7500102")));
}

TEST_F(CheckPayRepairTest, RemovingWrongJoinsRunsOnlyOnAJoinedPaymentAndReachesServiceParticipants) {
    World(7600000);
    Exec(QStringLiteral("insert into service_job_journal (id, date_doc) values (7600301, '2026-02-01')"));
    Exec(QStringLiteral("insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (7600302, 7600301, %1, 10)").arg(other));
    Exec(QStringLiteral("insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary, id_out_orgs_contracts) "
                        "values (7600303, 7600301, %1, 10, %2)").arg(org).arg(own));
    Exec(QStringLiteral("insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary) values (7600304, 7600301, %1, 10)").arg(org));
    const int64_t p = Pay(7600101, "30");
    for (int cl : {7600302, 7600303, 7600304})
        Exec(QStringLiteral("insert into in_payment_joins (id_in_payments, id_service_job_journal_cl, summary) values (%1, %2, 10)").arg(p).arg(cl));
    EXPECT_EQ(List(), QStringList{QStringLiteral("7600101 0 30.0000 30.0000 20.0000 0.0000")});
    EXPECT_TRUE(RemoveWrongPaymentJoins(St(), RowOf(p)));
    EXPECT_EQ(Row(QStringLiteral("select list(id_service_job_journal_cl) from in_payment_joins where id_in_payments = %1").arg(p)),
              QStringLiteral("7600304"));
    // Nothing joined: the step does not run.
    const int64_t empty = Pay(7600102, "5");
    EXPECT_FALSE(RemoveWrongPaymentJoins(St(), RowOf(empty)));
}

TEST_F(CheckPayRepairTest, ASummaryJoinFailureEndsTheRunAndLeavesTheEarlierRepairsDone) {
    World(7700000);
    const int64_t p = Pay(7700101, "100");
    Join(p, own, "50");
    Join(p, foreign, "50");
    const int64_t gone = Pay(7700102, "20");
    TClientDataSet list;
    ReadCheckPayList(St(), list, 0, org, 0);
    ASSERT_EQ(list.RecordCount(), 2);
    TCheckPayAllHooks h;
    h.Reload = [&] {
        ReadCheckPayList(St(), list, 0, org, 0);
        // Another workstation deletes the second payment after the list was read.
        Exec(QStringLiteral("delete from in_payments where id = %1").arg(gone));
        return true;
    };
    EXPECT_THROW(JoinAllPayments(St(), list, h), Exception);
    EXPECT_EQ(Joins(p), QStringLiteral("%1=50.00 %1=50.00").arg(own));
}
