// What a user waits for after pressing 완료: saving one item in a store of 10,000 items. The
// save returns once memory is up to date; the sealed cache and the AutoFill files are written
// after it on the store's writer threads, and the upload runs afterwards (here it fails at once:
// the store has no cloud account).
#include "BenchSupport.h"
#include "core/queries/ItemQueries.h"
#include "platform/files/PrivateFiles.h"
#include "shared/browser/AutofillShared.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <memory>
#include <thread>

namespace {

using namespace bench;

// CPU time of every thread of the process so far, in milliseconds: the writers' work, which the
// disk's waits do not swell.
double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A user's saves are seconds apart: each one they wait for starts with the writers and the disk
// done with the one before (its old file freed, its journal written), not queued behind it.
void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

using Fixture = UnlockedStore;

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
        // The queued writes and the ended upload and identity tasks finish outside the timed part.
        state.PauseTiming();
        f.vault->waitForWrites();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
// Timed in wall time, as the caller waits; each round also waits, untimed, for its writes.
BENCHMARK(BM_SaveOneItem)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);

// The same save and then its durable part: the cache and AutoFill, each written by its writer thread.
// A save of the session before it (untimed) left the items' JSON kept, as in a store in use.
void BM_SaveOneItemDurable(benchmark::State& state)
{
    Fixture f;
    Item edited = f.vault->items().at(kItemCount / 2);
    int round = 0;
    f.vault->save(edited);
    f.vault->waitForWrites();
    QCoreApplication::processEvents();
    const double faults = minorFaults();
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuMs();
        edited.password = QStringLiteral("new password %1").arg(++round);
        f.vault->save(edited);
        f.vault->waitForWrites();
        state.PauseTiming();
        cpu += processCpuMs() - before;
        QCoreApplication::processEvents();
        settle();
        state.ResumeTiming();
    }
    state.counters["faults"] = (minorFaults() - faults) / double(state.iterations());
    state.counters["all_threads_cpu_ms"] = cpu / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveOneItemDurable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The disk's share of a durable save, beside it: the two files a save writes, at their sizes here,
// each written whole, flushed and renamed into place on a thread of its own at the same time, as
// the cache's and AutoFill's writers write them. The files they replace are freed after the timed
// part, as the save's writers free them.
void BM_ReferenceDurableWrites(benchmark::State& state)
{
    Fixture f;
    f.vault->save(f.vault->items().at(kItemCount / 2));
    f.vault->waitForWrites();
    const QString cachePath = f.vault->cache().url();
    const QString fillPath = AutofillShared::containerFileURL(f.groupFolder, AutofillShared::kEntriesFileName).value();
    const QByteArray cacheBytes(QFileInfo(cachePath).size(), 'c');
    const QByteArray fillBytes(QFileInfo(fillPath).size(), 'f');
    if (cacheBytes.isEmpty() || fillBytes.isEmpty()) {
        state.SkipWithError("the save wrote no files");
        return;
    }
    const auto writeWhole = [](const QString& path, const QByteArray& bytes, UniqueFd& replaced) {
        PrivateFiles::writeAtomicallyWhileMade(
            path, [&](const PrivateFiles::PartWriter& write) { return write(bytes); }, &replaced);
    };
    for (auto _ : state) {
        UniqueFd oldFill;
        UniqueFd oldCache;
        std::thread fill([&] { writeWhole(fillPath, fillBytes, oldFill); });
        writeWhole(cachePath, cacheBytes, oldCache);
        fill.join();
        state.PauseTiming();
        oldFill.reset();
        oldCache.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["cache_bytes"] = double(cacheBytes.size());
    state.counters["autofill_bytes"] = double(fillBytes.size());
}
BENCHMARK(BM_ReferenceDurableWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first save after an unlock: no item's JSON is kept yet, so every item is encoded.
void BM_FirstSaveAfterUnlockDurable(benchmark::State& state)
{
    Fixture f;
    Item edited = f.vault->items().at(kItemCount / 2);
    int round = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.vault->lock();
        f.vault->didUnlock();
        // The open's folding on the decoder's workers ends here, as it does long before a user saves.
        benchmark::DoNotOptimize(f.vault->queries().searchRanks(QStringLiteral("can")));
        QCoreApplication::processEvents();
        edited.password = QStringLiteral("new password %1").arg(++round);
        const double before = processCpuMs();
        state.ResumeTiming();
        f.vault->save(edited);
        f.vault->waitForWrites();
        state.PauseTiming();
        cpu += processCpuMs() - before;
        state.ResumeTiming();
    }
    state.counters["all_threads_cpu_ms"] = cpu / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstSaveAfterUnlockDurable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first search after a save changed one item's title: the search memos of that item made
// again, not all. The save and its writes are outside the timing.
void BM_FirstSearchAfterEdit(benchmark::State& state)
{
    Fixture f;
    const QString query = QStringLiteral("can");
    benchmark::DoNotOptimize(f.vault->queries().searchRanks(query));
    Item edited = f.vault->items().at(kItemCount / 2);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edited.title = QStringLiteral("candle %1").arg(++round);
        f.vault->save(edited);
        f.vault->waitForWrites();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.vault->queries().searchRanks(query));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstSearchAfterEdit)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_PublishAutofill)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
