// A save returns before its cache and AutoFill writes; each file's writes land in the order of the
// saves, and neither file waits for the other.
#include "VaultFixture.h"
#include "core/disk/CacheDocument.h"
#include "platform/secrets/Crypto.h"
#include "shared/browser/AutofillShared.h"
#include "support/fakes/RecordingCredentialIdentityStore.h"

#include <QCoreApplication>
#include <QFile>
#include <fcntl.h>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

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
        const auto cache = plain ? CacheFile::decode(*plain) : std::nullopt;
        return cache && cache->items.size() == 1 ? cache->items.first().password : QStringLiteral("<unreadable>");
    }

    // The password of the one published AutoFill entry as it is now.
    QString publishedPassword()
    {
        const auto entries = AutofillShared::loadEntries(groupFolder, sharedKeychain);
        return entries.size() == 1 ? entries.first().password : QStringLiteral("<%1 entries>").arg(entries.size());
    }

    // The user names of the identity sets the store replaced, in call order.
    QStringList replacedUsers() const
    {
        QStringList users;
        for (const auto& set : identities.replacements) {
            users.append(set.isEmpty() ? QStringLiteral("<none>") : set.first().user);
        }
        return users;
    }

    RecordingCredentialIdentityStore identities;
};

TEST_F(VaultWrites, SavesAreWrittenAfterTheyReturnInTheirOrder)
{
    Item item = itemIn(narae, QStringLiteral("메일"));
    item.password = QStringLiteral("zero");
    seedCache({narae}, {item});
    auto vault = makeVault();
    vault->didUnlock();
    const QByteArray key = vault->cache().key().value();
    const QString path = vault->cache().url();

    // The cache's writer is held by a write of our own, so both saves queue behind it.
    std::promise<void> release;
    vault->cache().writer().enqueue([held = release.get_future().share()] { held.wait(); });
    item.password = QStringLiteral("one");
    vault->save(item);
    QString afterFirst;
    vault->cache().writer().enqueue([&] { afterFirst = cachedPassword(path, key); });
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

// A store over one vault of this machine's person with one fillable item, its identities recorded,
// published once; the writers can be held.
class FillableWrites : public VaultWrites
{
protected:
    void SetUp() override
    {
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("나래"));
        item.username = QStringLiteral("zero");
        item.password = QStringLiteral("zero");
        item.urls = {QStringLiteral("mail.test")};
        seedCache({narae}, {item});
        vault = makeVault();
        vault->autofill().setCredentialIdentityStore(identities);
        vault->didUnlock();
        vault->publishAutofill();
        key = vault->cache().key().value();
        path = vault->cache().url();
        before = replacedUsers();
    }

    // Every write queued from now on on `writer` waits until `release` is set.
    void hold(DurableWriter& writer)
    {
        writer.enqueue([held = released] { held.wait(); });
    }
    void holdWriters()
    {
        hold(vault->cache().writer());
        hold(vault->autofill().writer());
    }

    Item item = itemIn(narae, QStringLiteral("메일"));
    std::unique_ptr<Vault> vault;
    QByteArray key;
    QString path;
    QStringList before; // replacedUsers() after the first publication
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(FillableWrites, QueuedSavesPublishAutofillAndIdentitiesInTheirOrder)
{
    holdWriters();
    item.username = QStringLiteral("one");
    item.password = QStringLiteral("one");
    vault->save(item);
    QString cacheAfterFirst;
    QString autofillAfterFirst;
    vault->cache().writer().enqueue([&] { cacheAfterFirst = cachedPassword(path, key); });
    vault->autofill().writer().enqueue([&] { autofillAfterFirst = publishedPassword(); });
    item.username = QStringLiteral("two");
    item.password = QStringLiteral("two");
    vault->save(item);

    // Nothing of either save is written or handed to the identity store while the writers are held.
    QCoreApplication::processEvents();
    EXPECT_EQ(publishedPassword(), QStringLiteral("zero"));
    EXPECT_EQ(replacedUsers(), before);

    release.set_value();
    vault->waitForWrites();
    EXPECT_EQ(cacheAfterFirst, QStringLiteral("one"));
    EXPECT_EQ(autofillAfterFirst, QStringLiteral("one"));
    EXPECT_EQ(cachedPassword(path, key), QStringLiteral("two"));
    EXPECT_EQ(publishedPassword(), QStringLiteral("two"));
    // The identities of the second save are the store's now, and no older set follows them.
    ASSERT_FALSE(identities.current.isEmpty());
    EXPECT_EQ(identities.current.first().user, QStringLiteral("two"));
    const QStringList delivered = replacedUsers();
    QCoreApplication::processEvents();
    EXPECT_EQ(replacedUsers(), delivered);
    EXPECT_EQ(delivered.last(), QStringLiteral("two"));
    EXPECT_FALSE(delivered.mid(before.size()).contains(QStringLiteral("zero")));
}

TEST_F(FillableWrites, AutofillIsPublishedWhileTheCacheWriteIsHeld)
{
    hold(vault->cache().writer());
    item.username = QStringLiteral("one");
    item.password = QStringLiteral("one");
    vault->save(item);
    // AutoFill does not wait behind the cache: its writer is done with the save while the cache's
    // is still held.
    vault->autofill().writer().waitForIdle();
    EXPECT_EQ(publishedPassword(), QStringLiteral("one"));
    EXPECT_EQ(cachedPassword(path, key), QStringLiteral("zero"));

    release.set_value();
    vault->waitForWrites();
    EXPECT_EQ(cachedPassword(path, key), QStringLiteral("one"));
    ASSERT_FALSE(identities.current.isEmpty());
    EXPECT_EQ(identities.current.first().user, QStringLiteral("one"));
}

TEST_F(FillableWrites, IdentitiesMadeWhileTheStoreGoesAreDropped)
{
    holdWriters();
    item.password = QStringLiteral("last");
    vault->save(item);
    // The store goes while its writers are held: the writes still land, the identities they make
    // reach no one.
    std::thread releaser([&] { release.set_value(); });
    vault.reset();
    releaser.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(cachedPassword(path, key), QStringLiteral("last"));
    EXPECT_EQ(publishedPassword(), QStringLiteral("last"));
    EXPECT_EQ(replacedUsers(), before);
}

TEST_F(VaultWrites, ADirectCacheWriteWaitsForQueuedSaves)
{
    Item item = itemIn(narae, QStringLiteral("메일"));
    seedCache({narae}, {item});
    auto vault = makeVault();
    vault->didUnlock();
    const QByteArray key = vault->cache().key().value();

    std::promise<void> release;
    vault->cache().writer().enqueue([held = release.get_future().share()] { held.wait(); });
    item.password = QStringLiteral("queued");
    vault->save(item);
    item.password = QStringLiteral("direct");
    QList<Item> items {item};
    vault->setItems(items);
    // The direct write waits for the held queue, so it lands last.
    std::thread releaser([&] { release.set_value(); });
    vault->saveCache();
    releaser.join();
    EXPECT_EQ(cachedPassword(vault->cache().url(), key), QStringLiteral("direct"));
}

TEST_F(VaultWrites, DestroyingTheStoreWritesWhatWasQueued)
{
    Item item = itemIn(narae, QStringLiteral("메일"));
    seedCache({narae}, {item});
    auto vault = makeVault();
    vault->didUnlock();
    const QByteArray key = vault->cache().key().value();
    const QString path = vault->cache().url();
    item.password = QStringLiteral("last");
    vault->save(item);
    vault.reset();
    EXPECT_EQ(cachedPassword(path, key), QStringLiteral("last"));
}

// What a save writes, sealed and written as it is made, opens to the plain document of the store's
// items (every item encoded afresh): after a change, an addition and a removal, and when the store
// is locked while the write waits (the write still lands whole; nothing of it stays in memory).
TEST_F(VaultWrites, TheCacheOnDiskIsThePlainDocumentOfTheItems)
{
    QList<Item> seeded;
    for (int i = 0; i < 1'500; ++i) {
        Item item = itemIn(narae, QStringLiteral("항목 %1").arg(i));
        item.password = QStringLiteral("pw%1").arg(i);
        item.notes = QStringLiteral("메모 ").repeated(i % 40);
        seeded.append(item);
    }
    seedCache({narae}, seeded);
    auto vault = makeVault();
    vault->didUnlock();
    const QByteArray key = vault->cache().key().value();
    const QString path = vault->cache().url();
    const auto onDisk = [&] {
        QFile file(path);
        const auto plain = file.open(QIODevice::ReadOnly) ? Crypto::openGcm(key, file.readAll()) : std::nullopt;
        return plain.value_or("<unreadable>");
    };
    const auto plainDocument = [&](const QList<Item>& items) {
        QList<QByteArray> encoded;
        for (const Item& item : items) {
            encoded.append(item.encoded());
        }
        return cacheDocument(vault->vaults(), encoded);
    };
    struct Case
    {
        const char* change;
        std::function<void()> apply;
    };
    const QList<Case> cases {{"changed",
                                 [&] {
                                     Item item = vault->items().at(700);
                                     item.password = QStringLiteral("바뀐 암호");
                                     vault->save(item);
                                 }},
        {"added", [&] { vault->save(itemIn(narae, QStringLiteral("새 항목"))); }},
        {"removed", [&] { vault->deletePermanently(vault->items().at(3)); }},
        {"changed again", [&] {
             Item item = vault->items().at(700);
             item.notes = QStringLiteral("\"따옴표\" 와 \\ 와 줄\n바꿈");
             vault->save(item);
         }}};
    for (const Case& c : cases) {
        c.apply();
        vault->waitForWrites();
        EXPECT_EQ(onDisk(), plainDocument(vault->items())) << c.change;
    }

    // Locked while the write waits behind a held one: the file is the saved items' document.
    std::promise<void> release;
    vault->cache().writer().enqueue([held = release.get_future().share()] { held.wait(); });
    Item item = vault->items().at(10);
    item.title = QStringLiteral("잠그기 전");
    vault->save(item);
    const QList<Item> saved = vault->items();
    const QByteArray expected = plainDocument(saved);
    vault->lock();
    release.set_value();
    vault->waitForWrites();
    EXPECT_EQ(onDisk(), expected);
    vault->didUnlock();
    EXPECT_EQ(vault->items(), saved);
}

// A file a write hands over (the cache it replaced) is closed once that write is done, before the
// next write runs.
TEST(DurableWriter, AFileHandedOverByAWriteIsClosedAfterIt)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const UniqueFd readEnd(ends[0]);
    auto writeEnd = std::make_shared<UniqueFd>(ends[1]);
    bool openDuringWrite = false;
    bool closedAfterIt = false;
    {
        DurableWriter writer("test-writer");
        writer.enqueue([&, writeEnd] {
            char c = 0;
            openDuringWrite = ::read(readEnd.get(), &c, 1) < 0 && errno == EAGAIN;
            writer.closeAfterWrite(std::move(*writeEnd));
        });
        // A pipe reads its end once no write end is open.
        writer.enqueue([&] {
            char c = 0;
            closedAfterIt = ::read(readEnd.get(), &c, 1) == 0;
        });
        writer.waitForIdle();
    }
    EXPECT_TRUE(openDuringWrite);
    EXPECT_TRUE(closedAfterIt);
}

} // namespace
