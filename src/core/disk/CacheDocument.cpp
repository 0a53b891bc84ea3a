// The cache document's types and its writer; the reader is CacheDecoder.
#include "core/disk/CacheDocument.h"

#include "shared/JsonWriter.h"

// The three texts and the flag go under the same keys that fromJson looks up and writeHead writes,
// so a key renamed here must be renamed in both of those too.
Json::Value CachedVault::toJson() const
{
    Json::Value json = Json::Value::object();
    json["name"] = Json::str(name);
    json["zone"] = Json::str(zone);
    json["owner"] = Json::str(owner);
    json["shared"] = shared;
    return json;
}

std::optional<CachedVault> CachedVault::fromJson(const Json::Value& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto name = Json::string(value, "name");
    const auto zone = Json::string(value, "zone");
    const auto owner = Json::string(value, "owner");
    const auto shared = Json::boolean(value, "shared");
    // A lookup that found nothing is told apart from an empty text or a false flag: `shared` set
    // to false still passes, as only the optional is tested here.
    if (!name || !zone || !owner || !shared) {
        return std::nullopt;
    }
    return CachedVault {*name, *zone, *owner, *shared};
}

Json::Value Cache::toJson() const
{
    Json::Value json = Json::Value::object();
    Json::Value vaultList = Json::Value::array();
    for (const CachedVault& vault : vaults) {
        vaultList.push_back(vault.toJson());
    }
    Json::Value itemList = Json::Value::array();
    for (const Item& item : items) {
        itemList.push_back(item.toJson());
    }
    json["vaults"] = std::move(vaultList);
    json["items"] = std::move(itemList);
    return json;
}

// All or nothing: one vault or item that cannot be read refuses the whole document, so a caller
// never gets a shortened list. Keys other than the two looked up are ignored.
std::optional<Cache> Cache::fromJson(const Json::Value& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto vaultList = value.find("vaults");
    const auto itemList = value.find("items");
    // Each end test stands before the is_array() of the same iterator, since an end iterator must
    // not be dereferenced.
    if (vaultList == value.end() || !vaultList->is_array() || itemList == value.end() || !itemList->is_array()) {
        return std::nullopt;
    }
    Cache cache;
    cache.vaults.reserve(qsizetype(vaultList->size()));
    for (const Json::Value& element : *vaultList) {
        auto vault = CachedVault::fromJson(element);
        if (!vault) {
            return std::nullopt;
        }
        cache.vaults.append(std::move(*vault));
    }
    cache.items.reserve(qsizetype(itemList->size()));
    for (const Json::Value& element : *itemList) {
        auto item = Item::fromJson(element);
        if (!item) {
            return std::nullopt;
        }
        cache.items.append(std::move(*item));
    }
    return cache;
}

namespace {

// The document up to its first item: {"vaults":[...],"items":[
void writeHead(JsonWriter& out, const QList<VaultInfo>& vaults)
{
    out.beginObject();
    out.key("vaults");
    out.beginArray();
    for (const VaultInfo& vault : vaults) {
        out.beginObject();
        out.key("name");
        out.string(vault.name);
        out.key("zone");
        out.string(vault.zoneID.zoneName);
        out.key("owner");
        out.string(vault.zoneID.ownerName);
        out.key("shared");
        out.boolean(vault.shared);
        out.endObject();
    }
    out.endArray();
    out.key("items");
    out.beginArray();
}

} // namespace

QByteArray cacheDocument(const QList<VaultInfo>& vaults, const QList<QByteArray>& items, QByteArray buffer)
{
    // Room for the fixed text, which takes 24 bytes when both lists are empty; each item then adds
    // its own length and one byte for a comma.
    qsizetype size = 64;
    for (const QByteArray& item : items) {
        size += item.size() + 1;
    }
    // The vaults are only estimated, at 256 bytes each: one vault with items of 100 and 50 bytes
    // asks for 64 + 101 + 51 + 256 = 472.
    JsonWriter out(std::move(buffer), size + 256 * vaults.size());
    writeHead(out, vaults);
    for (const QByteArray& item : items) {
        out.encoded(item);
    }
    out.endArray();
    out.endObject();
    return out.take();
}

// Each view is good only during its call to `part`: the head's bytes are a temporary, gone when
// that call returns, so a receiver that needs them longer must copy them.
void cacheDocumentParts(
    const QList<VaultInfo>& vaults, const QList<QByteArray>& items, const std::function<void(QByteArrayView)>& part)
{
    JsonWriter head(64 + 256 * vaults.size());
    writeHead(head, vaults);
    part(head.take());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The comma goes before every item but the first: items a and b arrive as head, a, comma,
        // b, end, and an empty list as head and end alone.
        if (i > 0) {
            part(",");
        }
        part(items.at(i));
    }
    // Closes the items array and the outer object, which writeHead leaves open.
    part("]}");
}
