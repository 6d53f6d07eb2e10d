// The money card's statement against a separate decimal model of its rules
// (club/tests/fixtures/money_card_oracle.py) for random fixtures, periods
// with and without either end; the summary, the row colours, the commands a
// row allows under the rights, and the delete of a payment.
#include "club/MoneyCard.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DateTime.h"
#include "datamodule/Statements.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Only an explicit JSON null becomes a database NULL. A key absent from the object reads as
// undefined, which is not null here, so it would be bound as 0; the fixture has to spell its nulls
// out. JSON numbers arrive as doubles, hence the cast back to an integer.
Variant IntOrNull(const QJsonValue& V) { return V.isNull() ? Variant::Null() : Variant(int64_t(V.toDouble())); }

// Gives money as text with four decimals from the raw count of ten-thousandths, so the comparison
// involves no floating point. A NULL field prints as 0.0000, the same as a real zero, so the card
// comparison does not tell the two apart.
QString FieldMoneyText(TField* F)
{
    const int64_t raw = F->IsNull() ? 0 : F->AsCurrency().Raw();
    // The sign is taken off first because division and remainder of a negative number would both
    // be negative. Raw -12345 becomes "-" with 1 and 2345, giving -1.2345; raw -5 keeps its sign
    // as -0.0005, which the whole part alone would lose.
    const int64_t a = raw < 0 ? -raw : raw;
    return QStringLiteral("%1%2.%3").arg(raw < 0 ? QStringLiteral("-") : QString()).arg(a / 10000).arg(a % 10000, 4, 10, QLatin1Char('0'));
}

class MoneyCardTest : public ClubDbTest {
protected:
    TStatements& St() { return dm->Statements(); }
    void Exec(const QString& Sql, const TVariantDynArray& V = {}) { St().ExecSQL(Sql, V); }

