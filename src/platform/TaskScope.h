#pragma once

#include <QCoro/QCoroTask>
#include <concepts>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

// The one owner of an object's asynchronous work. Work started here runs on its own; its result
// reaches `done` only while the scope lives and has not been stopped since the work began. The
// scope requests stop when it goes, so work that waits on its token (Clock::sleepUnlessStopped)
// ends at once with it.
//
// Work must not touch its owner after a co_await except through `done` or after checking the
// token it was given. Declare the scope as the owner's last member, so it goes first. Main thread
// only.
class TaskScope
{
public:
    TaskScope() = default;
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // The token of work started from now on: requested by stop() and when the scope goes.
    std::stop_token token() const { return m_stop.get_token(); }
    // Ends the work started so far: its waits on the token end and its results are dropped. Work
    // started afterwards runs as usual.
    void stop();
    // Work started and not yet finished, including stopped work still winding down.
    int running() const { return *m_running; }

    // `work` is a QCoro::Task, or a callable returning one that takes the scope's token or nothing.
    // A callable is kept alive until its task ends, so a coroutine lambda may capture.
    template <typename Work> void start(Work&& work)
    {
        start(std::forward<Work>(work), [](auto&&...) {});
    }
    // As above; `done` gets the task's result (nothing for Task<>).
    template <typename Work, typename Done> void start(Work&& work, Done done)
    {
        [[maybe_unused]] auto running = run(std::forward<Work>(work), std::move(done), m_stop.get_token(), m_running);
    }

private:
    template <typename T> struct IsTask : std::false_type
    {
    };
    template <typename T> struct IsTask<QCoro::Task<T>> : std::true_type
    {
        using Result = T;
    };

    template <typename Work> static auto begin(Work& work, const std::stop_token& stop)
    {
        if constexpr (IsTask<std::remove_cvref_t<Work>>::value) {
            return std::move(work);
        } else if constexpr (std::invocable<Work&, std::stop_token>) {
            return work(stop);
        } else {
            return work();
        }
    }

    struct Count
    {
        explicit Count(std::shared_ptr<int> running)
            : running(std::move(running))
        {
            ++*this->running;
        }
        ~Count() { --*running; }
        Count(const Count&) = delete;
        Count& operator=(const Count&) = delete;
        std::shared_ptr<int> running;
    };

    // Parameters live in the coroutine's frame: the callable outlives the task it started.
    template <typename Work, typename Done>
    static QCoro::Task<> run(Work work, Done done, std::stop_token stop, std::shared_ptr<int> running)
    {
        const Count counted(std::move(running));
        auto task = begin(work, stop);
        using Result = typename IsTask<decltype(task)>::Result;
        if constexpr (std::is_void_v<Result>) {
            co_await task;
            if (!stop.stop_requested()) {
                done();
            }
        } else {
            Result result = co_await task;
            if (!stop.stop_requested()) {
                done(std::move(result));
            }
        }
    }

    std::stop_source m_stop;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};
