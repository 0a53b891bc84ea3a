/*
 * Opens the real QuickOpenPanel through the QuickOpen controller and works it with simulated key
 * presses. SetUp() seeds three logins, names the front application and toggles the panel open, so
 * a test starts with it visible. Copied text lands in a list instead of the clipboard, and the
 * tests read the panel's state from its own widgets.
 */
#include "fill/QuickOpenPanel.h"

#include "QuickOpenFixture.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

class QuickOpenPanelTest : public QuickOpenFixture
{
protected:
    void SetUp() override
    {
        seed({login(QStringLiteral("mail"), QStringLiteral("garam"), QStringLiteral("pw1")),
            login(QStringLiteral("bank"), QStringLiteral("narae"), QStringLiteral("pw2")),
            login(QStringLiteral("note"), QStringLiteral("x"), QString())});
        quickOpen = std::make_unique<QuickOpen>(
            QuickOpen::Layers {store->vault(), store->sharedDefaults(), clock, session, tree, keys},
            [this](QuickOpen& controller) {
                auto made = std::make_unique<QuickOpenPanel>(controller, nullptr);
                // The controller takes ownership of the panel; this plain pointer only lets the
                // tests reach it.
                widget = made.get();
                return made;
            },
            [this](const QString& text) { copied.append(text); }, kOwnPid);
        // Set before the toggle, since the prompt of the opened panel names this application.
        session.front = app(300, QStringLiteral("Geary"), QStringLiteral("Geary"));
        wait(quickOpen->toggle());
        ASSERT_NE(widget, nullptr);
        // Warning mode logs a broken model rule and does not fail the test by itself.
        tester = std::make_unique<QAbstractItemModelTester>(
            widget->list()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    int current() const { return widget->list()->currentIndex().row(); }

    QuickOpenPanel* widget = nullptr;
    // Destroyed before the members of the base fixture, as a derived class's members go first.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(QuickOpenPanelTest, OpensOnTheFirstRowWithThePromptOfTheApplication)
{
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->searchField()->placeholderText(), QStringLiteral("Geary에 입력할 계정"));
    EXPECT_EQ(widget->list()->model()->rowCount(), 2) << "items without a password are not shown";
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(widget->size(), QSize(QuickOpenPanel::kWidth, QuickOpenPanel::kHeight));
}

TEST_F(QuickOpenPanelTest, KeysMoveCopyAndHide)
{
    QTest::keyClick(widget->searchField(), Qt::Key_Down);
    EXPECT_EQ(current(), 1);
    QTest::keyClick(widget->searchField(), Qt::Key_C);
    EXPECT_EQ(widget->searchField()->text(), QStringLiteral("c")) << "C without Ctrl is typed";
    // Typing changed the search, which took the selection from row 1 back to row 0.
    EXPECT_EQ(widget->model().selected(), 0);
    widget->searchField()->clear();
    QTest::keyClicks(widget->searchField(), QStringLiteral("bank"));
    ASSERT_EQ(widget->list()->model()->rowCount(), 1);
    QTest::keyClick(widget->searchField(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied, QStringList {QStringLiteral("pw2")});
    EXPECT_FALSE(widget->isVisible());

    wait(quickOpen->toggle());
    EXPECT_TRUE(widget->searchField()->text().isEmpty()) << "each opening starts empty";
    QTest::keyClick(widget->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(widget->isVisible());
}

TEST_F(QuickOpenPanelTest, LockedStoreShowsTheUnlockButton)
{
    // SetUp() left the panel open; it is hidden first so that the toggle below opens it again.
    widget->hide();
    store->vault().lock();
    // The refusal is arranged before the toggle, so the store is still locked when the panel
    // shows.
    store->auth().setAnswer(DeviceOwnerAuth::Result::cancel);
    wait(quickOpen->toggle());
    EXPECT_TRUE(widget->unlockButton()->isVisible());
    EXPECT_EQ(widget->list()->model()->rowCount(), 0);
}

} // namespace
