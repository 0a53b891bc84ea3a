#pragma once

#include "platform/cloud/CloudConditionalDelete.h"
#include "platform/cloud/CloudModifyResult.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudZoneChanges.h"
#include "platform/cloud/CloudZoneID.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>
#include <vector>

// One database of a cloud container: the account's private one or the one of zones shared with it.
// Every operation resumes on the calling (main) thread and throws CloudError for a failure of the
// whole operation; failures of single records come back in the results.
class CloudDatabase
{
public:
    enum class Scope
    {
        privateScope,
        sharedScope
    };
    enum class SavePolicy
    {
        // Refuses a record whose change tag is not the server's (code 14).
        ifServerRecordUnchanged,
        // Overwrites the server's record with every field of the given one, whatever its tag.
        allKeys,
    };

    virtual ~CloudDatabase() = default;

    virtual Scope scope() const = 0;

    // In the order the zones were made.
    virtual QCoro::Task<std::vector<CloudZoneID>> allRecordZones() = 0;
    // Makes the zone when absent; gives it back with the owner name as this database reports it.
    virtual QCoro::Task<CloudZoneID> saveRecordZone(CloudZoneID zoneID) = 0;
    // Makes a new zone and saves the records in it, in one write: all or nothing. Code 19
    // (constraintViolation) when a zone of that name already exists, whoever owns it; nothing is written then.
    // A record that may not be saved fails the whole operation with its own code.
    virtual QCoro::Task<CloudZoneID> createRecordZone(CloudZoneID zoneID, std::vector<CloudRecord> records) = 0;
    // The whole record, assets as files in a private cache folder. Code 11 when it does not exist.
    virtual QCoro::Task<CloudRecord> fetchRecord(CloudRecordID recordID) = 0;
    // One batch of the zone's records changed after `changeToken` (empty: from the start), with only
    // the `desiredKeys` of plain and encrypted fields when given. Ask again with the answer's token
    // while it says more is coming.
    virtual QCoro::Task<CloudZoneChanges> recordZoneChanges(
        CloudZoneID zoneID, QByteArray changeToken, std::optional<QStringList> desiredKeys)
        = 0;
    // Saves and deletes in one operation. Atomic: when one record fails nothing is written and the
    // others fail with code 22. Deleting a record that is not there gives it code 11 but does not
    // stop an atomic operation.
    virtual QCoro::Task<CloudModifyResult> modifyRecords(
        std::vector<CloudRecord> saving, std::vector<CloudRecordID> deleting, SavePolicy savePolicy, bool atomically)
        = 0;
    // Deletes each record only while its change tag is the given one: code 14 (serverRecordChanged) in its
    // result when the server's is another, 11 (unknownItem) when it is gone. Atomic: one refusal deletes nothing
    // and the others fail with code 22, as modifyRecords does (and, as there, a record already gone does not
    // stop the others).
    virtual QCoro::Task<CloudModifyResult> deleteRecordsIfUnchanged(
        std::vector<CloudConditionalDelete> deleting, bool atomically)
        = 0;
};
