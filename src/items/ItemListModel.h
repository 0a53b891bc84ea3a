#pragma once

#ifndef Q_MOC_RUN
#include "core/ItemChanges.h"
#include "shared/items/Item.h"
#endif

#include <QAbstractListModel>
#include <QList>

class ItemStore;

// The items a list shows, one row each; ItemRowDelegate draws them.
class ItemListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        ItemRole = Qt::UserRole + 1, // the Item
        RowRole, // its ItemRowModel
    };

    explicit ItemListModel(const ItemStore& vault, QObject* parent = nullptr);

    // Takes the new list row by row: rows whose item left are removed, new ones inserted, moved ones
    // moved and changed ones reported changed, so the views keep their selection and scroll. A list
    // changed wholesale (more than kMostMoves moves, or runs of rows removed and inserted) is taken
    // in one reset. `changes`: what the
    // store changed since the last list, when both lists are the store's items; a row whose item
    // it did not touch is kept without comparing the two.
    void setItems(const QList<Item>& items, const ItemChanges& changes = ItemChanges::all());
    static constexpr int kMostMoves = 64;
    const QList<Item>& items() const { return m_items; }

    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const ItemStore& m_vault;
    QList<Item> m_items;
};
