#pragma once

// The Windows link as the launch starts it: from then on it uploads a locked snapshot after item
// changes and polls the relay's inbox. Called once per process.
class WindowsLink
{
public:
    virtual ~WindowsLink() = default;
    virtual void startWindowsLink() = 0;
};

// Until the link is built: starts nothing.
class NoWindowsLink final : public WindowsLink
{
public:
    void startWindowsLink() override { }
};
