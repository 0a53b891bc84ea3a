#pragma once

#ifndef Q_MOC_RUN
#include "shared/Item.h"
#endif

#include <QAbstractListModel>
#include <QList>

class Vault;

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

    explicit ItemListModel(const Vault& vault, QObject* parent = nullptr);

    void setItems(const QList<Item>& items);
    const QList<Item>& items() const { return m_items; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const Vault& m_vault;
    QList<Item> m_items;
};
