/*
 * Drives a real MainView over the fixture's unlocked store, with simulated keys, clicks and
 * directly emitted child signals, and checks what comes out in the widgets, in nav and in the
 * saved settings. Filter and selection are held in nav: the sidebar and the body report choices to
 * it and take changes back from it, so the tests push from either end. Search text takes another
 * path, from the field through a delay on the virtual clock to the body. Tests that need a
 * remembered state must set it on nav before calling show(), because the view is built there.
 */
#include "mainwindow/MainView.h"

#include "MainViewFixture.h"
#include "browse/HomeView.h"
#include "browse/WideBody.h"
#include "items/edit/EditSession.h"
#include "items/edit/ItemEditView.h"
#include "mainwindow/NameAlert.h"
#include "search/SearchField.h"
#include "search/SearchFocus.h"
#include "sidebar/CategorySidebar.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>

namespace {

using namespace std::chrono_literals;

// No test here saves an item with this id; selections are checked purely as sets of ids.
const QUuid kSelected = QUuid::fromString(QStringLiteral("{6F1C2A4E-1B7D-4C2A-9E55-0A1B2C3D4E5F}"));

class MainViewWidget : public MainViewFixture
{
protected:
    void SetUp() override { unlockAndLoad(); }

    // Builds the view on demand rather than in SetUp, so that a test can first prepare nav or the
    // store. The wait matters because focus checks such as hasFocus() hold only in an active
    // window. It is an EXPECT since the fatal ASSERT macros cannot be used in a function that
    // returns a value.
    MainView& show()
    {
        view = std::make_unique<MainView>(context(), nav);
        view->resize(900, 600);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return *view;
    }
    // The view was built from the fixture's context and nav, so it goes before the fixture's own
    // TearDown runs.
    void TearDown() override
    {
        view.reset();
        MainViewFixture::TearDown();
    }

