// Справочники → Организации, "Скрипты" → the database functions demo on the
// demo shop: the organisations read, the goods of each group counted in a
// query loop under a named lock and the report stored in the file
// catalogue; then Администрирование → "Встроенный в базу каталог файлов"
// shows the stored report.
#include "admin/DBFilesDialog.h"
#include "core/ErrorHandler.h"
#include "core/StringList.h"
#include "datamodule/DataModule.h"
#include "db/demo/DemoData.h"
#include "db/znFib.h"
#include "refbooks/gui/OrgsForms.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoOrgsScripts.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

using DemoOrgsTest = DemoShopTest;

TEST_F(DemoOrgsTest, OrganisationsScriptStoresTheGroupReportInTheCatalogue)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    auto* orgs = qobject_cast<tK5RefOrgsForm*>(main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
    ASSERT_NE(orgs, nullptr);
    ASSERT_TRUE(WaitForDemo([&] { return orgs->ReadCount() > 0 && !orgs->IsOpening(); }));
    QAction* item = nullptr;
    for (QAction* a : orgs->PMScripts->actions())
        if (a->text() == QStringLiteral("ОРГАНИЗАЦИИ И ТОВАРЫ")) item = a;
    ASSERT_NE(item, nullptr);

    QStringList alerts;
    SetHintHandler([&alerts](const QString& msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << msg;
        return nullptr;
    });
    item->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); })) << "no alert";
    SetHintHandler({});
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Отчёт сохранён в каталоге файлов базы"))) << alerts.join(u'\n').toStdString();

    // The report: every organisation and the goods counted per group, as
    // the database counts them.
    TDM* dm = DM();
    ASSERT_NE(dm, nullptr);
    TStringList report;
    dm->DBFileToStrings(QStringLiteral("scripts\\demo\\orgs_report.txt"), report);
    QStringList lines;
    for (int i = 0; i < report.Count(); ++i) lines << report.Strings(i);
    const int64_t orgCount = FibQueryValueDB(QStringLiteral("select count(*) from orgs"), {}, dm->UIBDB()).ToInt64();
    EXPECT_EQ(lines.value(0), QStringLiteral("Организации: %1").arg(orgCount));
    const int64_t inGroups = FibQueryValueDB(QStringLiteral("select count(*) from goods_groups_ref"), {}, dm->UIBDB()).ToInt64();
    EXPECT_GT(inGroups, 0);
    EXPECT_EQ(lines.value(lines.size() - 1), QStringLiteral("Всего в группах: %1").arg(inGroups)) << lines.join(u'\n').toStdString();
    // The lock was let go.
    EXPECT_TRUE(dm->LockParam(QStringLiteral("DEMO_ORGS_REPORT")));
    dm->UnLockparam(QStringLiteral("DEMO_ORGS_REPORT"));

    // The catalogue window lists the report with its size.
    auto* files = qobject_cast<TznDBFilesInterfaceDialogForm*>(main->ExecuteAction(QStringLiteral("ActionDBFiles")));
    ASSERT_NE(files, nullptr);
    TFileNode* node = files->FindNode(QStringLiteral("scripts\\demo\\orgs_report.txt"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Data.Filesize, dm->DBFileSize(QStringLiteral("scripts\\demo\\orgs_report.txt")));
    files->close();
    orgs->close();
    main->ConfirmExit = false;
    main->close();
    s.Finish();
}
