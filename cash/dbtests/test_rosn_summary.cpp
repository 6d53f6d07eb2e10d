// The till's takings on a seeded day of the demo shop: receipts before and
// after noon, a return linked to a sold row, a cash payment; the statement
// run on the server, its totals, and a hand-written aggregate by isql-fb.
#include "cash/RosnSummary.h"
#include "cash/dbtests/CashTestShop.h"
#include "core/ClientDataSet.h"
#include "db/FbQueryDataSet.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Seeds one shop day in the test database and checks the summary query built for it against
// figures that can be worked out by hand. The suite setup inserts two receipts, one return and one
// payment, and the tests share these rows. Each test takes day() as its starting options, switches
// on details, parts or filters, builds the SQL with BuildRosnSummaryQuery and compares the rows
// that come back. The basic figures are 250 cash and 120 by card, less 100 returned, plus a
// payment of 33 that shows up when payments are asked for. The contract dates and the date typed
// into the isql text are chosen around this day, so they have to move with it.
const TDateTime kDay = EncodeDate(2020, 3, 2);

// The seeding is done once for the suite, not per test, so the expected figures hold only while a
// test leaves the day's documents as it found them. A test that adds rows affecting the summary
// has to delete them again, as the contract test does.
class RosnSummaryTest : public CashShopTest {
protected:
    // Order matters here: the base class comes first because DB() is used straight after it, and
    // storage and the reason ids must be set before receipt() and the inserts that bind them.
    static void SetUpTestSuite()
    {
        CashShopTest::SetUpTestSuite();
        ini = new TMyDBIniFile(DB());
        storage = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'ST1'")));
        // Looks a payment reason up by its code, so the tests depend on the codes in the demo data
        // and not on generated ids.
        const auto reason = [](const char* c) {
            return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from doc_reasons where code = :c"), {{QStringLiteral("c"), QString::fromLatin1(c)}}));
        };
        cash = reason("CASH");
        card = reason("CASHCARD");
        ret = reason("CASHRET");
        // Two batches of the shop.
        batch1 = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select min(id) from in_invoices_rows")));
        // Taking the next higher id guarantees a batch different from the first, which lets the
        // contract test put one batch under a contract and leave the other out.
        batch2 = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select min(id) from in_invoices_rows where id > :id"), {{QStringLiteral("id"), Variant(batch1)}}));
        // 11:59 cash receipt of 2 rows, 12:00 card receipt of 1 row, a return at 15:00 of one unit of the first row.
        const int64_t r1 = receipt(cash, "11:59:00", {{batch1, 2, 100.0}, {batch2, 1, 50.0}});
        // Noon exactly is the boundary case: together with the 11:59 receipt it pins down that
        // 12:00 already counts as after noon.
        receipt(card, "12:00:00", {{batch2, 3, 40.0}});
        // The lowest row id of the first receipt is taken as its first row, the one from batch1
        // with 2 units at 100, since receipt() inserts rows in list order.
        const int64_t sold = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select min(id) from out_invoices_rows where id_out_invoices = :d"), {{QStringLiteral("d"), Variant(r1)}}));
        // The parameter s is used twice, so the shop is both the storage and the organisation of
        // the return.
        const int64_t doc = LkInt64(LkExec(DB(), nullptr,
                                           QStringLiteral("insert into in_invoices (doc_status, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs) "
                                                          "values (1, :d, '15:00:00', :s, :r, :s) returning id"),
                                           {{QStringLiteral("d"), Variant::FromDateTime(kDay)}, {QStringLiteral("s"), Variant(storage)}, {QStringLiteral("r"), Variant(ret)}}));
        // The goods id is copied from the sold row, so the return is for the same goods. One unit
        // at 100 matches the sale price and gives the 100 expected as SUMMARY_VOZ.
        const int64_t row = LkInt64(LkExec(DB(), nullptr,
                                           QStringLiteral("insert into in_invoices_rows (id_in_invoices, id_goods, quantity, price, summary_price, price_out, summary_price_out) "
                                                          "select :doc, id_goods, 1, 100, 100, 100, 100 from out_invoices_rows where id = :o returning id"),
                                           {{QStringLiteral("doc"), Variant(doc)}, {QStringLiteral("o"), Variant(sold)}}));
        // This link ties the return row to the sold row. The isql aggregate counts a return row
        // only if such a link exists, so without it the hand-written figure would lose the 100.
        LkExec(DB(), nullptr, QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (:r, :o)"),
               {{QStringLiteral("r"), Variant(row)}, {QStringLiteral("o"), Variant(sold)}});
        // The payment carries the cash reason, so it is expected under the same payment name as
        // the cash receipt but in its own summary type. At 10:00 it also stays out of the
        // after-noon sums.
        LkExec(DB(), nullptr,
               QStringLiteral("insert into in_payments (type_doc, date_doc, time_doc, summary, id_storage, id_doc_reasons) values (0, :d, '10:00:00', 33, :s, :r)"),
               {{QStringLiteral("d"), Variant::FromDateTime(kDay)}, {QStringLiteral("s"), Variant(storage)}, {QStringLiteral("r"), Variant(cash)}});
    }
    static void TearDownTestSuite()
    {
        // The settings object was built on DB(), so it goes before the base class tears the
        // database down.
        delete ini;
        ini = nullptr;
        CashShopTest::TearDownTestSuite();
    }
    struct Row {
        int64_t Batch;
        int Quantity;
        double Price;
    };
    // Writes a receipt in three steps: the header with doc_status 0, then its rows, then the
    // switch to doc_status 1. The status changes last, so the document already has its rows when
    // it does. Returns the new document's id.
    static int64_t receipt(int64_t Reason, const char* Time, std::initializer_list<Row> Rows)
    {
        const int64_t doc = LkInt64(LkExec(DB(), nullptr,
                                           QStringLiteral("insert into out_invoices (date_doc, time_doc, id_storage, id_doc_reasons, doc_status) "
                                                          "values (:d, :t, :s, :r, 0) returning id"),
                                           {{QStringLiteral("d"), Variant::FromDateTime(kDay)},
                                            {QStringLiteral("t"), QString::fromLatin1(Time)},
                                            {QStringLiteral("s"), Variant(storage)},
                                            {QStringLiteral("r"), Variant(Reason)}}));
        // Goods and nds come from the batch through an insert from select, so a batch id that does
        // not exist would add no row at all. The row sum is computed in SQL: 2 units at 100 give
        // 200.
        for (const Row& r : Rows)
            LkExec(DB(), nullptr,
                   QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, price, summary_price, nds) "
                                  "select :d, id, id_goods, :q, :p, :q * :p, nds_out from in_invoices_rows where id = :b"),
                   {{QStringLiteral("d"), Variant(doc)}, {QStringLiteral("b"), Variant(r.Batch)}, {QStringLiteral("q"), r.Quantity},
                    {QStringLiteral("p"), r.Price}});
        LkExec(DB(), nullptr, QStringLiteral("update out_invoices set doc_status = 1 where id = :d"), {{QStringLiteral("d"), Variant(doc)}});
        return doc;
    }
    // Both ends of the period are the same date, so the period is inclusive of its last day.
    // Reasons is left empty, which means no filter: the tests that use these options unchanged get
    // both the cash and the card receipt.
    static TRosnSummaryOptions day()
    {
        TRosnSummaryOptions o;
        o.MinDate = Variant::FromDateTime(kDay);
        o.MaxDate = Variant::FromDateTime(kDay);
        RosnPaymentReasons(ini, o);
        return o;
    }
    // Runs the built statement directly, copying its named parameters into the list form that
    // LkRows takes. Values are passed as parameters and not pasted into the SQL.
    static std::vector<TLkRow> run(const TRosnSummaryOptions& O)
    {
        const TRosnSummaryQuery q = BuildRosnSummaryQuery(O);
        TLkParams p;
        for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it)
            p.push_back({it.key(), it.value()});
        return LkRows(DB(), nullptr, q.SQL, p);
    }
    static inline TMyDBIniFile* ini = nullptr;
    static inline int64_t storage = 0, cash = 0, card = 0, ret = 0, batch1 = 0, batch2 = 0;
};

