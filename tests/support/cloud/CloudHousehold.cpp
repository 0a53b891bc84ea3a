#include "support/cloud/CloudHousehold.h"

#include "cloud/local/CloudLocalContainer.h"
#include "cloud/local/CloudLocalStore.h"
#include "cloud/pg/CloudPgContainer.h"
#include "cloud/pg/CloudPgSchema.h"
#include "cloud/pg/CloudPgStore.h"
#include "cloud/pg/PgConnection.h"
#include "support/CloudTasks.h"
#include "support/cloud/PostgresTestServer.h"

std::string cloudBackendName(CloudBackend backend)
{
    return backend == CloudBackend::local ? "Local" : "Postgres";
}

void PrintTo(CloudBackend backend, std::ostream* out)
{
    *out << cloudBackendName(backend);
}

CloudHousehold::CloudHousehold(CloudBackend backend, const QString& cloudFile, Keychain& valueKeys)
    : m_backend(backend)
    , m_cloudFile(cloudFile)
    , m_valueKeys(valueKeys)
{
    if (backend == CloudBackend::postgres) {
        m_server = PostgresTestServer::shared();
        if (m_server) {
            m_database = m_server->newDatabase();
        }
    }
}

QString CloudHousehold::unavailableReason() const
{
    if (m_backend == CloudBackend::local || m_server) {
        return {};
    }
    const QString missing = PostgresTestServer::missingReason();
    return missing.isEmpty() ? QStringLiteral("the tests' PostgreSQL server did not start") : missing;
}

namespace {
constexpr int kTestScramIterations = 4096;
} // namespace

QString CloudHousehold::role(const QString& account)
{
    // Roles belong to the whole server: each household's carry its database's name.
    return m_database + QLatin1Char('_') + account.toLower();
}

QByteArray CloudHousehold::password(const QString& account)
{
    auto& password = m_passwords[account];
    if (password.isEmpty()) {
        password = QByteArrayLiteral("pw-") + account.toUtf8().toHex();
        // Joined as a household would: the administrator's code, then the member's own password.
        PgConnection admin(m_server->adminConnInfo(m_database), {});
        const CloudPgSchema::Enrolment enrolment = CloudPgSchema::addMember(admin, role(account));
        // At PostgreSQL's own SCRAM cost: these members stand in for the household in tests of
        // other things, and each sign-in at the product's cost would load the machine for nothing.
        // The enrolment tests join at the product's cost.
        CloudPgStore::join(connInfo(account), enrolment.code.toLatin1(), password, kTestScramIterations);
    }
    return password;
}

QByteArray CloudHousehold::connInfo(const QString& account)
{
    return m_server->memberConnInfo(m_database, role(account));
}

std::unique_ptr<CloudAccountContainer> CloudHousehold::container(
    const QString& account, const QString& cacheFolder, CloudTestHooks* hooks)
{
    if (m_backend == CloudBackend::local) {
        return std::make_unique<CloudLocalContainer>(m_cloudFile, account, m_valueKeys, hooks, cacheFolder);
    }
    const QByteArray secret = password(account);
    return std::make_unique<CloudPgContainer>(connInfo(account), secret, hooks, cacheFolder);
}

QString CloudHousehold::share(CloudAccountContainer& owner, const QString& zoneName, const QString& to,
    CloudShareParticipant::Permission permission)
{
    if (m_backend == CloudBackend::postgres) {
        auto& server = dynamic_cast<CloudPgContainer&>(owner);
        return CloudTasks::wait(server.shareZone(zoneName, role(to), permission));
    }
    const QString ownerRecord = CloudTasks::wait(owner.userRecordName());
    CloudLocalStore store(m_cloudFile, m_cloudFile + QStringLiteral("-admin-cache"));
    const QString participant = store.accountRecordName(to);
    return store.shareZone(ownerRecord, zoneName, participant, permission);
}
