/*
 * Tests the wide layout from the inside out: the rules for its heading and home page, the model
 * and list of the item column, the detail pane, and finally the body that joins them. Filter,
 * search text, person and selection together decide what the body shows, and the column and pane
 * follow. Store changes do not reach the list at once but when the event loop runs, so tests call
 * settle or flush between a change and its checks. Much of the checking is about what must not
 * happen: no needless model reset, no lost selection, no signal for a change made by code.
 */
#include "browse/DetailPane.h"
#include "browse/HomeView.h"
#include "browse/ItemColumn.h"
#include "browse/ItemColumnModel.h"
#include "browse/WideBody.h"
#include "browse/WideBodyRules.h"
#include "core/queries/DragPayload.h"
#include "core/queries/ItemQueries.h"
#include "items/detail/ItemDetailView.h"
#include "support/browse/BrowseFixture.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

using Case = SidebarFilter::Case;

TEST(WideBodyRulesTest, HeadingsHomeAndPerson)
{
    const VaultInfo narae {QStringLiteral("나래"), {QStringLiteral("narae"), QStringLiteral("__defaultOwner__")}};
    // The last row names a vault that is not in the list handed over, and gets an empty title.
    const struct
    {
        SidebarFilter filter;
        const char* title {};
    } rows[] = {
        {SidebarFilter(Case::all), "전체"},
        {SidebarFilter(Case::favorites), "즐겨찾기"},
        {SidebarFilter(Case::archived), "보관됨"},
        {SidebarFilter(Case::weak), "약한 비밀번호"},
        {SidebarFilter(Case::reused), "재사용"},
        {SidebarFilter(Case::breached), "유출됨"},
        {SidebarFilter(Case::trash), "휴지통"},
        {SidebarFilter::ofKind(ItemKind::passport), "여권 · 면허"},
        {SidebarFilter::ofKind(ItemKind::license), "소프트웨어 라이선스"},
        {SidebarFilter::vault(vaultKey(narae)), "나래"},
        {SidebarFilter::vault(QStringLiteral("p|x|y")), ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WideBodyRules::title(row.filter, {narae}), QString::fromUtf8(row.title));
    }
    // Home needs the default filter, an empty search and an empty selection at once. The next
    // three lines break one condition each: a single blank already counts as a search, and an id
    // counts as a selection even if no item has it.
    EXPECT_TRUE(WideBodyRules::showsHome(SidebarFilter(), QString(), {}));
    EXPECT_FALSE(WideBodyRules::showsHome(SidebarFilter(), QStringLiteral(" "), {}));
    EXPECT_FALSE(WideBodyRules::showsHome(SidebarFilter(), QString(), {QUuid::createUuid()}));
    EXPECT_FALSE(WideBodyRules::showsHome(SidebarFilter(Case::favorites), QString(), {}));
}

class ItemList : public BrowseFixture
{
protected:
    void SetUp() override
    {
        Item first = itemIn(garam, QStringLiteral("가람 메일"));
        first.username = QStringLiteral("garam@example.com");
        Item gone = itemIn(narae, QStringLiteral("버린 쇼핑"));
        gone.trashed = true;
        seed({first, itemIn(narae, QStringLiteral("나래 메일")), itemIn(household, QStringLiteral("공용 와이파이")),
            gone});
        // Ids are made with the items, so they are collected after seeding. The tests rely on
        // items() giving the order of the seed.
        for (const Item& item : vault().items()) {
            ids.append(item.id);
        }
    }
    // By position: 0 is the garam mail, 1 the narae mail, 2 the household wifi and 3 the shopping
    // item that starts in the trash.
    QList<QUuid> ids;
};

TEST_F(ItemList, ModelDragsThePayloadOfTheSelectionOrTheRow)
{
    ItemColumnModel model(vault());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems(vault().activeItems());
    model.setSelection({ids[0], ids[1]});
    EXPECT_TRUE(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);

    // mimeData hands over a new object that the caller must delete, hence the unique_ptr. Row 1 is
    // part of the selection, so dragging it takes both selected items along.
    std::unique_ptr<QMimeData> selected(model.mimeData({model.index(1)}));
    EXPECT_EQ(DragPayload::droppedItemIDs({selected->text()}), (QSet<QUuid> {ids[0], ids[1]}));
    // Row 2 lies outside the selection and is dragged by itself; the selected items stay out of
    // the payload.
    std::unique_ptr<QMimeData> alone(model.mimeData({model.index(2)}));
    EXPECT_EQ(alone->text(), QStringLiteral("QLT:") + Json::uuidText(ids[2]));
}

