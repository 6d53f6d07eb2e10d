// Joins of payments to contracts and service participants on embedded
// Firebird: spreading a payment oldest first and taking back an excess
// newest first, setting one pair's joined amount, row joins written by the
// till, refusals, the own transaction, the row lock between two
// workstations, and the script procedures.
#include "club/ClubScripts.h"
#include "club/PaymentJoins.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/MathUtils.h"
#include "datamodule/Statements.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include "scripting/db/DbScriptModules.h"

#include <gtest/gtest.h>

namespace {

// Checks how SummaryJoin spreads a payment over open documents and how SummaryJoinDoc sets the
// joined amount of one payment and document. The database cases share one path: the fixture's
// helpers insert a counterparty, its documents, payments and earlier joins, the procedure runs,
// and Joins reads the result back as a short string to compare. A new counterparty per case keeps
// the documents of one case out of the spread of another, so rows can stay in the database.
// Passing nullptr as the transaction leaves the procedure to run in its own, while a passed one
// stays with the caller.
Currency M(double v) { return Currency::FromDouble(v); }

class PaymentJoinsTest : public ClubDbTest {
protected:
    TStatements& St() { return dm->Statements(); }
    // The result is the key that "returning id" yields, so a statement whose key is needed has to
    // end with that clause. The insert into orgs has none, and its result is ignored.
    int64_t Ins(const QString& Sql, const TVariantDynArray& Values) { return St().ExecSQL(Sql, Values).ToInt64(); }

    // A new counterparty of its own for each case.
    int64_t Org() {
        // Static, so the count goes on across test cases, each of which gets a new fixture object.
        // The first key handed out is 7001.
        static int64_t next = 7000;
        ++next;
        Ins(QStringLiteral("insert into orgs (id, name) values (:id, :name)"), {Variant(next), Variant(QStringLiteral("Орг %1").arg(next))});
        return next;
    }
    // A client's contract lies in out_orgs_contracts and a supplier's in in_orgs_contracts. The
    // direction is opposite to that of the payment: an incoming payment pays a client contract.
    int64_t Contract(bool ClientSide, int64_t IdOrgs, const QString& Date, double Summary) {
        return Ins(QStringLiteral("insert into %1_orgs_contracts (id_orgs, date_doc, summary) values (:o, :d, :s) returning id")
                       .arg(ClientSide ? QStringLiteral("out") : QStringLiteral("in")),
                   {Variant(IdOrgs), Variant(Date), Variant(M(Summary))});
    }
    int64_t Payment(bool IsIn, int64_t IdOrgs, double Summary, const QString& Date = QStringLiteral("2026-03-10")) {
        return Ins(QStringLiteral("insert into %1_payments (id_orgs, date_doc, summary) values (:o, :d, :s) returning id")
                       .arg(IsIn ? QStringLiteral("in") : QStringLiteral("out")),
                   {Variant(IdOrgs), Variant(Date), Variant(M(Summary))});
    }
    // Writes a join directly, past the procedures under test, to set up a starting state. With
    // IsIn true the row goes to in_payment_joins and points to id_out_orgs_contracts, so d and c
    // are always opposite.
    int64_t Join(bool IsIn, int64_t Pay, int64_t Contract, double Summary) {
        const QString d = IsIn ? QStringLiteral("in") : QStringLiteral("out");
        const QString c = IsIn ? QStringLiteral("out") : QStringLiteral("in");
        return Ins(QStringLiteral("insert into %1_payment_joins (id_%1_payments, id_%2_orgs_contracts, summary) values (:p, :c, :s) "
                                  "returning id")
                       .arg(d, c),
                   {Variant(Pay), Variant(Contract), Variant(M(Summary))});
    }
    // Makes an event of its own for each participant, because the date and the cancellation belong
    // to the event and not to the participant. A Contract of 0 is stored as null, which leaves the
    // participant to be paid directly.
    int64_t Participant(int64_t IdOrgs, const QString& Date, double Summary, bool Cancelled = false, int64_t Contract = 0) {
        const int64_t ev = Ins(QStringLiteral("insert into service_job_journal (date_doc, cancelled_dt) values (:d, :c) returning id"),
                               {Variant(Date), Cancelled ? Variant(QStringLiteral("2026-03-01 10:00")) : Variant::Null()});
        return Ins(QStringLiteral("insert into service_job_journal_cl (id_service_job_journal, id_orgs, summary, id_out_orgs_contracts) "
                                  "values (:e, :o, :s, :c) returning id"),
                   {Variant(ev), Variant(IdOrgs), Variant(M(Summary)), Contract ? Variant(Contract) : Variant::Null()});
    }
    // The payment's joins in key order: "<target>=<amount>" with c/s for a contract or a participant.
    QString Joins(bool IsIn, int64_t Pay, int64_t A = 0, int64_t B = 0) {
        const QString d = IsIn ? QStringLiteral("in") : QStringLiteral("out");
        const QString c = IsIn ? QStringLiteral("out") : QStringLiteral("in");
        // Outgoing payments are not joined to participants; the typed null keeps the same three
        // columns in the select, so the reading below serves both directions.
        const QString svc = IsIn ? QStringLiteral("id_service_job_journal_cl") : QStringLiteral("cast(null as bigint)");
        TClientDataSet rows;
        St().ReadQuery(&rows,
                       QStringLiteral("select id_%2_orgs_contracts, %3, %4 from %1_payment_joins where id_%1_payments = :p order by id")
                           .arg(d, c, svc, PaymentJoinAmountSQL()),
                       {Variant(Pay)});
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            // The contract key wins, then the participant key. A row join with neither reads as 0,
            // and since A and B default to 0 too, a caller that expects such a join must pass
            // another value for the unused one.
            const int64_t k = rows.Fields(0)->IsNull() ? rows.Fields(1)->AsLargeInt() : rows.Fields(0)->AsLargeInt();
            const QString name = k == A ? QStringLiteral("A") : k == B ? QStringLiteral("B") : QString::number(k);
            out << name + u'=' + QString::number(rows.Fields(2)->AsCurrency().ToDouble(), 'f', 2);
        }
        return out.join(u' ');
    }
    // An empty string means that nothing was thrown. Only Exception is turned into text; other
    // exception types pass through and fail the test.
    QString Failure(const std::function<void()>& F) {
        try {
            F();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }
};

}  // namespace

