// The change stamp of a stored row between two attachments: every update
// gives a new one with its time and user, and a save's lock refuses a row
// held by another transaction, a row that is gone and a row saved since
// its stamp was read.
#include "core/Exceptions.h"
#include "datamodule/DocStamp.h"
#include "db/testing/DbTestFixture.h"

#include <gtest/gtest.h>

namespace {
class DocStampTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into db_users (id, name) values (77, 'Иванова')"));
        Exec(QStringLiteral("insert into countries (id, name) values (501, 'Страна')"));
    }

protected:
    // The stamp read in a transaction of its own of DB.
    static TDocStamp Read(TFbDatabase* DB, int64_t ID)
    {
        TFbTransaction tr(nullptr, DB);
        tr.StartTransaction();
        const TDocStamp s = ReadDocStamp(&tr, QStringLiteral("countries"), ID);
        tr.Commit();
        return s;
    }
    // Runs Lock in a write transaction of DB; the refusal's text, "" when it passed.
    static QString Lock(TFbDatabase* DB, int64_t ID, int64_t Opened)
    {
        TFbTransaction tr(nullptr, DB);
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        try {
            LockDocForSave(&tr, QStringLiteral("countries"), ID, Opened, QStringLiteral("страна (ID = ") + QString::number(ID) + u')');
        } catch (const Exception& e) {
            tr.Rollback();
            return e.Message();
        }
        tr.Commit();
        return QString();
    }
};
}  // namespace

TEST_F(DocStampTest, EveryUpdateGivesANewStampAndTheRefusalNamesTheLastSave)
{
    const TDocStamp before = Read(DB(), 501);
    ASSERT_TRUE(before.Found);
    ASSERT_NE(before.Stamp, 0);
    Exec(QStringLiteral("update countries set name = 'Страна 2', id_db_users = 77 where id = 501"));
    const TDocStamp after = Read(DB(), 501);
    EXPECT_NE(after.Stamp, before.Stamp);
    EXPECT_EQ(after.Who, QStringLiteral("Иванова"));
    ASSERT_FALSE(after.When.IsEmptyOrNull());
    const QString when = FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), after.When.ToDateTime());
    EXPECT_EQ(DocChangedElsewhereText(QStringLiteral("страна (ID = 501)"), after),
              QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: страна (ID = 501), "
                             "последнее сохранение: ") +
                  when + QStringLiteral(", пользователь «Иванова».\rВаши изменения не сохранены и остались в окне: "
                                        "скопируйте их или откройте документ заново."));
    EXPECT_FALSE(Read(DB(), 999).Found);
}

TEST_F(DocStampTest, TheSavesLockRefusesAHeldAGoneAndAChangedRow)
{
    const int64_t stamp = Read(DB(), 501).Stamp;
    EXPECT_EQ(Lock(DB(), 501, stamp), QString());
    EXPECT_EQ(Lock(DB(), 501, 0), QString());  // not known: not compared
    EXPECT_TRUE(Lock(DB(), 501, stamp + 1).startsWith(QStringLiteral("Документ изменён на другом рабочем месте"))) << Lock(DB(), 501, stamp + 1).toStdString();
    EXPECT_EQ(Lock(DB(), 999, 0),
              QStringLiteral("Документ страна (ID = 999) не найден в базе!\rВозможно, он был кем-то удален только что.\rСохранение невозможно"));
    // Another workstation's save holds the row.
    auto other = NewConnection();
    TFbTransaction tr(nullptr, other.get());
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("update countries set code = 'X' where id = 501"));
    q.ExecQuery();
    EXPECT_EQ(Lock(DB(), 501, stamp),
              QStringLiteral("Документ страна (ID = 501) заблокирован другим пользователем!\rВозможно, он сейчас сохраняется.\r"
                             "Повторите операцию позже."));
    q.Close();
    tr.Commit();
    EXPECT_TRUE(Lock(DB(), 501, stamp).startsWith(QStringLiteral("Документ изменён на другом рабочем месте")));
}
