/*
 * Looks up the role atom once, at construction, and writes the property from an event filter when
 * a widget's native window appears. An atom of 0, left by a missing X11 connection or a failed
 * lookup, turns the filter off. The filter returns false on each path, so events still reach their
 * receivers.
 */
#include "shell/X11WindowRoles.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {
xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
} // namespace

X11WindowRoles::X11WindowRoles(QObject* parent)
    : QObject(parent)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    static constexpr char kName[] = "WM_WINDOW_ROLE";
    // sizeof counts the closing zero byte, so 15 - 1 = 14 characters are sent.
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (reply) {
        m_roleAtom = reply->atom;
        std::free(reply);
    }
}

bool X11WindowRoles::eventFilter(QObject* watched, QEvent* event)
{
    // Sent when a window gets its native window, before it is first mapped.
    if (event->type() != QEvent::WinIdChange || m_roleAtom == 0 || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    xcb_connection_t* connection = x11Connection();
    // The event also comes when a native window goes away, and the id is 0 then. internalWinId
    // only reads the id, whereas winId would create a window.
    if (!widget->isWindow() || !connection || widget->internalWinId() == 0) {
        return false;
    }
    const QByteArray role = widget->objectName().isEmpty() ? QByteArray(widget->metaObject()->className())
                                                           : widget->objectName().toUtf8();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(widget->internalWinId()), m_roleAtom,
        XCB_ATOM_STRING, 8, uint32_t(role.size()), role.constData());
    return false;
}
