// What a user waits for after pressing 완료: saving one item in a store of 10,000 items. The
// save returns once memory, the sealed cache and the AutoFill files are up to date; the upload
// runs afterwards (here it fails at once: the store has no cloud account).
#include "core/Vault.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/DeviceOwnerAuth.h"
#include "platform/FileKeychain.h"
#include "platform/GroupFolder.h"
#include "platform/PrivateFiles.h"
#include "platform/SqliteSettingsStore.h"

#include <QCoreApplication>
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

// A store over real layers in a temporary folder, unlocked over a cache of 10,000 items, half of
// them this person's (so AutoFill publishes 5,000 entries at every save).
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
    std::unique_ptr<Vault> vault;

    Fixture()
    {
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
        vault = std::make_unique<Vault>(Platform {
            clock, standardDefaults, sharedDefaults, keychain, sharedKeychain, groupFolder, appFolders, auth});
        const QList<VaultInfo> vaults = {{QStringLiteral("가람"), {QStringLiteral("vault-1"), QStringLiteral("o")}},
            {QStringLiteral("나래"), {QStringLiteral("vault-2"), QStringLiteral("o")}}};
        Vault::Cache cache;
        for (const VaultInfo& v : vaults) {
            cache.vaults.append({v.name, v.zoneID.zoneName, v.zoneID.ownerName, v.shared});
        }
        cache.items = makeItems(vaults);
        const auto box = Crypto::sealGcm(vault->cacheKey().value(), Json::dump(cache.toJson()));
        PrivateFiles::writeAtomically(vault->cacheURL(), box.value());
        vault->didUnlock();
    }
};

void BM_SaveOneItem(benchmark::State& state)
{
    Fixture f;
    if (f.vault->items().size() != kItemCount) {
        state.SkipWithError("the cache did not open");
        return;
    }
    Item edited = f.vault->items().at(kItemCount / 2);
    int round = 0;
    for (auto _ : state) {
        edited.password = QStringLiteral("new password %1").arg(++round);
        f.vault->save(edited);
        // Let the ended upload and identity tasks finish outside the timed part.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveOneItem)->Unit(benchmark::kMillisecond);

// The AutoFill part of every save on its own: 5,000 entries rebuilt, sealed and written.
void BM_PublishAutofill(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        f.vault->publishAutofill();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishAutofill)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