    // Loads one fixture case, parents before children: organisations, then payments, contracts and
    // invoices, then events with their participants, and joins last because they point at all of
    // these. Basics() must have run, since invoices refer to kStore and kGoods, and the document
    // reasons must be present. Nothing is cleared here, so rows of earlier cases stay and each
    // card has to pick out its own organisation.
    void LoadCase(const QJsonObject& C) {
        // The card is opened for "org" only. Documents may also belong to "other", and a statement
        // that forgot to filter by organisation would then show extra rows.
        for (const char* k : {"org", "other"})
            Exec(S("insert into orgs (id, name) values (:id, 'Контрагент')"), {Variant(Id(C[QLatin1String(k)]))});
        // The side is pasted into the table name, so one loop fills both out_payments and
        // in_payments. The contract and invoice loops below work the same way.
        for (const char* side : {"out", "in"})
            for (const QJsonValue& v : C[QStringLiteral("%1_payments").arg(QLatin1String(side))].toArray()) {
                const QJsonObject o = v.toObject();
                Exec(QStringLiteral("insert into %1_payments (id, id_orgs, date_doc, time_doc, type_doc, summary, is_without_joins) "
                                    "values (:i, :o, :d, :t, :ty, :s, :w)").arg(QLatin1String(side)),
                     {Variant(Id(o[S("id")])), Variant(Id(o[S("org")])), TextOrNull(o[S("date")]), TextOrNull(o[S("time")]),
                      IntOrNull(o[S("type")]), MoneyOrNull(o[S("summary")]), IntOrNull(o[S("without")])});
            }
        for (const char* side : {"out", "in"})
            for (const QJsonValue& v : C[QStringLiteral("%1_contracts").arg(QLatin1String(side))].toArray()) {
                const QJsonObject o = v.toObject();
                Exec(QStringLiteral("insert into %1_orgs_contracts (id, id_orgs, date_doc, date_start, summary, pay_deadline, number_doc) "
                                    "values (:i, :o, :d, :st, :s, :pd, 'Д')").arg(QLatin1String(side)),
                     {Variant(Id(o[S("id")])), Variant(Id(o[S("org")])), TextOrNull(o[S("date")]), TextOrNull(o[S("start")]),
                      MoneyOrNull(o[S("summary")]), TextOrNull(o[S("deadline")])});
            }
        for (const char* side : {"out", "in"})
            for (const QJsonValue& v : C[QStringLiteral("%1_invoices").arg(QLatin1String(side))].toArray()) {
                const QJsonObject o = v.toObject();
                const QString t = QStringLiteral("%1_invoices").arg(QLatin1String(side));
                Exec(QStringLiteral("insert into %1 (id, id_orgs, id_storage, date_doc, time_doc, id_doc_reasons, pay_deadline, date_shipping) "
                                    "values (:i, :o, :st, :d, :t, :r, :pd, :sh)").arg(t),
                     {Variant(Id(o[S("id")])), Variant(Id(o[S("org")])), Variant(kStore), TextOrNull(o[S("date")]), TextOrNull(o[S("time")]),
                      Variant(Id(o[S("reason")])), TextOrNull(o[S("deadline")]), TextOrNull(o[S("shipping")])});
                // Each element of "rows" is a bare id, not an object. The rows matter as targets
                // for the joins of kind "row", which attach to an invoice row and not to the
                // invoice header.
                for (const QJsonValue& r : o[S("rows")].toArray()) {
                    // The two row tables name their header column differently, and the incoming
                    // one also gets a goods id, so a single pasted statement would not do here.
                    if (QLatin1String(side) == QLatin1String("out"))
                        Exec(S("insert into out_invoices_rows (id, id_out_invoices) values (:i, :d)"), {Variant(Id(r)), Variant(Id(o[S("id")]))});
                    else
                        Exec(S("insert into in_invoices_rows (id, id_in_invoices, id_goods) values (:i, :d, :g)"),
                             {Variant(Id(r)), Variant(Id(o[S("id")])), Variant(kGoods)});
                }
                // The rows' triggers keep the header's total; the fixture's
                // total is set after them.
                Exec(QStringLiteral("update %1 set summary_price = :s where id = :i").arg(t), {MoneyOrNull(o[S("summary")]), Variant(Id(o[S("id")]))});
            }
        for (const QJsonValue& v : C[S("events")].toArray()) {
            const QJsonObject o = v.toObject();
            // The fixture keeps only a yes or no for cancellation. It is turned into a fixed
            // moment or NULL, so the loaded data does not depend on the clock.
            Exec(S("insert into service_job_journal (id, date_doc, time_start, cancelled_dt) values (:i, :d, :t, :c)"),
                 {Variant(Id(o[S("id")])), TextOrNull(o[S("date")]), TextOrNull(o[S("time")]),
                  o[S("cancelled")].toBool() ? Variant(S("2026-03-01 09:00")) : Variant::Null()});
        }
        for (const QJsonValue& v : C[S("participants")].toArray()) {
            const QJsonObject o = v.toObject();
            // Participants come after contracts and events because they may refer to both. The
            // contract is optional and goes in as NULL when the fixture has null there.
            Exec(S("insert into service_job_journal_cl (id, id_service_job_journal, id_orgs, summary, id_out_orgs_contracts, pay_deadline) "
                   "values (:i, :e, :o, :s, :c, :pd)"),
                 {Variant(Id(o[S("id")])), Variant(Id(o[S("event")])), Variant(Id(o[S("org")])), MoneyOrNull(o[S("summary")]),
                  IntOrNull(o[S("contract")]), TextOrNull(o[S("deadline")])});
        }
        for (const QJsonValue& v : C[S("joins")].toArray()) {
            const QJsonObject o = v.toObject();
            const bool in = o[S("dir")].toString() == QLatin1String("in");
            const QString kind = o[S("kind")].toString();
            // The directions cross: an incoming payment settles outgoing documents and the other
            // way round. With dir "in" and kind "contract" the insert goes to in_payment_joins and
            // fills id_out_orgs_contracts. A kind other than "row" or "contract" falls through to
            // the event participant, whose column is the same for both directions.
            const QString target = kind == QLatin1String("row")        ? (in ? S("id_out_invoices_rows") : S("id_in_invoices_rows"))
                                   : kind == QLatin1String("contract") ? (in ? S("id_out_orgs_contracts") : S("id_in_orgs_contracts"))
                                                                       : S("id_service_job_journal_cl");
            const QString d = in ? S("in") : S("out");
            // The joined amount may be given directly in summary or through quantity,
            // quantity_dnmr and price, so each of these can be NULL on its own.
            Exec(QStringLiteral("insert into %1_payment_joins (id, id_%1_payments, %2, summary, quantity, quantity_dnmr, price) "
                                "values (:i, :p, :t, :s, :q, :n, :pr)").arg(d, target),
                 {Variant(Id(o[S("id")])), Variant(Id(o[S("payment")])), Variant(Id(o[S("target")])), MoneyOrNull(o[S("summary")]),
                  IntOrNull(o[S("qty")]), IntOrNull(o[S("dnmr")]), MoneyOrNull(o[S("price")])});
        }
    }

