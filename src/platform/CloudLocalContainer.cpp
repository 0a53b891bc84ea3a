/*
 * Runs the cloud operations of one account against a local store. An operation first awaits begin,
 * which finds the account's record name, logs the call and throws an injected fault if one
 * matches; it then does its store work through inStore on the worker thread. The two database
 * members use the same helpers, so private and shared work goes through one queue.
 */
#include "platform/CloudLocalContainer.h"

CloudLocalContainer::CloudLocalContainer(const QString& filePath, const QString& accountName, Keychain& keychain,
                                         CloudTestHooks* hooks, const QString& cacheFolder)
    : m_filePath(filePath)
    , m_accountName(accountName)
    , m_hooks(hooks)
    , m_store(std::make_unique<CloudLocalStore>(filePath, &keychain, cacheFolder))
    , m_private(*this, CloudDatabase::Scope::privateScope)
    , m_shared(*this, CloudDatabase::Scope::sharedScope)
{
    m_pool.setMaxThreadCount(1);
}

CloudLocalContainer::~CloudLocalContainer()
{
    // Queued jobs use this object and m_store, so all of them must finish while the members still
    // exist.
    m_pool.waitForDone();
}

QCoro::Task<QString> CloudLocalContainer::userRecordName()
{
    // An empty account name fails before the store is touched; since begin calls this first, such
    // a call is not logged either.
    if (m_accountName.isEmpty())
        throw CloudError(CloudErrorCode::notAuthenticated);
    if (m_recordName.isEmpty()) {
        // The lambda gets its own copy, so the worker thread reads no member here. The result is
        // kept in m_recordName, and later calls skip the store.
        const QString name = m_accountName;
        m_recordName
            = co_await inStore<QString>([name](CloudLocalStore& store) { return store.accountRecordName(name); });
    }
    co_return m_recordName;
}

QCoro::Task<QString> CloudLocalContainer::begin(CloudTestHooks::Operation operation, CloudDatabase::Scope scope,
                                                QString zoneName, QStringList saved, QStringList deleted)
{
    const QString self = co_await userRecordName();
    if (m_hooks) {
        // Logged before the fault is looked up, so a call that is made to fail still appears in
        // the log. A fault may name the account by its profile name or by its record name.
        m_hooks->record({self, operation, scope, zoneName, saved, deleted});
        if (auto fault = m_hooks->takeFault({m_accountName, self}, operation))
            throw *fault;
    }
    co_return self;
}

std::map<QString, CloudError> CloudLocalContainer::recordFaults(const QString& self, const QStringList& recordNames)
{
    std::map<QString, CloudError> faults;
    if (!m_hooks)
        return faults;
    for (const QString& name : recordNames) {
        // Each name asks on its own and uses up one count of a limited fault. A name listed twice
        // asks twice, but emplace keeps only the first error.
        if (auto fault = m_hooks->takeFault({m_accountName, self}, CloudTestHooks::Operation::modifyRecords, name))
            faults.emplace(name, *fault);
    }
    return faults;
}

QCoro::Task<CloudShareMetadata> CloudLocalContainer::fetchShareMetadata(QString url)
{
    const QString self = co_await begin(CloudTestHooks::Operation::fetchShareMetadata, CloudDatabase::Scope::sharedScope);
    co_return co_await inStore<CloudShareMetadata>(
        [self, url](CloudLocalStore& store) { return store.shareMetadata(self, url); });
}

QCoro::Task<CloudShare> CloudLocalContainer::acceptShare(CloudShareMetadata metadata)
{
    const QString self = co_await begin(CloudTestHooks::Operation::acceptShare, CloudDatabase::Scope::sharedScope);
    // Only the URL goes to the store; the other metadata fields play no part in accepting.
    const QString url = metadata.url;
    co_return co_await inStore<CloudShare>([self, url](CloudLocalStore& store) { return store.acceptShare(self, url); });
}
