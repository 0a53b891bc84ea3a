#pragma once

#include "host/common/HostNames.h"

#include <QString>

// The app-group container that the main application, its browser-host process and the two
// extensions share: $XDG_DATA_HOME/qltpass/group.com.feldmarrow.qltpass/, mode 0700.
//
// Files kept here by this layer:
//   shared-defaults.sqlite   the shared settings suite (SqliteSettingsStore)
class GroupFolder
{
public:
    static constexpr const char* kGroupName = HostNames::kGroupName.data();

    // Reads XDG_DATA_HOME now and makes the folder when missing.
    GroupFolder();
    // A folder of the caller's choosing (made when missing), for tests.
    explicit GroupFolder(const QString& path);

    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    // False when the folder could not be made.
    bool isAvailable() const { return m_available; }

    QString sharedDefaultsFile() const { return filePath(QLatin1String(HostNames::kSettingsFileName)); }

private:
    QString m_path;
    bool m_available = false;
};