    // Flattens the current card row into one line of text, so that a whole card can be compared as
    // a single string. The template and the order of values must stay the same as in Expected(); a
    // column added to one has to be added to the other at the same place. Each arg() call fills
    // the lowest markers still open, so the grouping of calls also fixes which value lands where.
    static QString Line(TClientDataSet& R) {
        auto m = [&](const char* n) { return FieldMoneyText(R.FieldByName(QString::fromLatin1(n))); };
        TField* id = R.FieldByName(S("ID"));
        TField* date = R.FieldByName(S("DATE_DOC"));
        return QStringLiteral("%1 %2 %3 d=%4 k=%5 b=%6/%7/%8 p=%9/%10/%11 j=%12 db=%13/%14/%15 pj=%16/%17 w=%18 late=%19/%20")
            .arg(R.FieldByName(S("TYPE_DOC"))->AsInteger())
            .arg(id->IsNull() ? S("-") : QString::number(id->AsLargeInt()))
            .arg(date->IsNull() ? S("-") : DateTimeToQDate(date->AsDateTime()).toString(S("yyyy-MM-dd")))
            .arg(m("DEBET_SUMMARY"), m("KREDIT_SUMMARY"), m("DEBET_BALANCE"), m("KREDIT_BALANCE"), m("BALANCE"),
                 m("DEBET_BALANCE_PRIOR"), m("KREDIT_BALANCE_PRIOR"), m("BALANCE_PRIOR"), m("DOC_SUMMARY_JOIN"))
            .arg(m("DOC_BALANCE"), m("DEBET_DOC_BALANCE"), m("KREDIT_DOC_BALANCE"), m("PAY_SUMMARY_JOIN"), m("PAY_SUMMARY_JOIN_BAD"))
            .arg(R.FieldByName(S("IS_WITHOUT_JOINS"))->AsInteger())
            .arg(m("DEBET_DOC_BALANCE_DEADLINE"), m("KREDIT_DOC_BALANCE_DEADLINE"));
    }
    // Builds the model's line in the layout of Line(). The sums are taken from the fixture as
    // ready text and are not reformatted, so they must already carry four decimals: "5.0" would
    // not match "5.0000".
    static QString Expected(const QJsonObject& E) {
        auto s = [&](const char* n) { return E[QLatin1String(n)].toString(); };
        // Both arrays are read by position as debit, credit and net balance, to line up with
        // DEBET_BALANCE, KREDIT_BALANCE and BALANCE and with their PRIOR counterparts.
        const QJsonArray b = E[S("balance")].toArray(), p = E[S("prior")].toArray();
        return QStringLiteral("%1 %2 %3 d=%4 k=%5 b=%6/%7/%8 p=%9/%10/%11 j=%12 db=%13/%14/%15 pj=%16/%17 w=%18 late=%19/%20")
            .arg(E[S("kind")].toInt())
            .arg(E[S("id")].isNull() ? S("-") : QString::number(Id(E[S("id")])))
            .arg(E[S("date")].isNull() ? S("-") : s("date"))
            .arg(s("debet"), s("kredit"), b[0].toString(), b[1].toString(), b[2].toString(), p[0].toString(), p[1].toString(),
                 p[2].toString(), s("doc_join"))
            .arg(s("doc_balance"), s("debet_doc"), s("kredit_doc"), s("pay_join"), s("pay_join_bad"))
            .arg(E[S("without")].toInt())
            .arg(s("debet_late"), s("kredit_late"));
    }
    // A default QDate is invalid and stands for a period open at that end, which is how the tests
    // leave out a limit.
    void Card(TClientDataSet& Rows, int64_t Org, const QDate& Min = {}, const QDate& Max = {}) {
        LoadMoneyCard(St(), &Rows, Org, Min, Max);
    }
    static constexpr int64_t kStore = 690001;
    static constexpr int64_t kGoods = 690002;
    // Uses update or insert, so the store and the goods end up present whether or not rows with
    // these ids exist already.
    void Basics() {
        Exec(S("update or insert into orgs (id, name) values (:id, 'Склад') matching (id)"), {Variant(kStore)});
        Exec(S("update or insert into goods (id, name) values (:id, 'Товар') matching (id)"), {Variant(kGoods)});
    }
};

}  // namespace

