/*
 * Answers one browser request at a time: handle picks the action's method through dispatch,
 * shrinks the reply to the size limit and turns any exception into a plain failure. Peeking,
 * checking, saving and filling on load run without asking the owner anything; the other actions
 * first pass ensureUnlocked, which may block on a prompt. Entries are read from the shared group
 * folder for each request and filtered while loading, so no login is held here between requests.
 * What carries over lies in the shared settings: the unlock time, the last login used per host and
 * the fill switches.
 */
#include "shared/browser/BrowserRequestHandler.h"

#include "host/common/HostReplies.h"
#include "platform/BlockingWait.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SettingsStore.h"
#include "platform/secrets/DeviceOwnerAuth.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/NativeMessageLoop.h"
#include "shared/items/Otp.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <chrono>

using AutofillShared::Entry;
using AutofillShared::NewLogin;

namespace {

const QString kUnlockReason = QStringLiteral("브라우저에서 비밀번호 채우기");
const QString kUnknownRequest = QStringLiteral("모르는 요청");
const QString kItemNotFound = QStringLiteral("항목을 찾을 수 없어요");

// Builds a reply's JSON tree through HostReplies, member by member in the order written there.
class ReplyTree
{
public:
    // Holds a reference only, so the JSON object must outlive this writer; callers declare the
    // object first and the writer after it.
    explicit ReplyTree(Json::Value& object)
        : m_object(object)
    { }
    void text(std::string_view name, std::string_view value) { m_object[std::string(name)] = std::string(value); }
    // An address needs no treatment of its own in a tree, since escaping happens when the tree is
    // dumped.
    void url(std::string_view name, std::string_view value) { text(name, value); }
    void flag(std::string_view name, bool value) { m_object[std::string(name)] = value; }
    // Each row gets a fresh object and its own writer. The callback may fill it member by member
    // or replace it whole through value(), and the result is moved into the array only after the
    // callback returns.
    template <typename Row> void rows(std::string_view name, std::size_t count, Row row)
    {
        Json::Value items = Json::Value::array();
        for (std::size_t i = 0; i < count; ++i) {
            Json::Value item = Json::Value::object();
            ReplyTree out(item);
            row(out, i);
            items.push_back(std::move(item));
        }
        m_object[std::string(name)] = std::move(items);
    }
    // The object being built, for a row made whole elsewhere.
    Json::Value& value() { return m_object; }

private:
    Json::Value& m_object;
};

Json::Value okReply(bool ok)
{
    return Json::Value {{"ok", ok}};
}

// Missing or mistyped request keys read as the empty text.
QString text(const Json::Value& request, const char* key)
{
    return Json::string(request, key).value_or(QString());
}

// "lastUsed" as host → id text; nothing when it is absent or any value is not text.
std::optional<QVariantMap> lastUsedMap(const std::optional<QVariant>& stored)
{
    // One bad value discards the whole map: {"a.com": "X", "b.com": 5} gives nothing. autoFill
    // then falls back on the sole candidate, and get starts a new map.
    if (!stored || stored->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    QVariantMap map = stored->toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            return std::nullopt;
        }
    }
    return map;
}

// At least as many bytes as Json::dump makes of `value`: six for any byte of a text (an escape, or a
// replaced byte), so most replies need no trial dump to be known to fit.
qsizetype dumpSizeBound(const Json::Value& value)
{
    // Walks the tree without building any text. For {"ok":true} it gives 2 for the braces, 1 for a
    // comma, 3 for the key's quotes and colon, 12 for the two key bytes and 32 for the value: 50,
    // where the dump takes 11. The result may be too high but must not be too low, because
    // fitItems and fitReply skip measuring when it is within the limit.
    switch (value.type()) {
    case Json::Value::value_t::string:
        return 2 + 6 * qsizetype(value.get_ref<const std::string&>().size());
    case Json::Value::value_t::array: {
        qsizetype size = 2 + qsizetype(value.size());
        for (const Json::Value& element : value) {
            size += dumpSizeBound(element);
        }
        return size;
    }
    case Json::Value::value_t::object: {
        qsizetype size = 2 + qsizetype(value.size());
        // The 3 covers two quotes and the colon; the comma is already counted in the member count
        // above.
        for (const auto& member : value.items()) {
            size += 3 + 6 * qsizetype(member.key().size()) + dumpSizeBound(member.value());
        }
        return size;
    }
    default:
        return 32; // null, booleans and numbers
    }
}

} // namespace

