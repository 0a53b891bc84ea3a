/*
 * Tests the sidebar from the rows it is computed from up to real clicks. The first tests turn a
 * seeded store into rows and context menu entries without a widget, the next drop payloads on
 * people and on the trash, and the last drive a shown CategorySidebar by mouse and through its
 * person picker. Each fixture seeds its items in SetUp, and the tests count on their number and
 * order. Store changes reach the model on a later turn of the event loop, so a test calls settle()
 * before it reads changed counts.
 */
#include "sidebar/CategorySidebar.h"

#include "core/queries/BreachCheck.h"
#include "core/queries/DragPayload.h"
#include "core/queries/SecurityReport.h"
#include "items/look/KindStyle.h"
#include "sidebar/CategorySidebarModel.h"
#include "support/browse/BrowseFixture.h"
#include "support/fakes/ScriptedHttpClient.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace {

using Case = SidebarFilter::Case;

// Writes a section as "# " and its label, and another row as label, symbol and badge, so a whole
// sidebar can be compared as one list.
QStringList describe(const QList<SidebarRow>& rows)
{
    QStringList lines;
    for (const SidebarRow& row : rows) {
        lines.append(row.type == SidebarRow::Type::section
                ? QStringLiteral("# ") + row.label
                : row.label + QStringLiteral(" ") + row.symbol + QStringLiteral(" ") + QString::number(row.badge));
    }
    return lines;
}

// Mixes live, archived and trashed items, so that each count shows which of them it leaves out.
class SidebarRows : public BrowseFixture
{
protected:
    void SetUp() override
    {
        Item mail = itemIn(garam, QStringLiteral("메일"));
        // Shared with the shop item below and weak as well, which gives both the weak and the
        // reused row their badge of 2.
        mail.password = QStringLiteral("1234");
        mail.favorite = true;
        Item shop = itemIn(narae, QStringLiteral("쇼핑"));
        shop.password = QStringLiteral("1234");
        Item card = itemIn(narae, QStringLiteral("카드"));
        card.kind = ItemKind::card;
        Item keptNote = itemIn(household, QStringLiteral("보관 노트"));
        keptNote.kind = ItemKind::note;
        // Archived though a favourite: it must raise neither 전체 nor 즐겨찾기, nor bring a row for
        // notes.
        keptNote.archived = true;
        keptNote.favorite = true;
        Item oldWifi = itemIn(household, QStringLiteral("옛 와이파이"));
        oldWifi.kind = ItemKind::wifi;
        // In the trash it counts for the trash badge alone, and its kind gets no row.
        oldWifi.trashed = true;
        seed({mail, shop, card, keptNote, oldWifi});
    }
};

TEST_F(SidebarRows, RowsSectionsSymbolsAndBadges)
{
    // Five items are seeded but 전체 shows 3: mail, shop and card. A kind has a row only when such
    // an item is of that kind, while the people, 공용 and the security checks keep their rows even
    // at 0.
    EXPECT_EQ(describe(SidebarRow::of(vault())),
        (QStringList {
            "전체 square.grid.2x2 3",
            "즐겨찾기 star 1",
            "# 사람",
            "가람 person.fill 1",
            "나래 person 2",
            "공용 person.2 0",
            "# 종류",
            "로그인 key.fill 2",
            "신용카드 creditcard.fill 1",
            "# 보안 점검",
            "약한 비밀번호 exclamationmark.triangle 2",
            "재사용 arrow.triangle.2.circlepath 2",
            "유출됨 drop.triangle 0",
            "휴지통 trash 1",
        }));
    const QList<SidebarRow> rows = SidebarRow::of(vault());
    EXPECT_EQ(rows.at(3).filter, SidebarFilter::vault(vaultKey(garam)));
    EXPECT_EQ(rows.at(8).filter, SidebarFilter::ofKind(ItemKind::card));
    EXPECT_EQ(rows.at(8).symbolColor, KindStyle::of(ItemKind::card).tint);
    EXPECT_EQ(rows.last().drop, SidebarRow::Drop::trash);
}

