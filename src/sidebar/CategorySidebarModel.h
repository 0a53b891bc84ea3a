#pragma once

#ifndef Q_MOC_RUN
#include "sidebar/SidebarRow.h"
#endif

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

class CoalescedRefresh;
class ItemStore;

// The lines of the category sidebar as a list model. Store changes are gathered into one
// recomputation per turn of the event loop; person and trash rows take dropped item ids.
class CategorySidebarModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        RowRole = Qt::UserRole + 1, // the SidebarRow
        FilterRole, // its SidebarFilter, invalid for a section
    };

    explicit CategorySidebarModel(ItemStore& vault, QObject* parent = nullptr);

    const QList<SidebarRow>& rows() const { return m_rows; }
    // The row that carries the filter; -1 when none does.
    int rowOf(const SidebarFilter& filter) const;
    // Recomputes now when a store change is waiting.
    void flush();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(
        const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const override;
    bool dropMimeData(
        const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

    // Items dropped on a person's row leave the trash and move to that person, each in one save.
    static bool dropOnPerson(ItemStore& vault, const QStringList& dropped, const VaultInfo& target);
    static bool dropOnTrash(ItemStore& vault, const QStringList& dropped);

signals:
    // After the rows were recomputed (the view puts its selection back).
    void rowsRecomputed();

private:
    void recompute();

    ItemStore& m_vault;
    QList<SidebarRow> m_rows;
    CoalescedRefresh* m_refresh;
};
