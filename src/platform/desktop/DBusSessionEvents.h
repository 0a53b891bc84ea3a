#pragma once

#include "platform/desktop/SessionEvents.h"

// SessionEvents from D-Bus: logind's PrepareForSleep(true) and Lock of this process's session on the
// system bus, org.freedesktop.ScreenSaver's ActiveChanged(true) on the session bus. A bus that is not
// there is skipped.
class DBusSessionEvents final : public SessionEvents
{
    Q_OBJECT

public:
    explicit DBusSessionEvents(QObject* parent = nullptr);

private slots:
    void prepareForSleep(bool starting);
    void sessionLocked();
    void screenSaverActiveChanged(bool active);
};
