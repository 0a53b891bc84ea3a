/*
 * Builds the whole main window over a fresh demo household for each picture and then puts it in
 * the wanted state. mainWindow() does the common part: it creates the keeper, adjusts the
 * defaults, constructs the window, ties their lifetimes together and finally calls the scene's
 * arrange function with the live store and window. Scenes differ only in that function, which may
 * change navigation, type a search or move items to the trash. Since no household is shared, what
 * one scene trashes is still present in the next.
 */
#include "DemoHousehold.h"
#include "Scene.h"
#include "core/ItemStore.h"
#include "core/queries/SidebarFilter.h"
#include "items/Icons.h"
#include "mainwindow/CommandCenter.h"
#include "mainwindow/MainView.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/NavMemory.h"
#include "platform/files/SettingsStore.h"
#include "search/SearchField.h"
#include "shared/SharedDefaults.h"

#include <functional>

// The main window, unlocked on the demo household, at the places a user goes most.
namespace {

// The household and the command centre of one picture; the window's last child, so it goes after
// the window's own views.
class Household final : public QObject
{
public:
    explicit Household(std::unique_ptr<DemoHousehold> household)
        : household(std::move(household))
    { }
    std::unique_ptr<DemoHousehold> household;
    CommandCenter commands;
};

// Compares the whole title exactly and returns the first match in the store's order, or null when
// no item has it.
const Item* titled(const ItemStore& vault, const QString& title)
{
    for (const Item& item : vault.items()) {
        if (item.title == title) {
            return &item;
        }
    }
    return nullptr;
}

QWidget* mainWindow(const std::function<void(ItemStore&, MainWindow&)>& arrange)
{
    Icons::useFallbackTheme();
    auto* keeper = new Household(DemoHousehold::make());
    // A picture asks nobody on the network.
    keeper->household->sharedDefaults().setValue(SharedDefaults::Keys::breachCheck, false);
    // Removed before the window is constructed, so a remembered place in these defaults cannot
    // decide what the picture opens on.
    keeper->household->standardDefaults().remove(NavMemory::kKey);
    auto* window = new MainWindow(keeper->household->vault(), keeper->commands);
    // Qt deletes children in the order they were added, so this must follow the window's
    // construction for the household and commands to outlast the views.
    keeper->setParent(window);
    window->resize(1180, 760);
    arrange(keeper->household->store(), *window);
    return window;
}

} // namespace

QWidget* mailOpen()
{
    return mainWindow([](ItemStore& vault, MainWindow& window) {
        const Item* mail = titled(vault, QStringLiteral("메일"));
        window.navMemory()->setFilter(SidebarFilter(SidebarFilter::Case::all));
        window.navMemory()->setSelection({mail->id});
    });
}

std::vector<Scene> mainWindowScenes()
{
    return {
        {QStringLiteral("main-window-home"), [] { return mainWindow([](ItemStore&, MainWindow&) {}); }},
        {QStringLiteral("main-window-home-dark"), [] { return mainWindow([](ItemStore&, MainWindow&) {}); }, true},
        {QStringLiteral("main-window-login"), mailOpen},
        {QStringLiteral("main-window-login-dark"), mailOpen, true},
        {QStringLiteral("main-window-empty"),
            [] {
                // The ids are gathered first and trashed in one call, so the item list is not
                // changed while the loop walks over it.
                return mainWindow([](ItemStore& vault, MainWindow&) {
                    QSet<QUuid> all;
                    for (const Item& item : vault.items()) {
                        all.insert(item.id);
                    }
                    vault.trash(all);
                });
            }},
        {QStringLiteral("main-window-search"),
            [] {
                return mainWindow([](ItemStore&, MainWindow& window) {
                    SearchField* field = window.rootView()->mainView()->searchField();
                    field->setText(QStringLiteral("비밀"));
                    // In Qt, setting a line edit's text from code does not emit textEdited; only
                    // typing does. Emitting it here makes the window react as if the user had
                    // typed the word.
                    emit field->textEdited(field->text());
                });
            }},
        {QStringLiteral("main-window-trash"),
            [] {
                return mainWindow([](ItemStore& vault, MainWindow& window) {
                    // One item is trashed first so that the trash list has an entry to show.
                    vault.trash({titled(vault, QStringLiteral("쇼핑몰"))->id});
                    window.navMemory()->setFilter(SidebarFilter(SidebarFilter::Case::trash));
                });
            }},
    };
}
