/*
 * Walks JSON text with one cursor, decoding strings inside the buffer and stepping over values
 * nobody asked for. Decoded text is never longer than its source, so it is written over the bytes
 * already read and returned as a view; the buffer must be writable and outlive those views. Input
 * outside the narrow grammar accepted here throws to the full host, leaving the buffer partly
 * rewritten.
 */
#include "host/cold/JsonReader.h"

#include "shared/PlainHost.h"
#include "shared/PlainUtf8.h"

#include <cstdint>
#include <cstring>

namespace ColdHost {

namespace {

// Requests and the published file nest a few levels; anything deeper is the full host's to read
// (within its own bounds) or refuse.
constexpr std::size_t kJsonDepth = 32;

} // namespace

// `start` is where the text begins and may lie before the cursor; what stands between them is kept
// as already decoded.
std::string_view JsonReader::decodedString(char* start)
{
    char* out = m_p;
    for (;;) {
        char* const run = m_p;
        m_p = plainRun(m_p, m_end);
        // Until the first escape, writing and reading positions coincide and nothing moves. After
        // it, the text slides left over itself, which needs memmove: the four source bytes of a\nb
        // end as three.
        if (out != run) {
            std::memmove(out, run, std::size_t(m_p - run));
        }
        out += m_p - run;
        if (m_p == m_end) {
            needFullHost();
        }
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            ++m_p;
            return {start, std::size_t(out - start)};
        }
        if (c == '\\') {
            out = escape(out);
        } else if (c < 0x20) {
            needFullHost();
        } else {
            const std::size_t length = PlainUtf8::sequenceLength(m_p, m_end);
            // A length of zero marks bytes that are not valid UTF-8, which are not passed on.
            if (length == 0) {
                needFullHost();
            }
            if (out != m_p) {
                std::memmove(out, m_p, length);
            }
            out += length;
            m_p += length;
        }
    }
}

void JsonReader::skip(std::size_t depth)
{
    // The recursion is bounded, so deep nesting cannot exhaust the stack: level 32 is still read,
    // level 33 throws.
    if (depth > kJsonDepth) {
        needFullHost();
    }
    switch (peek()) {
    case '"':
        string();
        return;
    case '{':
        object([&](std::string_view) { skip(depth + 1); });
        return;
    case '[':
        array([&] { skip(depth + 1); });
        return;
    case 't':
        literal("true");
        return;
    case 'f':
        literal("false");
        return;
    case 'n':
        literal("null");
        return;
    // Whatever starts no other value lands here, and integer() throws when it finds no digit.
    default:
        integer();
    }
}

void JsonReader::literal(std::string_view word)
{
    // The length is compared first, so the view never reaches past the end of the text.
    if (std::size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) {
        needFullHost();
    }
    m_p += word.size();
}

void JsonReader::integer()
{
    if (*m_p == '-') {
        ++m_p;
    }
    const char* const digits = m_p;
    while (m_p != m_end && PlainHost::isDigit(*m_p)) {
        ++m_p;
    }
    const std::size_t count = std::size_t(m_p - digits);
    // Only the form is checked; the value is not kept. Up to 15 digits pass, few enough for a
    // double to hold exactly. "0" and "-0" pass, while "01", a lone "-", fractions and exponents
    // do not.
    if (count == 0 || count > 15 || (count > 1 && *digits == '0')
        || (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))) {
        needFullHost();
    }
}

char* JsonReader::escape(char* out)
{
    if (m_end - m_p < 2) {
        needFullHost();
    }
    const char kind = m_p[1];
    m_p += 2;
    switch (kind) {
    case '"':
    case '\\':
    case '/':
        *out = kind;
        return out + 1;
    case 'b':
        *out = '\b';
        return out + 1;
    case 'f':
        *out = '\f';
        return out + 1;
    case 'n':
        *out = '\n';
        return out + 1;
    case 'r':
        *out = '\r';
        return out + 1;
    case 't':
        *out = '\t';
        return out + 1;
    case 'u':
        break;
    default:
        needFullHost();
    }
    if (m_end - m_p < 4) {
        needFullHost();
    }
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const char h = *m_p++;
        if (!PlainHost::isHexDigit(h)) {
            needFullHost();
        }
        // Setting bit 0x20 folds capitals onto small letters: 'F' becomes 'f', which gives 15.
        // Digits sort below the letters, so one comparison tells them apart.
        code = code * 16 + std::uint32_t(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
        needFullHost(); // pairs and their errors are the full host's
    }
    if (code < 0x80) {
        *out++ = char(code);
    } else if (code < 0x800) {
        *out++ = char(0xC0 | (code >> 6));
        *out++ = char(0x80 | (code & 0x3F));
    } else {
        *out++ = char(0xE0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    }
    return out;
}

} // namespace ColdHost
