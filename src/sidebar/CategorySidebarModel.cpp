/*
 * Turns the store's state into sidebar rows for a Qt view, and turns drops on those rows into
 * store changes. Store signals request a refresh, which ends in recompute(): it builds the rows
 * afresh, compares them with m_rows and tells the view about the difference. Drops run the other
 * way, through canDropMimeData() to the store, and leave m_rows alone; the new counts come back
 * with the store's signals.
 */
#include "sidebar/CategorySidebarModel.h"

#include "browse/CoalescedRefresh.h"
#include "core/ItemStore.h"
#include "core/queries/DragPayload.h"

#include <QMimeData>

CategorySidebarModel::CategorySidebarModel(ItemStore& vault, QObject* parent)
    : QAbstractListModel(parent)
    , m_vault(vault)
    , m_rows(SidebarRow::of(vault))
    , m_refresh(new CoalescedRefresh([this] { recompute(); }, this))
{
    // The braced list compiles because these signals share one member pointer type; a signal with
    // other parameters needs its own connect().
    for (auto signal : {&ItemStore::itemsChanged, &ItemStore::vaultsChanged, &ItemStore::meChanged,
             &ItemStore::breachedChanged, &ItemStore::checkingBreachesChanged}) {
        connect(&vault, signal, m_refresh, &CoalescedRefresh::request);
    }
}

void CategorySidebarModel::flush()
{
    m_refresh->flush();
}

void CategorySidebarModel::recompute()
{
    QList<SidebarRow> rows = SidebarRow::of(m_vault);
    // Equal rows also skip rowsRecomputed, so a store change that alters no line leaves the view
    // untouched.
    if (rows == m_rows) {
        return;
    }
    const auto filters = [](const QList<SidebarRow>& list) {
        QList<std::optional<SidebarFilter>> result;
        for (const SidebarRow& row : list) {
            result.append(row.filter);
        }
        return result;
    };
    // The filters are compared in order. A kind going from 3 items to 2 keeps its line and takes
    // this branch; going from 1 to 0 removes the line and resets the model.
    if (filters(rows) == filters(m_rows)) {
        // Same lines, new counts or labels: the selection stays as it is.
        m_rows = std::move(rows);
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    } else {
        // The reset must enclose the assignment, and it makes views drop their selection, which is
        // why rowsRecomputed follows.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    emit rowsRecomputed();
}

int CategorySidebarModel::rowOf(const SidebarFilter& filter) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        // A section's filter is empty and so equals no filter.
        if (m_rows.at(i).filter == filter) {
            return i;
        }
    }
    return -1;
}

int CategorySidebarModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CategorySidebarModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const SidebarRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // "휴지통" with a badge of 3 reads "휴지통 3"; a badge of 0 leaves the label alone.
        return row.badge > 0 ? row.label + QStringLiteral(" ") + QString::number(row.badge) : row.label;
    case RowRole:
        return QVariant::fromValue(row);
    case FilterRole:
        return row.filter ? QVariant::fromValue(*row.filter) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags CategorySidebarModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return Qt::NoItemFlags;
    }
    const SidebarRow& row = m_rows.at(index.row());
    // Enabled but not selectable: a heading is drawn normally yet cannot become the chosen row.
    if (row.type == SidebarRow::Type::section) {
        return Qt::ItemIsEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (row.drop != SidebarRow::Drop::none) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

QStringList CategorySidebarModel::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

Qt::DropActions CategorySidebarModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

bool CategorySidebarModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const
{
    // Only onto a row (not between rows), and only onto a person or the trash.
    return data && data->hasText() && parent.isValid() && parent.row() < m_rows.size()
        && m_rows.at(parent.row()).drop != SidebarRow::Drop::none;
}

bool CategorySidebarModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent)) {
        return false;
    }
    // A copy, so the target stays valid even if m_rows is replaced while the store works.
    const SidebarRow target = m_rows.at(parent.row());
    const QStringList dropped {data->text()};
    if (target.drop == SidebarRow::Drop::person && target.vault) {
        return dropOnPerson(m_vault, dropped, *target.vault);
    }
    // Rows without a drop were refused above and SidebarRow::of() gives person rows their vault,
    // so this is the trash row.
    return dropOnTrash(m_vault, dropped);
}

bool CategorySidebarModel::dropOnPerson(ItemStore& vault, const QStringList& dropped, const VaultInfo& target)
{
    vault.restore(DragPayload::droppedItemIDs(dropped), target);
    return true;
}

bool CategorySidebarModel::dropOnTrash(ItemStore& vault, const QStringList& dropped)
{
    vault.trash(DragPayload::droppedItemIDs(dropped));
    return true;
}
