#pragma once

#include <QStringList>

// The main executable's second mode: a Chromium-family browser starts it with the calling
// extension's origin as argument, and the process answers the browser's requests on standard input
// and output until input ends. No window, no store, no synchronisation.
namespace NativeMessagingHost {

// True when any argument, the program's own path included, begins with "chrome-extension://".
bool isLaunch(const QStringList& arguments);

// Serves standard input and output with the browser request handler over the real platform
// layers; returns the process's exit status. Makes its own QCoreApplication.
int run(int& argc, char** argv);

} // namespace NativeMessagingHost
