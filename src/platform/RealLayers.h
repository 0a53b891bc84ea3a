#pragma once

#include "host/common/HostNames.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"

#include <memory>

// The real layers of a process, owned here, and the bundle over them with the caller's device-owner
// check. Folders come from the XDG environment as it is when this is made. Needs QtCore only, so the
// browser host can use it without loading a window system.
class RealLayers
{
public:
    static constexpr const char* kAppAccessGroup = "Q8T5W2KM7R.com.feldmarrow.qltpass";
    static constexpr const char* kSharedAccessGroup = HostNames::kSharedAccessGroup.data();

    // Throws SettingsException(cannotOpen) when not even the standard defaults can be opened.
    // `auth` must outlive this object.
    explicit RealLayers(DeviceOwnerAuth& auth);
    RealLayers(const RealLayers&) = delete;
    RealLayers& operator=(const RealLayers&) = delete;

    Platform& platform() { return m_platform; }
    // False when the shared suite could not be opened and the standard defaults stand in for it:
    // then the settings are not shared with the other processes.
    bool hasSharedSuite() const { return m_sharedDefaults != nullptr; }

private:
    SystemClock m_clock;
    GroupFolder m_groupFolder;
    AppFolders m_appFolders;
    SqliteSettingsStore m_standardDefaults;
    std::unique_ptr<SqliteSettingsStore> m_sharedDefaults;
    FileKeychain m_privateKeychain;
    FileKeychain m_sharedKeychain;
    Platform m_platform;
};
