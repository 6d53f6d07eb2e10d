// Справочники → Организации, "Скрипты" → the dialogs demo on the demo shop:
// the script asks a date, runs a JScript file it writes through a command
// string and shows the weekday, the UTC time and the JScript's value in an
// information alert.
#include "core/ErrorHandler.h"
#include "core/gui/Prompts.h"
#include "db/demo/DemoData.h"
#include "refbooks/gui/OrgsForms.h"
#include "refbooks/gui/RefForm.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoOrgsScripts.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>

using DemoDialogsTest = DemoShopTest;

TEST_F(DemoDialogsTest, OrganisationsScriptAsksADateAndShowsTheAlert)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    QAction* item = StartWithOrgsScript(s, program, QStringLiteral("ДАТЫ И JSCRIPT"));
    ASSERT_NE(item, nullptr);
    TMainOrvCashForm* main = s.MainWindow();

    struct Shown {
        QString msg, header;
        int sec;
        TMsgDlgType type;
    };
    std::vector<Shown> alerts;
    SetHintHandler([&alerts](const QString& msg, const QString& header, int sec, const QString&, TMsgDlgType type) -> QObject* {
        alerts.push_back({msg, header, sec, type});
        return nullptr;
    });
    // The date window: 14 December 2026, a Monday.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto* f = qobject_cast<TQueryDateForm*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            f->findChild<QDateEdit*>()->setDate(QDate(2026, 12, 14));
            f->accept();
        }
    });
    timer->start();
    item->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.empty(); })) << "no alert";
    SetHintHandler({});
    ASSERT_EQ(alerts.size(), 1u) << alerts[0].msg.toStdString();
    const Shown& a = alerts[0];
    EXPECT_EQ(a.type, mtInformation);
    EXPECT_EQ(a.header, QStringLiteral("Даты и JScript"));
    EXPECT_EQ(a.sec, 0);
    const QStringList lines = a.msg.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << a.msg.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Дата: 14.12.2026, день недели 1 (понедельник)"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Сейчас по UTC: 20"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u'Z')) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("JScript: 2026-12-14"));
    main->ConfirmExit = false;
    main->close();
    s.Finish();
}
