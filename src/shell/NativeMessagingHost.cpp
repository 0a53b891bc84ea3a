#include "shell/NativeMessagingHost.h"

#include "platform/PasswordPrompt.h"
#include "platform/RealPlatform.h"
#include "shared/BrowserRequestHandler.h"
#include "shared/NativeMessageLoop.h"
#include "shared/NativeMessageStream.h"
#include "shared/SharedDefaults.h"

#include <QCoreApplication>
#include <csignal>
#include <memory>

namespace NativeMessagingHost {

namespace {

// This process has no window of its own to ask the owner's password in, so a closed fill window
// is answered as a refused prompt would be.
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

int run(int& argc, char** argv)
{
    // A browser that closes the pipe while we write must end the write, not the process mid-save.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    NativeMessageStream stream = NativeMessageStream::overFileDescriptors(0, 1);

    NoPasswordPrompt prompt;
    std::unique_ptr<RealPlatform> platform;
    try {
        platform = std::make_unique<RealPlatform>(prompt);
    } catch (...) {
        // No settings at all: every request is refused, but each still gets its reply.
        NativeMessageLoop loop(stream, [](const Json::Value&) { return Json::Value {{"ok", false}}; });
        return loop.run();
    }
    try {
        SharedDefaults::registerSharedDefaults(platform->platform().sharedDefaults);
    } catch (...) { }
    BrowserRequestHandler handler(platform->platform());
    NativeMessageLoop loop(stream, [&](const Json::Value& request) { return handler.handle(request); });
    return loop.run();
}

} // namespace NativeMessagingHost
