/*
 * Builds the settings window on its Windows and about tabs, with the link state prepared
 * beforehand. Each scene creates a TabKeeper, writes what it needs into the keeper's link parts
 * and then calls window(), which constructs the SettingsWindow and makes it the keeper's owner.
 * Keychain entries and defaults are written before that call, so the window finds them when it is
 * built. The setup scene alone also fills in fields afterwards.
 */
#include "DemoHousehold.h"
#include "Scene.h"
#include "core/ItemStore.h"
#include "items/Icons.h"
#include "link/WindowsKeys.h"
#include "platform/files/XdgAutostartLoginItem.h"
#include "settings/SettingsWindow.h"
#include "shared/SharedDefaults.h"
#include "support/fakes/FakeRelayServer.h"
#include "support/settings/LinkSettingsParts.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// Zero-based positions in the settings window's tab widget. Adding or moving a tab before them
// means changing these numbers as well as the ones in shellScenes().
constexpr int windowsTab = 4;
constexpr int aboutTab = 5;

// What a scene's window needs besides itself; the window's last child, so it goes after the tabs.
class TabKeeper final : public QObject
{
public:
    TabKeeper()
        : household(DemoHousehold::make())
    {
        SharedDefaults::registerSharedDefaults(household->sharedDefaults());
        loginItem = std::make_unique<XdgAutostartLoginItem>(
            QStringLiteral("/usr/bin/qltpass"), folder.filePath(QStringLiteral("autostart")));
        // The link parts have a store of their own, so it is given the household's items to work
        // with.
        links.store.setItems(household->store().items());
        links.keychain.items().insert(WindowsKeyStore::codeAccount, QByteArrayLiteral("QLT-AB12"));
    }
    // The household is declared first and would otherwise be destroyed last. Resetting it here
    // ends it while the link parts, relay and login item still exist.
    ~TabKeeper() override { household.reset(); }

    // Call it once per keeper: afterwards the returned window owns the keeper and deletes it.
    SettingsWindow* window(int tab)
    {
        auto* made = new SettingsWindow(household->store(), household->sharedDefaults(), *loginItem, links.services());
        made->tabs()->setCurrentIndex(tab);
        setParent(made);
        return made;
    }

    std::unique_ptr<DemoHousehold> household;
    QTemporaryDir folder;
    std::unique_ptr<XdgAutostartLoginItem> loginItem;
    // Answers each request with status 500 and an empty body, which is how the linked scene gets
    // its refused upload.
    FakeRelayServer relay {[](const FakeRelayServer::Request&) { return FakeRelayServer::Reply {500, {}}; }};
    LinkSettingsParts links;
};

QWidget* windowsSetUp()
{
    Icons::useFallbackTheme();
    auto* keeper = new TabKeeper;
    SettingsWindow* window = keeper->window(windowsTab);
    // The fields are found by object name, so these strings must match the names set in the
    // settings tab. Both get the same text.
    window->findChild<QLineEdit*>(QStringLiteral("pw"))->setText(QStringLiteral("창문열쇠1234"));
    window->findChild<QLineEdit*>(QStringLiteral("pw2"))->setText(QStringLiteral("창문열쇠1234"));
    return window;
}

// Linked, the last snapshot five minutes ago, and the latest one refused by the relay.
QWidget* windowsLinked()
{
    Icons::useFallbackTheme();
    auto* keeper = new TabKeeper;
    LinkSettingsParts& links = keeper->links;
    links.keychain.items().insert(WindowsKeyStore::keyAccount,
        WindowsKeys {QByteArray(16, '\x01'), QByteArray(32, '\x02'), QByteArray(32, '\x03')}.record());
    links.defaults.setValue(WindowsRelay::baseAddressKey, keeper->relay.baseAddress());
    // The keys and the relay address must be in place before this. waitFor runs an event loop
    // until the upload has finished, so its failure is settled before the window is built.
    QCoro::waitFor(links.relay.uploadSnapshot());
    links.defaults.remove(WindowsRelay::baseAddressKey);
    // Written after the upload attempt, so that attempt cannot replace it. The time is 5 * 60 + 20
    // = 320 seconds ago: five whole minutes, with 40 seconds left before the age reaches six.
    links.defaults.setValue(WindowsRelay::lastSentKey, links.clock.now().unix() - 5 * 60 - 20);
    return keeper->window(windowsTab);
}

QWidget* about()
{
    Icons::useFallbackTheme();
    auto* keeper = new TabKeeper;
    keeper->links.defaults.setValue(QStringLiteral("updateCode"), QStringLiteral("QLT-AB12"));
    return keeper->window(aboutTab);
}

} // namespace

std::vector<Scene> settingsTabScenes()
{
    return {
        {QStringLiteral("settings-windows-setup"), windowsSetUp},
        {QStringLiteral("settings-windows-linked"), windowsLinked},
        {QStringLiteral("settings-about"), about},
    };
}
