// The fill side of the desktop tests, run as its own process on the test's X display and session
// bus: the quick-open controller over the real X11 and AT-SPI layers and a seeded store. It reports
// what happens on standard output, one line each.
//
//   qltpass-desktop-peer panel [--screenshot FILE] ITEM...   Alt+Space opens the panel: "shown <prompt>"
//   qltpass-desktop-peer type TEXT                           types TEXT into the window in front, then waits
//   qltpass-desktop-peer fill ITEM                           fills ITEM into the application in front
//   qltpass-desktop-peer scan TICKS ITEM...                  runs the fill-on-load scan until TICKS
//                                                           ticks after the window in front was handled
// ITEM is "title|username|password|binding".
#include "fill/QuickOpen.h"
#include "fill/QuickOpenPanel.h"
#include "items/Icons.h"
#include "platform/Clock.h"
#include "platform/desktop/AtspiAxTree.h"
#include "platform/desktop/X11DesktopSession.h"
#include "platform/desktop/XTestKeySynth.h"
#include "platform/desktop/XcbHotKey.h"
#include "support/SeededVault.h"
#include "support/clock/VirtualClock.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

Item itemOf(const QString& description)
{
    const QStringList parts = description.split(QLatin1Char('|'));
    Item item(parts.value(0));
    item.username = parts.value(1);
    item.password = parts.value(2);
    if (!parts.value(3).isEmpty()) {
        item.apps = {parts.value(3)};
    }
    item.vaultID = vaultKey(SeededVault::person(QStringLiteral("가람"), QStringLiteral("garam")));
    return item;
}

struct Peer
{
    explicit Peer(const QList<Item>& items, Clock& clock)
        : store({SeededVault::person(QStringLiteral("가람"), QStringLiteral("garam"))}, items)
        , quickOpen(
              QuickOpen::Layers {store.vault(), store.sharedDefaults(), clock, desktop, tree, keys},
              [](QuickOpen& controller) { return std::make_unique<QuickOpenPanel>(controller, nullptr); },
              [](const QString&) {}, QCoreApplication::applicationPid())
    {
        store.vault().setMe(QStringLiteral("가람"));
    }

    SeededVault store;
    X11DesktopSession desktop;
    AtspiAxTree tree;
    XTestKeySynth keys;
    QuickOpen quickOpen;
};

QList<Item> itemsFrom(const QStringList& descriptions)
{
    QList<Item> items;
    for (const QString& description : descriptions) {
        items.append(itemOf(description));
    }
    return items;
}

int panel(QStringList args)
{
    QString screenshot;
    if (args.value(0) == QLatin1String("--screenshot")) {
        screenshot = args.value(1);
        args = args.mid(2);
    }
    SystemClock clock;
    Peer peer(itemsFrom(args), clock);
    XcbHotKey hotKey;
    QObject::connect(&peer.quickOpen, &QuickOpen::quickOpenShown, [&] {
        QTimer::singleShot(0, [&] {
            auto* widget = dynamic_cast<QuickOpenPanel*>(peer.quickOpen.panel());
            say(QStringLiteral("shown ") + widget->searchField()->placeholderText());
            if (screenshot.isEmpty()) {
                return;
            }
            // Wait for the panel to be drawn on the screen before taking the picture.
            auto* poll = new QTimer(widget);
            poll->start(50);
            QObject::connect(poll, &QTimer::timeout, [widget, poll, screenshot] {
                if (!widget->windowHandle() || !widget->windowHandle()->isExposed()) {
                    return;
                }
                poll->stop();
                const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
                say(picture.save(screenshot) ? QStringLiteral("saved") : QStringLiteral("not saved"));
            });
        });
    });
    peer.quickOpen.registerHotKey(hotKey);
    say(QStringLiteral("ready"));
    return QApplication::exec();
}

int fill(const QStringList& args)
{
    SystemClock clock;
    Peer peer(itemsFrom(args), clock);
    const std::optional<DesktopApp> front = peer.desktop.frontApplication();
    if (!front) {
        say(QStringLiteral("no front application"));
        return 1;
    }
    say(QStringLiteral("front %1 %2").arg(front->identity).arg(front->pid));
    peer.quickOpen.setCapture(front, std::nullopt);
    QCoro::Task<> filling = peer.quickOpen.fill(peer.store.vault().myItems().first());
    QCoro::waitFor(std::move(filling));
    say(QStringLiteral("filled"));
    return 0;
}

// One fill-on-load look at the window in front, to its end (a fill it starts included).
QCoro::Task<> scanOnce(QuickOpen* quickOpen, bool* busy)
{
    QCoro::Task<> scanning = quickOpen->scanFrontWindow();
    co_await scanning;
    *busy = false;
}

int scan(const QStringList& args)
{
    const int after = args.value(0).toInt();
    VirtualClock clock;
    Peer peer(itemsFrom(args.mid(1)), clock);
    int examined = 0;
    int ticks = 0;
    QObject::connect(&peer.quickOpen, &QuickOpen::windowExamined, [&](qint64 key) {
        ++examined;
        // With the windows filled so far: a window examined after its fill was looked at again.
        say(QStringLiteral("examined %1 after %2 fills").arg(key).arg(peer.quickOpen.filledWindows().size()));
    });
    bool busy = false;
    QTimer timer;
    timer.start(200);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // A fill still typing must not be cut short by the end of the run.
        if (busy) {
            return;
        }
        // Counted from the look that found the form's fields, not from the first look: on a busy
        // desktop the form shows its fields to the accessibility bus late, and the looks before that
        // find nothing. A run that never gets there is ended by the test's deadline.
        if (examined > 0 && !peer.quickOpen.filledWindows().isEmpty() && ++ticks > after) {
            say(QStringLiteral("handled %1").arg(peer.quickOpen.filledWindows().size()));
            QCoreApplication::quit();
            return;
        }
        // Far enough apart that only the handled-window rule can keep a window from a second look.
        clock.advanceSeconds(5);
        busy = true;
        QCoro::Task<> tick = scanOnce(&peer.quickOpen, &busy);
        Q_UNUSED(tick)
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Icons::useFallbackTheme();
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("panel")) {
        return panel(args.mid(1));
    }
    if (mode == QLatin1String("type")) {
        XTestKeySynth keys;
        keys.typeString(args.value(1));
        say(keys.isAvailable() ? QStringLiteral("typed") : QStringLiteral("no xtest"));
        // Stays until the test ends it: the keys it borrowed keep their characters until the
        // terminal has read every event.
        return QApplication::exec();
    }
    if (mode == QLatin1String("fill")) {
        return fill(args.mid(1));
    }
    if (mode == QLatin1String("scan")) {
        return scan(args.mid(1));
    }
    say(QStringLiteral("unknown mode"));
    return 2;
}
