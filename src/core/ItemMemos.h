#pragma once

#include "shared/Item.h"
#include "shared/ItemSearch.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QUuid>
#include <optional>

// What the store derives from each item, kept beside it until the item changes: its encoded JSON
// (so a cache write encodes only what changed) and its folded search texts (so a keystroke folds
// nothing again). A memo is checked against the item it was made from at every use.
class ItemMemos
{
public:
    const QByteArray& json(const Item& item);
    const ItemSearchTexts& searchTexts(const Item& item, const QLocale& locale);
    // Forgets the memos of items no longer held.
    void keepOnly(const QList<Item>& items);
    void clear() { m_memos.clear(); }

private:
    struct Memo
    {
        Item item {Item::Blank {}};
        QByteArray json;
        std::optional<ItemSearchTexts> search;
    };
    Memo& memo(const Item& item);

    QHash<QUuid, Memo> m_memos;
};
