#include "items/ItemRowModel.h"

// The owner stays unset for an unknown vault or an empty name, so the delegate draws no chip.
ItemRowModel ItemRowModel::of(const Item& item, const std::optional<VaultInfo>& vault)
{
    ItemRowModel row;
    row.title = item.title;
    row.subtitle = item.subtitle();
    row.passkeyBadge = !item.passkeys.isEmpty();
    row.attachmentBadge = !item.attachments.isEmpty();
    if (vault && !vault->name.isEmpty()) {
        row.owner = vault->name;
    }
    return row;
}
