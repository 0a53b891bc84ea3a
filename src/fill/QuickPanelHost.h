#pragma once

// The quick-open panel as its controller sees it, so the controller runs without a window in tests.
class QuickPanelHost
{
public:
    virtual ~QuickPanelHost() = default;

    virtual bool isPanelVisible() const = 0;
    // Places the panel over the application in front and gives it the keyboard.
    virtual void showPanel() = 0;
    virtual void hidePanel() = 0;
};
