#pragma once

#include "platform/Date.h"
#include "shared/JsonCoding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class JsonWriter;

enum class ItemKind
{
    login,
    card,
    bank,
    note,
    identity,
    passport,
    license,
    wifi,
    document
};

namespace ItemKinds {
// Every kind, in declaration order (the order pickers and the sidebar show).
const QList<ItemKind>& all();
QString rawValue(ItemKind kind);
std::optional<ItemKind> fromRawValue(const QString& raw);
QString label(ItemKind kind);
} // namespace ItemKinds

// A custom field of an item.
struct Field
{
    QUuid id;
    QString label;
    QString value;
    bool secret = false;
    std::optional<bool> form;

    friend bool operator==(const Field&, const Field&) = default;
    Json::Value toJson() const;
    void writeJson(JsonWriter& out) const;
    // Strict: nothing when a required key is missing or mistyped.
    static std::optional<Field> fromJson(const Json::Value& value);
};

// An attached file's descriptor; the body is a cloud record named by `id`.
struct Attachment
{
    QUuid id;
    QString name;
    qint64 size = 0;

    friend bool operator==(const Attachment&, const Attachment&) = default;
    Json::Value toJson() const;
    void writeJson(JsonWriter& out) const;
    static std::optional<Attachment> fromJson(const Json::Value& value);
};

// A stored WebAuthn credential.
struct Passkey
{
    QString rpID;
    QString userName;
    QByteArray userHandle;
    QByteArray credentialID;
    QByteArray privateKey; // raw P-256 scalar, 32 bytes
    Date created;

    friend bool operator==(const Passkey&, const Passkey&) = default;
    Json::Value toJson() const;
    void writeJson(JsonWriter& out) const;
    static std::optional<Passkey> fromJson(const Json::Value& value);
};

// One vault entry of any kind.
struct Item
{
    QUuid id;
    QString vaultID;
    ItemKind kind = ItemKind::login;
    QString title;
    QString username;
    QString password;
    QString totp;
    QStringList urls;
    QString notes;
    QList<Field> extra;
    bool favorite = false;
    QList<Attachment> attachments;
    QStringList tags;
    QStringList passwordHistory;
    bool archived = false;
    bool trashed = false;
    QList<Passkey> passkeys;
    QStringList apps;
    Date created;
    Date modified;

    // A new item: fresh id, kind login, created and modified now.
    explicit Item(const QString& title = QString());

    friend bool operator==(const Item&, const Item&) = default;

    Json::Value toJson() const;
    // The same JSON, written straight out: byte for byte Json::dump(toJson()).
    void writeJson(JsonWriter& out) const;
    QByteArray encoded() const;
    // Tolerant: only a non-object fails; every unreadable key takes its default.
    static std::optional<Item> fromJson(const Json::Value& value);

    QString subtitle() const;
    QString monogram() const;
    // 0, 1 or 2 (lower is better), or nothing when the item does not match.
    std::optional<int> searchRank(const QString& query) const;

    // An item with every member at its default and no id or dates yet, for decoders that set them.
    struct Blank
    {
    };
    explicit Item(Blank) { }
};
