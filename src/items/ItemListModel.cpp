#include "items/ItemListModel.h"

#include "core/ItemStore.h"
#include "items/ItemRowModel.h"

#include <QSet>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The rows of a list by their items' ids, in open addressing over the row numbers: a new query
// brings thousands of rows, and a hash table of ids costs several times as much to fill. An id
// twice in the list finds its last row.
class RowsById
{
public:
    explicit RowsById(const QList<const Item*>& items)
        : m_items(items)
    {
        std::size_t capacity = 16;
        while (capacity < std::size_t(items.size()) * 2) {
            capacity *= 2;
        }
        m_mask = capacity - 1;
        m_slots.assign(capacity, -1);
        for (qsizetype row = 0; row < items.size(); ++row) {
            const QUuid& id = items.at(row)->id;
            std::size_t slot = place(id);
            while (m_slots[slot] >= 0 && items.at(m_slots[slot])->id != id) {
                slot = (slot + 1) & m_mask;
            }
            m_slots[slot] = std::int32_t(row);
        }
    }

    // The row of `id`, or -1.
    qsizetype row(const QUuid& id) const
    {
        for (std::size_t slot = place(id);; slot = (slot + 1) & m_mask) {
            const qsizetype row = m_slots[slot];
            if (row < 0 || m_items.at(row)->id == id) {
                return row;
            }
        }
    }
    bool contains(const QUuid& id) const { return row(id) >= 0; }

private:
    std::size_t place(const QUuid& id) const
    {
        // Ids are mostly random: their two halves mixed are hash enough.
        std::uint64_t halves[2];
        static_assert(sizeof(QUuid) == sizeof(halves));
        std::memcpy(halves, &id, sizeof halves);
        return std::size_t(((halves[0] ^ halves[1]) * 0x9e3779b97f4a7c15ULL) >> 32) & m_mask;
    }

    const QList<const Item*>& m_items;
    std::vector<std::int32_t> m_slots;
    std::size_t m_mask = 0;
};

// The runs of consecutive items whose ids `ids` does not hold, counted up to one past `most`.
int runsOutside(const QList<const Item*>& items, const RowsById& ids, int most)
{
    int runs = 0;
    bool inRun = false;
    for (const Item* item : items) {
        const bool outside = !ids.contains(item->id);
        runs += outside && !inRun ? 1 : 0;
        inRun = outside;
        if (runs > most) {
            break;
        }
    }
    return runs;
}

// The runs of items `rows` does not hold, and the least number of moves that bring those it holds
// from the order of their rows into this one (all but the longest run of them already in order):
// each costs the list at least one insertion or move.
int stepsInto(const QList<const Item*>& items, const RowsById& rows)
{
    int steps = 0;
    bool inRun = false;
    qsizetype kept = 0;
    // The smallest last row of an ordered run of each length so far.
    QList<qsizetype> ends;
    for (const Item* item : items) {
        const qsizetype found = rows.row(item->id);
        const bool added = found < 0;
        steps += added && !inRun ? 1 : 0;
        inRun = added;
        if (!added) {
            ++kept;
            const auto place = std::lower_bound(ends.begin(), ends.end(), found);
            if (place == ends.end()) {
                ends.append(found);
            } else {
                *place = found;
            }
        }
    }
    return steps + int(kept - ends.size());
}

} // namespace

ItemListModel::ItemListModel(const ItemStore& vault, QObject* parent)
    : QAbstractListModel(parent)
    , m_vault(vault)
{ }

void ItemListModel::setItems(const QList<Item>& items, const ItemChanges& changes)
{
    setRows(ItemRows::of(items), changes);
}

QList<Item> ItemListModel::items() const
{
    QList<Item> items;
    items.reserve(m_rows.size());
    for (const Item* item : m_rows) {
        items.append(*item);
    }
    return items;
}

void ItemListModel::setRows(const ItemRows& rows, const ItemChanges& changes)
{
    // The rows taken so far point into the list they came from: it stays until they all point
    // into the new one.
    const QList<Item> previous = std::exchange(m_source, rows.items);
    QList<const Item*> items(rows.order.size());
    const Item** row = items.data();
    for (const int index : rows.order) {
        *row++ = &m_source.at(index);
    }
    if (m_rows.isEmpty() || items.isEmpty()) {
        if (!(m_rows.isEmpty() && items.isEmpty())) {
            beginResetModel();
            m_rows = items;
            endResetModel();
        }
        return;
    }
    const RowsById wanted(items);
    // A list changed wholesale (a search narrowing thousands of rows leaves thousands of gaps, a
    // new query reorders them): each run removed or inserted and each move costs the views a pass
    // and the list a move of every row after it.
    const int removedRuns = runsOutside(m_rows, wanted, kMostMoves);
    if (removedRuns > kMostMoves || removedRuns + stepsInto(items, RowsById(m_rows)) > kMostMoves) {
        beginResetModel();
        m_rows = items;
        endResetModel();
        return;
    }
    // Rows whose item left, in runs from the end.
    for (qsizetype row = m_rows.size() - 1; row >= 0;) {
        if (wanted.contains(m_rows.at(row)->id)) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1)->id)) {
            --first;
        }
        beginRemoveRows({}, int(first), int(row));
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    QSet<QUuid> present;
    present.reserve(m_rows.size());
    for (const Item* item : std::as_const(m_rows)) {
        present.insert(item->id);
    }
    int moves = 0;
    for (qsizetype row = 0; row < items.size(); ++row) {
        const Item& next = *items.at(row);
        if (row < m_rows.size() && m_rows.at(row)->id == next.id) {
            if (changes.touches(next.id) && *m_rows.at(row) != next) {
                m_rows[row] = &next;
                emit dataChanged(index(int(row)), index(int(row)));
            }
            continue;
        }
        if (!present.contains(next.id)) {
            // A run of new items goes in at once.
            qsizetype last = row;
            while (last + 1 < items.size() && !present.contains(items.at(last + 1)->id)) {
                ++last;
            }
            beginInsertRows({}, int(row), int(last));
            for (qsizetype i = row; i <= last; ++i) {
                m_rows.insert(i, items.at(i));
            }
            endInsertRows();
            for (qsizetype i = row; i <= last; ++i) {
                present.insert(items.at(i)->id);
            }
            row = last;
            continue;
        }
        qsizetype from = row + 1;
        while (from < m_rows.size() && m_rows.at(from)->id != next.id) {
            ++from;
        }
        // Wholesale reordering, or one id twice in the list: one reset says it best.
        if (++moves > kMostMoves || from == m_rows.size()) {
            beginResetModel();
            m_rows = items;
            endResetModel();
            return;
        }
        beginMoveRows({}, int(from), int(from), {}, int(row));
        m_rows.move(from, row);
        endMoveRows();
        if (changes.touches(next.id) && *m_rows.at(row) != next) {
            m_rows[row] = &next;
            emit dataChanged(index(int(row)), index(int(row)));
        }
    }
    if (m_rows.size() != items.size()) {
        beginResetModel();
        m_rows = items;
        endResetModel();
        return;
    }
    // The rows are the new list's by id now; those the store did not touch still point into the
    // previous list, at items equal to the new ones.
    m_rows = items;
}

QModelIndex ItemListModel::index(int row, int column, const QModelIndex& parent) const
{
    // The view asks for every row's index at each layout; answered without the virtual calls of
    // the general check.
    if (row < 0 || row >= m_rows.size() || column != 0 || parent.isValid()) {
        return {};
    }
    return createIndex(row, 0);
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Item& item = *m_rows.at(index.row());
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
