// orv_shop's upgrade of a shop's database by its owner: an older database is
// brought up to the program's version, its index statistics refreshed and
// the workstations' role granted anew, the upgrade's new objects included;
// the workstations' login may not do it.
#include "core/DataFolder.h"
#include "db/DatabaseVersion.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "settings/AppIniFile.h"
#include "settings/ShopDatabase.h"
#include "settings/UserProgram.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}
}  // namespace

TEST(ShopUpgradeTest, TheOwnerBringsAnOlderShopUpToDateAndTheRoleReachesTheUpgradesObjects)
{
    QTemporaryDir dir;
    SetAppFileName(dir.filePath(QStringLiteral("orv_shop")));  // the update logs go beside it
    TestDatabase old(570);
    TestLogin login(old);
    const QString role = QStringLiteral("ORVT_WORKSTATION");
    GrantWorkstationRole(old.DB(), role, login.Name());
    const QString ws = dir.filePath(QStringLiteral("orvcash.ini"));
    {
        QFile f(ws);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[login]\nFirebirdUser=UCLGTZT\n");
    }
    TShopDatabaseSetup setup;
    setup.Database = old.ConnectString();
    setup.Role = role;
    setup.Login.clear();
    setup.Workstations << ws;

    // The workstations' login owns nothing.
    setup.AdminUser = login.Name();
    setup.AdminPassword = login.Password();
    EXPECT_TRUE(ErrorOf([&] { UpgradeShopDatabase(setup); })
                    .startsWith(QStringLiteral("Пользователь %1 не владелец базы данных").arg(login.Name())));
    setup.AdminUser = TestServer::User();
    setup.AdminPassword = TestServer::Password();
    if (!TestServer::Enabled()) {
        // Embedded, an attachment of this process is another workstation's
        // (through a server the process's own attachments are not counted).
        EXPECT_EQ(ErrorOf([&] { UpgradeShopDatabase(setup); }),
                  QStringLiteral("К базе данных подключены другие рабочие места (1): закройте на них программу и повторите "
                                 "команду"));
    }
    old.DB()->Close();
    const TShopUpgrade r = UpgradeShopDatabase(setup);
    EXPECT_EQ(r.From, 570);
    EXPECT_EQ(r.To, GET_DATABASE_VERSIONS_MAX());
    EXPECT_GT(r.Indices, 10);
    old.DB()->Open();
    EXPECT_EQ(GetStoredDatabaseVersion(old.DB()), GET_DATABASE_VERSIONS_MAX());
    // A procedure the upgrade made is the role's to run, and the login runs it.
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from rdb$user_privileges where rdb$user = '%1' "
                                             "and rdb$relation_name = 'ZN_GOODS_REG_PRICES' and rdb$privilege = 'X'")
                                  .arg(role),
                              {}, old.DB())
                  .ToInt64(),
              1);
    auto workstation = login.Connect(role);
    EXPECT_NO_THROW(FibQueryValueDB(QStringLiteral("select count(*) from ZN_GOODS_REG_PRICES(0, 0, 0)"), {}, workstation.get()));
    workstation.reset();
    TAppIniFile ini(ws);
    EXPECT_EQ(SharedFirebirdLogin(QStringLiteral("server"), &ini).Role, role);

    // Once more: nothing to apply, whoever is connected.
    const TShopUpgrade again = UpgradeShopDatabase(setup);
    EXPECT_EQ(again.From, again.To);
    SetAppFileName(QString());
}
