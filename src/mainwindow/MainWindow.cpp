/*
 * Switches the window between a lock screen and a root view as the store locks and unlocks, and
 * runs the menu commands. Some commands are posted to CommandCenter and come back through its
 * signal to the current main view; backup, restore and lock are carried out here. Navigation
 * memory and item services belong to the window, so they carry over from one root view to the
 * next. Whatever changes a command's availability ends in updateCommands().
 */
#include "mainwindow/MainWindow.h"

#include "core/ItemStore.h"
#include "import/ImportView.h"
#include "lockscreen/LockView.h"
#include "mainwindow/BackupCommands.h"
#include "mainwindow/CommandCenter.h"
#include "mainwindow/ItemServices.h"
#include "mainwindow/MainView.h"
#include "mainwindow/NavMemory.h"
#include "mainwindow/RootView.h"

#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedWidget>
#include <QWindow>

MainWindow::MainWindow(Vault& vault, CommandCenter& commands, QWidget* parent)
    : QMainWindow(parent)
    , m_vault(vault)
    , m_store(storeOf(vault))
    , m_commands(commands)
    , m_items(std::make_unique<ItemServices>(m_store))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("QLT Pass"));
    resize(1180, 760);
    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);

    QMenu* app = menuBar()->addMenu(QStringLiteral("QLT Pass"));
    QAction* settings = app->addAction(QStringLiteral("설정…"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    QMenu* file = menuBar()->addMenu(QStringLiteral("파일"));
    file->setToolTipsVisible(true);
    for (const MenuCommand& command : MenuCommands::all()) {
        QMenu* menu = command.menu == MenuCommand::Menu::file ? file : app;
        if (command.separatorBefore) {
            menu->addSeparator();
        }
        QAction* action = menu->addAction(command.text);
        if (!command.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(command.shortcut));
        }
        // The action is captured by value because the list returned by all() is gone once the loop
        // ends.
        connect(action, &QAction::triggered, this, [this, a = command.action] { run(a); });
        m_actions.append({command, action});
    }
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("종료"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &MainWindow::quitRequested);

    connect(&m_store, &ItemStore::isLockedChanged, this, &MainWindow::showContent);
    connect(&m_store, &ItemStore::loadedOnceChanged, this, &MainWindow::updateCommands);
    // Looks up the root view at the time of posting, since each unlock makes another one. While
    // locked there is none and the command is dropped.
    connect(&m_commands, &CommandCenter::posted, this, [this](const QString& name) {
        if (m_rootView) {
            m_rootView->mainView()->handleCommand(name);
        }
    });
    connect(this, &MainWindow::importRequested, this, &MainWindow::presentImport);
    // A sheet taking the focus from the window, or the focus leaving a sheet for another program,
    // reaches the window only through the application.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::updatePhase);
    // Comes last because it needs the stack and, through updateCommands(), the filled m_actions.
    showContent();
}

// The root view was built over m_nav and the context from m_items. Both are members and would be
// destroyed before the base class deletes the child widgets, so the view has to go first.
MainWindow::~MainWindow()
{
    delete m_rootView;
}

QAction* MainWindow::commandAction(MenuCommand::Action action) const
{
    for (const auto& [command, qaction] : m_actions) {
        if (command.action == action) {
            return qaction;
        }
    }
    return nullptr;
}