TEST(PaymentJoinRounding, TwoDecimalsInEachMode) {
    struct Case {
        int64_t raw;
        int mode;
        int64_t expected;
    };
    // Raw values have four decimals, so 100050 is 10.0050, an exact half of a cent. rpNearest
    // takes a half to the even cent (10.0050 to 10.00, 10.0150 to 10.02), and rpUp takes it away
    // from zero for both signs. rpDown lowers the half, yet 10.0051 still goes up to 10.01,
    // whereas rpTruncate drops even 0.0099.
    for (const Case& c : {Case{100050, rpNearest, 100000}, Case{100150, rpNearest, 100200}, Case{100051, rpNearest, 100100},
                          Case{-100150, rpNearest, -100200}, Case{100050, rpUp, 100100}, Case{-100050, rpUp, -100100},
                          Case{100050, rpDown, 100000}, Case{100051, rpDown, 100100}, Case{100099, rpTruncate, 100000},
                          Case{-100099, rpTruncate, -100000}, Case{123400, rpNearest, 123400}})
        EXPECT_EQ(RoundMoney2(Currency::FromRaw(c.raw), c.mode).Raw(), c.expected) << c.raw << " mode " << c.mode;
    // The default mode is global state that rpDefault looks up at the time of the call. It has to
    // be set back below, or tests that run later would round halves up.
    SetDefaultRoundMode(rpUp);
    EXPECT_EQ(RoundMoney2(Currency::FromRaw(100050), rpDefault).Raw(), 100100);
    SetDefaultRoundMode(rpNearest);
}

