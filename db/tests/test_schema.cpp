// The schema scripts on a real database (embedded, or the server named by
// ORV_TEST_SERVER): the objects exist, and the routines and triggers that
// compute something give the expected results.
#include "db/tests/SchemaQueries.h"

#include "core/MathUtils.h"
#include "core/Rational.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <cmath>

// Calls the schema's stored functions and procedures through SQL and compares the results with
// values written here, read from a shared data file or computed by the C++ counterparts. The first
// test looks up object names; the others cover rounding and rational arithmetic. A case from the
// data file has one expected value that both the database and the program must meet, so a rule
// changed on one side alone fails. Settings go into db_vars and are read by the queries that
// follow, so the order of updates and selects matters.
class SchemaTest : public DbTest {};

TEST_F(SchemaTest, FreshDatabaseHoldsTheObjectsOfEverySubsystem) {
    // Firebird stores unquoted names in upper case and contains() is case-sensitive, so a table
    // added to the list must be written in upper case.
    const QStringList tables = DB()->TableNames();
    for (const char* t :
         {"INI", "DB_POLICIES", "DB_GENERATORS", "DEFECTURE_MANUAL", "GOODS_DISCOUNTS", "GOODS_FIXED_PRICES",
          "DISCOUNT_BARCODE", "IN_INVOICES_AUTO_GEN_ADV", "ORGS", "ORGS_ACCOUNTS", "ORGS_CODES", "ORGS_CODES_LOGS",
          "PRODUCERS_BARCODES", "DB_USERS", "NOTIFY_LOGS", "GOODS_GROUPS_ATTRIBS", "DOC_REASONS", "VALUTA_RATE", "ENUMS",
          "GOODS", "GOODS_LOGS", "GOODS_REGISTRIES", "CARDS", "CARDS_LOGS", "IN_INVOICES_ROWS_REGHIST", "GOODS_REG_CURR",
          "TEMP_DATE_IDX", "CASH_MESSAGES_LINKS", "DISCOUNT_COUPONS", "ORGS_CASH_DISCOUNTS", "GOODS_GIFTS",
          "IN_INVOICES", "IN_INVOICES_ROWS", "IN_INVOICES_MARKS", "MARKS_BUFFER", "IMPORT_INVOICES_SAVE_JOURNAL",
          "WAYBILL_ROWS", "EXPORT_DE", "OUT_INVOICES", "OUT_INVOICES_LOGS", "OUT_INVOICES_ROWS_GIFTS",
          "GOODS_OUT_PLAN_ROWS", "IN_INVOICES_MARKS_IO", "MDLP_OUTCOME_DOCS_LOGS", "ORGS_TOKENS", "BARCODES_EGAIS",
          "INVOICES_PRINT_PACK_ORGS", "INVENTORIES_MARKS", "IN_PREQ_ADV_VALUES", "OUT_PREQ_ROWS",
          "IN_INVOICES_EPREQ_JOURNAL_LOGS", "EXT_DEFECTURA", "IN_PAYMENT_JOINS", "OUT_ORGS_CONTRACT_TYPES_GR_LOGS",
          "SERVICE_JOB_JOURNAL_CL", "VISITORS", "CONTACTS_CHECK", "ORGS_IMAGES", "STID_STORAGES", "PRICES_ROWS_DEL",
          "TEMP_PRICES", "TEMP_IDS_IDX", "BAD_SERIES_WORDS_REF", "CARDS_BS", "BAD_SERIES_REPORT", "REGISTRY_PRICES_REG",
          "AGENTS", "USERS", "PRODUCER", "COUNTRY"})
        EXPECT_TRUE(tables.contains(QString::fromLatin1(t))) << t;
    // Names of database objects must fit Firebird 3's 31 bytes; the longest
    // ones the program computes exist under exactly those names.
    EXPECT_EQ(One(DB(), "select count(*) from rdb$generators where rdb$generator_name = 'GEN_IMPORT_INVOICES_SAVE_JOURN'")
                  .ToInt(),
              1);
}

