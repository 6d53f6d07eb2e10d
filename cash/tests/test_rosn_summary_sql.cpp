// The retail summary's statement, built from the options alone: the whole
// text for two option sets (no detail; every detail with the after-noon,
// contract and payment parts), and the parameters each bound filter adds.
#include "cash/RosnSummary.h"
#include "core/DateTime.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The text is trimmed because the stored file ends with a line break that the built statement
// lacks. A file that cannot be opened gives an empty string, so the comparison then fails instead
// of being skipped.
QString golden(const char* Name)
{
    QFile f(QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/") + QLatin1String(Name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The return reasons hold a repeated 20 and a 0 on purpose, so the stored texts also pin down how
// duplicates and zero are handled. Payment group 1 stays empty.
TRosnSummaryOptions withKinds()
{
    TRosnSummaryOptions o;
    o.PaymentReasons[0] = {11, 14};
    o.PaymentReasons[2] = {13};
    o.ReturnReasons = {20, 20, 21, 0};
    return o;
}

TEST(RosnSummarySql, GoldenTexts)
{
    TRosnSummaryOptions plain = withKinds();
    // Both sets start from the same reasons, so the two stored texts differ only through the
    // options switched on below.
    TRosnSummaryOptions full = withKinds();
    full.DetailDates = full.DetailHours = full.DetailUsers = full.DetailStorages = full.DetailReasons = full.DetailPayment =
        full.DetailCashSerialNumber = full.DetailCashSession = full.DetailNNBox = full.DetailCashSection = true;
    full.CallSummPM = full.CallSummContracts = full.CallPayments = true;
    full.Reasons = {11, 13};
    struct Case {
        const char* File;
        const TRosnSummaryOptions* Options;
    };
    for (const Case& c : {Case{"rosn_summary_plain.sql", &plain}, Case{"rosn_summary_full.sql", &full}}) {
        const QString sql = BuildRosnSummaryQuery(*c.Options).SQL;
        // With this variable set the stored file is overwritten before it is read, so the
        // comparison below merely confirms what was just written. The file object must go out of
        // scope first, since its destructor closes it and flushes the text that golden() then
        // reads.
        if (qEnvironmentVariableIsSet("ORV_WRITE_GOLDEN")) {
            QFile f(QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/") + QLatin1String(c.File));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(sql.toUtf8() + "\n");
        }
        EXPECT_EQ(sql, golden(c.File)) << c.File;
    }
}

TEST(RosnSummarySql, EachBoundFilterAddsItsConditionAndParameter)
{
    struct Case {
        const char* Name;
        std::function<void(TRosnSummaryOptions&)> Set;
        const char* Condition;
        const char* Param;
    };
    const Case cases[] = {
        {"min date", [](TRosnSummaryOptions& o) { o.MinDate = Variant::FromDateTime(EncodeDate(2026, 1, 1)); }, "a.date_doc >= :MIN_DT", "MIN_DT"},
        {"max date", [](TRosnSummaryOptions& o) { o.MaxDate = Variant::FromDateTime(EncodeDate(2026, 1, 1)); }, "a.date_doc <= :MAX_DT", "MAX_DT"},
        {"from time", [](TRosnSummaryOptions& o) { o.MinTime = Variant::FromDateTime(EncodeTime(9, 0, 0, 0)); }, "a.time_doc >= :p_min_time_interval", "p_min_time_interval"},
        {"user", [](TRosnSummaryOptions& o) { o.User = 7; }, "coalesce(a.id_db_users_create, a.id_db_users) = :id_user", "id_user"},
        {"user text", [](TRosnSummaryOptions& o) { o.UserText = "Касс'; drop"; }, "u.name containing :name_user", "name_user"},
        {"storage text", [](TRosnSummaryOptions& o) { o.StorageText = "Апт"; }, "s.name containing :name_storage", "name_storage"},
        {"head enterprise", [](TRosnSummaryOptions& o) { o.ParentOrg = 3; }, "p.id_parent_org = :id_parent_org", "id_parent_org"},
    };
    // Each case starts from fresh options, so the condition and the parameter found can come only
    // from the one filter it sets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRosnSummaryOptions o;
        c.Set(o);
        const TRosnSummaryQuery q = BuildRosnSummaryQuery(o);
        // In the receipts' and the returns' selects.
        EXPECT_EQ(q.SQL.count(QLatin1String(c.Condition)), 2) << q.SQL.toStdString();
        // Parameters are looked up by name without the colon that the statement puts before it.
        EXPECT_TRUE(q.Params.contains(QLatin1String(c.Param)));
        // The user text case carries a quote and this word. Its absence from the statement shows
        // that the value travels as a parameter and is not pasted into the text.
        EXPECT_FALSE(q.SQL.contains(QLatin1String("drop")));
    }
    // The payments part filters on a.id_db_users alone. The coalesce form of the other selects has
    // a bracket before the equals sign, so it cannot satisfy this search by accident.
    TRosnSummaryOptions payments;
    payments.User = 7;
    payments.CallPayments = true;
    EXPECT_TRUE(BuildRosnSummaryQuery(payments).SQL.contains(QLatin1String("a.id_db_users = :id_user")));
}

TEST(RosnSummarySql, ReasonBoxesAreKeyedByKindAndModifier)
{
    const std::vector<TRosnReasonBox>& b = RosnReasonBoxes();
    // The size is asserted before indexing, because positions up to 27 are read below and would
    // run past a shorter vector.
    ASSERT_EQ(b.size(), 28u);
    EXPECT_EQ(b[0].Caption, "Нал");
    // A box's key is its word, then osnov, then its suffix. Here the suffix is empty; for box 5
    // the parts are Diskont and BN. Positions are checked too, so reordering the list breaks this
    // test.
    EXPECT_EQ(b[2].Word + "osnov" + b[2].Suffix, "BN1osnov");
    EXPECT_EQ(b[5].Caption, "Ди Бн");
    EXPECT_EQ(b[5].Word + "osnov" + b[5].Suffix, "DiskontosnovBN");
    EXPECT_EQ(b[16].Caption, "Vip");
    EXPECT_EQ(b[27].Caption, "Зак Се");
}

}  // namespace
