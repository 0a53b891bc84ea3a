/*
 * Converts a route to and from a JSON object whose key is the case name, and hashes it. The
 * variant index ties the parts together: toJson uses it to look up the name, fromJson finds the
 * name's position and calls the factory for that number, and qHash mixes it into the result.
 * Adding or moving a case therefore means changing the variant, the name table and the switch
 * together.
 */
#include "mainwindow/PhoneRoute.h"

#include <array>

namespace {

// Position must equal the variant index: index 2 is Check and writes "check". The names are part
// of the stored form, so renaming one makes routes stored under the old name unreadable.
constexpr std::array<const char*, 5> kCaseNames {"vault", "kind", "check", "trash", "item"};

struct ToJson
{
    Json::Value operator()(const QString& key) const { return payload(Json::str(key)); }
    Json::Value operator()(ItemKind kind) const { return payload(Json::str(ItemKinds::rawValue(kind))); }
    Json::Value operator()(const PhoneRoute::Check& check) const { return payload(Json::str(check.name)); }
    Json::Value operator()(const PhoneRoute::Trash&) const { return Json::Value::object(); }
    Json::Value operator()(const QUuid& id) const { return payload(Json::str(Json::uuidText(id))); }

    // Wraps the text under "_0", so a check named "a" ends up as {"check":{"_0":"a"}}.
    static Json::Value payload(const std::string& text)
    {
        Json::Value object = Json::Value::object();
        object["_0"] = text;
        return object;
    }
};

} // namespace

Json::Value PhoneRoute::toJson() const
{
    Json::Value json = Json::Value::object();
    json[kCaseNames.at(m_value.index())] = std::visit(ToJson {}, m_value);
    return json;
}

std::optional<PhoneRoute> PhoneRoute::fromJson(const Json::Value& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    // The loop goes on after a match to catch a second known name: an object with both "vault" and
    // "item" is rejected as ambiguous. Keys outside the table are ignored.
    int found = -1;
    for (int i = 0; i < int(kCaseNames.size()); ++i) {
        if (json.contains(kCaseNames.at(i))) {
            if (found >= 0) {
                return std::nullopt;
            }
            found = i;
        }
    }
    if (found < 0) {
        return std::nullopt;
    }
    const Json::Value& body = json.at(kCaseNames.at(found));
    if (!body.is_object()) {
        return std::nullopt;
    }
    // Trash carries no payload, so it must return before "_0" is demanded below; its body still
    // has to be an object.
    if (found == 3) {
        return trash();
    }
    const std::optional<QString> text = Json::string(body, "_0");
    if (!text) {
        return std::nullopt;
    }
    switch (found) {
    case 0:
        return vault(*text);
    case 1: {
        const std::optional<ItemKind> parsed = ItemKinds::fromRawValue(*text);
        return parsed ? std::optional(kind(*parsed)) : std::nullopt;
    }
    case 2:
        return check(*text);
    // Only 4, the item case, gets here: found lies between 0 and 4, and 3 has returned above.
    default: {
        const std::optional<QUuid> id = Json::parseUuid(*text);
        return id ? std::optional(item(*id)) : std::nullopt;
    }
    }
}

size_t qHash(const PhoneRoute& route, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // Mixing in the case number keeps a vault and a check with the same text from feeding the same
    // input to the hash. It is also all that marks Trash, whose payload hash is a constant 0.
    seed = combine(seed, route.caseNumber());
    struct Payload
    {
        size_t operator()(const QString& key) const { return ::qHash(key); }
        size_t operator()(ItemKind kind) const { return ::qHash(ItemKinds::rawValue(kind)); }
        size_t operator()(const PhoneRoute::Check& check) const { return ::qHash(check.name); }
        size_t operator()(const PhoneRoute::Trash&) const { return 0; }
        size_t operator()(const QUuid& id) const { return ::qHash(id); }
    };
    return combine(seed, std::visit(Payload {}, route.value()));
}
