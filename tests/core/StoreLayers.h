#pragma once

#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QDir>

// One machine's layers for a store, all in one folder: real settings files, a real file keychain,
// real application folders and a scripted device-owner prompt.
struct StoreLayers
{
    explicit StoreLayers(const QString& folder)
        : folder(folder)
        , standardDefaults((QDir().mkpath(folder), folder + QStringLiteral("/defaults.sqlite")))
        , sharedDefaults(folder + QStringLiteral("/shared-defaults.sqlite"))
        , keychain(FileKeychain::inFolder(folder + QStringLiteral("/keychain/app")))
        , sharedKeychain(FileKeychain::inFolder(folder + QStringLiteral("/keychain/group")))
        , appFolders(folder + QStringLiteral("/support/QLT Pass"), folder + QStringLiteral("/data"),
              folder + QStringLiteral("/config"))
        , groupFolder(folder + QStringLiteral("/group"))
    { }

    // The bundle a store takes, optionally over another private keychain.
    Platform platform(Clock& clock, Keychain* privateKeychain = nullptr)
    {
        return Platform {clock, standardDefaults, sharedDefaults, privateKeychain ? *privateKeychain : keychain,
            sharedKeychain, groupFolder, appFolders, auth};
    }

    QString folder; // made first: the settings files go into it
    SqliteSettingsStore standardDefaults;
    SqliteSettingsStore sharedDefaults;
    FileKeychain keychain;
    FileKeychain sharedKeychain;
    AppFolders appFolders;
    GroupFolder groupFolder;
    ScriptedDeviceOwnerAuth auth;
};
