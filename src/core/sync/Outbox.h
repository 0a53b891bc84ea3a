#pragma once

#include "shared/items/Item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One change made here that the cloud has not confirmed yet.
struct OutboxEntry
{
    enum class Kind
    {
        saveItem,
        removeItem,
        createVault,
        renameVault,
    };
    // A record a removal deletes: only while it still holds what this computer last knew of it.
    struct Removal
    {
        QString vaultKey;
        // Its change tag as read; empty when unknown, and then its content decides.
        QString changeTag;
        Item expected;
        // The attachment records of `expected` go with it (not when another item keeps them).
        bool withFiles = true;

        friend bool operator==(const Removal&, const Removal&) = default;
    };

    // Rises with every change; entries are sent in this order.
    quint64 serial = 0;
    Kind kind = Kind::saveItem;
    // saveItem: the item as saved, its vaultID the vault it goes to.
    std::optional<Item> item;
    // saveItem: the version the change started from as the cloud held it (its vaultID the vault
    // it was in), or nothing for a new item; and that record's change tag when known.
    std::optional<Item> base;
    QString baseTag;
    // saveItem: attachments whose sealed bodies wait in the outbox folder, and those to delete.
    QList<QUuid> addedFiles;
    QList<QUuid> removedFiles;
    // removeItem
    QUuid removedID;
    QList<Removal> removals;
    // createVault and renameVault
    QString vaultKey;
    QString name;

    friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;

    // The item id or vault key the entry is about: one entry's work waits for the one before.
    QString subject() const;
};

// The changes waiting for the cloud, in order, kept in one sealed file per profile beside the
// cache and written (through a temporary file and a rename) before a change counts as made. An
// entry leaves only once the cloud confirmed its write, so a crash, a quit, a lock or weeks
// without the cloud lose nothing: the next run sends what is left.
namespace Outbox {

inline const QString fileName = QStringLiteral("outbox.bin");
// Sealed attachment bodies waiting to be sent, one file per attachment id.
inline const QString folderName = QStringLiteral("outbox");

QByteArray encode(const QList<OutboxEntry>& entries);
// Nothing when the document is not an outbox; unreadable entries are never skipped silently.
std::optional<QList<OutboxEntry>> decode(const QByteArray& document);

// The sealed file: written atomically; a missing file is an empty outbox.
bool write(const QString& path, const QByteArray& key, const QList<OutboxEntry>& entries);
// Nothing when a file is there but cannot be opened with the key.
std::optional<QList<OutboxEntry>> read(const QString& path, const QByteArray& key);

// Attachment bodies.
QString bodyPath(const QString& folder, const QUuid& attachmentID);
bool writeBody(const QString& folder, const QByteArray& key, const QUuid& attachmentID, const QByteArray& body);
std::optional<QByteArray> readBody(const QString& folder, const QByteArray& key, const QUuid& attachmentID);
void removeBody(const QString& folder, const QUuid& attachmentID);

} // namespace Outbox
