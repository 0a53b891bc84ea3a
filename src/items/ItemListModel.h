#pragma once

#ifndef Q_MOC_RUN
#include "core/ItemChanges.h"
#include "core/queries/ItemRows.h"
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
    void setRows(const ItemRows& rows, const ItemChanges& changes = ItemChanges::all());
    void setItems(const QList<Item>& items, const ItemChanges& changes = ItemChanges::all());
    static constexpr int kMostMoves = 64;
    // The item of a row (0 <= row < rowCount()).
    const Item& itemAt(int row) const { return *m_rows.at(row); }
    // Every row's item, copied.
    QList<Item> items() const;

    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const ItemStore& m_vault;
    // The list the rows point into, shared with whoever made it and never changed here: what a row
    // points at lives as long as the model holds the list, whatever the store does meanwhile.
    QList<Item> m_source;
    QList<const Item*> m_rows;
};
