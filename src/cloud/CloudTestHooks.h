#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudError.h"

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <memory>
#include <optional>
#include <vector>

// The test interface of the local cloud stand-in: injected faults and a log of the operations it
// was asked for. The product never makes one; a container without hooks has no faults.
class CloudTestHooks
{
public:
    enum class Operation
    {
        listZones,
        // Making a zone, alone or with its first records (createRecordZone: they are the call's `saved`).
        saveZone,
        fetchRecord,
        fetchZoneChanges,
        modifyRecords,
        fetchShareMetadata,
        acceptShare,
    };

    struct Fault
    {
        // The account's name or user record name.
        QString account;
        Operation operation = Operation::modifyRecords;
        // How many operations fail; a negative count fails every one.
        int count = 1;
        CloudErrorCode code = CloudErrorCode::networkFailure;
        std::optional<double> retryAfterSeconds;
        // When set, only this record of a modify operation fails, in its per-record result; the
        // operation itself succeeds. In a zone-making operation the record fails it whole.
        QString recordName;

        bool operator==(const Fault&) const = default;
    };

    struct Call
    {
        QString account; // user record name
        Operation operation = Operation::listZones;
        CloudDatabase::Scope scope = CloudDatabase::Scope::privateScope;
        QString zoneName; // of zone and record operations
        QStringList saved; // record names: the one fetched, or those a modify operation saves
        QStringList deleted;

        // A modify operation's call: the zone is that of its first record.
        static Call ofModify(CloudDatabase::Scope scope, const std::vector<CloudRecord>& saving,
            const std::vector<CloudRecordID>& deleting)
        {
            Call call = of(Operation::modifyRecords, scope);
            for (const CloudRecord& record : saving) {
                call.saved << record.recordID.recordName;
            }
            for (const CloudRecordID& recordID : deleting) {
                call.deleted << recordID.recordName;
            }
            if (!saving.empty()) {
                call.zoneName = saving.front().recordID.zoneID.zoneName;
            } else if (!deleting.empty()) {
                call.zoneName = deleting.front().zoneID.zoneName;
            }
            return call;
        }

        static Call of(Operation operation, CloudDatabase::Scope scope, const QString& zoneName = {})
        {
            Call call;
            call.operation = operation;
            call.scope = scope;
            call.zoneName = zoneName;
            return call;
        }

        bool operator==(const Call&) const = default;
    };

    void injectFault(const Fault& fault);
    void clearFaults();
    // The error an operation of `account` (either name) meets now, using up one count.
    std::optional<CloudError> takeFault(
        const QStringList& accountNames, Operation operation, const QString& recordName = {});

    // An operation that stops before it touches the store until release(), so a test can hold a
    // race open without depending on timing. Empty fields match anything; `recordName` matches a
    // record a modify operation saves or deletes, or the record fetched.
    struct Hold
    {
        QString account;
        Operation operation = Operation::modifyRecords;
        QString recordName;
        QString zoneName;

        bool operator==(const Hold&) const = default;
    };

    // Holds the next operation that matches (one operation per call).
    void hold(const Hold& hold);
    // How many operations wait at a hold now.
    int waiting() const;
    // Lets every waiting operation go on and drops the holds not met yet.
    void release();
    // When the call matches a hold, the future it waits for (using up the hold).
    std::optional<QFuture<void>> takeHold(const QStringList& accountNames, const Call& call);

    void record(const Call& call);
    std::vector<Call> calls() const;
    void clearCalls();

    // While held, every worker job of the stand-in waits at its start until releaseWork(), so a
    // test can act while work is under way.
    void holdWork();
    void releaseWork();
    // Blocks the calling thread until a job waits on the hold.
    void waitUntilWorkHeld();
    // Called by the worker at the start of each job.
    void enterWork();

private:
    mutable QMutex m_mutex;
    QWaitCondition m_holdChanged;
    bool m_holding = false;
    int m_heldJobs = 0;
    std::vector<Fault> m_faults;
    std::vector<Call> m_calls;
    std::vector<Hold> m_holds;
    std::vector<std::shared_ptr<QPromise<void>>> m_waiting;
};