TEST_F(SidebarRows, ContextMenusOfPersonAndTrashRows)
{
    const QList<SidebarRow> rows = SidebarRow::of(vault());
    // A disabled entry gets " (off)" added, so a plain text in the expected lists also proves that
    // the entry is enabled.
    const auto texts = [&](int row, bool rename) {
        QStringList result;
        for (const SidebarMenuEntry& entry : SidebarMenuEntry::of(rows.at(row), vault(), rename)) {
            result.append(entry.text + (entry.enabled ? QString() : QStringLiteral(" (off)")));
        }
        return result;
    };
    // 가람 is already the person filled for, so the entry that would choose that person is left out.
    EXPECT_EQ(texts(3, true), QStringList {"이름 바꾸기…"}); // me
    EXPECT_EQ(texts(4, true), (QStringList {"자동 채움은 나래", "이름 바꾸기…"}));
    EXPECT_EQ(texts(4, false), QStringList {"자동 채움은 나래"});
    EXPECT_EQ(texts(5, false), QStringList {}); // the shared vault
    EXPECT_EQ(texts(0, true), QStringList {});
    EXPECT_EQ(texts(int(rows.size()) - 1, true), QStringList {"휴지통 비우기"});

    vault().emptyTrash();
    const QList<SidebarRow> after = SidebarRow::of(vault());
    EXPECT_EQ(after.last().badge, 0);
    // With nothing left to empty, the entry stays in the menu but is disabled.
    EXPECT_FALSE(SidebarMenuEntry::of(after.last(), vault(), true).at(0).enabled);
}

TEST_F(SidebarRows, BreachRowReadsCheckingWhileACheckRunsAndKeepsItsLastCount)
{
    ScriptedHttpClient http;
    vault().breachCheck().setHttpClient(http);
    // The address carries only the key's prefix and the answer lists the suffix with a count; both
    // come from the password of the seeded items, so the scripted reply fits the request the check
    // makes.
    const SecurityReport::RangeKey key = SecurityReport::rangeKey(QStringLiteral("1234"));
    const QString url = QString::fromLatin1(BreachCheck::kDefaultRangeBase) + QStringLiteral("/range/") + key.prefix;
    http.answer(url, HttpResponse {200, (key.suffix + QStringLiteral(":42\r\n")).toUtf8()});
    const auto breachRow = [&] {
        for (const SidebarRow& row : SidebarRow::of(vault())) {
            if (row.filter == SidebarFilter(Case::breached)) {
                return row;
            }
        }
        return SidebarRow();
    };

    auto first = vault().checkBreaches();
    QCoro::waitFor(first);
    EXPECT_EQ(breachRow().label, QStringLiteral("유출됨"));
    // The badge counts items, not the 42 of the answer: mail and shop share the password, which
    // gives 2.
    EXPECT_EQ(breachRow().badge, 2);

    http.hold();
    // With the answer held back, the check stops at its request and control returns here, so the
    // row can be read halfway. The task stays in a variable because it is finished only after the
    // release.
    auto second = vault().checkBreaches();
    EXPECT_EQ(breachRow().label, QStringLiteral("유출 확인 중…"));
    EXPECT_EQ(breachRow().badge, 2);
    http.release();
    QCoro::waitFor(second);
    EXPECT_EQ(breachRow().label, QStringLiteral("유출됨"));
}

// Gives two people one trashed and one live item each, so a drop on one of them can need a
// restore, a move, both or neither.
class SidebarDrops : public BrowseFixture
{
protected:
    void SetUp() override
    {
        Item trashedOfNarae = itemIn(narae, QStringLiteral("휴지통의 나래 것"));
        trashedOfNarae.trashed = true;
        Item trashedOfGaram = itemIn(garam, QStringLiteral("휴지통의 가람 것"));
        trashedOfGaram.trashed = true;
        seed({trashedOfNarae, trashedOfGaram, itemIn(narae, QStringLiteral("나래 메일")),
            itemIn(garam, QStringLiteral("가람 메일"))});
        // The tests rely on items() keeping the seeded order: 0 and 1 are in the trash, 2 is the
        // live item of 나래 and 3 that of 가람.
        ids = {vault().items().at(0).id, vault().items().at(1).id, vault().items().at(2).id, vault().items().at(3).id};
    }
    QList<QUuid> ids;
};

TEST_F(SidebarDrops, DropOnPersonRestoresAndMovesEachItemInOneSave)
{
    // Counts the saves. The item at 0 needs both a restore and a move, so saving these apart would
    // make the count 4.
    QSignalSpy saves(&vault(), &Vault::itemsChanged);
    const QString payload = DragPayload::dragPayload(ids[0], {ids[0], ids[1], ids[2], ids[3]});
    EXPECT_TRUE(CategorySidebarModel::dropOnPerson(vault(), {payload}, garam));
    // Three items change (the fourth is already garam's and live); each is saved once.
    EXPECT_EQ(saves.count(), 3);
    for (const QUuid& id : ids) {
        EXPECT_FALSE(stored(id).trashed);
        EXPECT_EQ(stored(id).vaultID, vaultKey(garam));
    }
}

