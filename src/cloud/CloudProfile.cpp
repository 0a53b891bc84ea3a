#include "cloud/CloudProfile.h"

#include "cloud/CloudLocalStore.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>

CloudProfile CloudProfile::fromSettings(const SettingsStore& standardDefaults)
{
    CloudProfile profile;
    profile.filePath = standardDefaults.stringValue(QString::fromLatin1(kFileKey));
    if (profile.filePath.isEmpty()) {
        profile.filePath = CloudLocalStore::defaultFilePath();
    }
    profile.accountName = standardDefaults.stringValue(QString::fromLatin1(kAccountKey));
    if (profile.accountName.isEmpty()) {
        profile.accountName = qEnvironmentVariable("USER");
    }
    return profile;
}

QString CloudProfile::keychainFolder() const
{
    return QFileInfo(filePath).absolutePath() + QStringLiteral("/keychain");
}
