#pragma once

#ifndef Q_MOC_RUN
#include "core/queries/SidebarFilter.h"
#include "mainwindow/PhoneRoute.h"
#include "platform/Date.h"
#include "shared/JsonCoding.h"
#endif

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <optional>

class Clock;
class SettingsStore;

// Where the user is in the main window: the sidebar filter, the selected items and a list of routes
// kept as they are. One per process, so closing the window or locking returns to the same place.
// Every change is written to the standard defaults under "navMemory"; a new one restores what was
// written less than an hour ago.
class NavMemory final : public QObject
{
    Q_OBJECT

public:
    static inline const QString kKey = QStringLiteral("navMemory");
    static constexpr double kRestoreSeconds = 3600;

    // The stored form.
    struct Saved
    {
        QList<PhoneRoute> path;
        std::optional<SidebarFilter> filter;
        QSet<QUuid> selection;
        Date at;

        friend bool operator==(const Saved&, const Saved&) = default;
        // "path", "filter" (left out when there is none), "selection", "at".
        Json::Value toJson() const;
        // "path", "selection" and "at" are required; any unreadable part fails the whole.
        static std::optional<Saved> fromJson(const Json::Value& json);
    };

    // Restores a recent saved state from the settings, which must outlive this object.
    NavMemory(SettingsStore& standardDefaults, const Clock& clock, QObject* parent = nullptr);

    const QList<PhoneRoute>& path() const { return m_path; }
    const std::optional<SidebarFilter>& filter() const { return m_filter; }
    const QSet<QUuid>& selection() const { return m_selection; }

    // Each assignment notifies, then saves.
    void setPath(const QList<PhoneRoute>& path);
    void setFilter(const std::optional<SidebarFilter>& filter);
    void setSelection(const QSet<QUuid>& selection);

    // Writes the state with the time now; nothing while a restore runs.
    void save();

signals:
    void pathChanged();
    void filterChanged();
    void selectionChanged();

private:
    void restore();

    SettingsStore& m_settings;
    const Clock& m_clock;
    QList<PhoneRoute> m_path;
    std::optional<SidebarFilter> m_filter;
    QSet<QUuid> m_selection;
    bool m_loading = false;
};
