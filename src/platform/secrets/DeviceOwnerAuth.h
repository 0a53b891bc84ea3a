#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Proof that the person at the device is its owner, with a reason shown to them.
class DeviceOwnerAuth
{
public:
    enum class Result
    {
        success,
        failure,
        cancel
    };

    virtual ~DeviceOwnerAuth() = default;

    // Whether an evaluation can be offered at all on this device.
    virtual bool canEvaluate() const = 0;
    // Resumes on the calling (main) thread. The object must outlive the task.
    virtual QCoro::Task<Result> evaluate(QString reason) = 0;
};
