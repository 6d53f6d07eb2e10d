/*
 * Checks the pop-up alerts: what they show and for how long, how they stack in a corner of the
 * work area, and how they end by time, click or button. The tests make alerts mostly through the
 * fixture's show() and read the result from the alert, from AlertStack() and from the hint
 * counters. The stack and the installed handlers are shared by the whole process, so the fixture
 * resets them around a test. Fades, moves of the stack and clicked commands finish later, so the
 * tests wait with WaitUntil or call RunDeferredCalls before they look.
 */
#include "core/gui/DesktopAlert.h"
#include "core/gui/GraphicsUtils.h"
#include "core/Busy.h"
#include "core/Exceptions.h"
#include "core/AnsiCodec.h"
#include "core/LogFile.h"
#include "gui_test_app.h"
#include "core/tests/TestEvents.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>
#include <thread>

namespace {
struct AlertTest : ::testing::Test {
    void SetUp() override
    {
        EnsureGuiApp();
        InstallDesktopAlerts();
        // With both flags false the stack hangs from the top right corner, the oldest alert
        // nearest the corner; the layout test starts from this.
        CheckHintsPosition(false, false);
        ClearDeferredCalls();
    }
    void TearDown() override
    {
        CloseHints();
        SetAlertWaitWindowsProvider({});
        // A test's runner holds references to its local variables, so it must not stay installed
        // once the test has ended.
        SetCommandRunner({});
        CheckHintsPosition(false, false);
        SetHintHandler({});
        QTest::qWait(350);  // let the stack's removal timer pass
    }
    // A header of one space asks for the kind's default header, and -1 for its default time. The
    // cast gives null if CreateHint returns anything but a TDesktopAlert.
    static TDesktopAlert* show(const QString& msg, TMsgDlgType kind = mtInformation, int sec = -1,
                               const QString& header = QStringLiteral(" "), const QString& cmd = QString())
    {
        return qobject_cast<TDesktopAlert*>(CreateHint(msg, header, sec, cmd, kind));
    }
};
}  // namespace

TEST_F(AlertTest, HeadersTimesAndLookByKind)
{
    // A positive sec is a time in seconds (3 gives 3000 ms) and 0 gives a time of 0. With -1 the
    // kind's own time applies, while -5 gives 10000 ms even for a warning, whose own time is
    // 60000.
    const struct {
        TMsgDlgType kind;
        int sec;
        const char* header;
        const char* shown;
        int ms;
    } cases[] = {
        {mtWarning, -1, " ", "Внимание", 60000},  {mtError, -1, " ", "Ошибка", 600000},
        {mtInformation, -1, " ", "", 10000},       {mtConfirmation, -1, " ", "", 10000},
        {mtCustom, -1, " ", "", 10000},            {mtWarning, -5, " ", "Внимание", 10000},
        {mtError, 0, "Касса", "Касса", 0},         {mtInformation, 3, "Готово", "Готово", 3000},
    };
    for (const auto& c : cases) {
        TDesktopAlert* a = show(QStringLiteral("m"), c.kind, c.sec, QString::fromUtf8(c.header));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->HeaderText(), QString::fromUtf8(c.shown)) << c.kind;
        EXPECT_EQ(a->DisplayTime(), c.ms) << c.kind;
        EXPECT_EQ(a->width(), 400);
        // The header takes up height exactly when it has text; an information alert with the
        // default header has none.
        EXPECT_EQ(a->HeaderHeight() > 0, c.shown[0] != 0);
    }
    EXPECT_EQ(show(QStringLiteral("e"), mtError)->FrameColor(), QColor(255, 0, 0));
    // Eight rows and the red error make 9. The two warnings in the table share text, kind and
    // header and differ only in their seconds, yet both are expected to count.
    EXPECT_EQ(GetHintsCount(), int(std::size(cases)) + 1);
    // The non-visual libraries count and close the same alerts.
    EXPECT_EQ(OpenHintsCount(), int(std::size(cases)) + 1);
    CloseOpenHints();
    EXPECT_EQ(GetHintsCount(), 0);
    EXPECT_EQ(OpenHintsCount(), 0);
}

TEST_F(AlertTest, HeightFollowsTheMessage)
{
    EXPECT_EQ(show(QStringLiteral("Одна строка"))->height(), 76);
    // A warning has a header and the information alert above has none, yet both keep the least
    // height of 76.
    EXPECT_EQ(show(QStringLiteral("Одна строка"), mtWarning)->height(), 76);
    // These 4800 characters would need far more room, but the height stops at 500.
    EXPECT_EQ(show(QStringLiteral("Очень длинное сообщение ").repeated(200))->height(), 500);
    TDesktopAlert* mid = show(QStringLiteral("строка\n").repeated(8));
    EXPECT_GT(mid->height(), 76);
    EXPECT_LT(mid->height(), 500);
}

