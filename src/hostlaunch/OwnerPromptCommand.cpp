/*
 * Asks the device owner to confirm a reason and turns the outcome into an OwnerPromptProcess exit
 * code. run() sets up the application and the real prompt, then answer() does the asking through
 * the DeviceOwnerAuth it is given. A session without windows, or an auth that cannot evaluate,
 * ends as cancelled before anything is asked.
 */
#include "hostlaunch/OwnerPromptCommand.h"

#include "host/OwnerPromptProcess.h"
#include "hostlaunch/PasswordDialogPrompt.h"
#include "hostlaunch/WindowSession.h"
#include "platform/BlockingWait.h"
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
    return answer(auth, reason);
}

int answer(DeviceOwnerAuth& auth, const QString& reason)
{
    QCoro::Task<DeviceOwnerAuth::Result> evaluation = auth.evaluate(reason);
    // Starting from failure means an exception out of the wait ends as refused, never as allowed.
    DeviceOwnerAuth::Result result = DeviceOwnerAuth::Result::failure;
    try {
        result = BlockingWait::wait(evaluation);
    } catch (const std::exception&) {
        // Asking failed: as a prompt that crashed, the owner was not confirmed.
    }
    switch (result) {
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
