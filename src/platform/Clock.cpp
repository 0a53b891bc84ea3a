#include "platform/Clock.h"

#include <QTimer>
#include <coroutine>
#include <optional>
#include <utility>

namespace {

// One sleep: wakes its coroutine when the timer fires or when stop is requested, whichever comes
// first. It stays in place in the coroutine frame; the compiler may copy the awaiter, which only
// points here.
class StoppableSleep
{
public:
    StoppableSleep(std::chrono::milliseconds duration, std::stop_token stop)
        : m_duration(duration)
        , m_stop(std::move(stop))
    { }
    StoppableSleep(const StoppableSleep&) = delete;
    StoppableSleep& operator=(const StoppableSleep&) = delete;

    struct Awaiter
    {
        StoppableSleep* sleep;
        bool await_ready() const noexcept { return sleep->m_stop.stop_requested(); }
        void await_suspend(std::coroutine_handle<> handle) { sleep->start(handle); }
        bool await_resume() const noexcept { return sleep->m_elapsed; }
    };

private:
    struct Stopped
    {
        StoppableSleep* sleep;
        void operator()() const noexcept { sleep->wake(false); }
    };

    void start(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        // A precise timer: the default coarse one may fire up to 5 % early, and a retry must never
        // wait less than it was told.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { wake(true); });
        m_timer.start(m_duration);
        // Single-threaded: stop was not requested since await_ready, so this does not call back now.
        m_onStop.emplace(m_stop, Stopped {this});
    }

    void wake(bool elapsed)
    {
        if (!m_handle) {
            return; // woken already; its frame is still waiting to be freed
        }
        m_elapsed = elapsed;
        m_timer.stop();
        // The coroutine may end and free this sleep before resume() returns.
        std::exchange(m_handle, {}).resume();
    }

    std::chrono::milliseconds m_duration;
    std::stop_token m_stop;
    QTimer m_timer;
    std::coroutine_handle<> m_handle;
    bool m_elapsed = false;
    std::optional<std::stop_callback<Stopped>> m_onStop;
};

} // namespace

Date SystemClock::now() const
{
    return Date::now();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration)
{
    StoppableSleep sleeping {duration, {}};
    StoppableSleep::Awaiter waiting {&sleeping};
    co_await waiting;
}

QCoro::Task<bool> SystemClock::sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop)
{
    StoppableSleep sleeping {duration, std::move(stop)};
    StoppableSleep::Awaiter waiting {&sleeping};
    co_return co_await waiting;
}
