#include "db/AttachmentPool.h"
#include "db/testing/DbTestFixture.h"

#include <QThread>
#include <atomic>
#include <thread>

namespace {
class AttachmentPoolTest : public DbTest {
protected:
    void SetUp() override
    {
        Database()->Configure(&params);
        Exec(QStringLiteral("recreate table pool_probe (id integer)"));
    }
    // The user's context as the pool's Prepare sets it.
    static TAttachmentPool::TPrepare Context(const QString& User)
    {
        return [User](TFbDatabase* DB) {
            One(DB, QStringLiteral("select rdb$set_context('USER_SESSION', 'ID_DB_USERS', '") + User +
                        QStringLiteral("') from rdb$database"));
        };
    }
    static Variant One(TFbDatabase* DB, const QString& SQL)
    {
        TFbTransaction tr(nullptr, DB);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(SQL);
        q.ExecQuery();
        return q.Eof() ? Variant::Null() : q.FieldValue(0);
    }
    static bool Attached(int64_t ID)
    {
        return One(DB(), QStringLiteral("select count(*) from mon$attachments where mon$attachment_id = ") +
                             QString::number(ID))
                   .ToInt64() == 1;
    }
    static void Cut(int64_t ID)
    {
        Exec(QStringLiteral("delete from mon$attachments where mon$attachment_id = ") + QString::number(ID));
    }
    TFbDatabase params;
};
}  // namespace

// A kept attachment serves the next take of the same parameters and user,
// with its statements still prepared; it goes to no other user, and nothing
// a use left open reaches the next one.
TEST_F(AttachmentPoolTest, ReusedForTheSameUserOnlyAndResetBetweenUses)
{
    TAttachmentPool pool;
    int64_t first = 0;
    TFbQuery* kept = nullptr;
    TFbTransaction* open = nullptr;
    {
        TAttachmentLease a = pool.Take(params, QStringLiteral("u1"), Context(QStringLiteral("1")));
        first = a.AttachmentID();
        EXPECT_FALSE(a.Reused());
        TFbTransaction tr(nullptr, a.DB());
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        kept = &a.Statement(QStringLiteral("select count(*) from rdb$relations where rdb$relation_id >= :n"), &tr);
        kept->SetParamByName(QStringLiteral("n"), Variant(0));
        kept->ExecQuery();
        // Left open by its holder: rolled back when the attachment goes back.
        open = new TFbTransaction(a.DB(), a.DB());
        open->SetParams(true, false, false);
        open->StartTransaction();
        TFbQuery ins(nullptr, open);
        ins.SetSQL(QStringLiteral("insert into pool_probe (id) values (7)"));
        ins.ExecQuery();
        tr.Commit();
    }
    EXPECT_EQ(pool.IdleCount(), 1);
    EXPECT_FALSE(open->Active());
    EXPECT_EQ(One(DB(), QStringLiteral("select count(*) from pool_probe")).ToInt64(), 0);
    {
        TAttachmentLease a = pool.Take(params, QStringLiteral("u1"), Context(QStringLiteral("1")));
        EXPECT_EQ(a.AttachmentID(), first);
        EXPECT_TRUE(a.Reused());
        TFbTransaction tr(nullptr, a.DB());
        tr.StartTransaction();
        TFbQuery& q = a.Statement(QStringLiteral("select count(*) from rdb$relations where rdb$relation_id >= :n"), &tr);
        EXPECT_EQ(&q, kept);
        EXPECT_TRUE(q.Prepared());
        EXPECT_TRUE(q.ParamValue(0).IsEmptyOrNull()) << "the last use's parameters are cleared";
        q.SetParamByName(QStringLiteral("n"), Variant(0));
        q.ExecQuery();
        EXPECT_GT(q.FieldValue(0).ToInt64(), 0);
        EXPECT_EQ(One(a.DB(), QStringLiteral("select rdb$get_context('USER_SESSION', 'ID_DB_USERS') from rdb$database"))
                      .ToString(),
                  QStringLiteral("1"));
    }
    // Another user, or other connection parameters: an attachment of its own,
    // with that user's context.
    TFbDatabase otherRole;
    otherRole.AssignConnectionParams(params);
    otherRole.RoleName = QStringLiteral("RDB$ADMIN");
    for (const auto& [p, user] : {std::pair<TFbDatabase*, QString>{&params, QStringLiteral("u2")},
                                  std::pair<TFbDatabase*, QString>{&otherRole, QStringLiteral("u1")}}) {
        TAttachmentLease b = pool.Take(*p, user, Context(user == QLatin1String("u2") ? QStringLiteral("2") : QStringLiteral("1")));
        EXPECT_NE(b.AttachmentID(), first) << user.toStdString() << " " << p->RoleName.toStdString();
        EXPECT_FALSE(b.Reused());
        if (user == QLatin1String("u2")) {
            EXPECT_EQ(One(b.DB(), QStringLiteral("select rdb$get_context('USER_SESSION', 'ID_DB_USERS') from rdb$database"))
                          .ToString(),
                      QStringLiteral("2"));
        }
    }
}