// The rounding and quantity-text functions of the database against their
// program twins, on one shared table of cases.
TEST_F(SchemaTest, RoundingAndQuantityTextAgreeWithTheProgram) {
    QFile f((QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/rounding_cases.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&f);
    int cases = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList c = line.split(QLatin1Char(';'));
        // Both kinds of line have five fields. A "round" line holds value, digits, mode and
        // result; any other kind holds numerator, denominator, power of ten and text. Stopping
        // here keeps c[4] from being read out of range.
        ASSERT_EQ(c.size(), 5) << qPrintable(line);
        ++cases;
        if (c[0] == QLatin1String("round")) {
            const double value = c[1].toDouble();
            const int digits = c[2].toInt(), mode = c[3].toInt();
            const double expected = c[4].toDouble();
            const double sql = One(DB(), "select znroundto(cast(:p0 as double precision), :p1, :p2) from rdb$database",
                                   {Variant(value), Variant(digits), Variant(mode)})
                                   .ToDouble();
            EXPECT_DOUBLE_EQ(sql, expected) << qPrintable(line);
            EXPECT_DOUBLE_EQ(znRoundTo(value, digits, mode), expected) << qPrintable(line);
        } else {
            const int64_t num = c[1].toLongLong();
            const int den = c[2].toInt(), pow10 = c[3].toInt();
            // The argument order differs between the twins: the SQL function takes the flag 1
            // before the power of ten, while AsNormString takes the power first and the flag, as
            // true, second.
            const QString sql = One(DB(), "select get_rational_norm_string(cast(:p0 as bigint), :p1, 1, :p2) from rdb$database",
                                    {Variant(num), Variant(den), Variant(pow10)})
                                    .ToString();
            EXPECT_EQ(sql, c[4]) << qPrintable(line);
            EXPECT_EQ(TRational(num, den).AsNormString(pow10, true), c[4]) << qPrintable(line);
        }
    }
    // Without this count, a data file that had lost its lines would pass with nothing compared.
    EXPECT_GT(cases, 40);
}

TEST_F(SchemaTest, RoundingDefaultModeComesFromTheDatabaseVariable) {
    // 2.5 lies exactly between 2 and 3, so the result shows which mode was used: mode 1, taken
    // from the variable because the call omits it, goes up to 3, while nearest goes to the even 2.
    Exec("update db_vars set defaultroundparam = 1");
    EXPECT_DOUBLE_EQ(One(DB(), "select znroundto(2.5, 0) from rdb$database").ToDouble(), 3.0);
    Exec("update db_vars set defaultroundparam = 100");  // a default that is itself "default" is nearest
    EXPECT_DOUBLE_EQ(One(DB(), "select znroundto(2.5, 0, 100) from rdb$database").ToDouble(), 2.0);
    // The null case passes mode 0 itself, so its result does not depend on the variable; a null
    // value gives null rather than 0.
    Exec("update db_vars set defaultroundparam = 0");
    EXPECT_TRUE(One(DB(), "select znroundto(null, 0, 0) from rdb$database").IsNull());
}

TEST_F(SchemaTest, RationalSumsAndConversions) {
    struct Case { const char* Sql; int64_t Result; int Dnmr; };
    // The diff routines add their two fractions: 1/2 + 1/3 = 5/6, and 3/4 - 1/4 stays 2/4.
    // get_rational turns a decimal into a fraction after rounding at the given power of ten:
    // 0.1234567 at -6 becomes 0.123457, so 123457/1000000. get_rational_diff1 takes a decimal
    // first: 1.5 + 1/3 = 9/6 + 2/6 = 11/6.
    const Case cases[] = {
        {"select * from get_rational_diff(1, 2, 1, 3)", 5, 6},
        {"select * from get_rational_diff(3, 4, -1, 4)", 2, 4},        // equal denominators are kept
        {"select * from get_rational_diff(null, null, 5, null)", 5, 1},  // null counts as 0 and 1
        {"select * from get_rational_diff(1, 0, 1, -3)", 2, 1},        // non-positive denominators are 1
        {"select * from get_rational_diff(1, 6, 1, 3)", 1, 2},         // reduced over the common denominator
        {"select * from get_rational(1.5, -6)", 3, 2},
        {"select * from get_rational(0.1234567, -6)", 123457, 1000000},
        {"select * from get_rational(null, -6)", 0, 1},
        {"select * from get_rational_diff1(1.5, 1, 3, -6)", 11, 6},
        {"select * from get_rational_diff1(null, -7, 2)", -7, 2},
    };
    for (const Case& c : cases) {
        auto rows = Rows(DB(), QString::fromLatin1(c.Sql));
        ASSERT_EQ(rows.size(), 1u) << c.Sql;
        EXPECT_EQ(rows[0][0].ToInt64(), c.Result) << c.Sql;
        EXPECT_EQ(rows[0][1].ToInt(), c.Dnmr) << c.Sql;
    }
    // Without a third argument the quotient is rounded to six decimals; -2 asks for two, so 2/3
    // gives 0.67. A null numerator gives null here, whereas the sums above count it as 0.
    EXPECT_DOUBLE_EQ(One(DB(), "select get_rational_dbl(1, 3) from rdb$database").ToDouble(), 0.333333);
    EXPECT_DOUBLE_EQ(One(DB(), "select get_rational_dbl(2, 3, -2) from rdb$database").ToDouble(), 0.67);
    EXPECT_TRUE(One(DB(), "select get_rational_dbl(null, 3) from rdb$database").IsNull());
}
