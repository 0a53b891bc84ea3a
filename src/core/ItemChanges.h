#pragma once

#include <QSet>
#include <QUuid>

// What one change of the store's items touched, by id, so a list can take it row by row. `whole`:
// the list was assigned as a whole (an unlock, a synchronisation, a lock), and any item may have
// changed.
struct ItemChanges
{
    QSet<QUuid> added;
    QSet<QUuid> changed;
    QSet<QUuid> removed;
    bool whole = false;

    static ItemChanges all()
    {
        ItemChanges changes;
        changes.whole = true;
        return changes;
    }
    // Whether the item with this id may differ from what it was before the change.
    bool touches(const QUuid& id) const { return whole || added.contains(id) || changed.contains(id); }
    // Both, one after the other.
    ItemChanges& operator+=(const ItemChanges& later)
    {
        whole = whole || later.whole;
        added += later.added;
        changed += later.changed;
        removed += later.removed;
        return *this;
    }

    friend bool operator==(const ItemChanges&, const ItemChanges&) = default;
};
