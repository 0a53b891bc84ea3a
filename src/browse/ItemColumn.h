#pragma once

#ifndef Q_MOC_RUN
#include "core/ItemChanges.h"
#include "core/queries/ItemRows.h"
#include "shared/items/Item.h"
#endif

#include <QSet>
#include <QUuid>
#include <QWidget>

class Favicons;
class ItemColumnModel;
class QListView;
class QMenu;
class ItemStore;

// The list of matching items: multiple selection kept by item ids across every reset, rows that
// drag their ids, and a context menu that moves the clicked items to another person.
class ItemColumn : public QWidget
{
    Q_OBJECT

public:
    // `icons` may be null: rows then show their tiles.
    ItemColumn(ItemStore& vault, Favicons* icons, QWidget* parent = nullptr);

    void setItems(const QList<Item>& items, const ItemChanges& changes = ItemChanges::all());
    void setRows(const ItemRows& rows, const ItemChanges& changes = ItemChanges::all());
    // Selects the rows of these ids without emitting selectionChanged; ids not listed are kept.
    void setSelection(const QSet<QUuid>& ids);
    QSet<QUuid> selection() const { return m_selection; }

    ItemColumnModel& model() { return *m_model; }
    QListView* list() const { return m_list; }
    // The move menu for the items a right click on `row` acts on.
    QMenu* menuForRow(int row);

signals:
    // The user changed the selection.
    void selectionChanged(const QSet<QUuid>& ids);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applySelection();
    void userSelected();
    void showMenu(const QPoint& position);
    void centreSelection();

    ItemStore& m_vault;
    ItemColumnModel* m_model;
    QListView* m_list;
    QSet<QUuid> m_selection;
    bool m_applying = false;
};
