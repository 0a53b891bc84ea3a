#include "host/HostLayers.h"

#include "platform/RealLayers.h"

HostLayers::HostLayers(DeviceOwnerAuth& auth, SettingsStore* givenSharedSuite)
    : m_givenSharedSuite(givenSharedSuite)
    , m_standardDefaults(m_appFolders.standardDefaultsFile())
    , m_privateKeychain(QString::fromLatin1(RealLayers::kAppAccessGroup))
    , m_sharedKeychain(QString::fromLatin1(RealLayers::kSharedAccessGroup))
    , m_platform {m_clock, m_standardDefaults, sharedSuite(), m_privateKeychain, m_sharedKeychain, m_groupFolder,
          m_appFolders, auth}
{ }

SettingsStore& HostLayers::sharedSuite()
{
    if (m_givenSharedSuite) {
        return *m_givenSharedSuite;
    }
    if (m_groupFolder.isAvailable()) {
        m_sharedDefaults = SqliteSettingsStore::open(m_groupFolder.sharedDefaultsFile());
    }
    if (m_sharedDefaults) {
        return *m_sharedDefaults;
    }
    // The standard defaults stand in, as in RealLayers: then they are needed now, and a file that
    // cannot be opened means no settings at all.
    m_standardDefaults.open();
    return m_standardDefaults;
}
