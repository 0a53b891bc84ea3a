#pragma once

#include "core/VaultInfo.h"
#include "shared/items/Item.h"

#include <QList>
#include <QString>
#include <optional>

// What one line of the item list shows.
struct ItemRowModel
{
    QString title;
    QString subtitle;
    bool passkeyBadge = false;
    bool attachmentBadge = false;
    std::optional<QString> owner; // the owner chip's name

    friend bool operator==(const ItemRowModel&, const ItemRowModel&) = default;

    // `vault` is the item's vault when the store knows it.
    static ItemRowModel of(const Item& item, const std::optional<VaultInfo>& vault);
};
