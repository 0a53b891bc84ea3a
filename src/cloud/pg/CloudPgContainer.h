#pragma once

#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudAccountDatabase.h"
#include "cloud/CloudStoreWorker.h"
#include "cloud/CloudTestHooks.h"
#include "cloud/pg/CloudPgStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class CloudPgContainer;

// Its database adapter is compiled once, in CloudPgContainer.cpp.
extern template class CloudAccountDatabase<CloudPgContainer>;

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

    // $XDG_CACHE_HOME/qltpass/cloud
    static QString defaultCacheFolder();

    QString identifier() const override { return CloudContainer::defaultIdentifier; }
    CloudDatabase& privateCloudDatabase() override { return m_private; }
    CloudDatabase& sharedCloudDatabase() override { return m_shared; }
    QCoro::Task<CloudShareMetadata> fetchShareMetadata(QString url) override;
    QCoro::Task<CloudShare> acceptShare(CloudShareMetadata metadata) override;
    // From the member's private key, which only the member's own password opens.
    QCoro::Task<QByteArray> accountKey(QString purpose) override;

    // The member's user record name ("_" and 32 hex digits).
    QCoro::Task<QString> userRecordName() override;
    // Shares an own zone with another member (role or user record name); gives the share URL.
    QCoro::Task<QString> shareZone(QString zoneName, QString participant, CloudShareParticipant::Permission permission);

    // The member's login role, known after userRecordName().
    QString role() const { return m_role; }

private:
    friend class CloudAccountDatabase<CloudPgContainer>;
    using Store = CloudPgStore;

    QString hookName() const override { return m_role; }

    // A store call of this member: the store knows who it is connected as.
    template <typename Method, typename... Args>
    static auto call(CloudPgStore& store, const QString& /*self*/, Method method, const Args&... args)
    {
        return (store.*method)(args...);
    }

    template <typename Result> QCoro::Task<Result> inStore(std::function<Result(CloudPgStore&)> work)
    {
        return m_worker.run(std::move(work));
    }

    QString m_recordName;
    QString m_role;
    CloudAccountDatabase<CloudPgContainer> m_private;
    CloudAccountDatabase<CloudPgContainer> m_shared;
    // Last, so that it is destroyed first: it waits for running work before the store goes.
    CloudStoreWorker<CloudPgStore> m_worker;
};
