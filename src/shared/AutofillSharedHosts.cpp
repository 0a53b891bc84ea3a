#include "shared/AutofillSharedHosts.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace AutofillShared {

namespace {

// Second-level labels under which a two-letter country domain keeps three labels.
const QStringList kCountrySecondLevels = {u"co"_qs, u"com"_qs, u"net"_qs, u"org"_qs, u"or"_qs, u"ac"_qs, u"go"_qs,
    u"ne"_qs, u"gov"_qs, u"edu"_qs, u"re"_qs, u"pe"_qs};

// Digits with an optional sign, within the 64-bit range, or "0x" and hexadecimal digits: a label
// that reads as a number, so a host of such labels is an address, never a name with a domain.
bool isNumericLabel(const QString& label)
{
    if (label.size() > 2 && label[0] == u'0' && (label[1] == u'x' || label[1] == u'X')) {
        return std::all_of(label.begin() + 2, label.end(),
            [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); });
    }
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

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// RFC 3986 unreserved and sub-delims.
bool isPlainUrlCharacter(char16_t c)
{
    return isAsciiLetter(c) || isDigit(c) || QStringView(u"-._~!$&'()*+,;=").contains(QChar(c));
}

bool isScheme(QStringView scheme)
{
    if (scheme.isEmpty() || !isAsciiLetter(scheme.front().unicode())) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(), [](QChar c) {
        return isAsciiLetter(c.unicode()) || isDigit(c.unicode()) || c == u'+' || c == u'-' || c == u'.';
    });
}

// Letters, digits and inner hyphens, 1 to 63 of them, and not an encoded international label
// ("xn--") or any other with hyphens in its third and fourth places.
bool isPlainLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-'
        || (label.size() >= 4 && label[2] == u'-' && label[3] == u'-')) {
        return false;
    }
    return std::all_of(label.begin(), label.end(),
        [](QChar c) { return isAsciiLetter(c.unicode()) || isDigit(c.unicode()) || c == u'-'; });
}

// A name QUrl takes as it stands, apart from its letter case. Anything a number parser could read
// as an IPv4 address (digits, hexadecimal, short forms) is left to QUrl, as is a numeric last label.
bool isPlainHostName(QStringView host)
{
    if (host.isEmpty() || host.size() > 253) {
        return false;
    }
    const bool numberLike = std::all_of(host.begin(), host.end(),
        [](QChar c) { return isHexDigit(c.unicode()) || c == u'.' || c == u'x' || c == u'X'; });
    if (numberLike) {
        return false;
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype dot = host.indexOf(u'.', start);
        const QStringView label = host.sliced(start, (dot < 0 ? host.size() : dot) - start);
        if (!isPlainLabel(label)) {
            return false;
        }
        if (dot < 0) {
            return !std::all_of(label.begin(), label.end(), [](QChar c) { return isDigit(c.unicode()); });
        }
        start = dot + 1;
    }
}

// 0 to 65535 without leading zeros.
bool isPlainPort(QStringView port)
{
    if (port.isEmpty() || port.size() > 5 || (port.size() > 1 && port.front() == u'0')
        || !std::all_of(port.begin(), port.end(), [](QChar c) { return isDigit(c.unicode()); })) {
        return false;
    }
    return port.toInt() <= 65535;
}

// Path, query and fragment of characters a strict URL allows, escapes well formed, one "#" at most.
bool isPlainRest(QStringView rest)
{
    bool fragment = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char16_t c = rest[i].unicode();
        if (c == u'%') {
            if (i + 2 >= rest.size() || !isHexDigit(rest[i + 1].unicode()) || !isHexDigit(rest[i + 2].unicode())) {
                return false;
            }
            i += 2;
        } else if (c == u'#') {
            if (fragment) {
                return false;
            }
            fragment = true;
        } else if (!isPlainUrlCharacter(c) && c != u':' && c != u'@' && c != u'/' && c != u'?') {
            return false;
        }
    }
    return true;
}

// The host of the plain ASCII addresses that browsers and people store, read without QUrl:
// "scheme://user:password@host:port/path?query#fragment" with all but the host optional, and
// "https://" assumed without "://". For these QUrl (strict) gives the same host, letter case
// aside. Nothing for any other text (non-ASCII, IP addresses, international or odd names, escapes
// outside the path): QUrl reads those.
std::optional<QStringView> plainHost(QStringView text)
{
    const qsizetype schemeEnd = text.indexOf(u"://");
    if (schemeEnd >= 0 && !isScheme(text.first(schemeEnd))) {
        return std::nullopt;
    }
    const QStringView rest = schemeEnd >= 0 ? text.sliced(schemeEnd + 3) : text;
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?'
        && rest[authorityEnd] != u'#') {
        ++authorityEnd;
    }
    QStringView hostAndPort = rest.first(authorityEnd);
    if (const qsizetype at = hostAndPort.indexOf(u'@'); at >= 0) {
        const QStringView userInfo = hostAndPort.first(at);
        const bool plainUserInfo = std::all_of(
            userInfo.begin(), userInfo.end(), [](QChar c) { return isPlainUrlCharacter(c.unicode()) || c == u':'; });
        if (!plainUserInfo) {
            return std::nullopt;
        }
        hostAndPort = hostAndPort.sliced(at + 1);
    }
    const qsizetype colon = hostAndPort.indexOf(u':');
    const QStringView host = colon >= 0 ? hostAndPort.first(colon) : hostAndPort;
    if (!isPlainHostName(host) || (colon >= 0 && !isPlainPort(hostAndPort.sliced(colon + 1)))
        || !isPlainRest(rest.sliced(authorityEnd))) {
        return std::nullopt;
    }
    return host;
}

QString withoutWww(QString host)
{
    if (host.startsWith(u"www."_qs)) {
        host.remove(0, 4);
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
