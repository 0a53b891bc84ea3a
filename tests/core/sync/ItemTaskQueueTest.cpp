// The item task queue on its own: one subject's tasks one after another, other subjects side by
// side, a failure passing the turn on, and a queue that goes stopping what it holds.
#include "core/ItemTaskQueue.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stop_token>

namespace {

// Tasks that wait until the test lets them end, and a log of what they did.
struct Work
{
    // A task named `name` that notes its start, waits for its release, then notes its end (or that
    // its token was stopped, or throws when asked to).
    std::function<QCoro::Task<>(std::stop_token)> task(const QString& name, bool throws = false)
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        promises[name] = promise;
        return [this, name, throws, future = promise->future()](std::stop_token gone) -> QCoro::Task<> {
            log.append(name + QStringLiteral(" starts"));
            QFuture<void> released = future;
            co_await released;
            if (gone.stop_requested()) {
                stopped.append(name); // the queue is gone: nothing of it is touched
                co_return;
            }
            log.append(name + QStringLiteral(" ends"));
            if (throws) {
                throw std::runtime_error("failed");
            }
        };
    }
    void release(const QString& name) { promises.at(name)->finish(); }

    std::map<QString, std::shared_ptr<QPromise<void>>> promises;
    QStringList log;
    // Outlives the queue, as the owner's state would not.
    QStringList stopped;
};

bool settled(const QStringList& log, qsizetype size)
{
    return QTest::qWaitFor([&] { return log.size() == size; }, 10000);
}

struct OrderCase
{
    const char* name;
    QStringList subjects; // of the tasks a, b, c, started in that order
    QStringList released; // released one at a time, in this order
    QStringList log;
};

class ItemTaskQueueOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(ItemTaskQueueOrder, OneSubjectWaitsItsTurnAndOthersGoSideBySide)
{
    const OrderCase& order = GetParam();
    Work work;
    ItemTaskQueue queue;
    const QStringList names {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The second task of a subject fails: the third still gets its turn.
        queue.start(order.subjects.at(i), work.task(names.at(i), i == 1));
    }
    EXPECT_EQ(queue.running(), 3);
    for (const QString& name : order.released) {
        work.release(name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return work.log.contains(name + QStringLiteral(" ends")); }, 10000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.running() == 0; }, 10000));
    EXPECT_EQ(work.log, order.log);
    EXPECT_TRUE(work.stopped.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Queue, ItemTaskQueueOrder,
    ::testing::Values(OrderCase {"OneSubject", {QStringLiteral("item"), QStringLiteral("item"), QStringLiteral("item")},
                          {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                          {QStringLiteral("a starts"), QStringLiteral("a ends"), QStringLiteral("b starts"),
                              QStringLiteral("b ends"), QStringLiteral("c starts"), QStringLiteral("c ends")}},
        // The other subject's task runs and ends while the first subject's waits.
        OrderCase {"TwoSubjects", {QStringLiteral("item"), QStringLiteral("vault"), QStringLiteral("item")},
            {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")},
            {QStringLiteral("a starts"), QStringLiteral("b starts"), QStringLiteral("b ends"), QStringLiteral("a ends"),
                QStringLiteral("c starts"), QStringLiteral("c ends")}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(ItemTaskQueue, WaitingForASubjectEndsWithTheTasksStartedSoFar)
{
    Work work;
    ItemTaskQueue queue;
    queue.start(QStringLiteral("vault"), work.task(QStringLiteral("a")));
    QCoro::Task<> waiting = queue.waitFor(QStringLiteral("vault"));
    QCoro::Task<> nothing = queue.waitFor(QStringLiteral("other"));
    EXPECT_TRUE(nothing.isReady());
    QCoreApplication::processEvents();
    EXPECT_FALSE(waiting.isReady());
    work.release(QStringLiteral("a"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.isReady(); }, 10000));
}

TEST(ItemTaskQueue, AQueueThatGoesStopsItsTasksAndStartsNoneThatWaited)
{
    Work work;
    auto queue = std::make_unique<ItemTaskQueue>();
    queue->start(QStringLiteral("item"), work.task(QStringLiteral("a")));
    queue->start(QStringLiteral("item"), work.task(QStringLiteral("b")));
    ASSERT_TRUE(settled(work.log, 1));
    queue.reset(); // at once, with a running
    work.release(QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return work.stopped.size() == 1; }, 10000));
    // The turns in which b would have started.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
    // a saw its token stopped; b, which waited for a, never started.
    EXPECT_EQ(work.log, QStringList {QStringLiteral("a starts")});
    EXPECT_EQ(work.stopped, QStringList {QStringLiteral("a")});
}

} // namespace
