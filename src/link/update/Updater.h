#pragma once

#include <QString>
#include <functional>

// The self-updater as the launch and the About tab use it.
class Updater
{
public:
    virtual ~Updater() = default;
    // A first check shortly after launch, then every three hours. Called once per process.
    virtual void scheduleUpdateChecks() = 0;
    // One check now, when this copy may update itself and an update code is set; returns at once.
    virtual void checkForUpdate() = 0;
    // One line for the settings tab "정보" when the last check could not ask the server for a
    // reason the user can mend (what is wrong and what to do); empty otherwise.
    virtual QString problem() const { return {}; }
    // `changed` runs whenever problem() changes; one listener, an empty function removes it.
    virtual void onProblemChanged(const std::function<void()>& /*changed*/) { }
};

// For builds that never update themselves: checks nothing.
class NoUpdater final : public Updater
{
public:
    void scheduleUpdateChecks() override { }
    void checkForUpdate() override { }
};
