#include "shell/NativeMessagingHost.h"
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
    return WindowApplication::run(argc, argv, arguments);
}
