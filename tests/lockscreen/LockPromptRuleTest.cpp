/*
 * Pins down when the lock screen raises its unlock prompt, as a table of event and focus pairs
 * plus two short sequences of calls. The rule keeps state between calls: asks() with shown uses up
 * the first showing, and answered() records a refusal or clears it. The two sequence tests
 * therefore depend on the order of their lines.
 */
#include "lockscreen/LockPromptRule.h"

#include <gtest/gtest.h>

namespace {

using Event = LockPromptRule::Event;
using Focus = LockPromptRule::Focus;

const char* nameOf(Focus focus)
{
    switch (focus) {
    case Focus::none:
        return "none";
    case Focus::lockWindow:
        return "lockWindow";
    case Focus::menu:
        return "menu";
    case Focus::otherWindow:
        return "otherWindow";
    }
    // Reached only by a value outside the enumerators; with no default label, the compiler can
    // warn when Focus gains one.
    return "?";
}

// Only the lock screen's own window asks by itself: the tray menu opening (the application becomes
// active with a menu open and no active window) never does, nor another window of the application.
TEST(LockPromptRule, OnlyTheLockWindowBeingActiveAsksByItselfAndAClickAlwaysAsks)
{
    struct Case
    {
        Event event;
        Focus focus;
        bool asks;
    };
    const Case cases[] = {
        {Event::activated, Focus::lockWindow, true},
        {Event::activated, Focus::menu, false},
        {Event::activated, Focus::none, false},
        {Event::activated, Focus::otherWindow, false},
        {Event::shown, Focus::lockWindow, true},
        {Event::shown, Focus::menu, false},
        {Event::shown, Focus::none, false},
        {Event::shown, Focus::otherWindow, false},
        {Event::clicked, Focus::lockWindow, true},
        {Event::clicked, Focus::none, true},
    };
    for (const Case& c : cases) {
        // A new rule per row keeps the table independent of its order: on a shared one, a shown
        // row placed before shown with lockWindow would turn that row's true into false.
        LockPromptRule rule;
        EXPECT_EQ(rule.asks(c.event, c.focus), c.asks) << int(c.event) << " " << nameOf(c.focus);
    }
}

TEST(LockPromptRule, ARefusalIsAskedAgainOnlyByAClick)
{
    LockPromptRule rule;
    rule.answered(false);
    EXPECT_TRUE(rule.refused());
    EXPECT_FALSE(rule.asks(Event::activated, Focus::lockWindow)) << "coming back after a refusal does not ask";
    EXPECT_FALSE(rule.asks(Event::shown, Focus::lockWindow));
    EXPECT_TRUE(rule.asks(Event::clicked, Focus::lockWindow));
    // A successful answer clears the refusal, so the same activation that was turned down above
    // asks again.
    rule.answered(true);
    EXPECT_FALSE(rule.refused());
    EXPECT_TRUE(rule.asks(Event::activated, Focus::lockWindow));
}

TEST(LockPromptRule, OnlyTheFirstShowingAsks)
{
    LockPromptRule rule;
    // Counts as the first showing although it returns false, which is why the next one does not
    // ask even with lockWindow.
    EXPECT_FALSE(rule.asks(Event::shown, Focus::none)) << "shown behind another application";
    EXPECT_FALSE(rule.asks(Event::shown, Focus::lockWindow)) << "shown again: activation asks, not the showing";
    EXPECT_TRUE(rule.asks(Event::activated, Focus::lockWindow));
}

} // namespace
