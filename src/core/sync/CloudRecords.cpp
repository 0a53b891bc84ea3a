/*
 * Translates items, vault names and attachments to and from cloud records, and saves, deletes and
 * fetches those records. Secret content goes into a record's encrypted values; an attachment's
 * body travels as a sealed file whose key lies in the same record's encrypted values. Saves share
 * one retry rule, isRetryable with retryWait, while deletes report their errors at once.
 * Conditional saves and deletes use the change tag to avoid overwriting another version. The
 * coroutines hold references to the database and the clock, which must outlive the tasks.
 */
#include "core/sync/CloudRecords.h"

#include "core/VaultError.h"
#include "core/sync/CloudRecordError.h"
#include "platform/Clock.h"
#include "platform/cloud/CloudConditionalDelete.h"
#include "platform/files/FolderError.h"
#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"
#include "shared/JsonCoding.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>

CloudZoneID cloudZoneID(const VaultInfo::ZoneID& zoneID)
{
    return CloudZoneID {zoneID.zoneName, zoneID.ownerName};
}

VaultInfo::ZoneID vaultZoneID(const CloudZoneID& zoneID)
{
    return VaultInfo::ZoneID {zoneID.zoneName, zoneID.ownerName};
}

// Makes a keyed digest over the item and both ends of its move, so it can be made again only with
// the same account key and the same four parts. provesMove recomputes it, so a change to the
// message format invalidates proofs made before.
QString moveProof(const QByteArray& accountKey, const QUuid& id, const QString& targetVault, const QString& sourceVault,
    const QString& sourceTag)
{
    // Each part with its length, so no two lists of parts read alike.
    QByteArray message("qlt move");
    // The lengths keep the borders between parts: "ab", "c" is written 2:ab1:c, but "a", "bc" is
    // written 1:a2:bc. Sizes count UTF-8 bytes, not characters.
    for (const QString& part : {Json::uuidText(id), targetVault, sourceVault, sourceTag}) {
        const QByteArray bytes = part.toUtf8();
        message += QByteArray::number(bytes.size()) + ':' + bytes;
    }
    return QString::fromLatin1(Crypto::hmacSha256(accountKey, message).toBase64());
}

bool provesMove(const QString& proof, const QByteArray& accountKey, const QUuid& id, const QString& targetVault,
    const QString& sourceVault, const QString& sourceTag)
{
    // Without a proof, a key or a source tag nothing can be proven, so the answer is no before any
    // digest is made.
    if (proof.isEmpty() || accountKey.isEmpty() || sourceTag.isEmpty()) {
        return false;
    }
    return Crypto::constantTimeEqual(
        proof.toLatin1(), moveProof(accountKey, id, targetVault, sourceVault, sourceTag).toLatin1());
}

// The record name is fixed, so a zone has one such record and saving it again replaces the name.
CloudRecord vaultInfoRecord(const CloudZoneID& zoneID, const QString& name)
{
    CloudRecord record;
    record.recordType = CloudRecords::vaultInfoType;
    record.recordID = {CloudRecords::vaultInfoName, zoneID};
    record.encryptedValues[QStringLiteral("name")] = name;
    return record;
}

// The item's id is the record name, so saving the item again addresses the same record in its
// zone.
CloudRecord itemRecord(const Item& item, const CloudZoneID& zoneID)
{
    QByteArray payload;
    try {
        payload = Json::dump(item.toJson());
    } catch (const std::exception&) {
        // Whatever went wrong while encoding, callers see one kind of error.
        throw CloudRecordException(CloudRecordError::cannotEncode);
    }
    CloudRecord record;
    record.recordType = CloudRecords::itemType;
    record.recordID = {Json::uuidText(item.id), zoneID};
    record.encryptedValues[QStringLiteral("payload")] = payload;
    return record;
}

// Gives nothing when the payload is absent, is not bytes, is not JSON or does not decode as an
// item; it does not throw for these itself.
std::optional<Item> itemFromRecord(const CloudRecord& record)
{
    const CloudValue* value = record.encryptedValue(QStringLiteral("payload"));
    const auto* payload = value ? std::get_if<QByteArray>(value) : nullptr;
    if (!payload) {
        return std::nullopt;
    }
    const auto json = Json::parse(*payload);
    if (!json) {
        return std::nullopt;
    }
    auto item = Item::fromJson(*json);
    if (!item) {
        return std::nullopt;
    }
    const auto idText = Json::string(*json, "id");
    if (!idText || !Json::parseUuid(*idText)) {
        // Without this the decoder would give the item a new id at every run.
        if (const auto fromName = Json::parseUuid(record.recordID.recordName)) {
            // When the record name is no UUID either, the id from the decoder stays.
            item->id = *fromName;
        }
    }
    return item;
}