TEST_F(AlertTest, StackLayoutAtTheCorners)
{
    const QRect area = GetMainMonitorWorkArea();
    // A window 120 high at the top right, which the alerts at the top must leave room for.
    const QRect wait(area.right() - 300, area.top(), 300, 120);
    SetAlertWaitWindowsProvider([wait] { return QList<QRect>{wait}; });
    TDesktopAlert* a = show(QStringLiteral("a"));
    TDesktopAlert* b = show(QStringLiteral("b\nb\nb\nb\nb\nb"));
    TDesktopAlert* c = show(QStringLiteral("c"));
    // QRect::right() is left + width - 1, so the edge is computed from the width instead. The 10
    // is the margin: an area 800 wide from x = 0 gives 790.
    const int right = area.left() + area.width() - 10;
    EXPECT_EQ(a->x() + a->width(), right);
    EXPECT_EQ(a->y(), wait.top() + wait.height());  // below the wait window at the edge
    EXPECT_EQ(b->y(), a->y() + a->height());
    EXPECT_EQ(c->y(), b->y() + b->height());

    CheckHintsPosition(false, true);  // the newest at the corner
    EXPECT_EQ(c->y(), wait.top() + wait.height());
    // The order is turned round: c at the corner, b under it and a under b.
    EXPECT_EQ(a->y(), b->y() + b->height());

    CheckHintsPosition(true, false);  // bottom right: wait windows do not count
    // From the bottom the stack grows upward: a ends 10 above the lower edge of the area, and b
    // ends where a starts.
    const int bottom = area.top() + area.height() - 10;
    EXPECT_EQ(a->y() + a->height(), bottom);
    EXPECT_EQ(b->y() + b->height(), a->y());
}

TEST_F(AlertTest, AlertsThatDoNotFitWaitUnseen)
{
    const QRect area = GetMainMonitorWorkArea();
    QList<QPointer<TDesktopAlert>> alerts;
    // Starts with the 10 of the edge margin. The loop adds alerts until the sum passes the area's
    // height by more than 200, so the last one cannot fit. The number at the end of the text keeps
    // them from being merged into one repeated alert.
    int total = 10;
    while (total <= area.height() + 200) {
        alerts << show(QStringLiteral("x\n").repeated(10) + QString::number(alerts.size()), mtInformation, 30);
        total += alerts.last()->height();
    }
    TDesktopAlert* last = alerts.last();
    EXPECT_TRUE(last->Held());
    // A held alert has no time running, or it could end before anyone saw it. Its 30 seconds
    // return as 30000 ms once it is shown.
    EXPECT_EQ(last->DisplayTime(), 0);
    EXPECT_FALSE(alerts.first()->Held());
    // None runs off the screen: those that do not fit whole wait hidden.
    for (const auto& a : alerts) {
        if (a->isVisible())
            EXPECT_TRUE(area.contains(a->frameGeometry())) << a->Message().toStdString();
        EXPECT_EQ(a->isVisible(), !a->Held());
    }
    EXPECT_FALSE(last->isVisible());
    // One line under the shown ones tells how many wait.
    int waiting = 0;
    // Counted from the alerts themselves, to compare with the number the stack reports.
    for (const auto& a : alerts)
        waiting += a->Held() ? 1 : 0;
    EXPECT_GT(waiting, 0);
    EXPECT_EQ(AlertStack()->WaitingCount(), waiting);
    for (int i = 0; i < 4; ++i)
        alerts[i]->CloseNow();
    EXPECT_TRUE(last->Held());  // the stack moves once, after the last close
    EXPECT_TRUE(WaitUntil([last] { return !last->Held(); }));
    EXPECT_EQ(last->DisplayTime(), 30000);
    EXPECT_TRUE(last->isVisible());
    CloseHints();
    EXPECT_EQ(AlertStack()->WaitingCount(), 0);
}

