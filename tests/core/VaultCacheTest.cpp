#include "VaultFixture.h"
#include "core/queries/ItemQueries.h"
#include "core/queries/TitleOrder.h"
#include "core/sync/Outbox.h"
#include "platform/secrets/Crypto.h"
#include "support/MissingPeer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <functional>

namespace {

class VaultCache : public VaultFixture
{
protected:
    const VaultInfo narae = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-A"));
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-C"), true, QStringLiteral("_9f"));

    // Enough items that the cache is read while it is still being unsealed.
    QList<Item> manyItems(const QList<VaultInfo>& vaults) const
    {
        QList<Item> items;
        for (int i = 0; i < 2'500; ++i) {
            Item item = itemIn(vaults[i % 2], QStringLiteral("항목 %1").arg(i));
            item.kind = ItemKinds::all()[i % ItemKinds::all().size()];
            item.username = i % 3 ? QStringLiteral("user%1@mail.test").arg(i) : QString();
            item.password = QStringLiteral("비밀 🔑 %1").arg(i * 7);
            item.urls = {QStringLiteral("https://site%1.test/").arg(i), QStringLiteral("https://사이트.test/😀")};
            item.notes = QString(i % 50, u'메');
            item.tags = {QStringLiteral("여행"), QString()};
            item.extra
                = {Field {QUuid::createUuid(), QStringLiteral("핀"), QString::number(i), i % 2 == 0, std::nullopt}};
            if (i % 10 == 0) {
                item.attachments = {Attachment {QUuid::createUuid(), QStringLiteral("scan.pdf"), i}};
            }
            items.append(item);
        }
        return items;
    }
};

TEST_F(VaultCache, SurvivesLockAndUnlockInOrder)
{
    // Stored out of vault order: the cache gives the order back as it was, not sorted again.
    Item card = itemIn(garam, QStringLiteral("카드"));
    card.kind = ItemKind::card;
    card.tags = {QStringLiteral("여행")};
    const QList<VaultInfo> vaults = {narae, garam};
    const QList<Item> items = {itemIn(narae, QStringLiteral("메일")), card, itemIn(narae, QStringLiteral("은행"))};
    seedCache(vaults, items);
    const QByteArray seeded = cacheBytes();

    auto vault = makeVault();
    vault->didUnlock();
    vault->saveCache(); // our own write replaces the seeded file
    EXPECT_NE(cacheBytes(), seeded);
    vault->lock();
    vault->didUnlock();
    EXPECT_EQ(vault->vaults(), vaults);
    EXPECT_EQ(vault->items(), items);

    auto relaunched = makeVault();
    relaunched->didUnlock();
    EXPECT_EQ(relaunched->vaults(), vaults);
    EXPECT_EQ(relaunched->items(), items);
}

// A store's worth of items comes back whole and in order, over an open store too; a damaged item
// in the middle of a large cache still leaves the store as it was.
TEST_F(VaultCache, ManyItemsOpenAsTheyWereSaved)
{
    const QList<VaultInfo> vaults = {narae, garam};
    const QList<Item> items = manyItems(vaults);
    seedCache(vaults, items);

    auto vault = makeVault();
    vault->didUnlock();
    EXPECT_EQ(vault->vaults(), vaults);
    EXPECT_EQ(vault->items(), items);
    // Opened again over the items it holds, with one of them kept elsewhere meanwhile.
    const Item kept = vault->items()[1'234];
    vault->loadCache();
    EXPECT_EQ(vault->items(), items);
    EXPECT_EQ(kept, items[1'234]);

    Json::Value document = Cache {{}, items}.toJson();
    document["items"][1'250] = 1;
    sealCacheDocument(Json::dump(document));
    vault->loadCache();
    EXPECT_EQ(vault->items(), items);
    EXPECT_EQ(vault->vaults(), vaults);
}

// The search texts, their index and the title order of a large cache are made on the open's workers;
// the first search takes them and ranks and lists exactly as texts folded item by item and titles
// ordered afresh do, also for items changed before or after it and under a locale set since.
TEST_F(VaultCache, SearchTextsFoldedAtTheOpenRankAsThePlainPath)
{
    const QList<VaultInfo> vaults = {narae, garam};
    QList<Item> items = manyItems(vaults);
    items[7].title = QStringLiteral("İstanbul Straße");
    items[8].notes = QStringLiteral("ΣΊΣΥΦΟΣ 항목");
    items[9].title = QStringLiteral("Mixed Case 항목");
    // Titles the collation cannot tell apart, and the same title twice.
    items[10].title = QStringLiteral("mixed case 항목");
    items[11].title = items[12].title;
    items[13].title = QStringLiteral("항목 10");
    items[14].title = QStringLiteral("항목 010");
    items[15].title = QString();
    seedCache(vaults, items);
    const QStringList queries {QStringLiteral("항목 12"), QStringLiteral("site7"), QStringLiteral("여행"),
        QStringLiteral("메메"), QStringLiteral("istanbul"), QStringLiteral("strasse"), QStringLiteral("σίσυφος"),
        QStringLiteral("핀"), QStringLiteral("nothing at all"), QStringLiteral("ㅎㅁ"), QStringLiteral("mIXED cASE"),
        QStringLiteral("SiTe1"), QString(), QStringLiteral(" "), QStringLiteral("바뀐")};
    // Item by item, folding as it goes: no block, memo or index in the way.
    const auto plainRanks = [](const QList<Item>& list, const QString& query) {
        QList<std::optional<int>> ranks;
        for (const Item& item : list) {
            ranks.append(item.searchRank(query));
        }
        return ranks;
    };
    // The list's rows: unarchived items that match, by score, then in title order.
    const auto plainRows = [&](const QList<Item>& list, const QString& query) {
        const QList<std::optional<int>> ranks = plainRanks(list, query);
        const QList<int> titles = TitleOrder::ranks(list);
        QList<qsizetype> places;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list[i].trashed && !list[i].archived && ranks[i]) {
                places.append(i);
            }
        }
        std::stable_sort(places.begin(), places.end(), [&](qsizetype a, qsizetype b) {
            return std::pair(*ranks[a], titles[a]) < std::pair(*ranks[b], titles[b]);
        });
        QList<QUuid> ids;
        for (const qsizetype i : places) {
            ids.append(list[i].id);
        }
        return ids;
    };
    const auto idsOf = [](const QList<Item>& list) {
        QList<QUuid> ids;
        for (const Item& item : list) {
            ids.append(item.id);
        }
        return ids;
    };
    const auto expectPlain = [&](Vault& vault, const char* when) {
        for (const QString& query : queries) {
            EXPECT_EQ(vault.queries().searchRanks(query), plainRanks(vault.items(), query))
                << when << " " << query.toStdString();
            EXPECT_EQ(idsOf(vault.queries().filteredItems(SidebarFilter(), query)), plainRows(vault.items(), query))
                << when << " " << query.toStdString();
        }
        EXPECT_EQ(vault.queries().titleRanks(), TitleOrder::ranks(vault.items())) << when;
    };

    auto vault = makeVault();
    vault->didUnlock();
    ASSERT_EQ(vault->items(), items);
    // The list the window fills at the launch, before any search: in the order the open made.
    EXPECT_EQ(vault->queries().titleRanks(), TitleOrder::ranks(vault->items()));
    EXPECT_EQ(idsOf(vault->queries().filteredItems(SidebarFilter(), QString())), plainRows(vault->items(), QString()));
    expectPlain(*vault, "first search");
    // The texts taken from the open go to the memos at the next change, which folds only that item.
    QList<Item> edited = vault->items();
    edited[3].title = QStringLiteral("바뀐 항목 3");
    // A text that holds what separates the texts in an item's block.
    edited[5].notes = QStringLiteral("메모") + QChar(0) + QStringLiteral("핀 항목");
    vault->setItems(edited);
    expectPlain(*vault, "an item changed after the first search");

    vault->lock();
    vault->didUnlock();
    QList<Item> changed = vault->items();
    changed[12].title = QStringLiteral("바뀐 제목");
    vault->setItems(changed);
    expectPlain(*vault, "changed before the first search");

    vault->lock();
    vault->didUnlock();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    expectPlain(*vault, "another locale");
    QLocale::setDefault(before);

    // Locked while the workers may still be folding.
    vault->lock();
    vault->didUnlock();
    vault->lock();
    EXPECT_TRUE(vault->queries().searchRanks(QStringLiteral("항목")).isEmpty());
}

// Saves write their text and box again into the buffers of the last: each cache, larger or smaller
// than the one before, opens as what was saved, by either writer, and after a lock.
TEST_F(VaultCache, SavesIntoKeptBuffersOpenAsSaved)
{
    const QList<VaultInfo> vaults = {narae, garam};
    const QList<Item> many = manyItems(vaults);
    seedCache(vaults, many);
    auto vault = makeVault();
    vault->didUnlock();
    for (const qsizetype count : {qsizetype(2'500), qsizetype(3), qsizetype(0), qsizetype(1'200)}) {
        for (const bool later : {false, true}) {
            vault->setItems(many.first(count));
            if (later) {
                vault->save(many.first(count).value(0, many[0]));
                vault->waitForWrites();
            } else {
                vault->saveCache();
            }
            // Only the cache is under test: the unsent entry of a save would lay itself over it.
            QFile::remove(appFolders.supportFilePath(Outbox::fileName));
            auto relaunched = makeVault();
            relaunched->didUnlock();
            EXPECT_EQ(relaunched->items(), vault->items()) << count << (later ? " later" : " now");
        }
        vault->lock();
        vault->didUnlock();
    }
}

// What a quitting process keeps to its end instead of freeing leaves the store working whole.
TEST_F(VaultCache, MemoryKeptUntilExitLeavesTheStoreWhole)
{
    const QList<VaultInfo> vaults = {narae, garam};
    const QList<Item> items = manyItems(vaults);
    seedCache(vaults, items);
    auto vault = makeVault();
    vault->didUnlock();
    const auto ranks = vault->queries().searchRanks(QStringLiteral("항목 7"));
    vault->keepMemoryUntilExit();
    EXPECT_EQ(vault->items(), items);
    EXPECT_EQ(vault->queries().searchRanks(QStringLiteral("항목 7")), ranks);
    vault->saveCache();
    vault.reset();

    auto relaunched = makeVault();
    relaunched->didUnlock();
    EXPECT_EQ(relaunched->items(), items);
}

// A large cache whose ciphertext, tag or nonce was changed leaves the store as it was, though its
// items were being made before the tag was checked.
TEST_F(VaultCache, ATamperedLargeCacheLeavesTheStoreAsItWas)
{
    const QList<VaultInfo> vaults = {narae, garam};
    const QList<Item> items = manyItems(vaults);
    seedCache(vaults, items);
    const QByteArray good = cacheBytes();
    ASSERT_GE(good.size(), 256 * 1024);
    auto vault = makeVault();
    vault->didUnlock();
    ASSERT_EQ(vault->items(), items);
    for (const qsizetype at : {good.size() / 2, good.size() - 1, qsizetype(0)}) {
        QByteArray bad = good;
        bad[at] = char(bad[at] ^ 0x01);
        writeCacheBytes(bad);
        vault->loadCache();
        EXPECT_EQ(vault->items(), items) << at;
        EXPECT_EQ(vault->vaults(), vaults) << at;
    }
}

// The open unseals the file in place and reads the items from there; what it gives is what the
// plain decoder reads from the same text, for stores as saved and for unusual documents.
TEST_F(VaultCache, AnOpenGivesWhatThePlainDecoderReads)
{
    const QList<VaultInfo> vaults = {narae, garam};
    const QByteArray many = Json::dump(Cache {{}, manyItems(vaults)}.toJson());
    const QByteArray one = itemIn(narae, QStringLiteral("메일")).encoded();
    QByteArray damaged = many;
    damaged.insert(damaged.indexOf("},{", damaged.size() / 2) + 2, "1,");
    const QByteArray documents[] = {
        many,
        Json::dump(Cache {{}, manyItems(vaults).first(3)}.toJson()),
        " \n" + many + " \n",
        damaged,
        "\xef\xbb\xbf{\"vaults\":[],\"items\":[" + one + "]}",
        R"({"vaults":[],"items":[1],"items":[)" + one + "]}",
        R"({"vaults":[],"items":[)" + one + "]} x",
    };
    for (const QByteArray& document : documents) {
        sealCacheDocument(document);
        auto vault = makeVault();
        vault->didUnlock();
        const auto plain = CacheFile::decode(document);
        EXPECT_EQ(vault->items(), plain ? plain->items : QList<Item>()) << document.left(60).toStdString();
    }
}

TEST_F(VaultCache, AnUnreadableCacheGivesAnUnlockedEmptyStore)
{
    const VaultInfo vault = narae;
    const auto sealWithoutKey = [&](const char* key) {
        return [this, key](const QByteArray&) {
            Json::Value doc = Cache {{{"나래", "vault-A", "o", false}}, {}}.toJson();
            doc["vaults"][0].erase(key);
            sealCacheDocument(Json::dump(doc));
        };
    };
    const struct
    {
        const char* name;
        std::function<void(const QByteArray&)> spoil;
    } cases[] = {
        {"missing", [this](const QByteArray&) { QFile::remove(cachePath()); }},
        {"27 bytes", [this](const QByteArray& good) { writeCacheBytes(good.left(27)); }},
        {"truncated", [this](const QByteArray& good) { writeCacheBytes(good.chopped(1)); }},
        {"last byte changed",
            [this](const QByteArray& good) {
                QByteArray bad = good;
                bad[bad.size() - 1] = char(bad.back() ^ 0x01);
                writeCacheBytes(bad);
            }},
        {"nonce changed",
            [this](const QByteArray& good) {
                QByteArray bad = good;
                bad[0] = char(bad[0] ^ 0x80);
                writeCacheBytes(bad);
            }},
        {"vault without owner", sealWithoutKey("owner")},
        {"vault without shared", sealWithoutKey("shared")},
        {"shared as text",
            [this](const QByteArray&) {
                sealCacheDocument(R"({"vaults":[{"name":"a","zone":"z","owner":"o","shared":"yes"}],"items":[]})");
            }},
        {"item not an object", [this](const QByteArray&) { sealCacheDocument(R"({"vaults":[],"items":[1]})"); }},
        {"no items", [this](const QByteArray&) { sealCacheDocument(R"({"vaults":[]})"); }},
        {"not JSON", [this](const QByteArray&) { sealCacheDocument("{\"vaults\":["); }},
    };
    for (const auto& c : cases) {
        seedCache({vault}, {itemIn(vault, QStringLiteral("메일"))});
        c.spoil(cacheBytes());
        auto store = makeVault();
        QSignalSpy errors(store.get(), &Vault::syncErrorChanged);
        store->didUnlock();
        EXPECT_FALSE(store->isLocked()) << c.name;
        EXPECT_TRUE(store->vaults().isEmpty()) << c.name;
        EXPECT_TRUE(store->items().isEmpty()) << c.name;
        EXPECT_EQ(store->syncError(), std::nullopt) << c.name;
        EXPECT_EQ(errors.count(), 0) << c.name;
    }
}

TEST_F(VaultCache, ItemsAreReadTolerantly)
{
    Item mail = itemIn(narae, QStringLiteral("메일"));
    mail.notes = QStringLiteral("지워질 메모");
    Json::Value doc = Cache {{{"나래", "vault-A", "__defaultOwner__", false}}, {mail}}.toJson();
    doc["items"][0].erase("notes");
    doc["vaults"][0]["later"] = "ignored";
    sealCacheDocument(Json::dump(doc));

    auto vault = makeVault();
    vault->didUnlock();
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().first().title, QStringLiteral("메일"));
    EXPECT_TRUE(vault->items().first().notes.isEmpty());
    EXPECT_EQ(vault->vaults(), QList<VaultInfo> {narae});
}

TEST_F(VaultCache, SavingMakesTheMissingFolder)
{
    auto vault = makeVault();
    vault->didUnlock();
    ASSERT_TRUE(QDir(appFolders.support()).removeRecursively());
    vault->saveCache();
    EXPECT_TRUE(QFile::exists(cachePath()));
    const auto othersMayRead = QFile::ReadOther | QFile::ReadGroup;
    EXPECT_EQ(QFile::permissions(appFolders.support()) & othersMayRead, 0);
    EXPECT_EQ(QFile::permissions(cachePath()) & othersMayRead, 0);
}

TEST_F(VaultCache, SealedTemporaryFilesLeftByACrashGoAtTheNextWrite)
{
    seedCache({narae}, {itemIn(narae, QStringLiteral("메일"))});
    auto vault = makeVault();
    vault->didUnlock();
    // What a process killed between writing a temporary file and its rename leaves.
    const QDir folder(appFolders.support());
    for (const QString& name : {QStringLiteral(".tmp-0011223344556677"), QStringLiteral(".tmp-8899aabbccddeeff")}) {
        QFile left(folder.filePath(name));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write(cacheBytes());
    }
    vault->saveCache();
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("cache.bin")});
    auto relaunched = makeVault();
    relaunched->didUnlock();
    EXPECT_EQ(relaunched->items().size(), 1);
}