namespace {

// This user's private runtime folder for sealed uploads, never the shared temporary folder, where
// other users could read a file or plant a name first.
QString uploadFolder()
{
    // A refusal by makeFolder and a FolderException both end at the throw below.
    try {
        QString folder = PrivateFiles::runtimeFolder() + QStringLiteral("/uploads");
        if (PrivateFiles::makeFolder(folder)) {
            return folder;
        }
    } catch (const FolderException&) {
        // Reported as the error below.
    }
    throw CloudRecordException(CloudRecordError::cannotWriteFile);
}

} // namespace

FileRecord fileRecord(const Attachment& attachment, const QByteArray& body, const VaultInfo& target)
{
    return fileRecord(attachment, body, target, uploadFolder());
}

// Seals the body under a fresh random key and writes the result to a temporary file in `folder`.
// The record refers to that file by path, so the file must stay until the upload has read it; the
// path is returned beside the record for the caller to clean up.
FileRecord fileRecord(
    const Attachment& attachment, const QByteArray& body, const VaultInfo& target, const QString& folder)
{
    const QByteArray key = Crypto::randomBytes(32);
    // Sealed before anything is written, so the plain body does not reach the disk here.
    const auto sealed = Crypto::sealGcm(key, body);
    if (!sealed) {
        throw CloudRecordException(CloudRecordError::cannotSeal);
    }
    const auto path = PrivateFiles::writeTemporary(folder, *sealed);
    if (!path) {
        throw CloudRecordException(CloudRecordError::cannotWriteFile);
    }
    CloudRecord record;
    record.recordType = CloudRecords::fileType;
    record.recordID = {Json::uuidText(attachment.id), cloudZoneID(target.zoneID)};
    record.encryptedValues[QStringLiteral("key")] = key;
    record.encryptedValues[QStringLiteral("name")] = attachment.name;
    record.fields[QStringLiteral("file")] = CloudAsset {*path};
    return {*path, record};
}

// Covers failures that may pass by themselves, such as a busy zone or a lost network. The rest, a
// changed server record among them, would meet the same answer again and go to the caller at once.
bool isRetryable(const CloudError& error)
{
    switch (error.code()) {
    case CloudErrorCode::requestRateLimited:
    case CloudErrorCode::zoneBusy:
    case CloudErrorCode::serviceUnavailable:
    case CloudErrorCode::networkFailure:
        return true;
    default:
        return false;
    }
}

namespace {

// The cloud's own wait wins when it is a finite number from 0 up: 1.5 seconds gives 1500 ms.
// Otherwise the wait grows with the attempt, counted from 0: 3, 6, 9 seconds.
std::chrono::milliseconds retryWait(const CloudError& error, int attempt)
{
    if (const auto after = error.retryAfterSeconds(); after && std::isfinite(*after) && *after >= 0) {
        return std::chrono::milliseconds(std::llround(*after * 1000.0));
    }
    return std::chrono::seconds(3 * (attempt + 1));
}

} // namespace

// Saves with the allKeys policy, so the cloud's version is overwritten without a look at its
// change tag. Ends quietly once no record reports an error; otherwise it throws the last attempt's
// failure. The records are kept whole, since each retry sends the full list again.
QCoro::Task<> saveRecords(std::vector<CloudRecord> records, CloudDatabase& database, Clock& clock,
    std::function<bool()> stop, bool atomically)
{
    if (records.empty()) {
        co_return;
    }
    for (int attempt = 0;; ++attempt) {
        const bool lastAttempt = attempt == CloudRecords::maxAttempts - 1;
        std::optional<CloudError> failure;
        try {
            auto modifying = database.modifyRecords(records, {}, CloudDatabase::SavePolicy::allKeys, atomically);
            const CloudModifyResult result = co_await modifying;
            for (const CloudRecordResult& saved : result.saveResults) {
                // In an atomic save one bad record makes the others fail with batchRequestFailed,
                // which says nothing of the cause. The first other error therefore replaces it:
                // batchRequestFailed, then zoneBusy gives zoneBusy, which can be retried.
                if (saved.error && (!failure || failure->code() == CloudErrorCode::batchRequestFailed)) {
                    failure = saved.error;
                }
            }
        } catch (const CloudError& error) {
            // Kept for after the handler, because C++ allows no co_await inside a catch block.
            failure = error;
        }
        if (!failure) {
            co_return;
        }
        // `stop` is asked after a failure and before the wait, so the first attempt is made in any
        // case, and a stop during the wait takes effect only after the next failed attempt.
        if (!isRetryable(*failure) || lastAttempt || (stop && stop())) {
            throw *failure;
        }
        auto waiting = clock.sleep(retryWait(*failure, attempt));
        co_await waiting;
    }
}

