// The price from a contract's goods list on embedded Firebird, on
// the buyers' and the suppliers' side alike: each step of the lookup by
// contract, the walk over an organisation's current contracts, the answers
// given without a query, and the script functions.
#include "club/ClubScripts.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/DateTime.h"
#include "db/DatabaseVersion.h"
#include "db/SchemaScripts.h"
#include "datamodule/Statements.h"
#include "docs_common/ContractPrices.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"

#include <gtest/gtest.h>

namespace {

// The bool parameter picks the side: false works on the out_ tables of the buyers, true on the in_
// tables of the suppliers. SQL text and calls take it from GetParam() or Side(), so a new test
// written with these helpers covers both sides without further work.
class ContractPriceTest : public ClubDbTest, public ::testing::WithParamInterface<bool> {
public:
    static void SetUpTestSuite() {
        // This static function hides the base one, so the base setup has to be called by name, and
        // before the inserts that need its database.
        ClubDbTest::SetUpTestSuite();
        // Producer ids are 9100 plus a small number, 9101 for producer 1. Line() and ByContract()
        // add the same 9100, so tests can speak of producers by the small number.
        for (int p : {1, 2, 3, 4, 6, 8, 9})
            Exec(QStringLiteral("insert into producers (id, name) values (%1, 'Завод %1')").arg(9100 + p));
    }

protected:
    TStatements& St() { return dm->Statements(); }
    QString Side() const { return GetParam() ? QStringLiteral("in") : QStringLiteral("out"); }
    // The counter is static, so it goes on across tests and across both parameter runs. The first
    // organisation is 9201 and no id is handed out twice in one process, which keeps contracts of
    // one test out of another's walk.
    int64_t Org() {
        static int64_t next = 9200;
        ++next;
        St().ExecSQL(QStringLiteral("insert into orgs (id, name) values (:id, 'Покупатель')"), {Variant(next)});
        return next;
    }
    // An empty End and a zero Days are stored as null, so a contract given neither has no end at
    // all. The new id comes back through the returning clause.
    int64_t Contract(int64_t IdOrgs, const QString& Date, const QString& End = QString(), int Days = 0) {
        return St()
            .ExecSQL(QStringLiteral("insert into %1_orgs_contracts (id_orgs, date_doc, date_end, days_end) values (:o, :d, :e, :n) "
                                    "returning id")
                         .arg(Side()),
                     {Variant(IdOrgs), Variant(Date), End.isEmpty() ? Variant::Null() : Variant(End),
                      Days ? Variant(Days) : Variant::Null()})
            .ToInt64();
    }
    // A line: 0 and "" stand for a null column.
    int64_t Line(int64_t Contract, int64_t Goods, int64_t Producer, const QString& Barcode, double Price) {
        // One arg() call replaces both places of %1, the table name and its contract column. A
        // Producer of 0 has to become null before 9100 is added, or the line would name producer
        // 9100.
        return St()
            .ExecSQL(QStringLiteral("insert into %1_orgs_spec (id_%1_orgs_contracts, id_goods, id_producers, barcode, price) "
                                    "values (:c, :g, :p, :b, :price) returning id")
                         .arg(Side()),
                     {Variant(Contract), Goods ? Variant(Goods) : Variant::Null(), Producer ? Variant(9100 + Producer) : Variant::Null(),
                      Barcode.isEmpty() ? Variant::Null() : Variant(Barcode), Variant(Currency::FromDouble(Price))})
            .ToInt64();
    }
    // A producer of 0 stays 0 here, meaning "not asked", while 2 becomes 9102. This must stay in
    // line with the numbering in Line().
    TContractPrice ByContract(int64_t C, int64_t G, int64_t P, const QString& B) {
        return GetPriceFromSpecByContract(St(), GetParam(), C, G, P ? 9100 + P : 0, B);
    }
};

TEST_P(ContractPriceTest, EachStepOfTheLookupByContract) {
    // All seven lines sit in one contract and differ in which of goods, producer and barcode are
    // null. Whichever line is returned therefore tells which step of the lookup answered.
    const int64_t c = Contract(Org(), QStringLiteral("2026-01-01"));
    const int64_t exact = Line(c, 501, 1, QStringLiteral("B1"), 11);
    const int64_t noGoods = Line(c, 0, 2, QStringLiteral("B2"), 12);
    const int64_t noProducer = Line(c, 503, 0, QStringLiteral("B3"), 13);
    const int64_t noBarcode = Line(c, 504, 4, QString(), 14);
    const int64_t goodsOnly = Line(c, 505, 0, QString(), 15);
    const int64_t producerOnly = Line(c, 0, 6, QString(), 16);
    const int64_t barcodeOnly = Line(c, 0, 0, QStringLiteral("B7"), 17);
    // An expected id of 0 means that no line may be found.
    struct Case {
        const char* name;
        int64_t goods, producer;
        const char* barcode;
        int64_t expected;
    };
    // A null column in a line accepts any asked value, but a filled one must agree. Asking 999, 2,
    // "B2" finds noGoods, whose goods are null. Asking 501, 1, "XX" finds nothing, because the
    // only line for goods 501 holds barcode B1. The number that opens a name is the step the case
    // is aimed at.
    const Case cases[] = {
        {"2: all three exact", 501, 1, "B1", exact},
        {"2: a different barcode matches no line", 501, 1, "XX", 0},
        {"3: any goods with the line's producer and barcode", 999, 2, "B2", noGoods},
        {"4: any producer with the line's goods and barcode", 503, 9, "B3", noProducer},
        {"5: any barcode with the line's goods and producer", 504, 4, "ZZ", noBarcode},
        {"6: goods alone when all three are asked", 505, 9, "ZZ", goodsOnly},
        {"6: producer alone when all three are asked", 999, 6, "ZZ", producerOnly},
        {"6: barcode alone when all three are asked", 999, 9, "B7", barcodeOnly},
        {"2: goods only asked finds the goods-only line", 505, 0, "", goodsOnly},
        {"2: producer only asked finds the producer-only line", 0, 6, "", producerOnly},
        {"2: barcode only asked finds the barcode-only line", 0, 0, "B7", barcodeOnly},
        {"4: goods and producer asked, the goods-only line", 505, 9, "", goodsOnly},
        {"7: nothing matches", 999, 9, "ZZ", 0},
    };
    for (const Case& k : cases) {
        // An empty barcode in the table becomes an empty string and so counts as not asked, like a
        // 0 for goods or producer.
        const TContractPrice r = ByContract(c, k.goods, k.producer, QString::fromLatin1(k.barcode));
        EXPECT_EQ(r.ID, k.expected) << k.name;
        // The lines are priced from 11 to 17, so a price above zero is a fair sign that the found
        // line's price came along with its id.
        if (k.expected) EXPECT_GT(r.Price, Currency()) << k.name;
        else EXPECT_EQ(r.Price, Currency()) << k.name;
    }
    // One price is compared in full, to show that it belongs to the line found and not merely to
    // some line with a price.
    EXPECT_EQ(ByContract(c, 501, 1, QStringLiteral("B1")).Price, Currency::FromInt(11));
    // A line written with goods 0 by an older editor is not a producer-only line.
    const int64_t c2 = Contract(Org(), QStringLiteral("2026-01-01"));
    // Line() would turn goods 0 into null, so this row is written with direct SQL to keep a real 0
    // in the column.
    St().ExecSQL(QStringLiteral("insert into %1_orgs_spec (id_%1_orgs_contracts, id_goods, id_producers, price) values (:c, 0, 9108, 5)")
                     .arg(Side()),
                 {Variant(c2)});
    // Producer 8 does match the row, yet the stored 0 is a value and not a null, so the line is
    // passed over.
    EXPECT_EQ(ByContract(c2, 0, 8, QString()).ID, 0);
}

TEST_P(ContractPriceTest, NoContractOrNoKeyAnswersZeroWithoutAQuery) {
    // The statements object works on a closed connection, so an answer that needed SQL could not
    // be had from it. The zero results below thus show that the functions return before querying.
    auto closed = NewConnection();
    closed->Close();
    TStatements none(closed.get());
    // Three ways to have nothing to look for: no contract, a contract with neither goods, producer
    // nor barcode, and no organisation. Producer ids are given in full here, as the calls bypass
    // ByContract().
    for (const auto& r : {GetPriceFromSpecByContract(none, GetParam(), 0, 501, 9101, QStringLiteral("B1")),
                          GetPriceFromSpecByContract(none, GetParam(), 5, 0, 0, QString()),
                          GetPriceFromSpecByOrg(none, GetParam(), 0, 501, 9101, QStringLiteral("B1"), Date())}) {
        EXPECT_EQ(r.ID, 0);
        EXPECT_EQ(r.Price, Currency());
    }
}

TEST_P(ContractPriceTest, ByOrganisationTheNewestCurrentContractWithALine) {
    // The day is fixed and passed in, so the outcome does not depend on when the test runs.
    const TDateTime today = EncodeDate(2026, 6, 15);
    auto byOrg = [&](int64_t Org, int64_t Goods) { return GetPriceFromSpecByOrg(St(), GetParam(), Org, Goods, 0, QString(), today); };
    // Same date: the later computed end first; an expired contract never.
    const int64_t org = Org();
    // The five contracts below compete for the walk, which goes from the newest contract date to
    // the oldest and stops at the first contract that has a matching line.
    const int64_t shorter = Contract(org, QStringLiteral("2026-05-01"), QStringLiteral("2026-07-01"));
    const int64_t longer = Contract(org, QStringLiteral("2026-05-01"), QString(), 120);  // to 2026-08-28
    // It ended on 14 June, one day before the chosen today. By its date of 1 June it would come
    // ahead of the May contracts, so only its end keeps it out.
    const int64_t expired = Contract(org, QStringLiteral("2026-06-01"), QStringLiteral("2026-06-14"));
    // With neither an end date nor a number of days it is still current, though it is the oldest
    // and so comes last.
    const int64_t open = Contract(org, QStringLiteral("2025-01-01"));
    const int64_t future = Contract(org, QStringLiteral("2026-09-01"), QStringLiteral("2026-12-31"));
    // Goods 601 are in both contracts of 1 May. Their dates tie, and the one running 120 days
    // outlasts the one ending on 1 July, so line b must win.
    const int64_t a = Line(shorter, 601, 0, QString(), 1), b = Line(longer, 601, 0, QString(), 2);
    Line(expired, 602, 0, QString(), 3);
    const int64_t old = Line(open, 602, 0, QString(), 4);
    // Goods 603 are also in the open contract at price 6. The September contract has the newer
    // date, so its line is the one expected.
    const int64_t f = Line(future, 603, 0, QString(), 5);
    Line(open, 603, 0, QString(), 6);
    const int64_t zero = Line(longer, 604, 0, QString(), 0);
    Line(open, 604, 0, QString(), 7);
    EXPECT_EQ(byOrg(org, 601).ID, b);
    EXPECT_NE(byOrg(org, 601).ID, a);
    EXPECT_EQ(byOrg(org, 602).ID, old);   // the expired contract's line is skipped
    EXPECT_EQ(byOrg(org, 603).ID, f);     // a contract starting later counts as current
    const TContractPrice z = byOrg(org, 604);  // a line with price 0 still ends the walk
    EXPECT_EQ(z.ID, zero);
    EXPECT_EQ(z.Price, Currency());
    // No contract has goods 605, so the walk runs through all current contracts and ends with 0.
    EXPECT_EQ(byOrg(org, 605).ID, 0);
}

TEST_P(ContractPriceTest, ScriptFunctionsCallTheLookup) {
    const int64_t org = Org();
    const int64_t c = Contract(org, QStringLiteral("2026-01-01"));
    const int64_t line = Line(c, 701, 0, QString(), 42.5);
    // Script function names spell the side with a capital letter, so the lower-case Side() used
    // for table names does not serve here.
    const QString side = GetParam() ? QStringLiteral("In") : QStringLiteral("Out");
    TfsScript s;
    // The test owns the module, which is declared after the script it was made for and is
    // therefore destroyed before it.
    std::unique_ptr<TfsRTTIModule> prices(CreateContractPriceScriptModule(&s));
    AddCoreScriptModules(&s);
    QString out;
    s.OnWrite = [&](const QString& t) { out += t; };
    // The ByOrg functions take no date in a script, so the contract above has no end and stays
    // current on whatever day the test runs. The fifth call asks for neither goods, producer nor
    // barcode and must write 0.
    s.Lines = QStringLiteral("begin Write(Get%1PriceFromSpecByContract(%2, 701, 0, ''), ' ', Get%1PriceIDFromSpecByContract(%2, 701, 0, ''), "
                             "' ', Get%1PriceFromSpecByOrg(%3, 701, 0, ''), ' ', Get%1PriceIDFromSpecByOrg(%3, 701, 0, ''), ' ', "
                             "Get%1PriceFromSpecByOrg(%3, 0, 0, '')); end.")
                  .arg(side)
                  .arg(c)
                  .arg(org)
                  .split(u'\n');
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
    s.Execute();
    EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    // With line id 17, for example, the expected text is "42.5 17 42.5 17 0": price and id by
    // contract, price and id by organisation, then the empty request.
    EXPECT_EQ(out.replace(u',', u'.'), QStringLiteral("42.5 %1 42.5 %1 0").arg(line));  // the decimal separator of the settings
    int orvanta = 0;
    for (const TfsFunctionInfo& fn : s.Functions()) orvanta += fn.Category == QLatin1String("Orvanta");
    // Two sides times ByContract and ByOrg times price and id make 8. The module registers both
    // sides at once, so the count is the same for either parameter.
    EXPECT_EQ(orvanta, 8);
}

// The lambda gives the two runs readable names, Buyers for false and Suppliers for true, in place
// of bare indexes.
INSTANTIATE_TEST_SUITE_P(BothSides, ContractPriceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Suppliers" : "Buyers"; });

}  // namespace

namespace {
// This fixture has no side parameter, because the upgrade script changes the tables of both sides
// in one run.
class ContractLinesUpgradeTest : public ClubDbTest {};
}  // namespace

// Lines that an earlier editor wrote with goods 0 become producer-only and
// barcode-only lines that the lookup finds.
TEST_F(ContractLinesUpgradeTest, GoodsZeroBecomesNull) {
    TStatements& st = dm->Statements();
    st.ExecSQL(QStringLiteral("insert into orgs (id, name) values (9301, 'Больница')"));
    st.ExecSQL(QStringLiteral("insert into producers (id, name) values (9302, 'Завод')"));
    const int64_t out = st.ExecSQL(QStringLiteral("insert into out_orgs_contracts (id_orgs, date_doc) values (9301, '2026-01-01') returning id")).ToInt64();
    const int64_t in = st.ExecSQL(QStringLiteral("insert into in_orgs_contracts (id_orgs, date_doc) values (9301, '2026-01-01') returning id")).ToInt64();
    // Three rows are prepared: a buyers' line with only a producer, a suppliers' line with only a
    // barcode, both with goods 0, and a line with goods 77 that the script must leave alone.
    st.ExecSQL(QStringLiteral("insert into out_orgs_spec (id_out_orgs_contracts, id_goods, id_producers, price) values (:c, 0, 9302, 3)"), {Variant(out)});
    st.ExecSQL(QStringLiteral("insert into in_orgs_spec (id_in_orgs_contracts, id_goods, barcode, price) values (:c, 0, '460', 4)"), {Variant(in)});
    st.ExecSQL(QStringLiteral("insert into out_orgs_spec (id_out_orgs_contracts, id_goods, price) values (:c, 77, 5)"), {Variant(out)});
    // Checked before the upgrade, so that the later success can be put down to the script.
    EXPECT_EQ(GetPriceFromSpecByContract(st, false, out, 0, 9302, QString()).ID, 0);
    bool found = false;
    // Only the script of version 561 is picked from the built-in list and run. The flag makes a
    // missing script fail by itself instead of showing up as wrong prices.
    for (const TSchemaScript& s : BuiltInSchemaScripts())
        if (s.Version == 561) {
            found = true;
            ExecuteUpdate(s.Version, s.Text, dm.get());
        }
    ASSERT_TRUE(found);
    EXPECT_EQ(GetPriceFromSpecByContract(st, false, out, 0, 9302, QString()).Price, Currency::FromInt(3));
    EXPECT_EQ(GetPriceFromSpecByContract(st, true, in, 0, 0, QStringLiteral("460")).Price, Currency::FromInt(4));
    EXPECT_EQ(Row(QStringLiteral("select count(*) from out_orgs_spec where id_goods = 77")), QStringLiteral("1"));
    // Row() gives text, so the two counts are joined and not added: "0" and "0" make "00".
    EXPECT_EQ(Row(QStringLiteral("select count(*) from out_orgs_spec where id_goods = 0")) +
                  Row(QStringLiteral("select count(*) from in_orgs_spec where id_goods = 0")),
              QStringLiteral("00"));
}
