#pragma once

#ifndef Q_MOC_RUN
#include "core/ItemChanges.h"
#include "core/queries/SidebarFilter.h"
#include "items/ItemViewContext.h"
#endif

#include <QSet>
#include <QUuid>
#include <QWidget>
#include <optional>

class CoalescedRefresh;
class DetailPane;
class HomeView;
class ItemColumn;
class QComboBox;
class QLabel;
class QStackedWidget;

// The detail side of the main window: the home page while nothing is chosen, else the heading and
// list of the items that match the filter and search beside the detail pane.
//
// Wiring: the window calls setFilter (SidebarFilter::all when none is chosen), setSearch with the
// debounced query and setSelection from its navigation memory, and stores what selectionChanged
// reports (opening from the home page, clicks in the list, a deletion that empties it).
class WideBody : public QWidget
{
    Q_OBJECT

public:
    explicit WideBody(const ItemViewContext& context, QWidget* parent = nullptr);

    void setFilter(const SidebarFilter& filter);
    void setSearch(const QString& search);
    // Without emitting selectionChanged.
    void setSelection(const QSet<QUuid>& selection);
    SidebarFilter filter() const { return m_filter; }
    QString search() const { return m_search; }
    QSet<QUuid> selection() const { return m_selection; }
    // The vault key the list is narrowed to; nothing for everyone.
    std::optional<QString> person() const { return m_person; }
    void setPerson(const std::optional<QString>& person);

    bool showingHome() const;
    HomeView& home() const { return *m_home; }
    ItemColumn& column() const { return *m_column; }
    DetailPane& pane() const { return *m_pane; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QComboBox* personPicker() const { return m_personPicker; }
    // Recomputes now when a store change is waiting.
    void flush();

signals:
    void selectionChanged(const QSet<QUuid>& selection);

private:
    void refresh();
    void fillPersonPicker();
    void changeSelection(const QSet<QUuid>& selection);

    ItemViewContext m_context;
    SidebarFilter m_filter;
    QString m_search;
    QSet<QUuid> m_selection;
    std::optional<QString> m_person;
    QStackedWidget* m_stack;
    HomeView* m_home;
    QWidget* m_columns;
    QLabel* m_title;
    QLabel* m_count;
    QComboBox* m_personPicker;
    ItemColumn* m_column;
    DetailPane* m_pane;
    CoalescedRefresh* m_refresh;
    // What the store changed since the lists were last taken from it.
    ItemChanges m_changes = ItemChanges::all();
};
