#pragma once

#include "core/CacheDocument.h"
#include "core/CloudRecords.h"
#include "core/DurableWriter.h"
#include "core/ItemChanges.h"
#include "core/ItemMemos.h"
#include "core/ItemMerge.h"
#include "core/Outbox.h"
#include "core/SidebarFilter.h"
#include "core/VaultInfo.h"
#include "platform/CloudContainer.h"
#include "platform/CloudDatabase.h"
#include "platform/CloudShareMetadata.h"
#include "platform/CredentialIdentityStore.h"
#include "platform/HttpClient.h"
#include "platform/Platform.h"
#include "shared/AutofillSharedEntry.h"
#include "shared/AutofillSharedNewLogin.h"
#include "shared/AutofillSharedNewPasskey.h"
#include "shared/Item.h"
#include "shared/JsonCoding.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class BreachCheck;
class ItemQueries;
class ItemTaskQueue;
class VaultOutbox;

// The one store of the main process: every item of every vault in memory, the vaults, this
// machine's person, and the lock. It belongs to the main thread; asynchronous members resume there.
// Every published property has its own change signal, emitted after each assignment.
class Vault final : public QObject
{
    Q_OBJECT

public:
    // A store over the given layers, which must outlive it.
    explicit Vault(const Platform& platform, QObject* parent = nullptr);
    // Waits for the work the store started (synchronisation, item tasks, identity refresh) to end;
    // none of it publishes anything from then on.
    ~Vault() override;

    // Published state.
    const QList<Item>& items() const { return m_items; }
    const QList<VaultInfo>& vaults() const { return m_vaults; }
    bool isLocked() const { return m_isLocked; }
    bool syncing() const { return m_syncing; }
    const std::optional<QString>& syncError() const { return m_syncError; }
    // The cloud's failure that ended the last synchronisation, when one did (for retries).
    const std::optional<CloudError>& syncFailure() const { return m_syncFailure; }
    const QString& me() const { return m_me; }
    bool loadedOnce() const { return m_loadedOnce; }
    // The last breach check's findings (checkBreaches); its changes show through breachedChanged
    // and checkingBreachesChanged.
    BreachCheck& breachCheck() const { return *m_breachCheck; }

    // Views may assign these three directly. Assigning items drops the cached security report;
    // assigning me stores it and republishes AutoFill for the new person; the main window puts the
    // outcome of work without a window of its own into syncError.
    void setItems(const QList<Item>& items);
    void setMe(const QString& me);
    void setSyncError(const std::optional<QString>& error);

    // Lock and unlock.
    void lock();
    // True when the store is unlocked afterwards. Concurrent calls share one prompt.
    QCoro::Task<bool> unlock();
    QCoro::Task<bool> authenticateDeviceOwner();
    void didUnlock();

    // Queries. Those of the views' lists are in queries().
    ItemQueries& queries() const { return *m_queries; }
    // The search texts of the items as opened, folded on the open's workers; nothing when none wait
    // or an item or the locale changed since.
    std::optional<QList<ItemSearchTexts>> takeFoldedSearchTexts(const QLocale& locale) const;
    QList<VaultInfo> personVaults() const;
    QList<Item> myItems() const;
    QList<Item> activeItems() const;
    QList<Item> trashedItems() const;
    std::optional<VaultInfo> myVault() const;
    std::optional<VaultInfo> suggestedVault(const QString& username) const;
    bool needsWhoAmI() const;
    std::optional<VaultInfo> vaultInfo(const Item& item) const;

    // The sealed local cache.
    QString cacheURL() const;
    // The cache key from the keychain, made when the keychain has none; nothing when no usable key
    // can be had.
    std::optional<QByteArray> cacheKey();
    void saveCache();
    void loadCache();

    // The cache document of the store as it stands (compact JSON).
    QByteArray encodeCache();
    // The cache document read back (padded as Crypto::openGcm leaves it for a parser); nothing
    // when it is not one. Nesting deeper than ItemDom::kMaxDepth is refused.
    static std::optional<Cache> decodeCache(const QByteArray& plain);

    // Refetches every vault zone from the cloud database.
    QCoro::Task<> sync();
    // Republishes what this machine's person may fill for the extensions.
    void publishAutofill();

    // ---- AutoFill intake, item operations, attachments and data fixes ----
    // (VaultAutofill.cpp, VaultItemOps.cpp, VaultAttachments.cpp, VaultMigrations.cpp)

    // AutoFill intake: logins and passkeys that the extensions and the browser host queued come
    // into the vaults through save(). Only the queue entries taken in are removed from the files.
    // (importPendingFromExtensions is declared with the steps of a synchronisation below.)
    void importPendingLogins();
    // Replaces this application's credential identities with these; failures are ignored (the
    // next publication tries again). A publication starts it and does not wait.
    QCoro::Task<> refreshCredentialIdentities(QList<CredentialIdentity> identities);
    // The system's identity store, which must outlive the store. Until one is given, the store
    // makes its own over the group folder.
    void setCredentialIdentityStore(CredentialIdentityStore& store) { m_identityStore = &store; }

