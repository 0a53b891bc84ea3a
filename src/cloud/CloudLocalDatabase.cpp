/*
 * Carries out the cloud database operations of one account against the SQLite store of
 * CloudLocalContainer. A call awaits the container's begin for the account's user record name,
 * then packs that name, the scope and its arguments into a function that inStore runs on the
 * container's worker thread. The store's answer or exception returns through inStore to the
 * caller. Calls that write records also gather injected faults in between and hand them to the
 * store.
 */
#include "cloud/CloudLocalDatabase.h"

#include "cloud/CloudLocalContainer.h"

#include <functional>

// Tasks and the arguments of awaited calls are kept in named variables: g++ 12 may destroy a
// temporary of a co_await expression twice.

using Operation = CloudTestHooks::Operation;

// The container holds two of these as members, declared before its m_alive and m_pool. This
// constructor therefore runs before those exist and must do no more than keep the reference.
CloudLocalDatabase::CloudLocalDatabase(CloudLocalContainer& container, Scope scope)
    : m_container(container)
    , m_scope(scope)
{ }

QCoro::Task<std::vector<CloudZoneID>> CloudLocalDatabase::allRecordZones()
{
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::listZones, m_scope));
    const QString self = co_await started;
    const Scope scope = m_scope;
    std::function<std::vector<CloudZoneID>(CloudLocalStore&)> work
        = [self, scope](CloudLocalStore& store) { return store.zones(self, scope); };
    // inStore copies the container's value key when it is called, and that key is read when the
    // record name is first asked for. Calling it before begin has finished could hand the worker
    // an empty key.
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudZoneID> CloudLocalDatabase::saveRecordZone(CloudZoneID zoneID)
{
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::saveZone, m_scope, zoneID.zoneName));
    const QString self = co_await started;
    const Scope scope = m_scope;
    std::function<CloudZoneID(CloudLocalStore&)> work
        = [self, scope, zoneID](CloudLocalStore& store) { return store.saveZone(self, scope, zoneID); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudZoneID> CloudLocalDatabase::createRecordZone(CloudZoneID zoneID, std::vector<CloudRecord> records)
{
    CloudTestHooks::Call call = CloudTestHooks::Call::of(Operation::saveZone, m_scope, zoneID.zoneName);
    // Collected before the records are moved into the work, for the hooks and for the fault lookup
    // after begin.
    for (const CloudRecord& record : records) {
        call.saved << record.recordID.recordName;
    }
    auto started = m_container.begin(call);
    const QString self = co_await started;
    // Names saveZone because the default operation of recordFaults is modifyRecords.
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.saved, Operation::saveZone);
    const Scope scope = m_scope;
    std::function<CloudZoneID(CloudLocalStore&)> work
        = [self, scope, zoneID, records = std::move(records), faults](
              CloudLocalStore& store) { return store.createZone(self, scope, zoneID, records, faults); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudRecord> CloudLocalDatabase::fetchRecord(CloudRecordID recordID)
{
    CloudTestHooks::Call call = CloudTestHooks::Call::of(Operation::fetchRecord, m_scope, recordID.zoneID.zoneName);
    call.saved << recordID.recordName;
    auto started = m_container.begin(call);
    const QString self = co_await started;
    const Scope scope = m_scope;
    // Captures copies only: the function runs on the worker thread, where the database object and
    // its container must not be read.
    std::function<CloudRecord(CloudLocalStore&)> work
        = [self, scope, recordID](CloudLocalStore& store) { return store.fetchRecord(self, scope, recordID); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudZoneChanges> CloudLocalDatabase::recordZoneChanges(
    CloudZoneID zoneID, QByteArray changeToken, std::optional<QStringList> desiredKeys)
{
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::fetchZoneChanges, m_scope, zoneID.zoneName));
    const QString self = co_await started;
    const Scope scope = m_scope;
    // Taken on the calling side, so the worker does not read a container member that setBatchSize
    // may change meanwhile.
    const int batchSize = m_container.batchSize();
    std::function<CloudZoneChanges(CloudLocalStore&)> work
        = [self, scope, zoneID, changeToken, desiredKeys, batchSize](CloudLocalStore& store) {
              return store.zoneChanges(self, scope, zoneID, changeToken, desiredKeys, batchSize);
          };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudModifyResult> CloudLocalDatabase::modifyRecords(
    std::vector<CloudRecord> saving, std::vector<CloudRecordID> deleting, SavePolicy savePolicy, bool atomically)
{
    // Must come before the moves below, which leave saving and deleting without their contents.
    const CloudTestHooks::Call call = CloudTestHooks::Call::ofModify(m_scope, saving, deleting);
    auto started = m_container.begin(call);
    const QString self = co_await started;
    // Saved and deleted names are looked up together, so the store gets one map for the whole
    // modify.
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.saved + call.deleted);
    const Scope scope = m_scope;
    std::function<CloudModifyResult(CloudLocalStore&)> work
        = [self, scope, saving = std::move(saving), deleting = std::move(deleting), savePolicy, atomically, faults](
              CloudLocalStore& store) {
              return store.modify(self, scope, saving, deleting, savePolicy, atomically, faults);
          };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudModifyResult> CloudLocalDatabase::deleteRecordsIfUnchanged(
    std::vector<CloudConditionalDelete> deleting, bool atomically)
{
    // Only the IDs go to the hooks; the deletions with their conditions are kept for the store.
    std::vector<CloudRecordID> recordIDs;
    for (const CloudConditionalDelete& deletion : deleting) {
        recordIDs.push_back(deletion.recordID);
    }
    const CloudTestHooks::Call call = CloudTestHooks::Call::ofModify(m_scope, {}, recordIDs);
    auto started = m_container.begin(call);
    const QString self = co_await started;
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.deleted);
    const Scope scope = m_scope;
    std::function<CloudModifyResult(CloudLocalStore&)> work
        = [self, scope, deleting = std::move(deleting), atomically, faults](
              CloudLocalStore& store) { return store.deleteIfUnchanged(self, scope, deleting, atomically, faults); };
    // If the container goes while the work runs, inStore ends with operationCancelled instead of a
    // result, although the store may already have deleted the records.
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}