// show() brings back a closed window, clearing the minimized flag restores one from the taskbar,
// and the last two calls put it on top and ask for the focus.
void MainWindow::bringToFront()
{
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

// Can be called repeatedly: if the fitting page already exists it returns without rebuilding it.
// Deleting a page also clears its QPointer, so at most one of the two is set once this returns.
void MainWindow::showContent()
{
    // Every lock gets a fresh lock screen, every unlock a fresh root view.
    if (m_store.isLocked()) {
        if (m_lockView) {
            return;
        }
        delete m_rootView;
        m_lockView = new LockView(m_store, m_stack);
        m_stack->addWidget(m_lockView);
        m_stack->setCurrentWidget(m_lockView);
    } else {
        if (m_rootView) {
            return;
        }
        delete m_lockView;
        // Made only once, so the next root view starts with the filter and selection the last one
        // left.
        if (!m_nav) {
            m_nav = std::make_unique<NavMemory>(m_store.platform().standardDefaults, m_store.platform().clock);
        }
        m_rootView = new RootView(m_store, *m_nav, m_items->context(), m_stack);
        connect(m_rootView->mainView(), &MainView::importRequested, this, &MainWindow::importRequested);
        connect(m_rootView->mainView(), &MainView::settingsRequested, this, &MainWindow::settingsRequested);
        m_stack->addWidget(m_rootView);
        m_stack->setCurrentWidget(m_rootView);
    }
    updateCommands();
}

// Recomputes every action from the current state. Unlocked, before the first loading and with no
// backup running, export is enabled but import and restore are not; once loadedOnce() is true and
// a backup starts, import is enabled and both backup commands are off.
void MainWindow::updateCommands()
{
    for (const auto& [command, action] : m_actions) {
        using A = MenuCommand::Action;
        const bool backup = command.action == A::exportBackup || command.action == A::restoreBackup;
        // Import and restore make the vaults they do not find: they wait for the first reading of
        // the cloud, and one backup command runs at a time, or each would make its own copy.
        const bool adds = command.action == A::showImport || command.action == A::restoreBackup;
        action->setEnabled(MenuCommands::isEnabled(command, m_store.isLocked()) && !(backup && m_backupRunning)
            && !(adds && !m_store.loadedOnce()));
    }
}

void MainWindow::run(MenuCommand::Action action)
{
    using A = MenuCommand::Action;
    switch (action) {
    case A::newVault:
        m_commands.post(CommandCenter::newVault);
        break;
    case A::showImport:
        m_commands.post(CommandCenter::showImport);
        break;
    case A::cleanFiles:
        m_commands.post(CommandCenter::cleanFiles);
        break;
    case A::exportBackup:
    case A::restoreBackup: {
        if (m_backupRunning) {
            break;
        }
        // Set before the start: if the command ended at once, setting it afterwards would undo the
        // reset in backupFinished() and leave both commands disabled.
        m_backupRunning = true;
        updateCommands();
        auto command = action == A::exportBackup ? BackupCommands::exportBackup(m_vault)
                                                 : BackupCommands::restoreBackup(m_vault);
        m_backups.start(std::move(command), [this](const BackupAlert& alert) { backupFinished(alert); });
        break;
    }
    case A::lock:
        m_store.lock();
        break;
    }
}

void MainWindow::presentImport()
{
    // A closed window answers nothing; before the first synchronisation the import would make a
    // second vault of a name it has not seen yet.
    if (isVisible() && !m_store.isLocked() && m_store.loadedOnce()) {
        ImportView::present(m_vault, this);
    }
}

// Frees the commands before the alert appears, so they do not depend on its being closed. show()
// returns at once and the box deletes itself when closed.
void MainWindow::backupFinished(const BackupAlert& alert)
{
    m_backupRunning = false;
    updateCommands();
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("QLT Pass"), alert.message, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("backupAlert"));
    box->setInformativeText(alert.informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

// Climbs from the active window through the windows that own it. A file picker over a sheet of
// this window leads picker, sheet, window and gives true; with no active window in the application
// the loop never starts and the answer is false.
bool MainWindow::isActivePhase() const
{
    for (const QWidget* active = QApplication::activeWindow(); active;
         active = active->parentWidget() ? active->parentWidget()->window() : nullptr) {
        if (active == this) {
            return true;
        }
    }
    return false;
}

// Two sources call this, often for the same change, so m_phaseActive lets only a real change
// through. The lock view is read after the signal, so it is the current one even if a listener
// locked or unlocked the store.
void MainWindow::updatePhase()
{
    const bool active = isActivePhase();
    if (active == m_phaseActive) {
        return;
    }
    m_phaseActive = active;
    emit phaseChanged(active);
    if (active && m_lockView) {
        m_lockView->activated();
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        updatePhase();
    }
}
