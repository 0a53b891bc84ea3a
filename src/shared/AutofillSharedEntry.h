#pragma once

#include "shared/Item.h"
#include "shared/JsonCoding.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace AutofillShared {

// One fillable login as published to the extensions and the browser host in "autofill.bin".
struct Entry
{
    QUuid id; // the Item.id it was made from
    QString title;
    QString username;
    QString password;
    QString totp;
    QStringList urls;
    QString owner; // name of the item's vault, "" when the vault is unknown
    QList<Passkey> passkeys;

    friend bool operator==(const Entry&, const Entry&) = default;

    Json::Value toJson() const;
    // Strict: nothing when any key is missing or mistyped, or any URL or passkey is unreadable.
    static std::optional<Entry> fromJson(const Json::Value& value);
};

size_t qHash(const Entry& entry, size_t seed = 0) noexcept;

} // namespace AutofillShared
