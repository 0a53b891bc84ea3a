// The shell's rules go while the store still works on what they started: the store ends the work
// on its own, and nothing resumes into them (the sanitizers' build would catch it).
#include "shell/AutoLock.h"
#include "shell/MenuBarModel.h"
#include "support/cloud/ShellFixture.h"

#include <functional>
#include <memory>

namespace {

class OwnerGone : public ShellFixture
{
protected:
    OwnerGone() { unlockAndLoad(); }
};

TEST_F(OwnerGone, TheStoreEndsWhatARuleStartedAfterTheRuleIsGone)
{
    struct Case
    {
        const char* name;
        // Holds the store's work open at the cloud or at the device owner's prompt.
        std::function<void()> hold;
        // Makes the rules and has them start the work; they go with what this returns.
        std::function<std::shared_ptr<void>()> start;
        std::function<bool()> ended;
    };
    const Case cases[] {
        {"the synchronisation on a return",
            [&] {
                hooks.hold(CloudTestHooks::Hold {{}, CloudTestHooks::Operation::listZones, {}, {}});
            },
            [&] {
                auto autoLock = std::make_shared<AutoLock>(vault, sharedDefaults, clock, [] { return true; });
                autoLock->onPhaseChange(true);
                return autoLock;
            },
            [&] { return !vault.syncing(); }},
        {"an unlock from the tray menu",
            [&] {
                vault.lock();
                auth.hold();
            },
            [&] {
                auto menu = std::make_shared<MenuBarModel>(vault, standardDefaults);
                menu->unlock();
                return menu;
            },
            [&] { return !vault.isLocked() && !vault.syncing(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold();
        std::shared_ptr<void> rules = c.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1 || auth.openPrompts() == 1; }, 20000));
        rules.reset();
        hooks.release();
        auth.release();
        EXPECT_TRUE(QTest::qWaitFor(c.ended, 20000));
        EXPECT_EQ(hooks.waiting(), 0);
    }
}

} // namespace
