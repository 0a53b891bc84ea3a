/*
 * Covers the home page: the arithmetic of its card grid, which items the favourites and recents
 * show, the empty state with its two buttons, and opening an item by a click. The view tests seed
 * a store through the fixture, build a HomeView on its context and then read the view's models and
 * signals. What should be there from the start is stored before the view is built; a later change
 * is followed by flush before the view is checked.
 */
#include "browse/HomeGrid.h"
#include "browse/HomeView.h"
#include "core/queries/ItemQueries.h"
#include "items/ItemListModel.h"
#include "shared/SharedDefaults.h"
#include "support/browse/BrowseFixture.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST(HomeGridTest, AsManyColumnsOfAtLeast150AsFit)
{
    // The widths imply a gap of 12 between columns: two columns need 2 × 150 + 12 = 312, so 311
    // still gives one. Below 150 there is one column all the same, never none.
    const struct
    {
        int width;
        int columns;
    } rows[] = {{0, 1}, {100, 1}, {150, 1}, {311, 1}, {312, 2}, {486, 3}, {772, 4}};
    for (const auto& row : rows) {
        EXPECT_EQ(HomeGrid::columns(row.width), row.columns) << row.width;
        EXPECT_GE(HomeGrid::columnWidth(row.width), HomeGrid::kMinimumColumn);
    }
    // Three columns share what the two gaps leave: (486 - 24) / 3 = 154.
    EXPECT_EQ(HomeGrid::columnWidth(486), 154);
}

class Home : public BrowseFixture
{
};

TEST_F(Home, FavouritesAreLiveUnarchivedInTitleOrder)
{
    const auto favourite = [](const VaultInfo& vault, const QString& title) {
        Item item = itemIn(vault, title);
        item.favorite = true;
        return item;
    };
    Item archived = favourite(garam, QStringLiteral("보관"));
    archived.archived = true;
    Item trashed = favourite(garam, QStringLiteral("휴지통"));
    trashed.trashed = true;
    seed({favourite(garam, QStringLiteral("item 10")), archived, favourite(narae, QStringLiteral("Item 2")), trashed,
        itemIn(garam, QStringLiteral("보통"))});
    // Neither case nor vault affects the order, and numbers count by value: compared letter by
    // letter without regard to case, "item 10" would come before "Item 2".
    EXPECT_EQ(titlesOf(vault().queries().favorites()), (QStringList {"Item 2", "item 10"}));

    HomeView home(context());
    QAbstractItemModelTester tester(&home.favoritesModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(home.favoritesShown());
    EXPECT_TRUE(home.recentsShown());
    EXPECT_EQ(home.favoritesModel().rowCount(), 2);
    // Of the five seeded items the archived and the trashed one are left out; the ordinary item
    // joins the two favourites.
    EXPECT_EQ(home.recentsModel().rowCount(), 3);
}

TEST_F(Home, AnEmptyStoreShowsNeitherBlock)
{
    seed({});
    HomeView home(context());
    EXPECT_FALSE(home.favoritesShown());
    EXPECT_FALSE(home.recentsShown());
}

TEST_F(Home, AnEmptyStoreOffersANewItemAndAnImportUntilItHasItems)
{
    seed({});
    HomeView home(context());
    home.resize(700, 600);
    // isVisible is true only for a widget whose window is shown, so the check of the button below
    // depends on this.
    home.show();
    EXPECT_TRUE(home.emptyShown());
    QSignalSpy newItem(&home, &HomeView::newItemRequested);
    QSignalSpy import(&home, &HomeView::importRequested);
    auto* newButton = home.findChild<QPushButton*>(QStringLiteral("homeNewItem"));
    auto* importButton = home.findChild<QPushButton*>(QStringLiteral("homeImport"));
    ASSERT_TRUE(newButton && importButton);
    EXPECT_TRUE(newButton->isVisible());
    newButton->click();
    importButton->click();
    EXPECT_EQ(newItem.count(), 1);
    EXPECT_EQ(import.count(), 1);

    vault().save(itemIn(garam, QStringLiteral("첫 항목")));
    // Brings the view up to date with the save before it is checked.
    home.flush();
    EXPECT_FALSE(home.emptyShown()) << "the recents list the first item";
    EXPECT_TRUE(home.recentsShown());
}

TEST_F(Home, ClickingACardOrARowOpensItsItem)
{
    Item card = itemIn(garam, QStringLiteral("즐겨 찾는 메일"));
    card.favorite = true;
    seed({card, itemIn(narae, QStringLiteral("최근 은행"))});
    // Marks the second seeded item before the view is built. It then leads the recents, and the
    // item that was never marked follows it.
    SharedDefaults::markRecent(store->sharedDefaults(), vault().items().at(1).id);
    HomeView home(context());
    // Size and show give the two lists a layout; without one visualRect would have no useful place
    // to click.
    home.resize(700, 600);
    home.show();
    QSignalSpy opened(&home, &HomeView::openRequested);
    EXPECT_EQ(titlesOf(home.recentsModel().items()), (QStringList {"최근 은행", "즐겨 찾는 메일"}));

    // The click goes to the viewport because visualRect is given in the viewport's coordinates.
    QTest::mouseClick(home.favoritesList()->viewport(), Qt::LeftButton, {},
        home.favoritesList()->visualRect(home.favoritesModel().index(0)).center());
    QTest::mouseClick(home.recentsList()->viewport(), Qt::LeftButton, {},
        home.recentsList()->visualRect(home.recentsModel().index(0)).center());
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(0).at(0).value<Item>().title, QStringLiteral("즐겨 찾는 메일"));
    EXPECT_EQ(opened.at(1).at(0).value<Item>().title, QStringLiteral("최근 은행"));
}

} // namespace
