/*
 * Drives the lock screen with a scripted owner prompt and checks when it asks, what it shows after
 * a refusal and how it unlocks the store. The view learns through a callback whether the
 * application is active, and the tests steer that with a flag of the fixture.
 */
#include "shell/LockView.h"

#include "ShellFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class LockViewTest : public ShellFixture
{
protected:
    QString status(LockView& view) { return view.findChild<QLabel*>(QStringLiteral("status"))->text(); }
    QPushButton* button(LockView& view) { return view.findChild<QPushButton*>(QStringLiteral("unlockButton")); }

    bool applicationActive = false;
};

TEST_F(LockViewTest, ClicksShareOnePromptAndARefusalShowsTheButton)
{
    LockView view(vault, [this] { return applicationActive; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(auth.prompts(), 0) << "an inactive application is not asked at once";
    EXPECT_EQ(status(view), QStringLiteral("잠겨 있어요"));
    EXPECT_FALSE(button(view)->isVisible());
    EXPECT_EQ(button(view)->text(), QStringLiteral("잠금 해제"));

    auth.setAnswer(DeviceOwnerAuth::Result::cancel);
    // Holding the answer keeps the first prompt open while the second click arrives; both clicks
    // then share it and the count stays at 1.
    auth.hold();
    QTest::mouseClick(&view, Qt::LeftButton);
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(auth.prompts(), 1);
    auth.release();
    QTRY_VERIFY(view.failed());
    EXPECT_EQ(status(view), QStringLiteral("잠금을 풀지 못했어요"));
    EXPECT_TRUE(button(view)->isVisible());

    view.activated(); // coming back after a refusal does not ask
    EXPECT_EQ(auth.prompts(), 1);

    auth.setAnswer(DeviceOwnerAuth::Result::success);
    // An explicit click asks again after the refusal, which takes the count from 1 to 2.
    button(view)->click();
    QTRY_VERIFY(!vault.isLocked());
    EXPECT_EQ(auth.prompts(), 2);
}

TEST_F(LockViewTest, AnActiveApplicationIsAskedWhenTheLockScreenShows)
{
    // Set before the view is shown, since showing is what triggers the prompt here, without a
    // click.
    applicationActive = true;
    LockView view(vault, [this] { return applicationActive; });
    view.show();
    QTRY_VERIFY(!vault.isLocked());
    EXPECT_EQ(auth.prompts(), 1);
}

} // namespace
