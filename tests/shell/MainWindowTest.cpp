/*
 * Follows the main window through locked, unlocked and locked again, checking which view it holds
 * and which commands it enables. The window reacts to the store by itself; the test changes the
 * store and then asks the window anew, because the views are replaced on the way. Triggered
 * commands come out as signals of the shared CommandCenter.
 */
#include "shell/MainWindow.h"

#include "ShellFixture.h"
#include "shell/CommandCenter.h"

#include <QAction>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

class MainWindowTest : public ShellFixture
{
protected:
    CommandCenter commands;
};

TEST_F(MainWindowTest, LockScreenAndRootViewFollowTheStoreWithTheCommandsEnabledAccordingly)
{
    MainWindow window(vault, commands, [] { return false; });
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.size(), QSize(1180, 760));
    ASSERT_NE(window.lockView(), nullptr);
    // The two views exclude each other: while the store is locked there is no root view, and after
    // the unlock no lock view.
    EXPECT_EQ(window.rootView(), nullptr);
    using A = MenuCommand::Action;
    EXPECT_FALSE(window.commandAction(A::newVault)->isEnabled());
    EXPECT_TRUE(window.commandAction(A::lock)->isEnabled());
    EXPECT_EQ(window.commandAction(A::lock)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));

    unlockAndLoad();
    EXPECT_EQ(window.lockView(), nullptr);
    ASSERT_NE(window.rootView(), nullptr);
    EXPECT_TRUE(window.commandAction(A::newVault)->isEnabled());
    EXPECT_TRUE(window.commandAction(A::cleanFiles)->isEnabled());
    for (A waiting : {A::showImport, A::exportBackup, A::restoreBackup}) {
        EXPECT_FALSE(window.commandAction(waiting)->isEnabled());
        // The tooltip tells the user why the command stays disabled even in an unlocked store.
        EXPECT_EQ(window.commandAction(waiting)->toolTip(), MenuCommands::kNotBuiltYet);
    }

    QSignalSpy posted(&commands, &CommandCenter::posted);
    window.commandAction(A::newVault)->trigger();
    window.commandAction(A::cleanFiles)->trigger();
    // Fatal on a mismatch, since the next lines index both recorded signals.
    ASSERT_EQ(posted.count(), 2);
    EXPECT_EQ(posted.at(0).at(0).toString(), QStringLiteral("newVault"));
    EXPECT_EQ(posted.at(1).at(0).toString(), QStringLiteral("cleanFiles"));

    window.commandAction(A::lock)->trigger();
    EXPECT_TRUE(vault.isLocked());
    EXPECT_NE(window.lockView(), nullptr) << "every lock gets a fresh lock screen";
    // A new screen starts without the refused state, so failed() is false.
    EXPECT_FALSE(window.lockView()->failed());
    window.commandAction(A::lock)->trigger(); // locking a locked store again is harmless
    EXPECT_TRUE(vault.isLocked());
}

} // namespace
