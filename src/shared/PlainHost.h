#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

// The host rules for plain ASCII addresses, over UTF-16 text (the application's QString) and UTF-8
// text (the browser host's cold path, which links no Qt) alike: one source, so the two readers of
// the same address can never disagree. Everything here is ASCII; a text it does not read as plain
// is left to the caller's full URL reader.
namespace PlainHost {

template <typename Char> using View = std::basic_string_view<Char>;

template <typename Char> constexpr bool isAsciiLetter(Char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <typename Char> constexpr bool isDigit(Char c)
{
    return c >= '0' && c <= '9';
}

template <typename Char> constexpr bool isHexDigit(Char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline constexpr std::string_view kUrlMarks = "-._~!$&'()*+,;=";

// isPlainUrlCharacter of every ASCII code, looked up once per character of every stored address.
inline constexpr std::array<bool, 128> kPlainUrlCharacters = [] {
    std::array<bool, 128> table {};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = isAsciiLetter(char(c)) || isDigit(char(c)) || kUrlMarks.find(char(c)) != std::string_view::npos;
    }
    return table;
}();

// RFC 3986 unreserved and sub-delims.
template <typename Char> constexpr bool isPlainUrlCharacter(Char c)
{
    if (const auto code = static_cast<std::make_unsigned_t<Char>>(c); code < kPlainUrlCharacters.size()) {
        return kPlainUrlCharacters[code];
    }
    return kUrlMarks.find(char(c)) != std::string_view::npos;
}

template <typename Char> bool isScheme(View<Char> scheme)
{
    if (scheme.empty() || !isAsciiLetter(scheme.front())) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(),
        [](Char c) { return isAsciiLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// Letters, digits and inner hyphens, 1 to 63 of them, and not an encoded international label
// ("xn--") or any other with hyphens in its third and fourth places.
template <typename Char> bool isPlainLabel(View<Char> label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-'
        || (label.size() >= 4 && label[2] == '-' && label[3] == '-')) {
        return false;
    }
    return std::all_of(label.begin(), label.end(), [](Char c) { return isAsciiLetter(c) || isDigit(c) || c == '-'; });
}

// A name a strict URL parser takes as it stands, apart from its letter case. Anything a number
// parser could read as an IPv4 address (digits, hexadecimal, short forms) is left to the full
// reader, as is a numeric last label.
template <typename Char> bool isPlainHostName(View<Char> host)
{
    if (host.empty() || host.size() > 253) {
        return false;
    }
    const bool numberLike = std::all_of(
        host.begin(), host.end(), [](Char c) { return isHexDigit(c) || c == '.' || c == 'x' || c == 'X'; });
    if (numberLike) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find(Char('.'), start);
        const View<Char> label = host.substr(start, (dot == View<Char>::npos ? host.size() : dot) - start);
        if (!isPlainLabel(label)) {
            return false;
        }
        if (dot == View<Char>::npos) {
            return !std::all_of(label.begin(), label.end(), [](Char c) { return isDigit(c); });
        }
        start = dot + 1;
    }
}

// 0 to 65535 without leading zeros.
template <typename Char> bool isPlainPort(View<Char> port)
{
    if (port.empty() || port.size() > 5 || (port.size() > 1 && port.front() == '0')
        || !std::all_of(port.begin(), port.end(), [](Char c) { return isDigit(c); })) {
        return false;
    }
    long value = 0;
    for (const Char c : port) {
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

// Path, query and fragment of characters a strict URL allows, escapes well formed, one "#" at most.
template <typename Char> bool isPlainRest(View<Char> rest)
{
    bool fragment = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const Char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size() || !isHexDigit(rest[i + 1]) || !isHexDigit(rest[i + 2])) {
                return false;
            }
            i += 2;
        } else if (c == '#') {
            if (fragment) {
                return false;
            }
            fragment = true;
        } else if (!isPlainUrlCharacter(c) && c != ':' && c != '@' && c != '/' && c != '?') {
            return false;
        }
    }
    return true;
}

// The host of the plain ASCII addresses that browsers and people store:
// "scheme://user:password@host:port/path?query#fragment" with all but the host optional, and
// "https://" assumed without "://". For these a strict URL parser gives the same host, letter case
// aside. Nothing for any other text (non-ASCII, IP addresses, international or odd names, escapes
// outside the path).
template <typename Char> std::optional<View<Char>> host(View<Char> text)
{
    static constexpr std::array<Char, 3> kSeparator {Char(':'), Char('/'), Char('/')};
    const std::size_t schemeEnd = text.find(View<Char>(kSeparator.data(), kSeparator.size()));
    if (schemeEnd != View<Char>::npos && !isScheme(text.substr(0, schemeEnd))) {
        return std::nullopt;
    }
    const View<Char> rest = schemeEnd != View<Char>::npos ? text.substr(schemeEnd + 3) : text;
    std::size_t authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != '/' && rest[authorityEnd] != '?'
        && rest[authorityEnd] != '#') {
        ++authorityEnd;
    }
    View<Char> hostAndPort = rest.substr(0, authorityEnd);
    if (const std::size_t at = hostAndPort.find(Char('@')); at != View<Char>::npos) {
        const View<Char> userInfo = hostAndPort.substr(0, at);
        const bool plainUserInfo
            = std::all_of(userInfo.begin(), userInfo.end(), [](Char c) { return isPlainUrlCharacter(c) || c == ':'; });
        if (!plainUserInfo) {
            return std::nullopt;
        }
        hostAndPort = hostAndPort.substr(at + 1);
    }
    const std::size_t colon = hostAndPort.find(Char(':'));
    const View<Char> name = colon != View<Char>::npos ? hostAndPort.substr(0, colon) : hostAndPort;
    if (!isPlainHostName(name) || (colon != View<Char>::npos && !isPlainPort(hostAndPort.substr(colon + 1)))
        || !isPlainRest(rest.substr(authorityEnd))) {
        return std::nullopt;
    }
    return name;
}

// Digits with an optional sign, within the 64-bit range, or "0x" and hexadecimal digits: a label
// that reads as a number, so a host of such labels is an address, never a name with a domain.
template <typename Char> bool isNumericLabel(View<Char> label)
{
    if (label.size() > 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        return std::all_of(label.begin() + 2, label.end(), [](Char c) { return isHexDigit(c); });
    }
    const bool negative = !label.empty() && label[0] == '-';
    const std::size_t start = !label.empty() && (label[0] == '+' || negative) ? 1 : 0;
    if (label.size() == start) {
        return false;
    }
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kMax = 9'223'372'036'854'775'807ULL;
    for (std::size_t i = start; i < label.size(); ++i) {
        if (!isDigit(label[i])) {
            return false;
        }
        const auto digit = std::uint64_t(label[i] - '0');
        if (magnitude > (kMax + 1 - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    return magnitude <= kMax + (negative ? 1 : 0);
}

// Second-level labels under which a two-letter country domain keeps three labels.
inline constexpr std::array<std::string_view, 12> kCountrySecondLevels
    = {"co", "com", "net", "org", "or", "ac", "go", "ne", "gov", "edu", "re", "pe"};

// The one leading label that a host is compared without.
inline constexpr std::string_view kWwwPrefix = "www.";

} // namespace PlainHost