TEST_F(SidebarDrops, ModelDropsGoThroughDropMimeData)
{
    CategorySidebarModel model(vault());
    const QList<SidebarRow> rows = model.rows();
    const int naraeRow = model.rowOf(SidebarFilter::vault(vaultKey(narae)));
    const int trashRow = model.rowOf(SidebarFilter(Case::trash));
    const int allRow = model.rowOf(SidebarFilter(Case::all));

    QMimeData data;
    data.setText(DragPayload::dragPayload(ids[3], {}));
    // In Qt a row and column of -1 with a valid index mean a drop on that very row; 0 and 0
    // without a parent mean a place between rows. Both are refused here, the first because 전체 is
    // neither a person nor the trash.
    EXPECT_FALSE(model.canDropMimeData(&data, Qt::MoveAction, -1, -1, model.index(allRow)));
    EXPECT_FALSE(model.canDropMimeData(&data, Qt::MoveAction, 0, 0, QModelIndex()));
    ASSERT_TRUE(model.dropMimeData(&data, Qt::MoveAction, -1, -1, model.index(naraeRow)));
    EXPECT_EQ(stored(ids[3]).vaultID, vaultKey(narae));

    // Builds the payload by hand: the prefix, then the ids parted by commas. The second item is in
    // the trash already and has to stay there.
    data.setText(QStringLiteral("QLT:") + Json::uuidText(ids[2]) + QStringLiteral(",") + Json::uuidText(ids[0]));
    ASSERT_TRUE(model.dropMimeData(&data, Qt::MoveAction, -1, -1, model.index(trashRow)));
    EXPECT_TRUE(stored(ids[2]).trashed);
    EXPECT_TRUE(stored(ids[0]).trashed);

    // Nothing readable: accepted, nothing changes.
    QSignalSpy saves(&vault(), &Vault::itemsChanged);
    data.setText(QStringLiteral("QLT:,,"));
    EXPECT_TRUE(model.dropMimeData(&data, Qt::MoveAction, -1, -1, model.index(naraeRow)));
    EXPECT_EQ(saves.count(), 0);
}

TEST_F(SidebarDrops, StoreChangesAreRecomputedOncePerTurn)
{
    CategorySidebarModel model(vault());
    // Checks the model's signals and indexes through all the changes below and aborts at the first
    // inconsistency.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy recomputed(&model, &CategorySidebarModel::rowsRecomputed);
    vault().trash({ids[2]});
    vault().trash({ids[3]});
    vault().setMe(QStringLiteral("나래"));
    // The three changes were made without a return to the event loop, so the recompute is still
    // pending; settle() then lets it run once for all of them.
    EXPECT_EQ(recomputed.count(), 0);
    settle();
    EXPECT_EQ(recomputed.count(), 1);
    // Two items from SetUp and the two just trashed.
    EXPECT_EQ(model.rows().last().badge, 4);
    EXPECT_EQ(
        model.rows().at(model.rowOf(SidebarFilter::vault(vaultKey(narae)))).symbol, QStringLiteral("person.fill"));
    // A kind row that goes away resets the model.
    vault().emptyTrash();
    settle();
    // rowOf answers -1 for a filter that has no row.
    EXPECT_EQ(model.rowOf(SidebarFilter::ofKind(ItemKind::login)), -1);
}

class SidebarWidget : public BrowseFixture
{
protected:
    void SetUp() override
    {
        Item trashed = itemIn(narae, QStringLiteral("버린 것"));
        trashed.trashed = true;
        seed({itemIn(garam, QStringLiteral("가람 메일")), itemIn(narae, QStringLiteral("나래 메일")), trashed});
        sidebar = std::make_unique<CategorySidebar>(vault());
        // The tests click at row positions, so the list needs a size that holds its rows and has
        // to be shown.
        sidebar->resize(240, 700);
        sidebar->show();
    }
    QRect rectOf(const SidebarFilter& filter)
    {
        // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and
        // not to the list. A filter without a row would give an empty rectangle.
        return sidebar->list()->visualRect(sidebar->model().index(sidebar->model().rowOf(filter)));
    }
    std::unique_ptr<CategorySidebar> sidebar;
};

