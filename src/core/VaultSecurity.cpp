#include "core/SecurityReport.h"
#include "core/Vault.h"
#include "platform/SettingsStore.h"

#include <QHash>

QList<Item> Vault::passwordItems() const
{
    QList<Item> result;
    result.reserve(m_items.size());
    for (const Item& item : m_items) {
        if (SecurityReport::isPasswordItem(item)) {
            result.append(item);
        }
    }
    return result;
}

std::pair<QList<Item>, QList<Item>> Vault::securityReport()
{
    if (!m_secCache) {
        SecurityReport::Report report = SecurityReport::weakAndReused(m_items);
        m_secCache.emplace(std::move(report.weak), std::move(report.reused));
    }
    return *m_secCache;
}

QList<Item> Vault::breachedItems() const
{
    QList<Item> result;
    for (const Item& item : m_items) {
        if (!item.trashed && m_breached.contains(item.id)) {
            result.append(item);
        }
    }
    return result;
}

void Vault::setBreached(const QSet<QUuid>& breached)
{
    m_breached = breached;
    emit breachedChanged();
}

void Vault::setCheckingBreaches(bool checking)
{
    m_checkingBreaches = checking;
    emit checkingBreachesChanged();
}

QCoro::Task<> Vault::checkBreaches()
{
    // Started on its own by the windows: the store waits for it as it goes.
    const RunningWork running(*this);
    // Tested and set before the first suspension, so two starts cannot both pass.
    if (m_checkingBreaches) {
        co_return;
    }
    setCheckingBreaches(true);

    // One request per prefix: items sharing a password, or a digest prefix, share one list.
    struct Candidate
    {
        QUuid id;
        QString suffix;
    };
    QList<QString> prefixes;
    QHash<QString, QList<Candidate>> byPrefix;
    for (const Item& item : passwordItems()) {
        const SecurityReport::RangeKey key = SecurityReport::rangeKey(item.password);
        auto it = byPrefix.find(key.prefix);
        if (it == byPrefix.end()) {
            prefixes.append(key.prefix);
            it = byPrefix.insert(key.prefix, {});
        }
        it->append({item.id, key.suffix});
    }

    QString base = m_platform.standardDefaults.stringValue(QLatin1String(kBreachRangeBaseKey));
    if (base.isEmpty()) {
        base = QLatin1String(kDefaultBreachRangeBase);
    }
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (!m_httpClient && !m_ownHttpClient) {
        m_ownHttpClient = std::make_unique<NetworkHttpClient>();
    }
    HttpClient& http = m_httpClient ? *m_httpClient : *m_ownHttpClient;

    QSet<QUuid> found;
    for (const QString& prefix : std::as_const(prefixes)) {
        if (m_closing) {
            co_return; // the store is going: nobody reads the result
        }
        const QUrl url(base + QStringLiteral("/range/") + prefix, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) {
            continue;
        }
        HttpResponse response;
        try {
            auto getting = http.get(url);
            response = co_await getting;
        } catch (...) {
            continue; // no answer for this prefix (or cancelled): none of its items is marked
        }
        // Any body that arrives is read; an error page simply lists no suffix.
        const auto suffixes = SecurityReport::rangeSuffixes(response.body);
        if (!suffixes) {
            continue;
        }
        for (const Candidate& candidate : byPrefix.value(prefix)) {
            if (suffixes->contains(candidate.suffix)) {
                found.insert(candidate.id);
            }
        }
    }

    if (m_closing) {
        co_return;
    }
    setBreached(found);
    setCheckingBreaches(false);
}

void Vault::stopBreachCheck()
{
    if (!m_checkingBreaches) {
        return;
    }
    if (HttpClient* http = m_httpClient ? m_httpClient : m_ownHttpClient.get()) {
        http->cancelAll();
    }
}
