#pragma once

#include "platform/desktop/DesktopSession.h"

#include <QHash>
#include <QString>

// The X11 session: the front application from the window manager's _NET_ACTIVE_WINDOW (or, without
// a window manager, the window holding the input focus), its _NET_WM_PID and WM_CLASS; the name
// shown is the desktop entry's name for that class, else the class.
class X11DesktopSession final : public DesktopSession
{
public:
    // Opens its own connection to $DISPLAY; without one it knows no application.
    X11DesktopSession();
    ~X11DesktopSession() override;
    X11DesktopSession(const X11DesktopSession&) = delete;
    X11DesktopSession& operator=(const X11DesktopSession&) = delete;

    std::optional<DesktopApp> frontApplication() const override;
    // Asks the window manager through a _NET_ACTIVE_WINDOW message, else focuses and raises the
    // window itself.
    void activate(const DesktopApp& app) override;

    // The desktop entry name of a window class ("Name[ko]" before "Name"); empty when none.
    static QString desktopEntryName(const QString& windowClass);

private:
    QString shownName(const QString& windowClass) const;

    struct Display;
    Display* m_display = nullptr;
    mutable QHash<QString, QString> m_names;
};
