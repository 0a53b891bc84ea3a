/*
 * Builds the lock screen, the first-run sheet, the tray menu and the first four settings tabs.
 * Each function creates a Keeper with the kind of household its picture needs, constructs the
 * widget from the keeper's parts and then makes the keeper a child of that widget. Deleting the
 * widget after the grab thus frees everything behind it. The keeper's login item and tray model
 * stay null except in the scenes that fill them.
 */
#include "DemoHousehold.h"
#include "Scene.h"
#include "items/Icons.h"
#include "lockscreen/WhoAmIView.h"
#include "mainwindow/CommandCenter.h"
#include "mainwindow/MainWindow.h"
#include "platform/files/XdgAutostartLoginItem.h"
#include "settings/SettingsWindow.h"
#include "shared/SharedDefaults.h"
#include "shell/MenuBarModel.h"
#include "shell/TrayMenu.h"
#include "support/settings/LinkSettingsParts.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// What a scene's window needs besides itself. It is the window's last child, so it goes after the
// window's own views.
class Keeper final : public QObject
{
public:
    explicit Keeper(std::unique_ptr<DemoHousehold> household)
        : household(std::move(household))
    { }
    // The model was built on the household's store and defaults, so it goes first. Resetting the
    // household here also ends it before the command centre and link parts, although it is
    // declared above them.
    ~Keeper() override
    {
        model.reset();
        household.reset();
    }

    std::unique_ptr<DemoHousehold> household;
    CommandCenter commands;
    QTemporaryDir folder;
    std::unique_ptr<XdgAutostartLoginItem> loginItem;
    std::unique_ptr<MenuBarModel> model;
    LinkSettingsParts links;
};

// Uses a household that is still locked and passes its vault, not its store, to the window.
QWidget* lockScreen()
{
    Icons::useFallbackTheme();
    auto* keeper = new Keeper(DemoHousehold::makeLocked());
    auto* window = new MainWindow(keeper->household->vault(), keeper->commands);
    keeper->setParent(window);
    window->resize(900, 600);
    return window;
}

// With people, the sheet opens over a household made by make(false). Without them the household is
// empty, and a name is put in the field so the picture shows it filled in.
QWidget* firstRun(bool people)
{
    Icons::useFallbackTheme();
    auto* keeper = new Keeper(people ? DemoHousehold::make(false) : DemoHousehold::makeEmpty());
    auto* sheet = new WhoAmIView(keeper->household->store());
    sheet->setModal(false);
    if (!people) {
        sheet->nameField()->setText(QStringLiteral("가람"));
    }
    keeper->setParent(sheet);
    return sheet;
}

QWidget* trayMenu()
{
    Icons::useFallbackTheme();
    auto* keeper = new Keeper(DemoHousehold::make());
    // The menu takes the model by reference, so the model has to exist first and is kept by the
    // keeper, not by this function.
    keeper->model = std::make_unique<MenuBarModel>(keeper->household->store(), keeper->household->standardDefaults());
    auto* menu = new TrayMenu(*keeper->model);
    keeper->setParent(menu);
    return menu;
}

// The tab is a zero-based index; shellScenes() uses 0 to 3.
QWidget* settings(int tab)
{
    Icons::useFallbackTheme();
    auto* keeper = new Keeper(DemoHousehold::make());
    SharedDefaults::registerSharedDefaults(keeper->household->sharedDefaults());
    // The autostart path lies in the keeper's temporary folder, so registering the login item
    // works there and not in the user's own autostart folder. QTemporaryDir removes the folder
    // when the keeper is destroyed. Registration comes before the window is built, so the window
    // starts with the item registered.
    keeper->loginItem = std::make_unique<XdgAutostartLoginItem>(
        QStringLiteral("/usr/bin/qltpass"), keeper->folder.filePath(QStringLiteral("autostart")));
    keeper->loginItem->registerItem();
    auto* window = new SettingsWindow(
        keeper->household->store(), keeper->household->sharedDefaults(), *keeper->loginItem, keeper->links.services());
    window->tabs()->setCurrentIndex(tab);
    keeper->setParent(window);
    return window;
}

} // namespace

std::vector<Scene> shellScenes()
{
    return {
        {QStringLiteral("lock-screen"), lockScreen},
        {QStringLiteral("first-run-new"), [] { return firstRun(false); }},
        {QStringLiteral("first-run-people"), [] { return firstRun(true); }},
        {QStringLiteral("tray-menu"), trayMenu},
        {QStringLiteral("settings-general"), [] { return settings(0); }},
        {QStringLiteral("settings-display"), [] { return settings(1); }},
        {QStringLiteral("settings-security"), [] { return settings(2); }},
        {QStringLiteral("settings-autofill"), [] { return settings(3); }},
    };
}
