// A new process that does what the window does at a launch, over a store made beforehand in a
// folder: opens the sealed cache, fills the item list, answers the first keystroke, and leaves as
// the application leaves. Prints, at each step, the monotonic clock and its own page faults and
// peak memory so far, for the benchmark that started it:
//   list <ns> <minor faults> <major faults> <peak KiB>
//   key <ns> <minor faults> <major faults> <peak KiB> <rows>
#include "../BenchSupport.h"
#include "mainwindow/ItemColumnModel.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void milestone(const char* name, long long rows = -1)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %lld %ld %ld %ld", name, static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
        usage.ru_minflt, usage.ru_majflt, usage.ru_maxrss);
    if (rows >= 0) {
        std::printf(" %lld", rows);
    }
    std::printf("\n");
}

} // namespace

// store_probe FOLDER QUERY
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_probe FOLDER QUERY\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString query = QString::fromUtf8(argv[2]);
    {
        bench::LayersAt layers(QString::fromLocal8Bit(argv[1]));
        Vault vault(layers.platform());
        ItemColumnModel model(vault);
        vault.didUnlock();
        model.setItems(vault.filteredItems(SidebarFilter(), QString()));
        milestone("list");
        const QList<Item> found = vault.filteredItems(SidebarFilter(), query);
        model.setItems(found);
        milestone("key", found.size());
        // Leaves as the application does: its own parts torn down, then out without Qt's teardown.
    }
    std::fflush(nullptr);
    ::_exit(0);
}
