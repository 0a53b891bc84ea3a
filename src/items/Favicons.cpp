/*
 * Finds a site's icon in memory, then on disk, then over the network, without making the caller
 * wait. image() returns what is at hand and otherwise starts fetch(), which tries the candidate
 * addresses in turn. A host moves from m_loading to either m_images or m_failed, and those sets
 * keep a second download from starting. After a success versionChanged tells listeners to ask
 * image() again.
 */
#include "items/Favicons.h"

#include "platform/GroupFolder.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "shared/BrowserRequestHandler.h"
#include "shared/SharedDefaults.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

Favicons::Favicons(
    HttpClient& client, const SettingsStore& sharedDefaults, QString folder, QString serviceHost, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_settings(sharedDefaults)
    , m_folder(std::move(folder))
    , m_serviceHost(std::move(serviceHost))
{ }

QString Favicons::cacheDirectory(const GroupFolder& group)
{
    QString folder;
    if (group.isAvailable()) {
        folder = BrowserRequestHandler::faviconFolder(group.path());
    } else {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/favicons/");
    }
    QDir().mkpath(folder);
    return folder;
}

QString Favicons::serviceHost(const SettingsStore& standardDefaults)
{
    const QString host = standardDefaults.stringValue(QLatin1String(kServiceHostKey));
    return host.isEmpty() ? QString::fromLatin1(kDefaultServiceHost) : host;
}

bool Favicons::isUsableHost(const QString& host)
{
    return !host.isEmpty() && !host.contains(QLatin1Char('/')) && !host.contains(QLatin1Char('\\'))
        && !host.contains(QChar(u'\0')) && !host.contains(QStringLiteral(".."));
}

QStringList Favicons::candidates(const QString& host, const QString& serviceHost)
{
    return {QStringLiteral("https://") + host + QStringLiteral("/apple-touch-icon.png"),
        QStringLiteral("https://www.") + host + QStringLiteral("/apple-touch-icon.png"),
        QStringLiteral("https://") + serviceHost + QStringLiteral("/s2/favicons?domain=") + host
            + QStringLiteral("&sz=128")};
}

std::optional<QImage> Favicons::acceptedIcon(const HttpResponse& response)
{
    // Both limits are inclusive: a body of 301 bytes passes and one of 300 does not. Testing the
    // size first spares decoding an answer that would be refused anyway.
    if (response.status != 200 || response.body.size() < kMinimumBytes || response.body.size() > kMaximumBytes) {
        return std::nullopt;
    }
    QImage image = QImage::fromData(response.body);
    if (image.isNull() || image.width() < kMinimumWidth) {
        return std::nullopt;
    }
    return image;
}

Favicons::State Favicons::state(const QString& host) const
{
    if (m_images.contains(host)) {
        return State::inMemory;
    }
    if (m_failed.contains(host)) {
        return State::failed;
    }
    if (m_loading.contains(host)) {
        return State::loading;
    }
    return State::unknown;
}

std::optional<QImage> Favicons::image(const QString& host)
{
    // With the setting off, even icons already in memory are withheld.
    if (host.isEmpty() || !m_settings.boolValue(SharedDefaults::Keys::siteIcons)) {
        return std::nullopt;
    }
    if (const auto found = m_images.constFind(host); found != m_images.constEnd()) {
        return *found;
    }
    if (m_failed.contains(host) || m_loading.contains(host) || !isUsableHost(host)) {
        return std::nullopt;
    }
    const QString file = m_folder + QLatin1Char('/') + host + QStringLiteral(".png");
    QFile stored(file);
    if (stored.open(QIODevice::ReadOnly)) {
        // Asks for one byte past the limit: a larger file yields 1048577 bytes and is refused
        // without being read whole.
        const QByteArray bytes = stored.read(kMaximumBytes + 1);
        if (bytes.size() <= kMaximumBytes) {
            const QImage image = QImage::fromData(bytes);
            if (!image.isNull()) {
                m_images.insert(host, image);
                return image;
            }
        }
    }
    // Must come before fetch(), since a QCoro task runs at once up to its first suspension and may
    // already have removed the host again when the call returns.
    m_loading.insert(host);
    [[maybe_unused]] auto running = fetch(host, file);
    return std::nullopt;
}

// Both strings are taken by value because the coroutine goes on after the caller's own have gone.
QCoro::Task<> Favicons::fetch(QString host, QString file)
{
    // The cache can be destroyed during a download, so after each wait this pointer is tested
    // before any member is touched.
    QPointer<Favicons> self(this);
    HttpClient& client = m_client;
    for (const QString& candidate : candidates(host, m_serviceHost)) {
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid()) {
            continue;
        }
        std::optional<HttpResponse> response;
        try {
            auto request = client.get(url);
            // A failed request leaves response empty, which moves the loop on to the next
            // candidate.
            response = co_await request;
        } catch (const HttpException&) { }
        if (!self) {
            co_return;
        }
        if (!response) {
            continue;
        }
        const auto icon = acceptedIcon(*response);
        if (!icon) {
            continue;
        }
        QDir().mkpath(m_folder);
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // The bytes are stored as received, whatever their format, under the .png name;
            // QImage::fromData later tells the format from the content.
            out.write(response->body);
        }
        m_images.insert(host, *icon);
        m_loading.remove(host);
        ++m_version;
        // Emitted last, so that a listener calling image() straight away finds the icon in
        // m_images.
        emit versionChanged();
        co_return;
    }
    // Reached when no candidate gave an icon. Nothing takes a host out of m_failed, so it is not
    // tried again while this object lives.
    m_failed.insert(host);
    m_loading.remove(host);
}
