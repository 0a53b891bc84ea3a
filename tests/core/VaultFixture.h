#pragma once

#include "core/Vault.h"
#include "platform/AppFolders.h"
#include "platform/FileKeychain.h"
#include "platform/GroupFolder.h"
#include "platform/SqliteSettingsStore.h"
#include "support/FakeKeychain.h"
#include "support/ScriptedDeviceOwnerAuth.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>
#include <memory>

// Stores over real settings files, a real file keychain and real application folders, all inside
// a temporary home, with a virtual clock and a scripted device-owner prompt.
class VaultFixture : public ::testing::Test
{
protected:
    VaultFixture();

    // A new store over the same layers, as after a relaunch; optionally over another keychain.
    std::unique_ptr<Vault> makeVault(Keychain* privateKeychain = nullptr);

    // Writes a cache file sealed under the stored cache key (made when missing), as a store would.
    void seedCache(const QList<VaultInfo>& vaults, const QList<Item>& items);
    void sealCacheDocument(const QByteArray& plain);
    QByteArray storedCacheKey();
    QString cachePath() const;
    QByteArray cacheBytes() const;
    void writeCacheBytes(const QByteArray& bytes) const;

    static VaultInfo vaultNamed(const QString& name, const QString& zone, bool shared = false,
        const QString& owner = QStringLiteral("__defaultOwner__"));
    static Item itemIn(const VaultInfo& vault, const QString& title);

    TempHome home;
    VirtualClock clock;
    SqliteSettingsStore standardDefaults;
    SqliteSettingsStore sharedDefaults;
    FileKeychain keychain;
    FileKeychain sharedKeychain;
    AppFolders appFolders;
    GroupFolder groupFolder;
    ScriptedDeviceOwnerAuth auth;
};
