#pragma once

#include "core/VaultInfo.h"
#include "core/sync/ItemMerge.h"
#include "core/sync/Outbox.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <exception>
#include <optional>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class CloudDatabase;
class Vault;

// The store's changes on their way to the cloud (Outbox.h keeps them on disk): each is in the
// sealed file before the operation that made it returns, is sent in a task of its subject's queue,
// and leaves only once the cloud confirmed it. The store holds one; it works on the store's
// state and belongs to the store's thread.
class VaultOutbox
{
public:
    explicit VaultOutbox(Vault& vault);
    VaultOutbox(const VaultOutbox&) = delete;
    VaultOutbox& operator=(const VaultOutbox&) = delete;

    // Changes not confirmed yet, oldest first (empty while locked: they hold items).
    const QList<OutboxEntry>& entries() const { return m_entries; }
    // Of those, the ones not being sent right now: they wait for the cloud.
    int waiting() const;
    // Where the entries and their waiting attachment bodies are kept.
    QString path() const;
    QString folder() const;
    // The serial of the item's last unsent save.
    std::optional<quint64> unsentSerial(const QUuid& id) const;

    // Adds a change (or folds it into the unsent one of the same subject), writes it to the file
    // and sends what can be sent; `replacing` leaves with it. False when it could not be written
    // (a full disk): nothing changed then.
    bool enqueue(OutboxEntry entry, std::optional<quint64> replacing = std::nullopt);
    // Tells the listeners; writes the whole file when an earlier write failed (not while locked).
    void write();
    // Entries that leave (not while locked); the file follows, or is rewritten at the next write.
    void leave(const QList<quint64>& serials);
    // Starts a task for every entry that is not being sent and can be.
    void send();
    // After a synchronisation: sends again what did not reach the cloud.
    void resumeUnsent();
    // The item's save that is not being sent.
    std::optional<OutboxEntry> unsentSave(const QUuid& id) const;
    // Entries naming the old key of a vault that moved to a new zone name it by the new one.
    void rekeyVault(const QString& oldKey, const QString& newKey);

    // At a lock the entries leave memory; the file keeps them for the unlock.
    void dropFromMemory();
    // Entries from disk at an unlock: those confirmed while locked leave.
    void load(const std::optional<QByteArray>& key);
    // The entries' items put into `items` (the outbox may be ahead of the cache).
    void apply(QList<Item>& items) const;
    // After a damaged file, at the first synchronisation: every item here that the cloud lacks or
    // holds otherwise, and that no entry sends, goes out again (merged with the cloud's when it has
    // one) and stays in `published`.
    void sendAgainWhatTheCloudLacks(QList<Item>& published);
    // What the user was told of changes that could not be kept whole (a damaged file, a lost
    // attachment body): shown again after every synchronisation while this process runs.
    std::optional<QString> notices() const;

    // A move left half done by a store that died: the copy in `stale` is what the move came from.
    QCoro::Task<> finishMove(Item item, VaultInfo stale, QString staleTag);
    // A copy another computer wrote under an id the store already shows elsewhere: kept as an
    // item of its own under a new id.
    void keepAsOwnItem(const Item& copy, const QString& readTag);

private:
    QCoro::Task<> sendEntry(OutboxEntry entry);
    QCoro::Task<ItemMerge> sendSave(OutboxEntry entry, VaultInfo target, std::optional<VaultInfo> old);
    QCoro::Task<> sendRemoval(OutboxEntry::Removal removal, VaultInfo vault);
    // Seals an attachment body and saves its "File" record into the target's zone.
    QCoro::Task<> uploadBody(Attachment attachment, QByteArray body, VaultInfo target, CloudDatabase& database);
    // The entry was written: it leaves, and the store takes what the cloud now holds.
    void confirm(const OutboxEntry& sent, const std::optional<ItemMerge>& merged);
    // A merge's copy of the losing values, on disk (in memory too unless locked); false when it
    // could not be written.
    bool keepConflictCopy(const Item& copy);
    // The entry can never be written (a vault gone, a right taken away): it leaves, and says so.
    void abandon(const OutboxEntry& entry, const std::exception& error);

    // Writes the change as one record, then makes it in memory. When the record cannot be written,
    // nothing changes, unless `evenIfNotWritten`: then memory changes and the whole file is written
    // at the next write.
    bool commit(const Outbox::Change& change, bool evenIfNotWritten);
    // A file that could not be read whole is kept aside under a name of its own, and named.
    void keepDamagedFile();

    Vault& m_vault;
    QList<OutboxEntry> m_entries;
    // Records in the file; compacted when far more than the entries.
    qsizetype m_records = 0;
    // The file is behind memory (a write failed): it is written whole next.
    bool m_rewrite = false;
    // A damaged file lost entries: the cache is compared with the cloud at the next synchronisation.
    bool m_checkCache = false;
    QStringList m_notices;
    quint64 m_serial = 0;
    // Serials being sent now, and those that failed since the last synchronisation (sent again
    // after the next one).
    QSet<quint64> m_sending;
    QSet<quint64> m_failedSends;
    // Entries the cloud confirmed while the store was locked, dropped from the file at the unlock.
    QList<quint64> m_confirmedWhileLocked;
};