BrowserRequestHandler::BrowserRequestHandler(Platform& platform)
    : m_platform(platform)
{ }

// A request that is not an object is treated as one without an action, so it ends in the
// unknown-request reply if the unlock step lets it through. Fitting happens inside the try as
// well, so a failure while measuring the reply also yields an answer.
Json::Value BrowserRequestHandler::handle(const Json::Value& request)
{
    // A named object, not a temporary: with a temporary in the conditional below, the request
    // itself would be copied.
    static const Json::Value empty = Json::Value::object();
    try {
        // By reference: a copy of the request would recurse as deep as it is nested.
        Json::Value reply = dispatch(request.is_object() ? request : empty);
        fitReply(reply);
        return reply;
    } catch (...) {
        // A failing settings file or the like: the browser still gets its one reply.
        return okReply(false);
    }
}

Json::Value BrowserRequestHandler::dispatch(const Json::Value& request)
{
    // A missing action equals none of the names below. The order matters: actions tested before
    // ensureUnlocked never raise a prompt, and whatever is tested after it, unknown names
    // included, can.
    const std::optional<QString> action = Json::string(request, "action");
    if (action == QLatin1String("peek")) {
        return peek(request);
    }
    if (action == QLatin1String("check")) {
        return check(request);
    }
    if (action == QLatin1String("save")) {
        return save(request);
    }
    if (action == QLatin1String("auto")) {
        return autoFill(request);
    }
    if (!ensureUnlocked()) {
        return Json::Value {{"ok", false}, {"locked", true}};
    }
    if (action == QLatin1String("list")) {
        return list(request);
    }
    if (action == QLatin1String("search")) {
        return search(request);
    }
    if (action == QLatin1String("get")) {
        return get(request);
    }
    if (action == QLatin1String("lock")) {
        return lock();
    }
    return NativeMessageLoop::errorReply(kUnknownRequest);
}

// Returns true at once while an earlier unlock still holds, otherwise blocks until the owner has
// answered. Refusal, failure and having no way to ask all give false, which dispatch reports as
// locked.
bool BrowserRequestHandler::ensureUnlocked()
{
    SettingsStore& settings = m_platform.sharedDefaults;
    if (SharedDefaults::isUnlockedForFill(settings, m_platform.clock, m_platform.groupFolder)) {
        return true;
    }
    DeviceOwnerAuth& auth = m_platform.deviceOwnerAuth;
    // With no way to ask (no display, no prompt), the answer is the same as a refused prompt.
    if (!auth.canEvaluate()) {
        return false;
    }
    QCoro::Task<DeviceOwnerAuth::Result> evaluation = auth.evaluate(kUnlockReason);
    try {
        if (BlockingWait::wait(evaluation) != DeviceOwnerAuth::Result::success) {
            return false;
        }
    } catch (const std::exception&) {
        return false; // asking failed: the owner was not confirmed
    }
    // Storing the time is what spares the following requests a prompt; lock removes the same key.
    // It must come after the successful answer, or a refused prompt would count as an unlock.
    try {
        settings.setValue(SharedDefaults::Keys::extUnlockedAt, m_platform.clock.now().unix());
    } catch (...) {
        // The owner did authenticate; only the next request will have to ask again.
    }
    return true;
}

