#pragma once

#include "core/VaultInfo.h"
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
};
