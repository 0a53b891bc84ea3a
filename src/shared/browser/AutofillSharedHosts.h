#pragma once

#include "shared/browser/AutofillSharedEntry.h"
#include "shared/browser/AutofillSharedNewLogin.h"

#include <QList>
#include <QString>
#include <optional>

// Reducing site addresses to hosts and deciding whether a login belongs to a site.
namespace AutofillShared {

// "https://" is assumed when the text has no "://"; the URL's host (or the text itself when it has
// none), lower-cased, with one leading "www." removed. Possibly empty.
QString normalizedHost(const QString& text);
// The same through QUrl for every text, which normalizedHost reserves for addresses that are not
// plain: the two agree on every text.
QString normalizedHostThroughUrl(const QString& text);
// The last two labels, or three under a two-letter country label with a known second level
// ("a.b.co.kr" gives "b.co.kr"). Addresses (all-numeric labels, or ":") and short hosts stay whole.
QString registrableDomain(const QString& host);
// Same host, one a subdomain of the other, or the same registrable domain. An empty host, stored or
// asked for, never matches.
bool entryMatchesHost(const Entry& entry, const QString& site);

// entryMatchesHost for one site over many entries: the site is reduced once, not per entry.
class SiteMatcher
{
public:
    explicit SiteMatcher(const QString& site);
    bool matches(const Entry& entry) const;

private:
    static bool isSubdomain(const QString& name, const QString& parent);
    bool sameDomain(const QString& host) const;

    QString m_target;
    QString m_domain;
};

// The site matches and the user names are equal (case-sensitive).
bool entryMatchesLogin(const Entry& entry, const NewLogin& login);
// The first entry whose upper-case id text equals `id` exactly.
std::optional<Entry> firstEntry(const QList<Entry>& entries, const QString& id);

} // namespace AutofillShared
