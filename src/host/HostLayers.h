#pragma once

#include "host/LazySettingsStore.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"

#include <memory>

// The real layers of a browser host process: those of RealLayers, but this user's own settings file
// is opened only when something reads it. Requests use the shared suite alone, and a browser starts
// a host for every message.
class HostLayers
{
public:
    // Throws FolderException when this user's folders cannot be found, and
    // SettingsException(cannotOpen) when neither the shared suite nor the standard defaults open.
    // `auth` must outlive this object, and so must `givenSharedSuite`: the shared suite's store to use
    // instead of opening one (a server's, which all its connections share).
    explicit HostLayers(DeviceOwnerAuth& auth, SettingsStore* givenSharedSuite = nullptr);
    HostLayers(const HostLayers&) = delete;
    HostLayers& operator=(const HostLayers&) = delete;

    Platform& platform() { return m_platform; }

private:
    SettingsStore& sharedSuite();

    SettingsStore* m_givenSharedSuite;
    SystemClock m_clock;
    GroupFolder m_groupFolder;
    AppFolders m_appFolders;
    LazySettingsStore m_standardDefaults;
    std::unique_ptr<SqliteSettingsStore> m_sharedDefaults;
    FileKeychain m_privateKeychain;
    FileKeychain m_sharedKeychain;
    Platform m_platform;
};
