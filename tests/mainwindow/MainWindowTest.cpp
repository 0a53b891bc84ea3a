/*
 * Runs whole MainWindow objects against a store and a CommandCenter, checking the way from menu
 * action to posted command to visible result. Locking and unlocking swap the lock view and the
 * root view and switch the actions on and off. The backup commands are followed to their alerts,
 * with cloud operations held open by hooks so that the in-between states can be seen. The
 * remaining tests cover which windows count as part of the main one and the error of a profile
 * without an account. Closed sheets and alerts need their deferred deletion delivered before they
 * are looked for again.
 */
#include "mainwindow/MainWindow.h"

#include "cloud/CloudProfileError.h"
#include "exchange/Backup.h"
#include "import/ImportView.h"
#include "items/edit/ItemEditView.h"
#include "mainwindow/CommandCenter.h"
#include "mainwindow/MainView.h"
#include "support/cloud/ShellFixture.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

namespace {

class MainWindowTest : public ShellFixture
{
protected:
    // Lives in the fixture, so it outlasts the windows, which are locals of the test bodies and
    // refer to it.
    CommandCenter commands;
};

TEST_F(MainWindowTest, LockScreenAndRootViewFollowTheStoreWithTheCommandsEnabledAccordingly)
{
    // Built while the store is still locked, so the window has to start with the lock view and
    // switch over by itself when the store unlocks.
    MainWindow window(vault, commands);
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.size(), QSize(1180, 760));
    ASSERT_NE(window.lockView(), nullptr);
    EXPECT_EQ(window.rootView(), nullptr);
    using A = MenuCommand::Action;
    EXPECT_FALSE(window.commandAction(A::newVault)->isEnabled());
    // Lock stays enabled even while the store is locked, unlike the command for a new vault.
    EXPECT_TRUE(window.commandAction(A::lock)->isEnabled());
    EXPECT_EQ(window.commandAction(A::lock)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));

    unlockAndLoad();
    EXPECT_EQ(window.lockView(), nullptr);
    ASSERT_NE(window.rootView(), nullptr);
    EXPECT_TRUE(window.commandAction(A::newVault)->isEnabled());
    EXPECT_TRUE(window.commandAction(A::cleanFiles)->isEnabled());
    for (A action : {A::showImport, A::exportBackup, A::restoreBackup}) {
        EXPECT_TRUE(window.commandAction(action)->isEnabled());
    }

    // Triggering an action posts its command by name; the spy sees the two names in the order of
    // the triggers.
    QSignalSpy posted(&commands, &CommandCenter::posted);
    window.commandAction(A::newVault)->trigger();
    window.commandAction(A::cleanFiles)->trigger();
    ASSERT_EQ(posted.count(), 2);
    EXPECT_EQ(posted.at(0).at(0).toString(), QStringLiteral("newVault"));
    EXPECT_EQ(posted.at(1).at(0).toString(), QStringLiteral("cleanFiles"));

    window.commandAction(A::lock)->trigger();
    EXPECT_TRUE(vault.isLocked());
    EXPECT_NE(window.lockView(), nullptr) << "every lock gets a fresh lock screen";
    EXPECT_FALSE(window.lockView()->failed());
    window.commandAction(A::lock)->trigger(); // locking a locked store again is harmless
    EXPECT_TRUE(vault.isLocked());
}

// The alert a backup command put up, once it is there; closed and gone after the call.
std::pair<QString, QString> takeAlert(MainWindow& window)
{
    // Each poll overwrites this, so after a timeout it is still null and the caller gets two empty
    // strings.
    QMessageBox* box = nullptr;
    const auto shown = [&] {
        box = window.findChild<QMessageBox*>(QStringLiteral("backupAlert"));
        return box != nullptr;
    };
    // On failure the macro returns without a value, which this function could not do itself; the
    // lambda takes that return and the null check below handles it.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(shown(), 20000); }();
    if (!box) {
        return {};
    }
    // The texts are copied out first, since the box may be destroyed two lines further on.
    std::pair<QString, QString> texts {box->text(), box->informativeText()};
    box->close();
    // The box is looked up by name, so a closed one still waiting for its deletion would be found
    // again by the next call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return texts;
}

