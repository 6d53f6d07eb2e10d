// The program under a window manager as a user has it: openbox on a
// virtual screen of the test's own (Xvfb), the pointer driven by xdotool.
// Every window of the main menu is maximized by its title bar, restored and
// minimized, and after each the program comes to rest: no window goes on
// activating, showing or hiding another. A window closed maximized opens
// maximized, once. Windows of their own come back wholly on the screen, at
// the place they were closed, whether the main window is maximized or not.
//
// The suite starts its screen before the program's first window, so it runs
// in a process of its own (as ctest runs each suite); without Xvfb, openbox
// or xdotool it is skipped.
#include "core/ChildProcess.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MainArea.h"
#include "core/gui/PartnerForms.h"
#include "core/tests/TestEvents.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "shell/dbtests/DemoWalk.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QWindowStateChangeEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionComplex>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// The screen of the suite, a shop's small one: the windows fit on it at the size they are made
// (a window the program has to make smaller is placed otherwise).
const QSize kScreen(1280, 1000);

QString& SkipReason()
{
    static QString reason;
    return reason;
}

QString Tool(const char* Name) { return QStandardPaths::findExecutable(QString::fromLatin1(Name)); }

// The pointer as a user moves it: over the point, then a click (or two, as
// a double click) there.
void PointerClick(const QPoint& At, int Clicks = 1)
{
    const QString x = QString::number(At.x()), y = QString::number(At.y());
    QProcess::execute(Tool("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(At.x() + 3),
                                        QString::number(At.y() + 2), QStringLiteral("mousemove"), QStringLiteral("--sync"), x, y,
                                        QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(Clicks),
                                        QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("1")});
}

// A drag with the left button from one point to another, at a hand's pace
// (the window manager takes a press and a move at once for no drag).
void PointerDragOnce(const QPoint& From, const QPoint& To)
{
    const QString pace = QStringLiteral("0.05");
    QStringList args{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(From.x()), QString::number(From.y()),
                     QStringLiteral("sleep"), pace, QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 4; ++step) {
        const QPoint p = From + (To - From) * step / 4;
        args << QStringLiteral("sleep") << pace << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(p.x())
             << QString::number(p.y());
    }
    args << QStringLiteral("sleep") << pace << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess::execute(Tool("xdotool"), args);
}

// The desktop alerts put aside, as a user closes them: they stay in front.
void CloseAlerts()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<TDesktopAlert*>(w); a && a->isVisible()) a->CloseNow();
}

// The middle of a window's title bar, which the window manager draws.
QPoint TitleBar(QWidget* W)
{
    const QRect f = W->frameGeometry(), g = W->geometry();
    return QPoint(f.left() + f.width() / 3, f.top() + std::max(1, (g.top() - f.top()) / 2));
}

// A window dragged by its title bar until its frame's corner is at Target, or Done says it went
// far enough: a drag the window system let fall (a busy screen server takes the moves for no drag)
// is made again, from where the window is, as a user makes it again.
bool DragTitleBar(QWidget* W, const QPoint& Target, const std::function<bool()>& Done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        CloseAlerts();
        const QPoint from = TitleBar(W);
        PointerDragOnce(from, from + (Target - W->frameGeometry().topLeft()));
        if (WaitUntil(Done, 4000)) return true;
    }
    return false;
}

// A button of an inner window's own title bar, on the screen.
QPoint TitleBarButton(QMdiSubWindow* Sub, QStyle::SubControl Button)
{
    QStyleOptionTitleBar o;
    o.initFrom(Sub);
    o.titleBarState = int(Sub->windowState());
    o.titleBarFlags = Sub->windowFlags();
    o.subControls = QStyle::SC_All;
    o.rect = QRect(0, 0, Sub->width(), Sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, Sub));
    return Sub->mapToGlobal(Sub->style()->subControlRect(QStyle::CC_TitleBar, &o, Button, Sub).center());
}

