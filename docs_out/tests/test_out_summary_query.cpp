// The summary of sold goods: its grouped query built from the filters and
// detail boxes, and the ABC classes computed over its rows.
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "docs_out/OutSummaryABC.h"
#include "docs_out/OutSummaryGoodsQuery.h"
#include "goods/PricingRules.h"

#include <gtest/gtest.h>

namespace {
// The tests build the query with pricing rules over a default snapshot, so the expected SQL below
// holds for that state of the rules only.
TPricingRules rules() { return TPricingRules(TPricingSnapshot{}); }
QStringList linesBetween(const TOutSummaryGoodsSQL& Q, const QString& From, const QString& To)
{
    const int a = int(Q.Lines.indexOf(From)), b = int(Q.Lines.indexOf(To, a + 1));
    return Q.Lines.mid(a + 1, b - a - 1);
}
// Finds the first line that begins with "group by". Without one it returns an empty string, so the
// comparison fails with a readable difference. The result also serves linesBetween as the end
// marker of the where clause.
QString groupLine(const TOutSummaryGoodsSQL& Q)
{
    for (const QString& l : Q.Lines)
        if (l.startsWith(QStringLiteral("group by"))) return l;
    return {};
}
}  // namespace

// A default filter is the base case: one row per goods. The columns of the boxes that are off must
// still be in the result, as nulls cast to a type, so that the reader of the rows finds the same
// set of fields whichever boxes are set.
TEST(OutSummaryQuery, WithoutDetailGroupsPerGoodsWithTypedNullsAndAverages)
{
    TOutSummaryGoodsFilter F;
    const TOutSummaryGoodsSQL Q = BuildOutSummaryGoodsSQL(F, rules());
    const QString t = Q.Text();
    // The whole line is compared, so one stray group column fails the test.
    EXPECT_EQ(groupLine(Q), QStringLiteral("group by oir.ID_GOODS"));
    // The average price divides by nullif(QUANTITY_DBL,0): a group whose quantity totals 0 gets a
    // null price where a plain division would raise an error.
    for (const char* part :
         {"select cast(null as bigint) as IDPRIMARY", ",cast(null as bigint) as CNT_ID_GOODS",
          ",SUMMARY / nullif(QUANTITY_DBL,0) as PRICE",
          ",cast(null as bigint) as ID_STORAGE", ",cast(null as tname_null) as NAME_STORAGE",
          ",cast(null as varchar(300)) as OUT_CONTRACT_TEXT", ",cast(null as varchar(10)) as ABC_STORAGE",
          ",sum(oir.summary_price) as SUMMARY", "as goods_groups_code",
          ",cast(null as date) as MIN_DATE_PAY,cast(null as date) as MAX_DATE_PAY", "order by NAME_GOODS"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(part))) << part;
    // A join to the payments would repeat an outgoing row once per payment and inflate its sums,
    // so it must be absent outside payment mode.
    EXPECT_FALSE(t.contains(QStringLiteral("in_payment_joins")));
    EXPECT_FALSE(t.contains(QStringLiteral("left join goods on oir.id_goods")));  // no goods filter
    EXPECT_FALSE(t.contains(QStringLiteral("ii_f")));
    // One column of each price name only: the averages of the outer select.
    EXPECT_EQ(t.count(QStringLiteral(" as PRICE\n")), 1);
    // The newline in the searched text ends the column name. Without it the count for PRICE would
    // also take in PRICE_SUP and other names that begin the same way.
    EXPECT_EQ(t.count(QStringLiteral(" as PRICE_SUP\n")), 1);
    EXPECT_TRUE(Q.Params.isEmpty());
}

