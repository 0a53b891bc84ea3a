#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <stop_token>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class HttpClient;
struct HttpResponse;

// Site icons as files of the shared icon folder, one "<host>.png" per host, which the application,
// the browser host and the AutoFill extension all read, and their download from the site or the
// public favicon service, written for every process. Keeps nothing in memory: Favicons does that for
// the application, while the extension reads the file again on every showing.
class SiteIconLoader
{
public:
    static constexpr qint64 kMinimumBytes = 301;
    static constexpr qint64 kMaximumBytes = 1024 * 1024;
    static constexpr int kMinimumWidth = 32;

    // The addresses tried for a host: the application also tries the site's "www." name.
    enum class Sources
    {
        siteThenService,
        siteWwwThenService,
    };

    // `folder` empty: no icons at all. The client must outlive the loader and its downloads.
    SiteIconLoader(HttpClient& client, QString folder, QString serviceHost, Sources sources);

    // Hosts come from item text: one that could name a file outside the folder is never used.
    static bool isUsableHost(const QString& host);
    static QStringList candidates(const QString& host, const QString& serviceHost, Sources sources);
    // The icon in an answer, or nothing when the answer does not pass.
    static std::optional<QImage> acceptedIcon(const HttpResponse& response);

    // The host's file when it decodes and is no larger than kMaximumBytes (a stored icon's width is
    // not measured); nothing for an unusable host.
    std::optional<QImage> cached(const QString& host) const;
#ifndef Q_MOC_RUN
    // The first source's answer that passes, written to the host's file. Nothing when none passes,
    // or when `stop` is requested during a download: then nothing more is asked or written.
    QCoro::Task<std::optional<QImage>> download(QString host, std::stop_token stop = {}) const;
    // The stored icon, else a download.
    QCoro::Task<std::optional<QImage>> load(QString host, std::stop_token stop = {}) const;
#endif

private:
    QString fileOf(const QString& host) const;

    HttpClient& m_client;
    QString m_folder;
    QString m_serviceHost;
    Sources m_sources;
};
