#pragma once

#include "core/CloudRecords.h"
#include "core/VaultInfo.h"
#include "platform/HttpClient.h"
#include "platform/CloudContainer.h"
#include "platform/CloudDatabase.h"
#include "platform/CloudShareMetadata.h"
#include "platform/Platform.h"
#include "shared/Item.h"
#include "shared/JsonCoding.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <utility>

// The one store of the main process: every item of every vault in memory, the vaults, this
// machine's person, and the lock. It belongs to the main thread; asynchronous members resume there.
// Every published property has its own change signal, emitted after each assignment.
class Vault final : public QObject
{
    Q_OBJECT

public:
    // Makes the application's store over the process's layers; the application calls it once at
    // start, before anything asks for shared().
    static Vault& makeShared(const Platform& platform);
    // The application's store, kept for the life of the process.
    static Vault& shared();

    // A store over the given layers, which must outlive it.
    explicit Vault(const Platform& platform, QObject* parent = nullptr);
    ~Vault() override;

    // Published state.
    const QList<Item>& items() const { return m_items; }
    const QList<VaultInfo>& vaults() const { return m_vaults; }
    bool isLocked() const { return m_isLocked; }
    bool syncing() const { return m_syncing; }
    const std::optional<QString>& syncError() const { return m_syncError; }
    const QString& me() const { return m_me; }
    bool loadedOnce() const { return m_loadedOnce; }
    const QSet<QUuid>& breached() const { return m_breached; }
    bool checkingBreaches() const { return m_checkingBreaches; }

    // Views may assign these two directly. Assigning items drops the cached security report;
    // assigning me stores it and republishes AutoFill for the new person.
    void setItems(const QList<Item>& items);
    void setMe(const QString& me);

    // Lock and unlock.
    void lock();
    // True when the store is unlocked afterwards. Concurrent calls share one prompt.
    QCoro::Task<bool> unlock();
    QCoro::Task<bool> authenticateDeviceOwner();
    void didUnlock();

    // Queries.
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

    // Refetches every vault zone from the cloud database.
    QCoro::Task<> sync();
    // Republishes what this machine's person may fill for the extensions.
    void publishAutofill();

    // Rises by one at every lock. Work that suspends notes it before and publishes afterwards only
    // when it is unchanged, so nothing that finishes after a lock refills a locked store.
    quint64 lockGeneration() const { return m_lockGeneration; }

signals:
    void itemsChanged();
    void vaultsChanged();
    void isLockedChanged();
    void syncingChanged();
    void syncErrorChanged();
    void meChanged();
    void loadedOnceChanged();
    void breachedChanged();
    void checkingBreachesChanged();

    // Emitted each time publishAutofill runs on an unlocked store.
    void autofillPublishing();

private:
    struct PendingUnlock;

    void setVaults(const QList<VaultInfo>& vaults);
    void setIsLocked(bool locked);
    void meDidChange();

    Platform m_platform;

    QList<Item> m_items;
    QList<VaultInfo> m_vaults;
    bool m_isLocked = true;
    bool m_syncing = false;
    std::optional<QString> m_syncError;
    QString m_me;
    bool m_loadedOnce = false;
    std::shared_ptr<PendingUnlock> m_unlocking;
    QSet<QUuid> m_breached;
    bool m_checkingBreaches = false;
    // The security report, computed on demand: weak and reused password items.
    std::optional<std::pair<QList<Item>, QList<Item>>> m_secCache;

    quint64 m_lockGeneration = 0;

    // ---- Security report and breach check (VaultSecurity.cpp) ----
public:
    // Standard-defaults key of the breached-password range service's base address, and its default.
    static constexpr const char* kBreachRangeBaseKey = "breachRangeBaseURL";
    static constexpr const char* kDefaultBreachRangeBase = "https://api.pwnedpasswords.com";

    // Active, unarchived logins with a password, in stored order.
    QList<Item> passwordItems() const;
    // (weak, reused) password items, cached until the items change.
    std::pair<QList<Item>, QList<Item>> securityReport();
    // Active items whose id the last breach check found.
    QList<Item> breachedItems() const;
    // Asks the range service about every password item and replaces breached() with the result.
    // One check at a time: a call while one runs returns at once. Never fails.
    QCoro::Task<> checkBreaches();
    // The client range queries go through, which must outlive the store. Until one is given, the
    // store makes its own over QtNetwork.
    void setHttpClient(HttpClient& client) { m_httpClient = &client; }

private:
    void setBreached(const QSet<QUuid>& breached);
    void setCheckingBreaches(bool checking);

    HttpClient* m_httpClient = nullptr;
    std::unique_ptr<HttpClient> m_ownHttpClient;
    // ---- end of the security block ----
    // ---- The cloud database: vaults, records, synchronisation and shares ----
    // (VaultCloud.cpp, VaultSync.cpp; the later steps of a synchronisation in VaultPending.cpp)
public:
    // A store over the given layers and the account's cloud container, which must outlive it. A
    // store made without a container works from its cache only: it does not synchronise, and
    // other cloud work fails with code 9.
    Vault(const Platform& platform, CloudContainer& container, QObject* parent = nullptr);
    static Vault& makeShared(const Platform& platform, CloudContainer& container);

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
    void setSyncError(const std::optional<QString>& error);
    void setLoadedOnce(bool loadedOnce);

    CloudContainer* m_container = nullptr;
    QSet<CloudRecordID> m_fileIDs;
    // The running synchronisation: its number and the lock generation it started in.
    quint64 m_syncRun = 0;
    quint64 m_syncLockGeneration = 0;
    // ---- end of the cloud database block ----
};
