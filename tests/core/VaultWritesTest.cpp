// A save returns before its cache and AutoFill writes; the writes land in the order of the saves.
#include "VaultFixture.h"
#include "platform/Crypto.h"

#include <QFile>
#include <future>

namespace {

class VaultWrites : public VaultFixture
{
protected:
    const VaultInfo narae = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-A"));

    // The password of the one item of the cache file as it is now.
    static QString cachedPassword(const QString& path, const QByteArray& key)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("<no file>");
        }
        const auto plain = Crypto::openGcm(key, file.readAll());
        const auto cache = plain ? Vault::decodeCache(*plain) : std::nullopt;
        return cache && cache->items.size() == 1 ? cache->items.first().password : QStringLiteral("<unreadable>");
    }
};

TEST_F(VaultWrites, SavesAreWrittenAfterTheyReturnInTheirOrder)
{
    Item item = itemIn(narae, QStringLiteral("메일"));
    item.password = QStringLiteral("zero");
    seedCache({narae}, {item});
    auto vault = makeVault();
    vault->didUnlock();
    const QByteArray key = vault->cacheKey().value();
    const QString path = vault->cacheURL();

    // The writer is held by a write of our own, so both saves queue behind it.
    std::promise<void> release;
    vault->writer().enqueue([held = release.get_future().share()] { held.wait(); });
    item.password = QStringLiteral("one");
    vault->save(item);
    QString afterFirst;
    vault->writer().enqueue([&] { afterFirst = cachedPassword(path, key); });
    item.password = QStringLiteral("two");
    vault->save(item);

    // Memory has the second save at once; the file has neither yet.
    EXPECT_EQ(vault->items().first().password, QStringLiteral("two"));
    EXPECT_EQ(cachedPassword(path, key), QStringLiteral("zero"));

    release.set_value();
    vault->waitForWrites();
    EXPECT_EQ(afterFirst, QStringLiteral("one"));
    EXPECT_EQ(cachedPassword(path, key), QStringLiteral("two"));
}

TEST_F(VaultWrites, ADirectCacheWriteWaitsForQueuedSaves)
{
    Item item = itemIn(narae, QStringLiteral("메일"));
    seedCache({narae}, {item});
    auto vault = makeVault();
    vault->didUnlock();
    const QByteArray key = vault->cacheKey().value();

    std::promise<void> release;
    vault->writer().enqueue([held = release.get_future().share()] { held.wait(); });
    item.password = QStringLiteral("queued");
    vault->save(item);
    item.password = QStringLiteral("direct");
    QList<Item> items {item};
    vault->setItems(items);
    // The direct write waits for the held queue, so it lands last.
    std::thread releaser([&] { release.set_value(); });
    vault->saveCache();
    releaser.join();
    EXPECT_EQ(cachedPassword(vault->cacheURL(), key), QStringLiteral("direct"));
}

TEST_F(VaultWrites, DestroyingTheStoreWritesWhatWasQueued)
{
    Item item = itemIn(narae, QStringLiteral("메일"));
    seedCache({narae}, {item});
    auto vault = makeVault();
    vault->didUnlock();
    const QByteArray key = vault->cacheKey().value();
    const QString path = vault->cacheURL();
    item.password = QStringLiteral("last");
    vault->save(item);
    vault.reset();
    EXPECT_EQ(cachedPassword(path, key), QStringLiteral("last"));
}

} // namespace
