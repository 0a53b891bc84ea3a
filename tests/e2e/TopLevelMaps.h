#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
    // Whether a window of the class (WM_CLASS's second string) was mapped and then unmapped.
    bool cameAndWent(const QByteArray& windowClass) const;
    // Whether a window of the class was mapped.
    bool came(const QByteArray& windowClass) const;

private:
    struct Window
    {
        quint32 id;
        QByteArray windowClass;
        bool unmapped = false;
    };
    QByteArray classOf(quint32 window) const;

    xcb_connection_t* m_connection = nullptr;
    QList<Window> m_mapped;
};
