#include "host/OwnerPromptProcess.h"
#include "platform/FolderError.h"
#include "shell/NativeMessagingHost.h"
#include "shell/OwnerPromptCommand.h"
#include "shell/WindowApplication.h"

#include <QTextStream>

namespace {

int start(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Started by a browser for its extension: serve it and nothing else.
    if (NativeMessagingHost::isLaunch(arguments)) {
        return NativeMessagingHost::run(argc, argv);
    }
    // Started by the browser host when a request needs the device owner.
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String(OwnerPromptProcess::kArgument)) {
        return OwnerPromptCommand::run(argc, argv, arguments.at(2));
    }
    return WindowApplication::run(argc, argv, arguments);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return start(argc, argv);
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass: ") << error.message() << Qt::endl;
        return 1;
    }
}
