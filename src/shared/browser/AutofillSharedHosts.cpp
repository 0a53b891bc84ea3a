#include "shared/browser/AutofillSharedHosts.h"

#include "shared/PlainHost.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace AutofillShared {

namespace {

// Second-level labels under which a two-letter country domain keeps three labels.
const QStringList kCountrySecondLevels = [] {
    QStringList labels;
    for (const std::string_view label : PlainHost::kCountrySecondLevels) {
        labels.append(QString::fromLatin1(label.data(), qsizetype(label.size())));
    }
    return labels;
}();

std::u16string_view utf16(QStringView text)
{
    return {text.utf16(), std::size_t(text.size())};
}

bool isNumericLabel(const QString& label)
{
    return PlainHost::isNumericLabel(utf16(label));
}

qsizetype characterCount(const QString& text)
{
    // Printable ASCII is one character per code unit; only other text needs the boundary rules.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u' ' && c <= u'~'; })) {
        return text.size();
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

} // namespace

namespace {

bool isDigit(char16_t c)
{
    return PlainHost::isDigit(c);
}

// The host of the plain ASCII addresses that browsers and people store, read without QUrl; QUrl
// reads every other text.
std::optional<QStringView> plainHost(QStringView text)
{
    const auto host = PlainHost::host(utf16(text));
    if (!host) {
        return std::nullopt;
    }
    return QStringView(host->data(), qsizetype(host->size()));
}

QString withoutWww(QString host)
{
    const QLatin1String prefix(PlainHost::kWwwPrefix.data(), qsizetype(PlainHost::kWwwPrefix.size()));
    if (host.startsWith(prefix)) {
        host.remove(0, prefix.size());
    }
    return host;
}

} // namespace

QString normalizedHost(const QString& text)
{
    // Every stored address of every login is reduced on each browser request: QUrl only for the
    // few that are not plain.
    if (const auto host = plainHost(text)) {
        return withoutWww(host->toString().toLower());
    }
    return normalizedHostThroughUrl(text);
}

namespace {

// Four decimal labels: how QUrl gives back every host it took for an IPv4 address.
bool isDottedQuad(const QString& host)
{
    const QStringList labels = host.split(u'.');
    return labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [](const QString& label) {
        return !label.isEmpty()
            && std::all_of(label.begin(), label.end(), [](QChar c) { return isDigit(c.unicode()); });
    });
}

// The host of an address with "://" as it is written: the authority without user and port.
QString writtenHost(const QString& address)
{
    QStringView rest = QStringView(address).sliced(address.indexOf(u"://"_qs) + 3);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#') {
        ++end;
    }
    rest = rest.first(end);
    rest = rest.sliced(rest.lastIndexOf(u'@') + 1);
    const qsizetype colon = rest.indexOf(u':');
    return (colon < 0 ? rest : rest.first(colon)).toString();
}

} // namespace

QString normalizedHostThroughUrl(const QString& text)
{
    const QString address = text.contains(u"://"_qs) ? text : u"https://"_qs + text;
    const QUrl url(address, QUrl::StrictMode);
    // The ASCII form of an international name, so a typed and a browser-sent address compare equal.
    QString host = url.isValid() ? url.host(QUrl::EncodeUnicode) : QString();
    // Hosts are taken as written: QUrl reads number-like names as IPv4 addresses ("010.0.0.1" as
    // 8.0.0.1, "167772161" as 10.0.0.1), which would let an entry fill on another spelling.
    if (isDottedQuad(host)) {
        const QString written = writtenHost(address);
        if (QUrl(u"https://"_qs + written, QUrl::StrictMode).host() == host) {
            host = written;
        }
    }
    return withoutWww((host.isEmpty() ? text : host).toLower());
}

QString registrableDomain(const QString& host)
{
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    if (labels.size() < 3 || host.contains(u':')) {
        return host;
    }
    if (std::all_of(labels.begin(), labels.end(), isNumericLabel)) {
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
        if (host == m_target || isSubdomain(m_target, host) || isSubdomain(host, m_target) || sameDomain(host)) {
            return true;
        }
    }
    return false;
}

bool SiteMatcher::isSubdomain(const QString& name, const QString& parent)
{
    // name.endsWith(u'.' + parent), without making that text for every stored address.
    return name.size() > parent.size() && name.endsWith(parent) && name[name.size() - parent.size() - 1] == u'.';
}

bool SiteMatcher::sameDomain(const QString& host) const
{
    // Without empty labels a host's registrable domain is one of its suffixes, so a host that does
    // not end in the target's domain needs no look at its labels.
    const bool wholeLabels = !host.startsWith(u'.') && !host.endsWith(u'.') && !host.contains(u".."_qs);
    if (wholeLabels && !host.endsWith(m_domain)) {
        return false;
    }
    return registrableDomain(host) == m_domain;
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
