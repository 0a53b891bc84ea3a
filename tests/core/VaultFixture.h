#pragma once

#include "StoreLayers.h"
#include "core/Vault.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeKeychain.h"

#include <gtest/gtest.h>
#include <memory>

// The temporary home, as a base so it is made before the layers inside it and outlives them.
struct InTempHome
{
    TempHome home;
};

// Stores over real settings files, a real file keychain and real application folders, all inside
// a temporary home, with a virtual clock and a scripted device-owner prompt.
class VaultFixture : public ::testing::Test, protected InTempHome, protected StoreLayers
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

    VirtualClock clock;
};
