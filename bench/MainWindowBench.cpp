// Opening the main window on an unlocked store of 10,000 items: the frame, the sidebar and the list
// built, laid out and painted once, as when the window comes up after an unlock.
#include "BenchSupport.h"
#include "mainwindow/ItemServices.h"
#include "mainwindow/MainView.h"
#include "mainwindow/NavMemory.h"
#include "shared/SharedDefaults.h"

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

namespace {

using namespace bench;

struct Fixture : TempLayers
{
    Fixture()
    {
        SharedDefaults::registerSharedDefaults(sharedDefaults);
        // The breach check asks the network; it is not part of opening the window.
        sharedDefaults.setValue(SharedDefaults::Keys::breachCheck, false);
        unlockOverCache(vault,
            {{QStringLiteral("가람"), {QStringLiteral("vault-a"), QStringLiteral("__defaultOwner__")}},
                {QStringLiteral("나래"), {QStringLiteral("vault-b"), QStringLiteral("__defaultOwner__")}},
                {QStringLiteral("공용"), {QStringLiteral("vault-c"), QStringLiteral("__defaultOwner__")}}});
        vault.setMe(QStringLiteral("가람"));
    }

    Vault vault {platform()};
    ItemServices items {vault};
    NavMemory nav {standardDefaults, clock};
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The window as it first opens: no filter chosen, so the home page beside the sidebar (range 0);
// or with "전체" remembered, so the list of all 10,000 items (range 1).
void BM_OpenMainWindow(benchmark::State& state)
{
    Fixture& f = fixture();
    f.nav.setFilter(state.range(0) ? std::optional(SidebarFilter(SidebarFilter::Case::all)) : std::nullopt);
    for (auto _ : state) {
        MainView view(f.items.context(), f.nav);
        view.resize(1180, 760);
        view.show();
        QPixmap picture = view.grab();
        benchmark::DoNotOptimize(picture);
    }
    state.counters["items"] = double(f.vault.items().size());
}
BENCHMARK(BM_OpenMainWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
