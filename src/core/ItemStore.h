#pragma once

#include "core/ItemChanges.h"
#include "core/VaultInfo.h"
#include "platform/Platform.h"
#include "platform/cloud/CloudError.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <utility>

class BreachCheck;
class ItemQueries;
class Vault;

// The store as the windows see it: its published state, the questions they ask of it and the
// operations they may call. Vault is the store; views and models depend on this alone. It belongs
// to the main thread. Every published property has its own change signal, emitted after each
// assignment.
class ItemStore : public QObject
{
    Q_OBJECT

public:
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
    // The layers the store works over.
    const Platform& platform() const { return m_platform; }
    // The last breach check's findings (checkBreaches); its changes show through breachedChanged
    // and checkingBreachesChanged.
    virtual BreachCheck& breachCheck() const = 0;

    // Views may assign these two directly. Assigning me stores it and republishes AutoFill for the
    // new person; the main window puts the outcome of work without a window of its own into
    // syncError.
    virtual void setMe(const QString& me) = 0;
    void setSyncError(const std::optional<QString>& error);

    // Lock and unlock.
    virtual void lock() = 0;
    // True when the store is unlocked afterwards. Concurrent calls share one prompt.
    virtual QCoro::Task<bool> unlock() = 0;
    virtual void didUnlock() = 0;

    // Queries. Those of the views' lists are in queries().
    virtual ItemQueries& queries() const = 0;
    QList<VaultInfo> personVaults() const;
    QList<Item> myItems() const;
    QList<Item> activeItems() const;
    QList<Item> trashedItems() const;
    std::optional<VaultInfo> myVault() const;
    std::optional<VaultInfo> suggestedVault(const QString& username) const;
    bool needsWhoAmI() const;
    std::optional<VaultInfo> vaultInfo(const Item& item) const;

    // Refetches every vault zone from the cloud database.
    virtual QCoro::Task<> sync() = 0;
    // Republishes what this machine's person may fill for the extensions.
    virtual void publishAutofill() = 0;
    // AutoFill intake: logins and passkeys that the extensions and the browser host queued come
    // into the vaults through save(). Only the queue entries taken in are removed from the files.
    virtual void importPendingLogins() = 0;
    // The same as the step of a synchronisation after publishing.
    virtual void importPendingFromExtensions() = 0;

    // Item operations. Each completes its change in memory and in the sealed outbox before it
    // returns, queues the sealed cache and AutoFill on their writer threads, then writes the cloud
    // database in a task of its own; cloud failures show only through syncError(). A change leaves
    // the outbox only once the cloud confirmed it, so it is sent again after a restart, a crash or a
    // lock. The tasks of one item id run one after another. An item argument may refer into
    // items(): each operation copies it before it changes the list.
    // A change that cannot be written to disk (a full disk) is not made: save and the one-item
    // trash answer false, and syncError says so (VaultError::notWritten); the others say so only there.
    using AddedFile = std::pair<Attachment, QByteArray>; // descriptor and plain body
    virtual bool save(const Item& item, const QList<AddedFile>& added = {}, const QList<Attachment>& removed = {}) = 0;
    virtual void move(const QSet<QUuid>& ids, const VaultInfo::ZoneID& zoneID, bool shared) = 0;
    virtual void trash(const QSet<QUuid>& ids) = 0;
    // One item into the trash as an edit form left it: its unsaved edits and files go in the
    // same save.
    virtual bool trash(const Item& edited, const QList<AddedFile>& added = {}, const QList<Attachment>& removed = {})
        = 0;
    // Takes the items out of the trash; given a vault, moves them there in the same save (those
    // not in the trash too).
    virtual void restore(const QSet<QUuid>& ids, const std::optional<VaultInfo>& into = std::nullopt) = 0;
    virtual void deletePermanently(const Item& item) = 0;
    virtual void emptyTrash() = 0;
    // Changes made here that the cloud has not confirmed yet and that are not being sent right
    // now: they wait for the cloud (0 while locked).
    virtual int waitingChanges() const = 0;

    // Attachments. An opened body is written, unsealed, into "열어본 파일" of this user's private
    // runtime folder (PrivateFiles::runtimeFolder), which is emptied at launch, at lock and at quit.
    virtual QCoro::Task<QUrl> openAttachment(Attachment attachment, Item item) = 0;
    // Downloads and unseals an attachment body.
    virtual QCoro::Task<QByteArray> fetchFile(QUuid attachmentID, VaultInfo::ZoneID zoneID, bool shared) = 0;
    // Deletes the "File" records no item refers to; the number actually deleted.
    virtual QCoro::Task<int> cleanupOrphanFiles() = 0;

    // Vaults. Makes a person's vault and lists it last at once.
    virtual QCoro::Task<> createVaultAndAppend(QString name) = 0;
    // Renames locally at once, then in the cloud; a failure goes to syncError.
    virtual QCoro::Task<> renameVault(VaultInfo vault, QString newName) = 0;

    // Security report: active, unarchived logins with a password, in stored order.
    QList<Item> passwordItems() const;
    // (weak, reused) password items, cached until the items change.
    virtual std::pair<QList<Item>, QList<Item>> securityReport() const = 0;
    // Active items whose id the last breach check found.
    QList<Item> breachedItems() const;
    // Runs the breach check (BreachCheck::check) over passwordItems(). A store that closes
    // cancels its requests and publishes nothing.
    virtual QCoro::Task<> checkBreaches() = 0;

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

protected:
    // Over the given layers, which must outlive it.
    explicit ItemStore(const Platform& platform, QObject* parent = nullptr);

    // Assign and tell (syncing and loadedOnce only when they change).
    void setVaults(const QList<VaultInfo>& vaults);
    void setIsLocked(bool locked);
    void setSyncing(bool syncing);
    void setLoadedOnce(bool loadedOnce);

    Platform m_platform;
    QList<Item> m_items;
    QList<VaultInfo> m_vaults;
    bool m_isLocked = true;
    bool m_syncing = false;
    std::optional<QString> m_syncError;
    std::optional<CloudError> m_syncFailure;
    QString m_me;
    bool m_loadedOnce = false;
};

// The one store as the windows see it, for code that holds the concrete store only to hand it on
// (to import and backup) and so does without its header.
ItemStore& storeOf(Vault& vault);
