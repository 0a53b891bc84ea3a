// A new process that does what the window does at a launch, over a store made beforehand in a
// folder: opens the sealed cache, fills the item list, answers the first keystroke, and leaves as
// the application leaves. Prints, at each step, the monotonic clock, its own page faults and peak
// memory so far, and the CPU time of its main thread, for the benchmark that started it:
//   <step> <ns> <minor faults> <major faults> <peak KiB> <main thread CPU ns> <rows listed> <process CPU ns>
// where the steps are: app (the application object made), open (the cache opened: unlocked),
// list (the list filled) and key (the first keystroke's rows listed).
#include "../BenchSupport.h"
#include "Milestone.h"
#include "browse/ItemColumnModel.h"
#include "core/queries/ItemQueries.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

// store_probe FOLDER QUERY
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_probe FOLDER QUERY\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    milestone("app");
    const QString query = QString::fromUtf8(argv[2]);
    {
        bench::LayersAt layers(QString::fromLocal8Bit(argv[1]));
        Vault vault(layers.platform());
        ItemColumnModel model(vault);
        vault.didUnlock();
        milestone("open");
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
