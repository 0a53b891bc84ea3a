#pragma once

#include "shared/JsonCoding.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The plain document inside a backup file: every exported item with its vault's name, the names
// of all known vaults and the attachment bodies by upper-case attachment id.
struct BackupFile
{
    struct Entry
    {
        QString vault;
        Item item;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    Date created;
    QStringList vaults;
    QList<Entry> entries;
    QMap<QString, QByteArray> files;

    friend bool operator==(const BackupFile&, const BackupFile&) = default;

    Json::Value toJson() const;
    // Strict on the document and its entries (every key present and of its type); the items
    // themselves are read tolerantly.
    static std::optional<BackupFile> fromJson(const Json::Value& value);
};
