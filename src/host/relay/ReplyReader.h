#pragma once

// Plain C++ only: the relay includes this and links no Qt.
#include "host/HostSocket.h"
#include "host/common/HostNames.h"
#include "shared/PlainUtf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// What the relay reads from the application's socket: reply frames (a 4-byte native-endian length,
// then that many bytes of UTF-8 JSON) and the application's notices (HostSocket::kNotice...), one
// item at a time, so that only a whole reply the browser accepts is ever passed on.
class ReplyReader
{
public:
    static constexpr std::uint32_t kMaxReplyLength = HostNames::kMaxReplyLength;

    enum class State
    {
        reading, // an item has not fully arrived
        accepted, // HostSocket::kAcceptedNotice
        ownerWait, // HostSocket::kOwnerWaitNotice
        reply, // a whole reply; body() holds it
        refused, // a length over the limit or a body that is not a JSON object: the stream is garbage
    };

    // Takes bytes up to the end of the item being read and returns how many it took: after a whole
    // item, or a refusal, it takes nothing until next().
    std::size_t feed(const char* data, std::size_t size)
    {
        if (m_state != State::reading) {
            return 0;
        }
        std::size_t taken = 0;
        if (m_headerSize < m_header.size()) {
            taken = std::min(size, m_header.size() - m_headerSize);
            std::memcpy(m_header.data() + m_headerSize, data, taken);
            m_headerSize += taken;
            if (m_headerSize < m_header.size()) {
                return taken;
            }
            std::memcpy(&m_length, m_header.data(), sizeof(m_length));
            if (m_length == HostSocket::kAcceptedNotice) {
                m_state = State::accepted;
                return taken;
            }
            if (m_length == HostSocket::kOwnerWaitNotice) {
                m_state = State::ownerWait;
                return taken;
            }
            if (m_length > kMaxReplyLength) {
                m_state = State::refused;
                return taken;
            }
            // Only what is announced and allowed: at most 1 MiB.
            m_body.reserve(m_length);
        }
        const std::size_t more = std::min(size - taken, std::size_t(m_length) - m_body.size());
        m_body.append(data + taken, more);
        taken += more;
        if (m_body.size() == m_length) {
            m_state = isJsonObjectText(m_body) ? State::reply : State::refused;
        }
        return taken;
    }

    // How many bytes the item being read still needs: a reader of exactly that many never reads past it.
    std::size_t wanted() const
    {
        if (m_state != State::reading) {
            return 0;
        }
        return m_headerSize < m_header.size() ? m_header.size() - m_headerSize : std::size_t(m_length) - m_body.size();
    }

    State state() const { return m_state; }
    const std::string& body() const { return m_body; }
    // Whether part of an item has arrived: a stream that ends now ends inside it.
    bool inItem() const { return m_state == State::reading && m_headerSize > 0; }

    // Starts on the next item; a refusal stays.
    void next()
    {
        if (m_state == State::refused) {
            return;
        }
        m_state = State::reading;
        m_headerSize = 0;
        m_length = 0;
        m_body.clear();
    }

    // Whether `text` is one JSON object in well-formed UTF-8, as a browser parses a host's message.
    // Without recursion: only a stack of the open brackets, as deep as the text.
    static bool isJsonObjectText(std::string_view text)
    {
        if (!isUtf8(text)) {
            return false;
        }
        Scanner scanner {text};
        return scanner.object();
    }

    static bool isUtf8(std::string_view text)
    {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p != end) {
            const std::size_t length = PlainUtf8::sequenceLength(p, end);
            if (length == 0) {
                return false;
            }
            p += length;
        }
        return true;
    }

