/*
 * Hands out site icons by host without making the caller wait. image answers from memory, then
 * from the loader's cache, and otherwise starts a download and returns nothing; fetched later
 * files the result and signals a new version, upon which callers can ask again. The sets of
 * loading and failed hosts keep repeated calls from starting further downloads.
 */
#include "items/look/Favicons.h"

#include "platform/HttpClient.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/BrowserRequestHandler.h"

#include <QDir>
#include <QStandardPaths>

Favicons::Favicons(
    HttpClient& client, const SettingsStore& sharedDefaults, QString folder, QString serviceHost, QObject* parent)
    : QObject(parent)
    , m_settings(sharedDefaults)
    , m_loader(client, std::move(folder), std::move(serviceHost), SiteIconLoader::Sources::siteWwwThenService)
{ }

QString Favicons::cacheDirectory(const GroupFolder& group)
{
    QString folder;
    if (group.isAvailable()) {
        folder = BrowserRequestHandler::faviconFolder(group.path());
    } else {
        // Without a group folder the icons go to the user's general cache location; either way the
        // folder is created before its path is returned.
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

QStringList Favicons::candidates(const QString& host, const QString& serviceHost)
{
    // The source order must be the one given to the loader in the constructor, or this list would
    // differ from what is really tried.
    return SiteIconLoader::candidates(host, serviceHost, SiteIconLoader::Sources::siteWwwThenService);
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
    // The setting is read on each call, so switching it off hides even icons already in memory.
    if (host.isEmpty() || !m_settings.boolValue(SharedDefaults::Keys::siteIcons)) {
        return std::nullopt;
    }
    if (const auto found = m_images.constFind(host); found != m_images.constEnd()) {
        return *found;
    }
    if (m_failed.contains(host) || m_loading.contains(host) || !SiteIconLoader::isUsableHost(host)) {
        return std::nullopt;
    }
    if (auto stored = m_loader.cached(host)) {
        // An icon found here is returned directly, so no version change is signalled for it.
        m_images.insert(host, *stored);
        return stored;
    }
    // The host is marked before the download starts, so that fetched always finds the mark to
    // remove.
    m_loading.insert(host);
    m_downloads.start(m_loader.download(host, m_downloads.token()),
        [this, host](const std::optional<QImage>& icon) { fetched(host, icon); });
    return std::nullopt;
}

void Favicons::fetched(const QString& host, const std::optional<QImage>& icon)
{
    m_loading.remove(host);
    if (!icon) {
        // A failure leaves the version alone, since there is no new icon to show, and image then
        // stops asking for this host.
        m_failed.insert(host);
        return;
    }
    m_images.insert(host, *icon);
    ++m_version;
    emit versionChanged();
}
