#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Asks the device owner for their login password, showing why it is asked.
class PasswordPrompt
{
public:
    virtual ~PasswordPrompt() = default;

    // `failedAttempts` wrong passwords came before in the same evaluation (0 at first), so the
    // prompt can say that the last one was wrong. Nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> askPassword(QString reason, QString user, int failedAttempts) = 0;
};
