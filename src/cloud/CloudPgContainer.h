#pragma once

#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudPgDatabase.h"
#include "cloud/CloudPgStore.h"
#include "cloud/CloudTestHooks.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The household server's container of one member: a connection as the member's own login role.
// Who the member is comes from the server's authentication, never from a setting.
//
// libpq blocks, so the work runs on one worker thread of the container's own pool, which keeps the
// connection to one thread at a time and the operations in the order they were asked.
class CloudPgContainer final : public CloudAccountContainer
{
public:
    // `conninfo`: a libpq connection string without a password. `hooks` is for tests only.
    CloudPgContainer(const QByteArray& conninfo, const QByteArray& password, CloudTestHooks* hooks = nullptr,
        const QString& cacheFolder = defaultCacheFolder());
    ~CloudPgContainer() override;

    // $XDG_CACHE_HOME/qltpass/cloud
    static QString defaultCacheFolder();

    QString identifier() const override { return CloudContainer::defaultIdentifier; }
    CloudDatabase& privateCloudDatabase() override { return m_private; }
    CloudDatabase& sharedCloudDatabase() override { return m_shared; }
    QCoro::Task<CloudShareMetadata> fetchShareMetadata(QString url) override;
    QCoro::Task<CloudShare> acceptShare(CloudShareMetadata metadata) override;

    // The member's user record name ("_" and 32 hex digits).
    QCoro::Task<QString> userRecordName() override;
    // Shares an own zone with another member (role or user record name); gives the share URL.
    QCoro::Task<QString> shareZone(QString zoneName, QString participant, CloudShareParticipant::Permission permission);

    // The member's login role, known after userRecordName().
    QString role() const { return m_role; }

    // Test interface: records per answer of a zone read.
    void setBatchSize(int records) override { m_batchSize = records; }
    int batchSize() const override { return m_batchSize; }

private:
    friend class CloudPgDatabase;

    QCoro::Task<QString> begin(CloudTestHooks::Call call);
    // Faults injected on single records of a modify (or zone-making) operation.
    std::map<QString, CloudError> recordFaults(const QString& self, const QStringList& recordNames,
        CloudTestHooks::Operation operation = CloudTestHooks::Operation::modifyRecords);

    template <typename Result> struct Outcome
    {
        std::optional<Result> result;
        std::exception_ptr failure;
    };

    template <typename Result> QCoro::Task<Result> inStore(std::function<Result(CloudPgStore&)> work)
    {
        auto future = QtConcurrent::run(&m_pool, [store = m_store.get(), work = std::move(work)] {
            Outcome<Result> outcome;
            try {
                outcome.result = work(*store);
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            return outcome;
        });
        Outcome<Result> outcome = co_await future;
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
        co_return std::move(*outcome.result);
    }

    CloudTestHooks* m_hooks;
    int m_batchSize = 200;
    QString m_recordName;
    QString m_role;
    std::unique_ptr<CloudPgStore> m_store;
    CloudPgDatabase m_private;
    CloudPgDatabase m_shared;
    // Last, so that it is destroyed first: it waits for running work before the store goes.
    QThreadPool m_pool;
};
