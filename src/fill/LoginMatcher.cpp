/*
 * Decides which single stored login fits a captured application or site. The rules run from the
 * strongest evidence to the weakest: an earlier binding to the key, the user name typed into the
 * form, then the application's name and domain or the site's host. Each rule filters the
 * candidates and answers only when exactly one is left, so an ambiguous result falls through to
 * the next rule or ends in no match rather than a guess.
 */
#include "fill/LoginMatcher.h"

#include <QHash>
#include <QUrl>
#include <utility>

namespace {
QList<Item> onlyWith(const QList<Item>& items, const std::function<bool(const Item&)>& keep)
{
    QList<Item> kept;
    for (const Item& item : items) {
        if (keep(item)) {
            kept.append(item);
        }
    }
    return kept;
}

std::optional<Item> single(const QList<Item>& items)
{
    // Two or more hits are treated like none, which keeps a caller from filling an arbitrary one
    // of several accounts.
    return items.size() == 1 ? std::optional<Item>(items.first()) : std::nullopt;
}
} // namespace

LoginMatcher::LoginMatcher(std::optional<DesktopApp> target, std::optional<QString> site)
    : m_target(std::move(target))
    , m_site(std::move(site))
{ }

std::optional<QString> LoginMatcher::appKey() const
{
    // The site comes first, so logins are bound per site and not to the browser showing it; the
    // prefix keeps site keys apart from application identities.
    if (m_site) {
        return QStringLiteral("web:") + *m_site;
    }
    if (m_target && !m_target->identity.isEmpty()) {
        return m_target->identity;
    }
    return std::nullopt;
}

QString LoginMatcher::urlHost(const QString& url)
{
    // Without a scheme QUrl would read "example.com/login" as a path and report no host.
    const QString text = url.contains(QStringLiteral("://")) ? url : QStringLiteral("https://") + url;
    const QUrl parsed(text);
    QString host = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : url;
    host = host.toLower();
    if (host.startsWith(QStringLiteral("www."))) {
        host.remove(0, 4);
    }
    return host;
}

bool LoginMatcher::hostMatchesSite(const QString& host, const QString& site)
{
    // The added dot keeps matches on label boundaries: "accounts.example.com" matches
    // "example.com" in either direction, while "notexample.com" does not.
    return host == site || site.endsWith(QLatin1Char('.') + host) || host.endsWith(QLatin1Char('.') + site);
}

std::optional<QString> LoginMatcher::appDomain(const QString& identity)
{
    // Window classes of the desktop clients of web services, and the domain their logins carry.
    static const QHash<QString, QString> domains {
        {QStringLiteral("kakaotalk"), QStringLiteral("kakao.com")},
        {QStringLiteral("wechat"), QStringLiteral("wechat.com")},
        {QStringLiteral("line"), QStringLiteral("line.me")},
        {QStringLiteral("teams-for-linux"), QStringLiteral("microsoft.com")},
        {QStringLiteral("zoom"), QStringLiteral("zoom.us")},
        {QStringLiteral("discord"), QStringLiteral("discord.com")},
        {QStringLiteral("slack"), QStringLiteral("slack.com")},
        {QStringLiteral("spotify"), QStringLiteral("spotify.com")},
        {QStringLiteral("dropbox"), QStringLiteral("dropbox.com")},
    };
    const auto found = domains.constFind(identity.toLower());
    return found == domains.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

QString LoginMatcher::nameWord(const std::optional<DesktopApp>& target)
{
    if (!target) {
        return QString();
    }
    QString name = target->name;
    // remove() changes the string in place, hence the copy above. "카카오톡" becomes "카카오", which also
    // matches titles written without the last syllable.
    return name.remove(QStringLiteral("톡")).toLower();
}

bool LoginMatcher::matchesApp(const Item& item) const
{
    if (!m_target) {
        return false;
    }
    // A known service domain is tried first, but a miss is not final: the name comparison below
    // still gets its turn.
    if (const std::optional<QString> domain = appDomain(m_target->identity)) {
        for (const QString& url : item.urls) {
            if (urlHost(url).endsWith(*domain)) {
                return true;
            }
        }
    }
    const QString name = nameWord(m_target);
    // Every string contains the empty one, so an empty name would otherwise match all items.
    if (name.isEmpty()) {
        return false;
    }
    if (item.title.toLower().contains(name)) {
        return true;
    }
    for (const QString& url : item.urls) {
        if (url.toLower().contains(name)) {
            return true;
        }
    }
    return false;
}

std::optional<Item> LoginMatcher::bestMatch(
    const QList<Item>& items, const std::function<std::optional<QString>()>& typedUsername) const
{
    // Items without a password have nothing to fill and drop out before any rule counts its hits.
    const QList<Item> candidates = onlyWith(items, [](const Item& item) { return !item.password.isEmpty(); });
    if (const std::optional<QString> key = appKey()) {
        // A binding settles the matter only when one candidate carries the key; if two do, the
        // later rules decide.
        if (auto bound = single(onlyWith(candidates, [&](const Item& item) { return item.apps.contains(*key); }))) {
            return bound;
        }
    }
    // The callback runs only with a target and no site, and callers may rely on the target being
    // set inside it.
    if (!m_site && m_target) {
        const std::optional<QString> typed = typedUsername ? typedUsername() : std::nullopt;
        if (typed && !typed->isEmpty()) {
            const QList<Item> named = onlyWith(
                candidates, [&](const Item& item) { return item.username.compare(*typed, Qt::CaseInsensitive) == 0; });
            // Of several items with the typed user name, the one that also fits the application
            // wins. Failing that, the user name alone is enough if just one item has it.
            if (auto both = single(onlyWith(named, [this](const Item& item) { return matchesApp(item); }))) {
                return both;
            }
            if (auto one = single(named)) {
                return one;
            }
        }
    }
    // With neither site nor target, matchesApp() is false for each item and the answer is none.
    if (!m_site) {
        return single(
            onlyWith(candidates, [this](const Item& item) { return matchesApp(item) && !item.username.isEmpty(); }));
    }
    const QList<Item> onSite = onlyWith(candidates, [this](const Item& item) {
        for (const QString& url : item.urls) {
            if (hostMatchesSite(urlHost(url), *m_site)) {
                return true;
            }
        }
        return false;
    });
    // An item with a user name outranks those without: one named and one nameless login on a site
    // give the named one, two named ones give none, and a lone nameless login is still accepted
    // below.
    if (auto named = single(onlyWith(onSite, [](const Item& item) { return !item.username.isEmpty(); }))) {
        return named;
    }
    return single(onSite);
}
