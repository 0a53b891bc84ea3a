#include "shell/NativeMessagingHost.h"

#include "platform/FolderError.h"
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

bool sessionHasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The window system is loaded only where a window could be shown: most requests need no prompt, and
// every message starts a new process. Where the display cannot be reached after all, Qt falls back
// to drawing nowhere instead of aborting, since the browser must still get its replies.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    if (!sessionHasDisplay()) {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    QByteArrayList platforms = qgetenv("QT_QPA_PLATFORM").split(';');
    platforms.removeAll(QByteArray());
    for (const char* fallback : {"xcb", "offscreen"}) {
        if (!platforms.contains(fallback)) {
            platforms << fallback;
        }
    }
    qputenv("QT_QPA_PLATFORM", platforms.join(';'));
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

bool canShowWindows()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return false;
    }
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
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    NativeMessageStream stream = NativeMessageStream::overFileDescriptors(0, 1);

    PasswordDialogPrompt dialogPrompt;
    NoPasswordPrompt noPrompt;
    PasswordPrompt& prompt = canShowWindows() ? static_cast<PasswordPrompt&>(dialogPrompt) : noPrompt;
    std::unique_ptr<RealPlatform> platform;
    try {
        platform = std::make_unique<RealPlatform>(prompt);
    } catch (const FolderException&) {
        throw; // no folders at all: the process cannot run, the caller says why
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