TEST_F(PaymentJoinsTest, RefusalsWriteNothing) {
    // Real documents are used so that each refusal comes from the one wrong argument and not from
    // a missing row.
    const int64_t org = Org(), c = Contract(true, org, QStringLiteral("2026-03-01"), 100);
    const int64_t pay = Payment(true, org, 50), out = Payment(false, org, 50);
    struct Case {
        std::function<void()> run;
        QString message;
    };
    // The third argument of SummaryJoinDoc is the document type: 1 for an invoice row, 2 for a
    // contract, 3 for a service. The cases cover a payment key of 0 for both procedures, a service
    // with an outgoing payment, an invoice row, and a key that no payment has.
    const std::vector<Case> cases = {
        {[&] { SummaryJoinDoc(St(), true, 0, 2, c, M(10), nullptr); },
         QStringLiteral("Нельзя выполнить процедуру согласования без указания порядкового номера записи в документах оплаты")},
        {[&] { SummaryJoinDoc(St(), false, out, 3, c, M(10), nullptr); },
         QStringLiteral("НЕ может быть типа документа \"услуга\" для исходящих выплат")},
        {[&] { SummaryJoinDoc(St(), true, pay, 1, c, M(10), nullptr); }, QStringLiteral("Привязка к товарам накладных пока в разработке.")},
        {[&] { SummaryJoin(St(), true, 0, nullptr); },
         QStringLiteral("Нельзя выполнить процедуру согласования без указания порядкового номера записи в документах оплаты")},
        {[&] { SummaryJoin(St(), true, 987654321, nullptr); },
         QStringLiteral("Не удается найти указанную запись в документах оплаты (!987654321")},
    };
    for (const Case& k : cases) EXPECT_EQ(Failure(k.run), k.message);
    EXPECT_EQ(Joins(true, pay), QString());
    EXPECT_EQ(Joins(false, out), QString());
}

TEST_F(PaymentJoinsTest, SpreadsOldestFirstAndTakesBackNewestFirst) {
    struct Case {
        const char* name;
        double pay;
        double a, b;              // contract amounts, A older than B (0: no contract)
        double joinedA, joinedB;  // this payment's joins before the run (0: none)
        const char* dateB;
        const char* expected;
    };
    // In the first case A takes its full 60 and B the remaining 40 of 100. With only 30 open, 70
    // of the payment stays unjoined. Taking back 20 of 70 joined cuts B from 30 to 10. Taking back
    // 40 of 50 deletes B's 20 whole and then cuts A from 30 to 10.
    const Case cases[] = {
        {"two open contracts", 100, 60, 70, 0, 0, "2026-03-02", "A=60.00 B=40.00"},
        {"same date: by key", 100, 60, 70, 0, 0, "2026-03-01", "A=60.00 B=40.00"},
        {"only 30 open", 100, 30, 0, 0, 0, "2026-03-02", "A=30.00"},
        {"excess from the newer join", 50, 100, 100, 40, 30, "2026-03-02", "A=40.00 B=10.00"},
        {"newer join deleted, older shrinks", 10, 100, 100, 30, 20, "2026-03-02", "A=10.00"},
        {"fully joined: nothing", 70, 100, 100, 40, 30, "2026-03-02", "A=40.00 B=30.00"},
    };
    for (const Case& k : cases) {
        const int64_t org = Org();
        const int64_t a = Contract(true, org, QStringLiteral("2026-03-01"), k.a);
        // Without a second contract b stays 0 and no join of B is made.
        const int64_t b = k.b ? Contract(true, org, QString::fromLatin1(k.dateB), k.b) : 0;
        const int64_t pay = Payment(true, org, k.pay);
        if (k.joinedA) Join(true, pay, a, k.joinedA);
        if (k.joinedB) Join(true, pay, b, k.joinedB);
        SummaryJoin(St(), true, pay, nullptr);
        EXPECT_EQ(Joins(true, pay, a, b), QString::fromLatin1(k.expected)) << k.name;
        // A repeated run must change nothing: by now either the payment is fully joined or no open
        // contract is left.
        SummaryJoin(St(), true, pay, nullptr);
        EXPECT_EQ(Joins(true, pay, a, b), QString::fromLatin1(k.expected)) << k.name << " (second run)";
    }
}

