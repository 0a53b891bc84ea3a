#include "host/OwnerPromptProcess.h"
#include "shell/NativeMessagingHost.h"
#include "shell/OwnerPromptCommand.h"
#include "shell/WindowApplication.h"

int main(int argc, char** argv)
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
