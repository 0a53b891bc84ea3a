#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The keys of one published entry in "autofill.bin", in the order they are written. Both readers
// of the file (the full host's and the cold host's) look keys up here.
namespace EntryKeys {

enum Key : std::size_t
{
    kId,
    kTitle,
    kUsername,
    kPassword,
    kTotp,
    kUrls,
    kOwner,
    kPasskeys,
    kCount
};

inline constexpr std::array<std::string_view, kCount> kNames
    = {"id", "title", "username", "password", "totp", "urls", "owner", "passkeys"};

// The key named `name`, or kCount for none. Members come in written order, so `expected` (the one
// after the last key found) is tried first and nearly always is it.
inline std::size_t find(std::string_view name, std::size_t expected)
{
    if (expected < kCount && kNames[expected] == name) {
        return expected;
    }
    for (std::size_t i = 0; i < kCount; ++i) {
        if (kNames[i] == name) {
            return i;
        }
    }
    return kCount;
}

} // namespace EntryKeys
