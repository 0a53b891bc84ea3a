/*
 * Takes Alt+Space for the whole X display and calls back when it is pressed. Registration grabs
 * the key on the root window through Qt's own connection, so the presses arrive in Qt's event
 * stream, where this object listens as a native event filter. The filter is installed only after
 * every grab succeeded, and the callback runs later from the event loop.
 */
#include "platform/desktop/XcbHotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {
constexpr quint16 kNumLock = XCB_MOD_MASK_2;
// A grab matches the exact modifier state, so each combination of the two locks needs its own.
// With Num Lock on, for example, Alt+Space arrives as 0x08 | 0x10 = 0x18.
constexpr quint16 kVariants[] = {0, XCB_MOD_MASK_LOCK, kNumLock, XCB_MOD_MASK_LOCK | kNumLock};
} // namespace

XcbHotKey::~XcbHotKey()
{
    // Qt keeps a plain pointer to the filter, so it must be removed before this object goes. The
    // application object may already be gone by then.
    if (m_installed && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool XcbHotKey::registerHotKey(std::function<void()> pressed)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display()) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    m_keycode = quint8(XKeysymToKeycode(x11->display(), XK_space));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bool taken = m_keycode != 0;
    for (quint16 variant : kVariants) {
        if (!taken) {
            break;
        }
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            connection, 1, root, XCB_MOD_MASK_1 | variant, m_keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The check waits for the server's answer; an error usually means another client already
        // holds this combination. One refusal gives up the whole key, so that it never works only
        // in some lock states.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            taken = false;
        }
    }
    if (!taken) {
        for (quint16 variant : kVariants) {
            xcb_ungrab_key(connection, m_keycode, root, XCB_MOD_MASK_1 | variant);
        }
        xcb_flush(connection);
        return false;
    }
    m_pressed = std::move(pressed);
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_installed = true;
    return true;
}

bool XcbHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client through SendEvent; the type is in the
    // other seven.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS) {
        return false;
    }
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // The lock bits are dropped before comparing: 0x18 becomes 0x08, plain Alt, and matches.
    // Alt+Shift stays 0x09 and is left to Qt.
    const quint16 modifiers = press->state & ~(XCB_MOD_MASK_LOCK | kNumLock);
    if (press->detail != m_keycode || modifiers != XCB_MOD_MASK_1) {
        return false;
    }
    // Out of the event filter first: the toggle may open windows and wait.
    QTimer::singleShot(0, QCoreApplication::instance(), [pressed = m_pressed] { pressed(); });
    return true;
}
