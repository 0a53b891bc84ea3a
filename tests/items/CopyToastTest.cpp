/*
 * Drives the toast shown after a copy with a stepped clock, so its clearing after 1.5 seconds is
 * checked without real waiting. A later show() leaves the earlier wait running.
 */
#include "items/detail/CopyToast.h"

#include "support/clock/SteppedClock.h"

#include <gtest/gtest.h>

TEST(CopyToast, EveryCopyClearsOneAndAHalfSecondsAfterItself)
{
    SteppedClock clock;
    int changes = 0;
    CopyToast toast(clock, [&] { ++changes; });
    EXPECT_EQ(toast.copied(), std::nullopt);
    toast.show(QStringLiteral("사용자 이름"));
    EXPECT_EQ(toast.text(), QStringLiteral("사용자 이름 복사됨"));
    clock.advanceSeconds(1);
    toast.show(QStringLiteral("비밀번호"));
    EXPECT_EQ(toast.text(), QStringLiteral("비밀번호 복사됨"));
    clock.advanceSeconds(0.5);
    EXPECT_EQ(toast.copied(), std::nullopt) << "the first copy's timer clears the second label";
    EXPECT_EQ(toast.text(), QString());
    clock.advanceSeconds(1);
    EXPECT_EQ(toast.copied(), std::nullopt);
    // Two shows and two clears: the clears come at 1.5 and 2.5 seconds, and the second is reported
    // although the label is already empty.
    EXPECT_EQ(changes, 4);
}

TEST(CopyToast, AnEmptyLabelStillShowsTheSuffix)
{
    SteppedClock clock;
    CopyToast toast(clock);
    toast.show(QString());
    EXPECT_EQ(toast.text(), QStringLiteral(" 복사됨"));
}

TEST(CopyToast, AToastThatIsGoneIsNotWritten)
{
    SteppedClock clock;
    int changes = 0;
    {
        CopyToast toast(clock, [&] { ++changes; });
        toast.show(QStringLiteral("비밀번호"));
        EXPECT_EQ(clock.sleeping(), 1);
    }
    EXPECT_EQ(clock.sleeping(), 0) << "the toast ended its wait as it went";
    clock.advanceSeconds(2);
    // Only the show was reported; a callback after the toast's end would make this 2.
    EXPECT_EQ(changes, 1);
}
