/*
 * Checks the wait object and the window it shows: texts, placement, progress, stop requests and
 * the locking of the parent's controls. A TMyWait opens its form when constructed and gives up its
 * hold on the parent when destroyed, so object lifetime decides much of what is checked. Updates
 * can also come as messages through the wait's handle, even from another thread, and then show
 * once the main thread processes events. Stop requests come from the button, from closing the form
 * or from code, and end in the same stopped state.
 */
#include "core/Wait.h"
#include "core/gui/WaitForm.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <thread>

namespace {
void EnsureWaitApp() {
    // QApplication keeps references to argc and argv for its whole life, so they are static. The
    // platform must be chosen before the object is built; a value already set by the caller is
    // kept.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
    InstallWaitForms();
}
TWaitForm* FormOf(TMyWait& w) { return qobject_cast<TWaitForm*>(w.Form()); }

class ClosingForm : public QWidget {
public:
    // Counts the close events that get through to the form itself, which shows whether a running
    // wait held them back.
    int ownCloseCalls = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++ownCloseCalls;
        e->accept();
    }
};
}  // namespace

TEST(WaitForm, TextsLayoutsAndElapsedTime) {
    EnsureWaitApp();
    // The braces matter: with round brackets this line would declare a function. The empty text is
    // replaced by the default one.
    TMyWait w{QString()};
    ASSERT_TRUE(w.FormAssigned());
    EXPECT_EQ(w.Text(), QStringLiteral("Идет работа. Пожалуйста, ждите!"));
    EXPECT_EQ(FormOf(w)->windowTitle(), QStringLiteral("Одну минутку"));
    EXPECT_EQ(FormOf(w)->LabText->text(), w.Text());
    EXPECT_TRUE(qobject_cast<TWaitForm5*>(w.Form()));
    EXPECT_TRUE(w.Visible());
    // These arguments choose another layout, which has a real progress bar in place of the percent
    // label.
    TMyWait bar(QStringLiteral("x"), nullptr, nullptr, false, false, wpDefault, true, true, false, 1);
    EXPECT_TRUE(qobject_cast<TWaitForm4*>(bar.Form()));
    EXPECT_TRUE(qobject_cast<QProgressBar*>(bar.GetProgressControl()));

    // Zero gives no text, and hours appear only when needed: 7389 seconds are 2 hours, 3 minutes
    // and 9 seconds, so "2:03:09".
    struct { qint64 s; const char* t; } times[] = {{0, ""}, {7, "7"}, {60, "1:00"}, {65, "1:05"}, {7389, "2:03:09"}};
    for (auto& c : times) EXPECT_EQ(TWaitForm::ElapsedText(c.s), QString::fromLatin1(c.t)) << c.s;
    // The share is counted from the minimum, so 150 between 100 and 200 is 50%. An empty range
    // gives 0%, a position past the end stops at 100%, and the last two cases need arithmetic
    // wider than int, as the range itself overflows it.
    struct { int pos, mn, mx; const char* t; } pct[] = {
        {50, 0, 200, "25%"}, {150, 100, 200, "50%"}, {5, 10, 10, "0%"}, {500, 0, 100, "100%"},
        {2147483647, -2147483647 - 1, 2147483647, "100%"}, {0, -2147483647 - 1, 2147483647, "50%"}};
    for (auto& c : pct) EXPECT_EQ(TWaitForm5::PercentText(c.pos, c.mn, c.mx), QString::fromLatin1(c.t));
}

TEST(WaitForm, WaitsOfOneParentStackAtTheEdge) {
    EnsureWaitApp();
    QWidget parent;
    parent.resize(1000, 600);
    parent.show();
    TMyWait a(QStringLiteral("a"), &parent, &parent, false, false, wpEdge);
    TMyWait b(QStringLiteral("b"), &parent, &parent, false, false, wpEdge);
    TMyWait c(QStringLiteral("c"), &parent, &parent, false, false, wpDefault);
    TMyWait centre(QStringLiteral("d"), &parent, &parent, false, false, wpCenter);
    // Brings the windows up to date before their positions are read. The parent is 1000 wide, the
    // form 400 and the margin 10, so x is 590; each wait stands one form height below the one
    // before, and wpDefault joins the edge stack here.
    for (TMyWait* w : {&a, &b, &c}) w->RefreshData();
    const int h = FormOf(a)->height();
    EXPECT_EQ(FormOf(a)->pos(), QPoint(1000 - 400 - 10, 10));
    EXPECT_EQ(FormOf(b)->pos(), QPoint(1000 - 400 - 10, 10 + h));
    EXPECT_EQ(FormOf(c)->pos(), QPoint(1000 - 400 - 10, 10 + 2 * h));
    EXPECT_EQ(FormOf(centre)->pos(), QPoint((1000 - 400) / 2, (600 - h) / 2));
}

