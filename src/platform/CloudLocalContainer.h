#pragma once

#include "platform/CloudContainer.h"
#include "platform/CloudLocalDatabase.h"
#include "platform/CloudLocalStore.h"
#include "platform/CloudTestHooks.h"

#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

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
class CloudLocalContainer final : public CloudContainer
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
    // The account's user record name ("_" and 32 hex digits), made on first use.
    QCoro::Task<QString> userRecordName();

    // Test interface: records per answer of a zone read.
    void setBatchSize(int records) { m_batchSize = records; }
    int batchSize() const { return m_batchSize; }

private:
    friend class CloudLocalDatabase;

    // Makes the account when needed, then meets an injected fault or logs the call.
    // (Callers keep tasks and their arguments in named variables: g++ 12 may destroy a temporary
    // of a co_await expression twice.)
    QCoro::Task<QString> begin(CloudTestHooks::Call call);
    std::map<QString, CloudError> recordFaults(const QString& self, const QStringList& recordNames);

    template <typename Result>
    QCoro::Task<Result> inStore(std::function<Result(CloudLocalStore&)> work)
    {
        std::exception_ptr failure;
        auto future = QtConcurrent::run(&m_pool, [this, work = std::move(work), &failure]() -> std::optional<Result> {
            try {
                return work(*m_store);
            } catch (...) {
                failure = std::current_exception();
                return std::nullopt;
            }
        });
        std::optional<Result> result = co_await future;
        future = {};
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }

    QString m_filePath;
    QString m_accountName;
    QString m_recordName;
    CloudTestHooks* m_hooks;
    int m_batchSize = 200;
    std::unique_ptr<CloudLocalStore> m_store;
    CloudLocalDatabase m_private;
    CloudLocalDatabase m_shared;
    // Last, so that it is destroyed first: it waits for running work before the store goes.
    QThreadPool m_pool;
};
