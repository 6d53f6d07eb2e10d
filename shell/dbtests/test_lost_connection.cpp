// A connection lost under the running program: the error no window handled
// offers to connect again instead of the program's error window.
#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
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
