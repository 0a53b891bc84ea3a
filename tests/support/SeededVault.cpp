/*
 * Builds a vault that starts from a cache file: the constructor creates the stores under the
 * temporary home, seals the given vaults and items with a fresh random key kept in the app
 * keychain, writes them where the vault's own cache says, and only then reports the unlock.
 */
#include "support/SeededVault.h"

#include "platform/secrets/Crypto.h"
#include "platform/secrets/Keychain.h"
#include "shared/SharedDefaults.h"

#include <QDir>
#include <QFile>

// Members initialise in declaration order, so the comma expression creates the folder before the
// settings stores and keychains are given paths inside it.
SeededVault::SeededVault(const QList<VaultInfo>& vaults, const QList<Item>& items)
    : m_folder((QDir().mkpath(m_home.filePath(QStringLiteral("store"))), m_home.filePath(QStringLiteral("store"))))
    , m_standardDefaults(m_folder + QStringLiteral("/defaults.sqlite"))
    , m_sharedDefaults(m_folder + QStringLiteral("/shared-defaults.sqlite"))
    , m_keychain(FileKeychain::inFolder(m_folder + QStringLiteral("/keychain/app")))
    , m_sharedKeychain(FileKeychain::inFolder(m_folder + QStringLiteral("/keychain/group")))
    , m_appFolders(m_folder + QStringLiteral("/support/QLT Pass"), m_folder + QStringLiteral("/data"),
          m_folder + QStringLiteral("/config"))
    , m_groupFolder(m_folder + QStringLiteral("/group"))
{
    SharedDefaults::registerSharedDefaults(m_sharedDefaults);
    const QByteArray key = Crypto::randomBytes(32);
    m_keychain.add(QStringLiteral("cache-key"), key);
    Cache cache;
    for (const VaultInfo& vault : vaults) {
        cache.vaults.append({vault.name, vault.zoneID.zoneName, vault.zoneID.ownerName, vault.shared});
    }
    cache.items = items;
    const Platform platform {m_clock, m_standardDefaults, m_sharedDefaults, m_keychain, m_sharedKeychain, m_groupFolder,
        m_appFolders, m_auth};
    // Made before the file is written, because the path comes from its cache.
    m_vault = std::make_unique<Vault>(platform);
    QDir().mkpath(QFileInfo(m_vault->cache().url()).path());
    QFile file(m_vault->cache().url());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(Crypto::sealGcm(key, Json::dump(cache.toJson())).value_or(QByteArray()));
    }
    file.close();
    // Comes after close(), so the sealed bytes have left the QFile buffer by then.
    m_vault->didUnlock();
}

// m_vault is declared last and so destroyed first, ahead of the stores, clock and auth it was
// given.
SeededVault::~SeededVault() = default;

VaultInfo SeededVault::person(const QString& name, const QString& zone)
{
    return VaultInfo {name, {zone, QStringLiteral("__defaultOwner__")}};
}