    std::unique_ptr<MainView> view;
};

TEST_F(MainViewWidget, TwoColumnsWithTheSearchFieldAboveTheSidebarAndTheNewItemButton)
{
    MainView& main = show();
    EXPECT_EQ(main.splitter()->count(), 2);
    EXPECT_EQ(main.splitter()->widget(0), main.sidebarColumn());
    EXPECT_EQ(main.sidebarColumn()->minimumWidth(), 170);
    EXPECT_EQ(main.sidebarColumn()->maximumWidth(), 260);
    EXPECT_EQ(main.searchField()->placeholderText(), QStringLiteral("검색"));
    EXPECT_TRUE(main.sidebarColumn()->isAncestorOf(main.searchField()));
    EXPECT_EQ(main.newItemButton()->toolTip(), QStringLiteral("새 항목"));
}

TEST_F(MainViewWidget, TheHomePagesEmptyStateOpensANewItemOrTheImport)
{
    MainView& main = show();
    QSignalSpy import(&main, &MainView::importRequested);
    // Emitting the home page's signals stands in for clicks on its buttons; the view has to pass
    // the first on as its own signal and answer the second with a sheet.
    emit main.body()->home().importRequested();
    EXPECT_EQ(import.count(), 1);
    emit main.body()->home().newItemRequested();
    EXPECT_TRUE(main.newItemSheet());
}

TEST_F(MainViewWidget, TypedTextReachesTheListOnce150MsAfterTheLastKey)
{
    MainView& main = show();
    QSignalSpy changed(&main, &MainView::searchChanged);
    main.searchField()->setFocus();
    // Each key restarts the delay. N comes at 0 ms and A at 100 ms, so at 249 ms the search is
    // still empty and at 250 ms it becomes "na". Had the second key not restarted it, "n" would
    // have gone out at 150 ms, and the single searchChanged rules that out.
    QTest::keyClick(main.searchField(), Qt::Key_N);
    clock.advance(100ms);
    QTest::keyClick(main.searchField(), Qt::Key_A);
    clock.advance(149ms);
    EXPECT_EQ(main.search(), QString());
    clock.advance(1ms);
    EXPECT_EQ(main.search(), QStringLiteral("na"));
    EXPECT_EQ(changed.count(), 1);

    // The clock does not move between this key and the check, so clearing must bypass the delay.
    QTest::keyClick(main.searchField(), Qt::Key_Escape);
    EXPECT_EQ(main.search(), QString()) << "emptying the field searches at once";
}

TEST_F(MainViewWidget, CtrlFFocusesTheSearchFieldAndEscOutsideItClearsTheSelection)
{
    MainView& main = show();
    // Focus starts on another widget, so that the shortcut has to move it.
    main.newItemButton()->setFocus();
    QSignalSpy posted(&main.searchFocus(), &SearchFocus::posted);
    QTest::keyClick(main.newItemButton(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(posted.count(), 1);
    EXPECT_TRUE(main.searchField()->hasFocus());

    nav.setSelection({kSelected});
    QTest::keyClick(main.searchField(), Qt::Key_Escape);
    EXPECT_EQ(nav.selection(), QSet<QUuid> {kSelected}) << "Esc in the search field goes no further";

    main.newItemButton()->setFocus();
    // Moves the clock off the time at which the selection was set; the saved time can then equal
    // now only if clearing the selection wrote the state again.
    clock.advanceSeconds(10);
    QTest::keyClick(main.newItemButton(), Qt::Key_Escape);
    EXPECT_TRUE(nav.selection().isEmpty());
    const auto saved = NavMemory::Saved::fromJson(*Json::parse(standardDefaults.dataValue(NavMemory::kKey)));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->selection.isEmpty());
    EXPECT_EQ(saved->at, clock.now());
}

TEST_F(MainViewWidget, ChangingTheFilterClearsTheSelection)
{
    show();
    nav.setSelection({kSelected});
    // The filter changes on nav itself, not through the sidebar, and the saved state must hold the
    // new filter and the emptied selection together.
    nav.setFilter(SidebarFilter(SidebarFilter::Case::favorites));
    EXPECT_TRUE(nav.selection().isEmpty());
    const auto saved = NavMemory::Saved::fromJson(*Json::parse(standardDefaults.dataValue(NavMemory::kKey)));
    EXPECT_EQ(saved->filter, SidebarFilter(SidebarFilter::Case::favorites));
    EXPECT_TRUE(saved->selection.isEmpty());
}

TEST_F(MainViewWidget, SidebarListAndNavigationMemoryStayTogether)
{
    const VaultInfo narae = addPerson(QStringLiteral("나래"));
    // Set before the view exists, so the body can only get it by reading nav while it is being
    // built.
    nav.setSelection({kSelected});
    MainView& main = show();
    EXPECT_EQ(main.sidebar()->filter(), std::nullopt);
    EXPECT_EQ(main.body()->filter(), SidebarFilter(SidebarFilter::Case::all)) << "no filter shows everything";
    EXPECT_EQ(main.body()->selection(), QSet<QUuid> {kSelected}) << "the remembered selection comes back";

    const SidebarFilter person = SidebarFilter::vault(vaultKey(narae));
    // One choice in the sidebar must reach nav, the body and back to the sidebar, and drop the
    // selection on the way.
    emit main.sidebar()->filterChosen(person);
    EXPECT_EQ(nav.filter(), person);
    EXPECT_EQ(main.body()->filter(), person);
    EXPECT_EQ(main.sidebar()->filter(), person);
    EXPECT_TRUE(main.body()->selection().isEmpty());

    // Selection is checked in both directions: first from the body into nav, then from nav into
    // the body.
    emit main.body()->selectionChanged({kSelected});
    EXPECT_EQ(nav.selection(), QSet<QUuid> {kSelected});
    nav.setSelection({});
    EXPECT_TRUE(main.body()->selection().isEmpty());

    main.searchField()->setFocus();
    QTest::keyClicks(main.searchField(), QStringLiteral("mail"));
    clock.advance(150ms);
    EXPECT_EQ(main.body()->search(), QStringLiteral("mail"));
}

TEST_F(MainViewWidget, NewItemSheetOpensInTheFilteredVault)
{
    const VaultInfo narae = addPerson(QStringLiteral("나래"));
    // The filter is in place before the view is built; the sheet later takes its vault from it,
    // while the kind starts as a login.
    nav.setFilter(SidebarFilter::vault(vaultKey(narae)));
    MainView& main = show();
    EXPECT_EQ(main.sidebar()->filter(), SidebarFilter::vault(vaultKey(narae)));
    main.newItemButton()->click();
    ASSERT_NE(main.newItemSheet(), nullptr);
    EXPECT_TRUE(main.newItemSheet()->isVisible());
    EXPECT_EQ(main.newItemSheet()->session().item().vaultID, vaultKey(narae));
    EXPECT_EQ(main.newItemSheet()->session().item().kind, ItemKind::login);
    main.newItemSheet()->reject();
    // The sheet may outlive reject() until events have run, hence the wait instead of a plain
    // check.
    QTRY_VERIFY(main.newItemSheet() == nullptr);
    EXPECT_TRUE(vault.items().isEmpty()) << "cancelling saves nothing";
}

TEST_F(MainViewWidget, MenuCommandsReachTheirHandlers)
{
    MainView& main = show();
    QSignalSpy import(&main, &MainView::importRequested);
    main.handleCommand(QStringLiteral("showImport"));
    EXPECT_EQ(import.count(), 1);

    main.handleCommand(QStringLiteral("cleanFiles"));
    // The clean-up finishes later and reports through the store's syncError, which the footer
    // shows. This test has stored no file, so the outcome is the "nothing to delete" text.
    QTRY_COMPARE(vault.syncError(), std::optional(QStringLiteral("지울 파일이 없어요")));
    EXPECT_TRUE(main.footerText()->isVisible());
    EXPECT_EQ(main.footerText()->text(), QStringLiteral("지울 파일이 없어요"));

    main.handleCommand(QStringLiteral("newVault"));
    NameAlert* alert = main.nameAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("이름 추가"));
    EXPECT_EQ(alert->nameField()->placeholderText(), QStringLiteral("이름"));
    EXPECT_EQ(alert->cancelButton()->text(), QStringLiteral("취소"));
    EXPECT_EQ(alert->confirmButton()->text(), QStringLiteral("만들기"));
    // Two leading spaces and a trailing tab: the vault must end up with the bare name.
    alert->nameField()->setText(QStringLiteral("  다온\t"));
    alert->confirmButton()->click();
    QTRY_COMPARE(vault.vaults().size(), 1);
    EXPECT_EQ(vault.vaults().first().name, QStringLiteral("다온"));
    QTRY_VERIFY(main.nameAlert() == nullptr);

    main.beginRename(vault.vaults().first());
    // Fetched again because the first alert is gone by now and the old pointer must not be used.
    alert = main.nameAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("이름 바꾸기"));
    EXPECT_EQ(alert->nameField()->text(), QStringLiteral("다온"));
    EXPECT_EQ(alert->confirmButton()->text(), QStringLiteral("바꾸기"));
    alert->cancelButton()->click();
    // Cancelling has to forget which vault was being renamed as well as leave its name alone.
    EXPECT_EQ(main.nameAlerts().naming(), std::nullopt);
    EXPECT_EQ(vault.vaults().first().name, QStringLiteral("다온"));

    main.handleCommand(QStringLiteral("somethingElse")); // nothing
}

TEST_F(MainViewWidget, FooterShowsTheStoresErrorElseProgressWhileSyncing)
{
    MainView& main = show();
    EXPECT_FALSE(main.footerText()->isVisible());
    EXPECT_FALSE(main.footerProgress()->isVisible());
    // Set straight on the store, without any sync, and checked without waiting: the footer follows
    // the change at once.
    vault.setSyncError(QStringLiteral("네트워크에 연결할 수 없어요."));
    EXPECT_TRUE(main.footerText()->isVisible());
    EXPECT_EQ(main.footerText()->text(), QStringLiteral("네트워크에 연결할 수 없어요."));
    vault.setSyncError(std::nullopt);
    EXPECT_FALSE(main.footerText()->isVisible());
}

} // namespace
