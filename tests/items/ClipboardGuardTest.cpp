/*
 * Checks when ClipboardGuard clears a copied secret, using an in-memory pasteboard and settings
 * store and a clock that moves only when told. A copy reads the period from the settings and may
 * leave a clear waiting on the clock; advancing the clock fires it. The clear must take effect
 * only while the pasteboard still holds the guard's newest copy.
 */
#include "items/detail/ClipboardGuard.h"

#include "support/clock/SteppedClock.h"
#include "support/fakes/MemoryPasteboard.h"
#include "support/fakes/MemorySettingsStore.h"

#include <gtest/gtest.h>

namespace {

class ClipboardGuardTest : public ::testing::Test
{
protected:
    void setSeconds(const QVariant& seconds) { settings.setValue(QStringLiteral("clipboardSeconds"), seconds); }

    MemoryPasteboard pasteboard;
    MemorySettingsStore settings;
    SteppedClock clock;
    // Built from the three members above it, so it is declared last: it is constructed after them
    // and destroyed before them.
    ClipboardGuard guard {pasteboard, settings, clock};
};

TEST_F(ClipboardGuardTest, TextStaysWhenTheSettingIsNotPositive)
{
    // "많이" is not a number and gets the same treatment as zero and negative values: no clear is
    // scheduled.
    for (const QVariant& seconds : {QVariant(0), QVariant(-5), QVariant(QStringLiteral("많이"))}) {
        setSeconds(seconds);
        guard.copyToClipboard(QStringLiteral("hunter2"));
        EXPECT_EQ(guard.pendingClears(), 0) << seconds.toString().toStdString();
        clock.advanceSeconds(1000);
        EXPECT_EQ(pasteboard.text(), QStringLiteral("hunter2"));
        // The secret mark does not depend on the period; it is set even when the text will stay.
        EXPECT_TRUE(pasteboard.markedSecret());
    }
}

TEST_F(ClipboardGuardTest, ClearsAfterThePeriod)
{
    setSeconds(90);
    guard.copyToClipboard(QStringLiteral("hunter2"));
    clock.advanceSeconds(89.9);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("hunter2"));
    clock.advanceSeconds(0.1);
    EXPECT_EQ(pasteboard.text(), std::nullopt);
    EXPECT_EQ(guard.pendingClears(), 0);
}

TEST_F(ClipboardGuardTest, LeavesAnotherProgramsTextAlone)
{
    setSeconds(10);
    guard.copyToClipboard(QStringLiteral("hunter2"));
    clock.advanceSeconds(4);
    pasteboard.otherProgramWrites(QStringLiteral("장보기 목록"));
    // The clear comes due at 10 s, six seconds after the other program wrote, and has to notice
    // that the text is no longer the guard's.
    clock.advanceSeconds(20);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("장보기 목록"));
}

TEST_F(ClipboardGuardTest, OnlyTheNewestCopyClears)
{
    setSeconds(10);
    guard.copyToClipboard(QStringLiteral("first"));
    clock.advanceSeconds(1);
    guard.copyToClipboard(QStringLiteral("first")); // the same text again still counts as a new copy
    // The copies at 0 s and 1 s come due at 10 s and 11 s; the clock now stands at 10 s.
    clock.advanceSeconds(9);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("first")) << "the older clear must not fire at 10 s";
    clock.advanceSeconds(1);
    EXPECT_EQ(pasteboard.text(), std::nullopt) << "cleared 10 s after the second copy";
}

TEST_F(ClipboardGuardTest, TheSettingIsReadAtTheMomentOfTheCopy)
{
    setSeconds(5);
    guard.copyToClipboard(QStringLiteral("a"));
    // Too late for the copy already made: its clear stays due at 5 s, although a copy made now
    // would get none.
    setSeconds(0);
    clock.advanceSeconds(5);
    EXPECT_EQ(pasteboard.text(), std::nullopt);
}

TEST(ClipboardGuard, AGuardThatIsGoneClearsNothing)
{
    MemoryPasteboard pasteboard;
    MemorySettingsStore settings;
    settings.setValue(QStringLiteral("clipboardSeconds"), 3);
    SteppedClock clock;
    {
        ClipboardGuard guard(pasteboard, settings, clock);
        guard.copyToClipboard(QStringLiteral("a"));
        EXPECT_EQ(clock.sleeping(), 1);
    }
    EXPECT_EQ(clock.sleeping(), 0) << "the guard ended its wait as it went";
    clock.advanceSeconds(5);
    // Destroying the guard drops the waiting clear and does not carry it out early, so the text is
    // still there after 5 s.
    EXPECT_EQ(pasteboard.text(), QStringLiteral("a"));
}

} // namespace
