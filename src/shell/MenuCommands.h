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

// Why a command whose work is not part of this build is disabled.
inline const QString kNotBuiltYet = QStringLiteral("가져오기와 백업은 아직 준비 중이에요.");

QList<MenuCommand> all();
// Whether the command's work exists in this build (import and backup come later).
bool isAvailable(MenuCommand::Action action);
bool isEnabled(const MenuCommand& command, bool locked);

} // namespace MenuCommands
