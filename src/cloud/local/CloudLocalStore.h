#pragma once

#include "cloud/CloudRecordRules.h"
#include "cloud/local/CloudAssetCache.h"
#include "platform/cloud/CloudConditionalDelete.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudModifyResult.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/cloud/CloudShare.h"
#include "platform/cloud/CloudShareMetadata.h"
#include "platform/cloud/CloudZoneChanges.h"
#include "platform/cloud/CloudZoneID.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Keychain;
struct sqlite3;

// The SQLite file behind the local cloud stand-in. Every call blocks and throws CloudError; the
// object is used by one thread at a time. Several objects, in one process or in several, may open
// the same file: every read-change-write runs in one immediate transaction and waits for the
// other writers (busy time-out), so nothing written by another process is lost.
//
// Encrypted values are sealed with AES-256-GCM under a key kept in the keychain layer (account
// "cloud-values-" and the file's random id), never in the file; the caller reads it from the
// keychain (valueKeyFrom) and hands it in. Each sealed value starts with the place it belongs to
// (owner, zone, record, key), so a value copied to another record does not open.
class CloudLocalStore
{
public:
    static inline const QString shareUrlPrefix = QStringLiteral("qltpass-cloud://share/");

    struct Account
    {
        QString recordName; // "_" and 32 hex digits
        QString name; // the profile's account name

        bool operator==(const Account&) const = default;
    };

    struct Zone
    {
        CloudDatabase::Scope scope = CloudDatabase::Scope::privateScope;
        CloudZoneID zoneID;
        std::optional<CloudShare> share; // owned zones only

        bool operator==(const Zone&) const = default;
    };

    // Assets fetched are written to a private folder made inside `cacheFolder`, removed with this object.
    CloudLocalStore(const QString& filePath, const QString& cacheFolder);
    ~CloudLocalStore();
    CloudLocalStore(const CloudLocalStore&) = delete;
    CloudLocalStore& operator=(const CloudLocalStore&) = delete;

    // $XDG_DATA_HOME/qltpass/cloud/iCloud.com.feldmarrow.qltpass.sqlite
    static QString defaultFilePath();
    // $XDG_CACHE_HOME/qltpass/cloud
    static QString defaultCacheFolder();

    QString filePath() const { return m_filePath; }

    // The keychain account of this file's value key.
    QString keychainAccount();
    // The key under `account`, made when the keychain clearly has none. Code 1 when the keychain
    // fails or holds something that is not a 256-bit key: never a second key for the same file.
    static QByteArray valueKeyFrom(Keychain& keychain, const QString& account);
    // Without a key, reading or writing an encrypted value fails with code 1.
    void setValueKey(const QByteArray& key) { m_valueKey = key; }

    // The user record name of the named account, made on first use. Code 9 for an empty name.
    QString accountRecordName(const QString& name);
    std::vector<Account> accounts();
    // By name or by user record name.
    std::optional<Account> findAccount(const QString& nameOrRecordName);

    std::vector<CloudZoneID> zones(const QString& self, CloudDatabase::Scope scope);
    // Both databases of an account, with the shares of its own zones.
    std::vector<Zone> allZones(const QString& self);
    CloudZoneID saveZone(const QString& self, CloudDatabase::Scope scope, const CloudZoneID& zoneID);
    // A new zone with its records, in one transaction; code 19 when any account has a zone of that name.
    CloudZoneID createZone(const QString& self, CloudDatabase::Scope scope, const CloudZoneID& zoneID,
        const std::vector<CloudRecord>& records, const std::map<QString, CloudError>& recordFaults = {});
    CloudRecord fetchRecord(const QString& self, CloudDatabase::Scope scope, const CloudRecordID& recordID);
    CloudZoneChanges zoneChanges(const QString& self, CloudDatabase::Scope scope, const CloudZoneID& zoneID,
        const QByteArray& changeToken, const std::optional<QStringList>& desiredKeys, int batchSize);
    // `recordFaults`: errors that named records meet instead of being written.
    CloudModifyResult modify(const QString& self, CloudDatabase::Scope scope, const std::vector<CloudRecord>& saving,
        const std::vector<CloudRecordID>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
        const std::map<QString, CloudError>& recordFaults = {});
    CloudModifyResult deleteIfUnchanged(const QString& self, CloudDatabase::Scope scope,
        const std::vector<CloudConditionalDelete>& deleting, bool atomically,
        const std::map<QString, CloudError>& recordFaults = {});

    // Makes (or extends) the zone-wide share of the owner's zone and gives its URL. The participant
    // is invited (pending) with the permission given; an accepted participant stays accepted.
    QString shareZone(const QString& owner, const QString& zoneName, const QString& participant,
        CloudShareParticipant::Permission permission);
    CloudShareMetadata shareMetadata(const QString& self, const QString& url);
    CloudShare acceptShare(const QString& self, const QString& url);

private:
    struct ZoneRef
    {
        QString owner; // the owner's user record name
        QString zone;
        QString reportedOwner;
        bool writable = false;
    };

    sqlite3* db();
    void open();
    QByteArray valueKey() const;
    qint64 nextSeq();
    ZoneRef resolveZone(const QString& self, CloudDatabase::Scope scope, const CloudZoneID& zoneID);
    CloudRecord loadRecord(const ZoneRef& zone, const QString& name, const QString& type, qint64 seq,
        const std::optional<QStringList>& desiredKeys);
    std::optional<CloudShare> loadShare(const QString& owner, const QString& zone, const QString& reportedOwner);
    QByteArray seal(const ZoneRef& zone, const QString& record, const QString& key, int kind, const QByteArray& data);
    std::pair<int, QByteArray> unseal(
        const ZoneRef& zone, const QString& record, const QString& key, const QByteArray& box);
    std::pair<QString, QString> shareByUrl(const QString& url);
    class Writer;
    // The checks and writes of a modify operation, inside the caller's immediate transaction.
    CloudModifyResult write(const QString& self, CloudDatabase::Scope scope, const std::vector<CloudRecord>& saving,
        const std::vector<CloudRecordRules::Deletion>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
        const std::map<QString, CloudError>& recordFaults);

    QString m_filePath;
    sqlite3* m_db = nullptr;
    QByteArray m_valueKey;
    std::map<QString, QString> m_accountCache;
    CloudAssetCache m_assets;
};
