#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct xcb_connection_t;

// The top-level windows a display maps and unmaps (the root window's children: with no window
// manager nothing reparents them), heard as events from the moment this is made: a window that
// comes and goes between two looks is not missed, as it is by polling for visible windows.
// Menus and tooltips (override-redirect) are left out.
class TopLevelMaps
{
public:
    explicit TopLevelMaps(const QString& display);
    ~TopLevelMaps();
    TopLevelMaps(const TopLevelMaps&) = delete;
    TopLevelMaps& operator=(const TopLevelMaps&) = delete;

    bool connected() const { return m_connection != nullptr; }
    // Takes in the events that arrived since the last call.
    void poll();
    // Whether a window of the class (WM_CLASS's second string) was mapped, and then unmapped.
    bool came(const QByteArray& windowClass);
    bool cameAndWent(const QByteArray& windowClass);

private:
    struct Window
    {
        quint32 id = 0;
        bool mapped = false;
        bool unmapped = false;
        std::optional<QByteArray> windowClass;
    };
    Window& window(quint32 id);
    // The window's class, read once it is set; nothing while it is not, or once the window is gone.
    const std::optional<QByteArray>& classOf(Window& window);
    // Whether the window is of the class: its own, or, once it is gone, that of the windows its
    // program made (a window is named by its program's resource range).
    bool isOf(Window& window, const QByteArray& windowClass);

    xcb_connection_t* m_connection = nullptr;
    quint32 m_resourceMask = 0;
    QList<Window> m_windows;
};