// The empty path of an unavailable folder makes faviconPath return nothing, so replies then simply
// carry no icon.
QString BrowserRequestHandler::groupPath() const
{
    return m_platform.groupFolder.isAvailable() ? m_platform.groupFolder.path() : QString();
}

QList<Entry> BrowserRequestHandler::loadEntries(const AutofillShared::EntryFilter& keep) const
{
    // Only what the request needs is kept: most of the file is read and let go at once.
    return AutofillShared::loadEntries(m_platform.groupFolder, m_platform.sharedKeychain, keep);
}

// For logins that can be filled, so entries without a password are dropped here. check does its
// own loading because it has to see those too.
QList<Entry> BrowserRequestHandler::loadEntriesForSite(const QString& host) const
{
    const AutofillShared::SiteMatcher site(host);
    return loadEntries([&](const Entry& entry) { return isFillable(entry, site); });
}

// On unless switched off: only a stored boolean false disables it, while a missing value or one of
// another type counts as true.
bool BrowserRequestHandler::autoSubmit() const
{
    const std::optional<QVariant> value = m_platform.sharedDefaults.value(SharedDefaults::Keys::autoSubmit);
    return !(value && value->typeId() == QMetaType::Bool && !value->toBool());
}

// Builds the full reply for one login, password and current one-time code included. dispatch
// reaches it through list, search and get only after unlocking, and autoFill tests the unlock
// state itself before calling it.
Json::Value BrowserRequestHandler::entryDictionary(const Entry& entry) const
{
    QString code;
    // The code stays empty when none can be computed. Spaces that group the digits are taken out,
    // so "123 456" is sent as "123456".
    if (const auto totp = totpCode(entry.totp, m_platform.clock.now())) {
        code = totp->code;
        code.remove(QLatin1Char(' '));
    }
    // Only the first address decides the host and with it the icon; an entry without addresses
    // gets neither.
    const QString host = entry.urls.isEmpty() ? QString() : AutofillShared::normalizedHost(entry.urls.first());
    Json::Value item = Json::Value::object();
    ReplyTree out(item);
    // The texts live until the end of the statement, which writes them into the tree.
    HostReplies::writeLogin(out,
        HostReplies::Login {Json::str(Json::uuidText(entry.id)), Json::str(entry.title), Json::str(entry.username),
            Json::str(entry.password), Json::str(code), Json::str(host), Json::str(entry.owner),
            Json::str(faviconDataURL(host)), autoSubmit()});
    return item;
}

// The version for a browser that may still be locked: it tells whether a one-time code exists but
// carries neither the code nor the password. An entry without addresses borrows the icon of the
// requested host, unlike in entryDictionary.
Json::Value BrowserRequestHandler::peekDictionary(const Entry& entry, const QString& requestHost) const
{
    const QString host = entry.urls.isEmpty() ? requestHost : AutofillShared::normalizedHost(entry.urls.first());
    Json::Value item = Json::Value::object();
    ReplyTree out(item);
    HostReplies::writePeek(out,
        HostReplies::Peek {Json::str(Json::uuidText(entry.id)), Json::str(entry.title), Json::str(entry.username),
            Json::str(entry.owner), !entry.totp.isEmpty(), Json::str(faviconDataURL(host))});
    return item;
}

// Plain joining, with no separator added. faviconPath appends the file name directly to this
// result, so the folder constant has to bring the separators.
QString BrowserRequestHandler::faviconFolder(const QString& groupFolder)
{
    return groupFolder + QLatin1String(HostNames::kFaviconFolder);
}

std::optional<QString> BrowserRequestHandler::faviconPath(const QString& groupFolder, const QString& host)
{
    // The host comes from page text: it must not be able to name a file outside the folder.
    if (groupFolder.isEmpty() || host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('\\'))
        || host.contains(QChar(u'\0')) || host.contains(QStringLiteral(".."))) {
        return std::nullopt;
    }
    return faviconFolder(groupFolder) + host + QStringLiteral(".png");
}