TEST_F(ItemList, SelectionIsKeptByIdsAcrossResetsAndRightClicksKeepIt)
{
    ItemColumn column(vault(), nullptr);
    column.resize(320, 400);
    column.show();
    column.setItems(vault().activeItems());
    QSignalSpy changed(&column, &ItemColumn::selectionChanged);
    column.setSelection({ids[1]});
    // A selection set by code is not announced. The signal is kept for what the user does, as the
    // left click below shows.
    EXPECT_EQ(changed.count(), 0);

    // The list comes back in another order: the same item stays selected.
    QList<Item> reversed = vault().activeItems();
    std::reverse(reversed.begin(), reversed.end());
    column.setItems(reversed);
    const QModelIndexList rows = column.list()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(column.model().items().at(rows.at(0).row()).id, ids[1]);

    // A left click selects the row under it; a right click does not.
    const QRect first = column.list()->visualRect(column.model().index(0));
    // The selection has to survive a right click, or the context menu could never act on several
    // items.
    QTest::mouseClick(column.list()->viewport(), Qt::RightButton, {}, first.center());
    EXPECT_EQ(column.selection(), QSet<QUuid> {ids[1]});
    EXPECT_EQ(changed.count(), 0);
    QTest::mouseClick(column.list()->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(column.selection(), QSet<QUuid> {column.model().items().at(0).id});
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ItemList, AStoreChangeLeavesTheListWhereItWasScrolled)
{
    QList<Item> many;
    for (int n = 0; n < 60; ++n) {
        many.append(itemIn(garam, QStringLiteral("항목 %1").arg(n)));
    }
    seed(many);
    ItemColumn column(vault(), nullptr);
    column.resize(320, 300);
    column.show();
    column.setItems(vault().queries().filteredItems(SidebarFilter(), QString()));
    QScrollBar* bar = column.list()->verticalScrollBar();
    // setValue clamps to the maximum, so a list too short to scroll this far would make the
    // comparison below meaningless.
    ASSERT_GT(bar->maximum(), 30);
    bar->setValue(30);
    // The same query gives a fresh list with equal items. Taking it in must not send the view back
    // to the top.
    column.setItems(vault().queries().filteredItems(SidebarFilter(), QString()));
    EXPECT_EQ(bar->value(), 30);
}

TEST_F(ItemList, AListThinnedInManyPlacesIsTakenInOneResetAndKeepsItsSelection)
{
    QList<Item> many;
    for (int n = 0; n < 200; ++n) {
        many.append(itemIn(garam, QStringLiteral("항목 %1").arg(n, 3, 10, QLatin1Char('0'))));
    }
    // Every other item, then the first hundred (one run gone), then all again, then reordered.
    QList<Item> everyOther;
    QList<Item> oddsThenEvens;
    // Steps in pairs, which is safe for at(n + 1) because the count of 200 is even.
    for (int n = 0; n < many.size(); n += 2) {
        everyOther.append(many.at(n));
        oddsThenEvens.append(many.at(n + 1));
    }
    oddsThenEvens += everyOther;
    // The first 64 or 65 odd rows gone: one run each, on either side of the most a list takes
    // row by row.
    const auto withoutOdd = [&](int runs) {
        QList<Item> kept;
        for (int n = 0; n < many.size(); ++n) {
            if (n % 2 == 0 || n >= 2 * runs) {
                kept.append(many.at(n));
            }
        }
        return kept;
    };
    // The rows for 64 and 65 runs sit on the two sides of this limit. If it changes, the build
    // stops here until they are adjusted.
    static_assert(ItemListModel::kMostMoves == 64);
    // Each row starts from the list the row before it left, so their order matters and none can be
    // taken out alone. Up to 64 runs go in row by row without a reset; more are taken in one.
    const struct
    {
        const char* name = nullptr;
        QList<Item> next;
        int resets = 0;
    } rows[] = {
        {"every other row gone: a hundred runs", everyOther, 1},
        {"all back: a hundred runs", many, 1},
        {"the last hundred gone: one run", many.first(100), 0},
        {"back again: one run", many, 0},
        {"the odd rows first: a hundred moves", oddsThenEvens, 1},
        {"in order again", many, 1},
        {"64 runs gone", withoutOdd(64), 0},
        {"64 runs back", many, 0},
        {"65 runs gone", withoutOdd(65), 1},
    };
    ItemColumn column(vault(), nullptr);
    column.resize(320, 300);
    column.show();
    QAbstractItemModelTester tester(&column.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    column.setItems(many);
    // Position 40 is even and below 100, so this item is in every list of the table and its
    // selection can be expected throughout.
    column.setSelection({many.at(40).id});
    QSignalSpy resets(&column.model(), &QAbstractItemModel::modelReset);
    for (const auto& row : rows) {
        resets.clear();
        column.setItems(row.next);
        EXPECT_EQ(resets.count(), row.resets) << row.name;
        EXPECT_EQ(titlesOf(column.model().items()), titlesOf(row.next)) << row.name;
        // Qt's selection model forgets its rows on a model reset, so after one the column has to
        // select the item again by its id, wherever it now stands.
        const QModelIndexList selected = column.list()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << row.name;
        EXPECT_EQ(column.model().items().at(selected.at(0).row()).id, many.at(40).id) << row.name;
    }
}

TEST_F(ItemList, RowsShownStayAsTheyWereWhenTheStoreChangesBeforeTheNextList)
{
    WideBody body(context());
    body.resize(900, 600);
    body.show();
    ItemColumnModel& model = body.column().model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Matches the first two seeded items and, once it is saved, the added one as well.
    const QString search = QStringLiteral("메일");
    body.setSearch(search);
    Item added = itemIn(household, QStringLiteral("공용 메일"));

    const struct
    {
        const char* name {};
        // Each change works on the store the previous one left. The last therefore names just two
        // items, as ids[1] is in the trash by then.
        std::function<void()> change;
    } rows[] = {
        {"a listed item renamed",
            [&] {
                Item item = stored(ids[0]);
                item.title = QStringLiteral("가람 새 메일");
                vault().save(item);
            }},
        {"an item added", [&] { vault().save(added); }},
        {"a listed item trashed", [&] { vault().trash({ids[1]}); }},
        {"every listed item trashed",
            [&] {
                vault().trash({ids[0], added.id});
            }},
    };
    for (const auto& row : rows) {
        // A copy taken before the change, to compare with what the model still says after it.
        const QList<Item> shown = model.items();
        ASSERT_FALSE(shown.isEmpty()) << row.name;
        row.change();
        // Until the list is made again, every row reads and paints the item it showed.
        for (int i = 0; i < model.rowCount(); ++i) {
            // The store has already changed here, so the model must answer from the items it was
            // given and not look them up again.
            EXPECT_EQ(model.data(model.index(i)).toString(), shown.at(i).title) << row.name;
            EXPECT_EQ(model.itemAt(i), shown.at(i)) << row.name;
        }
        // repaint paints at once, without waiting for the event loop, so the rows are really drawn
        // while list and store differ. The second call below draws them after the refresh.
        body.column().list()->viewport()->repaint();
        settle();
        EXPECT_EQ(titlesOf(model.items()), titlesOf(vault().queries().filteredItems(SidebarFilter(), search)))
            << row.name;
        body.column().list()->viewport()->repaint();
    }
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ItemList, MoveMenuActsOnTheSelectionOrTheClickedRow)
{
    ItemColumn column(vault(), nullptr);
    column.setItems(vault().activeItems());
    column.setSelection({ids[0], ids[1]});

    // Row 0 belongs to the selection of two, so the menu stands for both items, as the count in
    // its text shows.
    QMenu* menu = column.menuForRow(0);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("옮기기 (2개)"));
    QMenu* targets = menu->actions().at(0)->menu();
    QStringList names;
    for (QAction* action : targets->actions()) {
        names.append(action->text());
    }
    EXPECT_EQ(names, (QStringList {"가람", "나래", "공용"}));
    // The third target is the household vault; both selected items must move, not just the one in
    // the clicked row.
    targets->actions().at(2)->trigger();
    EXPECT_EQ(stored(ids[0]).vaultID, vaultKey(household));
    EXPECT_EQ(stored(ids[1]).vaultID, vaultKey(household));

    // Row 2 is not selected, so its menu acts on that one item although a selection exists.
    QMenu* single = column.menuForRow(2);
    EXPECT_EQ(single->actions().at(0)->text(), QStringLiteral("옮기기 (1개)"));
}

TEST_F(ItemList, DetailPaneShowsEachState)
{
    DetailPane pane(context());
    // Lives through the whole test: selecting, renaming and restoring must not ask for the
    // selection to be cleared, while deleting for good must.
    QSignalSpy cleared(&pane, &DetailPane::clearRequested);
    EXPECT_EQ(pane.state().kind, DetailPaneState::Kind::prompt);
    EXPECT_EQ(pane.state().text, QStringLiteral("항목을 선택하세요"));

    pane.setSelection({ids[0], ids[1]});
    EXPECT_EQ(pane.state().text, QStringLiteral("2개 선택됨 · 오른쪽 클릭으로 옮기기"));
    // An id that no item has leads back to the prompt and not to an empty detail.
    pane.setSelection({QUuid::createUuid()});
    EXPECT_EQ(pane.state().kind, DetailPaneState::Kind::prompt);

    pane.setSelection({ids[0]});
    ASSERT_NE(pane.detailView(), nullptr);
    // Kept to compare addresses only; the old view may be gone after the refresh and must not be
    // used through this pointer.
    ItemDetailView* first = pane.detailView();
    // A change of the item builds a fresh detail view.
    Item renamed = stored(ids[0]);
    renamed.title = QStringLiteral("새 이름");
    vault().save(renamed);
    pane.flush();
    EXPECT_NE(pane.detailView(), first);
    EXPECT_EQ(pane.state().item.title, QStringLiteral("새 이름"));

    pane.setSelection({ids[3]});
    ASSERT_EQ(pane.state().kind, DetailPaneState::Kind::trashed);
    EXPECT_EQ(pane.state().text, QStringLiteral("휴지통에 있어요"));
    ASSERT_NE(pane.restoreButton(), nullptr);
    EXPECT_EQ(pane.restoreButton()->text(), QStringLiteral("되살리기"));
    // Restoring keeps the item selected, so the same pane goes on to show its detail.
    pane.restoreButton()->click();
    pane.flush();
    EXPECT_FALSE(stored(ids[3]).trashed);
    EXPECT_EQ(pane.state().kind, DetailPaneState::Kind::detail);
    EXPECT_EQ(cleared.count(), 0);

    vault().trash({ids[2]});
    pane.setSelection({ids[2]});
    ASSERT_NE(pane.deleteButton(), nullptr);
    EXPECT_EQ(pane.deleteButton()->text(), QStringLiteral("영구 삭제"));
    pane.deleteButton()->click();
    EXPECT_EQ(cleared.count(), 1);
    // stored gives an item with a null id when the store has none, so this says that the item is
    // gone and not merely trashed.
    EXPECT_EQ(stored(ids[2]).id, QUuid());
}

TEST_F(ItemList, WideBodySwitchesBetweenHomeAndColumns)
{
    WideBody body(context());
    body.resize(900, 600);
    body.show();
    QSignalSpy changed(&body, &WideBody::selectionChanged);
    EXPECT_TRUE(body.showingHome());

    // A single blank leaves the home page but filters nothing out: the three live items are
    // counted, without the trashed one.
    body.setSearch(QStringLiteral(" "));
    EXPECT_FALSE(body.showingHome());
    EXPECT_EQ(body.titleLabel()->text(), QStringLiteral("전체"));
    EXPECT_EQ(body.countLabel()->text(), QStringLiteral("3"));
    // Found by its user name; no title contains this text.
    body.setSearch(QStringLiteral("garam@"));
    EXPECT_EQ(titlesOf(body.column().model().items()), QStringList {"가람 메일"});
    body.setSearch(QString());
    EXPECT_TRUE(body.showingHome());

    body.setFilter(SidebarFilter(Case::trash));
    EXPECT_EQ(body.titleLabel()->text(), QStringLiteral("휴지통"));
    EXPECT_EQ(titlesOf(body.column().model().items()), QStringList {"버린 쇼핑"});
    EXPECT_FALSE(body.personPicker()->isHidden());

    body.setFilter(SidebarFilter::vault(vaultKey(narae)));
    EXPECT_EQ(body.titleLabel()->text(), QStringLiteral("나래"));
    // A vault filter already settles whose items are shown, so the picker has nothing left to
    // choose.
    EXPECT_TRUE(body.personPicker()->isHidden());

    // The person picker narrows every filter, and the count follows it.
    body.setFilter(SidebarFilter(Case::favorites));
    body.setFilter(SidebarFilter(Case::all));
    // With the filter back on everything and no search, it is the selection that keeps the columns
    // open.
    body.setSelection({ids[0]});
    EXPECT_FALSE(body.showingHome());
    QComboBox* picker = body.personPicker();
    // One entry more than the three vaults. The vaults start at index 1, which makes index 2
    // narae.
    EXPECT_EQ(picker->count(), 4);
    picker->setCurrentIndex(2);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the test
    // sends it itself.
    emit picker->activated(2);
    EXPECT_EQ(body.person(), vaultKey(narae));
    EXPECT_EQ(titlesOf(body.column().model().items()), QStringList {"나래 메일"});
    EXPECT_EQ(body.countLabel()->text(), QStringLiteral("1"));
    // Neither setSelection nor the change of person is announced, even though the selected item is
    // no longer in the narrowed list.
    EXPECT_EQ(changed.count(), 0);

    // Deleting forever empties the selection, and the home page returns.
    body.setPerson(std::nullopt);
    // A trashed item, since the pane offers the button for deleting forever only in that state.
    body.setSelection({ids[3]});
    ASSERT_NE(body.pane().deleteButton(), nullptr);
    body.pane().deleteButton()->click();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).value<QSet<QUuid>>().isEmpty());
    EXPECT_TRUE(body.showingHome());
}

