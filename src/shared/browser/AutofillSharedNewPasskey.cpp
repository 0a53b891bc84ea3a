/*
 * Converts a pending passkey to and from JSON, leaving the passkey's own members to Passkey.
 * Reading gives up at the first part that fails, so a caller gets a complete value or nothing.
 */
#include "shared/browser/AutofillSharedNewPasskey.h"

namespace AutofillShared {

Json::Value NewPasskey::toJson() const
{
    Json::Value v = Json::Value::object();
    v["passkey"] = passkey.toJson();
    if (itemID) {
        v["itemID"] = Json::str(Json::uuidText(*itemID));
    }
    return v;
}

std::optional<NewPasskey> NewPasskey::fromJson(const Json::Value& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto passkeyValue = value.find("passkey");
    if (passkeyValue == value.end()) {
        return std::nullopt;
    }
    auto passkey = Passkey::fromJson(*passkeyValue);
    if (!passkey) {
        return std::nullopt;
    }
    NewPasskey result {std::move(*passkey), std::nullopt};
    // An optional key may also be written as null.
    const auto itemValue = value.find("itemID");
    if (itemValue != value.end() && !itemValue->is_null()) {
        const auto itemID = Json::uuid(value, "itemID");
        // A malformed identifier rejects the whole record; reading it as absent would let the main
        // application choose a different item.
        if (!itemID) {
            return std::nullopt;
        }
        result.itemID = *itemID;
    }
    return result;
}

} // namespace AutofillShared
