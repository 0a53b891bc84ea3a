#include "host/BrowserHostService.h"

#include "host/HostLayers.h"
#include "platform/files/FolderError.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/BrowserRequestHandler.h"
#include "shared/browser/NativeMessageLoop.h"
#include "shared/browser/NativeMessageStream.h"

#include <csignal>
#include <memory>

namespace BrowserHostService {

int serveStream(NativeMessageStream& stream, DeviceOwnerAuth& auth, const Options& options)
{
    std::unique_ptr<HostLayers> layers;
    try {
        layers = std::make_unique<HostLayers>(auth, options.sharedSuite);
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
            SharedDefaults::registerSharedDefaults(layers->platform().sharedDefaults);
        } catch (...) {
            // Without the defaults written, each key reads as unset; the requests still get replies.
        }
    }
    BrowserRequestHandler handler(layers->platform());
    NativeMessageLoop loop(
        stream, [&](const Json::Value& request) { return handler.handle(request); }, options.envelopeKey);
    return loop.run();
}

int serve(DeviceOwnerAuth& auth, const Options& options)
{
    // A browser that closes the pipe while we write must end the write, not the process mid-save.
    std::signal(SIGPIPE, SIG_IGN);
    NativeMessageStream stream = NativeMessageStream::overFileDescriptors(0, 1);
    return serveStream(stream, auth, options);
}

int serveSocket(int fd, DeviceOwnerAuth& auth, const Options& options)
{
    NativeMessageStream stream = NativeMessageStream::overSocket(fd);
    return serveStream(stream, auth, options);
}

} // namespace BrowserHostService
