#pragma once

// The self-updater as the launch and the About tab use it.
class Updater
{
public:
    virtual ~Updater() = default;
    // A first check shortly after launch, then every three hours. Called once per process.
    virtual void scheduleUpdateChecks() = 0;
    // One check now, when this copy may update itself and an update code is set; returns at once.
    virtual void checkForUpdate() = 0;
};

// For builds that never update themselves: checks nothing.
class NoUpdater final : public Updater
{
public:
    void scheduleUpdateChecks() override { }
    void checkForUpdate() override { }
};
