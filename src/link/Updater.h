#pragma once

// The self-updater as the launch starts it: a first check shortly after launch, then every three
// hours. Called once per process.
class Updater
{
public:
    virtual ~Updater() = default;
    virtual void scheduleUpdateChecks() = 0;
};

// Until the updater is built: checks nothing.
class NoUpdater final : public Updater
{
public:
    void scheduleUpdateChecks() override { }
};
