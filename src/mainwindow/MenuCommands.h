#pragma once

#include <QList>
#include <QString>

// The application's own menu commands in the main window's menus, with their shortcuts (⌘ is
// Ctrl here) and whether each can run now.
struct MenuCommand
{
    enum class Action
    {
        newVault,
        showImport,
        cleanFiles,
        exportBackup,
        restoreBackup,
        lock
    };
    enum class Menu
    {
        file,
        application
    };

    Menu menu;
    Action action;
    QString text;
    QString shortcut; // QKeySequence portable text; empty for none
    bool disabledWhileLocked = true;
    bool separatorBefore = false;

    friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};

namespace MenuCommands {

QList<MenuCommand> all();
bool isEnabled(const MenuCommand& command, bool locked);

} // namespace MenuCommands
