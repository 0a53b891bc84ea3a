/*
 * Records the windows that are made, mapped and unmapped under the root window, over an X
 * connection of its own, and answers from that record whether one of a given class has appeared or
 * gone. came() and cameAndWent() first call poll(), which drains the queued events into m_windows,
 * then match classes through isOf() and classOf(). If connecting fails, m_connection stays null,
 * no window is recorded and both answers are false.
 */
#include "TopLevelMaps.h"

#include <cstdlib>
#include <xcb/xcb.h>

TopLevelMaps::TopLevelMaps(const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        // xcb_connect returns an object even when it fails, so it has to be released here too.
        xcb_disconnect(connection);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so that the server has taken the mask in before anything else is started.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::free(error);
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_resourceMask = setup->resource_id_mask;
}

TopLevelMaps::~TopLevelMaps()
{
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
}

void TopLevelMaps::poll()
{
    if (!m_connection) {
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // A synthetic unmap (ICCCM's withdrawal) repeats a real one: both count as one.
        switch (event->response_type & ~0x80) {
        case XCB_CREATE_NOTIFY:
            // Made here, maybe reparented later (a tray icon): its class names its program.
            window(reinterpret_cast<xcb_create_notify_event_t*>(event)->window);
            break;
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!map->override_redirect) {
                Window& mapped = window(map->window);
                mapped.mapped = true;
                // Asked for at once, because a destroyed window has no property left to read and
                // isOf() must then go by the other windows of its program.
                classOf(mapped);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY:
            window(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window).unmapped = true;
            break;
        default:
            break;
        }
        std::free(event);
    }
}

bool TopLevelMaps::came(const QByteArray& windowClass)
{
    poll();
    for (Window& each : m_windows) {
        if (each.mapped && isOf(each, windowClass)) {
            return true;
        }
    }
    return false;
}

bool TopLevelMaps::cameAndWent(const QByteArray& windowClass)
{
    poll();
    for (Window& each : m_windows) {
        if (each.mapped && each.unmapped && isOf(each, windowClass)) {
            return true;
        }
    }
    return false;
}

// An unknown id is added, so windows older than this connection are recorded too. The reference
// lasts until the next append, which may move the list's storage.
TopLevelMaps::Window& TopLevelMaps::window(quint32 id)
{
    for (Window& each : m_windows) {
        if (each.id == id) {
            return each;
        }
    }
    Window made;
    made.id = id;
    m_windows.append(made);
    return m_windows.last();
}

const std::optional<QByteArray>& TopLevelMaps::classOf(Window& window)
{
    if (window.windowClass) {
        return window.windowClass;
    }
    // WM_CLASS holds two strings, the instance's name and the class's.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (!reply) {
        return window.windowClass;
    }
    const QByteArray value(
        static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    // "app\0App\0" splits into "app", "App" and an empty rest, so index 1 is the class. A property
    // not yet set gives one empty piece, and the class is asked for again next time.
    const QList<QByteArray> names = value.split('\0');
    if (names.size() >= 2) {
        window.windowClass = names.at(1);
    }
    return window.windowClass;
}

bool TopLevelMaps::isOf(Window& window, const QByteArray& windowClass)
{
    if (const auto& known = classOf(window)) {
        return *known == windowClass;
    }
    // With a mask of 0x1fffff, ids 0x2400007 and 0x2400001 both reduce to 0x2400000 and so belong
    // to one program. The window itself is met here too, but its unset class equals no name.
    for (Window& other : m_windows) {
        if ((other.id & ~m_resourceMask) == (window.id & ~m_resourceMask) && classOf(other) == windowClass) {
            return true;
        }
    }
    return false;
}
