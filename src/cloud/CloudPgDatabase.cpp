/*
 * Turns each database operation into a job for the container's store. The pattern is the same
 * throughout: describe the call to the test hooks, await begin(), copy what the job needs into a
 * closure, then await inStore(). An error from begin() ends the operation before its job is
 * queued, and an error from the store reaches the caller through the awaited task. The operations
 * that write records also collect faults for single records, which need the record name that
 * begin() returns and are passed to the store with the job.
 */
#include "cloud/CloudPgDatabase.h"

#include "cloud/CloudPgContainer.h"

#include <functional>

// Tasks and the arguments of awaited calls are kept in named variables: g++ 12 may destroy a
// temporary of a co_await expression twice.

using Operation = CloudTestHooks::Operation;

CloudPgDatabase::CloudPgDatabase(CloudPgContainer& container, Scope scope)
    : m_container(container)
    , m_scope(scope)
{ }

QCoro::Task<std::vector<CloudZoneID>> CloudPgDatabase::allRecordZones()
{
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::listZones, m_scope));
    co_await started;
    const Scope scope = m_scope;
    // The closure copies the scope instead of capturing this, so the worker thread uses only its
    // own copies and the store.
    std::function<std::vector<CloudZoneID>(CloudPgStore&)> work
        = [scope](CloudPgStore& store) { return store.zones(scope); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

// Parameters are taken by value here and in the other operations: the coroutine suspends before it
// uses them for the job, and a reference could be dangling by then.
QCoro::Task<CloudZoneID> CloudPgDatabase::saveRecordZone(CloudZoneID zoneID)
{
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::saveZone, m_scope, zoneID.zoneName));
    co_await started;
    const Scope scope = m_scope;
    std::function<CloudZoneID(CloudPgStore&)> work
        = [scope, zoneID](CloudPgStore& store) { return store.saveZone(scope, zoneID); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudZoneID> CloudPgDatabase::createRecordZone(CloudZoneID zoneID, std::vector<CloudRecord> records)
{
    CloudTestHooks::Call call = CloudTestHooks::Call::of(Operation::saveZone, m_scope, zoneID.zoneName);
    // The names have to be gathered now, since the records are moved into the closure further
    // down.
    for (const CloudRecord& record : records) {
        call.saved << record.recordID.recordName;
    }
    auto started = m_container.begin(call);
    const QString self = co_await started;
    // Asks under saveZone, the operation begin() was given; the default argument would look for
    // modifyRecords faults instead.
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.saved, Operation::saveZone);
    const Scope scope = m_scope;
    std::function<CloudZoneID(CloudPgStore&)> work
        = [scope, zoneID, records = std::move(records), faults](
              CloudPgStore& store) { return store.createZone(scope, zoneID, records, faults); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudRecord> CloudPgDatabase::fetchRecord(CloudRecordID recordID)
{
    CloudTestHooks::Call call = CloudTestHooks::Call::of(Operation::fetchRecord, m_scope, recordID.zoneID.zoneName);
    // Nothing is saved by a fetch; the name is put here so that the hooks can see which record was
    // asked for.
    call.saved << recordID.recordName;
    auto started = m_container.begin(call);
    co_await started;
    const Scope scope = m_scope;
    std::function<CloudRecord(CloudPgStore&)> work
        = [scope, recordID](CloudPgStore& store) { return store.fetchRecord(scope, recordID); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudZoneChanges> CloudPgDatabase::recordZoneChanges(
    CloudZoneID zoneID, QByteArray changeToken, std::optional<QStringList> desiredKeys)
{
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::fetchZoneChanges, m_scope, zoneID.zoneName));
    co_await started;
    const Scope scope = m_scope;
    // Read before the job is queued, so the job keeps this value. If the size is 200 now and is
    // set to 50 while the job waits, this read still uses 200 and the next one 50.
    const int batchSize = m_container.batchSize();
    // desiredKeys stays an optional all the way down, which keeps "no list given" distinct from an
    // empty list.
    std::function<CloudZoneChanges(CloudPgStore&)> work
        = [scope, zoneID, changeToken, desiredKeys, batchSize](
              CloudPgStore& store) { return store.zoneChanges(scope, zoneID, changeToken, desiredKeys, batchSize); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudModifyResult> CloudPgDatabase::modifyRecords(
    std::vector<CloudRecord> saving, std::vector<CloudRecordID> deleting, SavePolicy savePolicy, bool atomically)
{
    // Has to come before the closure is built, because the moves there leave both vectors without
    // their contents.
    const CloudTestHooks::Call call = CloudTestHooks::Call::ofModify(m_scope, saving, deleting);
    auto started = m_container.begin(call);
    const QString self = co_await started;
    // Saves are looked up before deletes: with a and b saved and c deleted, the hooks are asked
    // for a, b, c. A name in both lists keeps the fault found first.
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.saved + call.deleted);
    const Scope scope = m_scope;
    std::function<CloudModifyResult(CloudPgStore&)> work
        = [scope, saving = std::move(saving), deleting = std::move(deleting), savePolicy, atomically, faults](
              CloudPgStore& store) { return store.modify(scope, saving, deleting, savePolicy, atomically, faults); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudModifyResult> CloudPgDatabase::deleteRecordsIfUnchanged(
    std::vector<CloudConditionalDelete> deleting, bool atomically)
{
    // The hooks' description takes plain record IDs, so the conditions are left out of it; the
    // store still gets the full entries.
    std::vector<CloudRecordID> recordIDs;
    for (const CloudConditionalDelete& deletion : deleting) {
        recordIDs.push_back(deletion.recordID);
    }
    // Described to the hooks as a modify that saves nothing, and the lookup of single faults below
    // uses the modifyRecords default to match.
    const CloudTestHooks::Call call = CloudTestHooks::Call::ofModify(m_scope, {}, recordIDs);
    auto started = m_container.begin(call);
    const QString self = co_await started;
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.deleted);
    const Scope scope = m_scope;
    std::function<CloudModifyResult(CloudPgStore&)> work
        = [scope, deleting = std::move(deleting), atomically, faults](
              CloudPgStore& store) { return store.deleteIfUnchanged(scope, deleting, atomically, faults); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}
