#pragma once

#include "shared/JsonCoding.h"
#include "shared/items/Item.h"

#include <QUuid>
#include <optional>

namespace AutofillShared {

// A passkey registered through the AutoFill extension, queued in "new-passkeys.bin".
struct NewPasskey
{
    Passkey passkey;
    std::optional<QUuid> itemID; // absent: the main application picks or makes the item

    friend bool operator==(const NewPasskey&, const NewPasskey&) = default;

    // "itemID" is left out when absent.
    Json::Value toJson() const;
    // Strict: nothing when "passkey" is missing or unreadable, or "itemID" is present but not a UUID.
    static std::optional<NewPasskey> fromJson(const Json::Value& value);
};

} // namespace AutofillShared
