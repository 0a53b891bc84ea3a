// Cost of one full synchronisation: every record of 10,000 items in 5 vault zones read back from
// the local cloud stand-in, decoded and published (cache written and AutoFill republished).
#include "core/CloudRecords.h"
#include "core/Vault.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/CloudLocalContainer.h"
#include "platform/DeviceOwnerAuth.h"
#include "platform/FileKeychain.h"
#include "platform/GroupFolder.h"
#include "platform/SqliteSettingsStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int kItemCount = 10'000;
constexpr int kZoneCount = 5;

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

Item makeItem(std::mt19937& random, int i)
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

class NoOwnerAuth final : public DeviceOwnerAuth
{
public:
    bool canEvaluate() const override { return false; }
    QCoro::Task<Result> evaluate(QString) override { co_return Result::failure; }
};

// A store over real layers in a temporary folder and a stand-in file holding 5 vaults of 2,000
// items each, unlocked.
struct Fixture
{
    QTemporaryDir dir;
    SystemClock clock;
    SqliteSettingsStore standardDefaults {(QDir().mkpath(dir.path()), dir.filePath(QStringLiteral("defaults.sqlite")))};
    SqliteSettingsStore sharedDefaults {dir.filePath(QStringLiteral("shared-defaults.sqlite"))};
    FileKeychain keychain = FileKeychain::inFolder(dir.filePath(QStringLiteral("keychain/app")));
    FileKeychain sharedKeychain = FileKeychain::inFolder(dir.filePath(QStringLiteral("keychain/group")));
    GroupFolder groupFolder {dir.filePath(QStringLiteral("group"))};
    AppFolders appFolders {dir.filePath(QStringLiteral("QLT Pass")), dir.filePath(QStringLiteral("data")),
        dir.filePath(QStringLiteral("config"))};
    NoOwnerAuth auth;
    CloudLocalContainer cloud {dir.filePath(QStringLiteral("cloud.sqlite")), QStringLiteral("bench"), keychain, nullptr,
        dir.filePath(QStringLiteral("cloud-cache"))};
    Vault vault {
        Platform {clock, standardDefaults, sharedDefaults, keychain, sharedKeychain, groupFolder, appFolders, auth},
        cloud};

    Fixture()
    {
        QCoro::waitFor(fill());
        vault.didUnlock();
        while (vault.syncing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    QCoro::Task<> fill()
    {
        std::mt19937 random(2026);
        const QStringList names {QStringLiteral("가람"), QStringLiteral("나래"), QStringLiteral("다온"),
            QStringLiteral("라온"), householdVaultName()};
        for (int zone = 0; zone < kZoneCount; ++zone) {
            auto creating = vault.createVault(names[zone]);
            const VaultInfo made = co_await creating;
            std::vector<CloudRecord> records;
            for (int i = zone; i < kItemCount; i += kZoneCount) {
                records.push_back(itemRecord(makeItem(random, i), cloudZoneID(made.zoneID)));
                if (records.size() == 500) {
                    auto saving = saveRecords(std::exchange(records, {}), cloud.privateCloudDatabase(), clock);
                    co_await saving;
                }
            }
            auto saving = saveRecords(std::move(records), cloud.privateCloudDatabase(), clock);
            co_await saving;
        }
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_FullSync(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QCoro::waitFor(f.vault.sync());
    }
    if (f.vault.items().size() != kItemCount || f.vault.vaults().size() != kZoneCount || f.vault.syncError()) {
        state.SkipWithError("the synchronisation did not read every item");
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_FullSync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