// Idle attachments close after the idle time; one its holder found broken,
// one that fails its reset and one cut while idle are never handed out again.
TEST_F(AttachmentPoolTest, IdleClosedAndBrokenDropped)
{
    TAttachmentPool pool;
    pool.SetIdleSeconds(1);
    int64_t idle = 0;
    {
        TAttachmentLease a = pool.Take(params, QString());
        idle = a.AttachmentID();
    }
    ASSERT_TRUE(Attached(idle));
    QThread::msleep(1300);
    pool.CloseExpired();
    EXPECT_EQ(pool.IdleCount(), 0);
    EXPECT_FALSE(Attached(idle));

    pool.SetIdleSeconds(600);
    {
        TAttachmentLease a = pool.Take(params, QString());
        a.Discard();
    }
    EXPECT_EQ(pool.IdleCount(), 0) << "marked broken by its holder";

    {
        // Cut while a transaction was open: the reset fails, it is closed.
        TAttachmentLease a = pool.Take(params, QString());
        auto* tr = new TFbTransaction(a.DB(), a.DB());
        tr->StartTransaction();
        Cut(a.AttachmentID());
    }
    EXPECT_EQ(pool.IdleCount(), 0) << "its rollback failed";

    int64_t cut = 0;
    {
        TAttachmentLease a = pool.Take(params, QString());
        cut = a.AttachmentID();
    }
    Cut(cut);
    QThread::msleep(2300);  // long enough idle to be checked before reuse
    TAttachmentLease b = pool.Take(params, QString());
    EXPECT_NE(b.AttachmentID(), cut);
    EXPECT_EQ(One(b.DB(), QStringLiteral("select 1 from rdb$database")).ToInt64(), 1);
    EXPECT_EQ(pool.BusyCount(), 1);
}

// A holder's own object stays with its attachment: the next lease of that
// attachment finds it, another attachment makes its own, and each is
// destroyed while its attachment is still open (a kept transaction rolls
// back there), also when the attachment is dropped as broken.
TEST_F(AttachmentPoolTest, AHoldersKeptObjectGoesWithItsAttachment)
{
    struct TProbe {
        TFbDatabase* DB;
        int* OpenAtEnd;
        ~TProbe() { *OpenAtEnd += DB->Connected() ? 1 : 0; }
    };
    int made = 0, openAtEnd = 0;
    const auto kept = [&](TAttachmentLease& L) -> TProbe& {
        return L.Kept<TProbe>("probe", [&] {
            ++made;
            return std::unique_ptr<TProbe>(new TProbe{L.DB(), &openAtEnd});
        });
    };
    TAttachmentPool pool;
    TProbe* first = nullptr;
    {
        TAttachmentLease a = pool.Take(params, QStringLiteral("u1"));
        first = &kept(a);
    }
    {
        TAttachmentLease a = pool.Take(params, QStringLiteral("u1"));
        ASSERT_TRUE(a.Reused());
        EXPECT_EQ(&kept(a), first);
        TAttachmentLease b = pool.Take(params, QStringLiteral("u1"));
        EXPECT_NE(&kept(b), first);
        EXPECT_EQ(made, 2);
        b.Discard();
    }
    EXPECT_EQ(openAtEnd, 1) << "the broken one's object went before its attachment";
    EXPECT_EQ(pool.IdleCount(), 1);
    pool.CloseIdle();
    EXPECT_EQ(openAtEnd, 2);
}

// At most MaxSize attachments, in use and idle together: an idle one of
// other parameters makes room, a take waits for one to come back, and is
// refused in Russian when none does in time.
TEST_F(AttachmentPoolTest, SizeLimitWaitsThenRefuses)
{
    TAttachmentPool pool;
    pool.SetMaxSize(2);
    int64_t other = 0;
    {
        TAttachmentLease x = pool.Take(params, QStringLiteral("other"));
        other = x.AttachmentID();
    }
    TAttachmentLease a = pool.Take(params, QStringLiteral("u"));
    TAttachmentLease b = pool.Take(params, QStringLiteral("u"));
    EXPECT_EQ(pool.IdleCount(), 0);
    EXPECT_FALSE(Attached(other)) << "the idle one of another user made room";
    EXPECT_EQ(pool.BusyCount(), 2);

    try {
        pool.Take(params, QStringLiteral("u"), {}, false, 200);
        FAIL() << "a third attachment was given";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Все подключения к базе данных заняты (2)"));
    }

    const int64_t freed = a.AttachmentID();
    std::thread giver([&] {
        QThread::msleep(200);
        a.Release();
    });
    TAttachmentLease c = pool.Take(params, QStringLiteral("u"), {}, false, 20000);
    giver.join();
    EXPECT_EQ(c.AttachmentID(), freed);
    EXPECT_EQ(pool.BusyCount(), 2);
}
