#include "shared/browser/AutofillSharedEntry.h"

#include "host/common/EntryKeys.h"
#include "shared/JsonSlices.h"
#include "shared/JsonWriter.h"
#include "shared/items/ItemDom.h"

#include <array>
#include <simdjson.h>

namespace AutofillShared {

Json::Value Entry::toJson() const
{
    Json::Value urlArray = Json::Value::array();
    for (const QString& url : urls) {
        urlArray.push_back(Json::str(url));
    }
    Json::Value passkeyArray = Json::Value::array();
    for (const Passkey& passkey : passkeys) {
        passkeyArray.push_back(passkey.toJson());
    }
    Json::Value v = Json::Value::object();
    v["id"] = Json::str(Json::uuidText(id));
    v["title"] = Json::str(title);
    v["username"] = Json::str(username);
    v["password"] = Json::str(password);
    v["totp"] = Json::str(totp);
    v["urls"] = std::move(urlArray);
    v["owner"] = Json::str(owner);
    v["passkeys"] = std::move(passkeyArray);
    return v;
}

void Entry::writeJson(JsonWriter& out) const
{
    using EntryKeys::kNames;
    out.beginObject();
    out.key(kNames[EntryKeys::kId]);
    out.uuid(id);
    out.key(kNames[EntryKeys::kTitle]);
    out.string(title);
    out.key(kNames[EntryKeys::kUsername]);
    out.string(username);
    out.key(kNames[EntryKeys::kPassword]);
    out.string(password);
    out.key(kNames[EntryKeys::kTotp]);
    out.string(totp);
    out.key(kNames[EntryKeys::kUrls]);
    out.strings(urls);
    out.key(kNames[EntryKeys::kOwner]);
    out.string(owner);
    out.key(kNames[EntryKeys::kPasskeys]);
    out.objects(passkeys);
    out.endObject();
}

QByteArray Entry::encoded() const
{
    JsonWriter out(256);
    writeJson(out);
    return out.take();
}

std::optional<Entry> Entry::fromJson(const Json::Value& value)
{
    const auto id = Json::uuid(value, "id");
    const auto title = Json::string(value, "title");
    const auto username = Json::string(value, "username");
    const auto password = Json::string(value, "password");
    const auto totp = Json::string(value, "totp");
    const auto owner = Json::string(value, "owner");
    if (!id || !title || !username || !password || !totp || !owner) {
        return std::nullopt;
    }
    const auto urlArray = value.find("urls");
    const auto passkeyArray = value.find("passkeys");
    if (urlArray == value.end() || !urlArray->is_array() || passkeyArray == value.end() || !passkeyArray->is_array()) {
        return std::nullopt;
    }
    Entry entry;
    entry.id = *id;
    entry.title = *title;
    entry.username = *username;
    entry.password = *password;
    entry.totp = *totp;
    entry.owner = *owner;
    for (const Json::Value& url : *urlArray) {
        if (!url.is_string()) {
            return std::nullopt;
        }
        entry.urls.append(Json::qstr(url.get<std::string>()));
    }
    for (const Json::Value& element : *passkeyArray) {
        auto passkey = Passkey::fromJson(element);
        if (!passkey) {
            return std::nullopt;
        }
        entry.passkeys.append(std::move(*passkey));
    }
    return entry;
}

namespace {

using simdjson::dom::element;

static_assert(kDecodePadding >= qsizetype(simdjson::SIMDJSON_PADDING));
static_assert(ItemDom::kMaxDepth == size_t(Json::kMaxDepth));

std::optional<QString> text(std::optional<element> value)
{
    std::string_view view;
    if (!value || value->get(view)) {
        return std::nullopt;
    }
    return Json::qstr(view);
}

// As Entry::fromJson over the tree of the same text.
std::optional<Entry> entryFromDom(element value)
{
    simdjson::dom::object members;
    if (value.get(members)) {
        return std::nullopt;
    }
    // One pass; a key met twice counts with its last value, as in the tree.
    std::array<std::optional<element>, EntryKeys::kCount> found;
    size_t next = 0;
    for (const auto member : members) {
        const size_t index = EntryKeys::find(member.key, next);
        if (index < EntryKeys::kCount) {
            found[index] = member.value;
            next = index + 1;
        }
    }
    Entry entry;
    const auto id = ItemDom::uuid(value, "id");
    auto title = text(found[EntryKeys::kTitle]);
    auto username = text(found[EntryKeys::kUsername]);
    auto password = text(found[EntryKeys::kPassword]);
    auto totp = text(found[EntryKeys::kTotp]);
    auto owner = text(found[EntryKeys::kOwner]);
    simdjson::dom::array urls;
    simdjson::dom::array passkeys;
    if (!id || !title || !username || !password || !totp || !owner || !found[EntryKeys::kUrls]
        || found[EntryKeys::kUrls]->get(urls) || !found[EntryKeys::kPasskeys]
        || found[EntryKeys::kPasskeys]->get(passkeys)) {
        return std::nullopt;
    }
    entry.id = *id;
    entry.title = std::move(*title);
    entry.username = std::move(*username);
    entry.password = std::move(*password);
    entry.totp = std::move(*totp);
    entry.owner = std::move(*owner);
    entry.urls.reserve(qsizetype(urls.size()));
    for (const element url : urls) {
        auto decoded = text(url);
        if (!decoded) {
            return std::nullopt;
        }
        entry.urls.append(std::move(*decoded));
    }
    for (const element passkey : passkeys) {
        auto decoded = ItemDom::passkey(passkey);
        if (!decoded) {
            return std::nullopt;
        }
        entry.passkeys.append(std::move(*decoded));
    }
    return entry;
}

// The whole document in one simdjson document, and the tree for every text simdjson refuses.
std::optional<QList<Entry>> decodeDocument(QByteArrayView text, const EntryFilter& keep)
{
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (parser.allocate(size_t(text.size()), ItemDom::kMaxDepth)
        || parser.parse(text.data(), size_t(text.size()), false).get(document)) {
        // A few texts the tree reads are refused here (integers beyond 64 bits, say); the tree
        // decides every text this parser does not take, so the answer is always the tree's.
        auto entries = Json::parseArray<Entry>(QByteArray::fromRawData(text.data(), text.size()));
        if (entries && keep) {
            entries->removeIf([&](const Entry& entry) { return !keep(entry); });
        }
        return entries;
    }
    simdjson::dom::array array;
    if (document.get(array)) {
        return std::nullopt;
    }
    QList<Entry> entries;
    for (const element value : array) {
        auto entry = entryFromDom(value);
        if (!entry) {
            return std::nullopt; // one bad entry spoils the file
        }
        if (!keep || keep(*entry)) {
            entries.append(std::move(*entry));
        }
    }
    return entries;
}

} // namespace

std::optional<QList<Entry>> decodeEntries(QByteArrayView text, bool padded, const EntryFilter& keep)
{
    QByteArray copy;
    if (!padded) {
        copy.reserve(text.size() + kDecodePadding);
        copy.append(text.data(), text.size());
        text = copy;
    }
    // One small document per entry: a document of the whole text would take a fresh buffer several
    // times its size, and in a new process (a browser host) each of its pages costs a page fault.
    // The array's own brackets and commas are checked here, every entry by the parser.
    simdjson::dom::parser parser;
    if (parser.allocate(4096, ItemDom::kMaxDepth - 1)) {
        return decodeDocument(text, keep);
    }
    QList<Entry> entries;
    bool badEntry = false;
    const JsonSlices::Scan scan = JsonSlices::forEachElement(text, [&](QByteArrayView slice) {
        simdjson::dom::element value;
        if (parser.parse(slice.data(), size_t(slice.size()), false).get(value)) {
            return false; // not plainly readable: the whole document decides
        }
        auto entry = entryFromDom(value);
        if (!entry) {
            badEntry = true; // one bad entry spoils the file
            return false;
        }
        // An entry left out is freed at once, so the next one reuses its memory.
        if (!keep || keep(*entry)) {
            entries.append(std::move(*entry));
        }
        return true;
    });
    if (scan == JsonSlices::Scan::done) {
        return entries;
    }
    if (badEntry) {
        return std::nullopt;
    }
    return decodeDocument(text, keep);
}

size_t qHash(const Entry& entry, size_t seed) noexcept
{
    seed = qHashMulti(seed, entry.id, entry.title, entry.username, entry.password, entry.totp, entry.urls, entry.owner);
    for (const Passkey& p : entry.passkeys) {
        seed = qHashMulti(
            seed, p.rpID, p.userName, p.userHandle, p.credentialID, p.privateKey, p.created.sinceReference);
    }
    return seed;
}

} // namespace AutofillShared
