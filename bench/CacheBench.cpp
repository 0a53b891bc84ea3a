// Cost of the sealed local cache with 10,000 items: opening it (read, unseal, decode) at every
// unlock, and saving it (encode, seal, atomic write) after every change and synchronisation.
#include "BenchSupport.h"

#include <QFileInfo>
#include <benchmark/benchmark.h>

namespace {

using namespace bench;

// A store over real layers in a temporary folder, unlocked, holding a cache of 10,000 items.
struct Fixture : TempLayers
{
    Vault vault {platform()};

    Fixture()
    {
        unlockOverCache(vault,
            {{QStringLiteral("가람"), {QStringLiteral("vault-1"), QStringLiteral("o")}, false},
                {QStringLiteral("공용"), {QStringLiteral("vault-2"), QStringLiteral("o")}, false}});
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
