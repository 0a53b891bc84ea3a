// Cost of the sealed local cache with 10,000 items: opening it (read, unseal, decode) at every
// unlock, and saving it (encode, seal, atomic write) after every change and synchronisation.
#include "BenchSupport.h"
#include "shared/items/ItemDom.h"

#include <QFile>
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
    state.counters["bytes"] = double(QFileInfo(f.vault.cache().url()).size());
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
// Wall time: the items are made on several threads.
BENCHMARK(BM_CacheOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The open as an unlock does it: after a lock, which freed the items and dropped the kept parser
// and buffers.
void BM_CacheOpenAfterLock(benchmark::State& state)
{
    Fixture& f = fixture();
    double faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.vault.lock();
        const double before = minorFaults();
        state.ResumeTiming();
        f.vault.loadCache();
        benchmark::DoNotOptimize(f.vault.items().size());
        state.PauseTiming();
        faults += minorFaults() - before;
        state.ResumeTiming();
    }
    state.counters["faults"] = faults / double(state.iterations());
    const bool opened = f.vault.items().size() == kItemCount;
    f.vault.lock();
    f.vault.didUnlock();
    if (!opened || f.vault.isLocked()) {
        state.SkipWithError("the cache did not open");
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_CacheOpenAfterLock)->Unit(benchmark::kMillisecond)->UseRealTime();

QByteArray readCache(Fixture& f)
{
    QFile file(f.vault.cache().url());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The floor an open is measured against: read and unseal the same file, and parse it with
// simdjson into its own document, with no item made.
void BM_CacheUnsealAndParseReference(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray key = f.vault.cache().key().value();
    simdjson::dom::parser parser;
    size_t elements = 0;
    for (auto _ : state) {
        const auto plain = Crypto::openGcm(key, readCache(f), qsizetype(simdjson::SIMDJSON_PADDING));
        simdjson::dom::element root;
        if (!plain || parser.parse(plain->constData(), size_t(plain->size()), false).get(root)) {
            state.SkipWithError("the cache did not parse");
            return;
        }
        elements = root["items"].get_array().size();
    }
    benchmark::DoNotOptimize(elements);
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_CacheUnsealAndParseReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// The open as it was: the whole document as an nlohmann tree, then the items from the tree.
void BM_CacheOpenTree(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray key = f.vault.cache().key().value();
    for (auto _ : state) {
        const auto plain = Crypto::openGcm(key, readCache(f));
        const auto cache = Cache::fromJson(*Json::parse(*plain));
        benchmark::DoNotOptimize(cache->items.size());
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_CacheOpenTree)->Unit(benchmark::kMillisecond);

void BM_CacheSave(benchmark::State& state)
{
    Fixture& f = fixture();
    const double faults = minorFaults();
    for (auto _ : state) {
        f.vault.saveCache();
    }
    state.counters["faults"] = (minorFaults() - faults) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_CacheSave)->Unit(benchmark::kMillisecond);

// The cache document alone, every item encoded afresh by the tree writer as before.
void BM_CacheEncodeTree(benchmark::State& state)
{
    Fixture& f = fixture();
    Cache cache;
    cache.items = f.vault.items();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::dump(cache.toJson()));
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_CacheEncodeTree)->Unit(benchmark::kMillisecond);

// The cache document with one item changed since the last write.
void BM_CacheEncodeOneChanged(benchmark::State& state)
{
    Fixture& f = fixture();
    QList<Item> items = f.vault.items();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        items[kItemCount / 2].notes = QStringLiteral("changed %1").arg(++round);
        f.vault.setItems(items);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.vault.cache().encode(f.vault.vaults(), f.vault.items()));
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_CacheEncodeOneChanged)->Unit(benchmark::kMillisecond);

} // namespace
