// Whatever is open over the main window when the store locks, the application quits or a later start
// raises the window: nothing runs on in a window that went (the sanitizers' build would catch it),
// the lock screen or the end follows, and a raise leaves the open window and its draft as they were.
#include "import/ImportView.h"
#include "items/detail/ItemDetailView.h"
#include "items/edit/GeneratorView.h"
#include "items/edit/ItemEditView.h"
#include "items/edit/OwnerMoveMenu.h"
#include "mainwindow/BackupCommands.h"
#include "mainwindow/CommandCenter.h"
#include "mainwindow/MainView.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/NameAlert.h"
#include "mainwindow/NavMemory.h"
#include "shell/AutoLock.h"
#include "support/cloud/ShellFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

namespace {

// What can befall an open window. Each value has its branch in happen(), which brings it about,
// and one in the test's last switch, which checks the outcome.
enum class Event
{
    screenSaver,
    autoLock,
    quit,
    secondStart,
};

const char* nameOf(Event event)
{
    switch (event) {
    case Event::screenSaver:
        return "the screen saver starts";
    case Event::autoLock:
        return "auto-lock's tick";
    case Event::quit:
        return "종료";
    case Event::secondStart:
        return "a second start";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new one.
    return "";
}

// Typed into a form's title and looked for after a raise, to tell a kept draft from a form that
// was built anew.
const QString kDraft = QStringLiteral("쓰던 제목");

class OpenWindowsOnLock : public ShellFixture
{
protected:
    // The order matters: adding the person gives personVaults() its first entry, which the item's
    // vaultID is taken from. first() must not be called on an empty list.
    OpenWindowsOnLock()
    {
        unlockAndLoad();
        addPerson(QStringLiteral("가람"));
        vault.setMe(QStringLiteral("가람"));
        Item login(QStringLiteral("네이버"));
        login.username = QStringLiteral("garam");
        login.vaultID = vaultKey(vault.personVaults().first());
        vault.save(login);
        saved = login.id;
    }

    // Returns void because the waiting macro leaves the function by a plain return; the root view
    // must exist before main() is used.
    void openWindow()
    {
        window = std::make_unique<MainWindow>(vault, commands);
        window->show();
        QTRY_VERIFY(window->rootView());
    }
    // Good only while the store is unlocked: a lock takes the root view away, so the reference is
    // fetched anew for each use and not kept.
    MainView& main() { return *window->rootView()->mainView(); }

    ItemEditView* editSavedItem()
    {
        window->navMemory()->setSelection({saved});
        // The macro's plain return would not compile in a function that returns a pointer. Inside
        // the lambda it ends only the lambda, which is why the result is looked up and tested
        // again below.
        [&] { QTRY_VERIFY(window->findChild<ItemDetailView*>() != nullptr); }();
        auto* const detail = window->findChild<ItemDetailView*>();
        if (!detail) {
            return nullptr;
        }
        detail->findChild<QPushButton*>(QStringLiteral("editButton"))->click();
        return detail->findChild<ItemEditView*>();
    }
    ItemEditView* editNewItem()
    {
        main().newItemButton()->click();
        return main().newItemSheet();
    }
    // Setting the field's text must also reach the form's session; formWithDraft checks both.
    static void typeDraft(ItemEditView* form) { form->findChild<QLineEdit*>(QStringLiteral("title"))->setText(kDraft); }

    // Runs from a timer while a dialog may be open, and goes through the same objects the
    // application uses, not through the dialog.
    void happen(Event event)
    {
        switch (event) {
        case Event::screenSaver:
            sharedDefaults.setValue(QStringLiteral("lockOnSleep"), true);
            autoLock.lockOnSleep();
            break;
        case Event::autoLock:
            // The limit of 5 minutes is 5 × 60 = 300 seconds, just what the clock is moved by. The
            // application is noted as inactive before that, so the whole span lies behind it when
            // the tick compares.
            sharedDefaults.setValue(QStringLiteral("autoLockMinutes"), 5);
            autoLock.noteResignActive();
            clock.advanceSeconds(300);
            autoLock.tick();
            break;
        case Event::quit:
            // The application's parts go once its event loop has ended: the window with all on it.
            window.reset();
            break;
        case Event::secondStart:
            window->bringToFront(); // what "raise" from a later start does
            break;
        }
    }

    // The windows of ours on screen besides the main window.
    static QStringList otherWindows(const QWidget* mainWindow)
    {
        // Invisible top-level widgets are passed over. Called with nullptr it leaves out no
        // window, so a main window still on screen would be listed too.
        QStringList names;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != mainWindow && widget->isVisible()) {
                names.append(QString::fromLatin1(widget->metaObject()->className()));
            }
        }
        return names;
    }

