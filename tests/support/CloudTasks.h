#pragma once

#include "platform/cloud/CloudError.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

// For fixtures that run cloud tasks to their end on the event loop. Unlike QCoro::waitFor, which
// never returns when the task throws, wait() throws the task's error here.
struct CloudTasks
{
    template <typename T> static T wait(QCoro::Task<T> task)
    {
        std::exception_ptr error;
        std::optional<T> value;
        auto run = [&]() -> QCoro::Task<> {
            try {
                value = co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(run());
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }

    static void wait(QCoro::Task<> task)
    {
        std::exception_ptr error;
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(run());
        if (error) {
            std::rethrow_exception(error);
        }
    }

    // The code a task threw (0 when it did not throw a CloudError).
    template <typename T> static int codeOf(QCoro::Task<T> task)
    {
        try {
            wait(std::move(task));
        } catch (const CloudError& error) {
            return error.numericCode();
        }
        return 0;
    }
};
