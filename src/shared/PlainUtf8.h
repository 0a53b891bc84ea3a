#pragma once

#include <cstddef>

// Strict UTF-8 for the programs that link no Qt (the relay, the cold host): no overlong forms, no
// surrogates, nothing above U+10FFFF, as a browser and the full host's readers take it.
namespace PlainUtf8 {

// The length of the well-formed sequence that starts at `p` (before `end`), or 0; 1 for ASCII.
inline std::size_t sequenceLength(const char* p, const char* end)
{
    const auto at = [&](std::size_t i) { return std::size_t(end - p) > i ? static_cast<unsigned char>(p[i]) : 0; };
    const auto continuation
        = [](unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) { return c >= low && c <= high; };
    const unsigned char c = at(0);
    if (p != end && c < 0x80) {
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return continuation(at(1)) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return continuation(at(1), low, high) && continuation(at(2)) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return continuation(at(1), low, high) && continuation(at(2)) && continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

} // namespace PlainUtf8
