#include "shell/NativeMessagingHost.h"

#include "platform/PasswordPrompt.h"
#include "platform/RealPlatform.h"
#include "shared/BrowserRequestHandler.h"
#include "shared/NativeMessageLoop.h"
#include "shared/NativeMessageStream.h"
#include "shared/SharedDefaults.h"
#include "shell/PasswordDialogPrompt.h"

#include <QApplication>
#include <csignal>
#include <memory>

namespace NativeMessagingHost {

namespace {

// For a session that cannot show a window: the owner cannot be asked.
class NoPasswordPrompt final : public PasswordPrompt
{
public:
    QCoro::Task<std::optional<QString>> askPassword(QString, QString, int) override { co_return std::nullopt; }
};

// Let Qt fall back to drawing nowhere instead of aborting when no display can be reached: the
// browser must still get its replies.
void allowWindowlessStart()
{
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.isEmpty()) {
        platforms = "xcb";
    }
    if (!platforms.split(';').contains("offscreen")) {
        platforms += ";offscreen";
    }
    qputenv("QT_QPA_PLATFORM", platforms);
}

bool canShowWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

} // namespace

bool isLaunch(const QStringList& arguments)
{
    return std::any_of(arguments.cbegin(), arguments.cend(),
        [](const QString& argument) { return argument.startsWith(u"chrome-extension://"_qs); });
}

int serve(int& argc, char** argv, const Options& options)
{
    // A browser that closes the pipe while we write must end the write, not the process mid-save.
    std::signal(SIGPIPE, SIG_IGN);
    allowWindowlessStart();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    NativeMessageStream stream = NativeMessageStream::overFileDescriptors(0, 1);

    PasswordDialogPrompt dialogPrompt;
    NoPasswordPrompt noPrompt;
    PasswordPrompt& prompt = canShowWindows() ? static_cast<PasswordPrompt&>(dialogPrompt) : noPrompt;
    std::unique_ptr<RealPlatform> platform;
    try {
        platform = std::make_unique<RealPlatform>(prompt);
    } catch (...) {
        // No settings at all: every request is refused, but each still gets its reply.
        NativeMessageLoop loop(
            stream,
            [](const Json::Value&) {
                return Json::Value {{"ok", false}};
            },
            options.envelopeKey);
        return loop.run();
    }
    if (options.registerDefaults) {
        try {
            SharedDefaults::registerSharedDefaults(platform->platform().sharedDefaults);
        } catch (...) { }
    }
    BrowserRequestHandler handler(platform->platform());
    NativeMessageLoop loop(
        stream, [&](const Json::Value& request) { return handler.handle(request); }, options.envelopeKey);
    return loop.run();
}

} // namespace NativeMessagingHost