    // Item operations. Each completes its change in memory and in the sealed outbox before it
    // returns, queues the sealed cache and AutoFill on their writer threads, then writes the cloud
    // database in a task of its own; cloud failures show only through syncError(). A change leaves
    // the outbox only once the cloud confirmed it, so it is sent again after a restart, a crash or a
    // lock. The tasks of one item id run one after another. An item argument may refer into
    // items(): each operation copies it before it changes the list.
    using AddedFile = std::pair<Attachment, QByteArray>; // descriptor and plain body
    void save(const Item& item, const QList<AddedFile>& added = {}, const QList<Attachment>& removed = {});
    void move(const QSet<QUuid>& ids, const VaultInfo::ZoneID& zoneID, bool shared);
    void trash(const QSet<QUuid>& ids);
    // Takes the items out of the trash; given a vault, moves them there in the same save (those
    // not in the trash too).
    void restore(const QSet<QUuid>& ids, const std::optional<VaultInfo>& into = std::nullopt);
    void deletePermanently(const Item& item);
    void emptyTrash();
    // Blocks until every cache and AutoFill write that save() queued is on disk, then hands the
    // newest credential identities they made to the identity store; quitting calls it.
    void waitForWrites();
    // The process ends next (quitting calls it): the items, their memos and search texts and the
    // reader's buffers are kept to the end instead of freed block by block, as the system frees
    // them at once. The store goes on working as before.
    void keepMemoryUntilExit();
    // The threads those writes run on: the cache's (with the outbox) and AutoFill's, each in the
    // order they were queued, side by side.
    DurableWriter& cacheWriter() { return m_cacheWriter; }
    DurableWriter& autofillWriter() { return m_autofillWriter; }
    // Upload and deletion tasks started and not yet ended.
    int runningUploads() const;
    // Changes made here that the cloud has not confirmed yet (0 while locked), and of those the
    // ones not being sent right now: they wait for the cloud.
    int pendingChanges() const;
    int waitingChanges() const;
    // The outbox as it stands (VaultOutbox.h), and where it is kept.
    const VaultOutbox& outbox() const { return *m_outbox; }
    QString outboxPath() const;

    // Attachments. An opened body is written, unsealed, into "열어본 파일" of this user's private
    // runtime folder (PrivateFiles::runtimeFolder), which is emptied at launch, at lock and at quit.
    QCoro::Task<QUrl> openAttachment(Attachment attachment, Item item);
    // Deletes the "File" records no item refers to; the number actually deleted.
    QCoro::Task<int> cleanupOrphanFiles();
    static QString openedFilesFolder();
    static void removeOpenedFiles();
    // False when an "Item" record does not decode, or decodes only by dropping a list that one
    // unreadable element spoiled: its zone's bodies may be referred to by what was dropped.
    static bool decodesWhole(const CloudRecord& record, const std::optional<Item>& decoded);
    // The data fixes that end a successful synchronisation are declared with its steps below.
    // ---- end of AutoFill intake, item operations, attachments and data fixes ----

    // ---- Import and restore (Vault.cpp; the operations are in exchange/) ----
    // The layers the store works over.
    const Platform& platform() const { return m_platform; }
    // Lists a vault made in the cloud last, or in place of a listing of its zone already there.
    void appendVault(const VaultInfo& vault);
    // Appends the items whose ids the store does not hold yet (a synchronisation may have brought
    // them in meanwhile); the number appended.
    qsizetype appendNewItems(const QList<Item>& items);
    // ---- end of import and restore ----

    // Rises by one at every lock. Work that suspends notes it before and publishes afterwards only
    // when it is unchanged, so nothing that finishes after a lock refills a locked store.
    quint64 lockGeneration() const { return m_lockGeneration; }

signals:
    // After every change of items(); itemsChangedBy says which ids it touched, right before.
    void itemsChanged();
    void itemsChangedBy(const ItemChanges& changes);
    void vaultsChanged();
    void isLockedChanged();
    void syncingChanged();
    void syncErrorChanged();
    void meChanged();
    void loadedOnceChanged();
    void breachedChanged();
    void checkingBreachesChanged();
    void pendingChangesChanged();

    // Emitted each time publishAutofill runs on an unlocked store.
    void autofillPublishing();

private:
    struct PendingUnlock;