// Loads each case and compares its card with the model's rows as text, including the order of the
// rows. A mismatch is an EXPECT, so the remaining cases still run and the message names the case
// and its period.
TEST_F(MoneyCardTest, RowsMatchTheDecimalModelCaseForCase) {
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + S("/club/tests/fixtures/money_card_cases.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(f.readAll()).object();
    Basics();
    // The reasons are shared by all cases and go in once, before the invoices that refer to them.
    // Each is an array read by position: id, client flag, supplier flag, invoice type.
    for (const QJsonValue& r : all[S("reasons")].toArray()) {
        const QJsonArray a = r.toArray();
        Exec(S("insert into doc_reasons (id, name, is_money_client, is_money_supplier, invoice_type) values (:i, :n, :c, :s, :t)"),
             {Variant(Id(a[0])), Variant(QStringLiteral("Основание %1").arg(Id(a[0]))), Variant(int64_t(a[1].toInt())),
              Variant(int64_t(a[2].toInt())), Variant(int64_t(a[3].toInt()))});
    }
    const QJsonArray cases = all[S("cases")].toArray();
    // Guards against a test that passes by comparing nothing: a file that fails to parse yields an
    // empty object, hence no cases, and stops here.
    ASSERT_GE(cases.size(), 100);
    int checked = 0, rows = 0;
    for (const QJsonValue& v : cases) {
        const QJsonObject c = v.toObject();
        LoadCase(c);
        TClientDataSet card;
        const QDate min = c[S("min")].isNull() ? QDate() : QDate::fromString(c[S("min")].toString(), Qt::ISODate);
        const QDate max = c[S("max")].isNull() ? QDate() : QDate::fromString(c[S("max")].toString(), Qt::ISODate);
        Card(card, Id(c[S("org")]), min, max);
        QStringList got, expected;
        for (card.First(); !card.Eof(); card.Next()) got << Line(card);
        for (const QJsonValue& e : c[S("expected")].toArray()) expected << Expected(e.toObject());
        rows += int(expected.size());
        EXPECT_EQ(got.join(u'\n').toStdString(), expected.join(u'\n').toStdString())
            << "case " << checked << " min " << c[S("min")].toString().toStdString() << " max " << c[S("max")].toString().toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, cases.size());
    // Opening and closing rows alone would give two rows per case. More than that in total shows
    // that the fixture really puts documents into the cards.
    EXPECT_GT(rows, 2 * checked);
}

TEST_F(MoneyCardTest, AnOrganisationWithoutDocumentsHasTheOpeningAndClosingRowsOnly) {
    Exec(S("insert into orgs (id, name) values (5001, 'Пусто')"));
    TClientDataSet card;
    Card(card, 5001, QDate(2026, 1, 1), QDate(2026, 1, 31));
    // Fatal on purpose, since the checks below read the first and last rows and would mean nothing
    // with another count.
    ASSERT_EQ(card.RecordCount(), 2);
    card.First();
    EXPECT_EQ(card.FieldByName(S("TYPE_DOC"))->AsInteger(), 0);
    EXPECT_EQ(card.FieldByName(S("TYPE_DOC_NAME"))->AsString(), S("Остаток на начало периода"));
    // The opening row is dated with the first day of the period and the closing row below with the
    // last one.
    EXPECT_EQ(DateTimeToQDate(card.FieldByName(S("DATE_DOC"))->AsDateTime()), QDate(2026, 1, 1));
    card.Last();
    EXPECT_EQ(card.FieldByName(S("TYPE_DOC_NAME"))->AsString(), S("Итоги на конец периода"));
    EXPECT_EQ(DateTimeToQDate(card.FieldByName(S("DATE_DOC"))->AsDateTime()), QDate(2026, 1, 31));
    EXPECT_EQ(card.FieldByName(S("DEBET_SUMMARY"))->AsCurrency(), Currency());
}

// The invoice of 1000 with 400 joined, then an incoming invoice of 300; a
// payment of 500 with joins of 450; equal date and time: debit side first.
TEST_F(MoneyCardTest, RemaindersSummaryColoursAndCommandsOfOneCard) {
    Basics();
    Exec(S("insert into orgs (id, name) values (5002, 'Клиент')"));
    // The reason carries both the client and the supplier flag, because the outgoing and the
    // incoming invoice below share it.
    Exec(S("insert into doc_reasons (id, name, is_money_client, is_money_supplier, invoice_type) values (5100, 'Продажа', 1, 1, 0)"));
    // No date_shipping is given here, while the incoming invoice gets one. That difference is what
    // makes DOC_NOT_SHIPPED appear for the first invoice and no rule for the second.
    Exec(S("insert into out_invoices (id, id_orgs, id_storage, date_doc, time_doc, id_doc_reasons, info_org) "
           "values (5201, 5002, :s, '2026-03-02', '10:00', 5100, 'клиенту')"), {Variant(kStore)});
    Exec(S("insert into out_invoices_rows (id, id_out_invoices) values (5202, 5201)"));
    Exec(S("update out_invoices set summary_price = 1000 where id = 5201"));
    Exec(S("insert into in_invoices (id, id_orgs, id_storage, date_doc, time_doc, id_doc_reasons, date_shipping) "
           "values (5211, 5002, :s, '2026-03-02', '10:00', 5100, '2026-03-02')"), {Variant(kStore)});
    Exec(S("update in_invoices set summary_price = 300 where id = 5211"));
    Exec(S("insert into in_payments (id, id_orgs, date_doc, time_doc, summary, type_doc) values (5301, 5002, '2026-03-03', '09:00', 500, 1)"));
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, summary) values (5301, 5202, 400)"));
    // This join has no summary, so its amount comes from the other columns: quantity 1 divided by
    // 2, times price 100, is 50. With the 400 above, 450 of the payment's 500 is joined.
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, quantity, quantity_dnmr, price) values (5301, 5202, 1, 2, 100)"));
    TClientDataSet card;
    Card(card, 5002, QDate(2026, 3, 1), QDate());
    QStringList kinds;
    for (card.First(); !card.Eof(); card.Next()) kinds << QString::number(card.FieldByName(S("TYPE_DOC"))->AsInteger());
    // In order: the opening row, the outgoing invoice, the incoming invoice, the payment and the
    // closing row. The payment has type_doc 1 and shows as 201.
    EXPECT_EQ(kinds.join(u','), S("0,500,600,201,1"));
    // Places the cursor on the outgoing invoice. The checks that follow step on with Next(), so
    // they depend on the row order verified just above.
    ASSERT_TRUE(card.Locate(S("ID"), Variant(int64_t(5201))));
    EXPECT_EQ(card.FieldByName(S("DOC_BALANCE"))->AsCurrency(), Currency::FromInt(550));  // 1000 - 400 - 100/2
    EXPECT_EQ(card.FieldByName(S("COMMENTS"))->AsString(), S("клиенту,,"));
    EXPECT_EQ(card.FieldByName(S("NAME_STORAGE"))->AsString(), S("Склад"));
    // The current day is passed in as an argument, so the row rules give the same answer whenever
    // the test runs.
    EXPECT_EQ(MoneyCardRowRules(card, QDate(2026, 12, 1)), QStringList{S("DOC_NOT_SHIPPED")});
    card.Next();
    EXPECT_EQ(card.FieldByName(S("KREDIT_DOC_BALANCE"))->AsCurrency(), Currency::FromInt(300));
    EXPECT_EQ(card.FieldByName(S("DEBET_DOC_BALANCE"))->AsCurrency(), Currency());
    EXPECT_TRUE(MoneyCardRowRules(card, QDate(2026, 12, 1)).isEmpty());
    card.Next();
    EXPECT_EQ(card.FieldByName(S("NAME_DOC_REASON"))->AsString(), S("Кассовый ордер"));
    // The part of the payment not covered by joins: 500 - 450 = 50. Being above zero, it also
    // brings the row rule of the same name.
    EXPECT_EQ(card.FieldByName(S("PAY_SUMMARY_JOIN_BAD"))->AsCurrency(), Currency::FromInt(50));
    EXPECT_EQ(MoneyCardRowRules(card, QDate(2026, 12, 1)), QStringList{S("PAY_SUMMARY_JOIN_BAD")});
    card.Last();
    // The closing row keeps the document remainders apart by side: 550 from the outgoing invoice
    // and 300 from the incoming one. They are not netted, and the payment's free 50 is not taken
    // off.
    EXPECT_EQ(card.FieldByName(S("DEBET_DOC_BALANCE"))->AsCurrency(), Currency::FromInt(550));
    EXPECT_EQ(card.FieldByName(S("KREDIT_DOC_BALANCE"))->AsCurrency(), Currency::FromInt(300));
    EXPECT_EQ(MoneyCardRowRules(card, QDate(2026, 12, 1)), QStringList{S("ITOG")});

    // The summary is taken while the closing row is current, and the check after it makes sure the
    // cursor is back there whatever rows were visited.
    const TMoneyCardSummary s = MoneyCardSummary(card);
    EXPECT_EQ(card.FieldByName(S("TYPE_DOC"))->AsInteger(), 1) << "the caller's row stays";
    EXPECT_EQ(s.TurnDebet, Currency::FromInt(1000));
    // Credit turnover is the incoming invoice plus the payment, 300 + 500 = 800. Against a debit
    // of 1000, with nothing carried in from before the period, this leaves the closing debit of
    // 200.
    EXPECT_EQ(s.TurnKredit, Currency::FromInt(800));
    EXPECT_EQ(s.InvoicesDebet, Currency::FromInt(1000));
    EXPECT_EQ(s.InvoicesKredit, Currency::FromInt(300));
    EXPECT_EQ(s.PaymentsKredit, Currency::FromInt(500));
    EXPECT_EQ(s.CloseDebet, Currency::FromInt(200));
    // The deviation is the closing balance minus the document remainders of the same side: 200 -
    // 550 = -350 on debit. On credit the balance is zero and the remainder 300, which gives -300.
    EXPECT_EQ(s.DeviationDebet, Currency::FromInt(200 - 550));
    EXPECT_EQ(s.DeviationKredit, Currency::FromInt(-300));
}

