#include "platform/PasswordPrompt.h"
#include "platform/RealPlatform.h"
#include "shared/BrowserRequestHandler.h"
#include "shared/NativeMessageLoop.h"
#include "shared/NativeMessageStream.h"

#include <QCoreApplication>
#include <csignal>
#include <memory>

namespace {

// The key under which Safari's messages travel, in both directions.
const QString kMessageKey = QStringLiteral("message");

// No window of our own to ask the owner's password in: a closed fill window is answered as a
// refused prompt would be.
class NoPasswordPrompt final : public PasswordPrompt
{
public:
    QCoro::Task<std::optional<QString>> askPassword(QString, QString, int) override { co_return std::nullopt; }
};

} // namespace

// The Safari web-extension handler: each framed message is unwrapped from its envelope, answered by
// the same request handler as the browser host, and the reply wrapped the same way. Unlike the main
// executable it registers no settings defaults.
int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    NativeMessageStream stream = NativeMessageStream::overFileDescriptors(0, 1);

    NoPasswordPrompt prompt;
    std::unique_ptr<RealPlatform> platform;
    try {
        platform = std::make_unique<RealPlatform>(prompt);
    } catch (...) {
        NativeMessageLoop loop(
            stream,
            [](const Json::Value&) {
                return Json::Value {{"ok", false}};
            },
            kMessageKey);
        return loop.run();
    }
    BrowserRequestHandler handler(platform->platform());
    NativeMessageLoop loop(
        stream, [&](const Json::Value& request) { return handler.handle(request); }, kMessageKey);
    return loop.run();
}