// Each box alone: the group columns it adds.
TEST(OutSummaryQuery, EachDetailBoxAddsItsGroupColumns)
{
    // The array is indexed by the detail enum, so its order must follow the enum. A string too
    // many does not compile; one too few leaves a null pointer, which reads as an empty text and
    // expects the bare group line. The long entry is three literals that the compiler joins, with
    // no commas between them.
    const char* const groups[sdCount] = {
        ",oir.price",
        ",iir.price,cards.price",
        ",cards.price_registry",
        ",cards.price_first",
        ",oir.NDS,iir.NDS_OUT,cards.NDS",
        ",cards.id_producers",
        ",cards.id_doc_reasons,cards.barcode,cards.gtin",  // incoming reasons bring the barcodes
        ",cards.barcode,cards.gtin",
        ",cards.id_orgs",
        ",iir.price,cards.price,cards.price_registry,cards.price_first,oir.NDS,iir.NDS_OUT,cards.NDS,"
        "cards.id_producers,cards.id_doc_reasons,cards.barcode,cards.gtin,cards.id_orgs,cards.id,"
        "cards.id_in_invoices_rows,cards.seria,cards.DATE_DOC,cards.NUMBER_DOC,ii_f.NUMBER_DOC_ORGS",
        ",oi.id_orgs",
        ",oi.id_orgs_consignee",
        ",oi.id_storage",
        ",oi.id_doc_reasons",
        ",oi.id_db_users",
        ",oi.id_out_orgs_contracts",
        ",oi.INFO_PREQ",
        ",oi.DISCOUNT_PERCENT"};
    // The filter is made anew on each pass, otherwise the boxes of earlier passes would stay set
    // and their columns would add up.
    for (int d = 0; d < sdCount; ++d) {
        TOutSummaryGoodsFilter F;
        F.Detail[d] = true;
        const TOutSummaryGoodsSQL Q = BuildOutSummaryGoodsSQL(F, rules());
        EXPECT_EQ(groupLine(Q), QStringLiteral("group by oir.ID_GOODS") + QString::fromUtf8(groups[d]))
            << OutSummaryDetailCaptions()[d].toStdString();
        // Only the card box groups by a column of ii_f, so only it may bring that join.
        EXPECT_EQ(Q.Text().contains(QStringLiteral("left join in_invoices ii_f")), d == sdKart);
    }
    // Two boxes together: the price box replaces the averaged PRICE by the grouped one, and the
    // storage box fills the storage name and class through subselects on a.id_storage.
    TOutSummaryGoodsFilter F;
    F.Detail[sdCena] = true;
    F.Detail[sdSklad] = true;
    const QString t = BuildOutSummaryGoodsSQL(F, rules()).Text();
    EXPECT_FALSE(t.contains(QStringLiteral("SUMMARY / nullif(QUANTITY_DBL,0) as PRICE\n")));
    EXPECT_TRUE(t.contains(QStringLiteral(",oir.price as PRICE")));
    EXPECT_TRUE(t.contains(QStringLiteral("(select name from orgs where id = a.id_storage) as NAME_STORAGE")));
    EXPECT_TRUE(t.contains(QStringLiteral("id_storage=a.id_storage) as ABC_STORAGE")));

    // FullDetail alone, with no single box set, must bring the group columns. The list is a
    // sample; ",cards.id," carries its closing comma so that cards.id_producers and the like
    // cannot satisfy it.
    TOutSummaryGoodsFilter Full;
    Full.FullDetail = true;
    const QString g = groupLine(BuildOutSummaryGoodsSQL(Full, rules()));
    for (const char* c : {",oir.price", ",cards.id,", ",oi.id_storage", ",oi.INFO_PREQ", ",oi.DISCOUNT_PERCENT"})
        EXPECT_TRUE(g.contains(QString::fromLatin1(c))) << c;
}

// In payment mode quantities and sums come from the payment joins and no longer from the outgoing
// rows, and the pay date columns become real minimum and maximum dates.
TEST(OutSummaryQuery, PaymentModeSumsThePaymentJoinsWithinThePaymentDates)
{
    TOutSummaryGoodsFilter F;
    F.Payment = true;
    // The half is noon. The parameter is expected as 46000, with the time cut off, so payments
    // dated on the first day still pass the ">=" condition.
    F.MinPayDate = 46000.5;
    F.MaxPayDate = 46010;
    const TOutSummaryGoodsSQL Q = BuildOutSummaryGoodsSQL(F, rules());
    const QString t = Q.Text();
    // A payment join without a denominator counts with 1, so a quantity of 3 stays 3 and does not
    // turn the sum's term into null.
    for (const char* part : {",sum((cast(ipj.quantity as tdbl)/coalesce(ipj.quantity_dnmr,1))) as QUANTITY_DBL",
                             ",sum(ipj.SUMMARY) as SUMMARY", "join in_payment_joins ipj on ipj.id_out_invoices_rows = oir.id",
                             "join in_payments ip on ipj.id_in_payments = ip.id",
                             ",min(ip.date_doc) as MIN_DATE_PAY,max(ip.date_doc) as MAX_DATE_PAY"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(part))) << part;
    // The lists are compared as a whole, so these two conditions must be the only ones after
    // "where 1=1".
    EXPECT_EQ(linesBetween(Q, QStringLiteral("where 1=1"), groupLine(Q)),
              (QStringList{QStringLiteral("and ip.date_doc>=:min_dt_payment"),
                           QStringLiteral("and ip.date_doc<=:max_dt_payment")}));
    EXPECT_DOUBLE_EQ(Q.Params.value(QStringLiteral("min_dt_payment")).ToDouble(), 46000);

    // The payment dates count only in payment mode.
    F.Payment = false;
    // The two pay dates are still set in F; only the flag has changed.
    EXPECT_FALSE(BuildOutSummaryGoodsSQL(F, rules()).Text().contains(QStringLiteral("min_dt_payment")));
}

