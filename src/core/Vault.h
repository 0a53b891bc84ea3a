#pragma once

#include "core/ItemStore.h"
#include "core/autofill/AutofillIntake.h"
#include "core/autofill/AutofillPublisher.h"
#include "core/disk/CacheFile.h"
#include "core/disk/DurableWriter.h"
#include "core/queries/ItemMemos.h"
#include "core/sync/CloudSync.h"
#include "platform/TaskScope.h"

#include <QHash>
#include <functional>
#include <memory>
#include <stop_token>

class CloudContainer;
class ItemTaskQueue;
class VaultOutbox;

// The one store of the main process: every item of every vault in memory, the vaults, this
// machine's person, and the lock. What the windows use of it is declared in ItemStore; here is
// what the store needs to do it, and what import, restore and the tests reach beyond that.
// Asynchronous members resume on the main thread.
class Vault final : public ItemStore
{
    Q_OBJECT

public:
    // A store over the given layers and the account's cloud container, which must outlive it. A
    // store made without a container works from its cache only: it does not synchronise, and
    // other cloud work fails with code 9.
    explicit Vault(const Platform& platform, CloudContainer* container = nullptr, QObject* parent = nullptr);
    // Stops the work the store started or runs (synchronisation, item tasks, identity refresh) and
    // waits for none of it: none of it touches the store from then on.
    ~Vault() override;

    // ItemStore's questions and operations, as this store does them.
    BreachCheck& breachCheck() const override { return *m_breachCheck; }
    ItemQueries& queries() const override { return *m_queries; }
    void setMe(const QString& me) override;
    void lock() override;
    QCoro::Task<bool> unlock() override;
    void didUnlock() override;
    QCoro::Task<> sync() override;
    void publishAutofill() override;
    void importPendingLogins() override;
    void importPendingFromExtensions() override;
    bool save(const Item& item, const QList<AddedFile>& added = {}, const QList<Attachment>& removed = {}) override;
    void move(const QSet<QUuid>& ids, const VaultInfo::ZoneID& zoneID, bool shared) override;
    void trash(const QSet<QUuid>& ids) override;
    bool trash(const Item& edited, const QList<AddedFile>& added = {}, const QList<Attachment>& removed = {}) override;
    void restore(const QSet<QUuid>& ids, const std::optional<VaultInfo>& into = std::nullopt) override;
    void deletePermanently(const Item& item) override;
    void emptyTrash() override;
    int waitingChanges() const override;
    QCoro::Task<QUrl> openAttachment(Attachment attachment, Item item) override;
    QCoro::Task<QByteArray> fetchFile(QUuid attachmentID, VaultInfo::ZoneID zoneID, bool shared) override;
    QCoro::Task<int> cleanupOrphanFiles() override;
    QCoro::Task<> createVaultAndAppend(QString name) override;
    QCoro::Task<> renameVault(VaultInfo vault, QString newName) override;
    std::pair<QList<Item>, QList<Item>> securityReport() const override;
    QCoro::Task<> checkBreaches() override;

    // Assigning items drops the cached security report.
    void setItems(const QList<Item>& items);
    // The same by rows: an item equal to the one held under its id stays as it is held (its place,
    // its texts shared with what the open folded and the memos made of it), and only the ids added,
    // changed or removed are told. Nothing is assigned or told when nothing changed.
    void setItemsByRows(const QList<Item>& items);
    // Stopped at the next lock and when the store goes. Work that suspends takes it before and
    // publishes afterwards only while it is not stopped, so nothing that finishes after a lock
    // refills a locked store.
    std::stop_token lockToken() const { return m_untilLock.token(); }

    // The sealed local cache: its file, key and writer, and what an open folded of the items.
    CacheFile& cache() { return m_cache; }
    // Writes the cache of the items as they stand now (not while locked), then publishes AutoFill.
    void saveCache();
    // Opens the cache and the outbox over it, and starts folding the opened items' texts.
    void loadCache();

    // What publishes AutoFill of the items: its writer thread (beside the cache's) and the identity
    // store it hands the credential identities to.
    AutofillPublisher& autofill() { return m_autofill; }

    // Blocks until every cache and AutoFill write that save() queued is on disk, then hands the
    // newest credential identities they made to the identity store; quitting calls it.
    void waitForWrites();
    // The process ends next (quitting calls it): the items, memos and reader's buffers are kept to
    // the end, not freed block by block, as the system frees them at once. The store goes on.
    void keepMemoryUntilExit();
    // Upload and deletion tasks started and not yet ended.
    int runningUploads() const;
    // Changes made here that the cloud has not confirmed yet (0 while locked).
    int pendingChanges() const;
    // The outbox as it stands (VaultOutbox.h): its entries, and where it is kept.
    const VaultOutbox& outbox() const { return *m_outbox; }

    // Import and restore (the operations are in exchange/). Lists a vault made in the cloud last,
    // or in place of a listing of its zone already there.
    void appendVault(const VaultInfo& vault);
    // Appends the items whose ids the store does not hold yet (a synchronisation may have brought
    // them in meanwhile); the number appended.
    qsizetype appendNewItems(const QList<Item>& items);

    // The synchronisation engine and the cloud operations beside it (CloudSync.h).
    CloudSync& cloud() { return m_sync; }
    // Accepts a share another account sent (its URL: qltpass --accept-share), then synchronises; a
    // failure goes to syncError.
    QCoro::Task<> acceptShare(QString url);

private:
    struct PendingUnlock;
    qsizetype indexOfItem(const QUuid& id) const;

    // m_items changed as `changes` says: the memos and listeners hear of it.
    void itemsDidChange(const ItemChanges& changes);

    // Encoded JSON and folded search texts of the items, kept until an item changes.
    ItemMemos m_memos;
    std::unique_ptr<ItemQueries> m_queries;
    // What save() writes after it returns: the sealed cache and AutoFill, each file's writes in the
    // order of the saves, the two files side by side. Declared after what their writes use
    // (m_memos; m_platform is the base's), so they are destroyed, waiting for them, first.
    CacheFile m_cache {m_platform, m_memos};
    AutofillPublisher m_autofill {m_platform, m_memos};
    void saveLater();
    std::shared_ptr<PendingUnlock> m_unlocking;
    std::unique_ptr<BreachCheck> m_breachCheck;
    // The security report, computed on demand: weak and reused password items.
    mutable std::optional<std::pair<QList<Item>, QList<Item>>> m_secCache;
    // The cloud tasks of the item operations, one after another per item id or vault key.
    std::unique_ptr<ItemTaskQueue> m_itemTasks;
    // The store as its outbox sees it (VaultOutboxSide.h), and the outbox: changes not confirmed by
    // the cloud, on disk before a change counts as made.
    class OutboxSide;
    std::unique_ptr<OutboxSide> m_outboxSide;
    std::unique_ptr<VaultOutbox> m_outbox;
    CloudSync m_sync;
    // AutoFill queue entries taken in and not yet written to the cloud (dropped at a lock; the
    // queues still hold them).
    AutofillIntake m_intake {m_platform.groupFolder, m_platform.sharedKeychain};
    // The store's own asynchronous work, and the token its coroutines check after every co_await
    // before they touch the store: what a lock makes pointless (the synchronisation after an
    // unlock) is stopped at every lock; the rest (the unlock prompt, the orphan cleanup) when the
    // store goes. Both go first, before what their work uses.
    TaskScope m_untilLock;
    TaskScope m_untilGone;
};
