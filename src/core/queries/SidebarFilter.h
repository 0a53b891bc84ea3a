#pragma once

#include "shared/JsonCoding.h"
#include "shared/items/Item.h"

#include <QMetaType>
#include <QString>
#include <cstddef>
#include <optional>

// What the sidebar has chosen, and so which items the list shows. Stored as JSON inside the
// navigation memory; rows of the sidebar carry it as their tag.
struct SidebarFilter
{
    // In declaration order: the order of the JSON names and of hashing.
    enum class Case
    {
        all,
        favorites,
        archived,
        vault,
        kind,
        weak,
        reused,
        breached,
        trash
    };

    Case which = Case::all;
    // Only for Case::vault: a vault key in the form of Item::vaultID.
    QString vaultKey;
    // Only for Case::kind.
    ItemKind kind = ItemKind::login;

    SidebarFilter() = default;
    // A case without payload (for vault and kind use the two makers below).
    explicit SidebarFilter(Case which)
        : which(which)
    { }
    static SidebarFilter vault(const QString& key);
    static SidebarFilter ofKind(ItemKind kind);

    // Same case and equal payload; vault keys are compared as exact text.
    friend bool operator==(const SidebarFilter& a, const SidebarFilter& b);

    // {"all":{}}, {"vault":{"_0":"p|owner|zone"}}, {"kind":{"_0":"card"}} ...
    Json::Value toJson() const;
    // Strict: nothing unless exactly one of the nine names is present with an object of the
    // right shape; other keys of the outer object are ignored.
    static std::optional<SidebarFilter> fromJson(const Json::Value& value);

    // The JSON name of a case ("all", "favorites", ...).
    static QString caseName(Case which);
};

size_t qHash(const SidebarFilter& filter, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(SidebarFilter)
