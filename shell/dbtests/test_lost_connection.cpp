// A connection lost under the running program: the error no window handled
// offers to connect again instead of the program's error window.
#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/gui/ExceptForm.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
class LostConnectionTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};
}  // namespace

TEST_F(LostConnectionTest, TheRunningProgramOffersToConnectAgain)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    const int64_t own = DM()->Statements().QueryValue(QStringLiteral("select current_connection from rdb$database"), {}).ToInt64();
    ASSERT_GT(own, 0);
    DB()->ExecuteImmediate(QStringLiteral("delete from mon$attachments where mon$attachment_id = %1").arg(own));

    QString asked;
    bool errorWindow = false;
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* c = qobject_cast<TConfirmForm1*>(w)) {
            asked = c->LabelText->text();
            timer->stop();
            timer->deleteLater();
            c->reject();  // "Отмена": the program stays as it is
        } else if (w && w->windowTitle() == QStringLiteral("Ошибка в программе!")) {
            errorWindow = true;
            timer->stop();
            timer->deleteLater();
            w->close();
        }
    });
    timer->start();
    try {
        DM()->Statements().QueryValue(QStringLiteral("select count(*) from goods"), {});
        FAIL() << "the killed attachment still works";
    } catch (const EDatabaseError& e) {
        ASSERT_TRUE(e.IsConnectionLost()) << e.Message().toStdString();
        HandleException(main, e);
    }
    EXPECT_FALSE(errorWindow);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Потеряно соединение с базой данных:"))) << asked.toStdString();
    main->ConfirmExit = false;
    main->close();
    s.Finish();
}

// A window's refresh on a timer meets a lost connection every few seconds:
// the offer to connect again comes once an outage; the data module connects
// again by itself ([db] ReconnectInterval), says so, and the next outage is
// offered again.
TEST_F(LostConnectionTest, ARefreshOnATimerIsToldOnceAnOutageAndTheModuleConnectsAgainByItself)
{
    ConnectionRestored();
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    QStringList hints;
    SetHintHandler([&](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
        hints << Header + u'|' + Msg;
        return nullptr;
    });
    // Every offer is answered "Отмена": the program stays as it is; any other
    // window is a fault, closed so that the test goes on.
    int offers = 0;
    QStringList others;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        if (auto* c = qobject_cast<TConfirmForm1*>(w)) {
            ++offers;
            c->reject();
        } else {
            others << w->windowTitle();
            w->close();
        }
    });
    answer.start();
    int runs = 0, answered = 0;
    QTimer refresh;
    refresh.setInterval(20);
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        ++runs;
        TFbTransaction tr(nullptr, DM()->FibDB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select count(*) from goods"));
        q.ExecQuery();
        q.Close();
        tr.Commit();
        ++answered;
    });
    // The attachment without the database's events: a server may leave calls
    // on a dropped attachment that waits for events unanswered.
    const auto drop = [&] {
        DB()->ExecuteImmediate(
            QStringLiteral("delete from mon$attachments where mon$attachment_id = %1").arg(DM()->FibDB()->AttachmentID()));
    };
    drop();
    refresh.start();
    ASSERT_TRUE(demotest::WaitFor([&] { return runs >= 15; }, 60000));
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(answered, 0);

    AppIniFile()->SetReconnectInterval(1);
    DM()->CheckTimerProperties();
    EXPECT_EQ(DM()->TimerReconnect()->interval(), 60000);
    DM()->TimerReconnect()->setInterval(100);  // a minute is long for a test
    EXPECT_TRUE(demotest::WaitFor([&] { return answered >= 3; }, 60000));
    EXPECT_TRUE(hints.contains(QStringLiteral("Соединение с базой данных|Соединение с базой данных восстановлено.")))
        << hints.join('\n').toStdString();
    EXPECT_EQ(offers, 1);

    // The next outage is a new one (told before the module would connect
    // again), and it ends as the first did.
    AppIniFile()->SetReconnectInterval(0);
    DM()->CheckTimerProperties();
    drop();
    EXPECT_TRUE(demotest::WaitFor([&] { return offers == 2; }, 60000));
    hints.clear();
    AppIniFile()->SetReconnectInterval(1);
    DM()->CheckTimerProperties();
    DM()->TimerReconnect()->setInterval(100);
    EXPECT_TRUE(demotest::WaitFor([&] { return !hints.isEmpty(); }, 60000));
    refresh.stop();
    answer.stop();
    EXPECT_TRUE(others.isEmpty()) << others.join('\n').toStdString();
    SetHintHandler({});
    main->ConfirmExit = false;
    main->close();
    s.Finish();
    ConnectionRestored();
}