QCoro::Task<> deleteRecordIDs(std::vector<CloudRecordID> recordIDs, CloudDatabase& database)
{
    // Records already gone fail an atomic operation for the others as well (code 22); those others
    // are then deleted in a second operation without the gone ones.
    for (int pass = 0; pass < 2 && !recordIDs.empty(); ++pass) {
        // With A gone and B present, the first pass reports unknownItem for A and
        // batchRequestFailed for B; the second sends B alone.
        auto deleting = database.modifyRecords({}, recordIDs, CloudDatabase::SavePolicy::allKeys, true);
        const CloudModifyResult result = co_await deleting;
        std::vector<CloudRecordID> remaining;
        std::optional<CloudError> failure;
        for (const CloudDeleteResult& deleted : result.deleteResults) {
            if (!deleted.error || deleted.error->code() == CloudErrorCode::unknownItem) {
                continue;
            }
            if (deleted.error->code() == CloudErrorCode::batchRequestFailed) {
                remaining.push_back(deleted.recordID);
            } else if (!failure) {
                failure = deleted.error;
            }
        }
        // A real error outranks the records left over: a second pass would likely meet it again.
        if (failure) {
            throw *failure;
        }
        // Records can also vanish between the passes; after the second one this is reported
        // instead of tried further.
        if (!remaining.empty() && pass == 1) {
            throw CloudError(CloudErrorCode::batchRequestFailed);
        }
        recordIDs = std::move(remaining);
    }
}

// Saves one record only while the cloud still holds the version it was based on, and returns the
// record the cloud answered with. A version conflict is not retryable, so it is thrown for the
// caller to resolve.
QCoro::Task<CloudRecord> saveRecordIfUnchanged(
    CloudRecord record, CloudDatabase& database, Clock& clock, std::function<bool()> stop)
{
    for (int attempt = 0;; ++attempt) {
        const bool lastAttempt = attempt == CloudRecords::maxAttempts - 1;
        std::optional<CloudError> failure;
        try {
            auto modifying
                = database.modifyRecords({record}, {}, CloudDatabase::SavePolicy::ifServerRecordUnchanged, false);
            const CloudModifyResult result = co_await modifying;
            if (result.saveResults.size() == 1 && !result.saveResults.front().error
                && result.saveResults.front().record) {
                co_return *result.saveResults.front().record;
            }
            // A reply with neither an error nor a usable record counts as internalError, which is
            // not retried.
            failure = result.saveResults.empty() || !result.saveResults.front().error
                ? CloudError(CloudErrorCode::internalError)
                : *result.saveResults.front().error;
        } catch (const CloudError& error) {
            failure = error;
        }
        // `failure` is set on every path that gets here, since success has returned above.
        if (!isRetryable(*failure) || lastAttempt || (stop && stop())) {
            throw *failure;
        }
        auto waiting = clock.sleep(retryWait(*failure, attempt));
        co_await waiting;
    }
}

namespace {

// Deletes the record while its change tag is `changeTag`: true when deleted or already gone, false
// when the cloud holds another version.
QCoro::Task<bool> deleteWithTag(CloudRecordID recordID, QString changeTag, CloudDatabase& database)
{
    std::vector<CloudConditionalDelete> deleting {{recordID, changeTag}};
    auto modifying = database.deleteRecordsIfUnchanged(std::move(deleting), true);
    const CloudModifyResult result = co_await modifying;
    for (const CloudDeleteResult& deleted : result.deleteResults) {
        if (!deleted.error || deleted.error->code() == CloudErrorCode::unknownItem) {
            continue;
        }
        if (deleted.error->code() == CloudErrorCode::serverRecordChanged) {
            co_return false;
        }
        // Any other error leaves open whether the record still exists, so it must not pass for
        // true or false.
        throw *deleted.error;
    }
    co_return true;
}

} // namespace

