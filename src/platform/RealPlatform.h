#pragma once

#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/FileKeychain.h"
#include "platform/GroupFolder.h"
#include "platform/PamDeviceOwnerAuth.h"
#include "platform/Platform.h"
#include "platform/SqliteSettingsStore.h"

#include <memory>

// The real layers of a process, owned here, and the bundle over them. Folders come from the XDG
// environment as it is when this is made.
class RealPlatform
{
public:
    static constexpr const char* kAppAccessGroup = "Q8T5W2KM7R.com.feldmarrow.qltpass";
    static constexpr const char* kSharedAccessGroup = "Q8T5W2KM7R.com.feldmarrow.qltpass.shared";

    // Throws SettingsException(cannotOpen) when not even the standard defaults can be opened.
    explicit RealPlatform(PasswordPrompt& prompt);
    RealPlatform(const RealPlatform&) = delete;
    RealPlatform& operator=(const RealPlatform&) = delete;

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
    PamDeviceOwnerAuth m_deviceOwnerAuth;
    Platform m_platform;
};
