// Cost of the security report over 10,000 items: the weak and reused lists that the sidebar counts
// and the security filters show, computed once after every change of the items.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace bench;

// Mostly logins; one password in five is shared with another item, the rest are distinct, of
// every strength.
QList<Item> makeItems()
{
    std::mt19937 random(2026);
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> shape(0, 3);
    QList<Item> result;
    for (int i = 0; i < kItemCount; ++i) {
        Item item(QStringLiteral("site %1").arg(i));
        item.kind = i % 10 == 0 ? ItemKind::card : ItemKind::login;
        item.username = QStringLiteral("user%1@mail.test").arg(i);
        const QString word = QString::fromUtf8(kWords[pick(random)]);
        switch (i % 5 == 0 ? -1 : shape(random)) {
        case -1:
            item.password = QStringLiteral("shared-%1-%2").arg(word).arg(i % 400);
            break;
        case 0:
            item.password = word + QString::number(i);
            break;
        case 1:
            item.password = word.toUpper() + QStringLiteral("-") + QString::number(i) + QStringLiteral("-Kites!");
            break;
        case 2:
            item.password = QStringLiteral("%1 %2 %3 %4").arg(word).arg(i).arg(word).arg(i * 7);
            break;
        default:
            item.password = QString::number(i * 7919);
            break;
        }
        item.archived = i % 97 == 0;
        item.trashed = i % 89 == 0;
        result.append(item);
    }
    return result;
}

struct Fixture : TempLayers
{
    Vault vault {platform()};
    QList<Item> items = makeItems();
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The first request after a change: the report is computed from scratch.
void BM_SecurityReport(benchmark::State& state)
{
    Fixture& f = fixture();
    qsizetype weak = 0;
    qsizetype reused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.vault.setItems(f.items); // drops the cached report
        state.ResumeTiming();
        const auto report = f.vault.securityReport();
        weak = report.first.size();
        reused = report.second.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["passwordItems"] = double(f.vault.passwordItems().size());
    state.counters["weak"] = double(weak);
    state.counters["reused"] = double(reused);
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_SecurityReport)->Unit(benchmark::kMillisecond);

// Every later view of the same items reads the cached report.
void BM_SecurityReportCached(benchmark::State& state)
{
    Fixture& f = fixture();
    f.vault.setItems(f.items);
    f.vault.securityReport();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.vault.securityReport());
    }
}
BENCHMARK(BM_SecurityReportCached)->Unit(benchmark::kMicrosecond);

} // namespace
