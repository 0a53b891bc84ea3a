/*
 * Helpers for list tests: they build items tied to a vault by its key, look up stored ones by id,
 * and drain the event loop.
 */
#include "support/browse/BrowseFixture.h"

#include <QCoreApplication>

Item BrowseFixture::itemIn(const VaultInfo& vault, const QString& title)
{
    Item item(title);
    item.vaultID = vaultKey(vault);
    return item;
}

Item BrowseFixture::stored(const QUuid& id)
{
    for (const Item& item : vault().items()) {
        if (item.id == id) {
            return item;
        }
    }
    // An unknown id gives a blank item rather than a failure.
    return Item(Item::Blank {});
}

void BrowseFixture::settle()
{
    QCoreApplication::processEvents();
    // The second pass runs work that handlers in the first one queued.
    QCoreApplication::processEvents();
}

QStringList titlesOf(const QList<Item>& items)
{
    QStringList result;
    for (const Item& item : items) {
        result.append(item.title);
    }
    return result;
}
