// Cost of the sealed local cache with 10,000 items: opening it (read, unseal, decode) at every
// unlock, and saving it (encode, seal, atomic write) after every change and synchronisation.
#include "core/Vault.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/DeviceOwnerAuth.h"
#include "platform/FileKeychain.h"
#include "platform/GroupFolder.h"
#include "platform/PrivateFiles.h"
#include "platform/SqliteSettingsStore.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int kItemCount = 10'000;

const char* const kWords[] = {"river", "stone", "은행", "maple", "ocean", "카드", "lemon", "piano", "candle", "forest",
    "silver", "rocket", "가족", "window", "pepper", "violet", "harbor"};

QString words(std::mt19937& random, int count)
{
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << QString::fromUtf8(kWords[pick(random)]);
    }
    return list.join(u' ');
}

QList<Item> makeItems(const QList<VaultInfo>& vaults)
{
    std::mt19937 random(2026);
    QList<Item> result;
    for (int i = 0; i < kItemCount; ++i) {
        Item item(words(random, 2));
        item.vaultID = vaultKey(vaults[i % vaults.size()]);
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
        result.append(item);
    }
    return result;
}

class NoOwnerAuth final : public DeviceOwnerAuth
{
public:
    bool canEvaluate() const override { return false; }
    QCoro::Task<Result> evaluate(QString) override { co_return Result::failure; }
};

// A store over real layers in a temporary folder, unlocked, holding a cache of 10,000 items.
struct Fixture
{
    QTemporaryDir dir;
    SystemClock clock;
    SqliteSettingsStore standardDefaults {dir.filePath(QStringLiteral("defaults.sqlite"))};
    SqliteSettingsStore sharedDefaults {dir.filePath(QStringLiteral("shared-defaults.sqlite"))};
    FileKeychain keychain = FileKeychain::inFolder(dir.filePath(QStringLiteral("keychain/app")));
    FileKeychain sharedKeychain = FileKeychain::inFolder(dir.filePath(QStringLiteral("keychain/group")));
    GroupFolder groupFolder {dir.filePath(QStringLiteral("group"))};
    AppFolders appFolders {dir.filePath(QStringLiteral("QLT Pass")), dir.filePath(QStringLiteral("data")),
        dir.filePath(QStringLiteral("config"))};
    NoOwnerAuth auth;
    Vault vault {
        Platform {clock, standardDefaults, sharedDefaults, keychain, sharedKeychain, groupFolder, appFolders, auth}};

    Fixture()
    {
        const QList<VaultInfo> vaults
            = {{QStringLiteral("가람"), {QStringLiteral("vault-1"), QStringLiteral("o")}, false},
                {QStringLiteral("공용"), {QStringLiteral("vault-2"), QStringLiteral("o")}, false}};
        // The vaults only reach a store through a cache or a synchronisation: write one, then open it.
        Vault::Cache cache;
        for (const VaultInfo& v : vaults) {
            cache.vaults.append({v.name, v.zoneID.zoneName, v.zoneID.ownerName, v.shared});
        }
        cache.items = makeItems(vaults);
        const auto box = Crypto::sealGcm(vault.cacheKey().value(), Json::dump(cache.toJson()));
        PrivateFiles::writeAtomically(vault.cacheURL(), box.value());
        vault.didUnlock();
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_CacheOpen(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.vault.loadCache();
        benchmark::DoNotOptimize(f.vault.items().size());
    }
    if (f.vault.items().size() != kItemCount || f.vault.vaults().size() != 2) {
        state.SkipWithError("the cache did not open");
    }
    state.counters["bytes"] = double(QFileInfo(f.vault.cacheURL()).size());
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_CacheOpen)->Unit(benchmark::kMillisecond);

void BM_CacheSave(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.vault.saveCache();
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_CacheSave)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
