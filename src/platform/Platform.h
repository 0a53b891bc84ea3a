#pragma once

class AppFolders;
class Clock;
class DeviceOwnerAuth;
class GroupFolder;
class Keychain;
class SettingsStore;

// The Linux layers one process works with, handed to code as one argument. The bundle only
// refers to the layers; whoever builds it (RealPlatform, or a test with fakes) keeps them alive.
// Two bundles over different folders and fakes let one test process play two devices.
struct Platform
{
    Clock& clock;
    SettingsStore& standardDefaults; // this user's own settings
    SettingsStore& sharedDefaults; // the suite shared with the extensions (or the standard one)
    Keychain& privateKeychain; // the application's own access group ("cache-key", ...)
    Keychain& sharedKeychain; // the access group shared with the extensions ("autofill-key")
    const GroupFolder& groupFolder;
    const AppFolders& appFolders;
    DeviceOwnerAuth& deviceOwnerAuth;
};