// Checks which commands a row offers as a table of row kind and rights. A kind without documents
// to join or pay still has entries, so that a command wrongly switched on shows up as well as one
// wrongly switched off.
TEST_F(MoneyCardTest, CommandsFollowTheRowKindAndTheRights) {
    struct Case {
        bool data;
        int kind;
        bool pay, check;
        const char* expected;  // delete payOur payUs document print joinDocs listDocs payDoc listPays
    };
    // With no current row everything is off, even with both rights. Print is on in each case that
    // has data, and without the pay right Delete is off. Kinds 0 and 300 still show Delete as
    // allowed; the refusal for a row that is not a payment comes from DeleteMoneyCardPayment().
    // Kinds 550 and 650 do not list payments, while 300, 600 and 700 do, even without rights.
    const Case cases[] = {
        {false, -1, true, true, "000000000"},   {true, 0, true, true, "111110000"},
        {true, 203, true, true, "111111100"},   {true, 103, false, false, "000010100"},
        {true, 300, true, true, "111110011"},   {true, 550, true, true, "111110010"},
        {true, 650, false, true, "000010000"},  {true, 600, true, false, "111110011"},
        {true, 700, false, false, "000010001"}, {true, 1, true, true, "111110000"},
    };
    for (const Case& c : cases) {
        const TMoneyCardCommands m = MoneyCardCommands(c.data, c.kind, TMoneyCardRights{c.pay, c.check});
        QString got;
        // The order of this list must match the order named beside the expected string, as each
        // position is one command.
        for (bool b : {m.Delete, m.PayOur, m.PayUs, m.Document, m.Print, m.JoinDocs, m.ListDocs, m.PayDoc, m.ListPays}) got += b ? u'1' : u'0';
        EXPECT_EQ(got, QString::fromLatin1(c.expected)) << c.kind << " pay " << c.pay << " check " << c.check;
    }
    // The kind decides which of the two amounts counts: 104 takes the first and 201 the second.
    // For documents, 400 takes the second, and 550 yields zero although 3 is passed.
    EXPECT_EQ(MoneyCardPaymentSum(104, Currency::FromInt(7), Currency::FromInt(0)), Currency::FromInt(7));
    EXPECT_EQ(MoneyCardPaymentSum(201, Currency::FromInt(0), Currency::FromInt(9)), Currency::FromInt(9));
    EXPECT_EQ(MoneyCardDocumentSum(400, Currency::FromInt(0), Currency::FromInt(5)), Currency::FromInt(5));
    EXPECT_EQ(MoneyCardDocumentSum(550, Currency::FromInt(3), Currency::FromInt(0)), Currency());
}