    // A queue entry taken in, waiting for the item record of the save that took it in.
    template <typename Entry> struct TakenEntry
    {
        QUuid itemID;
        quint64 serial = 0;
        Entry entry;
    };
    // Counts work the store started for as long as it runs; the destructor waits until none does.
    struct RunningWork
    {
        explicit RunningWork(Vault& vault)
            : vault(vault)
        {
            ++vault.m_runningWork;
        }
        ~RunningWork() { --vault.m_runningWork; }
        RunningWork(const RunningWork&) = delete;
        RunningWork& operator=(const RunningWork&) = delete;

        Vault& vault;
    };
    qsizetype indexOfItem(const QUuid& id) const;

    // The outbox sends the store's changes and takes what the cloud confirmed into its state.
    friend class VaultOutbox;
    std::optional<VaultInfo> vaultInfoByKey(const QString& key) const;
    // Makes a vault's zone with its name, or names a zone of ours a killed creation left nameless.
    QCoro::Task<> createVaultZone(VaultInfo vault);
    // Makes a zone with its name in one write. When `resumed` (a creation sent again), a zone of
    // ours that is there already gets the name. False when the zone name is taken.
    QCoro::Task<bool> makeNamedZone(CloudZoneID zoneID, QString name, bool resumed);
    // A vault made here whose zone name another account took first moves to a new one.
    void rekeyVault(const QString& oldKey, const VaultInfo& vault);
    // Puts the store's own unsent or newer items into what a synchronisation read.
    void keepLocalChanges(QList<Item>& published) const;
    static qsizetype indexOfId(const QList<Item>& items, const QUuid& id);
    // The queue entries that waited for this item record leave their queues.
    void releaseTaken(const QUuid& id, quint64 serial);
    // For saveRecords: retry waits end when the store is being destroyed.
    std::function<bool()> closing()
    {
        return [this] { return m_closing; };
    }
    // Shows the failure of cloud work begun in `generation`, unless a lock came in between.
    void showFailure(quint64 generation, const std::exception& error);

    void setVaults(const QList<VaultInfo>& vaults);
    // m_items changed as `changes` says: the memos and listeners hear of it.
    void itemsDidChange(const ItemChanges& changes);
    void setIsLocked(bool locked);
    void meDidChange();

    Platform m_platform;

    QList<Item> m_items;
    // Encoded JSON and folded search texts of the items, kept until an item changes.
    ItemMemos m_memos;
    std::unique_ptr<ItemQueries> m_queries;
    // Buffers loadCache reuses (VaultCache.cpp); dropped at a lock.
    struct CacheReader;
    std::shared_ptr<CacheReader> m_cacheReader;
    // The opened items' search texts, folded on the reader's workers; taken by the first search.
    void foldSearchTexts(CacheReader& reader);
    // The cache's text and box of the last save, written again in place by the next (fresh buffers
    // of a large cache cost thousands of page faults a save): used by the cache writer's thread, or
    // by the store's while that is idle. Dropped at a lock, as the text is the store's content.
    struct SaveBuffers
    {
        QByteArray plain;
        QByteArray box;
    };
    std::shared_ptr<SaveBuffers> m_saveBuffers;
    std::shared_ptr<SaveBuffers> saveBuffers();
    // Encodes and seals into the buffers and writes the box to `path` (any thread, see SaveBuffers).
    static void writeCache(SaveBuffers& buffers, const QByteArray& key, const QList<VaultInfo>& vaults,
        const QList<QByteArray>& items, const QString& path);
    // What save() writes after it returns: the sealed cache and AutoFill, each file's writes in the
    // order of the saves, the two files side by side. Declared after what their writes use
    // (m_platform, m_memos), so they are destroyed, waiting for them, first.
    DurableWriter m_cacheWriter {"qlt-cache-write"};
    DurableWriter m_autofillWriter {"qlt-fill-write"};
    void saveLater();
    // AutoFill of the items as they stand, to write on the writer's thread; the identities it makes
    // come back through m_identityMail, taken by deliverIdentities on the store's thread.
    std::function<void()> autofillWrite();
    struct IdentityMail;
    std::shared_ptr<IdentityMail> m_identityMail;
    void deliverIdentities();
    QList<VaultInfo> m_vaults;
    bool m_isLocked = true;
    bool m_syncing = false;
    std::optional<QString> m_syncError;
    std::optional<CloudError> m_syncFailure;
    QString m_me;
    bool m_loadedOnce = false;
    std::shared_ptr<PendingUnlock> m_unlocking;
    std::unique_ptr<BreachCheck> m_breachCheck;
    // The security report, computed on demand: weak and reused password items.
    mutable std::optional<std::pair<QList<Item>, QList<Item>>> m_secCache;

    quint64 m_lockGeneration = 0;

    CredentialIdentityStore* m_identityStore = nullptr;
    std::unique_ptr<CredentialIdentityStore> m_ownIdentityStore;

