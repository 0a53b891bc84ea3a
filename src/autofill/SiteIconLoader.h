#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class HttpClient;
class SettingsStore;

// Loads the extension's site icons: the cached file of the host in the shared icon folder, else a
// download from the site or the public favicon service, which is then written for every process.
// Keeps nothing between loads: each showing reads the file again.
class SiteIconLoader : public QObject
{
    Q_OBJECT

public:
    // `folder` is the shared icon folder, empty when there is none. The client and the settings must
    // outlive the loader.
    SiteIconLoader(HttpClient& client, const SettingsStore& sharedDefaults, QString folder, QString serviceHost,
        QObject* parent = nullptr);

    // The two addresses tried for a host, in order.
    static QStringList candidates(const QString& host, const QString& serviceHost);

#ifndef Q_MOC_RUN
    // Nothing for an empty or unusable host, with "siteIcons" stored as false, or when no source
    // gives an icon.
    QCoro::Task<std::optional<QImage>> load(QString host);
#endif

private:
    HttpClient& m_client;
    const SettingsStore& m_settings;
    QString m_folder;
    QString m_serviceHost;
};
