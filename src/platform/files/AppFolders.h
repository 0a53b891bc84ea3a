#pragma once

#include <QString>

// The application's own folders, each made with mode 0700 when missing:
//   support()  $XDG_DATA_HOME/QLT Pass/   application support (the sealed cache)
//   data()     $XDG_DATA_HOME/qltpass/    the parent of the group folder, the keychain and the
//                                         local cloud file
//   config()   $XDG_CONFIG_HOME/qltpass/  per-user configuration
//
// Files kept here by this layer:
//   config()/defaults.sqlite   the standard defaults of this user (SqliteSettingsStore)
class AppFolders
{
public:
    // Reads XDG_DATA_HOME and XDG_CONFIG_HOME now.
    AppFolders();
    // Folders of the caller's choosing, for tests.
    AppFolders(const QString& support, const QString& data, const QString& config);

    QString support() const { return m_support; }
    QString data() const { return m_data; }
    QString config() const { return m_config; }
    QString supportFilePath(const QString& name) const { return m_support + QLatin1Char('/') + name; }
    // False when one of the folders could not be made.
    bool isAvailable() const { return m_available; }

    QString standardDefaultsFile() const { return m_config + QStringLiteral("/defaults.sqlite"); }

private:
    QString m_support;
    QString m_data;
    QString m_config;
    bool m_available = false;
};
