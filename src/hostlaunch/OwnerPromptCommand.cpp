#include "hostlaunch/OwnerPromptCommand.h"

#include "host/OwnerPromptProcess.h"
#include "hostlaunch/PasswordDialogPrompt.h"
#include "hostlaunch/WindowSession.h"
#include "platform/secrets/PamDeviceOwnerAuth.h"

namespace OwnerPromptCommand {

int run(int& argc, char** argv, const QString& reason)
{
    const std::unique_ptr<QCoreApplication> app = WindowSession::makeApplication(argc, argv);
    if (!WindowSession::canShowWindows()) {
        return OwnerPromptProcess::cancelled;
    }
    PasswordDialogPrompt prompt;
    PamDeviceOwnerAuth auth(prompt);
    if (!auth.canEvaluate()) {
        return OwnerPromptProcess::cancelled;
    }
    QCoro::Task<DeviceOwnerAuth::Result> evaluation = auth.evaluate(reason);
    switch (QCoro::waitFor(evaluation)) {
    case DeviceOwnerAuth::Result::success:
        return OwnerPromptProcess::allowed;
    case DeviceOwnerAuth::Result::cancel:
        return OwnerPromptProcess::cancelled;
    case DeviceOwnerAuth::Result::failure:
        break;
    }
    return OwnerPromptProcess::refused;
}

} // namespace OwnerPromptCommand
