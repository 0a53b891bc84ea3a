/*
 * Turns logind and screen saver signals into sleepOrScreenLock(). The constructor makes all
 * subscriptions, and later signals arrive in the private slots, two of which drop the "false" half
 * of their signal. One lock may be announced on both buses, so listeners should expect repeats.
 */
#include "platform/desktop/DBusSessionEvents.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <unistd.h>

namespace {
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");

// The logind session this process belongs to, so another session's lock leaves us alone.
QString ownSessionPath(const QDBusConnection& bus)
{
    QDBusInterface manager(
        kLogin1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid()) {
        return {};
    }
    // Milliseconds: bounds how long the blocking call below can hold up the constructor. After a
    // timeout the path is empty and the Lock signal is not subscribed.
    manager.setTimeout(2000);
    // Qt derives the D-Bus type from the argument's C++ type, and the method takes an unsigned
    // number, hence the cast.
    const QDBusReply<QDBusObjectPath> reply
        = manager.call(QDBus::Block, QStringLiteral("GetSessionByPID"), uint(::getpid()));
    return reply.isValid() ? reply.value().path() : QString();
}
} // namespace

DBusSessionEvents::DBusSessionEvents(QObject* parent)
    : SessionEvents(parent)
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // Slots are looked up by these strings at run time, so renaming one without its string
        // still compiles but no longer connects.
        system.connect(kLogin1, QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
            SLOT(prepareForSleep(bool)));
        const QString session = ownSessionPath(system);
        if (!session.isEmpty()) {
            system.connect(kLogin1, session, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"),
                this, SLOT(sessionLocked()));
        }
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // Any sender and path: desktops publish the screen saver under /ScreenSaver or
        // /org/freedesktop/ScreenSaver.
        session.connect(QString(), QString(), QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
    }
}

// logind sends true before sleep and false after waking; only the first is passed on.
void DBusSessionEvents::prepareForSleep(bool starting)
{
    if (starting) {
        emit sleepOrScreenLock();
    }
}

void DBusSessionEvents::sessionLocked()
{
    emit sleepOrScreenLock();
}

void DBusSessionEvents::screenSaverActiveChanged(bool active)
{
    if (active) {
        emit sleepOrScreenLock();
    }
}
