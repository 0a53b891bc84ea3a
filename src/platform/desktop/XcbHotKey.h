#pragma once

#include "platform/desktop/HotKey.h"

#include <QAbstractNativeEventFilter>
#include <QList>

// Alt+Space grabbed on the root window through the application's own X connection, with the
// Caps Lock and Num Lock variants, so the key reaches this process whatever window is in front.
// Needs the xcb platform; elsewhere (Wayland, offscreen) the key cannot be taken.
class XcbHotKey final : public HotKey, public QAbstractNativeEventFilter
{
public:
    XcbHotKey() = default;
    ~XcbHotKey() override;
    XcbHotKey(const XcbHotKey&) = delete;
    XcbHotKey& operator=(const XcbHotKey&) = delete;

    bool registerHotKey(std::function<void()> pressed) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> m_pressed;
    quint8 m_keycode = 0;
    bool m_installed = false;
};