TEST_F(ItemList, StoreChangesReachTheListOncePerTurn)
{
    WideBody body(context());
    body.setFilter(SidebarFilter(Case::trash));
    vault().trash({ids[0]});
    vault().trash({ids[1]});
    // Nothing has run the event loop since the two changes, so the list still holds just the item
    // trashed by SetUp.
    EXPECT_EQ(body.column().model().rowCount(), 1);
    QSignalSpy resets(&body.column().model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&body.column().model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&body.column().model(), &QAbstractItemModel::dataChanged);
    settle();
    // One refresh for both changes, taken in by rows: the rows already listed stay as they are.
    EXPECT_EQ(resets.count(), 0);
    // The two new rows may arrive as one block if they are neighbours, or as two if the old row
    // lies between them; both are right.
    EXPECT_GE(inserted.count(), 1);
    EXPECT_LE(inserted.count(), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(body.column().model().rowCount(), 3);
}

TEST_F(ItemList, ASaveKeepsTheSelectionAndChangesOnlyItsRow)
{
    WideBody body(context());
    body.resize(900, 600);
    body.show();
    // Without a selection the default filter would show the home page, and the column would not be
    // on screen.
    body.setSelection({ids[1]});
    ASSERT_FALSE(body.showingHome());
    ItemColumnModel& model = body.column().model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy selection(&body, &WideBody::selectionChanged);

    // The new titles merely gain a suffix, so in a list sorted by title the items keep their
    // places and a change of data is enough.
    const struct
    {
        const char* name {};
        QUuid id;
        const char* title {};
    } rows[] = {
        {"the selected item", ids[1], "나래 메일 2"},
        {"another item", ids[0], "가람 메일 2"},
    };
    for (const auto& row : rows) {
        changed.clear();
        Item item = stored(row.id);
        item.title = QString::fromUtf8(row.title);
        vault().save(item);
        settle();
        // Never cleared in the loop, so a reset caused by either save would show here.
        EXPECT_EQ(resets.count(), 0) << row.name;
        ASSERT_EQ(changed.count(), 1) << row.name;
        // The first argument of dataChanged is the top left index, which tells the row that was
        // refreshed.
        const QModelIndex index = changed.at(0).at(0).value<QModelIndex>();
        EXPECT_EQ(model.items().at(index.row()).title, QString::fromUtf8(row.title)) << row.name;
        EXPECT_EQ(body.column().selection(), QSet<QUuid> {ids[1]}) << row.name;
        const QModelIndexList selected = body.column().list()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << row.name;
        EXPECT_EQ(model.items().at(selected.at(0).row()).id, ids[1]) << row.name;
    }
    // Saving the selected item must not look like a new selection to those who listen to the body.
    EXPECT_EQ(selection.count(), 0);
}

} // namespace