TEST_F(VaultCache, AFailedWriteKeepsTheOldFileAndStillRepublishes)
{
    auto vault = makeVault();
    vault->didUnlock();
    QFile::remove(cachePath());
    ASSERT_TRUE(QDir().mkpath(cachePath())); // a folder where the file belongs: the write must fail
    QSignalSpy published(vault.get(), &Vault::autofillPublishing);
    vault->saveCache();
    EXPECT_EQ(published.count(), 1);
    EXPECT_TRUE(QFileInfo(cachePath()).isDir());
}

TEST_F(VaultCache, CacheKeyIsMadeOnlyWhenTheKeychainHasNone)
{
    using Status = Keychain::Status;
    using Op = FakeKeychain::Operation;
    const QByteArray otherKey = Crypto::randomBytes(32);
    const struct
    {
        const char* name;
        std::function<void(FakeKeychain&)> script;
        bool written; // a new cache file replaces the old one
        int adds; // add attempts, by the load at unlock and by the save
    } cases[] = {
        {"not found: made and stored", [](FakeKeychain&) {}, true, 1},
        {"read failure", [](FakeKeychain& k) { k.setPermanent(Op::find, Status::failure); }, false, 0},
        {"read failure of a stored key",
            [&](FakeKeychain& k) {
                k.items()["cache-key"] = otherKey;
                k.setPermanent(Op::find, Status::failure);
            },
            false, 0},
        {"31-byte key", [](FakeKeychain& k) { k.items()["cache-key"] = Crypto::randomBytes(31); }, false, 0},
        {"33-byte key", [](FakeKeychain& k) { k.items()["cache-key"] = Crypto::randomBytes(33); }, false, 0},
        {"empty key", [](FakeKeychain& k) { k.items()["cache-key"] = QByteArray(); }, false, 0},
        {"16-byte key", [](FakeKeychain& k) { k.items()["cache-key"] = QByteArray(16, 'k'); }, true, 0},
        // Another writer adds its key between our read and our add: we use theirs.
        {"lost the race to another writer",
            [&](FakeKeychain& k) {
                k.items()["cache-key"] = otherKey;
                k.script(Op::find, Status::notFound);
                k.script(Op::add, Status::duplicateItem);
            },
            true, 1},
        {"add failed, nothing stored", [](FakeKeychain& k) { k.setPermanent(Op::add, Status::failure); }, false, 2},
    };
    for (const auto& c : cases) {
        FakeKeychain fake;
        c.script(fake);
        const auto before = fake.items();
        writeCacheBytes("old cache");
        auto vault = makeVault(&fake);
        vault->didUnlock(); // the load fails on the old bytes after getting (or making) the key
        vault->saveCache();

        const QByteArray now = cacheBytes();
        EXPECT_EQ(now != "old cache", c.written) << c.name;
        EXPECT_EQ(fake.calls(Op::add), c.adds) << c.name;
        if (!before.isEmpty()) {
            EXPECT_EQ(fake.items(), before) << c.name; // a stored key is never replaced
        }
        if (c.written) {
            EXPECT_TRUE(Crypto::openGcm(fake.items().value("cache-key"), now).has_value()) << c.name;
        }
    }
}

