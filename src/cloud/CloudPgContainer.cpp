/*
 * Runs one member's cloud operations against the household server and remembers that member's
 * names. An operation that the test hooks may watch first awaits begin(), which learns the names
 * and lets the hooks record, hold or fail the call. It then gives a closure to inStore(), which
 * runs it on the pool's worker and rethrows its error to the awaiting caller. Both databases use
 * this same path and the same store.
 */
#include "cloud/CloudPgContainer.h"

#include <QStandardPaths>

// The databases receive *this before the container is fully built, which works because their
// constructor just keeps the reference.
CloudPgContainer::CloudPgContainer(
    const QByteArray& conninfo, const QByteArray& password, CloudTestHooks* hooks, const QString& cacheFolder)
    : m_hooks(hooks)
    , m_store(std::make_unique<CloudPgStore>(conninfo, password, cacheFolder))
    , m_private(*this, CloudDatabase::Scope::privateScope)
    , m_shared(*this, CloudDatabase::Scope::sharedScope)
{
    m_pool.setMaxThreadCount(1);
}

CloudPgContainer::~CloudPgContainer()
{
    m_pool.waitForDone();
}

QString CloudPgContainer::defaultCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/qltpass/cloud");
}

QCoro::Task<QString> CloudPgContainer::userRecordName()
{
    // One job reads both names, so they are cached together. If it throws, the cache stays empty
    // and the next call asks again; callers arriving before the first answer each run the job.
    if (m_recordName.isEmpty()) {
        std::function<QStringList(CloudPgStore&)> work = [](CloudPgStore& store) {
            return QStringList {store.userRecordName(), store.role()};
        };
        auto task = inStore(std::move(work));
        const QStringList found = co_await task;
        m_recordName = found[0];
        m_role = found[1];
    }
    co_return m_recordName;
}

// The call is recorded before it can be held or failed, so a faulted call is still on record. A
// fault thrown here ends the operation before its own store job is queued.
QCoro::Task<QString> CloudPgContainer::begin(CloudTestHooks::Call call)
{
    auto account = userRecordName();
    const QString self = co_await account;
    if (m_hooks) {
        call.account = self;
        m_hooks->record(call);
        const QStringList names {m_role, self};
        if (auto held = m_hooks->takeHold(names, call)) {
            QFuture<void> released = *held;
            co_await released;
        }
        if (auto fault = m_hooks->takeFault(names, call.operation)) {
            throw *fault;
        }
    }
    co_return self;
}

// Needs m_role, so begin() has to finish first. A name listed twice asks the hooks twice, but
// emplace keeps the first fault.
std::map<QString, CloudError> CloudPgContainer::recordFaults(
    const QString& self, const QStringList& recordNames, CloudTestHooks::Operation operation)
{
    std::map<QString, CloudError> faults;
    if (!m_hooks) {
        return faults;
    }
    const QStringList names {m_role, self};
    for (const QString& name : recordNames) {
        if (auto fault = m_hooks->takeFault(names, operation, name)) {
            faults.emplace(name, *fault);
        }
    }
    return faults;
}

QCoro::Task<CloudShareMetadata> CloudPgContainer::fetchShareMetadata(QString url)
{
    CloudTestHooks::Call call;
    call.operation = CloudTestHooks::Operation::fetchShareMetadata;
    auto started = begin(call);
    co_await started;
    std::function<CloudShareMetadata(CloudPgStore&)> work
        = [url](CloudPgStore& store) { return store.shareMetadata(url); };
    auto task = inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<CloudShare> CloudPgContainer::acceptShare(CloudShareMetadata metadata)
{
    CloudTestHooks::Call call;
    call.operation = CloudTestHooks::Operation::acceptShare;
    auto started = begin(call);
    co_await started;
    // Only the URL goes to the store; the rest of the metadata is not consulted.
    const QString url = metadata.url;
    std::function<CloudShare(CloudPgStore&)> work = [url](CloudPgStore& store) { return store.acceptShare(url); };
    auto task = inStore(std::move(work));
    co_return co_await task;
}

// Does not pass through begin(), so the hooks are not told of this call.
QCoro::Task<QString> CloudPgContainer::shareZone(
    QString zoneName, QString participant, CloudShareParticipant::Permission permission)
{
    std::function<QString(CloudPgStore&)> work = [zoneName, participant, permission](CloudPgStore& store) {
        return store.shareZone(zoneName, participant, permission);
    };
    auto task = inStore(std::move(work));
    co_return co_await task;
}
