/*
 * Finds one icon per call. The host and the stored setting are checked first, then the host's file
 * in the folder is read, and only when that gives no image are the candidate addresses fetched in
 * order. The first accepted response is written to the same path, so a later load can do without a
 * request. The loader may be deleted during a fetch, so its members are not touched again until
 * the QPointer has been checked.
 */
#include "autofill/SiteIconLoader.h"

#include "items/Favicons.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "shared/SharedDefaults.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>

SiteIconLoader::SiteIconLoader(
    HttpClient& client, const SettingsStore& sharedDefaults, QString folder, QString serviceHost, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_settings(sharedDefaults)
    , m_folder(std::move(folder))
    , m_serviceHost(std::move(serviceHost))
{ }

QStringList SiteIconLoader::candidates(const QString& host, const QString& serviceHost)
{
    return {QStringLiteral("https://") + host + QStringLiteral("/apple-touch-icon.png"),
        QStringLiteral("https://") + serviceHost + QStringLiteral("/s2/favicons?domain=") + host
            + QStringLiteral("&sz=128")};
}

QCoro::Task<std::optional<QImage>> SiteIconLoader::load(QString host)
{
    // A host comes from item text or the request: one that could name a file elsewhere is not used.
    if (!Favicons::isUsableHost(host) || m_folder.isEmpty()) {
        co_return std::nullopt;
    }
    // Only a stored false turns icons off: the extension registers no defaults.
    const auto stored = m_settings.value(SharedDefaults::Keys::siteIcons);
    if (stored && stored->typeId() == QMetaType::Bool && !stored->toBool()) {
        co_return std::nullopt;
    }
    const QString file = QDir(m_folder).filePath(host + QStringLiteral(".png"));
    QFile cached(file);
    if (cached.open(QIODevice::ReadOnly)) {
        // Reading stops one byte past the limit, whatever the file's size. A file that does not
        // decode falls through to the download, which overwrites it.
        const QImage image = QImage::fromData(cached.read(Favicons::kMaximumBytes + 1));
        if (!image.isNull()) {
            co_return image;
        }
    }
    QPointer<SiteIconLoader> self(this);
    HttpClient& client = m_client;
    for (const QString& candidate : candidates(host, m_serviceHost)) {
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid()) {
            continue;
        }
        std::optional<HttpResponse> response;
        // A failed request leaves the response empty, which counts as no icon and moves on to the
        // next address.
        try {
            auto request = client.get(url);
            response = co_await request;
        } catch (const HttpException&) { }
        if (!self) {
            co_return std::nullopt;
        }
        const auto icon = response ? Favicons::acceptedIcon(*response) : std::nullopt;
        if (!icon) {
            continue;
        }
        QDir().mkpath(m_folder);
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // The body is stored as received, in whatever format: fromData goes by the content,
            // not by the name. A failed write still returns the icon.
            out.write(response->body);
        }
        co_return icon;
    }
    co_return std::nullopt;
}
