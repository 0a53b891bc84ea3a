/*
 * Holds the menu commands as data, from which MainWindow builds its menus and decides what is
 * enabled.
 */
#include "mainwindow/MenuCommands.h"

namespace MenuCommands {

QList<MenuCommand> all()
{
    using A = MenuCommand::Action;
    using M = MenuCommand::Menu;
    // Entries appear in their menu in this order. The closing flags are disabledWhileLocked and
    // separatorBefore; only lock stays enabled while locked, so choosing it then remains possible.
    return {
        {M::file, A::newVault, QStringLiteral("이름 추가…"), QStringLiteral("Ctrl+Shift+N"), true, false},
        {M::file, A::showImport, QStringLiteral("1Password에서 가져오기…"), QStringLiteral("Ctrl+Shift+I"), true,
            false},
        {M::file, A::cleanFiles, QStringLiteral("남는 첨부 파일 정리"), QString(), true, true},
        {M::file, A::exportBackup, QStringLiteral("백업 파일로 내보내기"), QString(), true, true},
        {M::file, A::restoreBackup, QStringLiteral("최근 백업 가져오기"), QString(), true, false},
        {M::application, A::lock, QStringLiteral("잠그기"), QStringLiteral("Ctrl+Shift+L"), false, false},
    };
}

bool isEnabled(const MenuCommand& command, bool locked)
{
    return !(locked && command.disabledWhileLocked);
}

} // namespace MenuCommands