// With no detail switched on, the whole day must fold into one row. The receipts give 200 + 50 +
// 120 = 370 over 2 documents and 3 rows, hence averages of 185 and 1.5. Payments are not
// requested, so the 33 must not appear.
TEST_F(RosnSummaryTest, NoDetailGivesOneGoodsRowWithReceiptsReturnsAndAfterNoon)
{
    TRosnSummaryOptions o = day();
    o.CallSummPM = true;
    const std::vector<TLkRow> rows = run(o);
    ASSERT_EQ(rows.size(), 1u);
    const TLkRow& r = rows.front();
    EXPECT_EQ(r["SUMMARY_TYPE_NAME"].ToString(), "Товары");
    EXPECT_EQ(r["COUNT_DOCS"].ToInt64(), 2);
    EXPECT_EQ(r["COUNT_ROWS"].ToInt64(), 3);
    EXPECT_DOUBLE_EQ(r["SUMMARY"].ToDouble(), 370.0);
    EXPECT_DOUBLE_EQ(r["AVG_SUMMARY"].ToDouble(), 185.0);
    EXPECT_DOUBLE_EQ(r["AVG_COUNT_ROWS"].ToDouble(), 1.5);
    EXPECT_EQ(r["COUNT_DOCS_VOZ"].ToInt64(), 1);
    EXPECT_DOUBLE_EQ(r["SUMMARY_VOZ"].ToDouble(), 100.0);
    EXPECT_DOUBLE_EQ(r["SUMMARY_ITOG"].ToDouble(), 270.0);
    // 11:59 is before noon, 12:00 after; the 15:00 return after.
    EXPECT_EQ(r["COUNT_DOCS_PM"].ToInt64(), 1);
    // The 12:00 receipt alone makes 120, and the 15:00 return takes off 100, leaving 20 as the
    // after-noon result.
    EXPECT_DOUBLE_EQ(r["SUMMARY_PM"].ToDouble(), 120.0);
    EXPECT_DOUBLE_EQ(r["SUMMARY_VOZ_PM"].ToDouble(), 100.0);
    EXPECT_DOUBLE_EQ(r["SUMMARY_ITOG_PM"].ToDouble(), 20.0);
    EXPECT_EQ(r["DAYS_COUNT"].ToInt64(), 1);
    // The return is valued at the retail price of the sold batch.
    const double out = LkDouble(LkValue(DB(), nullptr, QStringLiteral("select price_out from in_invoices_rows where id = :b"), {{QStringLiteral("b"), Variant(batch1)}}));
    // One unit was returned, so the sum at retail equals the batch's price_out itself, independent
    // of the 100 it was sold and returned for.
    EXPECT_NEAR(r["SUMMARY_VOZ_OUT"].ToDouble(), out, 0.0001);
}

