// Сервис → Синхронизация с торг. программой and Сервис → Создать обновления
// для всех организаций on the demo shop: a program that ends well leaves no
// notice, a failing script leaves one; the packet command tells there is
// nothing new. The demo's packet script for its trade point, run as the
// command line runs scripts, leaves a packet and the password notice.
#include "core/gui/DesktopAlert.h"
#include "db/demo/DemoData.h"
#include "db/znFib.h"
#include "scripting/CommandRunner.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
class MenuTradeSyncTest : public DbTest {
protected:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoTradePoint(DB());
    }
    void SetUp() override { ASSERT_TRUE(m_run.Start(Database()->Path())); }
    void TearDown() override { m_run.Stop(); }
    static int64_t Notices(const QString& Like) {
        return FibQueryValueDB(QStringLiteral("select count(*) from notify_logs where msg like ?"), {Variant(Like)}, DB()).ToInt64();
    }
    QAction* Command(const char* Name, const char* Caption) {
        m_run.Main->UpdateActions();
        QAction* a = m_run.Main->Action(QString::fromLatin1(Name));
        EXPECT_NE(a, nullptr);
        if (!a) return nullptr;
        EXPECT_TRUE(a->isVisible());
        EXPECT_TRUE(a->isEnabled());
        EXPECT_EQ(a->text(), QString::fromUtf8(Caption));
        return a;
    }
    TDemoProgramRun m_run;
};
}  // namespace

TEST_F(MenuTradeSyncTest, SyncLeavesANoticeOnlyWhenItFails) {
    ASSERT_NE(Command("ActionSyncTrade", "Синхронизация с торг. программой"), nullptr);
    const QString prefix = QStringLiteral("Ошибка при синхронизации с торговой программой: %");
    const int64_t before = Notices(prefix);
    AppIniFile()->SetFullIntegrationCommand(2);
    AppIniFile()->SetFullIntegrationFile(QStringLiteral("/bin/true"));
    m_run.Main->ExecuteAction(QStringLiteral("ActionSyncTrade"));
    EXPECT_EQ(Notices(prefix), before);

    // A FastScript that fails at run time.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("sync.pas"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("begin\n  if DoToTrade then RaiseException('Торговая программа недоступна');\nend.\n");
    f.close();
    AppIniFile()->SetFullIntegrationCommand(4);
    AppIniFile()->SetFullIntegrationFile(QLatin1Char('"') + script + QLatin1Char('"'));
    m_run.Main->ExecuteAction(QStringLiteral("ActionSyncTrade"));
    EXPECT_EQ(Notices(prefix), before + 1);
    EXPECT_EQ(Notices(QStringLiteral("%Торговая программа недоступна%")), 1);

    // Nothing to do: another kind, or a script that is not there.
    AppIniFile()->SetFullIntegrationCommand(5);
    m_run.Main->ExecuteAction(QStringLiteral("ActionSyncTrade"));
    AppIniFile()->SetFullIntegrationCommand(4);
    AppIniFile()->SetFullIntegrationFile(QStringLiteral("\"/no/such/sync.pas\""));
    m_run.Main->ExecuteAction(QStringLiteral("ActionSyncTrade"));
    EXPECT_EQ(Notices(prefix), before + 1);
}

TEST_F(MenuTradeSyncTest, CreatePacketsTellsThereIsNothingNew) {
    ASSERT_NE(Command("ActionCreatePackets", "Создать обновления для всех организаций"), nullptr);
    m_run.Main->ExecuteAction(QStringLiteral("ActionCreatePackets"));
    QStringList alerts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<TDesktopAlert*>(w)) alerts << alert->Message();
    EXPECT_TRUE(alerts.contains(QStringLiteral("Новых данных нет. Все обновления уже были отправлены.")))
        << alerts.join(QLatin1Char('\n')).toStdString();
    demotest::Shot(m_run.Main, QStringLiteral("create_packets.png"));
}

TEST_F(MenuTradeSyncTest, TheDemoPacketScriptMakesThePacketAndThePasswordNotice) {
    QDir(DemoBdePacketFolder()).removeRecursively();
    const int64_t before = Notices(QStringLiteral("%новые случайные пароли%"));
    RunCommand(QStringLiteral("scripts\\demo\\bde_packet.pas"), 0, true);
    const QStringList packets = QDir(DemoBdePacketFolder()).entryList({QStringLiteral("orv_bde_*.zip")}, QDir::Files);
    EXPECT_EQ(packets.size(), 1) << packets.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Notices(QStringLiteral("%новые случайные пароли%")), before + 1);
    QDir(DemoBdePacketFolder()).removeRecursively();
}