// Sets filters of many kinds at once and compares the where clause line by line. This pins the
// order of the conditions and which values go into the text (numbers and ready tree conditions)
// and which become parameters (dates and typed texts).
TEST(OutSummaryQuery, FiltersGoInOrderWithTextsAsParameters)
{
    TOutSummaryGoodsFilter F;
    F.IDContracts = 12;
    F.MinDate = 46000;
    F.MinTimeChecked = true;
    // With the time box checked the lower bound becomes two lines: a later date, or the same date
    // with a time not before 9:15. MaxDate has no time here and stays a single "<=".
    F.MinTime = QStringLiteral("9:15");
    F.MaxDate = 46007;
    F.MinDatePrih = 45900;
    // The numeric choices are codes, not values to compare with: 2 here asks for an empty shipping
    // date, DiscountPercent 4 for no discount (0 or null), LiveNeed 2 for isliveneed = 0.
    F.Shipping = 2;
    F.NameManager = QStringLiteral("Петров");
    F.ManagerAll = true;
    F.NameFinance = QStringLiteral("ОМС");
    F.DiscountPercent = 4;
    F.LiveNeed = 2;
    // The blanks around the number must be gone from the parameter, while its leading zeros stay,
    // so it has to remain a text.
    F.CashSerial = QStringLiteral(" 0042 ");
    F.NDSIn = QStringLiteral("10");
    // The quote and the SQL words must reach the query only as the value of :name_supplier. The
    // check of the parameters below wants the text unchanged.
    F.NameSupplier = QStringLiteral("Протек'; drop table goods");
    F.SuppliersCondition = QStringLiteral("cards.id_orgs in (1)");  // the text wins over the tree
    F.IDStorage = 5;
    F.OrgsCondition = QStringLiteral("oi.id_orgs in (2,3)");
    // The two group conditions are alternatives: they must meet in one exists, joined by "or"
    // inside brackets, and not as two separate "and" lines.
    F.OrgGroupsCondition = QStringLiteral("id_orgs_groups in (4)");
    F.OrgGroups1Condition = QStringLiteral("id_orgs_groups1 in (4)");
    F.DocReasonsLastCondition = QStringLiteral("ii.id_doc_reasons in (6)");
    // This choice gives "is distinct from" on price and organisation, which compares nulls as
    // values; with "<>" a row with a null on either side would drop out.
    F.Nacenka = 5;
    F.IsMarking = 1;
    F.Order = 6;
    const TOutSummaryGoodsSQL Q = BuildOutSummaryGoodsSQL(F, rules());
    // The double blanks in some lines are part of the expected text, since the lines must be equal
    // to the letter.
    const QStringList expected = {
        QStringLiteral("and oi.id_out_orgs_contracts=12"),
        QStringLiteral("and (oi.date_doc>:p_mindate"),
        QStringLiteral("or oi.date_doc=:p_mindate  and oi.time_doc>=:p_mintime)"),
        QStringLiteral("and oi.date_doc<=:p_maxdate"),
        QStringLiteral("and cards.date_doc>=:p_mindateprih"),
        QStringLiteral("and oi.date_shipping is  null"),
        QStringLiteral("and exists(select id from orgs where id = oi.id_orgs_agent and name containing :name_manager)"),
        QStringLiteral("and oi.id_orgs_agent is not null"),
        QStringLiteral("and o_f.name containing :name_source_of_finance"),
        QStringLiteral("and (oi.discount_percent=0 or oi.discount_percent is null)"),
        QStringLiteral("and goods.isliveneed =0"),
        QStringLiteral("and oi.cash_serial_num = :CASH_SERIAL_NUM"),
        QStringLiteral("and cards.nds = :NDS_SUP"),
        QStringLiteral("and exists(select id from orgs where id = cards.id_orgs and name containing :name_supplier)"),
        QStringLiteral("and oi.id_storage = 5"),
        QStringLiteral("and  oi.id_orgs in (2,3)"),
        QStringLiteral("and exists(select id from orgs where id = oi.id_orgs and (id_orgs_groups in (4) or "
                       "id_orgs_groups1 in (4)))"),
        QStringLiteral("and  ii.id_doc_reasons in (6)"),
        QStringLiteral("and oir.price is distinct from cards.price and oi.id_orgs is distinct from cards.id_orgs"),
        QStringLiteral("and cards.ismarking = 1"),
    };
    EXPECT_EQ(linesBetween(Q, QStringLiteral("where 1=1"), groupLine(Q)), expected);
    EXPECT_EQ(Q.Params.value(QStringLiteral("name_supplier")).ToString(), F.NameSupplier);
    EXPECT_EQ(Q.Params.value(QStringLiteral("CASH_SERIAL_NUM")).ToString(), QStringLiteral("0042"));
    // 9:15 is 555 minutes, and 555 / 1440 is the fraction of a day that the parameter carries.
    EXPECT_DOUBLE_EQ(Q.Params.value(QStringLiteral("p_mintime")).ToDouble(), (9 * 60 + 15) / 1440.0);
    const QString t = Q.Text();
    // The joins follow from the filters: isliveneed needs goods, the finance source needs o_f,
    // which hangs on ii_f, and the last incoming reason needs ii.
    EXPECT_TRUE(t.contains(QStringLiteral("left join goods on oir.id_goods = goods.id")));
    EXPECT_TRUE(t.contains(QStringLiteral("left join orgs o_f on ii_f.id_orgs_source_of_finance=o_f.id")));
    EXPECT_TRUE(t.contains(QStringLiteral("left join in_invoices ii on iir.id_in_invoices = ii.id")));
    EXPECT_TRUE(t.endsWith(QStringLiteral("order by NAME_STORAGE,NAME_GOODS")));
}

