// Сервис → Установки → "Общие: HTTP" on the demo shop: ticking the server
// and saving starts it on 127.0.0.1 (the status bar says where), the
// connection test answers through it, and a port that is no number keeps
// the server off with the error in the status bar.
#include "core/ErrorHandler.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "exchange/HttpServer.h"
#include "settings/AppIniFile.h"
#include "settings/gui/ParamProgForm.h"
#include "settings_pages/HttpPage.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
class MenuHttpServerTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};

QString StatusText(TMainOrvCashForm* Main)
{
    QCoreApplication::processEvents();
    auto* l = Main->statusBar()->findChild<QLabel*>(QStringLiteral("StatusHttpServer"));
    return l && l->isVisible() ? l->text() : QString();
}

}  // namespace

TEST_F(MenuHttpServerTest, ServiceSettingsPageStartsTheServerAndTestsTheConnection)
{
    TDemoProgramRun run;
    ASSERT_TRUE(run.Start(Database()->Path()));
    TMainOrvCashForm* main = run.Main;
    main->show();
    // The port typed in the settings, held for the server until it binds it.
    const TReservedLoopbackPort reserved;
    ASSERT_NE(reserved.Port(), 0);
    const QString port = reserved.Text();
    QStringList alerts;
    SetHintHandler([&alerts](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << header + QStringLiteral(": ") + msg;
        return nullptr;
    });
    TParamProgHooks hooks;
    SetParamProgHooks(hooks);

    QAction* a = main->Action(QStringLiteral("ActionAdmin"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QStringLiteral("Установки"));
    main->ExecuteAction(QStringLiteral("ActionAdmin"));
    Tk5ParamProgForm* f = Tk5ParamProgForm::Instance();
    ASSERT_NE(f, nullptr);
    QTreeWidgetItem* node = f->FindNode(QStringLiteral("Общие: HTTP"));
    ASSERT_NE(node, nullptr);
    f->TreeView->setCurrentItem(node);
    auto* page = dynamic_cast<TParamsFrameHTTP*>(f->CurrentPage());
    ASSERT_NE(page, nullptr);
    auto* active = page->findChild<QCheckBox*>(QStringLiteral("CheckHTTPServerActive"));
    auto* portEdit = page->findChild<QLineEdit*>(QStringLiteral("EditHTTPServerPort"));
    ASSERT_TRUE(active && portEdit);
    EXPECT_FALSE(active->isChecked());
    EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("EditHTTPServerBindAddress"))->text(), QStringLiteral("127.0.0.1"));

    // A port that is no number: the server stays off, the status bar says why.
    active->setChecked(true);
    portEdit->setText(QStringLiteral("80a"));
    EXPECT_TRUE(f->ActionSaveExecute());
    EXPECT_FALSE(ProgramHttpServer().Active());
    EXPECT_EQ(StatusText(main), QStringLiteral("HTTP-сервер: Неверно указан порт HTTP-сервера: 80a"));
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Ошибка установки параметров HTTP-сервера")));

    // Tick, port, "Сохранить": the server answers on 127.0.0.1.
    portEdit->setText(port);
    page->findChild<QCheckBox*>(QStringLiteral("CheckHTTPClientActive"))->setChecked(false);
    page->findChild<QLineEdit*>(QStringLiteral("EditHTTPClientHOST"))->setText(QStringLiteral("127.0.0.1"));
    page->findChild<QLineEdit*>(QStringLiteral("EditHTTPClientPort"))->setText(port);
    f->BtnSave->click();
    ASSERT_TRUE(ProgramHttpServer().Active());
    EXPECT_EQ(StatusText(main), QStringLiteral("HTTP-сервер: 127.0.0.1:") + port);
    EXPECT_TRUE(AppIniFile()->HTTPServerActive());
    EXPECT_EQ(AppIniFile()->HTTPServerPort(), port);

    // "Проверить подключение к серверу": the question, then the server's answer.
    QString asked, shown;
    TParamsFrameHTTP::OnAsk = [&](const QString& q) {
        asked = q;
        return true;
    };
    TParamsFrameHTTP::OnShow = [&](const QString& t, const QString&) { shown = t; };
    page->ButtonTest->click();
    EXPECT_TRUE(asked.contains(QStringLiteral("Сохранить параметры и начать тест?")));
    EXPECT_EQ(shown, QStringLiteral("{\"RESULT\":\"SUCCESS\",\"RESULT_TEXT\":\"Тест пройден\"}"));
    // Pictures for a person to look at: the main window and the settings window.
    if (!qEnvironmentVariableIsEmpty("ORV_HTTP_SHOT")) {
        main->grab().save(qEnvironmentVariable("ORV_HTTP_SHOT") + QStringLiteral("_main.png"));
        f->window()->grab().save(qEnvironmentVariable("ORV_HTTP_SHOT") + QStringLiteral("_page.png"));
    }

    // Untick and save: the server stops and the status bar clears.
    active->setChecked(false);
    f->BtnSave->click();
    EXPECT_FALSE(ProgramHttpServer().Active());
    EXPECT_EQ(StatusText(main), QString());
    // The test against a server that is gone ends in the client's error alert.
    alerts.clear();
    page->ButtonTest->click();
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Ошибка теста HTTP-клиента: "))) << alerts.last().toStdString();
    EXPECT_TRUE(alerts.last().contains(QStringLiteral("Класс ошибки: ")));
    TParamsFrameHTTP::OnAsk = nullptr;
    TParamsFrameHTTP::OnShow = nullptr;
    SetParamProgHooks({});
    SetHintHandler({});
    f->close();
    run.Stop();
}
