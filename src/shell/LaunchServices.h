#pragma once

// What the launch starts, each provided by its own part of the application.
class LaunchServices
{
public:
    virtual ~LaunchServices() = default;

    // False when the system refused (the launch does not try again).
    virtual bool registerLoginItem() = 0;
    // An enabled login item that names another program (an older copy) names this one again.
    virtual void refreshLoginItem() = 0;
    // Whether this is an installed copy (package or bundle), not a build tree that may move or go.
    virtual bool runsInstalled() const = 0;
    // Whether a tray shows the application while it has no window.
    virtual bool hasTray() const = 0;
    // Closes every main window 0.3 s from now.
    virtual void closeMainWindowsSoon() = 0;
    virtual void installNativeHostManifests() = 0;
    virtual void registerHotKey() = 0;
    // The repeating 30 s auto-lock tick.
    virtual void startAutoLockTimer() = 0;
    virtual void scheduleUpdateChecks() = 0;
    virtual void startWindowsLink() = 0;
};
