/*
 * Serves the cloud calls of one account by running store functions on the worker. userRecordName()
 * finds the account's record name and the key of the encrypted values and keeps both in members
 * for later calls. The share calls await begin() for the record name, then hand inStore() a
 * closure that holds copies of its arguments, since it runs on another thread.
 */
#include "cloud/local/CloudLocalContainer.h"

#include "cloud/CloudProfileError.h"

template class CloudAccountDatabase<CloudLocalContainer>;

CloudLocalContainer::CloudLocalContainer(const QString& filePath, const QString& accountName, Keychain& keychain,
    CloudTestHooks* hooks, const QString& cacheFolder)
    : CloudAccountContainer(hooks)
    , m_filePath(filePath)
    , m_accountName(accountName)
    , m_keychain(keychain)
    , m_private(*this, CloudDatabase::Scope::privateScope)
    , m_shared(*this, CloudDatabase::Scope::sharedScope)
    , m_worker(std::make_unique<CloudLocalStore>(filePath, cacheFolder), hooks)
{ }

QCoro::Task<QString> CloudLocalContainer::userRecordName()
{
    // No sign-in can help here: the person must name the account.
    if (m_accountName.isEmpty()) {
        throw CloudProfileException(CloudProfileError::noAccount);
    }
    if (m_recordName.isEmpty() || m_valueKey.isEmpty()) {
        const QString name = m_accountName;
        std::function<QStringList(CloudLocalStore&)> work = [name](CloudLocalStore& store) {
            return QStringList {store.accountRecordName(name), store.keychainAccount()};
        };
        // This task may still carry an empty value key; neither of its two store calls seals or
        // opens a value.
        auto task = inStore(std::move(work));
        const QStringList found = co_await task;
        // The keychain layer is used on the main thread only.
        if (m_valueKey.isEmpty()) {
            // Checked again after the await, because another call may have filled the key while
            // this one waited.
            m_valueKey = CloudLocalStore::valueKeyFrom(m_keychain, found[1]);
        }
        m_recordName = found[0];
    }
    co_return m_recordName;
}

QCoro::Task<QByteArray> CloudLocalContainer::accountKey(QString purpose)
{
    // Awaited first because it also fills m_valueKey, which the derivation below reads.
    auto naming = userRecordName();
    const QString self = co_await naming;
    co_return deriveAccountKey(m_valueKey, self, purpose);
}

QCoro::Task<CloudShareMetadata> CloudLocalContainer::fetchShareMetadata(QString url)
{
    CloudTestHooks::Call call;
    call.operation = CloudTestHooks::Operation::fetchShareMetadata;
    auto started = begin(call);
    const QString self = co_await started;
    std::function<CloudShareMetadata(CloudLocalStore&)> work
        = [self, url](CloudLocalStore& store) { return store.shareMetadata(self, url); };
    auto task = inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudShare> CloudLocalContainer::acceptShare(CloudShareMetadata metadata)
{
    CloudTestHooks::Call call;
    call.operation = CloudTestHooks::Operation::acceptShare;
    auto started = begin(call);
    const QString self = co_await started;
    // Only the URL is used: the store looks the share up again, so the other metadata fields have
    // no effect.
    const QString url = metadata.url;
    std::function<CloudShare(CloudLocalStore&)> work
        = [self, url](CloudLocalStore& store) { return store.acceptShare(self, url); };
    auto task = inStore(std::move(work));
    co_return co_await task;
}