// A time that does not parse must stop the build with a message that names the bound at fault,
// here the maximum.
TEST(OutSummaryQuery, UnparsableTimeGivesItsMessage)
{
    TOutSummaryGoodsFilter F;
    F.MinDate = F.MaxDate = 46000;
    F.MaxTimeChecked = true;
    // Fails twice over: there is no hour 25, and the minutes are still the blanks of an input
    // mask.
    F.MaxTime = QStringLiteral("25:__");
    try {
        BuildOutSummaryGoodsSQL(F, rules());
        // Reached only if nothing was thrown. FAIL records the failure and leaves the test, so the
        // catch below does not swallow it.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Указано уточняющее максимальное время в недопустимом формате"));
    }
}

// ---- ABC

namespace {
// One input row of the ABC tests; Id goes into IDPRIMARY, by which rows are found again and ties
// are ordered.
struct TAbcRow {
    qint64 Id;
    double Qty, Summ, Margin;
};
// Builds the table that RunOutSummaryABC works on: the source measures plus the result fields,
// named by OutSummaryABCFieldNames. PRICE is declared but stays null.
void fillTable(TClientDataSet& T, const std::vector<TAbcRow>& Rows)
{
    T.FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftLargeint);
    T.FieldDefs.Add(QStringLiteral("ID_GOODS"), ftLargeint);
    T.FieldDefs.Add(QStringLiteral("QUANTITY_DBL"), ftFloat);
    T.FieldDefs.Add(QStringLiteral("SUMMARY"), ftFloat);
    T.FieldDefs.Add(QStringLiteral("SUMMARY_MARGIN"), ftFloat);
    T.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    const QStringList& abc = OutSummaryABCFieldNames();
    // The last name in the list is the class, a string of 10; the ones before it are numbers. The
    // list must keep the class at its end for this to hold.
    for (int i = 0; i < abc.size(); ++i) T.FieldDefs.Add(abc[i], i + 1 == abc.size() ? ftString : ftFloat, i + 1 == abc.size() ? 10 : 0);
    T.CreateDataSet();
    for (const TAbcRow& r : Rows) {
        T.Append();
        T.FieldByName(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(r.Id);
        // Goods ids differ from the row ids (row 2 has goods 102), so a mix-up of the two keys
        // shows.
        T.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(100 + r.Id);
        T.FieldByName(QStringLiteral("QUANTITY_DBL"))->SetAsFloat(r.Qty);
        T.FieldByName(QStringLiteral("SUMMARY"))->SetAsFloat(r.Summ);
        T.FieldByName(QStringLiteral("SUMMARY_MARGIN"))->SetAsFloat(r.Margin);
        T.Post();
    }
}
struct TAbcOut {
    double Full, Running;
    QString Class;
};
// Moves the cursor to the row, so checks of the cursor position must come before the first call. A
// row that is not found is recorded as a failure, but the fields are still read.
TAbcOut rowOut(TClientDataSet& T, qint64 Id)
{
    EXPECT_TRUE(T.Locate(QStringLiteral("IDPRIMARY"), Variant(Id)));
    return {T.FieldByName(QStringLiteral("FullCoeff"))->AsFloat(),
            T.FieldByName(QStringLiteral("IncreasingCoeff"))->AsFloat(), T.FieldByName(QStringLiteral("ABCNEW"))->AsString()};
}
}  // namespace

