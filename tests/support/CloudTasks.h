#pragma once

#include "platform/BlockingWait.h"
#include "platform/cloud/CloudError.h"

#include <QCoro/QCoroTask>

// For fixtures that run cloud tasks to their end on the event loop; the task's error is thrown here.
struct CloudTasks
{
    template <typename T> static T wait(QCoro::Task<T> task) { return BlockingWait::wait(task); }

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
