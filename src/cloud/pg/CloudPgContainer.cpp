#include "cloud/pg/CloudPgContainer.h"

#include <QStandardPaths>

template class CloudAccountDatabase<CloudPgContainer>;

CloudPgContainer::CloudPgContainer(
    const QByteArray& conninfo, const QByteArray& password, CloudTestHooks* hooks, const QString& cacheFolder)
    : CloudAccountContainer(hooks)
    , m_private(*this, CloudDatabase::Scope::privateScope)
    , m_shared(*this, CloudDatabase::Scope::sharedScope)
    , m_worker(std::make_unique<CloudPgStore>(conninfo, password, cacheFolder), hooks)
{ }

QString CloudPgContainer::defaultCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/qltpass/cloud");
}

QCoro::Task<QString> CloudPgContainer::userRecordName()
{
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

QCoro::Task<QByteArray> CloudPgContainer::accountKey(QString purpose)
{
    std::function<QByteArray(CloudPgStore&)> work = [purpose](CloudPgStore& store) {
        const QString self = store.userRecordName(); // opens the keys first
        return deriveAccountKey(store.privateKey(), self, purpose);
    };
    auto task = inStore(std::move(work));
    co_return co_await task;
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
    const QString url = metadata.url;
    std::function<CloudShare(CloudPgStore&)> work = [url](CloudPgStore& store) { return store.acceptShare(url); };
    auto task = inStore(std::move(work));
    co_return co_await task;
}

QCoro::Task<QString> CloudPgContainer::shareZone(
    QString zoneName, QString participant, CloudShareParticipant::Permission permission)
{
    std::function<QString(CloudPgStore&)> work = [zoneName, participant, permission](CloudPgStore& store) {
        return store.shareZone(zoneName, participant, permission);
    };
    auto task = inStore(std::move(work));
    co_return co_await task;
}
