// A new process that shows the main window's content over a store made beforehand in a folder, as
// after a launch, and types into its search field: the first keystroke, then a second one, each
// timed until the item list has painted. The search field's 150 ms wait runs on a clock that
// returns at once, so what is timed is the work after the wait, not the wait; what the event loop
// would do during the wait (layouts still settling) is done before a step starts. Beside them, in
// the same process: the bare repaint of the unchanged list, and a plain QListView over a
// QStandardItemModel of the same rows shown and painted. Prints, at each step:
//   <step> <ns> <minor faults> <major faults> <peak KiB> <main thread CPU ns> <rows listed>
// with the steps app, open (store unlocked), synced (with "sync": the synchronisation that starts at
// the open ended, over the stand-in cloud file in the folder), shown (the window's first paint, settled), key1 and
// key2 (each keystroke's list painted), repaint (the list painted again, unchanged) and plain (the
// plain list of key2's rows painted). The step before each is its start: key1 starts at "shown",
// key2 at "key2start", repaint at "repaintstart", plain at "plainstart".
#include "../BenchSupport.h"
#include "Milestone.h"
#include "browse/ItemColumn.h"
#include "browse/ItemColumnModel.h"
#include "browse/WideBody.h"
#include "mainwindow/ItemServices.h"
#include "mainwindow/MainView.h"
#include "mainwindow/NavMemory.h"
#include "search/SearchField.h"
#include "shared/SharedDefaults.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QStandardItemModel>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// The search field's wait, skipped: every sleep has passed at once.
class PassedClock final : public Clock
{
public:
    Date now() const override { return Date::now(); }
    QCoro::Task<> sleep(std::chrono::milliseconds) override { co_return; }
    QCoro::Task<bool> sleepUnlessStopped(std::chrono::milliseconds, std::stop_token stop) override
    {
        co_return !stop.stop_requested();
    }
};

// Sees the paint events of one widget.
class PaintWatch final : public QObject
{
public:
    explicit PaintWatch(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }

    // Runs the event loop until the widget has painted since the last call.
    void waitForPaint()
    {
        while (!m_painted) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        m_painted = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            m_painted = true;
        }
        return false;
    }

private:
    QWidget* m_widget;
    bool m_painted = false;
};

// Lets the event loop finish what it has waiting (layouts still settling after the window showed or
// after the last keystroke, posted events) before a step starts. A person's keystroke meets these
// done: the search field's 150 ms wait, which this probe skips, runs them. So each step counts its
// own work only.
void settle()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 100 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) { }
}

// One keystroke into the field, run until the list painted; a function of its own so a profiler
// can cut its run at each (valgrind --tool=callgrind --dump-before='*UntilPainted*').
void __attribute__((noinline)) typeUntilPainted(QWidget* field, char letter, PaintWatch& list)
{
    const Qt::Key key = Qt::Key(Qt::Key_A + (letter - 'a'));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QLatin1Char(letter)));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QLatin1Char(letter)));
    QApplication::sendEvent(field, &release);
    list.waitForPaint();
}

// The list painted again, unchanged: the floor of any keystroke's repaint.
void __attribute__((noinline)) repaintUntilPainted(QWidget* viewport, PaintWatch& list)
{
    viewport->update();
    list.waitForPaint();
}

} // namespace

// window_probe FOLDER LETTERS [list] [sync]: LETTERS are the two keystrokes ("ri"); "list" starts on
// the list of every item (an item's selection remembered) instead of the home page; "sync" opens
// the store over the folder's stand-in cloud, and the window shows once its first synchronisation ended.
int main(int argc, char** argv)
{
    bool startOnList = false;
    bool sync = false;
    for (int i = 3; i < argc; ++i) {
        startOnList = startOnList || std::strcmp(argv[i], "list") == 0;
        sync = sync || std::strcmp(argv[i], "sync") == 0;
    }
    if (argc < 3 || std::strlen(argv[2]) != 2 || argc - 3 != int(startOnList) + int(sync)) {
        std::fprintf(stderr, "usage: window_probe FOLDER LETTERS [list] [sync]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    milestone("app");
    const char* letters = argv[2];
    {
        bench::LayersAt layers(QString::fromLocal8Bit(argv[1]));
        SharedDefaults::registerSharedDefaults(layers.sharedDefaults);
        // The breach check asks the network; it is no part of typing.
        layers.sharedDefaults.setValue(SharedDefaults::Keys::breachCheck, false);
        const auto cloud = sync ? bench::cloudAt(layers) : nullptr;
        const auto made = std::make_unique<Vault>(layers.platform(), cloud.get());
        Vault& vault = *made;
        ItemServices services(vault);
        PassedClock passed;
        const ItemViewContext real = services.context();
        const ItemViewContext context {real.vault, real.clipboard, passed, real.sharedDefaults, real.standardDefaults,
            real.preview, real.pictures, real.icons, {}, {}, {}};
        NavMemory nav(layers.standardDefaults, layers.clock);
        vault.didUnlock();
        milestone("open");
        if (sync) {
            bench::waitForSync(vault);
            milestone("synced");
        }
        nav.setFilter(std::nullopt);
        nav.setSelection(
            startOnList && !vault.items().isEmpty() ? QSet<QUuid> {vault.items().first().id} : QSet<QUuid>());

        MainView view(context, nav);
        view.resize(1180, 760);
        PaintWatch windowPaint(&view);
        view.show();
        windowPaint.waitForPaint();
        QListView* list = view.body()->column().list();
        PaintWatch listPaint(list->viewport());
        view.searchField()->setFocus();
        settle();
        milestone("shown");

        typeUntilPainted(view.searchField(), letters[0], listPaint);
        milestone("key1", view.body()->column().model().rowCount());

        settle();
        milestone("key2start");
        typeUntilPainted(view.searchField(), letters[1], listPaint);
        milestone("key2", view.body()->column().model().rowCount());

        settle();
        milestone("repaintstart");
        repaintUntilPainted(list->viewport(), listPaint);
        milestone("repaint", view.body()->column().model().rowCount());

        // The reference: the same rows as plain texts in a plain list of the same size, shown and
        // painted in the list's place.
        QStandardItemModel plainModel;
        for (const Item& item : view.body()->column().model().items()) {
            auto* row = new QStandardItem(item.title);
            row->setToolTip(item.subtitle());
            plainModel.appendRow(row);
        }
        QListView plain(list->parentWidget());
        plain.setGeometry(list->geometry());
        plain.setUniformItemSizes(true);
        PaintWatch plainPaint(plain.viewport());
        milestone("plainstart");
        plain.setModel(&plainModel);
        plain.show();
        plainPaint.waitForPaint();
        milestone("plain", plainModel.rowCount());

        // Out without tearing anything down: only the figures above are wanted.
        std::fflush(nullptr);
        ::_exit(0);
    }
}
