#pragma once

#include "core/VaultInfo.h"
#include "shared/JsonCoding.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The cache document: the vaults without their shares, and every item.
struct CachedVault
{
    QString name;
    QString zone;
    QString owner;
    bool shared = false;

    friend bool operator==(const CachedVault&, const CachedVault&) = default;
    Json::Value toJson() const;
    // Strict: nothing when a key is missing or mistyped.
    static std::optional<CachedVault> fromJson(const Json::Value& value);
};

struct Cache
{
    QList<CachedVault> vaults;
    QList<Item> items;

    friend bool operator==(const Cache&, const Cache&) = default;
    Json::Value toJson() const;
    static std::optional<Cache> fromJson(const Json::Value& value);
};

// The document from the vaults and the items' encoded JSON (compact); touches no store.
QByteArray cacheDocument(const QList<VaultInfo>& vaults, const QList<QByteArray>& items, QByteArray buffer = {});
// The same document handed on in parts (its start, each item's JSON, the commas between them, its
// end), for a writer that seals and writes as it goes: joined, the parts are cacheDocument's bytes.
void cacheDocumentParts(
    const QList<VaultInfo>& vaults, const QList<QByteArray>& items, const std::function<void(QByteArrayView)>& part);
