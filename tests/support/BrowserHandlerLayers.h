#pragma once

#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QDir>

// Real settings files, keychain and group folder in a temporary home, a virtual clock at
// 1111111109 s after 1970 and a scripted owner check that refuses: the layers a browser request
// handler runs over in tests.
struct BrowserHandlerLayers
{
    BrowserHandlerLayers() { QDir().mkpath(home.filePath(QStringLiteral("config"))); }

    TempHome home;
    GroupFolder group {home.filePath(QStringLiteral("group"))};
    AppFolders folders {home.filePath(QStringLiteral("support")), home.filePath(QStringLiteral("data")),
        home.filePath(QStringLiteral("config"))};
    SqliteSettingsStore standard {home.filePath(QStringLiteral("config/defaults.sqlite"))};
    SqliteSettingsStore shared {group.sharedDefaultsFile()};
    FakeKeychain privateKeychain;
    FileKeychain keychain = FileKeychain::inFolder(home.filePath(QStringLiteral("keychain")));
    VirtualClock clock {Date::fromUnix(1111111109)};
    ScriptedDeviceOwnerAuth auth {DeviceOwnerAuth::Result::failure};
    Platform platform {clock, standard, shared, privateKeychain, keychain, group, folders, auth};
};