TEST(WaitForm, ProgressAndStopRequests) {
    EnsureWaitApp();
    TMyWait w(QStringLiteral("x"), nullptr, nullptr, true);
    auto* f = qobject_cast<TWaitForm5*>(w.Form());
    w.SetProgressBarPosition(50);
    EXPECT_TRUE(w.VisibleProgress());
    EXPECT_TRUE(f->LabProgress->isVisibleTo(f));
    EXPECT_EQ(f->LabProgress->text(), QStringLiteral("50%"));
    // Position 0 is still progress, so the label stays until HideProgress is called.
    w.SetProgressBarPosition(0);
    EXPECT_TRUE(w.VisibleProgress());
    w.HideProgress();
    EXPECT_FALSE(f->LabProgress->isVisibleTo(f));

    EXPECT_TRUE(f->BtnStop->isVisibleTo(f));
    w.SetAdvancedText(QStringLiteral("шаг"));
    // The first request only asks for a stop: the step text gets a prefix and a stop query answers
    // 1. A further request, made by SetStopped below, changes the prefix to the immediate form.
    f->BtnStop->click();
    EXPECT_EQ(f->LabAdvancedText->text(), QStringLiteral("Остановка ... шаг"));
    EXPECT_EQ(w.Handle()->Perform(WM_WAIT_STOPQUERY), 1);
    w.SetStopped(true);
    EXPECT_EQ(f->LabAdvancedText->text(), QStringLiteral("Немедленная остановка ... шаг"));
    w.SetCanStop(false);
    EXPECT_EQ(w.Handle()->Perform(WM_WAIT_STOPQUERY), 0);  // a wait that cannot be stopped never answers 1
    EXPECT_FALSE(f->BtnStop->isVisibleTo(f));
}

TEST(WaitForm, WorkerUpdatesReachTheWindowOnTheMainThread) {
    EnsureWaitApp();
    TMyWait w(QStringLiteral("x"), nullptr, nullptr, true);
    auto h = w.Handle();
    // The worker holds its own copy of the handle and never touches the widgets.
    std::thread worker([h] {
        // Integer division turns the 1001 steps into positions 0 to 100, so the last update must
        // show 100%.
        for (int i = 0; i <= 1000; ++i) h->Perform(WM_WAIT_SETPOSMAX, i / 10, 100);
        QString t = QStringLiteral("Чтение данных");
        // The text lives on the worker's stack and is gone after join, so it has to be taken over
        // before Perform returns. Perform also must not wait for the main thread, which is blocked
        // in join and would never answer.
        h->Perform(WM_WAIT_SETTEXTFREE, 0, 0, &t);
        h->Perform(WM_WAIT_ATTACHMENT, 1, 2);
    });
    worker.join();
    QApplication::processEvents();
    auto* f = qobject_cast<TWaitForm5*>(w.Form());
    EXPECT_EQ(f->LabText->text(), QStringLiteral("Чтение данных"));
    EXPECT_EQ(f->LabProgress->text(), QStringLiteral("100%"));
    // The two message numbers form one 64-bit id: the first is the high half and the second the
    // low half, so 1 and 2 give 4294967298.
    EXPECT_EQ(w.AttachmentID(), (int64_t(1) << 32) + 2);
}

TEST(WaitForm, OverlappingWaitsGiveTheControlsBack) {
    EnsureWaitApp();
    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    auto* off = new QPushButton(&parent);
    off->setEnabled(false);
    parent.show();
    // Both waits are on the heap so that the test can end them in the order they began, which
    // scoped objects would not allow. The parent's controls come back only when the last one has
    // gone.
    auto* first = new TMyWait(QStringLiteral("1"), &parent, &parent, false, true);
    auto* second = new TMyWait(QStringLiteral("2"), &parent, &parent, false, true);
    EXPECT_FALSE(edit->isEnabled());
    delete first;
    EXPECT_FALSE(edit->isEnabled());  // the second wait still runs
    delete second;
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(off->isEnabled());  // was disabled before: stays so
}

TEST(WaitForm, FormCannotCloseWhileItsWaitRuns) {
    EnsureWaitApp();
    auto* form = new ClosingForm();
    form->show();
    auto* w = new TMyWait(QStringLiteral("x"), form, form, true);
    // A refused close turns into a stop request, and the form's own closeEvent is not called. Once
    // the wait is deleted the same call goes through and is counted once.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(w->Stopped());
    EXPECT_EQ(form->ownCloseCalls, 0);
    delete w;
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->ownCloseCalls, 1);
    delete form;
}

TEST(WaitForm, DelayEndsWhenTheWaitIsStopped) {
    EnsureWaitApp();
    TMyWait w(QStringLiteral("x"), nullptr, nullptr, true);
    DelayWithMessages(0);
    // The timer can fire only because DelayWithMessages keeps processing events while it waits.
    QTimer::singleShot(50, [&w] { w.SetStopped(true); });
    // Ten minutes unless the stop ends it: the ceiling tells them apart on
    // any machine.
    QElapsedTimer t;
    t.start();
    DelayWithMessages(10 * 60 * 1000, &w);
    EXPECT_LT(t.elapsed(), kTestEventWaitMs);
    // With ThreadID 0 the stop message goes to the calling thread.
    while (CheckStopMessage()) {}
    // The queue was emptied just before, so this call must post exactly one message although the
    // wait is already stopped: the first check takes it and the second finds nothing.
    w.SetStopped(true);
    EXPECT_TRUE(CheckStopMessage());
    EXPECT_FALSE(CheckStopMessage());
}