// Python's cryptography package, the reference peer for the sealed files.
QString python()
{
    QString path = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(path)) {
        return {};
    }
    QProcess probe;
    probe.start(path, {"-c", "import cryptography.hazmat.primitives.ciphers.aead"});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        return {};
    }
    return path;
}

QByteArray runPython(const QString& script, const QStringList& arguments)
{
    QProcess process;
    process.start(python(), QStringList {"-c", script} + arguments);
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

TEST_F(VaultCache, PythonOpensOurCacheWithTheKeyFromTheKeychainFile)
{
    if (python().isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 with the cryptography package is not installed";
    }
    Item mail = itemIn(garam, QStringLiteral("메일"));
    mail.password = QStringLiteral("비밀 p@ss");
    seedCache({narae, garam}, {mail});
    auto vault = makeVault();
    vault->didUnlock();
    vault->saveCache();

    const QString keyFile = keychain.folder() + QStringLiteral("/cache-key");
    const char* script = R"(
import json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = open(sys.argv[1], 'rb').read()
box = open(sys.argv[2], 'rb').read()
doc = json.loads(AESGCM(key).decrypt(box[:12], box[12:], None))
print(len(key), len(box[:12]))
print(list(doc.keys()))
for v in doc['vaults']:
    print(list(v.keys()), v['name'], v['zone'], v['owner'], v['shared'])
for i in doc['items']:
    print(i['title'], i['password'], i['vaultID'])
)";
    const QString out = QString::fromUtf8(runPython(script, {keyFile, cachePath()}));
    EXPECT_EQ(out,
        QStringLiteral("32 12\n"
                       "['vaults', 'items']\n"
                       "['name', 'zone', 'owner', 'shared'] 나래 vault-A __defaultOwner__ False\n"
                       "['name', 'zone', 'owner', 'shared'] 가람 vault-C _9f True\n"
                       "메일 비밀 p@ss s|_9f|vault-C\n"));
}

