/*
 * Builds stores over the temporary home and writes the encrypted cache file they load. Seeding
 * passes through three steps: the vaults and items become JSON, the JSON is sealed under the
 * keychain's cache key, and the sealed bytes replace the file.
 */
#include "VaultFixture.h"

#include "platform/secrets/Crypto.h"

#include <QFile>

VaultFixture::VaultFixture()
    : StoreLayers(home.path())
{ }

std::unique_ptr<Vault> VaultFixture::makeVault(Keychain* privateKeychain)
{
    return std::make_unique<Vault>(StoreLayers::platform(clock, privateKeychain));
}

QByteArray VaultFixture::storedCacheKey()
{
    const auto found = keychain.find(QStringLiteral("cache-key"));
    if (found.status == Keychain::Status::success) {
        return found.data;
    }
    // Added to the keychain before it is returned, so later calls and the stores find the same
    // key.
    QByteArray key = Crypto::randomBytes(32);
    EXPECT_EQ(keychain.add(QStringLiteral("cache-key"), key), Keychain::Status::success);
    return key;
}

void VaultFixture::seedCache(const QList<VaultInfo>& vaults, const QList<Item>& items)
{
    Cache cache;
    for (const VaultInfo& vault : vaults) {
        cache.vaults.append({vault.name, vault.zoneID.zoneName, vault.zoneID.ownerName, vault.shared});
    }
    cache.items = items;
    sealCacheDocument(Json::dump(cache.toJson()));
}

void VaultFixture::sealCacheDocument(const QByteArray& plain)
{
    const auto box = Crypto::sealGcm(storedCacheKey(), plain);
    // A failed assertion leaves only this function; the calling test carries on with the old file.
    ASSERT_TRUE(box.has_value());
    writeCacheBytes(*box);
}

QString VaultFixture::cachePath() const
{
    return appFolders.supportFilePath(QStringLiteral("cache.bin"));
}

QByteArray VaultFixture::cacheBytes() const
{
    QFile file(cachePath());
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void VaultFixture::writeCacheBytes(const QByteArray& bytes) const
{
    QFile file(cachePath());
    // Truncating keeps a shorter document from ending in bytes of the previous one.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

VaultInfo VaultFixture::vaultNamed(const QString& name, const QString& zone, bool shared, const QString& owner)
{
    return VaultInfo {name, {zone, owner}, shared};
}

Item VaultFixture::itemIn(const VaultInfo& vault, const QString& title)
{
    Item item(title);
    item.vaultID = vaultKey(vault);
    return item;
}
