#include "shell/LaunchSequence.h"

#include "core/ItemStore.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"
#include "platform/files/XdgAutostartLoginItem.h"
#include "shared/SharedDefaults.h"
#include "shell/LaunchServices.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
template <typename Write> void writeSettings(Write&& write)
{
    try {
        write();
    } catch (const SettingsException&) {
        // A settings file that refuses a write must not stop the launch.
    }
}
} // namespace

LaunchSequence::LaunchSequence(
    ItemStore& vault, SettingsStore& standardDefaults, SettingsStore& sharedDefaults, LaunchServices& services)
    : m_vault(vault)
    , m_standardDefaults(standardDefaults)
    , m_sharedDefaults(sharedDefaults)
    , m_services(services)
{ }

bool LaunchSequence::launchedAtLogin(const QStringList& arguments, std::optional<double> uptimeSeconds)
{
    if (arguments.mid(1).contains(QLatin1String(XdgAutostartLoginItem::kLoginItemArgument))) {
        return true;
    }
    return uptimeSeconds && *uptimeSeconds < kBootWindowSeconds;
}

void LaunchSequence::willFinishLaunching(bool atLogin)
{
    m_atLogin = atLogin;
    const std::optional<QVariant> unlockAtLaunch = m_sharedDefaults.value(SharedDefaults::Keys::unlockAtLaunch);
    if (unlockAtLaunch && unlockAtLaunch->typeId() == QMetaType::Bool && !unlockAtLaunch->toBool()) {
        return;
    }
    m_vault.didUnlock();
}

void LaunchSequence::didFinishLaunching()
{
    // A build tree writes no login item unasked: the entry would break when the tree moves. Its
    // first installed copy registers it.
    if (m_services.runsInstalled()) {
        if (!m_standardDefaults.boolValue(QLatin1String(kLoginItemDoneKey))) {
            m_services.registerLoginItem(); // a refusal is not tried again
            writeSettings([&] { m_standardDefaults.setValue(QLatin1String(kLoginItemDoneKey), true); });
        } else {
            m_services.refreshLoginItem();
        }
    }
    // Without a tray, a closed window would leave no way back into the application.
    if (m_atLogin && m_services.hasTray()) {
        m_services.closeMainWindowsSoon();
    }
    if (m_vault.isLocked()) {
        writeSettings([&] { m_sharedDefaults.setValue(SharedDefaults::Keys::macUnlocked, false); });
    }
    LaunchServices& services = m_services;
    QTimer::singleShot(0, QCoreApplication::instance(), [&services] {
        services.registerHotKey();
        services.startAutoLockTimer();
        services.scheduleUpdateChecks();
        services.startWindowsLink();
    });
    m_services.installNativeHostManifests();
}

void LaunchSequence::willTerminate()
{
    writeSettings([&] { m_sharedDefaults.setValue(SharedDefaults::Keys::macUnlocked, false); });
}