    // The cloud tasks of the item operations, one after another per item id or vault key.
    std::unique_ptr<ItemTaskQueue> m_itemTasks;
    int m_runningWork = 0;
    bool m_closing = false;
    // Changes not confirmed by the cloud; on disk before a change counts as made.
    std::unique_ptr<VaultOutbox> m_outbox;
    // The change tag of each item's record in its vault, as last read or written.
    QHash<QUuid, QString> m_tags;
    // Ids saved or deleted since the running synchronisation began.
    QSet<QUuid> m_changedDuringSync;
    // Queue entries taken in and not yet written to the cloud (dropped at a lock; the queues
    // still hold them).
    QList<TakenEntry<AutofillShared::NewLogin>> m_takenLogins;
    QList<TakenEntry<AutofillShared::NewPasskey>> m_takenPasskeys;
    // Zones of the last successful synchronisation with an item that did not decode whole; the
    // orphan cleanup leaves them alone.
    QSet<CloudZoneID> m_damagedZones;

    // ---- The cloud database: vaults, records, synchronisation and shares ----
    // (VaultCloud.cpp, VaultSync.cpp; the later steps of a synchronisation in VaultPending.cpp)
public:
    // A store over the given layers and the account's cloud container, which must outlive it. A
    // store made without a container works from its cache only: it does not synchronise, and
    // other cloud work fails with code 9.
    Vault(const Platform& platform, CloudContainer& container, QObject* parent = nullptr);

    // The private database for owned vaults, the shared one for vaults shared with this account.
    CloudDatabase& database(bool shared);
    // The "File" records seen by the last successful synchronisation.
    const QSet<CloudRecordID>& fileIDs() const { return m_fileIDs; }

    // A new zone with its "VaultInfo" record in the private database; `vaults` is not changed.
    QCoro::Task<VaultInfo> createVault(QString name);
    // Downloads and unseals an attachment body.
    QCoro::Task<QByteArray> fetchFile(QUuid attachmentID, VaultInfo::ZoneID zoneID, bool shared);
    // Renames locally at once, then in the cloud; a failure goes to syncError.
    QCoro::Task<> renameVault(VaultInfo vault, QString newName);
    // Deletes records of the vault in one atomic operation; a failure goes to syncError. True when
    // every record is gone afterwards.
    QCoro::Task<bool> deleteRecords(VaultInfo vault, QList<CloudRecordID> recordIDs);

    // What one vault zone holds.
    struct ZoneContents
    {
        QString name;
        QList<Item> items;
        QList<CloudRecordID> fileIDs;
        // An "Item" record of the zone did not decode whole (decodesWhole).
        bool damagedItems = false;
        // Each item record's change tag, and for a moved item the vault key and change tag of
        // the record it was moved from (empty when it was not moved).
        struct RecordState
        {
            QString changeTag;
            QString movedFrom;
            QString movedFromTag;

            friend bool operator==(const RecordState&, const RecordState&) = default;
        };
        QHash<QUuid, RecordState> records;
        // No "VaultInfo" record was read.
        bool nameless = true;

        friend bool operator==(const ZoneContents&, const ZoneContents&) = default;
    };
    // Reads one zone completely, in as many batches as the database answers with.
    QCoro::Task<ZoneContents> fetchZone(CloudZoneID zoneID, CloudDatabase& database);
    // Accepts a share another account sent, then synchronises; a failure goes to syncError.
    QCoro::Task<> acceptShare(CloudShareMetadata metadata);
    // The same for a share URL (qltpass --accept-share).
    QCoro::Task<> acceptShare(QString url);
    // Makes a person's vault and lists it last at once.
    QCoro::Task<> createVaultAndAppend(QString name);

    // The steps a synchronisation runs after publishing.
    void importPendingFromExtensions();
    QCoro::Task<> runOwnerMigration();
    QCoro::Task<> runOwnerMigrationRevert();
    void convertArchivedToTrash();

private:
    void setSyncing(bool syncing);
    void setLoadedOnce(bool loadedOnce);

    CloudContainer* m_container = nullptr;
    QSet<CloudRecordID> m_fileIDs;
    // The running synchronisation: its number and the lock generation it started in.
    quint64 m_syncRun = 0;
    quint64 m_syncLockGeneration = 0;
    // ---- end of the cloud database block ----

    // ---- Security report and breach check (VaultSecurity.cpp) ----
public:
    // Active, unarchived logins with a password, in stored order.
    QList<Item> passwordItems() const;
    // (weak, reused) password items, cached until the items change.
    std::pair<QList<Item>, QList<Item>> securityReport() const;
    // Active items whose id the last breach check found.
    QList<Item> breachedItems() const;
    // Runs the breach check (BreachCheck::check) over passwordItems(). A store that closes
    // cancels its requests and publishes nothing.
    QCoro::Task<> checkBreaches();
    // ---- end of the security block ----
};
