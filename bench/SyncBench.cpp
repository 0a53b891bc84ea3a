// Cost of one full synchronisation: every record of 10,000 items in 5 vault zones read back from
// the local cloud stand-in, decoded and published (cache written and AutoFill republished).
#include "BenchSupport.h"
#include "cloud/local/CloudLocalContainer.h"
#include "core/sync/CloudRecords.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace bench;

constexpr int kZoneCount = 5;

// A store over real layers in a temporary folder and a stand-in file holding 5 vaults of 2,000
// items each, unlocked.
struct Fixture : TempLayers
{
    CloudLocalContainer cloud {dir.filePath(QStringLiteral("cloud.sqlite")), QStringLiteral("bench"), keychain, nullptr,
        dir.filePath(QStringLiteral("cloud-cache"))};
    Vault vault {platform(), cloud};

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
