/*
 * Finds a host's site icon on disk or downloads it. load tries cached first and falls back to
 * download, which asks the candidate addresses one after another, keeps the first answer
 * acceptedIcon passes and writes it where cached will look next time. Both check the folder and
 * the host before a path is built.
 */
#include "items/look/SiteIconLoader.h"

#include "platform/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QUrl>

SiteIconLoader::SiteIconLoader(HttpClient& client, QString folder, QString serviceHost, Sources sources)
    : m_client(client)
    , m_folder(std::move(folder))
    , m_serviceHost(std::move(serviceHost))
    , m_sources(sources)
{ }

bool SiteIconLoader::isUsableHost(const QString& host)
{
    // The host becomes a file name, so separators, a null character and ".." are refused; that
    // also rules out a name such as "a..b".
    return !host.isEmpty() && !host.contains(QLatin1Char('/')) && !host.contains(QLatin1Char('\\'))
        && !host.contains(QChar(u'\0')) && !host.contains(QStringLiteral(".."));
}

QStringList SiteIconLoader::candidates(const QString& host, const QString& serviceHost, Sources sources)
{
    QStringList addresses {QStringLiteral("https://") + host + QStringLiteral("/apple-touch-icon.png")};
    if (sources == Sources::siteWwwThenService) {
        addresses << QStringLiteral("https://www.") + host + QStringLiteral("/apple-touch-icon.png");
    }
    // The service stands last, so it is asked about a host only after the site's own addresses
    // gave no icon.
    addresses << QStringLiteral("https://") + serviceHost + QStringLiteral("/s2/favicons?domain=") + host
            + QStringLiteral("&sz=128");
    return addresses;
}

std::optional<QImage> SiteIconLoader::acceptedIcon(const HttpResponse& response)
{
    // Both limits are inclusive: 301 bytes and 1 MiB still pass, and the size is checked before
    // any decoding.
    if (response.status != 200 || response.body.size() < kMinimumBytes || response.body.size() > kMaximumBytes) {
        return std::nullopt;
    }
    QImage image = QImage::fromData(response.body);
    if (image.isNull() || image.width() < kMinimumWidth) {
        return std::nullopt;
    }
    return image;
}

QString SiteIconLoader::fileOf(const QString& host) const
{
    // Does not check the host: callers call isUsableHost first.
    return QDir(m_folder).filePath(host + QStringLiteral(".png"));
}

std::optional<QImage> SiteIconLoader::cached(const QString& host) const
{
    if (m_folder.isEmpty() || !isUsableHost(host)) {
        return std::nullopt;
    }
    QFile stored(fileOf(host));
    if (!stored.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Reading one byte past the limit tells a file that is too large from one exactly at it,
    // without loading the whole file.
    const QByteArray bytes = stored.read(kMaximumBytes + 1);
    if (bytes.size() > kMaximumBytes) {
        return std::nullopt;
    }
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

// Host and stop token are taken by value: a coroutine's reference parameters could dangle once it
// has suspended.
QCoro::Task<std::optional<QImage>> SiteIconLoader::download(QString host, std::stop_token stop) const
{
    if (m_folder.isEmpty() || !isUsableHost(host)) {
        co_return std::nullopt;
    }
    // Nothing of the loader is used after a download started: it may be gone by then.
    HttpClient& client = m_client;
    const QString folder = m_folder;
    const QString file = fileOf(host);
    for (const QString& candidate : candidates(host, m_serviceHost, m_sources)) {
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid()) {
            continue;
        }
        // Stays empty when the request throws, which the check below treats like an answer that
        // does not pass.
        std::optional<HttpResponse> response;
        try {
            auto request = client.get(url);
            response = co_await request;
        } catch (const HttpException&) {
            // An unreachable source: the next candidate is tried.
        }
        // Checked as soon as the wait ends, before anything is written or another source is asked.
        if (stop.stop_requested()) {
            co_return std::nullopt;
        }
        const auto icon = response ? acceptedIcon(*response) : std::nullopt;
        if (!icon) {
            continue;
        }
        QDir().mkpath(folder);
        QFile out(file);
        // The bytes are stored as received, so a ".png" file may hold another image format; cached
        // lets Qt detect it from the content. If the file can't be opened, the icon is still
        // returned and only the stored copy is missing.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(response->body);
        }
        co_return icon;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QImage>> SiteIconLoader::load(QString host, std::stop_token stop) const
{
    if (auto image = cached(host)) {
        // A stored icon is used whatever its age; nothing here asks the network to renew it.
        co_return image;
    }
    auto downloading = download(host, std::move(stop));
    co_return co_await downloading;
}
