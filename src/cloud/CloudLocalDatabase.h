/*
 * Declares the local implementation of the CloudDatabase interface: listing and making zones,
 * fetching records, reading zone changes and modifying records, each as a QCoro task for the
 * caller to await. An object serves one scope, fixed at construction, and reaches its container
 * through a reference.
 */
#pragma once

#include "platform/CloudDatabase.h"

class CloudLocalContainer;

// One database of the local cloud stand-in; its work runs in the container's store.
class CloudLocalDatabase final : public CloudDatabase
{
public:
    CloudLocalDatabase(CloudLocalContainer& container, Scope scope);

    Scope scope() const override { return m_scope; }
    QCoro::Task<std::vector<CloudZoneID>> allRecordZones() override;
    QCoro::Task<CloudZoneID> saveRecordZone(CloudZoneID zoneID) override;
    QCoro::Task<CloudZoneID> createRecordZone(CloudZoneID zoneID, std::vector<CloudRecord> records) override;
    QCoro::Task<CloudRecord> fetchRecord(CloudRecordID recordID) override;
    QCoro::Task<CloudZoneChanges> recordZoneChanges(
        CloudZoneID zoneID, QByteArray changeToken, std::optional<QStringList> desiredKeys) override;
    QCoro::Task<CloudModifyResult> modifyRecords(std::vector<CloudRecord> saving, std::vector<CloudRecordID> deleting,
        SavePolicy savePolicy, bool atomically) override;
    QCoro::Task<CloudModifyResult> deleteRecordsIfUnchanged(
        std::vector<CloudConditionalDelete> deleting, bool atomically) override;

private:
    // Not owned: the container has to outlive this object and its unfinished tasks.
    CloudLocalContainer& m_container;
    Scope m_scope;
};
