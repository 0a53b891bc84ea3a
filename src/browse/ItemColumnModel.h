#pragma once

#include "items/ItemListModel.h"

#include <QSet>
#include <QUuid>

// The item list's rows as drag sources: a dragged row carries the drag payload of its id and the
// list's selection as plain text.
class ItemColumnModel : public ItemListModel
{
    Q_OBJECT

public:
    using ItemListModel::ItemListModel;

    // The selection a drag starts from.
    void setSelection(const QSet<QUuid>& selection) { m_selection = selection; }

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    QSet<QUuid> m_selection;
};
