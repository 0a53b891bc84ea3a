/*
 * Makes each valid row draggable and describes the drag as plain text, built from the dragged id
 * and the selection that the owner last passed to setSelection().
 */
#include "browse/ItemColumnModel.h"

#include "core/queries/DragPayload.h"

#include <QMimeData>

Qt::ItemFlags ItemColumnModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = ItemListModel::flags(index);
    if (index.isValid()) {
        flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

QStringList ItemColumnModel::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

QMimeData* ItemColumnModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty() || !indexes.first().isValid()) {
        return nullptr;
    }
    // Only the first index supplies the dragged id; the other selected items come from
    // m_selection, not from `indexes`.
    const QUuid dragged = items().at(indexes.first().row()).id;
    auto* data = new QMimeData;
    data->setText(DragPayload::dragPayload(dragged, m_selection));
    return data;
}

Qt::DropActions ItemColumnModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}
