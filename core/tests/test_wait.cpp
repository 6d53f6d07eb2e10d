/*
 * Follows a wait object without a window through its life: messages sent to its handle change its
 * state, a stop request travels to the queue of the thread it is bound to, and the handle can
 * still be used after the object is deleted.
 */
#include "core/Wait.h"

#include <gtest/gtest.h>
#include <thread>

// The handle alone (no window): what workers and the hard-disconnect timer see.
TEST(WaitHandle, MessagesStopsAndTheListOfWaits) {
    const int before = GetWaitFormCount();
    auto* w = new TMyWait(QString(), nullptr, nullptr, true);
    EXPECT_FALSE(w->FormAssigned());
    EXPECT_EQ(GetWaitFormCount(), before + 1);
    auto h = w->Handle();
    QString text = QStringLiteral("Чтение"), adv = QStringLiteral("строка");
    EXPECT_EQ(h->Perform(WM_WAIT_SETPOSMAX, 30, 60), 0);
    EXPECT_EQ(w->ProgressBarMax(), 60);
    EXPECT_EQ(w->ProgressBarPos(), 30);
    EXPECT_TRUE(w->VisibleProgress());
    h->Perform(WM_WAIT_SETTEXT, 0, 0, &text, &adv);
    EXPECT_EQ(w->Text(), text);
    EXPECT_EQ(w->AdvancedText(), adv);
    h->Perform(WM_WAIT_ATTACHMENT, 0, 77);
    EXPECT_EQ(w->AttachmentID(), 77);

    // A stop request reaches the worker's own queue, not the caller's.
    int64_t workerId = 0;
    std::atomic<bool> ready{false}, stopSeen{false}, go{false};
    std::thread worker([&] {
        workerId = CurrentWaitThreadID();
        // Set after workerId, so the main thread reads the id only once it is written.
        ready = true;
        while (!go) std::this_thread::yield();
        stopSeen = CheckStopMessage();
    });
    while (!ready) std::this_thread::yield();
    w->SetThreadID(workerId);
    // Empties this thread's own queue first; a stop left there would spoil the later check that
    // none arrived here.
    while (CheckStopMessage()) {}
    w->SetStopped(true);
    // The worker looks at its queue only now, after the stop was sent.
    go = true;
    worker.join();
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(CheckStopMessage());
    EXPECT_EQ(h->Perform(WM_WAIT_STOPQUERY), 1);
    w->SetStopped(true);
    bool found = false;
    for (const TWaitStopInfo& i : MyWaitStopInfo())
        if (i.AttachmentID == 77) {
            found = true;
            // Two calls of SetStopped(true) were made, and each one counts.
            EXPECT_EQ(i.StoppingCNT, 2);
            EXPECT_GT(i.StoppingStartTC, 0);
        }
    EXPECT_TRUE(found);
    w->SetStopped(false);
    EXPECT_EQ(w->StoppingCNT(), 0);
    EXPECT_EQ(w->StoppingStartTC(), 0);

    bool freed = false;
    w->OnFree = [&](TMyWait*) { freed = true; };
    delete w;
    EXPECT_TRUE(freed);
    EXPECT_FALSE(h->Alive());
    EXPECT_EQ(GetWaitFormCount(), before);
    h->SetText(QStringLiteral("после"));  // a late update of a worker is harmless
    EXPECT_FALSE(CheckStop(nullptr));
}
