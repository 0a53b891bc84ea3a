/*
 * Shows the item list and keeps its selection as ids in m_selection, apart from the view's own row
 * selection. New rows go to the model first, and applySelection() then selects the rows whose ids
 * are kept. In the other direction, userSelected() turns the view's rows back into ids and emits
 * selectionChanged. m_applying separates the two: it is set while this class changes rows or
 * selection itself. The model holds a copy of the ids for drags, so both paths update it.
 */
#include "browse/ItemColumn.h"

#include "browse/ItemColumnModel.h"
#include "browse/RightClickGuard.h"
#include "core/ItemStore.h"
#include "items/ItemRowDelegate.h"
#include "items/look/SystemColor.h"

#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

ItemColumn::ItemColumn(ItemStore& vault, Favicons* icons, QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_model(new ItemColumnModel(vault, this))
    , m_list(new QListView(this))
{
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ItemRowDelegate(icons, m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setPalette(SystemColor::withReadableSelection(m_list->palette()));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAccessibleName(QStringLiteral("항목 목록"));
    RightClickGuard::install(m_list);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ItemColumn::userSelected);
    connect(m_list, &QWidget::customContextMenuRequested, this, &ItemColumn::showMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
}

void ItemColumn::setItems(const QList<Item>& items, const ItemChanges& changes)
{
    setRows(ItemRows::of(items), changes);
}

void ItemColumn::setRows(const ItemRows& rows, const ItemChanges& changes)
{
    // The model takes the list row by row, so the view keeps its scroll position on its own.
    m_applying = true;
    // Removing selected rows makes the selection model report a change. With the flag set,
    // userSelected() does not take that loss for a choice, so the ids in m_selection survive.
    m_model->setRows(rows, changes);
    m_applying = false;
    // Laid out before the selection is put back: selecting asks the view for the rows' places,
    // which would lay out every row a first time only for this layout to do it again.
    m_list->doItemsLayout();
    applySelection();
}

void ItemColumn::setSelection(const QSet<QUuid>& ids)
{
    if (ids == m_selection) {
        return;
    }
    m_selection = ids;
    applySelection();
}

void ItemColumn::applySelection()
{
    m_model->setSelection(m_selection);
    // Gathered into one selection so that the view's selection is replaced in a single step rather
    // than row by row.
    QItemSelection rows;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (m_selection.contains(m_model->itemAt(i).id)) {
            rows.select(m_model->index(i), m_model->index(i));
        }
    }
    m_applying = true;
    m_list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    m_applying = false;
}

// Only listed rows can be read back, so a user's change drops kept ids that have no row: with A
// and an unlisted B kept, adding C leaves A and C.
void ItemColumn::userSelected()
{
    if (m_applying) {
        return;
    }
    QSet<QUuid> ids;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) {
        ids.insert(m_model->itemAt(index.row()).id);
    }
    if (ids == m_selection) {
        return;
    }
    // Stored before the signal, so a receiver that passes the same ids back to setSelection()
    // returns at once.
    m_selection = ids;
    m_model->setSelection(ids);
    emit selectionChanged(ids);
}

QMenu* ItemColumn::menuForRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return nullptr;
    }
    const QUuid clicked = m_model->itemAt(row).id;
    // A click inside the selection acts on all of it, a click elsewhere on that item alone: with A
    // and B selected, clicking A moves two items, clicking C one.
    const QSet<QUuid> ids = m_selection.contains(clicked) ? m_selection : QSet<QUuid> {clicked};
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QMenu* move = menu->addMenu(QStringLiteral("옮기기 (%1개)").arg(ids.size()));
    for (const VaultInfo& info : m_vault.vaults()) {
        QAction* action = move->addAction(info.name);
        // The ids are captured by value, so the action moves what was chosen when the menu was
        // built, even if the selection changes meanwhile.
        connect(action, &QAction::triggered, this, [this, ids, info] { m_vault.move(ids, info.zoneID, info.shared); });
    }
    return menu;
}

void ItemColumn::showMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    if (QMenu* menu = menuForRow(index.isValid() ? index.row() : -1)) {
        menu->popup(m_list->viewport()->mapToGlobal(position));
    }
}

void ItemColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    centreSelection();
}

void ItemColumn::centreSelection()
{
    if (m_selection.isEmpty()) {
        return;
    }
    // A QSet has no order, so with several ids this is an arbitrary one; if it has no row, the
    // list does not scroll.
    const QUuid first = *m_selection.cbegin();
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (m_model->itemAt(i).id == first) {
            m_list->scrollTo(m_model->index(i), QAbstractItemView::PositionAtCenter);
            return;
        }
    }
}
