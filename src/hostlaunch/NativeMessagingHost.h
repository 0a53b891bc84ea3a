#pragma once

#include "host/BrowserHostService.h"

#include <QString>
#include <QStringList>

// The main executable's second mode: a Chromium-family browser starts it with the calling
// extension's origin as argument, and the process answers the browser's requests on standard input
// and output until input ends. No main window, no store, no synchronisation. The Safari handler
// serves the same way, with its messages in an envelope. The manifests name qltpass-host, which
// serves the same without loading the window system; this mode stays for manifests written before.
namespace NativeMessagingHost {

// True when any argument, the program's own path included, begins with "chrome-extension://".
bool isLaunch(const QStringList& arguments);

using Options = BrowserHostService::Options;

// Serves standard input and output with the browser request handler over the real platform
// layers and returns the process's exit status. Makes its own QApplication: when the session can
// show windows, the device-owner prompt is a password window; otherwise there is no way to ask, and
// a closed fill window is answered as a refused prompt. Throws FolderException when this user's
// folders cannot be found.
int serve(int& argc, char** argv, const Options& options);

// The browser host: serve() with no envelope, defaults registered.
inline int run(int& argc, char** argv)
{
    return serve(argc, argv, Options {});
}

} // namespace NativeMessagingHost
