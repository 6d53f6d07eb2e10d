// The full scan of every received batch on the demo shop: the "Но-шпа" batch
// first found by its similar name (kind 6), then, after the automatic
// registration of the series, by its registered goods (kind 1 or 2); a
// repeated scan changes nothing; storages and sold-out batches; the result
// line and the script functions' kinds.
#include "registries/BadSeriesJobs.h"
#include "registries/BadSeriesModule.h"
#include "registries/dbtests/RegistriesDbFixture.h"

namespace {

class BadSeriesScanDbTest : public RegistriesDbTest {
protected:
    static int64_t NoShpaCard()
    {
        return Id(QStringLiteral("select c.id from cards c join in_invoices_rows r on r.id_cards = c.id "
                                 "where c.seria = 'NS5521' rows 1"));
    }
    static int Kind(int64_t Card)
    {
        return int(Id(QStringLiteral("select bs_type from cards_bs where id_cards = ?"), Variant(Card)));
    }
    static int64_t NewSeries(const QString& Name, const QString& Seria)
    {
        Exec(QStringLiteral("insert into bad_s_letters (name, date_doc, date_reg) values ('SCAN-1', current_date, current_date)"));
        Exec(QStringLiteral("insert into bad_series (id_bad_s_letters, name, name_producers, name_countries, seria) "
                            "select id, '") + Name + QStringLiteral("', 'Хиноин', 'Венгрия', '") + Seria +
             QStringLiteral("' from bad_s_letters where name = 'SCAN-1'"));
        return Id(QStringLiteral("select max(id) from bad_series where seria = '") + Seria + QStringLiteral("'"));
    }
};

}  // namespace

TEST_F(BadSeriesScanDbTest, SimilarNameThenRegisteredGoodsAfterRegistration)
{
    const int64_t card = NoShpaCard();
    ASSERT_GT(card, 0);
    const int64_t series = NewSeries(QStringLiteral("Но-шпа 40мг таб N24"), QStringLiteral("NS5521"));

    QString line = ScanBadSeries_full(false, 0, false, false, true);
    EXPECT_TRUE(line.startsWith(QStringLiteral("ВСЕГО: "))) << line.toStdString();
    EXPECT_EQ(Kind(card), 6);
    EXPECT_EQ(Id(QStringLiteral("select id_bad_series from cards_bs where id_cards = ?"), Variant(card)), series);

    // A second scan over the unchanged shop changes nothing.
    line = ScanBadSeries_full(false, 0, false, false, true);
    EXPECT_TRUE(line.endsWith(QStringLiteral(" Новых: 0 Изменено: 0 Удалено: 0"))) << line.toStdString();

    EXPECT_GT(StartBadSeriesRegistration({series}, false, true), 0);
    ScanBadSeries_full(false, 0, false, false, true);
    const int kind = Kind(card);
    EXPECT_TRUE(kind == 1 || kind == 2) << kind;

    // The series repealed: the batch loses its row ("Удалено").
    Exec(QStringLiteral("update bad_series set id_bad_s_letters_repeal = id_bad_s_letters where id_bad_s_letters in "
                        "(select id from bad_s_letters where name = 'SCAN-1')"));
    Exec(QStringLiteral("update db_vars set bs_repeal_need_confirm = 0"));
    line = ScanBadSeries_full(false, 0, false, false, true);
    EXPECT_EQ(Kind(card), 0);
    EXPECT_FALSE(line.endsWith(QStringLiteral("Удалено: 0"))) << line.toStdString();
}

TEST_F(BadSeriesScanDbTest, StorageAndBalancesNarrowTheScan)
{
    // Every batch of the shop is in a storage of the demo; a storage code no
    // invoice has gives no batch at all.
    const QString all = ScanBadSeries_full(false, 0, false, false, true);
    const QString none = ScanBadSeries_full(false, 987654321, false, false, true);
    EXPECT_TRUE(none.startsWith(QStringLiteral("ВСЕГО: 0 "))) << none.toStdString() << hints.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(all.startsWith(QStringLiteral("ВСЕГО: 0 "))) << all.toStdString();
    const int64_t storage = Id(QStringLiteral("select first 1 id_storage from in_invoices"));
    const QString one = ScanBadSeries_full(true, storage, false, true, true);
    EXPECT_TRUE(one.startsWith(QStringLiteral("ВСЕГО: "))) << one.toStdString();
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_EQ(hints.last(), QStringLiteral("Процедура завершена|") + one);
}

TEST_F(BadSeriesScanDbTest, KindsForScripts)
{
    EXPECT_EQ(GetBadSeriaTypeCount(), 8);
    EXPECT_EQ(GetBadSeriaTypeName(7), QStringLiteral("Штрихкод и серия в браке"));
    EXPECT_EQ(GetBadSeriaTypeName(0), GetBadSeriaTypeName(1));
    EXPECT_EQ(GetBadSeriaTypeName(9), QString());
}
