#pragma once

#include "support/items/ItemViewsFixture.h"

// The titles of the items, in order.
QStringList titlesOf(const QList<Item>& items);

// The item views' fixture with what the main window's list tests ask of the store.
class BrowseFixture : public ItemViewsFixture
{
protected:
    // An item of the vault with the given title.
    static Item itemIn(const VaultInfo& vault, const QString& title);
    // The store's copy of the item with the given id.
    Item stored(const QUuid& id);
    // Lets queued work of the event loop (coalesced refreshes) run.
    static void settle();
};