    CommandCenter commands;
    AutoLock autoLock {vault, sharedDefaults, clock, [] { return false; }};
    // Declared after commands and autoLock, so it is destroyed before them: the window is built on
    // a reference to commands, which must outlive it.
    std::unique_ptr<MainWindow> window;
    QUuid saved;
};

// Runs the 8 rows of the table against the 4 events, 32 cases in all, on one fixture. Each case
// opens a fresh main window, arms the event, opens the row's dialog, lets the event happen, checks
// the outcome and clears everything away for the next case.
TEST_F(OpenWindowsOnLock, LockQuitAndRaiseAreSafeWhateverIsOpen)
{
    struct Open
    {
        const char* name;
        // Opens it over the main window; returns whether it is open now.
        std::function<bool()> open;
        // Whether it is still open, with the draft where there is one.
        std::function<bool()> stillOpen;
    };
    // Compares the title both in the session and in the visible field, since one could survive
    // without the other. A missing form counts as not open.
    const auto formWithDraft = [this](ItemEditView* form) {
        return form && form->isVisible() && form->session().item().title == kDraft
            && form->findChild<QLineEdit*>(QStringLiteral("title"))->text() == kDraft;
    };
    const auto picker = [this] {
        // The window may be gone already: if the opening ran an event loop, the quit event could
        // have reset it before this is asked.
        QFileDialog* dialog = window ? window->findChild<QFileDialog*>() : nullptr;
        return dialog && dialog->isVisible();
    };
    const std::vector<Open> table {
        {"the file picker of a saved item's form",
            [&] {
                ItemEditView* form = editSavedItem();
                typeDraft(form);
                form->findChild<QToolButton*>(QStringLiteral("addFile"))->click();
                return picker();
            },
            [&] { return picker() && formWithDraft(window->findChild<ItemEditView*>()); }},
        {"the file picker of a new item's form",
            [&] {
                ItemEditView* form = editNewItem();
                typeDraft(form);
                form->findChild<QToolButton*>(QStringLiteral("addFile"))->click();
                return picker();
            },
            [&] { return picker() && formWithDraft(main().newItemSheet()); }},
        {"a saved item's form",
            [&] {
                ItemEditView* form = editSavedItem();
                typeDraft(form);
                return form->isVisible();
            },
            [&] { return formWithDraft(window->findChild<ItemEditView*>()); }},
        {"the generator over a new item's form",
            [&] {
                ItemEditView* form = editNewItem();
                typeDraft(form);
                form->openGenerator();
                return form->generator() && form->generator()->isVisible();
            },
            [&] {
                // The form is looked up again rather than kept from the opening, so the check
                // never touches a pointer the event may have invalidated.
                ItemEditView* form = main().newItemSheet();
                return formWithDraft(form) && form->generator() && form->generator()->isVisible();
            }},
        {"the owner menu of the detail view",
            [&] {
                window->navMemory()->setSelection({saved});
                // The menu belongs to the detail view, which may appear only some time after the
                // selection is set.
                [&] { QTRY_VERIFY(window->findChild<OwnerMoveMenu*>() != nullptr); }();
                auto* const owner = window->findChild<OwnerMoveMenu*>();
                owner->click();
                return owner->choices()->isVisible();
            },
            [&] {
                auto* owner = window->findChild<OwnerMoveMenu*>();
                return owner && owner->choices()->isVisible();
            }},
        {"the add-person alert",
            [&] {
                main().newVault();
                return main().nameAlert() && main().nameAlert()->isVisible();
            },
            [&] { return main().nameAlert() && main().nameAlert()->isVisible(); }},
        {"the import sheet's file chooser",
            [&] {
                ImportView* sheet = ImportView::present(vault, window.get());
                sheet->chooseFile();
                return picker();
            },
            [&] { return picker() && window->findChild<ImportView*>()->isVisible(); }},
        {"a backup's alert",
            [&] {
                window->backupFinished(BackupAlert {QStringLiteral("백업했어요"), QString()});
                auto* box = window->findChild<QMessageBox*>(QStringLiteral("backupAlert"));
                return box && box->isVisible();
            },
            [&] {
                auto* box = window->findChild<QMessageBox*>(QStringLiteral("backupAlert"));
                return box && box->isVisible();
            }},
    };

    for (const Open& open : table) {
        for (Event event : {Event::screenSaver, Event::autoLock, Event::quit, Event::secondStart}) {
            SCOPED_TRACE(std::string(open.name) + " × " + nameOf(event));
            // Both lock events leave the store locked for the case after them. The auto-lock case,
            // for example, must first undo the lock of the screen saver case, or its tick would
            // have nothing to lock.
            if (vault.isLocked()) {
                auth.setAnswer(DeviceOwnerAuth::Result::success);
                ASSERT_TRUE(wait(vault.unlock()));
            }
            // The lock screen asks by itself in the active window: nobody answers it here.
            auth.setAnswer(DeviceOwnerAuth::Result::cancel);
            // openWindow() can only return early on a failure, not stop its caller; the macro ends
            // the test here when a fatal failure was recorded.
            ASSERT_NO_FATAL_FAILURE(openWindow());
            // Armed before the opening: a window that waited in an event loop of its own would
            // meet the event inside that loop, as a lock from outside meets it.
            bool happened = false;
            // Bound to commands and not to the window: the window's end would cancel a timer bound
            // to it, while commands lives through every case.
            QTimer::singleShot(0, &commands, [&] {
                happen(event);
                happened = true;
            });
            const bool opened = open.open();
            // If the event already struck during the opening, the dialog may rightly be gone and
            // the returned value says nothing. Otherwise the dialog must be open now, and the
            // event is waited for.
            if (!happened) {
                EXPECT_TRUE(opened) << "it did not open";
                QTRY_VERIFY(happened);
            }
            // Widgets given to deleteLater() go only when their deferred delete event is
            // delivered, which processEvents() called outside a running loop does not do. Without
            // this the findChild checks below could still find them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();

            switch (event) {
            case Event::screenSaver:
            case Event::autoLock:
                EXPECT_TRUE(vault.isLocked());
                // Fatal, because the checks that follow go through the pointer.
                ASSERT_TRUE(window);
                EXPECT_NE(window->lockView(), nullptr) << "the lock screen follows";
                EXPECT_EQ(window->rootView(), nullptr);
                EXPECT_FALSE(window->findChild<ItemEditView*>()) << "the form's draft goes with the lock";
                EXPECT_FALSE(window->findChild<QFileDialog*>());
                EXPECT_FALSE(window->findChild<NameAlert*>());
                EXPECT_FALSE(window->findChild<ImportView*>());
                break;
            case Event::quit:
                // The main window has been destroyed by now, so a visible window of any kind is
                // one that was left behind.
                EXPECT_TRUE(otherWindows(nullptr).isEmpty()) << otherWindows(nullptr).join(u' ').toStdString();
                break;
            case Event::secondStart:
                EXPECT_FALSE(vault.isLocked());
                EXPECT_TRUE(window->isVisible());
                EXPECT_TRUE(open.stillOpen()) << "a raise keeps what was open, and its draft";
                break;
            }
            // Does nothing after a quit, which has already reset it. In the other cases it ends
            // the window along with whatever is open over it, so the check below covers closing
            // with a dialog still up.
            window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(otherWindows(nullptr).isEmpty()) << otherWindows(nullptr).join(u' ').toStdString();
        }
    }
}

} // namespace
