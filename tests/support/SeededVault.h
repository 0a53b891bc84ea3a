#pragma once

#include "core/Vault.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "support/TempHome.h"
#include "support/clock/SteppedClock.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <memory>

// An unlocked store in a temporary home, opened from a cache that holds the given vaults and items,
// as the item views see it after launch. Its clock is a SteppedClock.
class SeededVault
{
public:
    SeededVault(const QList<VaultInfo>& vaults, const QList<Item>& items);
    ~SeededVault();

    Vault& vault() { return *m_vault; }
    SteppedClock& clock() { return m_clock; }
    SettingsStore& sharedDefaults() { return m_sharedDefaults; }
    SettingsStore& standardDefaults() { return m_standardDefaults; }
    const GroupFolder& groupFolder() const { return m_groupFolder; }
    ScriptedDeviceOwnerAuth& auth() { return m_auth; }

    static VaultInfo person(const QString& name, const QString& zone);

private:
    TempHome m_home;
    QString m_folder;
    SqliteSettingsStore m_standardDefaults;
    SqliteSettingsStore m_sharedDefaults;
    FileKeychain m_keychain;
    FileKeychain m_sharedKeychain;
    AppFolders m_appFolders;
    GroupFolder m_groupFolder;
    ScriptedDeviceOwnerAuth m_auth;
    SteppedClock m_clock;
    std::unique_ptr<Vault> m_vault;
};
