/*
 * Drives QuickOpenPanelModel without a window and checks the selected row and the action that
 * comes back. The rows come from a search callback that modelOf() builds over a fixed list. The
 * model keeps the search and the selection between calls, so the order of the steps within a test
 * matters.
 */
#include "fill/QuickOpenPanelModel.h"

#include "QuickOpenFixture.h"

namespace {

using Key = QuickOpenPanelModel::Key;
using Action = QuickOpenPanelModel::Outcome::Action;

QuickOpenPanelModel modelOf(const QList<Item>& items)
{
    // The list is captured by value, so the callback stays valid after modelOf() returns. An empty
    // search is contained in every title and gives all rows; matching is case-sensitive.
    return QuickOpenPanelModel([items](const QString& search) {
        QList<Item> rows;
        for (const Item& item : items) {
            if (item.title.contains(search)) {
                rows.append(item);
            }
        }
        return rows;
    });
}

const QList<Item> kThree {login(QStringLiteral("one"), QStringLiteral("u"), QStringLiteral("p1")),
    login(QStringLiteral("two"), QStringLiteral("u"), QStringLiteral("p2")),
    login(QStringLiteral("three"), QStringLiteral("u"), QStringLiteral("p3"))};

TEST(QuickOpenPanelModel, ArrowsStayWithinTheRows)
{
    QuickOpenPanelModel model = modelOf(kThree);
    model.key(Key::up);
    EXPECT_EQ(model.selected(), 0);
    // Five steps over three rows run past the end: the selection goes 1, 2 and then stays at 2.
    for (int i = 0; i < 5; ++i) {
        model.key(Key::down);
    }
    EXPECT_EQ(model.selected(), 2);
    model.key(Key::up);
    EXPECT_EQ(model.selected(), 1);

    QuickOpenPanelModel empty = modelOf({});
    empty.key(Key::down);
    EXPECT_EQ(empty.selected(), 0);
}

TEST(QuickOpenPanelModel, ReturnFillsCopyCopiesEscapeHides)
{
    QuickOpenPanelModel model = modelOf(kThree);
    model.key(Key::down);
    const auto fill = model.key(Key::returnKey);
    EXPECT_EQ(fill.action, Action::fill);
    EXPECT_EQ(fill.item->title, QStringLiteral("two"));
    // Filling left the selection on row 1, so the copy takes the same item.
    const auto copy = model.key(Key::copy);
    EXPECT_EQ(copy.action, Action::copy);
    EXPECT_EQ(copy.item->password, QStringLiteral("p2"));
    EXPECT_EQ(model.key(Key::escape).action, Action::hide);
    EXPECT_EQ(model.click(2).item->title, QStringLiteral("three"));
    EXPECT_EQ(model.selected(), 2);
}

TEST(QuickOpenPanelModel, WithoutRowsReturnDoesNothingAndCopyPassesOn)
{
    QuickOpenPanelModel model = modelOf(kThree);
    model.setSearch(QStringLiteral("nothing"));
    EXPECT_EQ(model.key(Key::returnKey).action, Action::none);
    EXPECT_EQ(model.key(Key::copy).action, Action::passOn);
}

TEST(QuickOpenPanelModel, SearchAndReopeningGoBackToTheFirstRow)
{
    QuickOpenPanelModel model = modelOf(kThree);
    model.key(Key::down);
    // "two" and "three" contain a "t" and "one" does not, so two rows remain.
    model.setSearch(QStringLiteral("t"));
    EXPECT_EQ(model.selected(), 0);
    EXPECT_EQ(model.rows().size(), 2);
    model.key(Key::down);
    model.reset();
    EXPECT_EQ(model.selected(), 0);
    EXPECT_EQ(model.search(), QString());
}

TEST(QuickOpenPanelModel, Prompt)
{
    EXPECT_EQ(QuickOpenPanelModel::prompt(QStringLiteral("XTerm")), QStringLiteral("XTerm에 입력할 계정"));
    EXPECT_EQ(QuickOpenPanelModel::prompt(QString()), QStringLiteral("검색"));
}

} // namespace