TEST_F(RosnSummaryTest, DetailsFiltersAndPayments)
{
    {
        SCOPED_TRACE("payment kinds and payments with box");
        TRosnSummaryOptions o = day();
        o.DetailPayment = true;
        o.DetailNNBox = true;
        o.CallPayments = true;
        // Sums are gathered per type and payment name because the box detail may split a group
        // into several rows. A group that is missing reads as 0 from the map and fails the
        // comparison.
        std::map<QString, double> by;
        for (const TLkRow& r : run(o)) {
            by[r["SUMMARY_TYPE_NAME"].ToString() + "/" + LkStr(r["PAYMENT_NAME"])] += LkDouble(r["SUMMARY"]) - LkDouble(r["SUMMARY_VOZ"]);
            if (r["SUMMARY_TYPE"].ToInt() == 1)
                EXPECT_TRUE(r["BOX"].IsNull());
        }
        // The return has a reason of its own, CASHRET, yet must land in the cash group: 250 - 100
        // = 150.
        EXPECT_DOUBLE_EQ(by["Товары/Наличный расчет"], 250.0 - 100.0);
        EXPECT_DOUBLE_EQ(by["Товары/Платежные карты"], 120.0);
        EXPECT_DOUBLE_EQ(by["Выплаты/Наличный расчет"], 33.0);
    }
    {
        SCOPED_TRACE("a ticked reason keeps only its receipts");
        TRosnSummaryOptions o = day();
        std::vector<bool> ticked(RosnReasonBoxes().size(), false);
        // Boxes are addressed by their position in RosnReasonBoxes(), so reordering that list
        // would change what these tests tick.
        ticked[2] = true;  // "Кр"
        QStringList missing;
        o.Reasons = RosnTickedReasons(ini, ticked, missing);
        EXPECT_TRUE(missing.isEmpty());
        const std::vector<TLkRow> rows = run(o);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(rows.front()["SUMMARY"].ToDouble(), 120.0);
        EXPECT_EQ(rows.front()["COUNT_DOCS"].ToInt64(), 1);
    }
    {
        SCOPED_TRACE("ticked boxes without a setting are named and left out");
        std::vector<bool> ticked(RosnReasonBoxes().size(), false);
        ticked[3] = true;   // "Се"
        ticked[20] = true;  // "Ст."
        QStringList missing;
        // Both ticked boxes lack a reason, so the filter list comes back empty, and missing holds
        // their captions in box order.
        EXPECT_TRUE(RosnTickedReasons(ini, ticked, missing).empty());
        EXPECT_EQ(missing, QStringList({"Се", "Ст."}));
    }
    {
        SCOPED_TRACE("dates, hours and users");
        TRosnSummaryOptions o = day();
        // Splitting the day by several details may change the number of rows but not the sum: the
        // parts must still add up to 270, with nothing lost or counted twice.
        o.DetailDates = o.DetailHours = o.DetailUsers = o.DetailStorages = o.DetailReasons = true;
        o.CallSummContracts = true;
        double total = 0;
        for (const TLkRow& r : run(o)) {
            total += LkDouble(r["SUMMARY_ITOG"]);
            EXPECT_EQ(r["ID_STORAGE"].ToInt64(), storage);
            EXPECT_FALSE(LkStr(r["NAME_DOC_REASONS"]).isEmpty());
        }
        EXPECT_DOUBLE_EQ(total, 270.0);
    }
    {
        SCOPED_TRACE("every detail and part at once");
        TRosnSummaryOptions o = day();
        o.DetailDates = o.DetailHours = o.DetailUsers = o.DetailStorages = o.DetailReasons = o.DetailPayment =
            o.DetailCashSerialNumber = o.DetailCashSession = o.DetailNNBox = o.DetailCashSection = true;
        o.CallSummPM = o.CallSummContracts = o.CallPayments = true;
        double total = 0, pm = 0;
        for (const TLkRow& r : run(o)) {
            total += LkDouble(r["SUMMARY_ITOG"]);
            pm += LkDouble(r["SUMMARY_ITOG_PM"]);
        }
        // The payment is added to the takings here, 270 + 33 = 303, while the after-noon sum stays
        // at 20 because the payment was made at 10:00.
        EXPECT_DOUBLE_EQ(total, 270.0 + 33.0);
        EXPECT_DOUBLE_EQ(pm, 20.0);
    }
    {
        SCOPED_TRACE("a period with returns only");
        TRosnSummaryOptions o = day();
        // From 14:00 on only the 15:00 return is left. SUMMARY is then null, but the average must
        // be 0 despite zero receipts, and the net sum must treat the missing receipts as nothing
        // and give -100.
        o.MinTime = Variant::FromDateTime(EncodeTime(14, 0, 0, 0));
        const std::vector<TLkRow> rows = run(o);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows.front()["SUMMARY"].IsNull());
        EXPECT_EQ(rows.front()["COUNT_DOCS"].ToInt64(), 0);
        EXPECT_DOUBLE_EQ(rows.front()["AVG_SUMMARY"].ToDouble(), 0.0);
        EXPECT_DOUBLE_EQ(rows.front()["SUMMARY_ITOG"].ToDouble(), -100.0);
    }
}

