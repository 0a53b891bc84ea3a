#pragma once

#include "cloud/CloudRecordRules.h"
#include "cloud/local/CloudAssetCache.h"
#include "cloud/pg/CloudPgKeys.h"
#include "cloud/pg/PgConnection.h"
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
#include <optional>
#include <vector>

// The household server as seen by one member: a libpq connection as the member's own login role.
// Every call blocks and throws CloudError; the object is used by one thread at a time.
//
// What the member may read and write is decided by the server (row-level security); the checks
// here only give the same per-record answers as the local stand-in. Encrypted values are sealed
// here, under the zone's key, before they leave, bound to owner, zone, record and key.
class CloudPgStore
{
public:
    static inline const QString shareUrlPrefix = QStringLiteral("qltpass-cloud://share/");

    CloudPgStore(QByteArray conninfo, QByteArray password, const QString& cacheFolder);

    // The member's user record name; the first call also opens the member's keys. Code 9 for a role
    // that is no member (or has not joined, or was renamed) or a password that does not open the
    // keys, each told as a HouseholdRefusal.
    QString userRecordName();
    QString role();
    // The member's private key, opened at the first userRecordName().
    const QByteArray& privateKey() const { return m_privateKey; }

    // The member's first sign-in, as the joining code: makes the member's keys, sealed under their
    // own password, and hands the server that password's SCRAM verifier (made here) in place of
    // the code. The password never leaves this computer.
    // `scramIterations` is the cost every later sign-in pays; only tests of other things pass less.
    static void join(const QByteArray& conninfo, const QByteArray& code, const QByteArray& password,
        int scramIterations = CloudPgKeys::kScramIterations);
    // Changes the member's password and seals their private key under it, in one transaction.
    void changePassword(const QByteArray& newPassword);

    std::vector<CloudZoneID> zones(CloudDatabase::Scope scope);
    CloudZoneID saveZone(CloudDatabase::Scope scope, const CloudZoneID& zoneID);
    // A new zone with its records, in one transaction; code 19 when any member has a zone of that name.
    CloudZoneID createZone(CloudDatabase::Scope scope, const CloudZoneID& zoneID,
        const std::vector<CloudRecord>& records, const std::map<QString, CloudError>& recordFaults = {});
    CloudRecord fetchRecord(CloudDatabase::Scope scope, const CloudRecordID& recordID);
    CloudZoneChanges zoneChanges(CloudDatabase::Scope scope, const CloudZoneID& zoneID, const QByteArray& changeToken,
        const std::optional<QStringList>& desiredKeys, int batchSize);
    CloudModifyResult modify(CloudDatabase::Scope scope, const std::vector<CloudRecord>& saving,
        const std::vector<CloudRecordID>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
        const std::map<QString, CloudError>& recordFaults = {});
    CloudModifyResult deleteIfUnchanged(CloudDatabase::Scope scope, const std::vector<CloudConditionalDelete>& deleting,
        bool atomically, const std::map<QString, CloudError>& recordFaults = {});

    // Shares an own zone with a member (role or user record name) and gives the URL; the zone's key
    // is wrapped for that member. The member must have signed in once (code 11 otherwise).
    QString shareZone(
        const QString& zoneName, const QString& participant, CloudShareParticipant::Permission permission);
    // Takes a member out of an own zone's share at once and replaces the zone's key: it is wrapped
    // for the owner and the remaining participants, and every sealed value of the zone is sealed
    // again under it, so the zone keeps one key the removed member never had.
    void unshareZone(const QString& zoneName, const QString& participant);
    CloudShareMetadata shareMetadata(const QString& url);
    CloudShare acceptShare(const QString& url);

    // Drops the connection (tests: a server restart).
    void disconnect() { m_db.close(); }

private:
    struct ZoneRef
    {
        qint64 id = 0;
        QString ownerRecord;
        QString zone;
        QString reportedOwner;
        bool writable = false;
        int keyGen = 1;
    };
    struct Row
    {
        qint64 seq = 0;
        QString name;
        QString type;
        bool deleted = false;
        CloudRecord record;
        std::optional<CloudError> error;
    };

    void openKeys();
    ZoneRef resolveZone(CloudDatabase::Scope scope, const CloudZoneID& zoneID);
    QByteArray zoneKey(const ZoneRef& zone);
    QByteArray zoneContext(const QString& ownerRecord, const QString& zone) const;
    std::vector<Row> readRecords(const ZoneRef& zone, const char* sql, const std::vector<PgParam>& params,
        const std::optional<QStringList>& desiredKeys);
    std::optional<CloudShare> loadShare(const ZoneRef& zone);
    QByteArray seal(const ZoneRef& zone, const QString& record, const QString& key, int kind, const QByteArray& data);
    std::pair<int, QByteArray> unseal(
        const ZoneRef& zone, const QString& record, const QString& key, const QByteArray& box);
    // The same under a key given.
    static std::optional<QByteArray> sealWith(const QByteArray& zoneKey, const ZoneRef& zone, const QString& record,
        const QString& key, const QByteArray& plain);
    static std::optional<QByteArray> openWith(const QByteArray& zoneKey, const ZoneRef& zone, const QString& record,
        const QString& key, const QByteArray& box);
    qint64 shareZoneId(const QString& url);
    // Gives the new zone's key to its owner.
    void keepZoneKey(qint64 zoneId, const QString& zoneName);
    class Writer;
    // The checks and writes of a modify operation, inside the caller's transaction.
    CloudModifyResult write(CloudDatabase::Scope scope, const std::vector<CloudRecord>& saving,
        const std::vector<CloudRecordRules::Deletion>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
        const std::map<QString, CloudError>& recordFaults);

    PgConnection m_db;
    QByteArray m_password;
    CloudAssetCache m_assets;
    QString m_role;
    QString m_recordName;
    QByteArray m_privateKey;
    QByteArray m_publicKey;
    // By zone: the key generation and its key.
    std::map<qint64, std::pair<int, QByteArray>> m_zoneKeys;
};
