// Pictures of the feedback windows for a visual check: runs only when
// ORV_SCREENSHOT_DIR names a folder (under a real or virtual X display).
#include "core/DataFolder.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/ExceptForm.h"
#include "core/gui/MessageForms.h"
#include "gui_test_app.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

// Throws for a sum above zero and returns quietly for zero or less. The two attributes keep it as
// a separate call with its own stack frame, so a call stack taken at the throw can show this
// function instead of having it merged into its caller.
[[gnu::noinline, gnu::optimize("no-optimize-sibling-calls")]] void ScreensPostReceipt(int sum)
{
    if (sum > 0)
        throw Exception(QStringLiteral("Фискальный регистратор не отвечает: чек на сумму %1 не напечатан").arg(sum));
}

TEST(Screens, FeedbackWindows)
{
    // An unset variable and an empty one both read as an empty string, so either skips the test.
    // The check stands before the application object is created, which lets the skipped run do
    // without a display.
    const QString out = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    EnsureGuiApp();
    QDir().mkpath(out);
    SetAppFileName(out + QStringLiteral("/app/orvcash"));
    // Window id 0 means the whole screen, so these pictures show where windows stand and how they
    // stack; the widget grabs further down hold one window each.
    auto grabScreen = [&](const QString& name) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + name);
    };

    InstallDesktopAlerts();
    CreateHintI(QStringLiteral("Чек №128 пробит. Сумма 1 254,50 ₽, сдача 45,50 ₽."));
    CreateHintW(QStringLiteral("Остаток товара «Аспирин 500 мг №10» меньше минимального."));
    CreateHintE(QStringLiteral("Не удалось отправить документ в систему маркировки: сервер не отвечает."));
    CreateHintC(QStringLiteral("Смена открыта. Кассир: Иванова А. П."), QStringLiteral("Смена"));
    CreateHint(QStringLiteral("Обмен с сервером завершён."), QStringLiteral(" "), -1, QString(), mtCustom);
    CreateHintI(QStringLiteral("Поступила накладная №45 от ООО «Фарма». Нажмите, чтобы открыть."), QStringLiteral("Накладные"), 0,
                QStringLiteral("open_invoice.pas?id=45"));
    // The wait runs the event loop, which the alerts need in order to be placed and painted before
    // the picture is taken.
    QTest::qWait(600);
    grabScreen(QStringLiteral("alerts_top_right.png"));
    // Rearranges the alerts already on screen, so both pictures show the same set. The call with
    // two false values after CloseHints puts the placement back for later tests.
    CheckHintsPosition(true, true);
    QTest::qWait(200);
    grabScreen(QStringLiteral("alerts_bottom_right_newest_first.png"));
    CloseHints();
    CheckHintsPosition(false, false);

    // GetConfirm does not return until its dialog ends, so the handler has to be queued before the
    // call. It takes both pictures while the dialog is open; the click then ends it with result 1.
    OnNextModal([&](QWidget* w) {
        QTest::qWait(100);
        w->grab().save(out + QStringLiteral("/confirm.png"));
        grabScreen(QStringLiteral("confirm_screen.png"));
        static_cast<TConfirmForm1*>(w)->BtnOk->click();
    });
    EXPECT_EQ(GetConfirm(QStringLiteral("Удалить строку «Аспирин 500 мг №10» из чека?"), QStringLiteral("Удалить все строки"),
                         QStringLiteral("Удалить"), QStringLiteral("Оставить")), 1);

    // Escape is what lets znMessageWarning return here; without it the modal loop would go on
    // waiting for a user.
    OnNextModal([&](QWidget* w) {
        QTest::qWait(100);
        w->grab().save(out + QStringLiteral("/message_warning.png"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    znMessageWarning(QStringLiteral("Срок годности серии 0423 истекает через 10 дней."));

    InstallGlobalExceptHandler();
    QWidget cash;
    cash.setObjectName(QStringLiteral("CashForm"));
    cash.setWindowTitle(QStringLiteral("Касса"));
    auto* pay = new QPushButton(QStringLiteral("Оплата"), &cash);
    pay->setObjectName(QStringLiteral("BtnPay"));
    // Two modal windows are handled in a chain. This handler runs inside the error window and
    // queues a second one before BitBtn1 opens the details, because that click does not return
    // until the details window is closed.
    OnNextModal([&](QWidget* w) {
        auto* f = static_cast<TExceptForm*>(w);
        QTest::qWait(100);
        f->grab().save(out + QStringLiteral("/error_window.png"));
        QFile::copy(f->ReportFileName, out + QStringLiteral("/error_report.log"));
        OnNextModal([&, f](QWidget* d) {
            QTest::qWait(100);
            d->grab().save(out + QStringLiteral("/error_details.png"));
            d->close();
            // The zero timer puts off the click until the details window's handler has returned to
            // the event loop. Having f as the context object cancels the click if the error window
            // is destroyed first.
            QTimer::singleShot(0, f, [f] { f->BitBtnGo->click(); });
        });
        f->BitBtn1->click();
    });
    try {
        ScreensPostReceipt(1254);
    } catch (...) {
        // Has to be called inside the catch block, since the exception is current only there. The
        // button is passed as the object in which the error arose.
        HandleCurrentException(pay);
    }
    // The handler, the tracking, the file name and the hint handler outlive this test, so each is
    // put back for the tests that run after it.
    SetGlobalExceptionHandler({});
    StopExceptionTracking();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/error_report.log")));
    SetAppFileName(QString());
    SetHintHandler({});
}
