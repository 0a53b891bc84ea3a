#pragma once

#ifndef Q_MOC_RUN
#include "core/ItemChanges.h"
#include "items/ItemViewContext.h"
#endif

#include <QWidget>

class CoalescedRefresh;
class ItemListModel;
class QLabel;
class QListView;
class QScrollArea;
class ItemStore;

// The page the detail side shows while nothing is chosen: the favourites as cards and the items
// this machine used last. Choosing one asks the window to open it.
class HomeView : public QWidget
{
    Q_OBJECT

public:
    explicit HomeView(const ItemViewContext& context, QWidget* parent = nullptr);

    ItemListModel& favoritesModel() { return *m_favoritesModel; }
    ItemListModel& recentsModel() { return *m_recentsModel; }
    QListView* favoritesList() const { return m_favorites; }
    QListView* recentsList() const { return m_recents; }
    bool favoritesShown() const;
    bool recentsShown() const;
    // With neither favourites nor recents (an empty vault): a line and the ways to add items.
    bool emptyShown() const;
    // Recomputes now when a store change is waiting.
    void flush();

signals:
    // The window replaces its selection with this item alone.
    void openRequested(const Item& item);
    void newItemRequested();
    void importRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void layoutLists();

    ItemViewContext m_context;
    ItemListModel* m_favoritesModel;
    ItemListModel* m_recentsModel;
    QScrollArea* m_scroll;
    QWidget* m_page;
    QWidget* m_favoritesBlock;
    QWidget* m_recentsBlock;
    QWidget* m_emptyBlock;
    QListView* m_favorites;
    QListView* m_recents;
    CoalescedRefresh* m_refresh;
    // What the store changed since the lists were last taken from it.
    ItemChanges m_changes = ItemChanges::all();
};