// Walks through the refusals one at a time, lifting each obstacle before the next call, and ends
// with a delete that succeeds. The empty answer means success; otherwise the text is the reason
// for refusing.
TEST_F(MoneyCardTest, DeletingAPaymentAsksForTheRightAndTheDateLimitAndTakesItsJoins) {
    RegisterMoneyCardRights();
    TAccessRightInfo info;
    ASSERT_TRUE(FindAccessRight(S("MONEYS:CHECKPAY"), info));
    EXPECT_EQ(info.Caption, S("Сверка соответствия выплат и услуг/товаров"));
    Exec(S("insert into orgs (id, name) values (5003, 'Клиент')"));
    Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, summary) values (5401, 5003, '2026-03-01', 700)"));
    Exec(S("insert into in_payments (id, id_orgs, date_doc, summary) values (5402, 5003, '2026-03-05', 700)"));
    Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (5402, 5401, 700)"));
    // The kind alone is enough for this refusal: 300 is not a payment, although the id belongs to
    // an existing contract.
    EXPECT_EQ(DeleteMoneyCardPayment(St(), 300, 5401), S("Удалить можно только документы оплаты"));
    // The replacement check denies just the one key, so the refusal that follows can be traced to
    // MONEYS:PAY.
    SetAccessRightCheck([](const QString& K) { return K != QLatin1String("MONEYS:PAY"); });
    EXPECT_EQ(DeleteMoneyCardPayment(St(), 200, 5402), S("Нет прав на удаление оплат по контрагенту"));
    SetAccessRightCheck([](const QString&) { return true; });
    // The limit lies five days after the payment's date, so the payment falls in the closed period
    // even though all rights are now granted. Only the beginning of the message is compared, since
    // more text may follow it.
    dm->Ini()->SetMinDateDocsEdit(QDateToDateTime(QDate(2026, 3, 10)));
    EXPECT_TRUE(DeleteMoneyCardPayment(St(), 200, 5402).startsWith(S("Действует ограничение на редактирование документов")));
    // Confirms that the refused calls left the payment in place and did not merely report an
    // error.
    EXPECT_EQ(Row(S("select count(*) from in_payments where id = 5402")), S("1"));
    // Zero lifts the limit, so the same call with the same arguments now goes through.
    dm->Ini()->SetMinDateDocsEdit(0);
    EXPECT_EQ(DeleteMoneyCardPayment(St(), 200, 5402), QString());
    EXPECT_EQ(Row(S("select count(*) from in_payments where id = 5402")), S("0"));
    // The join that tied the payment to the contract has to go with it, otherwise the contract
    // would still count as paid by a payment that is gone.
    EXPECT_EQ(Row(S("select count(*) from in_payment_joins where id_in_payments = 5402")), S("0"));
}
