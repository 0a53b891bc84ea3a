#include "shared/browser/NativeMessageStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// What a browser writes to the host's standard input: frames read until the input ends or a frame
// is refused. The input arrives in pieces of at most 7 bytes, as a pipe may hand it out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t offset = 0;
    NativeMessageStream stream(
        [&](char* out, qint64 maxLength) -> qint64 {
            const size_t count = std::min({size - offset, size_t(maxLength), size_t(7)});
            std::memcpy(out, data + offset, count);
            offset += count;
            return qint64(count);
        },
        [](const char*, qint64) { return true; });
    for (;;) {
        const NativeMessageStream::Frame frame = stream.read();
        if (frame.status != NativeMessageStream::Status::message) {
            break;
        }
        stream.write(frame.body);
    }
    return 0;
}