// A sold row counts towards the contract sums when its goods and its barcode are both listed under
// a contract in force on the day. The blocks build on one another: contracts added in one stay in
// the database for the next, so their order matters.
TEST_F(RosnSummaryTest, ContractSumsTakeRowsOfGoodsUnderAContractInForce)
{
    const auto value = [](const char* Sql, TLkParams P = {}) { return LkValue(DB(), nullptr, QString::fromUtf8(Sql), P); };
    const auto batchParam = [](int64_t B) { return TLkParams{{QStringLiteral("b"), Variant(B)}}; };
    const int64_t goods1 = LkInt64(value("select id_goods from in_invoices_rows where id = :b", batchParam(batch1)));
    const int64_t goods2 = LkInt64(value("select id_goods from in_invoices_rows where id = :b", batchParam(batch2)));
    // The two batches get different known barcodes on their cards, so a contract line can match on
    // goods and still fail on barcode.
    LkExec(DB(), nullptr, QStringLiteral("update cards set barcode = '4600000000011' where id = (select id_cards from in_invoices_rows where id = :b)"), batchParam(batch1));
    LkExec(DB(), nullptr, QStringLiteral("update cards set barcode = '4600000000028' where id = (select id_cards from in_invoices_rows where id = :b)"), batchParam(batch2));
    const int64_t supplier = LkInt64(value("select id from orgs where code = 'SUP1'"));
    std::vector<int64_t> contracts;
    // A contract from Start to End, running out Days after its start, with its goods and barcodes.
    const auto contract = [&](const char* Start, const char* End, Variant Days, double Bonus, std::initializer_list<std::pair<int64_t, const char*>> Listed) {
        const auto date = [](const char* d) { return d ? Variant(QString::fromLatin1(d)) : Variant(); };
        const int64_t k = LkInt64(LkExec(DB(), nullptr,
                                         QStringLiteral("insert into in_orgs_contracts (id_orgs, date_doc, date_start, date_end, days_end, bonus_percent) "
                                                        "values (:o, '2020-01-01', cast(:s as date), cast(:e as date), :n, :b) returning id"),
                                         {{QStringLiteral("o"), Variant(supplier)}, {QStringLiteral("s"), date(Start)}, {QStringLiteral("e"), date(End)},
                                          {QStringLiteral("n"), Days}, {QStringLiteral("b"), Bonus}}));
        for (const auto& [g, barcode] : Listed)
            LkExec(DB(), nullptr, QStringLiteral("insert into in_orgs_spec (id_in_orgs_contracts, id_goods, barcode) values (:k, :g, :c)"),
                   {{QStringLiteral("k"), Variant(k)}, {QStringLiteral("g"), Variant(g)}, {QStringLiteral("c"), QString::fromLatin1(barcode)}});
        contracts.push_back(k);
    };
    struct Expect {
        double Summary, Quantity, Bonus, SummaryPM;
    };
    // Runs the query twice, first as one total per type and then by hour, and compares sums over
    // the rows, so the check does not depend on how many rows the grouping gives.
    const auto check = [&](const Expect& E) {
        TRosnSummaryOptions o = day();
        o.CallSummContracts = true;
        o.CallPayments = true;
        double sum = 0, qnt = 0, bonus = 0;
        const std::vector<TLkRow> all = run(o);
        for (const TLkRow& r : all) {
            sum += LkDouble(r["SUMMARY_CONTRACTS"]);
            qnt += LkDouble(r["QNT_CONTRACTS"]);
            bonus += LkDouble(r["SUMMARY_CONTRACTS_BONUS"]);
        }
        EXPECT_DOUBLE_EQ(sum, E.Summary);
        EXPECT_DOUBLE_EQ(qnt, E.Quantity);
        EXPECT_DOUBLE_EQ(bonus, E.Bonus);
        // The receipts' own figures do not move with the contracts.
        double receipts = 0;
        int64_t docs = 0;
        for (const TLkRow& r : all) {
            receipts += LkDouble(r["SUMMARY_ITOG"]);
            docs += r["COUNT_DOCS"].ToInt64();
        }
        EXPECT_DOUBLE_EQ(receipts, 270.0 + 33.0);
        // Two receipts and the one payment: the payment's row counts its document as well.
        EXPECT_EQ(docs, 3);
        // By hour: the 12:00 receipt's part.
        o.DetailHours = o.DetailNNBox = true;
        double pm = 0;
        for (const TLkRow& r : run(o))
            if (!r["DT_HOUR"].IsNull() && r["DT_HOUR"].ToInt() == 12)
                pm += LkDouble(r["SUMMARY_CONTRACTS"]);
        EXPECT_DOUBLE_EQ(pm, E.SummaryPM);
    };
    {
        SCOPED_TRACE("no contracts");
        check({0, 0, 0, 0});
    }
    {
        SCOPED_TRACE("one contract in force, its goods listed twice; others not in force or of another barcode");
        contract("2020-01-01", nullptr, Variant(), 10, {{goods1, "4600000000011"}, {goods1, "4600000000011"}});
        contract("2020-03-03", nullptr, Variant(), 1, {{goods2, "4600000000028"}});       // not begun
        contract(nullptr, "2020-03-01", Variant(), 1, {{goods2, "4600000000028"}});       // ended
        // Five days from 28 February 2020 end on 4 March, because of the leap day, so on 2 March
        // this contract does not count yet.
        contract("2020-02-28", "2020-12-31", Variant(5), 1, {{goods2, "4600000000028"}});  // its days not run yet
        contract(nullptr, nullptr, Variant(), 1, {{goods2, "4600000000011"}, {goods1, "4600000000028"}});  // other barcodes
        // Batch1 sold 2 units for 200, and 10 percent of that is 20. The double listing must not
        // double it, and the later return of one unit is not taken off. The 12:00 receipt holds
        // only batch2, hence 0 for that hour.
        check({200, 2, 20, 0});
    }
    {
        SCOPED_TRACE("a contract whose days have run, on the day it ends");
        // Five days from 20 February end on 25 February, so the contract is in force, and its end
        // date still counts as a day in force.
        contract("2020-02-20", "2020-03-02", Variant(5), 50, {{goods2, "4600000000028"}});
        // Batch2 adds 50 + 120 = 170 over 1 + 3 = 4 units, with a bonus of 85, on top of the first
        // contract's 200, 2 and 20.
        check({370, 6, 20 + 85, 120});
    }
    {
        SCOPED_TRACE("the reason filter keeps only its receipts' contract rows");
        TRosnSummaryOptions o = day();
        o.CallSummContracts = true;
        o.Reasons = {card};
        const std::vector<TLkRow> rows = run(o);
        ASSERT_EQ(rows.size(), 1u);
        // Only the card receipt passes the filter, so batch2's 50 from the cash receipt drops out
        // although its goods are under a contract.
        EXPECT_DOUBLE_EQ(LkDouble(rows.front()["SUMMARY_CONTRACTS"]), 120.0);
        EXPECT_DOUBLE_EQ(LkDouble(rows.front()["QNT_CONTRACTS"]), 3.0);
    }
    // The database is shared by the suite, so the contracts are removed again. The goods lines go
    // first, as they refer to the contract by id.
    for (int64_t k : contracts) {
        LkExec(DB(), nullptr, QStringLiteral("delete from in_orgs_spec where id_in_orgs_contracts = :k"), {{QStringLiteral("k"), Variant(k)}});
        LkExec(DB(), nullptr, QStringLiteral("delete from in_orgs_contracts where id = :k"), {{QStringLiteral("k"), Variant(k)}});
    }
}