TEST_F(PaymentJoinsTest, OtherPaymentsJoinsCountAsPaidAndOutgoingTakesSupplierContractsOnly) {
    const int64_t org = Org();
    const int64_t a = Contract(false, org, QStringLiteral("2026-03-01"), 50);
    const int64_t b = Contract(false, org, QStringLiteral("2026-03-02"), 50);
    Contract(true, org, QStringLiteral("2026-02-01"), 500);  // a client contract: not for an outgoing payment
    Participant(org, QStringLiteral("2026-01-01"), 500);     // nor a service participant
    const int64_t earlier = Payment(false, org, 30);
    Join(false, earlier, a, 30);
    // A has 50 - 30 = 20 open after the earlier payment, so 60 splits into 20 for A and 40 of B's
    // 50. The client contract and the participant are both older and worth 500, so counting either
    // would use up the whole payment before A.
    const int64_t pay = Payment(false, org, 60);
    SummaryJoin(St(), false, pay, nullptr);
    EXPECT_EQ(Joins(false, pay, a, b), QStringLiteral("A=20.00 B=40.00"));
}

TEST_F(PaymentJoinsTest, ParticipantsJoinedUnlessCoveredByContractOrCancelled) {
    const int64_t org = Org();
    const int64_t c = Contract(true, org, QStringLiteral("2026-03-05"), 40);
    Participant(org, QStringLiteral("2026-03-01"), 25, false, c);  // paid through the contract
    Participant(org, QStringLiteral("2026-03-02"), 25, true);      // cancelled event
    const int64_t p = Participant(org, QStringLiteral("2026-03-03"), 25);
    const int64_t pay = Payment(true, org, 100);
    // Two documents are open, the participant's 25 and the contract's 40, so 35 of the 100 stays
    // unjoined. Joining the covered participant as well would charge the same service twice.
    SummaryJoin(St(), true, pay, nullptr);
    EXPECT_EQ(Joins(true, pay, p, c), QStringLiteral("A=25.00 B=40.00"));
    // Taking back: the newest document first, the participant's event is older than the contract.
    St().ExecSQL(QStringLiteral("update in_payments set summary = 20 where id = :id"), {Variant(pay)});
    // Joined 65 against a payment of 20 leaves 45 to take back: the contract's 40 is deleted, then
    // the participant's join goes from 25 to 20.
    SummaryJoin(St(), true, pay, nullptr);
    EXPECT_EQ(Joins(true, pay, p, c), QStringLiteral("A=20.00"));
}

TEST_F(PaymentJoinsTest, TillRowJoinsCountByQuantityAndPrice) {
    const int64_t org = Org();
    const int64_t a = Contract(true, org, QStringLiteral("2026-03-01"), 500);
    const int64_t pay = Payment(true, org, 100);
    // A row join as the till writes it: 3/2 units at 40.00, no amount.
    const int64_t inv = Ins(QStringLiteral("insert into out_invoices (date_doc, id_storage, id_orgs) values ('2026-03-10', :o, :o) returning id"),
                            {Variant(org)});
    const int64_t row = Ins(QStringLiteral("insert into out_invoices_rows (id_out_invoices) values (:i) returning id"), {Variant(inv)});
    St().ExecSQL(QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, quantity, quantity_dnmr, price) "
                                "values (:p, :r, 3, 2, 40)"),
                 {Variant(pay), Variant(row)});
    SummaryJoin(St(), true, pay, nullptr);
    // B is passed as -1 because the row join's missing key reads as 0 and would match the default
    // B, printing "B=60.00".
    EXPECT_EQ(Joins(true, pay, a, -1), QStringLiteral("0=60.00 A=40.00"));  // the row join (no contract) and 100 less its 60
    // A contract joined by the till's rows of another payment counts them as paid too.
    const int64_t other = Payment(true, org, 1000);
    // No amount and no quantity_dnmr: the join counts as 2 x 100 = 200. Contract A then has 500 -
    // 40 - 200 = 260 open, and the payment still has 800 to give, so the run adds a join of 260.
    St().ExecSQL(QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, quantity, price) values (:p, :c, 2, 100)"),
                 {Variant(other), Variant(a)});
    SummaryJoin(St(), true, other, nullptr);
    EXPECT_EQ(Joins(true, other, a), QStringLiteral("A=200.00 A=260.00"));
}

