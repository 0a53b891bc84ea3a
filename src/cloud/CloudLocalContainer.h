#pragma once

#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudLocalDatabase.h"
#include "cloud/CloudLocalStore.h"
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

class Keychain;

// The local cloud stand-in: the container of one account (a profile) over a SQLite file that
// several profiles may share. The account is named by the profile and made on first use; an
// empty name is an account that is not signed in (code 9).
//
// SQLite work runs on one worker thread of the container's own pool, so the main thread never
// waits for another process's write lock; one worker keeps the connection to one thread at a time
// and the operations of one container in the order they were asked.
class CloudLocalContainer final : public CloudAccountContainer
{
public:
    // `keychain` holds the key of the encrypted values; all profiles sharing the file must use a
    // keychain with that key. `hooks` is for tests only.
    CloudLocalContainer(const QString& filePath, const QString& accountName, Keychain& keychain,
        CloudTestHooks* hooks = nullptr, const QString& cacheFolder = CloudLocalStore::defaultCacheFolder());
    ~CloudLocalContainer() override;

    QString identifier() const override { return CloudContainer::defaultIdentifier; }
    CloudDatabase& privateCloudDatabase() override { return m_private; }
    CloudDatabase& sharedCloudDatabase() override { return m_shared; }
    QCoro::Task<CloudShareMetadata> fetchShareMetadata(QString url) override;
    QCoro::Task<CloudShare> acceptShare(CloudShareMetadata metadata) override;

    QString accountName() const { return m_accountName; }
    QString filePath() const { return m_filePath; }
    // The account's user record name ("_" and 32 hex digits), made on first use. The first call
    // also reads the values' key from the keychain.
    QCoro::Task<QString> userRecordName() override;

    // Test interface: records per answer of a zone read.
    void setBatchSize(int records) override { m_batchSize = records; }
    int batchSize() const override { return m_batchSize; }

private:
    friend class CloudLocalDatabase;

    // Makes the account when needed, then meets an injected fault or logs the call.
    // (Callers keep tasks and their arguments in named variables: g++ 12 may destroy a temporary
    // of a co_await expression twice.)
    QCoro::Task<QString> begin(CloudTestHooks::Call call);
    // Faults injected on single records of a modify (or zone-making) operation.
    std::map<QString, CloudError> recordFaults(const QString& self, const QStringList& recordNames,
        CloudTestHooks::Operation operation = CloudTestHooks::Operation::modifyRecords);

    // The worker's answer: a result, or the error it threw.
    template <typename Result> struct Outcome
    {
        std::optional<Result> result;
        std::exception_ptr failure;
    };

    // The task resumes after the worker ends, maybe after the container is gone: then it ends with
    // operationCancelled (code 20) and touches nothing of the container.
    template <typename Result> QCoro::Task<Result> inStore(std::function<Result(CloudLocalStore&)> work)
    {
        const std::weak_ptr<const bool> alive = m_alive;
        auto future = QtConcurrent::run(
            &m_pool, [store = m_store.get(), key = m_valueKey, hooks = m_hooks, work = std::move(work)] {
                Outcome<Result> outcome;
                if (hooks) {
                    hooks->enterWork();
                }
                try {
                    store->setValueKey(key);
                    outcome.result = work(*store);
                } catch (...) {
                    outcome.failure = std::current_exception();
                }
                return outcome;
            });
        Outcome<Result> outcome = co_await future;
        if (alive.expired()) {
            throw CloudError(CloudErrorCode::operationCancelled);
        }
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
        co_return std::move(*outcome.result);
    }

    QString m_filePath;
    QString m_accountName;
    QString m_recordName;
    // Read from the keychain on the main thread at first use; the worker gets a copy with each task.
    QByteArray m_valueKey;
    Keychain& m_keychain;
    CloudTestHooks* m_hooks;
    int m_batchSize = 200;
    std::unique_ptr<CloudLocalStore> m_store;
    CloudLocalDatabase m_private;
    CloudLocalDatabase m_shared;
    // Gone with the container; tasks that resume later see it and end.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    // Last, so that it is destroyed first: it waits for running work before the store goes.
    QThreadPool m_pool;
};
