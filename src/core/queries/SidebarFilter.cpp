/*
 * Builds, compares, hashes and stores the sidebar's choice: a case, plus a payload for the vault
 * and kind cases. Equality and hashing look at the payload of the current case alone, so leftover
 * values in the other fields make no difference. toJson writes an object with the case name as its
 * key, and fromJson reads that form back, going through the same makers for cases with a payload.
 */
#include "core/queries/SidebarFilter.h"

#include <QHashFunctions>
#include <array>

namespace {
// Indexed by the number of the Case, so the order must match the enum's; fromJson also turns a
// place in this array back into a Case. A renamed entry would make stored filters unreadable.
constexpr std::array<const char*, 9> kCaseNames
    = {"all", "favorites", "archived", "vault", "kind", "weak", "reused", "breached", "trash"};
} // namespace

SidebarFilter SidebarFilter::vault(const QString& key)
{
    SidebarFilter filter(Case::vault);
    filter.vaultKey = key;
    return filter;
}

SidebarFilter SidebarFilter::ofKind(ItemKind kind)
{
    SidebarFilter filter(Case::kind);
    filter.kind = kind;
    return filter;
}

bool operator==(const SidebarFilter& a, const SidebarFilter& b)
{
    if (a.which != b.which) {
        return false;
    }
    switch (a.which) {
    case SidebarFilter::Case::vault:
        return a.vaultKey == b.vaultKey;
    case SidebarFilter::Case::kind:
        return a.kind == b.kind;
    // The remaining cases carry no payload, so the same case is enough.
    default:
        return true;
    }
}

QString SidebarFilter::caseName(Case which)
{
    return QString::fromLatin1(kCaseNames[static_cast<size_t>(which)]);
}

Json::Value SidebarFilter::toJson() const
{
    Json::Value payload = Json::Value::object();
    if (which == Case::vault) {
        payload["_0"] = Json::str(vaultKey);
    } else if (which == Case::kind) {
        payload["_0"] = Json::str(ItemKinds::rawValue(kind));
    }
    Json::Value value = Json::Value::object();
    value[kCaseNames[static_cast<size_t>(which)]] = std::move(payload);
    return value;
}

std::optional<SidebarFilter> SidebarFilter::fromJson(const Json::Value& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    // Goes through all the names instead of stopping at the first hit, so that an object with two
    // of them, such as "all" and "trash", is refused as ambiguous.
    std::optional<size_t> found;
    for (size_t i = 0; i < kCaseNames.size(); ++i) {
        if (value.contains(kCaseNames[i])) {
            if (found) {
                return std::nullopt;
            }
            found = i;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    const Json::Value& payload = value.at(kCaseNames[*found]);
    if (!payload.is_object()) {
        return std::nullopt;
    }
    const auto which = static_cast<Case>(*found);
    if (which == Case::vault) {
        const auto key = Json::string(payload, "_0");
        return key ? std::optional(SidebarFilter::vault(*key)) : std::nullopt;
    }
    if (which == Case::kind) {
        const auto raw = Json::string(payload, "_0");
        // A missing text and a raw value that names no kind both end as nothing, rather than as
        // the default kind.
        const auto kind = raw ? ItemKinds::fromRawValue(*raw) : std::nullopt;
        return kind ? std::optional(SidebarFilter::ofKind(*kind)) : std::nullopt;
    }
    return SidebarFilter(which);
}

// Mixes in the same payload that operator== compares, so equal filters hash alike, as QHash and
// QSet require. A payload added to another case has to be added in both places.
size_t qHash(const SidebarFilter& filter, size_t seed) noexcept
{
    const int number = static_cast<int>(filter.which);
    if (filter.which == SidebarFilter::Case::vault) {
        return qHashMulti(seed, number, filter.vaultKey);
    }
    if (filter.which == SidebarFilter::Case::kind) {
        return qHashMulti(seed, number, ItemKinds::rawValue(filter.kind));
    }
    return qHashMulti(seed, number);
}
