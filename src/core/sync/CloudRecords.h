#pragma once

#include "core/VaultInfo.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudZoneID.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

class Clock;

// The layout of vaults in the cloud database and the record operations every store operation
// uses. One zone per vault, named "vault-" and a UUID; in it the "VaultInfo" record "info", one
// "Item" record per item and one "File" record per attachment body. Names and contents travel only
// in encrypted values; bodies are sealed here as well, under a key of their own.
namespace CloudRecords {

inline const QString zonePrefix = QStringLiteral("vault-");
inline const QString vaultInfoType = QStringLiteral("VaultInfo");
inline const QString vaultInfoName = QStringLiteral("info");
inline const QString itemType = QStringLiteral("Item");
inline const QString fileType = QStringLiteral("File");
// Encrypted value of an "Item" record written by a move (moveProof below). Records written before
// it carry "movedFrom" and "movedFromTag" instead, which anyone who reads the vault could have
// written: they prove nothing and are no longer read.
inline const QString moveProofKey = QStringLiteral("moveProof");
// What CloudContainer::accountKey is asked for to make and check it.
inline const QString moveProofPurpose = QStringLiteral("move proof");

// How many times saveRecords tries one list before it gives up.
constexpr int maxAttempts = 7;

} // namespace CloudRecords

CloudZoneID cloudZoneID(const VaultInfo::ZoneID& zoneID);
VaultInfo::ZoneID vaultZoneID(const CloudZoneID& zoneID);

// The proof a move leaves in the item's new record: an HMAC under the mover's account key over the
// item id, the vault it went to, and the vault and change tag of the record it came from. Only a
// computer of that account can make it, it names the source to no one else, and it matches that
// one version of the source record (tags are never used twice in a zone).
QString moveProof(const QByteArray& accountKey, const QUuid& id, const QString& targetVault, const QString& sourceVault,
    const QString& sourceTag);
// True when `proof` is the one moveProof gives: the copy in `sourceVault` with `sourceTag` is the
// stale half of a move this account made. An empty key, proof or tag proves nothing.
bool provesMove(const QString& proof, const QByteArray& accountKey, const QUuid& id, const QString& targetVault,
    const QString& sourceVault, const QString& sourceTag);

// The "VaultInfo" record of a vault zone with its name.
CloudRecord vaultInfoRecord(const CloudZoneID& zoneID, const QString& name);

// The "Item" record of an item (not saved): its id as the record name, its JSON as "payload".
CloudRecord itemRecord(const Item& item, const CloudZoneID& zoneID);

// The item of an "Item" record's payload, or nothing when it is not an item. A payload without a
// readable "id" takes the record's name, so the item keeps one identity from run to run.
std::optional<Item> itemFromRecord(const CloudRecord& record);

// The "File" record of an attachment body (not saved), with the temporary file that holds the
// body sealed under a new key: mode 0600, in "uploads" of PrivateFiles::runtimeFolder(). The caller
// removes the file when the upload is done.
struct FileRecord
{
    QString temporaryFile;
    CloudRecord record;

    friend bool operator==(const FileRecord&, const FileRecord&) = default;
};
// Throws CloudRecordException when the body cannot be sealed or written.
FileRecord fileRecord(const Attachment& attachment, const QByteArray& body, const VaultInfo& target);
// The same with the sealed body in a new file of mode 0600 in `folder`.
FileRecord fileRecord(
    const Attachment& attachment, const QByteArray& body, const VaultInfo& target, const QString& folder);

// Downloads and unseals an attachment body from its "File" record.
QCoro::Task<QByteArray> fetchFileBody(CloudDatabase& database, QUuid attachmentID, CloudZoneID zoneID);

// Makes a zone with its "VaultInfo" record in one write. When `resumed` (a creation sent again), a
// zone of ours that is there already gets the name. False when the zone name is taken.
QCoro::Task<bool> makeNamedZone(CloudDatabase& privateDatabase, CloudZoneID zoneID, QString name, bool resumed,
    Clock& clock, std::function<bool()> stop);

// Saves every key of the records, not atomically, trying again after transient errors (codes 7,
// 23, 6 and 4): the error's retry-after, else 3, 6, 9 ... seconds, at most seven attempts. Any
// other failure, of the operation or of one record, is thrown at once. When `stop` answers true
// before a wait, the last failure is thrown instead of waiting. `atomically`: all records or none,
// and the error thrown is the one that stopped the operation, not the others' code 22.
QCoro::Task<> saveRecords(std::vector<CloudRecord> records, CloudDatabase& database, Clock& clock,
    std::function<bool()> stop = {}, bool atomically = false);

// Saves one record only while the cloud's copy has the record's change tag (an empty tag: only
// while there is none), trying again after transient errors as saveRecords does. Gives back the
// record as saved, with its new change tag; code 14 or 11 and every other failure are thrown.
QCoro::Task<CloudRecord> saveRecordIfUnchanged(
    CloudRecord record, CloudDatabase& database, Clock& clock, std::function<bool()> stop = {});

// Deletes one record only while it is still what the caller knows: its change tag is `changeTag`,
// or (when the tag is unknown or another) `same` accepts what the cloud holds. True when the
// record is gone afterwards, false when it was left because it changed.
QCoro::Task<bool> deleteRecordIfUnchanged(
    CloudRecordID recordID, QString changeTag, std::function<bool(const CloudRecord&)> same, CloudDatabase& database);

// True for the transient codes saveRecords waits out.
bool isRetryable(const CloudError& error);

// Deletes the records in one atomic operation that saves nothing, without retry. A record that is
// already gone counts as deleted; any other per-record failure is thrown, so nothing is taken as
// deleted that is not.
QCoro::Task<> deleteRecordIDs(std::vector<CloudRecordID> recordIDs, CloudDatabase& database);

inline size_t qHash(const CloudZoneID& zoneID, size_t seed = 0) noexcept
{
    return qHashMulti(seed, zoneID.zoneName, zoneID.ownerName);
}
inline size_t qHash(const CloudRecordID& recordID, size_t seed = 0) noexcept
{
    return qHashMulti(seed, recordID.recordName, recordID.zoneID);
}
