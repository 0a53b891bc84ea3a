#pragma once

#include <string>
#include <string_view>

namespace ColdHost {

// Why the full host must answer: thrown anywhere in the cold host's reading, caught once in answer().
struct FullHostNeeded
{
};

[[noreturn]] inline void needFullHost()
{
    throw FullHostNeeded {};
}

// The parts one after the other: a path of names.
template <typename... Parts> std::string joined(const Parts&... parts)
{
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

} // namespace ColdHost