// Checks the totals twice: against the known figures, then against SQL that shares nothing with
// the query builder, so an error in the builder cannot hide in both.
TEST_F(RosnSummaryTest, TotalsMatchAHandWrittenAggregateByIsql)
{
    TRosnSummaryOptions o = day();
    o.DetailDates = o.DetailUsers = true;
    const TRosnSummaryQuery q = BuildRosnSummaryQuery(o);
    TFbQueryDataSet result(DB());
    result.SQL = q.SQL;
    for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it)
        result.SetParam(it.key(), it.value());
    result.Open();
    // The dates and users details may spread the day over several rows, and the totals have to add
    // them up again. They are kept in t, which remains usable after the data set is closed.
    const TRosnSummaryTotals t = RosnSummaryTotals(result);
    EXPECT_DOUBLE_EQ(t.Summary, 370.0);
    EXPECT_DOUBLE_EQ(t.SummaryVoz, 100.0);
    EXPECT_EQ(t.CountDocs, 2);
    EXPECT_EQ(t.CountRows, 3);

    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    // Without the tool, or with TestServer enabled, the test ends here as passed, with the checks
    // above already made.
    if (isql.isEmpty() || TestServer::Enabled())
        return;
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("q.sql")));
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    // List mode prints each column as a name and value on its own line, the form the value lambda
    // below looks for. The unquoted aliases come back in upper case.
    sql.write("set list on;\n"
              "select (select sum(r.summary_price) from out_invoices a join doc_reasons o on o.id = a.id_doc_reasons "
              "join out_invoices_rows r on r.id_out_invoices = a.id where o.is_cash_reason = 1 and a.date_doc = '2020-03-02') as receipts, "
              "(select sum(r.summary_price) from in_invoices a join doc_reasons o on o.id = a.id_doc_reasons "
              "join in_invoices_rows r on r.id_in_invoices = a.id where o.is_cash_reason = 1 and a.date_doc = '2020-03-02' "
              "and exists (select 1 from in_invoices_rows_join j where j.id_in_invoices_rows = r.id)) as returns_ "
              "from rdb$database;\n");
    sql.close();
    // isql opens the same database by its path, so the data set, the idle attachments and the main
    // connection are closed first, in that order.
    result.Close();
    CloseIdleAttachments();
    DB()->Close();
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), sql.fileName(), Database()->Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Reopened at once because the fixture's connection is shared with the other tests and the
    // suite teardown.
    DB()->Open();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The multiline flag lets ^ match at any line of the output. A column that is not found gives
    // -1, which cannot equal the expected 370 or 100, so a failed isql run shows as a mismatch.
    const auto value = [&out](const char* col) {
        const auto m = QRegularExpression(QStringLiteral("(?m)^%1\\s+(.*)$").arg(QLatin1String(col))).match(out);
        return m.hasMatch() ? m.captured(1).trimmed().toDouble() : -1.0;
    };
    EXPECT_DOUBLE_EQ(value("RECEIPTS"), t.Summary) << out.toStdString();
    EXPECT_DOUBLE_EQ(value("RETURNS_"), t.SummaryVoz) << out.toStdString();
    EXPECT_DOUBLE_EQ(value("RECEIPTS") - value("RETURNS_"), t.Summary - t.SummaryVoz);
}

}  // namespace
