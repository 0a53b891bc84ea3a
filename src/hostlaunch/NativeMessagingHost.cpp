/*
 * Recognises a browser's launch by its arguments and runs the request service with an owner check
 * that fits the session.
 */
#include "hostlaunch/NativeMessagingHost.h"

#include "host/BrowserHostService.h"
#include "hostlaunch/PasswordDialogPrompt.h"
#include "hostlaunch/WindowSession.h"
#include "platform/secrets/PamDeviceOwnerAuth.h"
#include "platform/secrets/PasswordPrompt.h"

namespace NativeMessagingHost {

namespace {

// For a session that cannot show a window: the owner cannot be asked.
class NoPasswordPrompt final : public PasswordPrompt
{
public:
    QCoro::Task<std::optional<QString>> askPassword(QString, QString, int) override { co_return std::nullopt; }
};

} // namespace

bool isLaunch(const QStringList& arguments)
{
    return std::any_of(arguments.cbegin(), arguments.cend(),
        [](const QString& argument) { return argument.startsWith(u"chrome-extension://"_qs); });
}

int serve(int& argc, char** argv, const Options& options)
{
    // Declared first so that it is destroyed last, after the prompts and auth.
    const std::unique_ptr<QCoreApplication> app = WindowSession::makeApplication(argc, argv);
    PasswordDialogPrompt dialogPrompt;
    NoPasswordPrompt noPrompt;
    // The cast gives both branches a common type, since the two prompt classes are siblings; the
    // result refers to one of the locals above, which must outlive its use.
    PasswordPrompt& prompt = WindowSession::canShowWindows() ? static_cast<PasswordPrompt&>(dialogPrompt) : noPrompt;
    PamDeviceOwnerAuth auth(prompt);
    return BrowserHostService::serve(auth, options);
}

} // namespace NativeMessagingHost
