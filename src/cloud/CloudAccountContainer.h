#pragma once

#include "cloud/CloudTestHooks.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

template <typename Container> class CloudAccountDatabase;

// A cloud container of one signed-in account, as both implementations make it: the account's
// user record name, the size of a zone read's answers (a test interface), and the test hooks every
// operation passes before it reaches the store.
class CloudAccountContainer : public CloudContainer
{
public:
    // "_" and 32 hex digits.
    virtual QCoro::Task<QString> userRecordName() = 0;

    ~CloudAccountContainer() override { *m_alive = false; }
    CloudAccountContainer(const CloudAccountContainer&) = delete;
    CloudAccountContainer& operator=(const CloudAccountContainer&) = delete;

    void setBatchSize(int records) { m_batchSize = records; }
    int batchSize() const { return m_batchSize; }

protected:
    // `hooks` is for tests only.
    explicit CloudAccountContainer(CloudTestHooks* hooks)
        : m_hooks(hooks)
    { }

    // The account key for `purpose` (CloudContainer::accountKey) from a secret that only the
    // account's computers hold, bound to the account's user record name.
    static QByteArray deriveAccountKey(const QByteArray& secret, const QString& recordName, const QString& purpose);

    // The account's other name a test may give the hooks: the profile's account name, the
    // member's role. Known once userRecordName() has answered.
    virtual QString hookName() const = 0;

    // Signs in when needed, then meets an injected fault or a hold, or logs the call; gives the
    // user record name. (Callers keep tasks and their arguments in named variables: g++ 12 may
    // destroy a temporary of a co_await expression twice.)
    QCoro::Task<QString> begin(CloudTestHooks::Call call);
    // Faults injected on single records of a modify (or zone-making) operation.
    std::map<QString, CloudError> recordFaults(const QString& self, const QStringList& recordNames,
        CloudTestHooks::Operation operation = CloudTestHooks::Operation::modifyRecords);

private:
    template <typename Container> friend class CloudAccountDatabase;

    CloudTestHooks* m_hooks;
    int m_batchSize = 200;
    // Cleared when the container goes: a call a test held past its end resumes without it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
