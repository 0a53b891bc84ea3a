#pragma once

#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudAccountDatabase.h"
#include "cloud/CloudStoreWorker.h"
#include "cloud/CloudTestHooks.h"
#include "cloud/local/CloudLocalStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class CloudLocalContainer;
class Keychain;

// Its database adapter is compiled once, in CloudLocalContainer.cpp.
extern template class CloudAccountDatabase<CloudLocalContainer>;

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

    QString identifier() const override { return CloudContainer::defaultIdentifier; }
    CloudDatabase& privateCloudDatabase() override { return m_private; }
    CloudDatabase& sharedCloudDatabase() override { return m_shared; }
    QCoro::Task<CloudShareMetadata> fetchShareMetadata(QString url) override;
    QCoro::Task<CloudShare> acceptShare(CloudShareMetadata metadata) override;
    // From the file's value key: every profile of the file could make it (see the stand-in's limits).
    QCoro::Task<QByteArray> accountKey(QString purpose) override;

    QString accountName() const { return m_accountName; }
    QString filePath() const { return m_filePath; }
    // The account's user record name ("_" and 32 hex digits), made on first use. The first call
    // also reads the values' key from the keychain.
    QCoro::Task<QString> userRecordName() override;

private:
    friend class CloudAccountDatabase<CloudLocalContainer>;
    using Store = CloudLocalStore;

    QString hookName() const override { return m_accountName; }

    // A store call of this account.
    template <typename Method, typename... Args>
    static auto call(CloudLocalStore& store, const QString& self, Method method, const Args&... args)
    {
        return (store.*method)(self, args...);
    }

    // The worker gets a copy of the values' key with each task.
    template <typename Result> QCoro::Task<Result> inStore(std::function<Result(CloudLocalStore&)> work)
    {
        std::function<Result(CloudLocalStore&)> keyed
            = [key = m_valueKey, work = std::move(work)](CloudLocalStore& store) {
                  store.setValueKey(key);
                  return work(store);
              };
        return m_worker.run(std::move(keyed));
    }

    QString m_filePath;
    QString m_accountName;
    QString m_recordName;
    // Read from the keychain on the main thread at first use; the worker gets a copy with each task.
    QByteArray m_valueKey;
    Keychain& m_keychain;
    CloudAccountDatabase<CloudLocalContainer> m_private;
    CloudAccountDatabase<CloudLocalContainer> m_shared;
    // Last, so that it is destroyed first: it waits for running work before the store goes.
    CloudStoreWorker<CloudLocalStore> m_worker;
};
