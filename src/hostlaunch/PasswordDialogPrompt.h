#pragma once

#include "platform/secrets/PasswordPrompt.h"

// Asks the device owner's password in a PasswordDialog; nothing when they cancel or close it.
// Needs a QApplication on a platform that can show windows.
class PasswordDialogPrompt final : public PasswordPrompt
{
public:
    QCoro::Task<std::optional<QString>> askPassword(QString reason, QString user, int failedAttempts) override;
};
