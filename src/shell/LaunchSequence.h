#pragma once

#include <QStringList>
#include <optional>

class LaunchServices;
class SettingsStore;
class ItemStore;

// The start of the window application, in the order the desktop expects: unlock at launch when the
// user allows it, register the login item once, leave a login launch in the tray, withdraw a stale
// "macUnlocked", write the browser manifests, then start the hot key, the auto-lock tick, the
// updater and the Windows link.
class LaunchSequence
{
public:
    static constexpr const char* kLoginItemDoneKey = "loginItemDefault1";
    static constexpr double kBootWindowSeconds = 180;

    LaunchSequence(
        ItemStore& vault, SettingsStore& standardDefaults, SettingsStore& sharedDefaults, LaunchServices& services);

    // Whether this launch came from the login item: the autostart entry's argument, or any launch
    // in the first three minutes after boot. An unknown uptime counts as no login launch.
    static bool launchedAtLogin(const QStringList& arguments, std::optional<double> uptimeSeconds);

    void willFinishLaunching(bool atLogin);
    // The services start from the event loop, after this has returned.
    void didFinishLaunching();
    // Quitting: the extensions must not take the application for unlocked any more.
    void willTerminate();

    bool atLogin() const { return m_atLogin; }

private:
    ItemStore& m_vault;
    SettingsStore& m_standardDefaults;
    SettingsStore& m_sharedDefaults;
    LaunchServices& m_services;
    bool m_atLogin = false;
};
