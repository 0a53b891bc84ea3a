#pragma once

#include "core/VaultInfo.h"
#include "core/sync/ItemMerge.h"
#include "core/sync/Outbox.h"
#include "platform/Platform.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <exception>
#include <optional>
#include <stop_token>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class CloudContainer;
class CloudDatabase;
class ItemTaskQueue;
class OutboxStore;

// The store's changes on their way to the cloud (Outbox.h keeps them on disk): each is in the
// sealed file before the operation that made it returns, is sent in a task of its subject's queue,
// and leaves only once the cloud confirmed it. The store holds one and hears from it only through
// OutboxStore. It is open between load() and dropFromMemory() (the store's unlock and lock): while
// closed it holds nothing in memory and tells the store nothing, but what the cloud confirms still
// leaves the file. It belongs to the store's thread.
class VaultOutbox
{
public:
    // Over the store, its layers and its cloud (none: nothing is sent), sending in `tasks`; all
    // must outlive it.
    VaultOutbox(OutboxStore& store, const Platform& platform, CloudContainer* cloud, ItemTaskQueue& tasks);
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
    // The change tag of the item's record as last read or written; a save starts from it.
    QString changeTag(const QUuid& id) const { return m_tags.value(id); }
    void setChangeTag(const QUuid& id, const QString& tag) { m_tags.insert(id, tag); }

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

    // At a lock the entries leave memory; the file keeps them for the unlock. Work under way
    // tells the store nothing more.
    void dropFromMemory();
    // Entries from disk at an unlock: those confirmed while locked leave.
    void load(const std::optional<QByteArray>& key);
    // The store is unlocked: the outbox takes changes and sends them.
    void open();
    // The entries' items put into `items` (the outbox may be ahead of the cache).
    void apply(QList<Item>& items) const;
    // After a damaged file, at the first synchronisation: every item of `held` (the store's) that
    // the cloud lacks or holds otherwise, and that no entry sends, goes out again (merged with the
    // cloud's when it has one) and stays in `published`.
    void sendAgainWhatTheCloudLacks(QList<Item>& published, const QList<Item>& held);
    // What the user was told of changes that could not be kept whole (a damaged file, a lost
    // attachment body): shown again after every synchronisation while this process runs.
    std::optional<QString> notices() const;

    // A move left half done by a store that died: the copy in `stale` is what the move came from.
    // Runs in the item's queue.
    void finishMove(const Item& item, const VaultInfo& stale, const QString& staleTag);
    // A copy another computer wrote under an id the store already shows elsewhere: kept as an
    // item of its own under a new id.
    void keepAsOwnItem(const Item& copy, const QString& readTag);

private:
    // Every task gets the queue's token: once it is stopped, the outbox is gone, and a task touches
    // nothing after its next co_await (checked by `alive`, which throws Gone).
    struct Gone
    {
    };
    static void alive(const std::stop_token& gone);
    QCoro::Task<> sendEntry(OutboxEntry entry, std::stop_token gone);
    QCoro::Task<ItemMerge> sendSave(
        OutboxEntry entry, VaultInfo target, std::optional<VaultInfo> old, std::stop_token gone);
    QCoro::Task<> sendRemoval(OutboxEntry::Removal removal, VaultInfo vault, std::stop_token gone);
    QCoro::Task<> moveStaleHalf(Item item, VaultInfo stale, QString staleTag, std::stop_token gone);
    // Seals an attachment body and saves its "File" record into the target's zone.
    QCoro::Task<> uploadBody(
        Attachment attachment, QByteArray body, VaultInfo target, CloudDatabase& database, std::stop_token gone);
    // Makes a vault's zone with its name, or names a zone of ours a killed creation left nameless;
    // a zone name another account took moves the vault to a new one.
    QCoro::Task<> createVaultZone(VaultInfo vault, std::stop_token gone);
    CloudDatabase& database(bool shared) const;
    // Shows a failure of work begun in `session`, unless a lock came in between.
    void showFailure(const std::stop_token& session, const std::exception& error);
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

    OutboxStore& m_store;
    Platform m_platform;
    CloudContainer* m_cloud;
    ItemTaskQueue& m_tasks;
    bool m_open = false;
    // Stopped at every lock: work begun before it reports no failure.
    std::stop_source m_session;
    QList<OutboxEntry> m_entries;
    // The change tag of each item's record in its vault, as last read or written.
    QHash<QUuid, QString> m_tags;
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
