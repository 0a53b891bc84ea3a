#pragma once

#include "shared/JsonCoding.h"
#include "shared/items/Item.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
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
    // The same JSON, written straight out: byte for byte Json::dump(toJson()).
    void writeJson(JsonWriter& out) const;
    // writeJson's text of this entry alone.
    QByteArray encoded() const;
    // Strict: nothing when any key is missing or mistyped, or any URL or passkey is unreadable.
    static std::optional<Entry> fromJson(const Json::Value& value);
};

size_t qHash(const Entry& entry, size_t seed = 0) noexcept;

// Which entries a reader keeps, asked of each readable entry as it is read.
using EntryFilter = std::function<bool(const Entry&)>;

// Bytes that must be readable after a text for decodeEntries to read it where it lies.
inline constexpr qsizetype kDecodePadding = 64;

// The entries of "autofill.bin"'s JSON text, read straight from a simdjson document: for every text
// the same result as Entry::fromJson over each element of Json::parse's array. Nothing when the text
// is not such an array, nests deeper than Json::kMaxDepth, or holds one unreadable entry (which
// spoils them all). `padded`: kDecodePadding bytes after the text are readable, else it is copied.
// With `keep`, only the entries it takes are in the list; every entry is still read, so an
// unreadable one spoils the text all the same.
std::optional<QList<Entry>> decodeEntries(QByteArrayView text, bool padded = false, const EntryFilter& keep = {});

} // namespace AutofillShared
