#pragma once

// When the lock screen asks for the device owner by itself. Only the window that shows it, being
// the one the person works in, makes it ask: an open menu (the tray's above all) or another
// window of the application being active does not, since the prompt would take their focus and
// close the menu. After a refusal only a click or the "잠금 해제" button asks again.
class LockPromptRule
{
public:
    // Where the application's focus is when something happens.
    enum class Focus
    {
        none, // no window of the application is active
        lockWindow, // the window that shows the lock screen
        menu, // a menu is open (the tray's, or one of a window)
        otherWindow, // the settings window, the quick-open panel ...
    };
    enum class Event
    {
        shown, // the lock screen became visible (only the first time counts)
        activated, // the application or the window became active
        clicked, // a click on the lock screen or its button
    };

    // True when the lock screen asks now.
    bool asks(Event event, Focus focus);
    // The prompt ended: unlocked, or refused (cancelled, failed).
    void answered(bool unlocked) { m_refused = !unlocked; }
    bool refused() const { return m_refused; }

private:
    bool m_refused = false;
    bool m_shownOnce = false;
};
