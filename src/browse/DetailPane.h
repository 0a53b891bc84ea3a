#pragma once

#ifndef Q_MOC_RUN
#include "browse/DetailPaneState.h"
#include "items/ItemViewContext.h"
#endif

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

class CoalescedRefresh;
class ItemDetailView;
class QPushButton;
class QVBoxLayout;

// The right column: the selected item in full, a trashed item with its restore and delete buttons,
// the count of a multiple selection, or the prompt to choose an item.
class DetailPane : public QWidget
{
    Q_OBJECT

public:
    explicit DetailPane(const ItemViewContext& context, QWidget* parent = nullptr);

    void setSelection(const QSet<QUuid>& selection);
    const DetailPaneState& state() const { return m_state; }
    // The detail view shown for a live item, else null.
    ItemDetailView* detailView() const;
    QPushButton* restoreButton() const;
    QPushButton* deleteButton() const;
    // Recomputes now when a store change is waiting.
    void flush();

signals:
    // The pane asks the window to empty the selection (after a permanent deletion).
    void clearRequested();

private:
    void refresh();
    void rebuild();
    QWidget* trashedView(const Item& item);
    QWidget* centredText(const QString& text);

    ItemViewContext m_context;
    QSet<QUuid> m_selection;
    DetailPaneState m_state;
    bool m_built = false;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    QPointer<ItemDetailView> m_detail;
    QPointer<QPushButton> m_restore;
    QPointer<QPushButton> m_delete;
    CoalescedRefresh* m_refresh;
};
