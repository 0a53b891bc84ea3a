#pragma once

#include "host/cold/FullHostNeeded.h"

#include <cstddef>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ColdHost {

// A strict reader of the JSON this path meets: the extensions' requests and the published file
// (JsonWriter's). It takes a subset of what the full host's readers take, and reads it as they do;
// anything else (bad syntax, numbers other than short integers, escaped surrogates, deep nesting)
// it leaves to the full host. Strings are decoded over the text they are read from.
class JsonReader
{
public:
    JsonReader(char* begin, char* end)
        : m_p(begin)
        , m_end(end)
    { }

    // The next token's first character.
    char peek()
    {
        // Written text has no space between tokens.
        if (m_p != m_end && static_cast<unsigned char>(*m_p) > ' ') {
            return *m_p;
        }
        skipSpace();
        if (m_p == m_end) {
            needFullHost();
        }
        return *m_p;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    std::string_view string()
    {
        if (peek() != '"') {
            needFullHost();
        }
        char* const start = ++m_p;
        m_p = plainRun(start, m_end);
        // Most strings are plain ASCII: read where they lie.
        if (m_p != m_end && *m_p == '"') {
            return {start, std::size_t(m_p++ - start)};
        }
        return decodedString(start);
    }

    // The rest of a string that has escapes or more than ASCII, from m_p on: decoded over itself.
    std::string_view decodedString(char* start);

    // Reads an object; `member(key)` reads or skips each value.
    template <typename Member> void object(Member member)
    {
        expect('{');
        if (peek() == '}') {
            ++m_p;
            return;
        }
        for (;;) {
            const std::string_view key = string();
            expect(':');
            member(key);
            if (closes('}')) {
                return;
            }
        }
    }

    // Reads an array; `element()` reads or skips each value.
    template <typename Element> void array(Element element)
    {
        expect('[');
        if (peek() == ']') {
            ++m_p;
            return;
        }
        for (;;) {
            element();
            if (closes(']')) {
                return;
            }
        }
    }

    // Reads past one value of any kind; `depth` is where it lies.
    void skip(std::size_t depth);

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
    }
    void expect(char c)
    {
        if (peek() != c) {
            needFullHost();
        }
        ++m_p;
    }
    // After a member or an element: true at `close`, false at ','.
    bool closes(char close)
    {
        const char c = peek();
        if (c != ',' && c != close) {
            needFullHost();
        }
        ++m_p;
        return c == close;
    }
    void literal(std::string_view word);
    // Up to 15 digits, which every reader takes as the same number.
    void integer();

    // The first byte from `p` on that ends a run of plain ASCII in a string.
    static char* plainRun(char* p, char* end)
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Signed: bytes from 0x80 on count as below the space, as control characters do.
            const __m128i special
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                    _mm_cmplt_epi8(bytes, space));
            if (const int mask = _mm_movemask_epi8(special); mask != 0) {
                return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
            p += 16;
        }
#endif
        while (p != end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                break;
            }
            ++p;
        }
        return p;
    }

    // Decodes the escape at m_p to `out`, which never passes m_p; gives the end of what it wrote.
    char* escape(char* out);

    char* m_p;
    char* m_end;
};

} // namespace ColdHost