// Returns true when the record is gone in the end, and false when the cloud holds a version the
// caller does not recognise. Tries the known tag first, which saves the fetch in the plain case;
// after that `same` judges the cloud's present version.
QCoro::Task<bool> deleteRecordIfUnchanged(
    CloudRecordID recordID, QString changeTag, std::function<bool(const CloudRecord&)> same, CloudDatabase& database)
{
    if (!changeTag.isEmpty()) {
        auto deleting = deleteWithTag(recordID, changeTag, database);
        if (co_await deleting) {
            co_return true;
        }
    }
    // The tag is unknown or another: what the cloud holds now decides.
    std::optional<CloudRecord> current;
    try {
        auto fetching = database.fetchRecord(recordID);
        current = co_await fetching;
    } catch (const CloudError& error) {
        if (error.code() != CloudErrorCode::unknownItem) {
            throw;
        }
    }
    // Empty here means the fetch reported unknownItem; other errors were thrown on.
    if (!current) {
        co_return true;
    }
    // A different tag alone is no refusal: if `same` accepts the content, the deletion goes on.
    // Without a `same` function a different tag ends it.
    if (current->recordChangeTag != changeTag && !(same && same(*current))) {
        co_return false;
    }
    // Uses the tag just fetched, so a change made between the fetch and this deletion gives false
    // instead of deleting content that nobody compared.
    auto deleting = deleteWithTag(recordID, current->recordChangeTag, database);
    co_return co_await deleting;
}

// Undoes fileRecord: takes the sealed file and its key from the record and opens one with the
// other. A record lacking either counts as a missing file, a file that cannot be opened for
// reading as cannotReadFile, and one that does not open under the key as damagedFile.
QCoro::Task<QByteArray> fetchFileBody(CloudDatabase& database, QUuid attachmentID, CloudZoneID zoneID)
{
    auto fetching = database.fetchRecord(CloudRecordID {Json::uuidText(attachmentID), zoneID});
    const CloudRecord record = co_await fetching;

    const CloudValue* fileValue = record.field(QStringLiteral("file"));
    const auto* asset = fileValue ? std::get_if<CloudAsset>(fileValue) : nullptr;
    if (!asset || asset->filePath.isEmpty()) {
        throw VaultException(VaultError::missingFile);
    }
    const CloudValue* keyValue = record.encryptedValue(QStringLiteral("key"));
    const auto* key = keyValue ? std::get_if<QByteArray>(keyValue) : nullptr;
    if (!key) {
        throw VaultException(VaultError::missingFile);
    }
    QFile file(asset->filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CloudRecordException(CloudRecordError::cannotReadFile);
    }
    const QByteArray sealed = file.readAll();
    const auto plain = Crypto::openGcm(*key, sealed);
    if (!plain) {
        throw CloudRecordException(CloudRecordError::damagedFile);
    }
    co_return *plain;
}

// Creates the zone together with its name record. Returns false when the zone name is taken and
// cannot be claimed as the caller's own, so another name is needed; errors other than
// constraintViolation are thrown.
QCoro::Task<bool> makeNamedZone(CloudDatabase& privateDatabase, CloudZoneID zoneID, QString name, bool resumed,
    Clock& clock, std::function<bool()> stop)
{
    try {
        auto creating = privateDatabase.createRecordZone(zoneID, {vaultInfoRecord(zoneID, name)});
        co_await creating;
        co_return true;
    } catch (const CloudError& error) {
        if (error.code() != CloudErrorCode::constraintViolation) {
            throw;
        }
    }
    // On a first run, a taken name belongs to some other zone. `resumed` must therefore be true
    // only when this same creation was started before.
    if (!resumed) {
        co_return false;
    }
    // Ours already: an earlier run of the same creation was cut before it heard back.
    auto listing = privateDatabase.allRecordZones();
    const std::vector<CloudZoneID> zones = co_await listing;
    // Claims the zone only if it is really listed in this database, as the refusal alone does not
    // show that.
    if (std::find(zones.begin(), zones.end(), zoneID) == zones.end()) {
        co_return false;
    }
    // Writes the name record again, so the zone ends up with the name given now, whatever the
    // earlier run left.
    auto naming = saveRecords({vaultInfoRecord(zoneID, name)}, privateDatabase, clock, std::move(stop));
    co_await naming;
    co_return true;
}
