#include "lockscreen/LockView.h"

#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "support/cloud/ShellFixture.h"
#include "support/items/ReadableText.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

class LockViewTest : public ShellFixture
{
protected:
    QString status(LockView& view) { return view.findChild<QLabel*>(QStringLiteral("status"))->text(); }
    QPushButton* button(LockView& view) { return view.findChild<QPushButton*>(QStringLiteral("unlockButton")); }
};

TEST_F(LockViewTest, ClicksShareOnePromptAndARefusalShowsTheButton)
{
    LockView view(vault);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(auth.prompts(), 0) << "a window not yet active is not asked at once";
    EXPECT_EQ(status(view), QStringLiteral("잠겨 있어요"));
    EXPECT_FALSE(button(view)->isVisible());
    EXPECT_EQ(button(view)->text(), QStringLiteral("잠금 해제"));

    auth.setAnswer(DeviceOwnerAuth::Result::cancel);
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
    button(view)->click();
    QTRY_VERIFY(!vault.isLocked());
    EXPECT_EQ(auth.prompts(), 2);
}

// The refusal line reads in both palettes, and the symbol is a lock: the login password unlocks.
TEST_F(LockViewTest, TheRefusalReadsAndTheSymbolIsALockInBothPalettes)
{
    auth.setAnswer(DeviceOwnerAuth::Result::cancel);
    for (const auto& [name, palette] : lightAndDarkPalettes()) {
        const PaletteScope scope(palette);
        LockView view(vault);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(&view, Qt::LeftButton);
        QTRY_VERIFY(view.failed());
        EXPECT_EQ(status(view), QStringLiteral("잠금을 풀지 못했어요"));
        EXPECT_EQ(unreadableLabels(view), QStringList()) << name;
        const auto* symbol = view.findChild<QLabel*>(QStringLiteral("symbol"));
        ASSERT_TRUE(symbol) << name;
        const QImage shown = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage lock = Symbols::icon(QStringLiteral("lock"), SystemColor::secondaryText(palette), 60)
                                .pixmap(60, 60)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shown, lock) << name;
    }
}

// The tray menu opened while the application was in the background makes it active, with the menu
// open and no active window: that asks nothing, so the menu stays open. The window itself does.
TEST_F(LockViewTest, AnOpenMenuIsNeverAskedOverAndTheActiveLockWindowIs)
{
    QWidget host;
    auto* view = new LockView(vault, &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QMenu menu;
    menu.addAction(QStringLiteral("종료"));
    menu.popup(QPoint(10, 10));
    QTRY_COMPARE(QApplication::activePopupWidget(), &menu);
    EXPECT_EQ(view->focus(), LockPromptRule::Focus::menu);
    view->activated();
    EXPECT_EQ(auth.prompts(), 0);
    EXPECT_TRUE(menu.isVisible());

    menu.close();
    EXPECT_EQ(view->focus(), LockPromptRule::Focus::lockWindow);
    view->activated();
    QTRY_VERIFY(!vault.isLocked());
    EXPECT_EQ(auth.prompts(), 1);
}

// Locking from the window's own menu: the new lock screen shows in the active window and asks.
TEST_F(LockViewTest, ALockScreenShownInTheActiveWindowAsksAtOnce)
{
    QWidget host;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto* view = new LockView(vault, &host);
    view->show();
    QTRY_VERIFY(!vault.isLocked());
    EXPECT_EQ(auth.prompts(), 1);
}

} // namespace
