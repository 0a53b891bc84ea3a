#pragma once

#include "shared/browser/AutofillSharedEntry.h"

#include <QString>
#include <optional>

// What one account or passkey row of the chooser shows, from the entry and the row's arguments.
struct AccountRowModel
{
    enum class Trailing
    {
        none,
        liveCode, // the entry's current one-time code with its ring
        badge, // the symbol named by `badge`, in the tint colour
        clock, // "clock.badge.checkmark": the entry has a one-time code
    };

    static constexpr int kBigIconSize = 42;
    static constexpr int kIconSize = 36;

    QString iconHost; // the site icon's host: the first website's host, or ""
    QString letter; // the tile's name: the title
    int iconSize = kIconSize;
    QString title;
    QString owner; // the pill after the title; no pill when empty
    QString secondLine;
    Trailing trailing = Trailing::none;
    QString badge;
    QString secret; // the one-time-code secret the live code draws
    bool big = false;

    friend bool operator==(const AccountRowModel&, const AccountRowModel&) = default;

    static AccountRowModel of(const AutofillShared::Entry& entry, const std::optional<QString>& subtitle,
        const std::optional<QString>& badge, bool codeMode, bool big);
};
