#pragma once

#include "host/cold/ColdEntries.h"

#include <optional>
#include <string>
#include <string_view>

// Hosts, as AutofillShared::normalizedHost and SiteMatcher have them, for the plain addresses that
// shared/PlainHost.h reads; any other address is the full host's.
namespace ColdHost {

// Writes the normalized host of a plain address to `out`; false for one only a full URL reader reads.
bool normalizeHost(std::string_view text, std::string& out);
std::optional<std::string> normalizedHost(std::string_view text);

class SiteMatcher
{
public:
    explicit SiteMatcher(std::string target);
    SiteMatcher(const SiteMatcher&) = delete;
    SiteMatcher& operator=(const SiteMatcher&) = delete;

    // Whether any stored address matches; an address only the full reader reads, when no other
    // does, leaves the answer to the full host.
    bool matches(const Entry& entry) const;

private:
    std::string m_target;
    std::string_view m_domain; // in m_target
    mutable std::string m_host; // one buffer for every stored address
};

} // namespace ColdHost
