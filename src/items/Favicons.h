#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class GroupFolder;
class HttpClient;
class SettingsStore;
struct HttpResponse;

// The application's site-icon cache: icons in memory, one file per host in the group folder's
// "Library/Caches/favicons" (which the browser host and the AutoFill extension read too), and at
// most one download per host. Belongs to the main thread.
class Favicons final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMinimumBytes = 301;
    static constexpr qint64 kMaximumBytes = 1024 * 1024;
    static constexpr int kMinimumWidth = 32;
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
    // Hosts come from item text: one that could name a file outside the folder is never used.
    static bool isUsableHost(const QString& host);
    // The three sources of a host, in the order they are tried.
    static QStringList candidates(const QString& host, const QString& serviceHost);
    // The icon in an answer, or nothing when the answer does not pass.
    static std::optional<QImage> acceptedIcon(const HttpResponse& response);

    // Answers at once: from memory, else from the file, else nothing while a download starts.
    std::optional<QImage> image(const QString& host);
    // Rises by one with every icon downloaded.
    int version() const { return m_version; }
    State state(const QString& host) const;

signals:
    void versionChanged();

private:
#ifndef Q_MOC_RUN
    QCoro::Task<> fetch(QString host, QString file);
#endif

    HttpClient& m_client;
    const SettingsStore& m_settings;
    QString m_folder;
    QString m_serviceHost;
    int m_version = 0;
    QHash<QString, QImage> m_images;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
};