// Checks the whole run in table order first, then in a table sorted by the very fields that the
// run writes.
TEST(OutSummaryABC, SharesRunningTotalsAndClasses)
{
    // Values checked by hand: totals 10 / 1000 / 200.
    TClientDataSet T;
    // The quantity shares are 50, 30 and 20 percent; the sum and margin shares are both 60, 30 and
    // 10.
    fillTable(T, {{1, 5, 600, 120}, {2, 3, 300, 60}, {3, 2, 100, 20}});
    T.SetRecNo(2);
    ASSERT_TRUE(RunOutSummaryABC(&T, TABCWeights{}, TABCCoeffs{}));
    EXPECT_EQ(T.RecNo(), 2);  // back on the starting row
    const TAbcOut r1 = rowOut(T, 1), r2 = rowOut(T, 2), r3 = rowOut(T, 3);
    // The weights are 0.3, 0.3 and 0.4: row 1 gets 15 + 18 + 24 = 57, row 2 gets 9 + 9 + 12 = 30
    // and row 3 gets 6 + 3 + 4 = 13. The running totals are therefore 57, 87 and 100.
    EXPECT_NEAR(r1.Full, 50 * 0.3 + 60 * 0.3 + 60 * 0.4, 1e-9);
    EXPECT_NEAR(r2.Full, 30 * 0.3 + 30 * 0.3 + 30 * 0.4, 1e-9);
    EXPECT_NEAR(r1.Running, 57, 1e-9);
    EXPECT_NEAR(r2.Running, 87, 1e-9);
    EXPECT_NEAR(r3.Running, 100, 1e-9);  // default weights, all positive
    EXPECT_EQ(r1.Class, QStringLiteral("A3"));
    EXPECT_EQ(r2.Class, QStringLiteral("B"));
    EXPECT_EQ(r3.Class, QStringLiteral("C"));

    // A table shown in the order of the written coefficients: rows move while
    // they are written and still get their own values; the cursor keeps its row.
    TClientDataSet sorted;
    fillTable(sorted, {{1, 5, 600, 120}, {2, 3, 300, 60}, {3, 2, 100, 20}});
    sorted.SetIndexFieldNames(QStringLiteral("IncreasingCoeff;FullCoeff"));
    // Here the row is found by its key, because its record number may change while the sorting
    // fields are written.
    ASSERT_TRUE(sorted.Locate(QStringLiteral("IDPRIMARY"), Variant(qint64(2))));
    ASSERT_TRUE(RunOutSummaryABC(&sorted, TABCWeights{}, TABCCoeffs{}));
    // Must be read before rowOut is called on this table, which moves the cursor.
    EXPECT_EQ(sorted.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt(), 2);
    for (qint64 id : {1, 2, 3}) {
        const TAbcOut a = rowOut(T, id), b = rowOut(sorted, id);
        EXPECT_DOUBLE_EQ(a.Full, b.Full) << id;
        EXPECT_DOUBLE_EQ(a.Running, b.Running) << id;
        EXPECT_EQ(a.Class, b.Class) << id;
    }
}

