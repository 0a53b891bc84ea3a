#include "shared/AutofillSharedHosts.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace AutofillShared {

namespace {

// Second-level labels under which a two-letter country domain keeps three labels.
const QStringList kCountrySecondLevels = {u"co"_qs, u"com"_qs, u"net"_qs, u"org"_qs, u"or"_qs, u"ac"_qs, u"go"_qs,
    u"ne"_qs, u"gov"_qs, u"edu"_qs, u"re"_qs, u"pe"_qs};

// Digits with an optional sign, within the 64-bit range.
bool isDecimalInteger(const QString& label)
{
    const qsizetype start = label.startsWith(u'+') || label.startsWith(u'-') ? 1 : 0;
    if (label.size() == start) {
        return false;
    }
    for (qsizetype i = start; i < label.size(); ++i) {
        if (label[i] < u'0' || label[i] > u'9') {
            return false;
        }
    }
    bool ok = false;
    label.toLongLong(&ok);
    return ok;
}

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

} // namespace

QString normalizedHost(const QString& text)
{
    const QString address = text.contains(u"://"_qs) ? text : u"https://"_qs + text;
    const QUrl url(address, QUrl::StrictMode);
    // The ASCII form of an international name, so a typed and a browser-sent address compare equal.
    const QString host = url.isValid() ? url.host(QUrl::EncodeUnicode) : QString();
    QString result = (host.isEmpty() ? text : host).toLower();
    if (result.startsWith(u"www."_qs)) {
        result.remove(0, 4);
    }
    return result;
}

QString registrableDomain(const QString& host)
{
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    if (labels.size() < 3 || host.contains(u':')) {
        return host;
    }
    if (std::all_of(labels.begin(), labels.end(), isDecimalInteger)) {
        return host;
    }
    const QString& last = labels.last();
    const QString& secondLast = labels.at(labels.size() - 2);
    const qsizetype keep = characterCount(last) == 2 && kCountrySecondLevels.contains(secondLast) ? 3 : 2;
    return labels.sliced(labels.size() - keep).join(u'.');
}

SiteMatcher::SiteMatcher(const QString& site)
    : m_target(normalizedHost(site))
    , m_domain(registrableDomain(m_target))
{ }

bool SiteMatcher::matches(const Entry& entry) const
{
    if (m_target.isEmpty()) {
        return false;
    }
    for (const QString& url : entry.urls) {
        const QString host = normalizedHost(url);
        // An empty stored host would pass the suffix tests of any target ending in ".".
        if (host.isEmpty()) {
            continue;
        }
        if (host == m_target || m_target.endsWith(u'.' + host) || host.endsWith(u'.' + m_target)
            || registrableDomain(host) == m_domain) {
            return true;
        }
    }
    return false;
}

bool entryMatchesHost(const Entry& entry, const QString& site)
{
    return SiteMatcher(site).matches(entry);
}

bool entryMatchesLogin(const Entry& entry, const NewLogin& login)
{
    return entryMatchesHost(entry, login.site) && entry.username == login.username;
}

std::optional<Entry> firstEntry(const QList<Entry>& entries, const QString& id)
{
    for (const Entry& entry : entries) {
        if (Json::uuidText(entry.id) == id) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace AutofillShared
