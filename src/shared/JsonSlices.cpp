#include "shared/JsonSlices.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JsonSlices {

const char* stringEnd(const char* p, const char* const end)
{
    // Most of a document's bytes are in strings: memchr finds the next quote many bytes at a time.
    // A quote after an odd run of backslashes is escaped. The run cannot reach back past `p`,
    // which is the string's start or just after a quote.
    for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        if (!quote) {
            return end;
        }
        const char* run = quote;
        while (run > p && run[-1] == '\\') {
            --run;
        }
        if ((quote - run) % 2 == 0) {
            return quote;
        }
        p = quote + 1;
    }
}

namespace {

// One 64-byte block of text, as one bit per byte for each kind of byte the scan looks for.
struct BlockBits
{
    uint64_t quotes = 0;
    uint64_t backslashes = 0;
    uint64_t opens = 0; // '[' and '{'
    uint64_t closes = 0; // ']' and '}'
    uint64_t commas = 0;
};

#if defined(__SSE2__)
BlockBits bitsOf(const char* block)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    // '[' and '{', ']' and '}' differ only in the bit 0x20.
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i parts[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48))};
    // The 64 bytes' matches of `wanted` as 64 bits, `fold` applied to each byte first.
    const auto bits = [&](__m128i wanted, __m128i fold) {
        const auto mask = [&](int part) {
            return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(parts[part], fold), wanted))));
        };
        return mask(0) | mask(1) << 16 | mask(2) << 32 | mask(3) << 48;
    };
    const __m128i none = _mm_setzero_si128();
    return {bits(quote, none), bits(backslash, none), bits(open, caseBit), bits(close, caseBit), bits(comma, none)};
}
#else
BlockBits bitsOf(const char* block)
{
    BlockBits bits;
    for (int i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t(1) << i;
        switch (block[i]) {
        case '"':
            bits.quotes |= bit;
            break;
        case '\\':
            bits.backslashes |= bit;
            break;
        case ',':
            bits.commas |= bit;
            break;
        case '[':
        case '{':
            bits.opens |= bit;
            break;
        case ']':
        case '}':
            bits.closes |= bit;
            break;
        default:
            break;
        }
    }
    return bits;
}
#endif

// The bytes escaped by a backslash; `carried`: the block's first byte is (and, after, the next
// block's is). Strings seldom hold backslashes, so this is rarely more than a test.
uint64_t escapedBits(uint64_t backslashes, bool& carried)
{
    uint64_t escaped = carried ? 1 : 0;
    carried = false;
    while (backslashes) {
        const int at = std::countr_zero(backslashes);
        backslashes &= backslashes - 1;
        if (escaped >> at & 1) {
            continue; // an escaped backslash escapes nothing
        }
        if (at == 63) {
            carried = true;
        } else {
            escaped |= uint64_t(1) << (at + 1);
        }
    }
    return escaped;
}

// Bit i: whether an odd number of bits 0..i are set.
uint64_t prefixXor(uint64_t bits)
{
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

QByteArrayView trimmed(const char* start, const char* stop)
{
    start = detail::skipSpace(start, stop);
    while (stop > start && isSpace(stop[-1])) {
        --stop;
    }
    return QByteArrayView(start, stop - start);
}

} // namespace

const char* valueEnd(const char* p, const char* const end, std::vector<QByteArrayView>* elements)
{
    // 64 bytes at a time: a bit per byte for quotes, brackets and commas; the quotes that are not
    // escaped mark which bytes are in strings; only brackets and commas outside them are visited,
    // and commas only at the value's own level (and its elements' level while they are wanted).
    bool split = elements && p < end && *p == '[';
    const char* elementStart = p + 1;
    qsizetype added = 0;
    const auto addElement = [&](const char* stop) {
        elements->push_back(trimmed(elementStart, stop));
        elementStart = stop + 1;
        ++added;
    };
    bool closed = false;
    // An empty element marks what is not one plain array.
    const auto finish = [&](const char* at) {
        if (elements && !closed) {
            elements->push_back({});
        }
        return at;
    };
    qsizetype depth = 0;
    bool inString = false;
    bool escapeCarried = false;
    std::array<char, 64> tail {}; // the last, short block, padded with spaces
    for (const char* block = p; block < end; block += 64) {
        const char* bytes = block;
        if (end - block < 64) {
            tail.fill(' ');
            std::memcpy(tail.data(), block, size_t(end - block));
            bytes = tail.data();
        }
        const BlockBits bits = bitsOf(bytes);
        const uint64_t quotes = bits.quotes & ~escapedBits(bits.backslashes, escapeCarried);
        const uint64_t strings = prefixXor(quotes) ^ (inString ? ~uint64_t(0) : 0);
        inString = strings >> 63;
        const uint64_t brackets = (bits.opens | bits.closes) & ~strings;
        uint64_t rest = brackets | (bits.commas & ~strings);
        while (rest) {
            const bool commasCount = depth == 0 || (split && depth == 1);
            const uint64_t candidates = commasCount ? rest : rest & brackets;
            if (!candidates) {
                break;
            }
            const int at = std::countr_zero(candidates);
            rest &= ~((uint64_t(2) << at) - 1);
            const char* const here = block + at;
            if (bits.opens >> at & 1) {
                ++depth;
            } else if (depth == 0) {
                return finish(here); // a comma or a closing bracket of the value's own level
            } else if (bits.closes >> at & 1) {
                if (--depth == 0 && split) {
                    // The array's end; "[]" has no element.
                    if (added > 0 || !trimmed(elementStart, here).isEmpty()) {
                        addElement(here);
                    }
                    // Closed by its own kind of bracket, and only white space after it up to the
                    // value's end.
                    const char* const after = detail::skipSpace(here + 1, end);
                    if (*here != ']' || (after != end && *after != ',' && *after != ']' && *after != '}')) {
                        elements->push_back({});
                    }
                    split = false;
                    closed = true;
                }
            } else {
                addElement(here); // a comma between elements
            }
        }
    }
    return finish(end);
}

Scan elementsOf(QByteArrayView text, std::vector<QByteArrayView>& elements)
{
    const char* const end = text.end();
    const char* p = detail::skipSpace(text.begin(), end);
    if (p == end || *p != '[') {
        return Scan::notPlain;
    }
    const auto before = qsizetype(elements.size());
    if (valueEnd(p, end, &elements) != end) {
        return Scan::notPlain;
    }
    const bool plain
        = std::none_of(elements.begin() + before, elements.end(), [](QByteArrayView e) { return e.isEmpty(); });
    return plain ? Scan::done : Scan::notPlain;
}

} // namespace JsonSlices
