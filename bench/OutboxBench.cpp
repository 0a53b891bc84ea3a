// What a user waits for after pressing 완료 while the cloud is away: one save with 0, 100 or 1,000
// changes already waiting in the outbox. The save writes its change to the outbox (one record,
// flushed) before it returns; the cache and AutoFill follow on their writer threads, untimed. The
// store has no cloud account, so every change stays waiting. Beside it, the disk's own flush of
// a record of the same size appended in the same folder.
#include "BenchSupport.h"
#include "core/sync/Outbox.h"
#include "core/sync/VaultOutbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace bench;

using Fixture = UnlockedStore;

// Times one save of an item with no change waiting yet; `state.range(0)` changes wait before the first.
void BM_SaveWithChangesWaiting(benchmark::State& state)
{
    Fixture f;
    const auto waiting = int(state.range(0));
    if (f.vault->items().size() != kItemCount || kItemCount < waiting + 5'000) {
        state.SkipWithError("the cache did not open");
        return;
    }
    const QList<Item> items = f.vault->items();
    for (int i = 0; i < waiting; ++i) {
        Item item = items.at(i);
        item.notes += QStringLiteral(" 고침");
        f.vault->save(item);
    }
    f.vault->waitForWrites();
    QCoreApplication::processEvents();
    if (f.vault->pendingChanges() != waiting) {
        state.SkipWithError("the changes do not wait");
        return;
    }
    int next = waiting;
    for (auto _ : state) {
        Item item = items.at(next++ % kItemCount);
        item.password = QStringLiteral("new password %1").arg(next);
        f.vault->save(item);
        state.PauseTiming();
        f.vault->waitForWrites();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["waiting_after"] = double(f.vault->pendingChanges());
    state.counters["outbox_bytes"] = double(QFileInfo(f.vault->outbox().path()).size());
}
BENCHMARK(BM_SaveWithChangesWaiting)
    ->Arg(0)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(400);

// The disk alone: a record of the size one save appends, appended to a file in the store's folder
// and flushed (write + fdatasync), as the save does.
void BM_ReferenceAppendAndFlush(benchmark::State& state)
{
    Fixture f;
    Item item = f.vault->items().at(7);
    item.password = QStringLiteral("new password");
    f.vault->save(item);
    const qint64 record = QFileInfo(f.vault->outbox().path()).size() - 8;
    const QString path = f.vault->outbox().path() + QStringLiteral(".reference");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || record <= 0) {
        state.SkipWithError("no file to append to");
        return;
    }
    const QByteArray bytes(record, 'r');
    for (auto _ : state) {
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fdatasync(fd) != 0) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    ::close(fd);
    state.counters["record_bytes"] = double(record);
}
BENCHMARK(BM_ReferenceAppendAndFlush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(400);

} // namespace
