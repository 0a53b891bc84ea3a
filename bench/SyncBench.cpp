// Cost of one full synchronisation: every record of 10,000 items in 5 vault zones read back from
// the local cloud stand-in, decoded and published (cache written and AutoFill republished).
#include "BenchSupport.h"
#include "core/sync/CloudRecords.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr int kZoneCount = 5;

// A store over real layers in a temporary folder and a stand-in file holding 5 vaults of 2,000
// items each, unlocked.
struct Fixture : TempLayers
{
    std::unique_ptr<CloudLocalContainer> cloud = cloudAt(*this);
    Vault vault {platform(), cloud.get()};

    Fixture()
    {
        auto filling = fillCloud(vault, cloud->privateCloudDatabase(), clock,
            {QStringLiteral("가람"), QStringLiteral("나래"), QStringLiteral("다온"), QStringLiteral("라온"),
                householdVaultName()},
            kItemCount);
        QCoro::waitFor(filling);
        vault.didUnlock();
        waitForSync(vault);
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
