// A new process that does what the window does at a launch, over a store made beforehand in a
// folder: opens the sealed cache, fills the item list, answers the first keystroke, and leaves as
// the application leaves. Prints, at each step, the monotonic clock, its own page faults and peak
// memory so far, and the CPU time of its main thread, for the benchmark that started it:
//   <step> <ns> <minor faults> <major faults> <peak KiB> <main thread CPU ns> <rows listed> <process CPU ns>
// where the steps are: app (the application object made), open (the cache opened: unlocked),
// synced (with "sync": the synchronisation that starts at the open ended, over the stand-in cloud
// file in the folder), list (the list filled) and key (the first keystroke's rows listed).
#include "../BenchSupport.h"
#include "Milestone.h"
#include "browse/ItemColumnModel.h"
#include "core/queries/ItemQueries.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

// store_probe FOLDER QUERY [sync]
int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "sync") == 0)) {
        std::fprintf(stderr, "usage: store_probe FOLDER QUERY [sync]\n");
        return 2;
    }
    const bool sync = argc == 4;
    QCoreApplication app(argc, argv);
    milestone("app");
    const QString query = QString::fromUtf8(argv[2]);
    {
        bench::LayersAt layers(QString::fromLocal8Bit(argv[1]));
        const auto cloud = sync ? bench::cloudAt(layers) : nullptr;
        const auto made = std::make_unique<Vault>(layers.platform(), cloud.get());
        Vault& vault = *made;
        ItemColumnModel model(vault);
        vault.didUnlock();
        milestone("open");
        if (sync) {
            bench::waitForSync(vault);
            milestone("synced");
        }
        model.setRows(vault.queries().filteredRows(SidebarFilter(), QString()));
        milestone("list");
        const ItemRows found = vault.queries().filteredRows(SidebarFilter(), query);
        model.setRows(found);
        milestone("key", found.size());
        // Leaves as the application does: its event loop ends (the store hears that the process
        // quits), its own parts are torn down, then out without Qt's teardown.
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
    }
    std::fflush(nullptr);
    ::_exit(0);
}
