// Cost of one keystroke in the main window's search: the store's filtered and sorted items for the
// query, then the list model's reset with them.
#include "BenchSupport.h"
#include "browse/ItemColumnModel.h"
#include "core/queries/ItemQueries.h"

#include <benchmark/benchmark.h>

namespace {

struct Browsing
{
    bench::TempLayers layers;
    Vault vault {layers.platform()};
    QList<VaultInfo> vaults {{QStringLiteral("가람"), {QStringLiteral("garam"), QStringLiteral("__defaultOwner__")}},
        {QStringLiteral("나래"), {QStringLiteral("narae"), QStringLiteral("__defaultOwner__")}},
        {QStringLiteral("공용"), {QStringLiteral("household"), QStringLiteral("__defaultOwner__")}}};
    ItemColumnModel model {vault};

    Browsing() { bench::unlockOverCache(vault, vaults); }
};

Browsing& browsing()
{
    static Browsing instance;
    return instance;
}

// Typing on: each iteration is the next keystroke of a query, as the list sees it.
void keystroke(benchmark::State& state, const QStringList& typed, const SidebarFilter& filter)
{
    Browsing& b = browsing();
    b.vault.queries().filteredRows(filter, typed.first()); // folded texts and title order made once per store change
    qsizetype next = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        const ItemRows items = b.vault.queries().filteredRows(filter, typed.at(next));
        b.model.setRows(items);
        rows = items.size();
        next = (next + 1) % typed.size();
    }
    state.counters["rows"] = double(rows);
}

void BM_KeystrokeAll(benchmark::State& state)
{
    keystroke(state, {QStringLiteral("r"), QStringLiteral("ri"), QStringLiteral("riv"), QStringLiteral("rive")},
        SidebarFilter());
}
BENCHMARK(BM_KeystrokeAll)->Unit(benchmark::kMillisecond);

void BM_KeystrokeHangul(benchmark::State& state)
{
    keystroke(state, {QStringLiteral("은"), QStringLiteral("은행")}, SidebarFilter());
}
BENCHMARK(BM_KeystrokeHangul)->Unit(benchmark::kMillisecond);

// A blank query lists every item: the sort then sees all 10,000.
void BM_BlankQueryAll(benchmark::State& state)
{
    keystroke(state, {QStringLiteral(" ")}, SidebarFilter());
}
BENCHMARK(BM_BlankQueryAll)->Unit(benchmark::kMillisecond);

void BM_KeystrokeOneKind(benchmark::State& state)
{
    keystroke(state, {QStringLiteral("s"), QStringLiteral("st")}, SidebarFilter::ofKind(ItemKind::login));
}
BENCHMARK(BM_KeystrokeOneKind)->Unit(benchmark::kMillisecond);

// After a store change the folded texts and the title order are made again once.
void BM_FirstQueryAfterStoreChange(benchmark::State& state)
{
    Browsing& b = browsing();
    const QList<Item> items = b.vault.items();
    for (auto _ : state) {
        state.PauseTiming();
        b.vault.setItems(items);
        state.ResumeTiming();
        b.model.setRows(b.vault.queries().filteredRows(SidebarFilter(), QStringLiteral("riv")));
    }
}
BENCHMARK(BM_FirstQueryAfterStoreChange)->Unit(benchmark::kMillisecond);

} // namespace
