/*
 * Tests of the queue of deferred calls: when a queued call runs, what holds it back, and what
 * removes or skips it. Receiver objects write their names into the fixture's log, so the order of
 * the log is the order in which the calls ran. A test posts methods with PostDeferredCall, runs
 * the queue by hand with RunDeferredCalls and counts what is left with ProcessStackCount. The
 * queue and the hint handler are shared by all tests, so the fixture resets both around each one.
 */
#include "core/Busy.h"
#include "core/ErrorHandler.h"

#include <QObject>
#include <gtest/gtest.h>
#include <thread>

namespace {
class Receiver : public TObject {
public:
    QStringList* log = nullptr;
    QString name;
    void Run(TObject*) { log->append(name); }
    void Other(TObject*) { log->append(name + QStringLiteral("-other")); }
    void Fail(TObject*) { throw Exception(QStringLiteral("сбой ") + name); }
};

struct DeferredTest : ::testing::Test {
    // The queue must start empty, since ProcessStackCount is compared with exact numbers. The
    // handler turns an error report into one string, header and message joined by "|", so that a
    // test can compare it whole.
    void SetUp() override
    {
        ClearDeferredCalls();
        SetHintHandler([this](const QString& msg, const QString& header, int, const QString&, TMsgDlgType kind) {
            alerts << header + QLatin1Char('|') + msg;
            EXPECT_EQ(kind, mtError);
            return nullptr;
        });
    }
    void TearDown() override
    {
        // The test's local receivers are already destroyed here, so what is still queued is
        // dropped without being run. The handler goes too, because it captures this fixture.
        ClearDeferredCalls();
        SetHintHandler({});
    }
    // Returned by value: give Method the address of the caller's variable, which has to live until
    // the queue has run.
    Receiver make(const QString& name)
    {
        Receiver r;
        r.log = &log;
        r.name = name;
        return r;
    }
    QStringList log, alerts;
};
}  // namespace

TEST_F(DeferredTest, WaitsForTheBusyCounterAndItsTime)
{
    Receiver a = make("a"), b = make("b");
    {
        // The counter is 1 until the end of this block, and meanwhile neither form of
        // RunDeferredCalls runs anything.
        TActiveProcess busy;
        EXPECT_EQ(TActiveProcess::Count(), 1);
        PostDeferredCall(nullptr, 0, Method(&a, &Receiver::Run));
        EXPECT_EQ(PostDeferredCall(nullptr, 60000, Method(&b, &Receiver::Run)), 1);
        // Lets the zero delay of the first call run out, so that just the busy counter can be
        // holding it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        RunDeferredCalls(false);
        RunDeferredCalls(true);
        EXPECT_TRUE(log.isEmpty());
    }
    EXPECT_EQ(TActiveProcess::Count(), 0);
    // With false a call must be due: a (0 ms) runs and b (60000 ms) stays queued. With true,
    // below, b runs without waiting for its minute.
    RunDeferredCalls(false);
    EXPECT_EQ(log, QStringList({"a"}));
    EXPECT_EQ(ProcessStackCount(), 1);
    RunDeferredCalls(true);
    EXPECT_EQ(log, QStringList({"a", "b"}));
    EXPECT_EQ(ProcessStackCount(), 0);
}

TEST_F(DeferredTest, AFailingCallEndsThePass)
{
    Receiver a = make("a"), b = make("b"), c = make("c");
    PostDeferredCall(nullptr, 0, Method(&a, &Receiver::Run));
    PostDeferredCall(nullptr, 0, Method(&b, &Receiver::Fail));
    PostDeferredCall(nullptr, 0, Method(&c, &Receiver::Run));
    // a runs, b throws and the pass stops there. b has left the queue although it failed, so one
    // call, c, is left for the next pass.
    RunDeferredCalls(true);
    EXPECT_EQ(log, QStringList({"a"}));
    EXPECT_EQ(alerts, QStringList({"Ошибка TTimerEventClass|сбой b"}));
    EXPECT_EQ(ProcessStackCount(), 1);
    RunDeferredCalls(true);
    EXPECT_EQ(log, QStringList({"a", "c"}));
}

TEST_F(DeferredTest, CallsQueuedByACallRunInTheSamePass)
{
    Receiver a = make("a");
    PostDeferredProc(0, [&] {
        log << "proc";
        PostDeferredCall(nullptr, 0, Method(&a, &Receiver::Run));
    });
    PostDeferredCall(nullptr, 0, TNotifyMethod());  // neither method nor procedure
    RunDeferredCalls(true);
    EXPECT_EQ(log, QStringList({"proc", "a"}));
    EXPECT_EQ(ProcessStackCount(), 0);
}

TEST_F(DeferredTest, RemoveMatchesObjectAndMethod)
{
    Receiver a = make("a"), b = make("b");
    PostDeferredCall(nullptr, 0, Method(&a, &Receiver::Run));
    PostDeferredCall(nullptr, 0, Method(&b, &Receiver::Run));
    PostDeferredCall(nullptr, 0, Method(&a, &Receiver::Other));
    PostDeferredCall(nullptr, 0, Method(&a, &Receiver::Run));
    // Takes out both entries of a with Run, the first and the fourth. The same method on b and
    // another method of a stay, which leaves 2 of 4.
    RemoveDeferredCall(Method(&a, &Receiver::Run));
    EXPECT_EQ(ProcessStackCount(), 2);
    RunDeferredCalls(true);
    EXPECT_EQ(log, QStringList({"b", "a-other"}));
}

TEST_F(DeferredTest, CallsOfFreedObjectsAreSkipped)
{
    auto gone = std::make_unique<Receiver>(make("gone"));
    auto sender = std::make_unique<Receiver>(make("sender"));
    Receiver kept = make("kept");
    auto* qo = new QObject;
    PostDeferredCall(nullptr, 0, Method(gone.get(), &Receiver::Run));
    // Here the target lives on and the sender is destroyed; that alone is enough for the call to
    // be skipped.
    PostDeferredCall(sender.get(), 0, Method(&kept, &Receiver::Run));
    PostDeferredCall(nullptr, 0, Method(&kept, &Receiver::Other));
    struct QReceiver : QObject {
        QStringList* log;
        void Run(TObject*) { log->append("qobject"); }
    };
    auto* qr = new QReceiver;
    qr->log = &log;
    PostDeferredCall(nullptr, 0, Method(qr, &QReceiver::Run));
    // Everything is destroyed while its calls are queued, so running one of them would use a dead
    // object. The call with a living target and no sender is the one that remains.
    gone.reset();
    sender.reset();
    delete qr;
    delete qo;
    RunDeferredCalls(true);
    EXPECT_EQ(log, QStringList({"kept-other"}));
}
