#pragma once

#include "platform/secrets/DeviceOwnerAuth.h"

#include <chrono>
#include <functional>

// Asks the device owner in a separate process, `<program> --owner-prompt <reason>`, and waits for its
// exit status: 0 allowed, 1 refused, 2 cancelled or no way to ask. The browser host loads no window
// system itself; only the rare request that needs the owner pays for the password window.
class OwnerPromptProcess final : public DeviceOwnerAuth
{
public:
    static constexpr const char* kArgument = "--owner-prompt";
    // Test seam: names the program to start instead of qltpass. Only tests set it.
    static constexpr const char* kProgramVariable = "QLTPASS_OWNER_PROMPT";

    enum ExitStatus
    {
        allowed = 0,
        refused = 1,
        cancelled = 2,
    };

    explicit OwnerPromptProcess(QString program);

    // The program named by kProgramVariable, else qltpass beside this executable.
    static QString defaultProgram();

    // Only in a session with a display, and with a program to start.
    bool canEvaluate() const override;
    // Blocks until the prompt process ends; one that cannot start or crashes counts as refused.
    QCoro::Task<Result> evaluate(QString reason) override;

    // Calls `notice` when a prompt starts and every `interval` while it is open, so that whoever waits
    // for the request knows it waits for the owner.
    void setWaitingNotice(std::chrono::milliseconds interval, std::function<void()> notice);

private:
    QString m_program;
    std::chrono::milliseconds m_noticeInterval {0};
    std::function<void()> m_notice;
};