TEST_F(VaultCache, WeOpenACacheThatPythonSealed)
{
    if (python().isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 with the cryptography package is not installed";
    }
    ASSERT_TRUE(makeVault()->cache().key().has_value()); // the key exists in the keychain file
    const char* script = R"(
import json, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = open(sys.argv[1], 'rb').read()
doc = {"vaults": [{"name": "공용", "zone": "vault-H", "owner": "__defaultOwner__", "shared": False}],
       "items": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "vaultID": "p|__defaultOwner__|vault-H",
                  "kind": "wifi", "title": "집 와이파이", "password": "pw"}]}
nonce = os.urandom(12)
sys.stdout.buffer.write(nonce + AESGCM(key).encrypt(nonce, json.dumps(doc).encode(), None))
)";
    writeCacheBytes(runPython(script, {keychain.folder() + QStringLiteral("/cache-key")}));
    auto vault = makeVault();
    vault->didUnlock();
    ASSERT_EQ(vault->vaults().size(), 1);
    EXPECT_EQ(vault->vaults().first(), vaultNamed(QStringLiteral("공용"), QStringLiteral("vault-H")));
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().first().kind, ItemKind::wifi);
    EXPECT_EQ(vault->items().first().title, QStringLiteral("집 와이파이"));
    EXPECT_EQ(vault->myItems().size(), 1);
}

} // namespace
