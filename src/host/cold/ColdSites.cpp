/*
 * Reduces addresses to bare lower-case hosts and decides whether a stored login belongs to the
 * page's site. SiteMatcher works out the page's registrable domain once, then normalizes each
 * stored address into one reused buffer and compares it by equality, by subdomain and by domain.
 * An address that PlainHost cannot read throws to the full host only when no other address of the
 * entry matches.
 */
#include "host/cold/ColdSites.h"

#include "host/cold/FullHostNeeded.h"
#include "shared/PlainHost.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ColdHost {

namespace {

// A normalized plain host has whole labels of ASCII letters, digits and hyphens.
std::string_view registrableDomain(std::string_view host)
{
    std::vector<std::string_view> labels;
    for (std::size_t start = 0; start <= host.size();) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        // Empty labels are dropped, so a doubled or trailing dot does not count as a label.
        if (dot > start) {
            labels.push_back(host.substr(start, dot - start));
        }
        start = dot + 1;
    }
    if (labels.size() < 3 || host.find(':') != std::string_view::npos) {
        return host;
    }
    if (std::all_of(labels.begin(), labels.end(), [](std::string_view l) { return PlainHost::isNumericLabel(l); })) {
        return host;
    }
    const std::string_view secondLast = labels[labels.size() - 2];
    const bool country = labels.back().size() == 2
        && std::find(PlainHost::kCountrySecondLevels.begin(), PlainHost::kCountrySecondLevels.end(), secondLast)
            != PlainHost::kCountrySecondLevels.end();
    // Two labels are kept, or three under a listed country second level: "a.b.example.com" gives
    // "example.com", and "a.example.co.uk" gives "example.co.uk" if "co" is listed. The size check
    // above ensures that the third exists.
    const std::string_view first = labels[labels.size() - (country ? 3 : 2)];
    // The label points into `host`, so its distance from the start is the cut. The result is a
    // view too and must not outlive the host's text.
    return host.substr(std::size_t(first.data() - host.data()));
}

bool isSubdomain(std::string_view name, std::string_view parent)
{
    // The dot keeps "notexample.com" from passing as a subdomain of "example.com". The size test
    // comes first so that the index cannot wrap.
    return name.size() > parent.size() && name.ends_with(parent) && name[name.size() - parent.size() - 1] == '.';
}

} // namespace

bool normalizeHost(std::string_view text, std::string& out)
{
    out.clear();
    if (text.empty()) {
        return true; // the full reader finds no host and keeps the empty text
    }
    const auto host = PlainHost::host(text);
    if (!host) {
        return false;
    }
    out.resize(host->size());
    char* lower = out.data();
    for (const char c : *host) {
        *lower++ = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    // The prefix is compared after lower-casing, as the full host does.
    if (std::string_view(out).starts_with(PlainHost::kWwwPrefix)) {
        out.erase(0, PlainHost::kWwwPrefix.size());
    }
    return true;
}

std::optional<std::string> normalizedHost(std::string_view text)
{
    std::string host;
    if (!normalizeHost(text, host)) {
        return std::nullopt;
    }
    return host;
}

// m_domain views m_target, so m_target must stay declared before it and unchanged afterwards. A
// copied object's view would still point into the source, hence the deleted copying.
SiteMatcher::SiteMatcher(std::string target)
    : m_target(std::move(target))
    , m_domain(registrableDomain(m_target))
{ }

bool SiteMatcher::matches(const Entry& entry) const
{
    if (m_target.empty()) {
        return false;
    }
    bool unknown = false;
    std::string& host = m_host;
    for (const std::string_view url : entry.urls) {
        if (!normalizeHost(url, host)) {
            // An unreadable address does not end the search, as a later one may still settle the
            // answer.
            unknown = true;
            continue;
        }
        if (host.empty()) {
            continue;
        }
        // Subdomains count in both directions, and the last test also joins siblings such as
        // "a.example.com" and "b.example.com". Its ends_with is a cheap filter that spares most
        // hosts the splitting into labels.
        if (host == m_target || isSubdomain(m_target, host) || isSubdomain(host, m_target)
            || (host.ends_with(m_domain) && registrableDomain(host) == m_domain)) {
            return true;
        }
    }
    if (unknown) {
        needFullHost();
    }
    return false;
}

} // namespace ColdHost
