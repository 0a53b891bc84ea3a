/*
 * Drives the first-run question of who uses this machine, first through the model and then through
 * the sheet that RootView puts up. With no people yet, the sheet takes a typed name and makes a
 * vault of that name; once there are people it offers them as buttons, and picking one only sets
 * me. The tests also follow the sheet's lifetime: a person cannot dismiss it, an answer removes
 * it, and a close from the program goes through.
 */
#include "lockscreen/WhoAmIView.h"
#include "mainwindow/ItemServices.h"
#include "mainwindow/NavMemory.h"
#include "mainwindow/RootView.h"
#include "support/cloud/ShellFixture.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

// RootView is built from these members and the base fixture's vault, which outlive the widgets a
// test puts on its stack.
class FirstRun : public ShellFixture
{
protected:
    NavMemory nav {standardDefaults, clock};
    ItemServices items {vault};
};

TEST_F(FirstRun, NewAccountAsksTheNameAndOtherMachinesOfferThePeople)
{
    unlockAndLoad();
    // One model serves the whole test, so its answers have to follow the vault as people are added
    // rather than be fixed at construction.
    WhoAmIModel model(vault);
    EXPECT_TRUE(vault.needsWhoAmI());
    EXPECT_TRUE(model.asksName());
    EXPECT_EQ(model.title(), QStringLiteral("처음 오셨네요"));
    EXPECT_EQ(model.explanation(),
        QStringLiteral("이 기기를 쓰는 사람 이름을 적어 주세요.\n비밀번호는 우리 집 클라우드에만 저장돼요."));

    addPerson(QStringLiteral("가람"));
    addPerson(QStringLiteral("공용"));
    addPerson(QStringLiteral("나래"));
    EXPECT_TRUE(vault.needsWhoAmI()) << "me names nobody";
    EXPECT_FALSE(model.asksName());
    EXPECT_EQ(model.title(), QStringLiteral("누구세요?"));
    EXPECT_EQ(model.explanation(),
        QStringLiteral("자동 채우기에는 내 이름과 공용 항목만 나와요.\n보는 건 전부 볼 수 있어요."));
    // Three vaults give two people: 공용 is the shared one and is not offered as a person.
    EXPECT_EQ(model.people(), (QStringList {"가람", "나래"}));

    const qsizetype vaults = vault.vaults().size();
    model.pick(QStringLiteral("나래"));
    EXPECT_EQ(vault.me(), QStringLiteral("나래"));
    EXPECT_FALSE(vault.needsWhoAmI());
    EXPECT_EQ(vault.vaults().size(), vaults) << "picking makes nothing";
}

TEST_F(FirstRun, NamesAreTrimmedOfSpacesAndTabsOnly)
{
    EXPECT_EQ(WhoAmIModel::trimmed(QStringLiteral(" \t가람 ")), QStringLiteral("가람"));
    // Line breaks stay, unlike with QString::trimmed(), which strips all surrounding whitespace.
    EXPECT_EQ(WhoAmIModel::trimmed(QStringLiteral("\n가람\n")), QStringLiteral("\n가람\n"));
    EXPECT_EQ(WhoAmIModel::trimmed(QStringLiteral("가 람")), QStringLiteral("가 람"));
    EXPECT_FALSE(WhoAmIModel::canStart(QStringLiteral("   ")));
    EXPECT_FALSE(WhoAmIModel::canStart(QStringLiteral("\t ")));
    EXPECT_TRUE(WhoAmIModel::canStart(QStringLiteral(" 다온")));
}

TEST_F(FirstRun, SheetMakesOnePersonFromTheTypedNameAndClosesByItself)
{
    unlockAndLoad();
    QWidget window;
    window.resize(600, 400);
    RootView root(vault, nav, items.context(), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    WhoAmIView* sheet = root.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());

    QTest::keyClick(sheet, Qt::Key_Escape);
    // The person closing the window: a spontaneous close event, as the window system sends it.
    QCloseEvent personCloses;
    QSpontaneKeyEvent::setSpontaneous(&personCloses);
    // notify() is called directly because sendEvent() would clear the spontaneous flag that was
    // just set.
    QApplication::instance()->notify(sheet, &personCloses);
    EXPECT_FALSE(personCloses.isAccepted());
    EXPECT_TRUE(sheet->isVisible()) << "neither Esc nor closing dismisses it";

    QLineEdit* name = sheet->nameField();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->placeholderText(), QStringLiteral("이름"));
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(sheet->startButton()->isEnabled());
    // Return does not go through the disabled button, so the field's own path has to refuse a
    // blank name too.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(vault.vaults().isEmpty());

    name->setText(QStringLiteral(" \t가람 "));
    EXPECT_TRUE(sheet->startButton()->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(vault.me(), QStringLiteral("가람"));
    // The name is set by the time the key press returns, but the vault is made asynchronously and
    // has to be waited for.
    QTRY_COMPARE(vault.vaults().size(), 1);
    EXPECT_EQ(vault.vaults().first().name, QStringLiteral("가람"));
    QTRY_VERIFY(root.sheet() == nullptr);
    // Runs what is still queued, so that a second vault would have a chance to show up before the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(vault.vaults().size(), 1) << "one vault, not one per key press";
}

// The new person's vault can arrive while the name field still handles the Return that made it: the
// sheet's rebuild must not delete the field under its own key press.
TEST_F(FirstRun, VaultsChangingDuringTheNameFieldsReturnKeepTheFieldUntilItReturns)
{
    unlockAndLoad();
    WhoAmIView sheet(vault);
    QPointer<QLineEdit> name = sheet.nameField();
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("가람"));
    // Emitted from within returnPressed, so the sheet rebuilds while the field's key handler is
    // still on the stack.
    QObject::connect(name, &QLineEdit::returnPressed, &vault, [this] { emit vault.vaultsChanged(); });
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_FALSE(name.isNull()) << "deleted while handling its own key press";
    // The old field is already replaced and detached from the sheet, but its deletion is still
    // pending.
    EXPECT_NE(sheet.nameField(), name.data());
    EXPECT_FALSE(sheet.isAncestorOf(name));
    // No event loop is running here, so the deferred deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(name.isNull());
}

TEST_F(FirstRun, SheetOffersTheHouseholdsPeopleAsButtons)
{
    unlockAndLoad();
    addPerson(QStringLiteral("가람"));
    addPerson(QStringLiteral("나래"));
    QWidget window;
    // People are added before the root view is made, so the sheet opens with buttons and has no
    // name field.
    RootView root(vault, nav, items.context(), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(root.sheet(), nullptr);
    EXPECT_EQ(root.sheet()->nameField(), nullptr);
    // Each button carries the person's name as its object name as well as its text.
    auto* button = root.sheet()->findChild<QPushButton*>(QStringLiteral("나래"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("나래"));
    button->click();
    EXPECT_EQ(vault.me(), QStringLiteral("나래"));
    // No wait is needed, since picking an existing person makes no vault.
    EXPECT_EQ(root.sheet(), nullptr);
}

// Quitting closes every window and gives up when one refuses: the sheet lets the application close it.
TEST_F(FirstRun, TheSheetDoesNotHoldUpQuitting)
{
    unlockAndLoad();
    QWidget window;
    RootView root(vault, nav, items.context(), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointer<WhoAmIView> sheet = root.sheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    // close() sends a close event that is not spontaneous; that is the difference from the refused
    // one in the typed-name test.
    EXPECT_TRUE(sheet->close()) << "as QApplication closes its windows when it quits";
    // The sheet may be deleted or just hidden by now, so the pointer is tested first.
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

} // namespace