TEST_F(PaymentJoinsTest, SummaryJoinDocSetsThePairsTotal) {
    struct Case {
        const char* name;
        std::vector<double> before;
        double wanted;
        const char* expected;
    };
    // Raising leaves the 30 alone and adds a join for the missing 20. Lowering 50 to 25 deletes
    // the later 20 and cuts the 30 to 25; lowering to 5 does the same and cuts it to 5. The wanted
    // amount is rounded to cents first, so 30.004 equals 30.00 and writes nothing.
    const Case cases[] = {
        {"zero removes every join", {30, 20}, 0, ""},
        {"equal changes nothing", {30, 20}, 50, "A=30.00 A=20.00"},
        {"raising adds one join", {30}, 50, "A=30.00 A=20.00"},
        {"lowering to 25", {30, 20}, 25, "A=25.00"},
        {"lowering to 5", {30, 20}, 5, "A=5.00"},
        {"rounded before the compare", {30}, 30.004, "A=30.00"},
        {"first join", {}, 12.3449, "A=12.34"},
    };
    for (const Case& k : cases) {
        const int64_t org = Org();
        const int64_t a = Contract(true, org, QStringLiteral("2026-03-01"), 100);
        const int64_t b = Contract(true, org, QStringLiteral("2026-03-02"), 100);
        const int64_t pay = Payment(true, org, 100);
        for (double v : k.before) Join(true, pay, a, v);
        Join(true, pay, b, 7);  // another pair of the payment stays as it is
        SummaryJoinDoc(St(), true, pay, pjContract, a, M(k.wanted), nullptr);
        QStringList got = Joins(true, pay, a, b).split(u' ', Qt::SkipEmptyParts);
        // Counts and strips the other pair's join in one step, so what remains in got belongs to A
        // alone.
        EXPECT_EQ(got.removeAll(QStringLiteral("B=7.00")), 1) << k.name;
        EXPECT_EQ(got.join(u' '), QString::fromLatin1(k.expected)) << k.name;
    }
}

TEST_F(PaymentJoinsTest, OwnTransactionLeavesNothingOfAFailedRun) {
    const int64_t org = Org();
    Contract(true, org, QStringLiteral("2026-03-01"), 60);
    Contract(true, org, QStringLiteral("2026-03-02"), 70);
    const int64_t pay = Payment(true, org, 100);
    Exec(QStringLiteral("create exception PJ_FAIL 'join refused'"));
    // The trigger refuses exactly 40, the second join of the spread (100 - 60). The first insert
    // has therefore succeeded when the run fails, and only a rollback can remove it.
    Exec(QStringLiteral("create trigger PJ_FAIL_BI for in_payment_joins before insert as begin "
                        "if (new.summary = 40) then exception PJ_FAIL; end"));
    EXPECT_FALSE(Failure([&] { SummaryJoin(St(), true, pay, nullptr); }).isEmpty());
    EXPECT_EQ(Joins(true, pay), QString());  // the 60.00 join went with the rest
    // SummaryJoinDoc runs in one transaction too.
    const int64_t c = Contract(true, org, QStringLiteral("2026-03-03"), 100);
    Join(true, pay, c, 30);
    // Raising 30 to 50 inserts a join of 20, so the trigger now has to refuse that amount.
    Exec(QStringLiteral("alter trigger PJ_FAIL_BI before insert as begin if (new.summary = 20) then exception PJ_FAIL; end"));
    EXPECT_FALSE(Failure([&] { SummaryJoinDoc(St(), true, pay, pjContract, c, M(50), nullptr); }).isEmpty());
    EXPECT_EQ(Joins(true, pay, c), QStringLiteral("A=30.00"));
    // The trigger goes first, since Firebird does not drop an exception that a trigger still uses.
    // Left in place, it would refuse joins of 20 in later tests on this database.
    Exec(QStringLiteral("drop trigger PJ_FAIL_BI"));
    Exec(QStringLiteral("drop exception PJ_FAIL"));
}

