#include "host/relay/ReplyReader.h"
#include "shared/JsonCoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// What the relay reads from the application's socket, in pieces of at most 7 bytes as a socket may
// hand them out: it never takes more than it asks for, every reply it gives is at most 1 MiB and one
// JSON object, and its JSON check agrees with the library's parser on the whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ReplyReader reader;
    std::size_t at = 0;
    while (at < size && reader.state() != ReplyReader::State::refused) {
        const std::size_t wanted = reader.wanted();
        const std::size_t piece = std::min({size - at, std::size_t(7), wanted});
        const std::size_t taken = reader.feed(input.data() + at, piece);
        if (taken != piece) {
            std::abort();
        }
        at += taken;
        if (reader.state() == ReplyReader::State::reply) {
            const std::string& body = reader.body();
            if (body.size() > ReplyReader::kMaxReplyLength || !Json::Value::accept(body.begin(), body.end())) {
                std::abort();
            }
        }
        if (reader.state() != ReplyReader::State::reading) {
            reader.next();
        }
    }

    // The library stops at a zero byte and skips a byte-order mark; a browser does neither.
    const bool mine = ReplyReader::isJsonObjectText(input);
    if (input.find('\0') != std::string_view::npos || input.substr(0, 3) == "\xEF\xBB\xBF") {
        if (mine) {
            std::abort();
        }
        return 0;
    }
    const std::size_t first = input.find_first_not_of(" \t\r\n");
    const bool theirs
        = first != std::string_view::npos && input[first] == '{' && Json::Value::accept(input.begin(), input.end());
    if (mine != theirs) {
        std::abort();
    }
    return 0;
}
