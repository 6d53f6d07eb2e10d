// The public registry's series asked in parts ahead of their use: every part
// once and in order, each code's series once its part is in, a failing part
// raised at the first code that needs it, and no wait past the owner's end.
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpRegistry.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {
QStringList Codes(int N)
{
    QStringList out;
    for (int i = 1; i <= N; ++i) out << "C" + QString::number(i);
    return out;
}
}  // namespace

TEST(MdlpSeriesAhead, PartsInOrderAndTheFailingPartAtItsFirstCode)
{
    struct TCase {
        int FailAt;            // the part whose request fails (-1: none)
        QString Asked;         // the code asked after C1
        QString Expected;      // its series, or the error
        int PartsAsked;        // requests made in all
    } cases[] = {
        {-1, "C7", "S7", 4},                                    // seven codes, parts of two
        {-1, "X", "", 4},                                       // a code outside the list
        {2, "C4", "S4", 3},                                     // the part before the failing one is there
        {2, "C5", "нет связи", 3},                              // the failing part raises, the next is never asked
    };
    for (const TCase& c : cases) {
        std::atomic<int> asked{0};
        QStringList order;
        std::mutex m;
        {
            TPublicSeriesAhead ahead(Codes(7) << "C3", [&](const QStringList& Part) {
                const int k = asked++;
                {
                    std::lock_guard l(m);
                    order << Part.join(",");
                }
                if (k == c.FailAt) throw EMDLP("нет связи");
                QHash<QString, QString> out;
                for (const QString& code : Part) out.insert(code, "S" + code.mid(1));
                return out;
            }, 2);
            EXPECT_EQ(ahead.Series("C1"), "S1");
            QString got;
            try {
                got = ahead.Series(c.Asked);
            } catch (const Exception& e) {
                got = e.Message();
            }
            EXPECT_EQ(got, c.Expected) << c.Asked.toStdString();
            ahead.Done();
        }
        EXPECT_EQ(asked.load(), c.PartsAsked) << c.Asked.toStdString();
        // The list as given (a code named twice is asked twice), in order.
        EXPECT_EQ(order.mid(0, 2), QStringList({"C1,C2", "C3,C4"}));
        if (c.FailAt < 0) EXPECT_EQ(order.last(), "C7,C3");
    }
}

TEST(MdlpSeriesAhead, TheFirstPartFailsAtOnceAndTheOwnerDoesNotWaitForTheRest)
{
    EXPECT_THROW(TPublicSeriesAhead(Codes(3), [](const QStringList&) -> QHash<QString, QString> { throw EMDLP("отказ"); }, 2),
                 EMDLP);
    EXPECT_THROW(TPublicSeriesAhead(QStringList(), [](const QStringList&) { return QHash<QString, QString>(); }), EMDLP);
    // The owner ends while the second part is in flight: the third is never asked.
    std::atomic<int> asked{0};
    std::atomic<bool> ending{false};
    {
        TPublicSeriesAhead ahead(Codes(6), [&](const QStringList&) {
            // The second part answers only after its owner began to end.
            if (asked++ == 1) {
                WaitUntilNoEvents([&] { return ending.load(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return QHash<QString, QString>();
        }, 2);
        ASSERT_TRUE(WaitUntilNoEvents([&] { return asked.load() == 2; }));
        ending = true;
    }
    EXPECT_EQ(asked.load(), 2);
}
