#pragma once

#include "items/look/SiteIconLoader.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

class GroupFolder;
class HttpClient;
class SettingsStore;

// The application's site-icon cache: icons in memory over the shared files of SiteIconLoader in the
// group folder's "Library/Caches/favicons", and at most one download per host. Belongs to the main
// thread.
class Favicons final : public QObject
{
    Q_OBJECT

public:
    // Standard-defaults key of the public favicon service's host, and its default.
    static constexpr const char* kServiceHostKey = "faviconServiceHost";
    static constexpr const char* kDefaultServiceHost = "www.google.com";

    enum class State
    {
        unknown,
        inMemory,
        loading,
        failed,
    };

    // The client and the settings must outlive the cache.
    Favicons(HttpClient& client, const SettingsStore& sharedDefaults, QString folder, QString serviceHost,
        QObject* parent = nullptr);

    // "Library/Caches/favicons" of the group folder, or "favicons" in the user's cache folder when
    // the group folder cannot be used; made on every call.
    static QString cacheDirectory(const GroupFolder& group);
    static QString serviceHost(const SettingsStore& standardDefaults);
    // The three sources of a host, in the order they are tried.
    static QStringList candidates(const QString& host, const QString& serviceHost);

    // Answers at once: from memory, else from the file, else nothing while a download starts.
    std::optional<QImage> image(const QString& host);
    // Rises by one with every icon downloaded.
    int version() const { return m_version; }
    State state(const QString& host) const;

signals:
    void versionChanged();

private:
    void fetched(const QString& host, const std::optional<QImage>& icon);

    const SettingsStore& m_settings;
    SiteIconLoader m_loader;
    int m_version = 0;
    QHash<QString, QImage> m_images;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    TaskScope m_downloads;
};