QString BrowserRequestHandler::faviconDataURL(const QString& host) const
{
    const auto path = faviconPath(groupPath(), host);
    if (!path) {
        return QString();
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Reading stops at the limit, so a result of exactly that size may be a cut-off file and is
    // refused too. The largest icon sent is therefore one byte below the limit.
    const QByteArray bytes = file.read(kIconByteLimit);
    if (bytes.size() >= kIconByteLimit || file.error() != QFileDevice::NoError) {
        return QString();
    }
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

bool BrowserRequestHandler::isFillable(const Entry& entry, const AutofillShared::SiteMatcher& site)
{
    return !entry.password.isEmpty() && site.matches(entry);
}

// The query must already be in lower case, as only the entry's texts are lowered here. An empty
// query finds every entry that has a password.
bool BrowserRequestHandler::isFound(const Entry& entry, const QString& lowerCasedQuery)
{
    if (entry.password.isEmpty()) {
        return false;
    }
    bool hit = lowerCasedQuery.isEmpty() || entry.title.toLower().contains(lowerCasedQuery)
        || entry.username.toLower().contains(lowerCasedQuery);
    // Addresses are searched as stored, not reduced to hosts, so a part of a path can match as
    // well. The loop ends at the first hit and is skipped when the title or user name already
    // matched.
    for (qsizetype i = 0; !hit && i < entry.urls.size(); ++i) {
        hit = entry.urls[i].toLower().contains(lowerCasedQuery);
    }
    return hit;
}

// Applies the rule of loadEntriesForSite to entries already in memory and keeps their order.
QList<Entry> BrowserRequestHandler::entriesForSite(const QList<Entry>& entries, const QString& host)
{
    const AutofillShared::SiteMatcher site(host);
    QList<Entry> matches;
    for (const Entry& entry : entries) {
        if (isFillable(entry, site)) {
            matches.append(entry);
        }
    }
    return matches;
}

// The counterpart for a query, with the same test that search applies while loading; the order is
// kept and no limit is applied.
QList<Entry> BrowserRequestHandler::searchEntries(const QList<Entry>& entries, const QString& lowerCasedQuery)
{
    QList<Entry> found;
    for (const Entry& entry : entries) {
        if (isFound(entry, lowerCasedQuery)) {
            found.append(entry);
        }
    }
    return found;
}

// Picks a login only when there is no doubt. User names "", "ann" and "" give "ann", since a
// single named entry outranks the nameless ones; "ann" and "bob" give nothing; one nameless entry
// alone is taken, but two are not.
std::optional<Entry> BrowserRequestHandler::soleAutoFillCandidate(const QList<Entry>& matches)
{
    const Entry* named = nullptr;
    int namedCount = 0;
    for (const Entry& entry : matches) {
        if (!entry.username.isEmpty()) {
            named = &entry;
            ++namedCount;
        }
    }
    if (namedCount == 1) {
        return *named;
    }
    if (matches.size() == 1) {
        return matches.first();
    }
    return std::nullopt;
}

void BrowserRequestHandler::sortUsernameFirst(QList<Entry>& entries)
{
    HostReplies::sortUsernameFirst(
        entries.begin(), entries.end(), [](const Entry& entry) { return !entry.username.isEmpty(); });
}

// Shrinks a reply with rows in two stages: first icons are emptied from the last row upwards, then
// whole rows are dropped from the end, so the first rows keep the most. With a limit of 1000, a
// total of 1300 and three rows with 200-byte icons, the last two icons go (1100, then 900) and the
// first one stays.
void BrowserRequestHandler::fitItems(Json::Value& reply, qsizetype limit)
{
    if (dumpSizeBound(reply) <= limit) {
        return;
    }
    // The exact size is needed from here on, and this dump is made only when the cheap bound could
    // not settle the matter. The total is then kept up to date by subtraction instead of dumping
    // again for each icon.
    qsizetype total = Json::dump(reply).size();
    if (total <= limit || !reply.contains("items") || !reply["items"].is_array()) {
        return;
    }
    Json::Value& items = reply["items"];
    for (size_t i = items.size(); i-- > 0 && total > limit;) {
        Json::Value& icon = items[i]["icon"];
        if (icon.is_string() && !icon.get_ref<const std::string&>().empty()) {
            // A data URL is plain ASCII, so its JSON text is itself between two quotes.
            total -= qsizetype(icon.get_ref<const std::string&>().size());
            icon = "";
        }
    }
    while (total > limit && !items.empty()) {
        // A removed row takes a comma with it only while another row remains: "[a,b]" to "[a]"
        // loses two characters, "[a]" to "[]" just one.
        total -= Json::dump(items.back()).size() + (items.size() > 1 ? 1 : 0);
        items.erase(items.size() - 1);
    }
    // Measures the real text once more, as the running total is only arithmetic; any excess it
    // missed costs further rows.
    while (!items.empty() && Json::dump(reply).size() > limit) {
        items.erase(items.size() - 1);
    }
}

// Replies with rows may lose rows; a reply with a single login may lose only its icon. Other
// replies pass unchanged.
void BrowserRequestHandler::fitReply(Json::Value& reply, qsizetype limit)
{
    if (reply.contains("items")) {
        fitItems(reply, limit);
        return;
    }
    // The tests run from cheap to costly, so the reply is dumped only when its bound exceeds the
    // limit.
    if (!reply.contains("item") || !reply["item"].contains("icon") || dumpSizeBound(reply) <= limit
        || Json::dump(reply).size() <= limit) {
        return;
    }
    // The icon is only decoration; the login itself must arrive whole or not at all.
    reply["item"]["icon"] = "";
}

Json::Value BrowserRequestHandler::peek(const Json::Value& request)
{
    const QString host = AutofillShared::normalizedHost(text(request, "url"));
    QList<Entry> matches = loadEntriesForSite(host);
    // Sorting has to come before the rows are written: they are numbered from the front up to
    // peekCount, so the order decides which logins are shown when not all are.
    sortUsernameFirst(matches);
    Json::Value reply = Json::Value::object();
    ReplyTree out(reply);
    HostReplies::writeSiteRows(out, Json::str(host), HostReplies::peekCount(std::size_t(matches.size())),
        [&](ReplyTree& row, std::size_t i) { row.value() = peekDictionary(matches[qsizetype(i)], host); });
    return reply;
}

// Tells the browser whether a submitted login is already known. With only ann/x stored for the
// site, ann/x gives "same", ann/y gives "update", bob/z gives "new", and y with an empty user name
// gives "update", because there is just one login it can belong to.
Json::Value BrowserRequestHandler::check(const Json::Value& request)
{
    const QString host = AutofillShared::normalizedHost(text(request, "host"));
    const QString username = text(request, "username");
    const QString password = text(request, "password");

    const AutofillShared::SiteMatcher site(host);
    // Entries without a password are included: such an entry can still be the one to update.
    const QList<Entry> matches = loadEntries([&](const Entry& entry) { return site.matches(entry); });
    const QList<NewLogin> queued = AutofillShared::loadNewLogins(m_platform.groupFolder, m_platform.sharedKeychain);

    const auto same = [&](const QString& u, const QString& p) { return u == username && p == password; };
    bool known
        = std::any_of(matches.cbegin(), matches.cend(), [&](const Entry& e) { return same(e.username, e.password); });
    // Queued logins are compared by exact host, whereas stored entries also match across
    // subdomains. The queue can only lead to "same"; it plays no part in choosing between update
    // and new.
    known = known || std::any_of(queued.cbegin(), queued.cend(), [&](const NewLogin& l) {
        return l.site == host && same(l.username, l.password);
    });
    if (known) {
        return Json::Value {{"ok", true}, {"state", "same"}};
    }
    const bool sameUser
        = std::any_of(matches.cbegin(), matches.cend(), [&](const Entry& e) { return e.username == username; });
    const bool update = sameUser || (username.isEmpty() && matches.size() == 1);
    return Json::Value {{"ok", true}, {"state", update ? "update" : "new"}, {"icon", Json::str(faviconDataURL(host))}};
}

// Writes the login twice: into the shared entries, so it can be filled at once, and into the queue
// for the main application. Both copies end up with the same id.
Json::Value BrowserRequestHandler::save(const Json::Value& request)
{
    const QString host = AutofillShared::normalizedHost(text(request, "host"));
    NewLogin login;
    login.id = QUuid::createUuid();
    login.site = host;
    // Only a missing or mistyped title falls back on the host; a title sent as empty text stays
    // empty.
    login.title = Json::string(request, "title").value_or(host);
    login.username = text(request, "username");
    login.password = text(request, "password");
    // A user name may be empty, a host or password may not. The test stands before both writes, so
    // a refused save changes nothing.
    if (host.isEmpty() || login.password.isEmpty()) {
        return okReply(false);
    }

    const GroupFolder& group = m_platform.groupFolder;
    Keychain& keychain = m_platform.sharedKeychain;
    {
        // Failed writes go unreported, as the protocol wants; the queued login below still reaches
        // the vault at the main application's next intake.
        AutofillShared::changeEntries(group, keychain, [&](QList<Entry>& entries) {
            // This matches by site, not by exact host: saving "ann" at login.example.com updates
            // ann's entry for example.com. login.site and login.username must therefore be set
            // before this runs.
            const auto known = std::find_if(entries.begin(), entries.end(),
                [&](const Entry& e) { return AutofillShared::entryMatchesLogin(e, login); });
            if (known != entries.end()) {
                known->password = login.password;
                // The queued copy takes over the existing id, so this change must run before the
                // queue is written. The entry keeps its title, addresses and one-time code; only
                // the password is replaced.
                login.id = known->id;
                return;
            }
            Entry added;
            added.id = login.id;
            added.title = login.title;
            added.username = login.username;
            added.password = login.password;
            added.urls = QStringList {QStringLiteral("https://") + host};
            entries.append(added);
        });
    }

    // One locked change of the queue: the earlier saves of this site and user go, this one comes.
    AutofillShared::changeNewLogins(group, keychain, [&](QList<NewLogin>& logins) {
        // Without this, repeated saves for one user would pile up in the queue. The host is
        // compared exactly, so a login queued for another subdomain stays.
        logins.removeIf(
            [&](const NewLogin& queued) { return queued.site == host && queued.username == login.username; });
        logins.append(login);
    });
    return okReply(true);
}

// Chooses a login for a page without any question to the owner: the one last used on this host if
// it still qualifies, else the sole candidate, else none.
Json::Value BrowserRequestHandler::autoFill(const Json::Value& request)
{
    SettingsStore& settings = m_platform.sharedDefaults;
    const std::optional<QVariant> fillOnLoad = settings.value(SharedDefaults::Keys::fillOnLoad);
    // Filling on load is on by default; only a stored boolean false turns it off.
    if (fillOnLoad && fillOnLoad->typeId() == QMetaType::Bool && !fillOnLoad->toBool()) {
        return okReply(false);
    }
    // Tests the state directly instead of calling ensureUnlocked, which would let a mere page load
    // raise a prompt.
    if (!SharedDefaults::isUnlockedForFill(settings, m_platform.clock, m_platform.groupFolder)) {
        return okReply(false);
    }
    const QString host = AutofillShared::normalizedHost(text(request, "url"));
    const QList<Entry> matches = loadEntriesForSite(host);

    std::optional<Entry> chosen;
    if (const auto lastUsed = lastUsedMap(settings.value(SharedDefaults::Keys::lastUsed))) {
        const QString id = lastUsed->value(host).toString();
        if (lastUsed->contains(host)) {
            // The remembered login is looked up among the current matches, so one that was
            // deleted, lost its password or no longer fits the site is passed over. Plain text
            // comparison is enough because get stores an id only after it has equalled an entry's
            // id text.
            const auto it = std::find_if(
                matches.cbegin(), matches.cend(), [&](const Entry& e) { return Json::uuidText(e.id) == id; });
            if (it != matches.cend()) {
                chosen = *it;
            }
        }
    }
    if (!chosen) {
        chosen = soleAutoFillCandidate(matches);
    }
    if (!chosen) {
        return okReply(false);
    }
    Json::Value item = entryDictionary(*chosen);
    // Must follow entryDictionary, which sets this member from the autoSubmit setting; a form
    // filled on load is not submitted by itself.
    item["submit"] = false;
    return Json::Value {{"ok", true}, {"item", item}};
}

Json::Value BrowserRequestHandler::list(const Json::Value& request)
{
    const QString host = AutofillShared::normalizedHost(text(request, "url"));
    const QList<Entry> matches = loadEntriesForSite(host);
    Json::Value reply = Json::Value::object();
    ReplyTree out(reply);
    HostReplies::writeSiteRows(out, Json::str(host), std::size_t(matches.size()),
        [&](ReplyTree& row, std::size_t i) { row.value() = entryDictionary(matches[qsizetype(i)]); });
    return reply;
}

// The filter runs over the whole store, but only the first kSearchLimit hits become rows, so codes
// and icons are not prepared for the rest.
Json::Value BrowserRequestHandler::search(const Json::Value& request)
{
    const QString query = text(request, "q").toLower();
    const QList<Entry> found = loadEntries([&](const Entry& entry) { return isFound(entry, query); });
    Json::Value items = Json::Value::array();
    for (qsizetype i = 0; i < found.size() && i < kSearchLimit; ++i) {
        items.push_back(entryDictionary(found[i]));
    }
    return Json::Value {{"ok", true}, {"items", items}};
}

Json::Value BrowserRequestHandler::get(const Json::Value& request)
{
    const std::optional<QString> id = Json::string(request, "id");
    std::optional<Entry> entry;
    if (id) {
        // The comparison is exact, so an id must be written as uuidText writes it; one in lower
        // case finds nothing.
        const auto same = [&](const Entry& candidate) { return Json::uuidText(candidate.id) == *id; };
        entry = AutofillShared::firstEntry(loadEntries(same), *id);
    }
    if (!entry) {
        return NativeMessageLoop::errorReply(kItemNotFound);
    }
    SettingsStore& settings = m_platform.sharedDefaults;
    try {
        SharedDefaults::markRecent(settings, entry->id);
    } catch (...) {
        // Best effort, like every write of this protocol.
    }
    if (const std::optional<QString> url = Json::string(request, "url")) {
        const QString host = AutofillShared::normalizedHost(*url);
        try {
            // Works on the value stored at the time of the update, so entries for other hosts are
            // kept. A missing or damaged map is replaced by one holding just this host, and an
            // earlier login for the same host is overwritten.
            settings.update(SharedDefaults::Keys::lastUsed, [&](const std::optional<QVariant>& stored) {
                QVariantMap map = lastUsedMap(stored).value_or(QVariantMap());
                map.insert(host, *id);
                return std::optional<QVariant>(map);
            });
        } catch (...) {
            // Best effort: the fill is done; only the next suggestion misses this login.
        }
    }
    return Json::Value {{"ok", true}, {"item", entryDictionary(*entry)}};
}

// Forgets the time that ensureUnlocked stored, ending the unlock it granted.
Json::Value BrowserRequestHandler::lock()
{
    try {
        m_platform.sharedDefaults.remove(SharedDefaults::Keys::extUnlockedAt);
    } catch (...) {
        // Best effort: the extension locks itself either way.
    }
    return okReply(true);
}