TEST_F(AlertTest, TheSameAlertAgainIsCountedInTheOneShown)
{
    TDesktopAlert* a = show(QStringLiteral("Нет связи с кассой"), mtWarning);
    // One show and two repeats: Repeats() counts the 2 extra ones, while the label's text gives
    // all 3.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(show(QStringLiteral("Нет связи с кассой"), mtWarning), a);
    EXPECT_EQ(GetHintsCount(), 1);
    EXPECT_EQ(a->Repeats(), 2);
    EXPECT_EQ(a->MessageLabel()->text(), QStringLiteral("Нет связи с кассой  (повторено: 3)"));
    EXPECT_EQ(a->Message(), QStringLiteral("Нет связи с кассой"));
    // A count that takes a line more makes the alert grow: the text stays whole.
    TDesktopAlert* probe = show(QStringLiteral("Потеряно соединение"), mtError);
    // The probe is an error alert like b below, so its label gives the font and width at which b's
    // text will wrap.
    const QFont font = probe->MessageLabel()->font();
    const int width = probe->MessageLabel()->width();
    probe->CloseNow();
    QString full = QStringLiteral("Потеряно соединение с сервером базы данных.\rПрограмма подключится снова");
    const auto lines = [&](const QString& T) { return CalcTextRect(font, T, width).height(); };
    // Pads the text until the count pushes it onto one more line; otherwise the growth would go
    // untested. 13 is the first show plus the twelve repeats.
    while (lines(full + QStringLiteral("  (повторено: 13)")) == lines(full))
        full += QStringLiteral(" сама");
    TDesktopAlert* b = show(full, mtError);
    for (int i = 0; i < 12; ++i)
        show(full, mtError);
    // The label must be at least as high as its present text needs at its width, and the next
    // check keeps the label inside the alert.
    EXPECT_GE(b->MessageLabel()->height(),
              CalcTextRect(b->MessageLabel()->font(), b->MessageLabel()->text(), b->MessageLabel()->width()).height());
    EXPECT_GE(b->height(), b->MessageLabel()->geometry().bottom());
    // b has to go before the count below, where a and its two variants make 3.
    b->CloseNow();
    // Another kind, header or text is an alert of its own.
    EXPECT_NE(show(QStringLiteral("Нет связи с кассой"), mtError), a);
    EXPECT_NE(show(QStringLiteral("Нет связи с кассой"), mtWarning, -1, QStringLiteral("Касса")), a);
    EXPECT_EQ(GetHintsCount(), 3);
    // Once it vanished, the same text makes a new one.
    a->CloseNow();
    EXPECT_NE(show(QStringLiteral("Нет связи с кассой"), mtWarning), nullptr);
    // Lines broken by CR (alone or before LF) show as lines; the message itself is kept.
    TDesktopAlert* cr = show(QStringLiteral("Файл: r.zip\rДобавлено: 5 строк\r\nУдалено строк: 0"), mtInformation);
    EXPECT_EQ(cr->MessageLabel()->text(), QStringLiteral("Файл: r.zip\nДобавлено: 5 строк\nУдалено строк: 0"));
    EXPECT_EQ(cr->Message(), QStringLiteral("Файл: r.zip\rДобавлено: 5 строк\r\nУдалено строк: 0"));
}

TEST_F(AlertTest, PinnedAlertStaysUntilItsCloseButton)
{
    TDesktopAlert* a = show(QStringLiteral("важно"));
    // The alert is destroyed some time after its close button is clicked. The guard turns null
    // then, and a must not be used past that point.
    QPointer<TDesktopAlert> guard(a);
    // The state is compared again after the leave event, so the alert must have finished appearing
    // first.
    ASSERT_TRUE(WaitUntil([a] { return a->State() == TDesktopAlert::asDisplaying; }));
    a->PinButton()->click();
    EXPECT_TRUE(a->Pinned());
    EXPECT_EQ(a->DisplayTime(), 0);
    // The mouse leaving is sent by hand: a pinned alert must not begin to vanish on it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(a, &leave);
    EXPECT_EQ(a->State(), TDesktopAlert::asDisplaying);
    a->findChild<QToolButton*>(QStringLiteral("CloseButton"))->click();
    EXPECT_TRUE(WaitUntil([&guard] { return guard.isNull(); }));
}

