/*
 * Opens the layers and binds them into one Platform. The bundle is the last member because it
 * refers to those before it, and both folder objects must exist before the settings stores ask
 * them for paths. Without a shared suite, both settings references name the same standard store.
 */
#include "platform/RealLayers.h"

namespace {

std::unique_ptr<SqliteSettingsStore> openSharedSuite(const GroupFolder& folder)
{
    return folder.isAvailable() ? SqliteSettingsStore::open(folder.sharedDefaultsFile()) : nullptr;
}

} // namespace

RealLayers::RealLayers(DeviceOwnerAuth& auth)
    : m_standardDefaults(m_appFolders.standardDefaultsFile())
    , m_sharedDefaults(openSharedSuite(m_groupFolder))
    , m_privateKeychain(QString::fromLatin1(kAppAccessGroup))
    , m_sharedKeychain(QString::fromLatin1(kSharedAccessGroup))
    , m_platform {m_clock, m_standardDefaults,
          m_sharedDefaults ? static_cast<SettingsStore&>(*m_sharedDefaults) : m_standardDefaults, m_privateKeychain,
          m_sharedKeychain, m_groupFolder, m_appFolders, auth}
{ }
