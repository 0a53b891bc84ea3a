// The breach check: one range request per digest prefix, the ids whose suffix came back.
#include "core/queries/BreachCheck.h"

#include "core/queries/SecurityReport.h"
#include "platform/HttpClient.h"
#include "platform/files/SettingsStore.h"

#include <QHash>
#include <QUrl>

BreachCheck::BreachCheck(SettingsStore& standardDefaults, QObject* parent)
    : QObject(parent)
    , m_standardDefaults(standardDefaults)
{ }

BreachCheck::~BreachCheck()
{
    close();
}

void BreachCheck::setBreached(const QSet<QUuid>& breached)
{
    m_breached = breached;
    emit breachedChanged();
}

void BreachCheck::setChecking(bool checking)
{
    m_checking = checking;
    emit checkingChanged();
}

QCoro::Task<> BreachCheck::check(QList<Item> passwordItems)
{
    // Tested and set before the first suspension, so two starts cannot both pass.
    if (m_checking) {
        co_return;
    }
    setChecking(true);
    const std::stop_token closing = m_closing.get_token();

    // One request per prefix: items sharing a password, or a digest prefix, share one list.
    struct Candidate
    {
        QUuid id;
        QString suffix;
    };
    QList<QString> prefixes;
    QHash<QString, QList<Candidate>> byPrefix;
    for (const Item& item : std::as_const(passwordItems)) {
        const SecurityReport::RangeKey key = SecurityReport::rangeKey(item.password);
        auto it = byPrefix.find(key.prefix);
        if (it == byPrefix.end()) {
            prefixes.append(key.prefix);
            it = byPrefix.insert(key.prefix, {});
        }
        it->append({item.id, key.suffix});
    }

    QString base = m_standardDefaults.stringValue(QLatin1String(kRangeBaseKey));
    if (base.isEmpty()) {
        base = QLatin1String(kDefaultRangeBase);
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
        if (closing.stop_requested()) {
            co_return; // the owner is going: nobody reads the result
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

    if (closing.stop_requested()) {
        co_return;
    }
    setBreached(found);
    setChecking(false);
}

void BreachCheck::close()
{
    m_closing.request_stop();
    if (!m_checking) {
        return;
    }
    if (HttpClient* http = m_httpClient ? m_httpClient : m_ownHttpClient.get()) {
        http->cancelAll();
    }
}
