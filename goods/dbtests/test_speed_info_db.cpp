// The sales-speed calculation on the demo shop: the local file, the save
// into the goods registers, the need of days, a stop and the refusals.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "db/znFib.h"
#include "goods/SpeedInfo.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Runs the sales-speed calculation for one storage and follows its numbers from the local file
// into goods_registries. CheckSpeedInfo writes the file, RecalcPotrebDays adds the need of days to
// it, and SaveSpeedInfo carries the file into the registers, so a save needs a calculation before
// it. The second test covers the ways out: no file, a stop by the user and a missing right.
class SpeedInfoDbTest : public GoodsWindowTest {
protected:
    void SetUp() override
    {
        // The base comes first because m_dir is inherited from it; TearDown undoes the steps in
        // reverse order.
        GoodsWindowTest::SetUp();
        SetAppFileName(m_dir.filePath(QStringLiteral("orvcash")));
    }
    void TearDown() override
    {
        SetAppFileName(QString());
        GoodsWindowTest::TearDown();
    }
    // The lowest id makes the choice repeatable when the shop has more than one storage.
    static int64_t Storage() { return Int(QStringLiteral("select min(id) from orgs where is_storage = 1")); }
    static int64_t Analgin() { return Int(QStringLiteral("select id from goods where code = '0101001'")); }
};

TEST_F(SpeedInfoDbTest, CalculationWritesTheFileAndTheSaveTheRegisters)
{
    const int64_t storage = Storage();
    // With a null wait there is no stop request to obey, so the calculation runs to its end.
    CheckSpeedInfo(storage, static_cast<TMyWait*>(nullptr));
    const QString file = GetSpeedTableName(storage);
    ASSERT_TRUE(QFileInfo::exists(file));
    TClientDataSet t;
    t.LoadFromFile(file);
    // The file has a row for each goods item that is not disabled, including those without sales.
    EXPECT_EQ(t.RecordCount(), Int(QStringLiteral("select count(*) from goods where isdisabled = 0")));
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), Variant(Analgin()), {}));
    // Receipts of 40 and 30, two retail sales of 2 and 1/2 in the period.
    EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY_IN_STRING"))->AsString(), QStringLiteral("70"));
    // 2 + 1/2 is kept as the fraction 5/2, numerator and denominator in separate fields.
    // RETAIL_COUNT counts the sales, not the pieces.
    EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY_OUT"))->AsLargeInt(), 5);
    EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY_OUT_DNMR"))->AsInteger(), 2);
    EXPECT_EQ(t.FieldByName(QStringLiteral("RETAIL_COUNT"))->AsInteger(), 2);
    EXPECT_EQ(t.FieldByName(QStringLiteral("BALANCE_FIRST"))->AsLargeInt(), 0);
    const int days = t.FieldByName(QStringLiteral("DAYS"))->AsInteger();
    EXPECT_EQ(days, t.FieldByName(QStringLiteral("ALL_TORG_DAYS"))->AsInteger());  // stocked since the first receipt
    // The speed is pieces per day rounded to three decimals. Over 90 days, 2.5 / 90 = 0.02777...
    // would become 0.028.
    EXPECT_NEAR(t.FieldByName(QStringLiteral("SPEED"))->AsFloat(), std::round(2.5 / days * 1000) / 1000, 1e-9);
    EXPECT_FALSE(t.FieldByName(QStringLiteral("ABC"))->AsString().isEmpty());
    // The calculation leaves the need empty; it is filled by RecalcPotrebDays below.
    EXPECT_TRUE(t.FieldByName(QStringLiteral("POTREB_DAYS"))->IsNull());
    // An item that sold nothing is "X".
    ASSERT_TRUE(t.Locate(QStringLiteral("RETAIL_COUNT"), Variant(0), {}));
    EXPECT_EQ(t.FieldByName(QStringLiteral("ABC"))->AsString(), QStringLiteral("X"));

    // The need for 10 days, stored only where it is not 0.
    RecalcPotrebDays(10, storage);
    // The recalculation changes the file, while t still holds what it loaded before, so the file
    // is read into a second dataset.
    TClientDataSet n;
    n.LoadFromFile(file);
    ASSERT_TRUE(n.Locate(QStringLiteral("ID"), Variant(Analgin()), {}));
    // The expected need is worked out from the 2.5 pieces and the days, not from the rounded
    // speed.
    EXPECT_EQ(n.FieldByName(QStringLiteral("POTREB_DAYS"))->AsInteger(), SpeedPotrebDays(2.5, days, 10));

    const TSpeedSaveResult r = SaveSpeedInfo(storage, static_cast<TMyWait*>(nullptr));
    EXPECT_EQ(r.Failed, 0);
    // With no failures, each row of the file must fall into exactly one of the three counts.
    EXPECT_EQ(r.Inserted + r.Updated + r.Unchanged, t.RecordCount());
    EXPECT_NEAR(One(QStringLiteral("select speed from goods_registries where id_goods = %1 and id_storage = %2").arg(Analgin()).arg(storage))
                    .ToDouble(),
                n.FieldByName(QStringLiteral("SPEED"))->AsFloat(), 1e-9);
    // A second save finds every row as it is.
    EXPECT_EQ(SaveSpeedInfo(storage, static_cast<TMyWait*>(nullptr)).Unchanged, t.RecordCount());
}

TEST_F(SpeedInfoDbTest, StopKeepsThePreviousFileAndRefusalsSayWhy)
{
    const int64_t storage = Storage();
    QFile::remove(GetSpeedTableName(storage));
    try {
        SaveSpeedInfo(storage, static_cast<TMyWait*>(nullptr));
        // Reached only if the call above did not throw.
        ADD_FAILURE() << "saved without a file";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не найден файл с расчетами скорости продаж"));
    }
    CheckSpeedInfo(storage, static_cast<TMyWait*>(nullptr));
    const QString file = GetSpeedTableName(storage);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    // Closed before the next calculation, because on Windows an open handle can prevent the file
    // from being replaced.
    f.close();
    TMyWait wait(QStringLiteral("Ждите"));
    // The stop is already requested when the work starts, so the result does not depend on timing.
    // The calculation must end in EAbort and leave the old file the same byte for byte.
    wait.SetCanStop(true);
    wait.SetStopped(true);
    EXPECT_THROW(CheckSpeedInfo(storage, &wait), EAbort);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    // A stopped save writes nothing.
    FibExecSQLDB(QStringLiteral("update goods_registries set speed = null, abc = null"), {}, DB());
    EXPECT_THROW(SaveSpeedInfo(storage, &wait), EAbort);
    // Both columns were set to null just before, so a single row written by the stopped save would
    // show up in this count.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from goods_registries where speed is not null or abc is not null")), 0);

    // Only this one right is denied and all others are granted, so the refusal can come from no
    // other key.
    SetAccessRightCheck([](const QString& key) { return key != QStringLiteral("PREQ:SPEEDTOVAR"); });
    try {
        CheckSpeedInfo(storage, static_cast<TMyWait*>(nullptr));
        ADD_FAILURE() << "calculated without the right";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("У данного пользователя нет доступа к процедурам расчета и сохранения скоростей продаж"));
    }
}

}  // namespace