TEST_F(MainWindowTest, BackupCommandsShowTheirOutcomeAndImportOpensOneSheet)
{
    MainWindow window(vault, commands);
    using A = MenuCommand::Action;
    // Until the first synchronisation has read the vaults, nothing that makes missing vaults runs.
    hooks.hold({QStringLiteral("garam"), CloudTestHooks::Operation::listZones, {}, {}});
    // The hold is set before unlocking, so the first sync stops at listing the zones.
    // unlockAndLoad() is not used because the test has to look at the window in the middle of
    // loading.
    vault.didUnlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    EXPECT_FALSE(window.commandAction(A::showImport)->isEnabled());
    EXPECT_FALSE(window.commandAction(A::restoreBackup)->isEnabled());
    EXPECT_TRUE(window.commandAction(A::exportBackup)->isEnabled());
    // Posting goes round the disabled action, and no sheet may open that way either.
    commands.post(CommandCenter::showImport);
    EXPECT_TRUE(window.findChildren<ImportView*>().isEmpty());
    hooks.release();
    QTRY_VERIFY_WITH_TIMEOUT(vault.loadedOnce() && !vault.syncing(), 10000);
    EXPECT_TRUE(window.commandAction(A::showImport)->isEnabled());
    EXPECT_TRUE(window.commandAction(A::restoreBackup)->isEnabled());

    // No backup yet.
    window.commandAction(A::restoreBackup)->trigger();
    // With no file to read, the restore ends in a failure alert; the action must be usable again
    // afterwards.
    EXPECT_EQ(
        takeAlert(window), std::pair(QStringLiteral("가져오지 못했어요"), QStringLiteral("파일을 찾을 수 없어요.")));
    EXPECT_TRUE(window.commandAction(A::restoreBackup)->isEnabled());

    addPerson(QStringLiteral("가람"));
    Item item(QStringLiteral("은행"));
    vault.save(item);
    window.commandAction(A::exportBackup)->trigger();
    const auto [message, informative] = takeAlert(window);
    EXPECT_EQ(message, QStringLiteral("백업했어요"));
    const QStringList lines = informative.split(u'\n');
    // The alert has the counts on its first line and the path of the written file on its second.
    // Fatal, because both are indexed below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("항목 1개 · 첨부 0개"));
    EXPECT_EQ(QFileInfo(lines[1]).dir().path(), Backup::folderPath(standardDefaults));
    EXPECT_TRUE(QFileInfo::exists(lines[1]));

    // The item gone from memory comes back; while its save is held, no second backup command runs.
    vault.setItems({});
    // Only the list in memory was emptied. The restore reads the item back from the backup file
    // and then stops at saving it, which keeps the command busy for the checks below.
    hooks.hold({QStringLiteral("garam"), CloudTestHooks::Operation::modifyRecords, {}, {}});
    window.commandAction(A::restoreBackup)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    EXPECT_FALSE(window.commandAction(A::restoreBackup)->isEnabled());
    EXPECT_FALSE(window.commandAction(A::exportBackup)->isEnabled());
    hooks.release();
    EXPECT_EQ(takeAlert(window), std::pair(QStringLiteral("가져왔어요"), QStringLiteral("새 항목 1개 · 첨부 0개")));
    EXPECT_TRUE(window.commandAction(A::exportBackup)->isEnabled());
    // One item and not two: the restore fills the emptied list exactly once.
    EXPECT_EQ(vault.items().size(), 1);

    // "showImport" opens the sheet over the window; a second post brings the same one forward.
    const auto sheets = [&] { return window.findChildren<ImportView*>(); };
    commands.post(CommandCenter::showImport);
    EXPECT_TRUE(sheets().isEmpty()) << "a closed window answers nothing";
    // The window is shown here for the first time; the alerts above came up without it being
    // visible.
    window.show();
    window.commandAction(A::showImport)->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(sheets().size(), 1);
    EXPECT_TRUE(sheets().first()->isVisible());
    EXPECT_EQ(sheets().first()->windowModality(), Qt::WindowModal);
    commands.post(CommandCenter::showImport);
    EXPECT_EQ(sheets().size(), 1);
    sheets().first()->cancelButton()->click();
    // Delivers the sheet's deferred deletion; until then findChildren would still count the
    // cancelled one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheets().isEmpty()) << "the sheet is made afresh each time";

    // A lock takes an open sheet away.
    commands.post(CommandCenter::showImport);
    ASSERT_EQ(sheets().size(), 1);
    window.commandAction(A::lock)->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheets().isEmpty());
    commands.post(CommandCenter::showImport);
    EXPECT_TRUE(sheets().isEmpty()) << "no sheet while locked";
}

// The window's sheets and the file picker over them are windows of their own here: opening one is
// no leaving (with "autoLockMinutes" 0 it would lock at once), but another program's window is.
TEST_F(MainWindowTest, ItsOwnSheetsKeepTheWindowActiveAndAnotherWindowEndsIt)
{
    unlockAndLoad();
    MainWindow window(vault, commands);
    // The spy is in place before the window is shown, so that the first activation is counted too.
    QSignalSpy phases(&window, &MainWindow::phaseChanged);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(phases.count(), 1);
    EXPECT_TRUE(phases.at(0).at(0).toBool());

    MainView* main = window.rootView()->mainView();
    main->newItemButton()->click();
    ItemEditView* sheet = main->newItemSheet();
    ASSERT_TRUE(sheet);
    // The sheet, and later the picker, really take the activation from the window. That is what
    // makes the unchanged phase count meaningful.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    sheet->findChild<QToolButton*>(QStringLiteral("addFile"))->click();
    QFileDialog* picker = sheet->filePicker();
    ASSERT_TRUE(picker);
    picker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
    EXPECT_TRUE(window.isActivePhase());
    EXPECT_EQ(phases.count(), 1) << "the window's own sheet and picker count as the window";

    // Has no parent, so nothing ties it to the main window, although it belongs to the same
    // process.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // The picker was the active window, so the single new signal must come from there and carry
    // false.
    ASSERT_EQ(phases.count(), 2) << "leaving from the picker leaves the window";
    EXPECT_FALSE(phases.at(1).at(0).toBool());
    EXPECT_FALSE(window.isActivePhase());
}

// A profile with no account at all (no setting, no USER, no name for the user id): the window's sync
// error (the footer line) says what to set instead of asking to sign in, which nothing in the application could do.
TEST_F(MainWindowTest, AProfileWithoutAnAccountHasASyncErrorThatSaysWhatToSet)
{
    StoreLayers layers(home.filePath(QStringLiteral("nobody")));
    CloudLocalContainer nameless(home.filePath(QStringLiteral("cloud.sqlite")), QString(), valueKeys);
    // A store of its own, separate from the fixture's. The order of these locals matters: they are
    // destroyed in reverse, so the window goes before the store, and the store before the
    // container it points to.
    Vault store(layers.platform(clock), &nameless);
    MainWindow window(store, commands);
    store.didUnlock();
    // Waits for the sync to end as well as for the error, so that the text compared is the settled
    // one.
    QTRY_VERIFY_WITH_TIMEOUT(store.syncError().has_value() && !store.syncing(), 10000);
    EXPECT_EQ(*store.syncError(), userMessage(CloudProfileError::noAccount));
}

} // namespace
