/*
 * Turns stored settings into a profile and the profile into an account container. A missing file
 * path or account name is filled in while the settings are read, but an empty server string is
 * passed on as it is. The backend alone picks the container, so a profile may carry values for the
 * other backend that go unused.
 */
#include "cloud/CloudProfile.h"

#include "cloud/local/CloudLocalContainer.h"
#include "cloud/local/CloudLocalStore.h"
#include "cloud/pg/CloudPgContainer.h"
#include "platform/files/SettingsStore.h"
#include "platform/secrets/Keychain.h"
#include "platform/secrets/PamDeviceOwnerAuth.h"

#include <QFileInfo>

CloudProfile CloudProfile::fromSettings(const SettingsStore& standardDefaults)
{
    CloudProfile profile;
    profile.filePath = standardDefaults.stringValue(QString::fromLatin1(kFileKey));
    if (profile.filePath.isEmpty()) {
        profile.filePath = CloudLocalStore::defaultFilePath();
    }
    // The match is exact and case-sensitive: "Postgres" or a misspelt value keeps the local
    // backend, without an error.
    if (standardDefaults.stringValue(QString::fromLatin1(kBackendKey)) == QLatin1String("postgres")) {
        profile.backend = Backend::postgres;
    }
    profile.server = standardDefaults.stringValue(QString::fromLatin1(kServerKey));
    profile.accountName = standardDefaults.stringValue(QString::fromLatin1(kAccountKey));
    if (profile.accountName.isEmpty()) {
        profile.accountName = loginName();
    }
    return profile;
}

QString CloudProfile::loginName()
{
    // Containers and some sessions start programs without USER; the user id still has a name.
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? PamDeviceOwnerAuth::currentUser() : user;
}

QString CloudProfile::keychainFolder() const
{
    // A relative path is resolved against the working directory first; "/data/home/cloud.db" gives
    // "/data/home/keychain".
    return QFileInfo(filePath).absolutePath() + QStringLiteral("/keychain");
}

std::unique_ptr<CloudAccountContainer> CloudProfile::makeContainer(
    Keychain& valueKeys, const Keychain& privateKeychain) const
{
    if (backend == Backend::local) {
        return std::make_unique<CloudLocalContainer>(filePath, accountName, valueKeys);
    }
    // Without a password the server refuses the member: code 9, "sign in".
    const Keychain::Lookup password = privateKeychain.find(QString::fromLatin1(kServerPasswordAccount));
    return std::make_unique<CloudPgContainer>(server.toUtf8(), password.data);
}
