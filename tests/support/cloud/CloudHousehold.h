#pragma once

#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudTestHooks.h"
#include "platform/cloud/CloudShareParticipant.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <ostream>
#include <string>

class Keychain;
class PostgresTestServer;

// The two implementations of the cloud database that the cloud suites run against.
enum class CloudBackend
{
    local,
    postgres,
};

// Prints a backend in test names and messages.
void PrintTo(CloudBackend backend, std::ostream* out);

// Names the instances of a suite parameterised by backend: "Local", "Postgres".
std::string cloudBackendName(CloudBackend backend);
struct CloudBackendName
{
    template <typename Info> std::string operator()(const Info& info) const { return cloudBackendName(info.param); }
};

// One household's accounts on one backend: on the local stand-in, profiles of one cloud file; on
// the household server, members (login roles with passwords of their own) of a fresh database of
// the tests' server.
class CloudHousehold
{
public:
    CloudHousehold(CloudBackend backend, const QString& cloudFile, Keychain& valueKeys);

    CloudBackend backend() const { return m_backend; }
    // Empty when the backend can be used here; else why not (the suite skips).
    QString unavailableReason() const;

    // A new container of the account (made a member at first use). `hooks` for tests only.
    std::unique_ptr<CloudAccountContainer> container(
        const QString& account, const QString& cacheFolder, CloudTestHooks* hooks);
    // Shares the owner's zone with an account as the owner would, and gives the URL.
    QString share(CloudAccountContainer& owner, const QString& zoneName, const QString& to,
        CloudShareParticipant::Permission permission);

    // The household server's own names for an account.
    QString role(const QString& account);
    QByteArray password(const QString& account);
    QByteArray connInfo(const QString& account);
    QString database() const { return m_database; }
    PostgresTestServer* server() const { return m_server; }

private:
    CloudBackend m_backend;
    QString m_cloudFile;
    Keychain& m_valueKeys;
    PostgresTestServer* m_server = nullptr;
    QString m_database;
    std::map<QString, QByteArray> m_passwords;
};