TEST(OutSummaryABC, EdgeCases)
{
    {  // negatives count 0 in the shares but reduce the totals; quantity 0 is "X"
        TClientDataSet T;
        // The totals are 4 - 2 + 0 = 2, 100 - 50 + 50 = 100 and 50 - 10 + 0 = 40. Row 1 thus has 4
        // of 2, a share of 200 percent, and row 2, negative in all three measures, ends with 0.
        fillTable(T, {{1, 4, 100, 50}, {2, -2, -50, -10}, {3, 0, 50, 0}});
        ASSERT_TRUE(RunOutSummaryABC(&T, TABCWeights{}, TABCCoeffs{}));
        T.Locate(QStringLiteral("IDPRIMARY"), Variant(qint64(1)));
        EXPECT_NEAR(T.FieldByName(QStringLiteral("PartAmount"))->AsFloat(), 200, 1e-9);  // 4 / 2
        EXPECT_NEAR(T.FieldByName(QStringLiteral("PartSumm"))->AsFloat(), 100, 1e-9);
        T.Locate(QStringLiteral("IDPRIMARY"), Variant(qint64(2)));
        EXPECT_NEAR(T.FieldByName(QStringLiteral("FullCoeff"))->AsFloat(), 0, 1e-9);
        EXPECT_EQ(rowOut(T, 3).Class, QStringLiteral("X"));
    }
    {  // a measure totalling 0 leaves its shares empty; equal coefficients follow IDPRIMARY
        TClientDataSet T;
        // Rows go in as 3, 1, 2 with equal values. Quantity and sum each give a third, 33.33 * 0.3
        // = 10, and the margin gives nothing, so each row has 20 and the running totals 20, 40, 60
        // show the order by IDPRIMARY.
        fillTable(T, {{3, 1, 10, 0}, {1, 1, 10, 0}, {2, 1, 10, 0}});
        TABCCoeffs c;
        // With the border at 40, the total 20 falls into class A and 60 into B. Zero for A2 and A3
        // turns off the split of A, so the class has no digit.
        c.A1 = 40;
        c.A2 = c.A3 = 0;
        ASSERT_TRUE(RunOutSummaryABC(&T, TABCWeights{}, c));
        EXPECT_TRUE(T.FieldByName(QStringLiteral("PartMargin"))->IsNull());
        EXPECT_NEAR(rowOut(T, 1).Running, 20, 1e-9);
        EXPECT_NEAR(rowOut(T, 2).Running, 40, 1e-9);
        EXPECT_NEAR(rowOut(T, 3).Running, 60, 1e-9);
        EXPECT_EQ(rowOut(T, 1).Class, QStringLiteral("A"));  // A2 and A3 both 0
        EXPECT_EQ(rowOut(T, 3).Class, QStringLiteral("B"));
    }
    {  // a stop keeps what was written
        TClientDataSet T;
        // Two equal rows, so each has a coefficient of 50. The callback refuses at the stage
        // "2/3": the coefficients of the first stage are there, the running totals are still null.
        fillTable(T, {{1, 1, 10, 1}, {2, 1, 10, 1}});
        int calls = 0;
        EXPECT_FALSE(RunOutSummaryABC(&T, TABCWeights{}, TABCCoeffs{}, [&](const QString& Stage, int) {
            ++calls;
            return !Stage.startsWith(QStringLiteral("2/3"));
        }));
        // Pins how often progress is reported up to the stop; a change in the reporting steps
        // shows here.
        EXPECT_EQ(calls, 3);
        T.First();
        EXPECT_NEAR(T.FieldByName(QStringLiteral("FullCoeff"))->AsFloat(), 50, 1e-9);
        EXPECT_TRUE(T.FieldByName(QStringLiteral("IncreasingCoeff"))->IsNull());
    }
}

// A third is cut to 0.333333, six places, while 1.5 and 7 come through exactly.
TEST(OutSummaryABC, PlanQuantityKeepsSixDecimals)
{
    EXPECT_DOUBLE_EQ(OutSummaryPlanQuantity(1.5).ToDouble(), 1.5);
    EXPECT_DOUBLE_EQ(OutSummaryPlanQuantity(1.0 / 3).ToDouble(), 0.333333);
    // The quotient is checked and not the two parts, so an unreduced fraction such as 14/2 would
    // pass as well.
    const TRational whole = OutSummaryPlanQuantity(7);
    EXPECT_EQ(whole.Numerator / whole.Denominator, 7);
}
