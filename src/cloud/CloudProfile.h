#pragma once

#include <QString>
#include <memory>

class CloudAccountContainer;
class Keychain;
class SettingsStore;

// Which cloud database this profile uses. The local stand-in (the default): which account this
// profile is and which stand-in file holds the household's vaults, so several profiles (one per
// person) can point at one file. The household server: a libpq connection string without a
// password; the member is the string's login role, proven by the password in the keychain.
struct CloudProfile
{
    static constexpr const char* kFileKey = "cloudFile";
    static constexpr const char* kAccountKey = "cloudAccount";
    static constexpr const char* kBackendKey = "cloudBackend";
    static constexpr const char* kServerKey = "cloudServer";
    // The keychain account of the member's server password.
    static constexpr const char* kServerPasswordAccount = "cloud-server-password";

    enum class Backend
    {
        local,
        postgres
    };

    QString filePath;
    QString accountName;
    Backend backend = Backend::local;
    QString server {};

    // "cloudBackend" ("local", the default, or "postgres"), "cloudServer", "cloudFile" (default: the
    // stand-in's file under $XDG_DATA_HOME) and "cloudAccount" (default: loginName()).
    static CloudProfile fromSettings(const SettingsStore& standardDefaults);
    // $USER, else the name of the user id (getpwuid); empty when neither is known. A local
    // container without an account throws CloudProfileException(noAccount).
    static QString loginName();
    // The container this profile names. `valueKeys`: the keychain of the stand-in's value key (see
    // keychainFolder()); `privateKeychain`: the one holding the server password.
    std::unique_ptr<CloudAccountContainer> makeContainer(Keychain& valueKeys, const Keychain& privateKeychain) const;
    // The folder of the key that seals the file's encrypted values: beside the file, so every
    // profile that shares the file shares the key too.
    QString keychainFolder() const;

    friend bool operator==(const CloudProfile&, const CloudProfile&) = default;
};
