#pragma once

#include "lockscreen/LockView.h"
#include "mainwindow/MenuCommands.h"
#include "mainwindow/RootView.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

class CommandCenter;
class ItemServices;
class ItemStore;
class NavMemory;
class QStackedWidget;
class Vault;
struct BackupAlert;

// The window "main": the lock screen while the store is locked, the root view otherwise, and the
// application's menu commands. Closing it hides it; the application goes on in the tray.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(Vault& vault, CommandCenter& commands, QWidget* parent = nullptr);
    ~MainWindow() override;

    LockView* lockView() const { return m_lockView; }
    RootView* rootView() const { return m_rootView; }
    // Where the user is in the window; nothing until the store was first unlocked.
    NavMemory* navMemory() const { return m_nav.get(); }
    // The action of a menu command.
    QAction* commandAction(MenuCommand::Action action) const;

    // Brings the window to the front, showing it again when it was closed.
    void bringToFront();

    // The end of a backup export or restore: its alert, and the commands free again.
    void backupFinished(const BackupAlert& alert);

    // Whether the window counts as active: it or a window of its own (a sheet, a dialog, a file
    // picker over one of them) is the active window. Those are windows of their own on this
    // desktop; opening one is no leaving.
    bool isActivePhase() const;

signals:
    // The window became active (true) or stopped being active (false), as isActivePhase tells.
    void phaseChanged(bool active);
    void settingsRequested();
    void quitRequested();
    // The "showImport" command reached the unlocked window.
    void importRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showContent();
    void updatePhase();
    void updateCommands();
    void run(MenuCommand::Action action);
    void presentImport();

    // The concrete store goes to backup and import; the window itself uses only the interface.
    Vault& m_vault;
    ItemStore& m_store;
    CommandCenter& m_commands;
    QStackedWidget* m_stack = nullptr;
    QPointer<LockView> m_lockView;
    QPointer<RootView> m_rootView;
    std::unique_ptr<ItemServices> m_items;
    // Made with the first unlocked content, kept for the window's life.
    std::unique_ptr<NavMemory> m_nav;
    QList<std::pair<MenuCommand, QAction*>> m_actions;
    bool m_backupRunning = false;
    bool m_phaseActive = false;
    // A backup's end reaches the window only while it exists.
    TaskScope m_backups;
};
