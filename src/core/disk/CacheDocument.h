#pragma once

#include "core/VaultInfo.h"
#include "shared/JsonCoding.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QList>
#include <QString>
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