TEST_F(AlertTest, ClickingACommandRunsItOnce)
{
    QStringList ran;
    // Records the commands it is given and throws for those that begin with "bad", to reach the
    // error path below.
    SetCommandRunner([&](const QString& cmd, int kind, bool flag, QString&) {
        ran << cmd;
        EXPECT_EQ(kind, 0);
        EXPECT_TRUE(flag);
        if (cmd.startsWith(QLatin1String("bad")))
            throw Exception(QStringLiteral("нет такого файла"));
    });
    TDesktopAlert* a = show(QStringLiteral("Открыть чек"), mtInformation, -1, QStringLiteral(" "), QStringLiteral("cheque.pas?id=5"));
    QTest::mouseClick(a->MessageLabel(), Qt::LeftButton);
    // The click takes the alert out of the count at once, while its window is still vanishing.
    EXPECT_EQ(a->State(), TDesktopAlert::asVanishing);
    EXPECT_EQ(GetHintsCount(), 0);
    // The command runs from the deferred calls. The second pass would add another entry to ran if
    // the command had stayed queued.
    RunDeferredCalls(true);
    RunDeferredCalls(true);
    EXPECT_EQ(ran, QStringList({"cheque.pas?id=5"}));

    TDesktopAlert* plain = show(QStringLiteral("без команды"));
    QTest::mouseClick(plain->MessageLabel(), Qt::LeftButton);
    EXPECT_NE(plain->State(), TDesktopAlert::asVanishing);

    TDesktopAlert* bad = show(QStringLiteral("сбой"), mtWarning, -1, QStringLiteral(" "), QStringLiteral("bad.pas"));
    QTest::mouseClick(bad->MessageLabel(), Qt::LeftButton);
    // The runner's exception must not escape from here: it comes back as a new error alert, last
    // in the stack, with the exception's text as its message.
    RunDeferredCalls(true);
    TDesktopAlert* err = AlertStack()->Items(GetHintsCount() - 1);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->HintType(), mtError);
    EXPECT_EQ(err->HeaderText(), QStringLiteral("Ошибка команды, связанной с окном уведомления"));
    EXPECT_EQ(err->Message(), QStringLiteral("нет такого файла"));
}

TEST_F(AlertTest, AlertsFromAnotherThread)
{
    // The worker sets this after made, and made is read only after join().
    std::atomic<bool> done{false};
    QObject* made = nullptr;
    std::thread t([&] {
        made = CreateHintW(QStringLiteral("из потока"));
        done = true;
    });
    // The alert belongs to this thread, so its event loop has to run while the worker asks for
    // one; joining first could leave both threads waiting.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    t.join();
    auto* a = qobject_cast<TDesktopAlert*>(made);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->thread(), QApplication::instance()->thread());
    EXPECT_EQ(a->HeaderText(), QStringLiteral("Внимание"));
}

TEST_F(AlertTest, HelperBelongsToAnAlert)
{
    QObject notAlert;
    try {
        // A plain QObject as owner must be refused with an exception; reaching FAIL() means it was
        // accepted.
        TDesktopAlertHelper h(&notAlert);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Owner для TDesktopAlertHelper может быть только TjvDesktopAlert"));
    }
    TDesktopAlert* a = PrepareHint(QStringLiteral("готовится"));
    EXPECT_EQ(a->State(), TDesktopAlert::asBuilt);
    EXPECT_FALSE(a->isVisible());
    a->Execute();
    EXPECT_TRUE(a->isVisible());
}

TEST_F(AlertTest, AlertsThatNeedNoAnswerLeaveAfterTheirTime)
{
    QList<QPointer<TDesktopAlert>> alerts;
    // The kind's number in the text makes five different alerts, and the one second given replaces
    // the longer default times of warnings and errors.
    for (TMsgDlgType kind : {mtWarning, mtError, mtInformation, mtConfirmation, mtCustom})
        alerts << show(QStringLiteral("уходит сам %1").arg(int(kind)), kind, 1);
    // Not hovered, not pinned: each leaves after its second (and its fades).
    EXPECT_TRUE(WaitUntil([&] {
        // A QPointer turns null when its alert is destroyed, so this waits for the windows
        // themselves to go, not just for the count to drop.
        for (const auto& a : alerts)
            if (a)
                return false;
        return true;
    }));
    EXPECT_EQ(GetHintsCount(), 0);
}

TEST_F(AlertTest, WarningsAndErrorsAreLoggedWithTheirWindow)
{
    const QString log = GetLogFilesDir() + QStringLiteral("alerts.log");
    // Lines left by an earlier run could satisfy the checks below.
    QFile::remove(log);
    QDialog window;
    window.setWindowTitle(QStringLiteral("Чек"));
    window.show();
    QApplication::setActiveWindow(&window);
    // The log names the active window by class and title, so the dialog must be active before the
    // first alert.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &window; }));
    show(QStringLiteral("Нет в наличии"), mtWarning, 1);
    show(QStringLiteral("Сбой\r\nпечати"), mtError, 1, QStringLiteral("Касса"));
    show(QStringLiteral("Готово"), mtInformation, 1);
    // Read straight after the alerts are made: their lines must be in the file by the time show()
    // returns.
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The fields are kind, window, header and message. The default header leaves the third field
    // empty, and in the next check the CR LF inside the message becomes one space.
    EXPECT_TRUE(text.contains(QStringLiteral("Внимание | QDialog «Чек» |  | Нет в наличии"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ошибка | QDialog «Чек» | Касса | Сбой печати"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Готово")));
}
