/*
 * Tests when the vault locks by itself: after some minutes in the background, at once, on sleep,
 * or not at all. Leaving records a time that AutoLock later measures against the clock, at a tick
 * or on return, and a lock or a return clears it. The tests drive those calls by hand on a virtual
 * clock, with a flag standing for whether the application is in front.
 */
#include "shell/AutoLock.h"

#include "shared/browser/AutofillShared.h"
#include "support/cloud/ShellFixture.h"

#include <limits>

namespace {

class AutoLockTest : public ShellFixture
{
protected:
    // The fields are built before this body runs, so autoLock already exists when the vault is
    // unlocked.
    AutoLockTest() { unlockAndLoad(); }

    void setMinutes(qint64 minutes) { sharedDefaults.setValue(QStringLiteral("autoLockMinutes"), minutes); }
    // The application switches away: window and application both report it.
    void leave()
    {
        // The flag changes before the notices, so a handler that asks whether the application is
        // active gets the new answer.
        active = false;
        autoLock.onPhaseChange(false);
        autoLock.noteResignActive();
    }
    // The application comes back: the application's notice first, then the window's.
    void come_back()
    {
        active = true;
        autoLock.checkOnBecomeActive();
        autoLock.onPhaseChange(true);
    }

    bool active = true;
    // The callback reads the flag anew at each call, so a test can switch it at any time.
    AutoLock autoLock {vault, sharedDefaults, clock, [this] { return active; }};
};

TEST_F(AutoLockTest, FiveMinutesLockAtTheTickOrReturnOnceTheyHavePassed)
{
    setMinutes(5);
    leave();
    clock.advanceSeconds(299);
    autoLock.tick();
    EXPECT_FALSE(vault.isLocked()) << "a tick at T+299 s";
    clock.advanceSeconds(1);
    come_back();
    EXPECT_TRUE(vault.isLocked()) << "activation at T+300 s (greater or equal)";
}

TEST_F(AutoLockTest, TickLocksAfterTheMinutesAndTheNextUnlockStaysUnlocked)
{
    setMinutes(5);
    leave();
    clock.advanceSeconds(330);
    autoLock.tick();
    ASSERT_TRUE(vault.isLocked());
    EXPECT_FALSE(autoLock.inactiveSince()) << "a lock forgets the recorded time";

    // The person comes back and unlocks; the old time must not lock again at the next ticks.
    active = true;
    ASSERT_TRUE(wait(vault.unlock()));
    // Twenty steps of 30 s make 600 s, twice the limit, so a time left over from before the lock
    // would show.
    for (int i = 0; i < 20; ++i) {
        clock.advanceSeconds(30);
        autoLock.tick();
    }
    EXPECT_FALSE(vault.isLocked());
}

TEST_F(AutoLockTest, UnlockWhileInactiveStartsTheMinutesFromTheUnlock)
{
    setMinutes(5);
    vault.lock();
    active = false;
    // These 1000 s pass while locked and must not count: the five minutes start at didUnlock, so
    // the lock comes 300 s after it.
    clock.advanceSeconds(1000);
    vault.didUnlock(); // from the tray menu, with another application in front
    ASSERT_TRUE(autoLock.inactiveSince());
    EXPECT_EQ(*autoLock.inactiveSince(), clock.now());
    clock.advanceSeconds(299);
    autoLock.tick();
    EXPECT_FALSE(vault.isLocked());
    clock.advanceSeconds(1);
    autoLock.tick();
    EXPECT_TRUE(vault.isLocked());
}

TEST_F(AutoLockTest, ZeroLocksOnDeactivationAndNegativeNeverLocks)
{
    setMinutes(0);
    leave();
    EXPECT_TRUE(vault.isLocked());

    // The first half left the vault locked, so it has to be unlocked again before the negative
    // setting can be tested.
    unlockAndLoad();
    setMinutes(-1);
    leave();
    clock.advanceSeconds(10 * 86400);
    autoLock.tick();
    come_back();
    EXPECT_FALSE(vault.isLocked());
    EXPECT_FALSE(autoLock.inactiveSince()) << "a return forgets the time";
}

TEST_F(AutoLockTest, FourMinutesAwaySynchronisesAndForgetsTheTime)
{
    setMinutes(5);
    leave();
    clock.advanceSeconds(240);
    come_back();
    EXPECT_FALSE(vault.isLocked());
    EXPECT_FALSE(autoLock.inactiveSince());
    // Had the time survived the return, 240 + 600 = 840 s would exceed the 300 s and this tick
    // would lock.
    clock.advanceSeconds(600);
    autoLock.tick();
    EXPECT_FALSE(vault.isLocked());
}

TEST_F(AutoLockTest, MinutesTooLargeForSecondsCountAsNever)
{
    EXPECT_EQ(AutoLock::lockAfterSeconds(5), 300);
    EXPECT_EQ(AutoLock::lockAfterSeconds(0), 0);
    EXPECT_FALSE(AutoLock::lockAfterSeconds(-1));
    // The largest count of minutes whose seconds fit in 64 bits: times 60 it ends 7 below the
    // maximum. One more minute would overflow, so it yields no limit, as a negative setting does.
    const qint64 largest = std::numeric_limits<qint64>::max() / 60;
    EXPECT_EQ(AutoLock::lockAfterSeconds(largest), largest * 60);
    EXPECT_FALSE(AutoLock::lockAfterSeconds(largest + 1));
    EXPECT_FALSE(AutoLock::lockAfterSeconds(std::numeric_limits<qint64>::max()));

    setMinutes(std::numeric_limits<qint64>::max());
    leave();
    clock.advanceSeconds(1e12);
    autoLock.tick();
    come_back();
    EXPECT_FALSE(vault.isLocked());
}

TEST_F(AutoLockTest, SleepLocksOnlyWithLockOnSleep)
{
    // An absent setting counts as off, so the first sleep leaves the vault open.
    autoLock.lockOnSleep();
    EXPECT_FALSE(vault.isLocked()) << "\"lockOnSleep\" absent";
    sharedDefaults.setValue(QStringLiteral("lockOnSleep"), true);
    autoLock.lockOnSleep();
    EXPECT_TRUE(vault.isLocked());
}

TEST_F(AutoLockTest, TickTakesInTheExtensionsQueueOnlyWhileUnlocked)
{
    // No time limit, so a tick in this test can take in the queue but cannot lock.
    setMinutes(-1);
    addPerson(QStringLiteral("가람"));
    vault.setMe(QStringLiteral("가람"));
    const AutofillShared::NewLogin queued {QUuid::createUuid(), QStringLiteral("shop.test"), QStringLiteral("가게"),
        QStringLiteral("ann"), QStringLiteral("pw")};
    vault.lock();
    ASSERT_TRUE(AutofillShared::appendNewLogins(groupFolder, sharedKeychain, {queued}));
    autoLock.tick();
    EXPECT_EQ(AutofillShared::loadNewLogins(groupFolder, sharedKeychain).size(), 1) << "locked: left queued";

    // The synchronisation an unlock starts would take the queue in too: it is held at its first call.
    hooks.hold({QStringLiteral("garam"), CloudTestHooks::Operation::listZones, {}, {}});
    vault.didUnlock();
    // Waits until the synchronisation stands at its held call. From here on a new item can come
    // only from the tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    const qsizetype before = vault.items().size();
    autoLock.tick();
    // Checked before the release: the item appears during the tick itself, while its removal from
    // the queue has to wait for the write.
    EXPECT_EQ(vault.items().size(), before + 1);
    hooks.release();
    // a queued login leaves its queue once its item record is written
    QTRY_VERIFY_WITH_TIMEOUT(AutofillShared::loadNewLogins(groupFolder, sharedKeychain).isEmpty(), 10000);
}

} // namespace
