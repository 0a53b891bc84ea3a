#pragma once

#ifndef Q_MOC_RUN
#include "items/ItemViewContext.h"
#include "items/edit/ItemEditView.h"
#include "mainwindow/NameAlert.h"
#include "mainwindow/NameAlertModel.h"
#include "platform/TaskScope.h"
#endif

#include <QPointer>
#include <QWidget>

class CategorySidebar;
class NavMemory;
class QLabel;
class QProgressBar;
class QSplitter;
class QToolButton;
class SearchDebounce;
class SearchField;
class SearchFocus;
class ItemStore;
class WideBody;

// The main window's content while the store is unlocked: the sidebar column (search field, sidebar,
// footer) beside the detail column (list and detail), the new-item sheet and the two name alerts.
// It answers the menu commands that reach the window.
class MainView final : public QWidget
{
    Q_OBJECT

public:
    // The navigation memory outlives the view: every unlock builds a new view over the same one.
    MainView(const ItemViewContext& context, NavMemory& nav, QWidget* parent = nullptr);
    ~MainView() override;

    SearchField* searchField() const { return m_searchField; }
    SearchFocus& searchFocus() const { return *m_focus; }
    // The query the list filters by: the field's text once typing paused.
    QString search() const;
    QSplitter* splitter() const { return m_splitter; }
    QWidget* sidebarColumn() const { return m_sidebarColumn; }
    CategorySidebar* sidebar() const { return m_sidebar; }
    WideBody* body() const { return m_body; }
    QLabel* footerText() const { return m_footerText; }
    QProgressBar* footerProgress() const { return m_footerProgress; }
    QToolButton* newItemButton() const { return m_newItemButton; }
    ItemEditView* newItemSheet() const { return m_newItem; }
    NameAlert* nameAlert() const { return m_nameAlert; }
    NameAlertModel& nameAlerts() { return m_names; }

    // A menu command posted by name: "showImport", "newVault" or "cleanFiles"; others do nothing.
    void handleCommand(const QString& name);
    void newVault();
    void cleanupLeftoverFiles();
    void beginRename(const VaultInfo& vault);
    void openNewItem();
    void clearSelection();
    void runBreachCheck();

signals:
    // "showImport": the import sheet is wanted.
    void importRequested();
    // The text the list filters by changed.
    void searchChanged(const QString& search);
    // The sidebar's "설정".
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeSidebarColumn();
    QWidget* makeDetailColumn();
    void updateFooter();
    void filterChanged();
    void openNameAlert();

    ItemViewContext m_context;
    ItemStore& m_vault;
    NavMemory& m_nav;
    SearchFocus* m_focus = nullptr;
    SearchDebounce* m_debounce = nullptr;
    NameAlertModel m_names;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebarColumn = nullptr;
    SearchField* m_searchField = nullptr;
    CategorySidebar* m_sidebar = nullptr;
    WideBody* m_body = nullptr;
    QLabel* m_footerText = nullptr;
    QProgressBar* m_footerProgress = nullptr;
    QToolButton* m_newItemButton = nullptr;
    QPointer<ItemEditView> m_newItem;
    QPointer<NameAlert> m_nameAlert;
    // The clean-up and the breach check it starts in the store.
    TaskScope m_tasks;
};
