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
// cache before a change counts as made. An entry leaves only once the cloud confirmed its write, so
// a crash, a quit, a lock or weeks without the cloud lose nothing: the next run sends what is left.
//
// The file is a journal: a header, then records appended one by one, each flushed to disk before
// the change counts. A record is its length (4 bytes, little endian) and one sealed box (nonce,
// sealed body, tag); the body says which entries leave and which are added or replaced, so a save
// costs one small record whatever waits. The file is rewritten whole (compacted) when records that
// no longer count pile up, and removed when nothing waits.
namespace Outbox {

inline const QString fileName = QStringLiteral("outbox.bin");
// Sealed attachment bodies waiting to be sent, one file per attachment id.
inline const QString folderName = QStringLiteral("outbox");
// A record longer than this is damage, not a change.
constexpr qint64 kMaxRecordLength = 64 * 1024 * 1024;

// The whole-file document of the first format (one sealed list), still read once to migrate it.
QByteArray encode(const QList<OutboxEntry>& entries);
// Nothing when the document is not an outbox; unreadable entries are never skipped silently.
std::optional<QList<OutboxEntry>> decode(const QByteArray& document);

// One record: the entries (by serial) that leave, the ones added or replaced, and whether the
// cache is to be compared with the cloud at the next synchronisation (after a damaged file).
struct Change
{
    QList<quint64> leaving;
    QList<OutboxEntry> entries;
    std::optional<bool> checkCache;
};

// What a file held.
struct Contents
{
    QList<OutboxEntry> entries;
    bool checkCache = false;
    // Records read (a compaction counts them from there).
    qsizetype records = 0;
    // The file was there and not all of it could be read: `entries` is what came before the first
    // record that did not open (all of it when only a torn last record is missing).
    bool damaged = false;
    // The file was in the first format.
    bool migrated = false;
};

// Replaces the file with a compacted one holding these entries (atomically); nothing waiting and no
// comparison due is no file.
bool write(const QString& path, const QByteArray& key, const QList<OutboxEntry>& entries, bool checkCache = false);
// Appends one record and flushes it; a file not there yet is made whole with it. False when it could
// not be written, and the file is as it was.
bool append(const QString& path, const QByteArray& key, const Change& change);
// The file read record by record; a missing file is an empty outbox.
Contents load(const QString& path, const QByteArray& key);
// Nothing when a file is there and any part of it cannot be opened with the key.
std::optional<QList<OutboxEntry>> read(const QString& path, const QByteArray& key);

// Attachment bodies.
QString bodyPath(const QString& folder, const QUuid& attachmentID);
bool writeBody(const QString& folder, const QByteArray& key, const QUuid& attachmentID, const QByteArray& body);
std::optional<QByteArray> readBody(const QString& folder, const QByteArray& key, const QUuid& attachmentID);
void removeBody(const QString& folder, const QUuid& attachmentID);

} // namespace Outbox
