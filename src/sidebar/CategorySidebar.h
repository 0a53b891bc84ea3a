#pragma once

#ifndef Q_MOC_RUN
#include "core/VaultInfo.h"
#include "core/queries/SidebarFilter.h"
#include "sidebar/SidebarRowHeights.h"
#endif

#include <QWidget>
#include <functional>
#include <optional>

class CategorySidebarModel;
class QComboBox;
class QListView;
class QMenu;
class QToolButton;
class ItemStore;
class SidebarRowDelegate;

// The sidebar column under the search field: all items, favourites, people, kinds, security checks
// and the trash, each with its count; person and trash rows take dragged items. The footer picks the
// person this machine fills for and opens the settings.
//
// Wiring: the window binds filter()/setFilter() and filterChosen to its navigation memory, passes
// its clear-selection action to setOnAll, its rename prompt to setOnRename, and opens the settings
// window on settingsRequested.
class CategorySidebar : public QWidget
{
    Q_OBJECT

public:
    explicit CategorySidebar(ItemStore& vault, QWidget* parent = nullptr);

    // The chosen filter; nothing when no row is chosen.
    std::optional<SidebarFilter> filter() const { return m_filter; }
    // Selects the filter's row (none for nothing) without emitting filterChosen.
    void setFilter(const std::optional<SidebarFilter>& filter);
    // Runs when "전체" is clicked while it is the filter.
    void setOnAll(std::function<void()> onAll) { m_onAll = std::move(onAll); }
    // Offers "이름 바꾸기…" on person rows when set.
    void setOnRename(std::function<void(const VaultInfo&)> onRename) { m_onRename = std::move(onRename); }

    CategorySidebarModel& model() { return *m_model; }
    QListView* list() const { return m_list; }
    QComboBox* personPicker() const { return m_person; }
    // The context menu of a row, as a right click shows it (nothing for rows without one).
    QMenu* menuForRow(int row);
    // The heights the lines are drawn at now, fitted to the list's height.
    SidebarRowHeights rowHeights() const;
    // Whether the row's label is cut short at the list's width (its tooltip then shows it whole).
    bool labelCutShort(int row) const;
    // The column width at which no built-in label is cut short.
    static int idealWidth();

signals:
    // The user chose a row.
    void filterChosen(const SidebarFilter& filter);
    void settingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitRows();
    void choose(const QModelIndex& index);
    void clicked(const QModelIndex& index);
    void showMenu(const QPoint& position);
    void selectRow();
    void fillPersonPicker();

    ItemStore& m_vault;
    CategorySidebarModel* m_model;
    QListView* m_list;
    SidebarRowDelegate* m_delegate;
    QComboBox* m_person;
    QToolButton* m_settings;
    std::optional<SidebarFilter> m_filter;
    std::function<void()> m_onAll;
    std::function<void(const VaultInfo&)> m_onRename;
    bool m_selecting = false;
};
