#pragma once

#include "shared/items/Item.h"

#include <QList>

// The rows of a list as places in a list of items it shares (for a query, the store's own list):
// a row costs an int instead of a copy of its item, and the shared list stays as it was for as
// long as the rows hold it, whatever its owner changes meanwhile.
struct ItemRows
{
    QList<Item> items;
    QList<int> order;

    // Every item of `items`, in their order.
    static ItemRows of(const QList<Item>& items)
    {
        ItemRows rows {items, {}};
        rows.order.reserve(items.size());
        for (int i = 0; i < int(items.size()); ++i) {
            rows.order.append(i);
        }
        return rows;
    }

    qsizetype size() const { return order.size(); }
    const Item& at(qsizetype row) const { return items.at(order.at(row)); }
    // The rows' items, copied.
    QList<Item> toList() const
    {
        QList<Item> list;
        list.reserve(order.size());
        for (const int index : order) {
            list.append(items.at(index));
        }
        return list;
    }
};
