#pragma once

// Set-up shared by the benchmarks: generated items and a store's layers in a temporary folder.
// Header-only: every bench .cpp is its own program.
#include "cloud/local/CloudLocalContainer.h"
#include "core/Vault.h"
#include "core/sync/CloudRecords.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/DeviceOwnerAuth.h"
#include "platform/secrets/FileKeychain.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <random>
#include <span>
#include <sys/resource.h>

namespace bench {

// The process's minor page faults so far (every thread's): unlike times, not swayed by the load.
inline double minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

// 10,000 unless QLT_BENCH_ITEMS names another count (100000 to see how a store ten times larger scales).
inline const int kItemCount
    = qEnvironmentVariableIntValue("QLT_BENCH_ITEMS") > 0 ? qEnvironmentVariableIntValue("QLT_BENCH_ITEMS") : 10'000;

inline constexpr const char* kWords[] = {"river", "stone", "은행", "maple", "ocean", "카드", "lemon", "piano", "candle",
    "forest", "silver", "rocket", "가족", "window", "pepper", "violet", "harbor"};

// `count` words picked from `from`, joined by spaces.
inline QString words(std::mt19937& random, int count, std::span<const char* const> from = kWords)
{
    std::uniform_int_distribution<size_t> pick(0, from.size() - 1);
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << QString::fromUtf8(from[pick(random)]);
    }
    return list.join(u' ');
}

// The i-th item of a typical store: every kind, a URL, notes, a tag, history, a custom field and,
// one time in ten, an attachment.
inline Item makeItem(std::mt19937& random, int i)
{
    Item item(words(random, 2));
    item.kind = ItemKinds::all()[i % 9];
    item.username = QStringLiteral("user%1@mail.test").arg(i);
    item.password = words(random, 3);
    item.urls = {QStringLiteral("https://login.site%1.test/").arg(i)};
    item.notes = words(random, 12);
    item.tags = {words(random, 1)};
    item.passwordHistory = {words(random, 3)};
    item.extra = {Field {QUuid::createUuid(), words(random, 1), words(random, 2), false, std::nullopt}};
    if (i % 10 == 0) {
        item.attachments = {Attachment {QUuid::createUuid(), QStringLiteral("scan.pdf"), 123456}};
    }
    return item;
}

// `count` typical items spread in turn over these vaults.
inline QList<Item> makeItems(const QList<VaultInfo>& vaults, int count = kItemCount)
{
    std::mt19937 random(2026);
    QList<Item> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        Item item = makeItem(random, i);
        item.vaultID = vaultKey(vaults[i % vaults.size()]);
        result.append(item);
    }
    return result;
}

// Makes vaults of these names in the store's cloud and saves `count` typical items spread in turn
// over them, as another machine of the household would have: the store reads them at its next
// synchronisation.
inline QCoro::Task<> fillCloud(Vault& vault, CloudDatabase& database, Clock& clock, QStringList names, int count)
{
    QList<VaultInfo> vaults;
    for (const QString& name : std::as_const(names)) {
        auto creating = vault.cloud().createVault(name);
        vaults.append(co_await creating);
    }
    std::vector<CloudRecord> records;
    for (const Item& item : makeItems(vaults, count)) {
        const VaultInfo& into = *std::find_if(
            vaults.begin(), vaults.end(), [&](const VaultInfo& info) { return vaultKey(info) == item.vaultID; });
        records.push_back(itemRecord(item, cloudZoneID(into.zoneID)));
        if (records.size() == 500) {
            auto saving = saveRecords(std::exchange(records, {}), database, clock);
            co_await saving;
        }
    }
    auto saving = saveRecords(std::move(records), database, clock);
    co_await saving;
}

class NoOwnerAuth final : public DeviceOwnerAuth
{
public:
    bool canEvaluate() const override { return false; }
    QCoro::Task<Result> evaluate(QString) override { co_return Result::failure; }
};

// Real settings files, keychains and folders in one folder, for a store to run over; another
// process given the same folder sees the same store.
struct LayersAt
{
    explicit LayersAt(const QString& folder)
        : root(folder)
    { }

    QDir root;
    SystemClock clock;
    SqliteSettingsStore standardDefaults {root.filePath(QStringLiteral("defaults.sqlite"))};
    SqliteSettingsStore sharedDefaults {root.filePath(QStringLiteral("shared-defaults.sqlite"))};
    FileKeychain keychain = FileKeychain::inFolder(root.filePath(QStringLiteral("keychain/app")));
    FileKeychain sharedKeychain = FileKeychain::inFolder(root.filePath(QStringLiteral("keychain/group")));
    GroupFolder groupFolder {root.filePath(QStringLiteral("group"))};
    AppFolders appFolders {root.filePath(QStringLiteral("QLT Pass")), root.filePath(QStringLiteral("data")),
        root.filePath(QStringLiteral("config"))};
    NoOwnerAuth auth;

    Platform platform()
    {
        return Platform {
            clock, standardDefaults, sharedDefaults, keychain, sharedKeychain, groupFolder, appFolders, auth};
    }
};

// The account "bench" of the stand-in cloud file in the layers' folder.
inline std::unique_ptr<CloudLocalContainer> cloudAt(LayersAt& layers)
{
    return std::make_unique<CloudLocalContainer>(layers.root.filePath(QStringLiteral("cloud.sqlite")),
        QStringLiteral("bench"), layers.keychain, nullptr, layers.root.filePath(QStringLiteral("cloud-cache")));
}

// Turns the event loop until the store's synchronisation has ended.
inline void waitForSync(const Vault& vault)
{
    while (vault.syncing()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

struct TempFolder
{
    QTemporaryDir dir;
};

// The same layers in a temporary folder, removed with them.
struct TempLayers : TempFolder, LayersAt
{
    TempLayers()
        : LayersAt(dir.path())
    { }
};

// Writes the sealed cache of these vaults and makeItems(vaults, count) where the store reads it, then
// unlocks the store over it. The vaults only reach a store through a cache or a synchronisation.
inline void unlockOverCache(Vault& vault, const QList<VaultInfo>& vaults, int count = kItemCount)
{
    Cache cache;
    for (const VaultInfo& v : vaults) {
        cache.vaults.append({v.name, v.zoneID.zoneName, v.zoneID.ownerName, v.shared});
    }
    cache.items = makeItems(vaults, count);
    const auto box = Crypto::sealGcm(vault.cache().key().value(), Json::dump(cache.toJson()));
    PrivateFiles::writeAtomically(vault.cache().url(), box.value());
    vault.didUnlock();
}

// A store over real layers in a temporary folder, unlocked over a cache of 10,000 items, half of
// them this person's (so AutoFill publishes 5,000 entries at every save).
struct UnlockedStore : TempLayers
{
    std::unique_ptr<Vault> vault;

    UnlockedStore()
    {
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
        vault = std::make_unique<Vault>(platform());
        unlockOverCache(*vault,
            {{QStringLiteral("가람"), {QStringLiteral("vault-1"), QStringLiteral("o")}},
                {QStringLiteral("나래"), {QStringLiteral("vault-2"), QStringLiteral("o")}}});
    }
};

} // namespace bench
