#pragma once

#include <QString>

class SettingsStore;

// Which cloud account this profile is, and which stand-in file holds the household's vaults. Both
// come from the standard defaults, so several profiles (one per person) can point at one file.
struct CloudProfile
{
    static constexpr const char* kFileKey = "cloudFile";
    static constexpr const char* kAccountKey = "cloudAccount";

    QString filePath;
    QString accountName;

    // "cloudFile" (default: the stand-in's file under $XDG_DATA_HOME) and "cloudAccount" (default:
    // the login name).
    static CloudProfile fromSettings(const SettingsStore& standardDefaults);
    // The folder of the key that seals the file's encrypted values: beside the file, so every
    // profile that shares the file shares the key too.
    QString keychainFolder() const;

    friend bool operator==(const CloudProfile&, const CloudProfile&) = default;
};
