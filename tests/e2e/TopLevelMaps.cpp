#include "TopLevelMaps.h"

#include <cstdlib>
#include <xcb/xcb.h>

TopLevelMaps::TopLevelMaps(const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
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
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!map->override_redirect) {
                m_mapped.append({map->window, classOf(map->window)});
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            for (Window& window : m_mapped) {
                if (window.id == unmap->window) {
                    window.unmapped = true;
                }
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
}

bool TopLevelMaps::came(const QByteArray& windowClass) const
{
    for (const Window& window : m_mapped) {
        if (window.windowClass == windowClass) {
            return true;
        }
    }
    return false;
}

bool TopLevelMaps::cameAndWent(const QByteArray& windowClass) const
{
    for (const Window& window : m_mapped) {
        if (window.windowClass == windowClass && window.unmapped) {
            return true;
        }
    }
    return false;
}

QByteArray TopLevelMaps::classOf(quint32 window) const
{
    // WM_CLASS holds two strings, the instance's name and the class's.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (!reply) {
        return {};
    }
    const QByteArray value(
        static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    const QList<QByteArray> names = value.split('\0');
    return names.size() >= 2 ? names.at(1) : QByteArray();
}
