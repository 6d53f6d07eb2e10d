// Маркировка → Получить токены МДЛП on the demo shop, the MDLP addresses
// pointed at a stub of the service and a GOST test certificate in the user's
// store: the command authorises every own organisation with MDLP identifiers
// and shows one alert line per organisation.
#include "core/gui/DesktopAlert.h"
#include "core/tests/http_servers.h"
#include "db/demo/DemoData.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/tests/cert_fixture.h"
#include "settings/AppIniFile.h"
#include "settings/SettingsCatalog.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {
class MenuMdlpTokensTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    static int64_t OrgId(const char* Code);
};

int64_t MenuMdlpTokensTest::OrgId(const char* Code)
{
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select id from orgs where code = '") + Code + "'");
    q.ExecQuery();
    const int64_t id = q.FieldValue(0).ToInt64();
    q.Close();
    tr.Commit();
    return id;
}
}  // namespace

TEST_F(MenuMdlpTokensTest, MarkingMenuGetsTheTokens)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());

    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    const int64_t hall = OrgId("ST1"), stock = OrgId("ST2");
    mdlp.Point({hall, stock});
    EXPECT_EQ(MdlpOwnOrganisations().size(), 2);

    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* a = main->Action(QStringLiteral("ActionMDLPTokens"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->text(), QStringLiteral("Получить токены МДЛП"));
    main->ExecuteAction(QStringLiteral("ActionMDLPTokens"));

    QStringList alerts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<TDesktopAlert*>(w); alert && alert->HeaderText() == "Токены МДЛП")
            alerts << alert->HeaderText() + "|" + alert->Message();
    ASSERT_EQ(alerts.size(), 1) << alerts.join("\n").toStdString();
    const QStringList lines = alerts[0].section('|', 1).split('\n');
    ASSERT_EQ(lines.size(), 2) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].startsWith("Токены МДЛП|"));
    // The hall has its client id and secret: a token; the stock has none.
    EXPECT_TRUE(lines[0].startsWith("Аптека №1 — склад: Идентификатор клиента в учетной системе не указан")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Аптека №1 — торговый зал: токен действует до ")) << lines[1].toStdString();
    EXPECT_EQ(MdlpModuleClient()->GetCurrentToken(hall).size(), 40);
    // The demo secret is stored enciphered as the program stores secrets.
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select mdlp_client_secret from orgs where code = 'ST1'"));
    q.ExecQuery();
    EXPECT_EQ(DecipherStoredSecret(q.FieldValue(0).ToString()), "demo-secret-1");
    q.Close();
    tr.Commit();
    EndMdlpModule();
}
