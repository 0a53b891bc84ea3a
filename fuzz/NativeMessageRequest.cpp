#include "shared/browser/NativeMessageRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// One request body from a browser through the depth-limited parser: what it takes is exactly the one
// JSON document the library's own parser reads, and what it refuses as too deep nests past the limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const NativeMessageRequest request = NativeMessageRequest::parse(body);
    // The library's validator keeps a stack of its own, so any depth is safe here; it takes a zero
    // byte for the end of the text, which JSON has no place for.
    const bool valid = !body.contains('\0') && Json::Value::accept(body.constBegin(), body.constEnd());
    switch (request.status) {
    case NativeMessageRequest::Status::parsed:
        if (!valid || !Json::withinDepth(body)
            || request.value != Json::Value::parse(body.constBegin(), body.constEnd())) {
            std::abort();
        }
        Json::dump(request.value);
        break;
    case NativeMessageRequest::Status::invalid:
        if (valid && Json::withinDepth(body)) {
            std::abort();
        }
        break;
    case NativeMessageRequest::Status::tooDeep:
        if (Json::withinDepth(body)) {
            std::abort();
        }
        break;
    }
    return 0;
}
