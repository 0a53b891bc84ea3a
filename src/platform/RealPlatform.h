#pragma once

#include "platform/RealLayers.h"
#include "platform/secrets/PamDeviceOwnerAuth.h"

// The real layers of a process with the device owner checked by PAM, asking through `prompt`.
class RealPlatform
{
public:
    static constexpr const char* kAppAccessGroup = RealLayers::kAppAccessGroup;
    static constexpr const char* kSharedAccessGroup = RealLayers::kSharedAccessGroup;

    // Throws SettingsException(cannotOpen) when not even the standard defaults can be opened.
    explicit RealPlatform(PasswordPrompt& prompt);
    RealPlatform(const RealPlatform&) = delete;
    RealPlatform& operator=(const RealPlatform&) = delete;

    Platform& platform() { return m_layers.platform(); }
    bool hasSharedSuite() const { return m_layers.hasSharedSuite(); }

private:
    PamDeviceOwnerAuth m_deviceOwnerAuth;
    RealLayers m_layers;
};
