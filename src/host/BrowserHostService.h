#pragma once

#include <QString>

class DeviceOwnerAuth;
class NativeMessageStream;
class SettingsStore;

// Serves a browser's framed requests on standard input and output with the request handler over the
// real layers, until input ends. Shared by qltpass-host, qltpass's own host mode and the Safari
// handler; each brings its own way of asking the device owner. Needs a QCoreApplication.
namespace BrowserHostService {

struct Options
{
    // The key that wraps each request and reply; empty for none.
    QString envelopeKey;
    // Only the browser hosts register the shared settings defaults.
    bool registerDefaults = true;
    // The shared suite's store to use instead of opening one per call; it must outlive the call and
    // take calls from several threads.
    SettingsStore* sharedSuite = nullptr;
};

// Returns the process's exit status. `auth` must outlive the call. Throws FolderException when this
// user's folders cannot be found.
int serve(DeviceOwnerAuth& auth, const Options& options);

// Serves the framed requests of `stream` in the same way, until its input ends; returns as serve() does.
int serveStream(NativeMessageStream& stream, DeviceOwnerAuth& auth, const Options& options);

// Serves the connected socket `fd` in the same way, until its input ends; returns as serve() does.
// Writes never raise SIGPIPE, so this runs inside a process that must outlive its peers. The layers
// are made for this call alone: each thread serving a socket has its own.
int serveSocket(int fd, DeviceOwnerAuth& auth, const Options& options);

} // namespace BrowserHostService