private:
    // JSON's grammar over the whole text, top-level object only.
    struct Scanner
    {
        std::string_view text;
        std::size_t at = 0;

        bool object()
        {
            enum class Expect
            {
                value,
                valueOrClose, // after "["
                keyOrClose, // after "{"
                key, // after "," in an object
                colon,
                afterValue,
            };
            std::string open; // '{' and '[' not yet closed
            skipSpace();
            if (at == text.size() || text[at] != '{') {
                return false;
            }
            Expect expect = Expect::value;
            for (;;) {
                skipSpace();
                if (expect == Expect::afterValue && open.empty()) {
                    return at == text.size();
                }
                if (at == text.size()) {
                    return false;
                }
                const char c = text[at];
                switch (expect) {
                case Expect::value:
                case Expect::valueOrClose:
                    if (c == ']' && expect == Expect::valueOrClose) {
                        ++at;
                        open.pop_back();
                        expect = Expect::afterValue;
                    } else if (c == '{' || c == '[') {
                        ++at;
                        open.push_back(c);
                        expect = c == '{' ? Expect::keyOrClose : Expect::valueOrClose;
                    } else if (!scalar()) {
                        return false;
                    } else {
                        expect = Expect::afterValue;
                    }
                    break;
                case Expect::keyOrClose:
                case Expect::key:
                    if (c == '}' && expect == Expect::keyOrClose) {
                        ++at;
                        open.pop_back();
                        expect = Expect::afterValue;
                    } else if (c == '"' && string()) {
                        expect = Expect::colon;
                    } else {
                        return false;
                    }
                    break;
                case Expect::colon:
                    if (c != ':') {
                        return false;
                    }
                    ++at;
                    expect = Expect::value;
                    break;
                case Expect::afterValue:
                    if (c == ',') {
                        ++at;
                        expect = open.back() == '{' ? Expect::key : Expect::value;
                    } else if ((c == '}' && open.back() == '{') || (c == ']' && open.back() == '[')) {
                        ++at;
                        open.pop_back();
                    } else {
                        return false;
                    }
                    break;
                }
            }
        }

        void skipSpace()
        {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
                ++at;
            }
        }

        bool scalar()
        {
            switch (text[at]) {
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
            }
        }

        bool literal(std::string_view word)
        {
            if (text.substr(at, word.size()) != word) {
                return false;
            }
            at += word.size();
            return true;
        }

        bool digits()
        {
            const std::size_t start = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
            }
            return at > start;
        }

        bool number()
        {
            if (text[at] == '-') {
                ++at;
            }
            if (at < text.size() && text[at] == '0') {
                ++at;
            } else if (!digits()) {
                return false;
            }
            if (at < text.size() && text[at] == '.') {
                ++at;
                if (!digits()) {
                    return false;
                }
            }
            if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
                ++at;
                if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                    ++at;
                }
                if (!digits()) {
                    return false;
                }
            }
            return true;
        }

        // Four hex digits after "\u"; nothing when they are not there.
        bool hexQuad(std::uint32_t& code)
        {
            if (text.size() - at < 4) {
                return false;
            }
            code = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = text[at++];
                const int digit = h >= '0' && h <= '9' ? h - '0'
                    : h >= 'a' && h <= 'f'             ? h - 'a' + 10
                    : h >= 'A' && h <= 'F'             ? h - 'A' + 10
                                                       : -1;
                if (digit < 0) {
                    return false;
                }
                code = (code << 4) | std::uint32_t(digit);
            }
            return true;
        }

        bool string()
        {
            ++at; // the opening quote
            while (at < text.size()) {
                const auto c = static_cast<unsigned char>(text[at++]);
                if (c == '"') {
                    return true;
                }
                if (c < 0x20) {
                    return false;
                }
                if (c != '\\') {
                    continue;
                }
                if (at == text.size()) {
                    return false;
                }
                const char escaped = text[at++];
                if (escaped != 'u') {
                    if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
                        return false;
                    }
                    continue;
                }
                // A surrogate travels only as a pair: a lone one is no character.
                std::uint32_t code = 0;
                if (!hexQuad(code) || (code >= 0xDC00 && code <= 0xDFFF)) {
                    return false;
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (text.substr(at, 2) != "\\u") {
                        return false;
                    }
                    at += 2;
                    if (!hexQuad(low) || low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                }
            }
            return false;
        }
    };

    std::array<char, 4> m_header {};
    std::size_t m_headerSize = 0;
    std::uint32_t m_length = 0;
    std::string m_body;
    State m_state = State::reading;
};