TEST_F(SidebarWidget, ClicksChooseFiltersAndAllClearsSelection)
{
    QSignalSpy chosen(sidebar.get(), &CategorySidebar::filterChosen);
    int allTaps = 0;
    sidebar->setOnAll([&] { ++allTaps; });
    sidebar->setFilter(SidebarFilter(Case::all));
    EXPECT_EQ(sidebar->list()->currentIndex().row(), 0);
    // Setting the filter from code moves the highlight but must not report a choice; otherwise an
    // owner that sets the filter in reply would be called again.
    EXPECT_EQ(chosen.count(), 0);

    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, rectOf(SidebarFilter(Case::all)).center());
    // A click on 전체 goes to the callback and not to the signal, so the signal's count after the
    // next click is 1, not 2.
    EXPECT_EQ(allTaps, 1);

    const auto trash = SidebarFilter(Case::trash);
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, rectOf(trash).center());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<SidebarFilter>(), trash);
    EXPECT_EQ(sidebar->filter(), trash);
    EXPECT_EQ(allTaps, 1);

    // After the filter is cleared, clicking the row that was current chooses it again.
    sidebar->setFilter(std::nullopt);
    EXPECT_FALSE(sidebar->list()->selectionModel()->hasSelection());
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, rectOf(trash).center());
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(sidebar->filter(), trash);

    // A section heading is not a choice.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {},
        sidebar->list()->visualRect(sidebar->model().index(2)).center());
    // Row 2 is the 사람 heading, after 전체 and 즐겨찾기; the click must move neither the filter nor the
    // highlight.
    EXPECT_EQ(sidebar->filter(), trash);
    EXPECT_EQ(sidebar->list()->currentIndex().row(), sidebar->model().rowOf(trash));
}

TEST_F(SidebarWidget, RightClickKeepsTheChosenRowAndMenusAct)
{
    sidebar->setFilter(SidebarFilter(Case::all));
    QSignalSpy chosen(sidebar.get(), &CategorySidebar::filterChosen);
    const QRect naraeRow = rectOf(SidebarFilter::vault(vaultKey(narae)));
    QTest::mouseClick(sidebar->list()->viewport(), Qt::RightButton, {}, naraeRow.center());
    // The simulated click delivers mouse events only, so the request for a context menu is emitted
    // by hand.
    emit sidebar->list()->customContextMenuRequested(naraeRow.center());
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(sidebar->list()->currentIndex().row(), 0);

    QList<VaultInfo> renamed;
    QMenu* plain = sidebar->menuForRow(sidebar->model().rowOf(SidebarFilter::vault(vaultKey(narae))));
    ASSERT_NE(plain, nullptr);
    // No rename handler is set yet, so only the entry that chooses the person is offered; with a
    // handler the same row gets the second one.
    ASSERT_EQ(plain->actions().size(), 1);
    sidebar->setOnRename([&](const VaultInfo& info) { renamed.append(info); });
    QMenu* menu = sidebar->menuForRow(sidebar->model().rowOf(SidebarFilter::vault(vaultKey(narae))));
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().at(1)->trigger();
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(renamed.at(0).name, QStringLiteral("나래"));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(vault().me(), QStringLiteral("나래"));
    // The picker follows the store at once, with no settle() in between.
    EXPECT_EQ(sidebar->personPicker()->currentText(), QStringLiteral("나래"));

    QMenu* trash = sidebar->menuForRow(sidebar->model().rowOf(SidebarFilter(Case::trash)));
    ASSERT_EQ(trash->actions().size(), 1);
    EXPECT_EQ(trash->actions().at(0)->text(), QStringLiteral("휴지통 비우기"));
    EXPECT_TRUE(trash->actions().at(0)->isEnabled());
    trash->actions().at(0)->trigger();
    EXPECT_TRUE(vault().trashedItems().isEmpty());
}

TEST_F(SidebarWidget, FooterPicksThePersonThisMachineFillsFor)
{
    QComboBox* picker = sidebar->personPicker();
    // The picker offers only people: 공용 has a row in the sidebar but no entry here.
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("가람"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("나래"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("가람"));
    picker->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself.
    emit picker->activated(1);
    EXPECT_EQ(vault().me(), QStringLiteral("나래"));
}

TEST_F(SidebarWidget, CountsFollowTheStoreAndTheChoiceStays)
{
    sidebar->setFilter(SidebarFilter::vault(vaultKey(narae)));
    // Index 1 is the only live item of 나래, so that row falls to 0 but stays and can keep the
    // highlight.
    vault().trash({vault().items().at(1).id});
    settle();
    const int trashRow = sidebar->model().rowOf(SidebarFilter(Case::trash));
    // One item from SetUp and the one just trashed.
    EXPECT_EQ(sidebar->model().rows().at(trashRow).badge, 2);
    EXPECT_EQ(sidebar->list()->currentIndex().row(), sidebar->model().rowOf(SidebarFilter::vault(vaultKey(narae))));
}

} // namespace
