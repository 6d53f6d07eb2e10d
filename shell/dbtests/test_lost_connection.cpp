// A connection lost under the running program: the error no window handled
// offers to connect again instead of the program's error window.
#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/gui/ExceptForm.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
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
#include <QPointer>

#include <mutex>
#include <thread>
#include <vector>

namespace {
// The program on the suite's demo database, windows hidden, no outage told.
class LostConnectionTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void SetUp() override
    {
        ConnectionRestored();
        ASSERT_TRUE(StartDemoProgram(run, program, Database()->Path()));
        main = run.MainWindow();
        ASSERT_NE(main, nullptr);
    }
    void TearDown() override
    {
        answer.stop();
        SetHintHandler({});
        if (main) {
            main->ConfirmExit = false;
            main->close();
        }
        run.Finish();
        ConnectionRestored();
    }
    // What a window's refresh asks of the database.
    static void countGoods(TFbDatabase* DB) { LkValue(DB, nullptr, QStringLiteral("select count(*) from goods")); }
    // Answers the program's modal windows while the test waits: an offer to
    // connect again is refused ("Отмена", the program stays as it is) and
    // counted; any other window is a fault, closed so that the test goes on.
    void answerDialogs()
    {
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [this] {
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
    }
    QTimer answer;
    int offers = 0;
    QStringList others;
    QTemporaryDir program;
    TOrvCashStartup run;
    TMainOrvCashForm* main = nullptr;
};
}  // namespace

TEST_F(LostConnectionTest, TheRunningProgramOffersToConnectAgain)
{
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
    // The database named, the engine's words as details.
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Потеряно соединение с ")) && asked.contains(Database()->Path()) &&
                asked.contains(QStringLiteral("Подробности: ")))
        << asked.toStdString();
}

// A window's refresh on a timer meets a lost connection every few seconds:
// the offer to connect again comes once an outage; the data module connects
// again by itself ([db] ReconnectInterval), says so, and the next outage is
// offered again.
TEST_F(LostConnectionTest, ARefreshOnATimerIsToldOnceAnOutageAndTheModuleConnectsAgainByItself)
{
    QStringList hints;
    SetHintHandler([&](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
        hints << Header + u'|' + Msg;
        return nullptr;
    });
    answerDialogs();
    int runs = 0, answered = 0;
    QTimer refresh;
    refresh.setInterval(20);
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        ++runs;
        countGoods(DM()->FibDB());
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
}

// The program connects again by itself ([db] ReconnectInterval): each outage
// is told by one alert in Russian that names the database, whoever meets the
// lost connection (a window's refresh on a timer with no handler of its own,
// one that shows its error itself, a worker thread, the data module's own
// check), no dialog is asked, and the alert closes when the connection works
// again. Twice.
TEST_F(LostConnectionTest, EachOutageIsOneAlertThatClosesWhenTheProgramConnectsAgain)
{
    AppIniFile()->SetReconnectInterval(1);
    DM()->CheckTimerProperties();
    ASSERT_TRUE(DM()->TimerReconnect()->isActive());

    struct TShown {
        QString Header, Msg;
        QPointer<QObject> Alert;
    };
    std::mutex lock;
    std::vector<TShown> shown;
    SetHintHandler([&](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
        std::lock_guard<std::mutex> g(lock);
        auto* alert = new QObject;
        alert->moveToThread(QCoreApplication::instance()->thread());  // as the alert windows live
        shown.push_back({Header, Msg, alert});
        return alert;
    });
    answerDialogs();
    // Two windows' refreshes: one leaves its error to the program, one shows it.
    int unhandled = 0, own = 0;
    QTimer refresh;
    refresh.setInterval(20);
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        ++unhandled;
        countGoods(DM()->FibDB());
    });
    QTimer balances;
    balances.setInterval(20);
    QObject::connect(&balances, &QTimer::timeout, [&] {
        try {
            countGoods(DM()->UIBDB());
        } catch (const Exception& e) {
            ++own;
            CreateHintE(e.Message(), QStringLiteral("Ошибка"));
        }
    });
    const auto lostAlerts = [&] {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const TShown& a : shown)
            n += a.Msg.contains(QStringLiteral("соединение")) || a.Msg.contains(QStringLiteral("связи"));
        return n;
    };
    for (int outage = 1; outage <= 2; ++outage) {
        // A worker's own attachment, made before the connections go.
        std::unique_ptr<TFbDatabase> worker = NewConnection();
        unhandled = own = 0;
        ASSERT_GT(LoseConnections(), 0);
        refresh.start();
        balances.start();
        std::thread thread([&] {
            try {
                countGoods(worker.get());
            } catch (const Exception& e) {
                CreateHintE(e.Message(), QStringLiteral("Ошибка сервера HTTP"));
            }
        });
        thread.join();
        ASSERT_TRUE(demotest::WaitFor([&] { return unhandled >= 5 && own >= 5; }));
        refresh.stop();
        balances.stop();
        {
            std::lock_guard<std::mutex> g(lock);
            ASSERT_EQ(shown.size(), 1u) << shown.back().Msg.toStdString();
            EXPECT_EQ(shown[0].Header, QStringLiteral("Соединение с базой данных"));
            EXPECT_TRUE(shown[0].Msg.startsWith(QStringLiteral("Потеряно соединение с ")) &&
                        shown[0].Msg.contains(Database()->Path()) &&
                        shown[0].Msg.contains(QStringLiteral("Программа подключится снова сама")))
                << shown[0].Msg.toStdString();
        }
        EXPECT_EQ(lostAlerts(), 1);
        // The module's check (a minute here, at once for the test) finds the
        // connection lost and connects again: the alert goes, the return is told.
        DM()->TimerReconnect()->setInterval(1);
        ASSERT_TRUE(demotest::WaitFor([&] { return shown[0].Alert.isNull(); }));
        DM()->CheckTimerProperties();
        EXPECT_NO_THROW(countGoods(DM()->FibDB()));
        {
            std::lock_guard<std::mutex> g(lock);
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown[1].Msg, QStringLiteral("Соединение с базой данных восстановлено."));
            for (TShown& a : shown)
                delete a.Alert.data();
            shown.clear();
        }
        worker->CloseLostConnection();
    }
    answer.stop();
    EXPECT_EQ(offers, 0);
    EXPECT_TRUE(others.isEmpty()) << others.join(u'\n').toStdString();
}
