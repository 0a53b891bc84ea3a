#include "mainwindow/CommandCenter.h"
#include "mainwindow/MainWindow.h"
#include "shared/SharedDefaults.h"
#include "support/cloud/ShellFixture.h"
#include "support/items/ReadableText.h"

#include <QLabel>

namespace {

class MainWindowLooks : public ShellFixture
{
protected:
    CommandCenter commands;
};

// The status line under the sidebar, the sidebar's footer and the home page: every label the
// unlocked window shows reads in both palettes.
TEST_F(MainWindowLooks, EveryLabelOfTheUnlockedWindowReadsInBothPalettes)
{
    sharedDefaults.setValue(SharedDefaults::Keys::breachCheck, false);
    unlockAndLoad();
    addPerson(QStringLiteral("가람"));
    for (const auto& [name, palette] : lightAndDarkPalettes()) {
        const PaletteScope scope(palette);
        MainWindow window(vault, commands);
        vault.setSyncError(QStringLiteral("우리 집 클라우드에 로그인해 주세요."));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* status = window.findChild<QLabel*>(QStringLiteral("footerText"));
        ASSERT_TRUE(status && status->isVisible()) << name;
        EXPECT_EQ(unreadableLabels(window), QStringList()) << name;
        vault.setSyncError(std::nullopt);
    }
}

} // namespace
