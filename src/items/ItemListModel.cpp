#include "items/ItemListModel.h"

#include "core/Vault.h"
#include "items/ItemRowModel.h"

ItemListModel::ItemListModel(const Vault& vault, QObject* parent)
    : QAbstractListModel(parent)
    , m_vault(vault)
{ }

void ItemListModel::setItems(const QList<Item>& items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Item& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.title;
    case Qt::ToolTipRole:
        return item.subtitle();
    case ItemRole:
        return QVariant::fromValue(item);
    case RowRole:
        return QVariant::fromValue(ItemRowModel::of(item, m_vault.vaultInfo(item)));
    default:
        return {};
    }
}
