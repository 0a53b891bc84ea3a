#include "core/ItemTaskQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <vector>

// The end of one task. The next task of the same subject waits here.
struct ItemTaskQueue::Gate
{
    bool open = false;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter
    {
        std::shared_ptr<Gate> gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->waiters.push_back(waiter); }
        void await_resume() const noexcept { }
    };

    void release()
    {
        open = true;
        // Resume from the event loop, not from inside the task that is ending.
        for (const auto waiter : std::exchange(waiters, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }
};

QCoro::Task<> ItemTaskQueue::waitFor(QString subject)
{
    if (const std::shared_ptr<Gate> last = m_last.value(subject)) {
        Gate::Awaiter waiting {last};
        co_await waiting;
    }
}

void ItemTaskQueue::start(const QString& subject, std::function<QCoro::Task<>(std::stop_token)> work)
{
    std::shared_ptr<Gate> previous = m_last.value(subject);
    auto mine = std::make_shared<Gate>();
    m_last.insert(subject, mine);
    m_tasks.start(run(std::move(previous), std::move(mine), subject, std::move(work), m_tasks.token()));
}

QCoro::Task<> ItemTaskQueue::run(std::shared_ptr<Gate> previous, std::shared_ptr<Gate> mine, QString subject,
    std::function<QCoro::Task<>(std::stop_token)> work, std::stop_token gone)
{
    if (previous) {
        Gate::Awaiter waitForPrevious {previous};
        co_await waitForPrevious;
    }
    try {
        // The queue went while this waited: its owner is gone too.
        if (!gone.stop_requested()) {
            auto working = work(gone);
            co_await working;
        }
    } catch (...) {
        // The work reports its own failures; nothing may stop the next task of this subject.
    }
    mine->release();
    if (!gone.stop_requested() && m_last.value(subject) == mine) {
        m_last.remove(subject);
    }
}