// The restore button a maximized inner window puts into the main window's menu bar.
QPoint MenuBarRestoreButton(QMainWindow* Main)
{
    QWidget* corner = Main->menuBar()->cornerWidget(Qt::TopRightCorner);
    if (!corner) return QPoint(-1, -1);
    QWidget* controls = corner->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (!controls || controls->inherits("QLayout")) controls = corner;
    QStyleOptionComplex o;
    o.initFrom(controls);
    o.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
    return controls->mapToGlobal(controls->style()->subControlRect(QStyle::CC_MdiControls, &o, QStyle::SC_MdiNormalButton, controls).center());
}

// A picture of the screen at a fault, into the folder ORV_SHOT_DIR names (when it names one).
void ScreenShot(const QString& Name)
{
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + u'/' + Name + QStringLiteral(".png"));
}

// Counts what a window going to the front, shown, hidden or changing its
// state sends: while the program runs in a circle these never stop.
class TWindowEvents : public QObject {
public:
    TWindowEvents() { qApp->installEventFilter(this); }
    ~TWindowEvents() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::WindowStateChange:
            if (Watched->isWidgetType() && (static_cast<QWidget*>(Watched)->isWindow() || qobject_cast<QMdiSubWindow*>(Watched))) {
                ++Count;
                if (Event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(Watched)->isMaximized() &&
                    !(static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMaximized))
                    ++Maximized[Watched];
            }
            break;
        default: break;
        }
        return false;
    }
    int Count = 0;
    QHash<QObject*, int> Maximized;  // how often each window was maximized
};

// Whether the program comes to rest: a few turns of its event loop in a row,
// each a round trip to the screen's server and the events it brings, without
// a window event. A program running in a circle never has one.
bool ComesToRest(TWindowEvents& Events)
{
    int quiet = 0;
    for (int turn = 0; turn < 60 && quiet < 3; ++turn) {
        const int before = Events.Count;
        QGuiApplication::sync();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        quiet = Events.Count == before ? quiet + 1 : 0;
    }
    return quiet >= 3;
}

class WindowManagerTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        if (qApp) {
            SkipReason() = QStringLiteral("the suite starts a screen of its own before the program's first window: run it in a "
                                          "process of its own (--gtest_filter=WindowManagerTest.*)");
            return;
        }
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (Tool(tool).isEmpty()) {
                SkipReason() = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
                return;
            }
        // Both live as long as the test program (a screen gone under the program would end it).
        auto* screen = new TTestProcess;
        screen->setProcessChannelMode(QProcess::SeparateChannels);
        if (!screen->Start(Tool("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height())})) {
            SkipReason() = QStringLiteral("Xvfb did not start");
            return;
        }
        // The program's end, at the end of each test, ends what the program
        // started: the screen and the window manager are the suite's.
        SpareFromEndOfAll(screen->processId());
        const QByteArray display = ReadLineOf(*screen);
        if (display.isEmpty()) {
            SkipReason() = QStringLiteral("Xvfb named no display");
            return;
        }
        qputenv("DISPLAY", ':' + display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        auto* manager = new TTestProcess;
        manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!manager->Start(Tool("openbox"), {QStringLiteral("--sm-disable")})) {
            SkipReason() = QStringLiteral("openbox did not start");
            return;
        }
        SpareFromEndOfAll(manager->processId());
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void SetUp() override
    {
        if (!SkipReason().isEmpty()) GTEST_SKIP() << SkipReason().toStdString();
        startup = std::make_unique<TOrvCashStartup>();
        ASSERT_TRUE(StartDemoProgram(*startup, program, Database()->Path()));
        main = startup->MainWindow();
        ASSERT_NE(main, nullptr);
        AppIniFile()->WriteString(QStringLiteral("common"), QStringLiteral("CurrentStorage"),
                                  LkStr(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'ST1'"))));
        main->UpdateActions();
        main->show();
        // Framed by the window manager: it runs and manages the screen.
        ASSERT_TRUE(WaitUntil([this] { return main->frameGeometry() != main->geometry(); })) << "openbox framed no window";
        // The till, which the program opens at its start: the windows are opened from it.
        ASSERT_NE(main->ExecuteAction(QStringLiteral("ActionCash")), nullptr);
        TWindowEvents events;
        ASSERT_TRUE(ComesToRest(events));
    }
    void TearDown() override
    {
        if (!main) return;
        demowalk::TWalkWatcher watch;  // questions about unsaved work are answered "Нет"
        EndDemoProgram(main, *startup);
        startup.reset();
        main = nullptr;
    }
    // The main window maximized or restored with a double click on its title bar.
    void MaximizeMain(bool On)
    {
        if (main->isMaximized() == On) return;
        CloseAlerts();
        PointerClick(TitleBar(main), 2);
        if (!WaitUntil([this, On] { return main->isMaximized() == On; }, 5000)) ScreenShot(QStringLiteral("main"));
        ASSERT_TRUE(WaitUntil([this, On] { return main->isMaximized() == On; })) << "the main window " << (On ? "maximized" : "restored");
        TWindowEvents events;
        ASSERT_TRUE(ComesToRest(events));
    }
    // Runs a command of the main menu; the windows it brought up, or the open one it brought to
    // the front.
    QList<QWidget*> Open(const QString& Command, demowalk::TWalkWatcher& Watch)
    {
        const QSet<QWidget*> before = demowalk::OpenWindows(main);
        QWidget* shown = nullptr;
        try {
            shown = main->ExecuteAction(Command);
        } catch (const std::exception& e) {
            Watch.Trace.Errors << QString::fromLocal8Bit(e.what());
        }
        TWindowEvents settle;
        ComesToRest(settle);
        QList<QWidget*> opened;
        for (QWidget* w : demowalk::OpenWindows(main))
            if (!before.contains(w) && IsListedForm(w)) opened << w;
        if (opened.isEmpty() && shown && before.contains(shown)) opened << shown;
        return opened;
    }
    // Closes the windows opened since Before and lets the program take it in, as it does before the
    // user's next command.
    void CloseOpened(const QSet<QWidget*>& Before)
    {
        demowalk::CloseNewWindows(main, Before);
        TWindowEvents events;
        ComesToRest(events);
    }
    QTemporaryDir program;
    std::unique_ptr<TOrvCashStartup> startup;
    TMainOrvCashForm* main = nullptr;
};

// Leaving, logging on again and updating the program end or leave the session.
const QSet<QString> kNotOpened = {QStringLiteral("ActionExit"), QStringLiteral("ActionReconnect"), QStringLiteral("ActionUpdate")};

}  // namespace

TEST_F(WindowManagerTest, EveryWindowIsMaximizedRestoredAndMinimizedAndTheProgramComesToRest)
{
    MaximizeMain(true);
    QStringList faults, done;
    int maximized = 0, minimized = 0;
    bool circling = false;
    for (const TMainActionDef& d : MainActionDefs()) {
        QAction* a = main->Action(d.Name);
        if (circling || !a->isVisible() || !a->isEnabled() || kNotOpened.contains(d.Name)) continue;
        if (!qEnvironmentVariableIsEmpty("ORV_WM_ONLY") && !qEnvironmentVariable("ORV_WM_ONLY").split(u',').contains(d.Name)) continue;
        const QSet<QWidget*> before = demowalk::OpenWindows(main);
        demowalk::TWalkWatcher watch;
        for (QWidget* w : Open(d.Name, watch)) {
            const QString name = d.Menu + QStringLiteral(" → ") + d.Caption + QStringLiteral(" (") + w->windowTitle() + u')';
            auto* sub = IsMDIChild(w) ? static_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
            QWidget* frame = sub ? static_cast<QWidget*>(sub) : w;
            // What the user does with the window, and what it shows once the window manager answered:
            // the buttons of an inner window's title bar (restored by the button the main window's
            // menu bar takes while it is maximized), the title bar of a window of its own.
            struct TStep {
                QString What;
                std::function<void()> Do;
                std::function<bool()> Done;
            };
            QList<TStep> steps;
            if (frame->windowFlags().testFlag(Qt::WindowMaximizeButtonHint) && frame->minimumSize() != frame->maximumSize()) {
                ++maximized;
                steps << TStep{QStringLiteral("развернуть"),
                               [&] { PointerClick(sub ? TitleBarButton(sub, QStyle::SC_TitleBarMaxButton) : TitleBar(frame), sub ? 1 : 2); },
                               [frame] { return frame->isMaximized(); }}
                      << TStep{QStringLiteral("восстановить"),
                               [&] { PointerClick(sub ? MenuBarRestoreButton(main) : TitleBar(frame), sub ? 1 : 2); },
                               [frame] { return !frame->isMaximized(); }};
            }
            if (frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint)) {
                ++minimized;
                steps << TStep{QStringLiteral("свернуть"),
                               [&] {
                                   if (sub) PointerClick(TitleBarButton(sub, QStyle::SC_TitleBarMinButton));
                                   else frame->showMinimized();  // the window manager is asked
                               },
                               [frame] { return frame->isMinimized(); }}
                      << TStep{QStringLiteral("вернуть"), [frame] { frame->showNormal(); },
                               [frame] { return !frame->isMinimized() && frame->isVisible(); }};
            }
            QStringList stepsDone;
            for (const TStep& s : steps) {
                QPointer<QWidget> alive(frame);
                TWindowEvents events;
                ActivateForm(w);  // the user works in the window before
                ComesToRest(events);
                // A click the window system let fall (or an alert that came up in front took) is
                // given again, as a user gives it.
                bool answered = false;
                for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
                    CloseAlerts();
                    s.Do();
                    answered = WaitUntil([&] { return !alive || s.Done(); }, 4000);
                }
                if (!answered) {
                    ScreenShot(QStringLiteral("fault%1").arg(faults.size() + 1));
                    faults << name + QStringLiteral(": не удалось «") + s.What + u'»';
                    break;
                }
                if (!ComesToRest(events)) {
                    ScreenShot(QStringLiteral("fault%1").arg(faults.size() + 1));
                    // The walk ends here: the windows opened next would be caught in the same circle.
                    faults << name + QStringLiteral(": после «") + s.What + QStringLiteral("» окна не успокаиваются");
                    circling = true;
                    break;
                }
                stepsDone << s.What;
                if (!alive) break;
            }
            done << name + QStringLiteral(": ") + stepsDone.join(QStringLiteral(", "));
            if (circling) break;
        }
        CloseOpened(before);
    }
    std::printf("windows maximized and restored: %d, minimized and brought back: %d\n%s\n", maximized, minimized,
                done.join(u'\n').toUtf8().constData());
    EXPECT_GT(maximized, 50);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// A window closed maximized comes back maximized, maximized once as it opens, and the program
// comes to rest (it once went on restoring and maximizing it and the till for good).
TEST_F(WindowManagerTest, AWindowClosedMaximizedOpensMaximizedOnce)
{
    MaximizeMain(true);
    const QString command = QStringLiteral("ActionRefValutes");  // keeps its place, size and state
    const QSet<QWidget*> before = demowalk::OpenWindows(main);
    demowalk::TWalkWatcher watch;
    QList<QWidget*> opened = Open(command, watch);
    ASSERT_EQ(opened.size(), 1);
    auto* sub = qobject_cast<QMdiSubWindow*>(opened[0]->parentWidget());
    ASSERT_NE(sub, nullptr);
    CloseAlerts();
    PointerClick(TitleBarButton(sub, QStyle::SC_TitleBarMaxButton));
    ASSERT_TRUE(WaitUntil([sub] { return sub->isMaximized(); }));
    CloseOpened(before);
    // The till, which the area maximized in its place, restored: as after a new start.
    if (main->MdiArea()->activeSubWindow() && main->MdiArea()->activeSubWindow()->isMaximized()) {
        PointerClick(MenuBarRestoreButton(main));
        ASSERT_TRUE(WaitUntil([this] { return !main->MdiArea()->activeSubWindow()->isMaximized(); }));
    }
    TWindowEvents events;
    opened = Open(command, watch);
    ASSERT_EQ(opened.size(), 1);
    sub = qobject_cast<QMdiSubWindow*>(opened[0]->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(ComesToRest(events));
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_EQ(events.Maximized.value(sub), 1);
    CloseOpened(before);
    EXPECT_TRUE(watch.Trace.Errors.isEmpty()) << watch.Trace.Text().toStdString();
}

// "Сервис → Прием файла", a window of its own, comes back at the place it was closed, three times
// running, whether the main window is maximized or not; closed partly below the screen, it comes
// back wholly on it. The incoming invoice an inventory made comes up as a window of its own,
// wholly on the screen.
TEST_F(WindowManagerTest, WindowsOfTheirOwnComeBackWhollyOnTheScreenWhereTheyWereClosed)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSet<QWidget*> before = demowalk::OpenWindows(main);
    demowalk::TWalkWatcher watch;
    // The window once the window manager framed it and the program came to rest.
    const auto framed = [](QWidget* W) {
        if (!W || !WaitUntil([W] { return W->frameGeometry() != W->geometry(); })) return false;
        TWindowEvents events;
        return ComesToRest(events);
    };
    // Whether the window's frame comes to that place (the program puts a window right once the
    // window manager framed it).
    const auto at = [](QWidget* W, const QPoint& Place) {
        return WaitUntil([W, Place] { return W->frameGeometry().topLeft() == Place; }, 3000);
    };
    const auto open = [&]() -> QWidget* {
        const QList<QWidget*> opened = Open(QStringLiteral("ActionReadTable"), watch);
        return opened.size() == 1 && !IsMDIChild(opened[0]) && framed(opened[0]) ? opened[0] : nullptr;
    };
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "the main window maximized" : "the main window restored");
        MaximizeMain(maximized);
        QWidget* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(screen.contains(w->frameGeometry())) << w->frameGeometry().bottom();
        // Closed where the program put it, it comes back there (it once crept up and left at
        // every opening, by the difference between its frame and the main window's).
        const QPoint put = w->frameGeometry().topLeft();
        for (int round = 0; round < 2; ++round) {
            CloseOpened(before);
            w = open();
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(at(w, put)) << round << ": " << w->frameGeometry().x() << ',' << w->frameGeometry().y();
        }
        // Made smaller, then dragged by its title bar towards the bottom right corner of the screen
        // (short of the edges the window manager holds windows at).
        if (!maximized) {
            const QSize small = (screen.size() * 2 / 3).expandedTo(w->minimumSize());
            w->resize(small);
            ASSERT_TRUE(WaitUntil([w, small] { return w->size() == small; }, 10000));
            TWindowEvents events;
            ComesToRest(events);
        }
        const QRect first = w->frameGeometry();
        const QPoint place(screen.right() - first.width() - 40, screen.bottom() - first.height() - 30);
        ASSERT_TRUE(DragTitleBar(w, place, [w, place] { return w->frameGeometry().topLeft() == place; }))
            << w->frameGeometry().x() << ',' << w->frameGeometry().y();
        for (int round = 0; round < 3; ++round) {
            CloseOpened(before);
            w = open();
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(at(w, place)) << round << ": " << w->frameGeometry().x() << ',' << w->frameGeometry().y();
            EXPECT_TRUE(WaitUntil([w, &first] { return w->frameGeometry().size() == first.size(); }, 3000))
                << round << ": " << w->frameGeometry().width() << 'x' << w->frameGeometry().height();
        }
        // Dragged partly below the screen.
        ASSERT_TRUE(DragTitleBar(w, place + QPoint(0, first.height() / 2),
                                 [w, screen] { return w->frameGeometry().bottom() > screen.bottom(); }));
        CloseOpened(before);
        w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(at(w, QPoint(place.x(), screen.bottom() - first.height() + 1)))
            << w->frameGeometry().x() << ',' << w->frameGeometry().bottom();
        CloseOpened(before);
    }
    // As the inventory shows the invoices it made.
    QWidget* invoice = CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr);
    ASSERT_NE(invoice, nullptr);
    IInterfaceID* byID = nullptr;
    ASSERT_TRUE(SupportsInterface(invoice, byID));
    byID->SetActiveID(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select first 1 id from in_invoices order by id"))));
    invoice->show();
    ASSERT_TRUE(framed(invoice));
    EXPECT_TRUE(WaitUntil([invoice, screen] { return screen.contains(invoice->frameGeometry()); }, 3000))
        << invoice->frameGeometry().width() << 'x' << invoice->frameGeometry().height() << " at " << invoice->frameGeometry().y();
    CloseOpened(before);
    EXPECT_TRUE(watch.Trace.Errors.isEmpty()) << watch.Trace.Text().toStdString();
}
