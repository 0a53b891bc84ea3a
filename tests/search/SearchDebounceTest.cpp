/*
 * Drives the debounce with a clock that moves when the test advances it, so the 150 ms wait is
 * checked to the millisecond without real waiting. One test follows the text and the change
 * signal, the other the sleeps left on the clock.
 */
#include "search/SearchDebounce.h"

#include "support/clock/SteppedClock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(SearchDebounce, TypingSettles150MsAfterTheLastKeystrokeAndClearingIsImmediate)
{
    SteppedClock clock;
    SearchDebounce debounce(clock);
    QSignalSpy changed(&debounce, &SearchDebounce::searchChanged);

    // "a" is typed at 0 ms and "ab" at 100 ms, which moves the deadline from 150 to 250 ms:
    // nothing at 249, one signal at 250.
    debounce.setTyped(QStringLiteral("a"));
    clock.advance(100ms);
    debounce.setTyped(QStringLiteral("ab"));
    clock.advance(149ms);
    EXPECT_EQ(debounce.search(), QString()) << "249 ms after the first key, 149 ms after the second";
    EXPECT_EQ(changed.count(), 0);
    clock.advance(1ms);
    EXPECT_EQ(debounce.search(), QStringLiteral("ab"));
    ASSERT_EQ(changed.count(), 1) << "once, not once per key";
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("ab"));

    debounce.setTyped(QStringLiteral("abc"));
    debounce.setTyped(QString());
    EXPECT_EQ(debounce.search(), QString()) << "an emptied field updates at once";
    EXPECT_EQ(changed.count(), 2);
    clock.advance(1s);
    EXPECT_EQ(debounce.search(), QString()) << "the wait for \"abc\" ended without effect";
    EXPECT_EQ(changed.count(), 2);
}

TEST(SearchDebounce, ADebounceThatGoesEndsItsWait)
{
    SteppedClock clock;
    {
        // The inner scope destroys the debounce in mid-wait while the clock lives on to count its
        // sleepers.
        SearchDebounce debounce(clock);
        debounce.setTyped(QStringLiteral("gone"));
        EXPECT_EQ(clock.sleeping(), 1);
    }
    EXPECT_EQ(clock.sleeping(), 0);
    clock.advance(150ms);
    EXPECT_EQ(clock.sleeping(), 0);
}

} // namespace