TEST_F(PaymentJoinsTest, CallersTransactionIsLeftToTheCallerAndLocksThePayment) {
    const int64_t org = Org();
    const int64_t a = Contract(true, org, QStringLiteral("2026-03-01"), 100);
    const int64_t pay = Payment(true, org, 80);
    std::unique_ptr<TFbTransaction> tr(St().CreateTransaction(nullptr, true, false));
    SummaryJoin(St(), true, pay, tr.get());
    // SummaryJoin must neither commit nor roll back a transaction it was given; the caller may
    // have more to write in it.
    ASSERT_TRUE(tr->Active());
    // Another workstation cannot spread the same payment meanwhile.
    auto other = NewConnection();
    // Declared after the connection it works on, so it is destroyed before it.
    TStatements second(other.get());
    EXPECT_FALSE(Failure([&] { SummaryJoin(second, true, pay, nullptr); }).isEmpty());
    EXPECT_FALSE(Failure([&] { SummaryJoinDoc(second, true, pay, pjContract, a, M(100), nullptr); }).isEmpty());
    // Ends the lock and drops the uncommitted joins together, so the second workstation then finds
    // the full 80 open and can join it.
    tr->Rollback();
    EXPECT_EQ(Joins(true, pay, a), QString());
    SummaryJoin(second, true, pay, nullptr);
    EXPECT_EQ(Joins(true, pay, a), QStringLiteral("A=80.00"));
}

TEST_F(PaymentJoinsTest, ScriptProceduresCommitWithoutATransaction) {
    const int64_t org = Org();
    const int64_t a = Contract(true, org, QStringLiteral("2026-03-01"), 100);
    const int64_t b = Contract(true, org, QStringLiteral("2026-03-02"), 100);
    const int64_t pay = Payment(true, org, 150);
    TfsScript s;
    // The modules have to be there before Compile, which must know the procedure names. Declared
    // after the script they were given, they are also destroyed before it.
    std::unique_ptr<TfsRTTIModule> joins(CreatePaymentJoinsScriptModule(&s));
    std::unique_ptr<TfsRTTIModule> db(CreateFibClassesScriptModule(&s));
    AddCoreScriptModules(&s);
    // The first arg fills both places of %1 with the payment, the second fills %2 with contract b.
    // The spread gives A 100 and B 50, then the second call lowers B to 30.556 rounded to 30.56.
    s.Lines = QStringLiteral("begin SummaryJoin(True, %1); SummaryJoinDoc(True, %1, 2, %2, 30.556); end.").arg(pay).arg(b).split(u'\n');
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
    s.Execute();
    EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    EXPECT_EQ(Joins(true, pay, a, b), QStringLiteral("A=100.00 B=30.56"));
    const auto funcs = s.Functions();
    QStringList seen;
    for (const TfsFunctionInfo& f : funcs)
        if (f.Category == QLatin1String("Orvanta")) seen << f.Syntax + u'|' + f.Description;
    // contains() compares whole entries, so spacing and letter case in the declared syntax count,
    // as does the description after the bar.
    EXPECT_TRUE(seen.contains(QStringLiteral("procedure SummaryJoinDoc(IsPayIn :boolean; ID_PAYMENT: int64;TYPE_DOC: Integer;ID_DOC: "
                                             "Int64;SUMMARY: Currency;Transaction: TfibTransaction = Nil)|Увязать оплату с товаром накладной")))
        << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("procedure SummaryJoin(IsPayIn: Boolean; ID_PAYMENT: Int64; Transaction: TFibTransaction = nil)"
                                             "|Увязать оплату с товаром контрагента")));
}
