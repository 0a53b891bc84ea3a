#include "items/ItemListModel.h"

#include "core/ItemStore.h"
#include "items/ItemRowModel.h"

#include <QSet>

ItemListModel::ItemListModel(const ItemStore& vault, QObject* parent)
    : QAbstractListModel(parent)
    , m_vault(vault)
{ }

void ItemListModel::setItems(const QList<Item>& items, const ItemChanges& changes)
{
    if (m_items.isEmpty() || items.isEmpty()) {
        if (!(m_items.isEmpty() && items.isEmpty())) {
            beginResetModel();
            m_items = items;
            endResetModel();
        }
        return;
    }
    QSet<QUuid> wanted;
    wanted.reserve(items.size());
    for (const Item& item : items) {
        wanted.insert(item.id);
    }
    // Rows whose item left, in runs from the end.
    for (qsizetype row = m_items.size() - 1; row >= 0;) {
        if (wanted.contains(m_items.at(row).id)) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && !wanted.contains(m_items.at(first - 1).id)) {
            --first;
        }
        beginRemoveRows({}, int(first), int(row));
        m_items.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    QSet<QUuid> present;
    present.reserve(m_items.size());
    for (const Item& item : std::as_const(m_items)) {
        present.insert(item.id);
    }
    int moves = 0;
    for (qsizetype row = 0; row < items.size(); ++row) {
        const Item& next = items.at(row);
        if (row < m_items.size() && m_items.at(row).id == next.id) {
            if (changes.touches(next.id) && m_items.at(row) != next) {
                m_items[row] = next;
                emit dataChanged(index(int(row)), index(int(row)));
            }
            continue;
        }
        if (!present.contains(next.id)) {
            // A run of new items goes in at once.
            qsizetype last = row;
            while (last + 1 < items.size() && !present.contains(items.at(last + 1).id)) {
                ++last;
            }
            beginInsertRows({}, int(row), int(last));
            for (qsizetype i = row; i <= last; ++i) {
                m_items.insert(i, items.at(i));
            }
            endInsertRows();
            for (qsizetype i = row; i <= last; ++i) {
                present.insert(items.at(i).id);
            }
            row = last;
            continue;
        }
        qsizetype from = row + 1;
        while (from < m_items.size() && m_items.at(from).id != next.id) {
            ++from;
        }
        // Wholesale reordering, or one id twice in the list: one reset says it best.
        if (++moves > kMostMoves || from == m_items.size()) {
            beginResetModel();
            m_items = items;
            endResetModel();
            return;
        }
        beginMoveRows({}, int(from), int(from), {}, int(row));
        m_items.move(from, row);
        endMoveRows();
        if (changes.touches(next.id) && m_items.at(row) != next) {
            m_items[row] = next;
            emit dataChanged(index(int(row)), index(int(row)));
        }
    }
    if (m_items.size() != items.size()) {
        beginResetModel();
        m_items = items;
        endResetModel();
    }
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
