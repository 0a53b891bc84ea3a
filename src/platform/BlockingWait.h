#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs a nested event loop until `task` ends, then gives its result or throws what it threw.
// QCoro::waitFor alone never returns when the task throws (QCoro 0.8): the error is caught inside a
// task of our own, which always ends, and handed to the caller after the wait.
namespace BlockingWait {

namespace detail {

template <typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void>
{
    std::exception_ptr error;
};

template <typename T> QCoro::Task<> settle(QCoro::Task<T>& task, Outcome<T>& outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome.value.emplace(co_await task);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
}

} // namespace detail

template <typename T> T wait(QCoro::Task<T>& task)
{
    detail::Outcome<T> outcome;
    QCoro::Task<> settling = detail::settle(task, outcome);
    QCoro::waitFor(settling);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

template <typename T> T wait(QCoro::Task<T>&& task)
{
    QCoro::Task<T> held = std::move(task);
    return wait(held);
}

} // namespace BlockingWait
